/*
 * Writes JSON to a sink as it is produced, without holding the document. A value passes
 * BeforeValue, which checks its place and puts the comma, and then Token, which breaks long lines.
 * State is kept per nesting depth, with 0 outside the root value. Misuse sets Broken_ and writing
 * goes on, so the caller must ask Finish whether the output is good.
 */
#include "qemu/harness/json_writer.h"

#include "qemu/harness/text.h"

namespace harness {

JsonWriter::JsonWriter(JsonSink Sink) : Sink_(Sink) {}

VOID JsonWriter::Raw(const char *Text, UINTN Length) {
  Sink_.Write(Sink_.Context, Text, Length);
  Column_ += Length;
}

// Whitespace may stand between any two tokens: break the line there.
VOID JsonWriter::Token(const char *Text, UINTN Length) {
  // A token longer than the limit is not cut: it gets a line of its own. The test for column 0
  // avoids an empty line before it.
  if (Column_ != 0 && Column_ + Length > LineLimit) {
    Sink_.Write(Sink_.Context, "\n", 1);
    Column_ = 0;
  }
  Raw(Text, Length);
}

VOID JsonWriter::BeforeValue() {
  if (Depth_ == 0) {
    // A second value at the root is an error.
    if (Done_) Broken_ = TRUE;
    return;
  }
  if (IsObject_[Depth_]) {
    // Inside an object the comma was already written by Key.
    if (!AfterKey_) Broken_ = TRUE;
    AfterKey_ = FALSE;
    return;
  }
  if (HasItems_[Depth_]) Token(",", 1);
  HasItems_[Depth_] = TRUE;
}

VOID JsonWriter::Key(const char *Name) {
  if (Depth_ == 0 || !IsObject_[Depth_] || AfterKey_) Broken_ = TRUE;
  if (HasItems_[Depth_]) Token(",", 1);
  HasItems_[Depth_] = TRUE;
  char Text[TextBuffer::Capacity + 4];
  UINTN Length = 0;
  Text[Length++] = '"';
  for (const char *At = Name; *At != 0 && Length < TextBuffer::Capacity; At++)
    Text[Length++] = *At;
  Text[Length++] = '"';
  Text[Length++] = ':';
  Token(Text, Length);
  AfterKey_ = TRUE;
}

VOID JsonWriter::Open(char Bracket, BOOLEAN IsObject) {
  BeforeValue();
  Token(&Bracket, 1);
  // Depth_ stops here, which keeps the index inside the arrays.
  if (Depth_ == MaxDepth) {
    Broken_ = TRUE;
    return;
  }
  Depth_++;
  IsObject_[Depth_] = IsObject;
  HasItems_[Depth_] = FALSE;
}

VOID JsonWriter::Close(char Bracket, BOOLEAN IsObject) {
  // AfterKey_ catches a key left without its value.
  if (Depth_ == 0 || IsObject_[Depth_] != IsObject || AfterKey_) {
    Broken_ = TRUE;
    return;
  }
  Token(&Bracket, 1);
  Depth_--;
  if (Depth_ == 0) Done_ = TRUE;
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
  TextBuffer Text;
  Text.Clear();
  Text.AppendDecimal(Value);
  Token(Text.Text, Text.Length);
  if (Depth_ == 0) Done_ = TRUE;
}

VOID JsonWriter::Bool(BOOLEAN Value) {
  BeforeValue();
  if (Value) {
    Token("true", 4);
  } else {
    Token("false", 5);
  }
  if (Depth_ == 0) Done_ = TRUE;
}

VOID JsonWriter::Null() {
  BeforeValue();
  Token("null", 4);
  if (Depth_ == 0) Done_ = TRUE;
}

// One string is one token: it is never broken across lines.
static UINTN EscapeUnit(UINT32 Unit, char *Out) {
  static constexpr char HexDigits[] = "0123456789abcdef";
  if (Unit == '"' || Unit == '\\') {
    Out[0] = '\\';
    Out[1] = static_cast<char>(Unit);
    return 2;
  }
  if (Unit >= 0x20 && Unit < 0x7F) {
    Out[0] = static_cast<char>(Unit);
    return 1;
  }
  Out[0] = '\\';
  Out[1] = 'u';
  for (UINTN Index = 0; Index < 4; Index++)
    Out[2 + Index] = HexDigits[(Unit >> ((3 - Index) * 4)) & 0xF];
  return 6;
}

static constexpr UINTN StringLimit = 512;

VOID JsonWriter::String(const char *Text) {
  BeforeValue();
  // Six characters for each unit at worst and two quotes: 3074 bytes. Longer text is cut at
  // StringLimit.
  char Out[StringLimit * 6 + 2];
  UINTN Length = 0;
  Out[Length++] = '"';
  for (UINTN Index = 0; Text[Index] != 0 && Index < StringLimit; Index++)
    Length += EscapeUnit(static_cast<UINT8>(Text[Index]), Out + Length);
  Out[Length++] = '"';
  Token(Out, Length);
  if (Depth_ == 0) Done_ = TRUE;
}

VOID JsonWriter::String16(const CHAR16 *Text, UINTN Units) {
  BeforeValue();
  char Out[StringLimit * 6 + 2];
  UINTN Length = 0;
  Out[Length++] = '"';
  // Units sets the length, so a zero unit is escaped and does not end the text.
  for (UINTN Index = 0; Index < Units && Index < StringLimit; Index++)
    Length += EscapeUnit(Text[Index], Out + Length);
  Out[Length++] = '"';
  Token(Out, Length);
  if (Depth_ == 0) Done_ = TRUE;
}

VOID JsonWriter::HexBytes(const UINT8 *Bytes, UINTN Count) {
  static constexpr char HexDigits[] = "0123456789ABCDEF";
  BeforeValue();
  // Two digits and a space for each byte, and the quotes.
  char Out[StringLimit * 3 + 2];
  UINTN Length = 0;
  Out[Length++] = '"';
  for (UINTN Index = 0; Index < Count && Index < StringLimit; Index++) {
    if (Index != 0) Out[Length++] = ' ';
    Out[Length++] = HexDigits[Bytes[Index] >> 4];
    Out[Length++] = HexDigits[Bytes[Index] & 0xF];
  }
  Out[Length++] = '"';
  Token(Out, Length);
  if (Depth_ == 0) Done_ = TRUE;
}

BOOLEAN JsonWriter::Finish() {
  Sink_.Write(Sink_.Context, "\n", 1);
  Column_ = 0;
  // An unclosed bracket or an empty document fails too.
  return !Broken_ && Depth_ == 0 && Done_;
}

} // namespace harness
