// EISA ids as the ACPI nodes hold them: three letters of five bits each, then
// a 16-bit product number.
#pragma once

#include "devicepath/device_path.h"

// A text that begins with "0x" or "0X" is the id itself as a number: ids that
// letters cannot spell (bit 15 set, letters outside A to Z) are written so.
inline BOOLEAN IsHexNumberText(const CHAR16 *Text) {
  return Text[0] == u'0' && (Text[1] | 0x20) == u'x';
}

// "PNP0A03" as its compressed id; a text too short for the three letters
// counts its missing letters and its product number as 0.
UINT32 ParseEisaId(const CHAR16 *Text);
