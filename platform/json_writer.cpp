/*
 * Turns a series of calls into one JSON document and pushes the text through the sink's Write
 * callback, keeping no copy of the document. A value first passes BeforeValue, which places the
 * comma or uses up the pending key; its text then goes through BreakFor and Raw, and AfterValue
 * notes when the top level is complete. String tokens run twice through the same Put function,
 * once to measure and once to write. Wrong use sets Broken_, which is never cleared; writing may
 * go on, and the caller learns of it from Finish.
 */
#include "platform/json_writer.h"

namespace platform {

namespace {

constexpr char LowerHex[] = "0123456789abcdef";
constexpr char UpperHex[] = "0123456789ABCDEF";

// How one code unit or code point is escaped: the text into Out, its length returned.
UINTN EscapeCode(UINT32 Code, char *Out) {
  if (Code == '"' || Code == '\\') {
    Out[0] = '\\';
    Out[1] = static_cast<char>(Code);
    return 2;
  }
  if (Code >= 0x20 && Code < 0x7F) {
    Out[0] = static_cast<char>(Code);
    return 1;
  }
  if (Code >= 0x10000) {
    const UINT32 Offset = Code - 0x10000;
    const UINTN High = EscapeCode(0xD800 | (Offset >> 10), Out);
    return High + EscapeCode(0xDC00 | (Offset & 0x3FF), Out + High);
  }
  Out[0] = '\\';
  Out[1] = 'u';
  for (UINTN Index = 0; Index < 4; Index++)
    Out[2 + Index] = LowerHex[(Code >> ((3 - Index) * 4)) & 0xF];
  return 6;
}

// A lone surrogate as text: \\uDXXX in the document.
UINTN EscapeLoneSurrogate(UINT32 Unit, char *Out) {
  Out[0] = '\\';
  Out[1] = '\\';
  Out[2] = 'u';
  for (UINTN Index = 0; Index < 4; Index++)
    Out[3 + Index] = UpperHex[(Unit >> ((3 - Index) * 4)) & 0xF];
  return 7;
}

BOOLEAN IsHigh(UINT32 Unit) {
  return Unit >= 0xD800 && Unit <= 0xDBFF;
}
BOOLEAN IsLow(UINT32 Unit) {
  return Unit >= 0xDC00 && Unit <= 0xDFFF;
}

// The code point of the UTF-8 sequence at Text, its length in *Length;
// U+FFFD for one byte that starts no well-formed sequence.
UINT32 DecodeUtf8(const UINT8 *Text, UINTN *Length) {
  const UINT8 Lead = Text[0];
  *Length = 1;
  if (Lead < 0x80) return Lead;
  UINTN More;
  UINT32 Code, Least;
  // Leads 0xC0 and 0xC1 are left out because they could only encode values below 0x80; above 0xF4
  // the value would pass 0x10FFFF. Least is the smallest value that needs this many bytes.
  if (Lead >= 0xC2 && Lead <= 0xDF) {
    More = 1, Code = Lead & 0x1F, Least = 0x80;
  } else if (Lead >= 0xE0 && Lead <= 0xEF) {
    More = 2, Code = Lead & 0x0F, Least = 0x800;
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    More = 3, Code = Lead & 0x07, Least = 0x10000;
  } else {
    return 0xFFFD;
  }
  for (UINTN Index = 1; Index <= More; Index++) {
    if ((Text[Index] & 0xC0) != 0x80) return 0xFFFD; // a terminator stops here too
    Code = (Code << 6) | (Text[Index] & 0x3F);
  }
  // Refuses overlong forms, values out of range and encoded surrogates. *Length is still 1 here,
  // so the caller goes on at the next byte: E0 80 80 decodes to 0, below 0x800, and ends as three
  // U+FFFD.
  if (Code < Least || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) return 0xFFFD;
  *Length = 1 + More;
  return Code;
}

} // namespace

// One token written in pieces: measured first, so the line break before it
// is decided on its whole length, then streamed through a small buffer.
class JsonToken {
public:
  JsonToken(JsonWriter &Writer, BOOLEAN Measure) : Writer_(Writer), Measure_(Measure) {}
  // The last piece reaches the writer only here, so the object must end before another token is
  // written.
  ~JsonToken() { Flush(); }
  VOID Put(const char *Text, UINTN Length) {
    for (UINTN Index = 0; Index < Length; Index++) {
      if (Used_ == sizeof(Buffer_)) Flush();
      Buffer_[Used_++] = Text[Index];
    }
    Length_ += Length;
  }
  UINTN Length() const { return Length_; }

private:
  VOID Flush() {
    // A measuring token drops its bytes here; only Length_ keeps counting.
    if (!Measure_ && Used_ != 0) Writer_.Raw(Buffer_, Used_);
    Used_ = 0;
  }
  JsonWriter &Writer_;
  BOOLEAN Measure_;
  char Buffer_[128];
  UINTN Used_ = 0;
  UINTN Length_ = 0;
};

namespace {

VOID PutUtf8(JsonToken &Out, const char *Text) {
  const UINT8 *At = reinterpret_cast<const UINT8 *>(Text);
  Out.Put("\"", 1);
  while (*At != 0) {
    UINTN Length;
    const UINT32 Code = DecodeUtf8(At, &Length);
    At += Length;
    char Escaped[12];
    Out.Put(Escaped, EscapeCode(Code, Escaped));
  }
  Out.Put("\"", 1);
}

VOID PutUtf16(JsonToken &Out, const CHAR16 *Text, UINTN Units) {
  Out.Put("\"", 1);
  for (UINTN Index = 0; Index < Units; Index++) {
    const UINT32 Unit = Text[Index];
    char Escaped[12];
    // The index is tested before the next unit is read, so a high surrogate at the very end counts
    // as lone.
    if (IsHigh(Unit) && Index + 1 < Units && IsLow(Text[Index + 1])) {
      Out.Put(Escaped, EscapeCode(Unit, Escaped));
      Out.Put(Escaped, EscapeCode(Text[++Index], Escaped));
    } else if (IsHigh(Unit) || IsLow(Unit)) {
      Out.Put(Escaped, EscapeLoneSurrogate(Unit, Escaped));
    } else {
      Out.Put(Escaped, EscapeCode(Unit, Escaped));
    }
  }
  Out.Put("\"", 1);
}

VOID PutHex(JsonToken &Out, const UINT8 *Bytes, UINTN Count) {
  Out.Put("\"", 1);
  for (UINTN Index = 0; Index < Count; Index++) {
    const char Pair[3] = {' ', UpperHex[Bytes[Index] >> 4], UpperHex[Bytes[Index] & 0xF]};
    if (Index == 0) {
      Out.Put(Pair + 1, 2);
    } else {
      Out.Put(Pair, 3);
    }
  }
  Out.Put("\"", 1);
}

} // namespace

JsonWriter::JsonWriter(JsonSink Sink) : Sink_(Sink) {}

// Column_ stays right only while Text holds no line break; breaks go straight to the sink in
// BreakFor and Finish.
VOID JsonWriter::Raw(const char *Text, UINTN Length) {
  Sink_.Write(Sink_.Context, Text, Length);
  Column_ += Length;
}

// Whitespace may stand between any two tokens: break the line there.
VOID JsonWriter::BreakFor(UINTN Length) {
  // At column 118 a token of 2 still fits and one of 3 breaks. The test for column 0 keeps an
  // overlong token from leaving an empty line before it.
  if (Column_ != 0 && Column_ + Length > LineLimit) {
    Sink_.Write(Sink_.Context, "\n", 1);
    Column_ = 0;
  }
}

VOID JsonWriter::Token(const char *Text, UINTN Length) {
  BreakFor(Length);
  Raw(Text, Length);
}

VOID JsonWriter::BeforeValue() {
  if (Depth_ == 0) {
    if (Done_) Broken_ = TRUE;
    return;
  }
  // In an object Key has already written the comma, so the value only uses up the key.
  if (IsObject_[Depth_]) {
    if (!AfterKey_) Broken_ = TRUE;
    AfterKey_ = FALSE;
    return;
  }
  if (HasItems_[Depth_]) Token(",", 1);
  HasItems_[Depth_] = TRUE;
}

VOID JsonWriter::AfterValue() {
  if (Depth_ == 0) Done_ = TRUE;
}

VOID JsonWriter::Key(const char *Name) {
  if (Depth_ == 0 || !IsObject_[Depth_] || AfterKey_) Broken_ = TRUE;
  if (HasItems_[Depth_]) Token(",", 1);
  HasItems_[Depth_] = TRUE;
  {
    JsonToken Measure(*this, TRUE);
    PutUtf8(Measure, Name);
    // One more for the colon, which must stay on the line of its key.
    BreakFor(Measure.Length() + 1);
  }
  {
    JsonToken Out(*this, FALSE);
    PutUtf8(Out, Name);
    Out.Put(":", 1);
  }
  AfterKey_ = TRUE;
}

VOID JsonWriter::Open(char Bracket, BOOLEAN IsObject) {
  BeforeValue();
  Token(&Bracket, 1);
  // Slot 0 stands for the top level and slots 1 to MaxDepth for open brackets, so one more level
  // would index past both arrays.
  if (Depth_ == MaxDepth) {
    Broken_ = TRUE;
    return;
  }
  Depth_++;
  IsObject_[Depth_] = IsObject;
  HasItems_[Depth_] = FALSE;
}

VOID JsonWriter::Close(char Bracket, BOOLEAN IsObject) {
  if (Depth_ == 0 || IsObject_[Depth_] != IsObject || AfterKey_) {
    Broken_ = TRUE;
    return;
  }
  Token(&Bracket, 1);
  Depth_--;
  // Called after Depth_ drops, so only the outermost bracket completes the document.
  AfterValue();
}

VOID JsonWriter::BeginObject() {
  Open('{', TRUE);
}
VOID JsonWriter::EndObject() {
  Close('}', TRUE);
}
VOID JsonWriter::BeginArray() {
  Open('[', FALSE);
}
VOID JsonWriter::EndArray() {
  Close(']', FALSE);
}

VOID JsonWriter::Uint(UINT64 Value) {
  BeforeValue();
  // The largest UINT64, 18446744073709551615, has 20 digits. They are filled from the end, and the
  // do loop gives zero its one digit.
  char Digits[20];
  UINTN Count = 0;
  do {
    Digits[sizeof(Digits) - 1 - Count++] = static_cast<char>('0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  Token(Digits + sizeof(Digits) - Count, Count);
  AfterValue();
}

VOID JsonWriter::Bool(BOOLEAN Value) {
  BeforeValue();
  if (Value) {
    Token("true", 4);
  } else {
    Token("false", 5);
  }
  AfterValue();
}

VOID JsonWriter::Null() {
  BeforeValue();
  Token("null", 4);
  AfterValue();
}

VOID JsonWriter::String(const char *Text) {
  BeforeValue();
  {
    JsonToken Measure(*this, TRUE);
    PutUtf8(Measure, Text);
    BreakFor(Measure.Length());
  }
  // Out flushes its rest when the function returns, after AfterValue; that order works because
  // AfterValue writes nothing.
  JsonToken Out(*this, FALSE);
  PutUtf8(Out, Text);
  AfterValue();
}

VOID JsonWriter::String16(const CHAR16 *Text, UINTN Units) {
  BeforeValue();
  {
    JsonToken Measure(*this, TRUE);
    PutUtf16(Measure, Text, Units);
    BreakFor(Measure.Length());
  }
  JsonToken Out(*this, FALSE);
  PutUtf16(Out, Text, Units);
  AfterValue();
}

VOID JsonWriter::HexBytes(const UINT8 *Bytes, UINTN Count) {
  BeforeValue();
  // Two quotes, two digits per byte and a space between bytes make 3 * Count + 1: two bytes take 7
  // characters. No bytes leave just the quotes.
  BreakFor(Count == 0 ? 2 : Count * 3 + 1);
  JsonToken Out(*this, FALSE);
  PutHex(Out, Bytes, Count);
  AfterValue();
}

VOID JsonWriter::UintField(const char *Name, UINT64 Value) {
  Key(Name);
  Uint(Value);
}

VOID JsonWriter::BoolField(const char *Name, BOOLEAN Value) {
  Key(Name);
  Bool(Value);
}

VOID JsonWriter::StringField(const char *Name, const char *Text) {
  Key(Name);
  String(Text);
}

BOOLEAN JsonWriter::Finish() {
  Sink_.Write(Sink_.Context, "\n", 1);
  Column_ = 0;
  return !Broken_ && Depth_ == 0 && Done_;
}

} // namespace platform
