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

// In a value list the byte that closes each keyword is its value, and the
// byte that closes the list is what any other text gives, or KeywordNumber:
// the number the text reads as. "UDP\x11" "TCP\x06" "\x1F".
constexpr UINT8 KeywordNumber = 0x1F;

// A keyword list as a constant, built from its keywords by the builders below,
// which check every keyword and value while compiling.
template <UINTN Size> struct KEYWORD_LIST { CHAR8 Bytes[Size]; };

// One keyword of a value list and the value its closing byte gives.
template <UINTN Length> struct KEYWORD_VALUE {
  const CHAR8 (&Text)[Length];
  UINT8 Value;
};
template <UINTN Length>
constexpr KEYWORD_VALUE<Length> Keyword(const CHAR8 (&Text)[Length], UINT8 Value) {
  return {Text, Value};
}

// Not constexpr: a keyword list that breaks its encoding stops the compiler.
inline UINTN BrokenKeywordList() {
  return 0;
}

// Puts Text at Out[At] and its closing byte Closer after it; the index past them.
template <UINTN Length>
constexpr UINTN PutKeywordBytes(CHAR8 *Out, UINTN At, const CHAR8 (&Text)[Length], UINT8 Closer) {
  if (Length < 2 || Closer >= 0x20) return BrokenKeywordList();
  for (UINTN Index = 0; Index + 1 < Length; Index++) {
    // A byte below 0x20 would close the keyword early.
    if (static_cast<UINT8>(Text[Index]) < 0x20) return BrokenKeywordList();
    Out[At++] = Text[Index];
  }
  Out[At++] = static_cast<CHAR8>(Closer);
  return At;
}

// A value list (see KeywordValue) whose other texts give Default.
template <UINTN... Lengths>
constexpr KEYWORD_LIST<(1 + ... + Lengths)> KeywordValuesOr(UINT8 Default,
                                                            KEYWORD_VALUE<Lengths>... Keywords) {
  KEYWORD_LIST<(1 + ... + Lengths)> List = {};
  UINTN At = 0;
  // A keyword's value of KeywordNumber would read its text as a number.
  ((At = Keywords.Value == KeywordNumber
             ? BrokenKeywordList()
             : PutKeywordBytes(List.Bytes, At, Keywords.Text, Keywords.Value)),
   ...);
  if (Default >= 0x20) BrokenKeywordList();
  List.Bytes[At] = static_cast<CHAR8>(Default);
  return List;
}
// A value list whose other texts give the number they read as.
template <UINTN... Lengths>
constexpr KEYWORD_LIST<(1 + ... + Lengths)> KeywordValues(KEYWORD_VALUE<Lengths>... Keywords) {
  return KeywordValuesOr(KeywordNumber, Keywords...);
}
// A list of keywords that count from 0 in order (see KeywordIndex).
template <UINTN... Lengths>
constexpr KEYWORD_LIST<(1 + ... + Lengths)> KeywordNames(const CHAR8 (&...Texts)[Lengths]) {
  KEYWORD_LIST<(1 + ... + Lengths)> List = {};
  UINTN At = 0;
  ((At = PutKeywordBytes(List.Bytes, At, Texts, 0)), ...);
  List.Bytes[At] = 0;
  return List;
}

// The value that List gives Text (with FirstLetter, the text's first
// character). List is left after its closing byte.
UINT64 KeywordValue(const CHAR8 **List, const CHAR16 *Text, BOOLEAN FirstLetter);
// The value that List gives the whole of Text.
UINT64 KeywordValueOf(const CHAR8 *List, const CHAR16 *Text);

// ParseUint64Auto as a value: on x64 it reads what ParseUintAuto reads.
inline UINT64 Auto64(const CHAR16 *Text) {
  return ParseUintAuto(Text);
}
