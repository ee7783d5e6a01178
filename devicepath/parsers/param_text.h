// Reading parameter texts: the splitter, several parameters at once, and
// keyword values. The dispatcher and every parser share these.
#pragma once

#include "base/text_parse.h"
#include "devicepath/device_path.h"

// The parameter at *List, ended in place at its ',' (the text is writable),
// with *List moved past it; an empty text past the last one.
CHAR16 *NextParam(CHAR16 **List);

// Characters before the terminator, with no bound: parameter texts are pool
// copies that always end in one.
UINTN TextLength(const CHAR16 *Text);
// A pool copy of a text, terminator included; null when the pool has none.
CHAR16 *CopyText(const CHAR16 *Text);

// Takes the next Count parameters in text order, as that many NextParam calls.
VOID TakeParams(CHAR16 **Cursor, CHAR16 **Params, UINTN Count);

// Value keywords are ASCII, so they are kept one byte per character and
// compared with the CHAR16 text unit by unit (exact, case-sensitive). A
// keyword ends at its first byte below 0x20.
BOOLEAN IsKeyword(const CHAR8 *Keyword, const CHAR16 *Text);

// Keyword lists are their texts one after the other, each closed by a byte
// below 0x20, the list by one more such byte: "Primary\0Secondary\0".
constexpr UINTN NoKeyword = ~static_cast<UINTN>(0);

// The index of the keyword equal to the whole text, or NoKeyword.
UINTN KeywordIndex(const CHAR8 *Keywords, const CHAR16 *Text);

// The keyword's index, or else the number the text reads as.
UINT64 KeywordOrAuto(const CHAR8 *Keywords, const CHAR16 *Text);

// In a value list the byte that closes each keyword is its value, and the
// byte that closes the list is what any other text gives, or KeywordNumber:
// the number the text reads as. "UDP\x11" "TCP\x06" "\x1F".
constexpr UINT8 KeywordNumber = 0x1F;

// The value that List gives Text (with FirstLetter, the text's first
// character). List is left after its closing byte.
UINT64 KeywordValue(const CHAR8 **List, const CHAR16 *Text, BOOLEAN FirstLetter);

// ParseUint64Auto as a value: on x64 it reads what ParseUintAuto reads.
inline UINT64 Auto64(const CHAR16 *Text) {
  return ParseUintAuto(Text);
}
