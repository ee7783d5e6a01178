/*
 * Converts text between UTF-8 and UTF-16, and turns outside text and raw bytes into printable
 * lines. Two readers share the decoding of a UTF-8 lead byte: the strict converter stops at a bad
 * sequence with a message and its offset, while the escaper takes a length of zero as the sign to
 * escape one byte and go on. The UTF-16 escaper cuts its text at lone surrogates and sends the
 * pieces through UTF-8 to the byte escaper, so both escape alike. Node lines are built on the hex
 * writer. Nothing is kept between calls.
 */
#include "tools/text_format.h"

#include <cstdio>
#include <cstring>

#include "devicepath/node_walk.h"

namespace devpath {

namespace {

// What the lead byte alone tells; Bits is the start of the code point, which each continuation
// byte extends by six bits.
struct Utf8Lead {
  int Continuations;
  uint32_t Minimum; // smallest code point this length may encode
  uint32_t Bits;
};

// False for 0x80 to 0xBF and 0xF8 to 0xFF, with Lead left unset. 0xC0, 0xC1 and 0xF5 to 0xF7 do
// pass, so a caller must still check the finished code point against Minimum and 0x10FFFF.
bool ReadLead(uint8_t Byte, Utf8Lead &Lead) {
  if (Byte < 0x80)
    Lead = {0, 0, Byte};
  else if ((Byte & 0xE0) == 0xC0)
    Lead = {1, 0x80, Byte & 0x1Fu};
  else if ((Byte & 0xF0) == 0xE0)
    Lead = {2, 0x800, Byte & 0x0Fu};
  else if ((Byte & 0xF8) == 0xF0)
    Lead = {3, 0x10000, Byte & 0x07u};
  else
    return false;
  return true;
}

std::string ByteError(const char *What, uint8_t Byte, size_t Offset) {
  // Room for the longest What in use, 26 characters, with a 20-digit offset: 84 characters and the
  // terminator.
  char Text[96];
  std::snprintf(Text, sizeof(Text), "invalid UTF-8: %s (byte 0x%02X at offset %zu)", What, Byte,
                Offset);
  return Text;
}

void AppendUtf16(uint32_t CodePoint, std::u16string &Utf16) {
  if (CodePoint < 0x10000) {
    Utf16.push_back(static_cast<char16_t>(CodePoint));
    return;
  }
  // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give 0xD83D and the lower ten, 0x200, give
  // 0xDE00.
  CodePoint -= 0x10000;
  Utf16.push_back(static_cast<char16_t>(0xD800 + (CodePoint >> 10)));
  Utf16.push_back(static_cast<char16_t>(0xDC00 + (CodePoint & 0x3FF)));
}

// Length of the well-formed UTF-8 sequence at Bytes[Offset] for a code point
// that needs no escape, or 0.
size_t PrintableSequence(std::string_view Bytes, size_t Offset) {
  uint8_t Byte = static_cast<uint8_t>(Bytes[Offset]);
  Utf8Lead Lead;
  if (!ReadLead(Byte, Lead)) return 0;
  if (Lead.Continuations == 0) return Byte >= 0x20 && Byte != 0x7F ? 1 : 0;
  // The sum is the index of the last byte needed, so a sequence cut off by the end is refused
  // before it is read.
  if (Offset + Lead.Continuations >= Bytes.size()) return 0;
  uint32_t CodePoint = Lead.Bits;
  for (int Index = 1; Index <= Lead.Continuations; Index++) {
    uint8_t Next = static_cast<uint8_t>(Bytes[Offset + Index]);
    if ((Next & 0xC0) != 0x80) return 0;
    CodePoint = CodePoint << 6 | (Next & 0x3Fu);
  }
  bool Scalar = CodePoint >= Lead.Minimum && CodePoint <= 0x10FFFF &&
                !(CodePoint >= 0xD800 && CodePoint <= 0xDFFF);
  // C1 controls are well formed in UTF-8 but still not printable: 0xC2 0x80 comes out as \xC2\x80.
  bool C1Control = CodePoint >= 0x80 && CodePoint < 0xA0;
  return Scalar && !C1Control ? 1 + Lead.Continuations : 0;
}

void AppendEscapedByte(uint8_t Byte, std::string &Out) {
  switch (Byte) {
  case '\t':
    Out += "\\t";
    return;
  case '\n':
    Out += "\\n";
    return;
  case '\r':
    Out += "\\r";
    return;
  default: {
    char Text[8];
    std::snprintf(Text, sizeof(Text), "\\x%02X", Byte);
    Out += Text;
  }
  }
}

} // namespace

std::string EscapeForLine(std::string_view Bytes) {
  std::string Out;
  Out.reserve(Bytes.size());
  for (size_t Offset = 0; Offset < Bytes.size();) {
    size_t Length = PrintableSequence(Bytes, Offset);
    if (Length == 0) {
      // Only one byte is consumed, so reading resumes at the very next one: E2 82 41 gives
      // \xE2\x82A and the A survives.
      AppendEscapedByte(static_cast<uint8_t>(Bytes[Offset++]), Out);
      continue;
    }
    Out.append(Bytes.substr(Offset, Length));
    Offset += Length;
  }
  return Out;
}

std::string EscapeForLine(const std::u16string &Text) {
  std::string Out;
  size_t Start = 0;
  // Runs one step past the last unit, so that the run still open at the end is written too.
  for (size_t Index = 0; Index <= Text.size(); Index++) {
    bool High = Index < Text.size() && Text[Index] >= 0xD800 && Text[Index] <= 0xDBFF;
    bool Paired =
        High && Index + 1 < Text.size() && Text[Index + 1] >= 0xDC00 && Text[Index + 1] <= 0xDFFF;
    if (Paired) {
      // Steps over the low half; otherwise the next turn would take it for a lone surrogate.
      Index++;
      continue;
    }
    bool Lone = Index < Text.size() && Text[Index] >= 0xD800 && Text[Index] <= 0xDFFF;
    if (!Lone && Index < Text.size()) continue;
    // The run holds no lone surrogate, so the conversion puts no U+FFFD into it.
    Out += EscapeForLine(Utf16ToUtf8(Text.substr(Start, Index - Start)));
    if (Lone) {
      char Unit[8];
      std::snprintf(Unit, sizeof(Unit), "\\u%04X", static_cast<unsigned>(Text[Index]));
      Out += Unit;
    }
    Start = Index + 1;
  }
  return Out;
}

// On failure Utf16 keeps what was converted before the bad sequence; Error is written only then.
bool Utf8ToUtf16(std::string_view Utf8, std::u16string &Utf16, std::string &Error) {
  Utf16.clear();
  Utf16.reserve(Utf8.size());
  size_t Offset = 0;
  while (Offset < Utf8.size()) {
    uint8_t Byte = static_cast<uint8_t>(Utf8[Offset]);
    // Zero is kept out of the short way so that it reaches the NUL check below.
    if (Byte != 0 && Byte < 0x80) { // the common case, one unit for one byte
      Utf16.push_back(Byte);
      Offset++;
      continue;
    }
    Utf8Lead Lead;
    if (!ReadLead(Byte, Lead)) {
      Error = ByteError("not a lead byte", Byte, Offset);
      return false;
    }
    uint32_t CodePoint = Lead.Bits;
    for (int Index = 1; Index <= Lead.Continuations; Index++) {
      if (Offset + Index >= Utf8.size()) {
        Error = ByteError("sequence cut short", Byte, Offset);
        return false;
      }
      uint8_t Next = static_cast<uint8_t>(Utf8[Offset + Index]);
      if ((Next & 0xC0) != 0x80) {
        // Names the byte that broke the sequence and its own offset, where the other errors name
        // the lead byte.
        Error = ByteError("missing continuation byte", Next, Offset + Index);
        return false;
      }
      CodePoint = CodePoint << 6 | (Next & 0x3Fu);
    }
    // Comes before the NUL check, so C0 80 is reported as overlong.
    if (CodePoint < Lead.Minimum) {
      Error = ByteError("overlong sequence", Byte, Offset);
      return false;
    }
    if ((CodePoint >= 0xD800 && CodePoint <= 0xDFFF) || CodePoint > 0x10FFFF) {
      Error = ByteError("not a Unicode scalar value", Byte, Offset);
      return false;
    }
    if (CodePoint == 0) {
      Error = ByteError("NUL character", Byte, Offset);
      return false;
    }
    AppendUtf16(CodePoint, Utf16);
    Offset += 1 + Lead.Continuations;
  }
  return true;
}

// Bytes and Separator must not point into Text, whose storage the resize may move.
void AppendHex(std::string &Text, const uint8_t *Bytes, size_t Size, const char *Separator,
               bool Lowercase) {
  const char *Digits = Lowercase ? "0123456789abcdef" : "0123456789ABCDEF";
  const size_t SeparatorSize = std::strlen(Separator);
  // Must come before the resize, where Size - 1 would wrap around.
  if (Size == 0) return;
  // Sized once and written in place: the batch converter prints every path so.
  const size_t Start = Text.size();
  // Four bytes with a one-character separator take 8 + 3 = 11 characters.
  Text.resize(Start + Size * 2 + (Size - 1) * SeparatorSize);
  char *Out = &Text[Start];
  for (size_t Index = 0; Index < Size; Index++) {
    if (Index != 0) {
      std::memcpy(Out, Separator, SeparatorSize);
      Out += SeparatorSize;
    }
    *Out++ = Digits[Bytes[Index] >> 4];
    *Out++ = Digits[Bytes[Index] & 0xF];
  }
}

std::string HexString(const uint8_t *Bytes, size_t Size, const char *Separator, bool Lowercase) {
  std::string Text;
  AppendHex(Text, Bytes, Size, Separator, Lowercase);
  return Text;
}

std::vector<std::string> NodeLines(const uint8_t *Path, size_t PathSize) {
  std::vector<std::string> Lines;
  for (const EFI_DEVICE_PATH_PROTOCOL *PathNode : DeviceNodes(Path, PathSize)) {
    const uint8_t *Node = reinterpret_cast<const uint8_t *>(PathNode);
    unsigned Length = NodeLength(PathNode);
    const char *Kind = "";
    if (Node[0] == 0x7F && Node[1] == 0x01) Kind = " (end of instance)";
    if (Node[0] == 0x7F && Node[1] == 0xFF) Kind = " (end of path)";
    char Header[80];
    std::snprintf(Header, sizeof(Header), "type 0x%02X subtype 0x%02X length %u%s: ", Node[0],
                  Node[1], Length, Kind);
    // Reads as many bytes as the node's own length field claims, hence the need for a valid path.
    Lines.push_back(Header + HexString(Node, Length));
  }
  return Lines;
}

std::string Utf16ToUtf8(const std::u16string &Utf16) {
  std::string Utf8;
  for (size_t Index = 0; Index < Utf16.size(); Index++) {
    uint32_t Code = Utf16[Index];
    if (Code >= 0xD800 && Code <= 0xDBFF && Index + 1 < Utf16.size() &&
        Utf16[Index + 1] >= 0xDC00 && Utf16[Index + 1] <= 0xDFFF) {
      // The increment consumes the low half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      Code = 0x10000 + ((Code - 0xD800) << 10) + (Utf16[++Index] - 0xDC00);
    } else if (Code >= 0xD800 && Code <= 0xDFFF) {
      Code = 0xFFFD;
    }
    if (Code < 0x80) {
      Utf8 += static_cast<char>(Code);
    } else if (Code < 0x800) {
      Utf8 += static_cast<char>(0xC0 | Code >> 6);
      Utf8 += static_cast<char>(0x80 | (Code & 0x3F));
    } else if (Code < 0x10000) {
      // U+20AC becomes E2 82 AC: four bits in the lead byte, then six and six.
      Utf8 += static_cast<char>(0xE0 | Code >> 12);
      Utf8 += static_cast<char>(0x80 | (Code >> 6 & 0x3F));
      Utf8 += static_cast<char>(0x80 | (Code & 0x3F));
    } else {
      Utf8 += static_cast<char>(0xF0 | Code >> 18);
      Utf8 += static_cast<char>(0x80 | (Code >> 12 & 0x3F));
      Utf8 += static_cast<char>(0x80 | (Code >> 6 & 0x3F));
      Utf8 += static_cast<char>(0x80 | (Code & 0x3F));
    }
  }
  return Utf8;
}

} // namespace devpath
