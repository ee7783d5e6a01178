/*
 * Builds a bounded, null-terminated line in a fixed array. Clear must come first, since the struct
 * has no initialisers; the number formatters make their digits in local arrays and pass them to
 * Append, which applies the bound.
 */
#include "platform/text_buffer.h"

namespace platform {

VOID TextBuffer::Clear() {
  Length = 0;
  Text[0] = 0;
}

VOID TextBuffer::Append(const char *Part) {
  // Length stops at 200, which leaves Text[200] for the terminator.
  while (*Part != 0 && Length < Capacity)
    Text[Length++] = *Part++;
  Text[Length] = 0;
}

VOID TextBuffer::AppendText16(const CHAR16 *Part, UINTN Units) {
  for (UINTN Index = 0; Index < Units && Length < Capacity; Index++) {
    CHAR16 Unit = Part[Index];
    Text[Length++] = (Unit >= 0x20 && Unit < 0x7F) ? static_cast<char>(Unit) : '?';
  }
  Text[Length] = 0;
}

VOID TextBuffer::AppendDecimal(UINT64 Value) {
  // The largest UINT64 has 20 digits, plus the terminator. 120 is collected as 0, 2, 1 and then
  // reversed.
  char Digits[21];
  UINTN Count = 0;
  do {
    Digits[Count++] = static_cast<char>('0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  char Reversed[21];
  for (UINTN Index = 0; Index < Count; Index++)
    Reversed[Index] = Digits[Count - 1 - Index];
  Reversed[Count] = 0;
  Append(Reversed);
}

VOID TextBuffer::AppendHex(UINT64 Value) {
  static constexpr char HexDigits[] = "0123456789ABCDEF";
  // The prefix, at most 16 digits and the terminator make 19.
  char Digits[19] = {'0', 'x'};
  UINTN Count = 0;
  char Reversed[16];
  do {
    Reversed[Count++] = HexDigits[Value & 0xF];
    Value >>= 4;
  } while (Value != 0);
  for (UINTN Index = 0; Index < Count; Index++)
    Digits[2 + Index] = Reversed[Count - 1 - Index];
  Digits[2 + Count] = 0;
  Append(Digits);
}

} // namespace platform
