// Reading parameter texts: several parameters at once, and keyword values.
#pragma once

#include "devicepath/device_path.h"

// Takes the next Count parameters in text order, as that many NextParam calls.
VOID TakeParams(CHAR16 **Cursor, CHAR16 **Params, UINTN Count);

// Value keywords are ASCII, so they are kept one byte per character and
// compared with the CHAR16 text unit by unit (exact, case-sensitive).
BOOLEAN IsKeyword(const CHAR8 *Keyword, const CHAR16 *Text);

// Keyword lists are their texts one after the other, each closed by a
// terminator, the list by an empty text: "Primary\0Secondary\0".
constexpr UINTN NoKeyword = ~static_cast<UINTN>(0);

// The index of the keyword equal to the whole text, or NoKeyword.
UINTN KeywordIndex(const CHAR8 *Keywords, const CHAR16 *Text);

// The keyword's index, or else the number the text reads as.
UINT64 KeywordOrAuto(const CHAR8 *Keywords, const CHAR16 *Text);

// ParseUint64Auto as a value.
UINT64 Auto64(const CHAR16 *Text);
