#include "devicepath/parsers/eisa_id.h"

#include "base/text_parse.h"

UINT32 ParseEisaId(const CHAR16 *Text) {
  if (IsHexNumberText(Text)) return static_cast<UINT32>(ParseHex64(Text));
  // Five bits per letter. A text too short for the three letters counts its
  // missing letters and its product number as 0, and is not read past its
  // terminator.
  UINT32 Letters = 0;
  for (UINTN Count = 0; Count < 3; Count++) {
    Letters <<= 5;
    if (*Text != 0) Letters += *Text++ & 0x1F;
  }
  return Letters + (static_cast<UINT32>(ParseHex64(Text)) << 16);
}
