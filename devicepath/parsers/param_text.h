// Reading parameter texts: several parameters at once, and keyword values.
#pragma once

#include "devicepath/device_path.h"

// Takes the next Count parameters in text order, as that many NextParam calls.
VOID TakeParams(CHAR16 **Cursor, CHAR16 **Params, UINTN Count);

// Keyword lists are their texts one after the other, each closed by a
// terminator, the list by an empty text: u"Primary\0Secondary\0".
constexpr UINTN NoKeyword = ~static_cast<UINTN>(0);

// The index of the keyword equal to the whole text (exact, case-sensitive), or NoKeyword.
UINTN KeywordIndex(const CHAR16 *Keywords, const CHAR16 *Text);

// The keyword's index, or else the number the text reads as.
UINT64 KeywordOrAuto(const CHAR16 *Keywords, const CHAR16 *Text);

// ParseUint64Auto as a value.
UINT64 Auto64(const CHAR16 *Text);
