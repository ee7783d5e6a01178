#include "devicepath/parsers/param_text.h"

#include "base/memory.h"

CHAR16 *NextParam(CHAR16 **List) {
  CHAR16 *Param = *List;
  CHAR16 *Cursor = Param;
  while (*Cursor != 0 && *Cursor != u',')
    Cursor++;
  if (*Cursor == u',') {
    *Cursor = 0;
    Cursor++;
  }
  *List = Cursor;
  return Param;
}

UINTN TextLength(const CHAR16 *Text) {
  UINTN Count = 0;
  while (Text[Count] != 0)
    Count++;
  return Count;
}

// Not inlined: the dispatcher and the parsers share one copy.
__attribute__((noinline)) CHAR16 *CopyText(const CHAR16 *Text) {
  UINTN Size = (TextLength(Text) + 1) * sizeof(CHAR16);
  return static_cast<CHAR16 *>(PoolAllocCopy(Size, Text));
}

VOID TakeParams(CHAR16 **Cursor, CHAR16 **Params, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++)
    Params[Index] = NextParam(Cursor);
}

static BOOLEAN ClosesKeyword(CHAR8 Byte) {
  return static_cast<UINT8>(Byte) < 0x20;
}

// Not inlined: the list walks share it.
__attribute__((noinline)) BOOLEAN IsKeyword(const CHAR8 *Keyword, const CHAR16 *Text) {
  for (;; Keyword++, Text++) {
    if (ClosesKeyword(*Keyword)) return *Text == 0;
    if (*Text != static_cast<UINT8>(*Keyword)) return FALSE;
  }
}

// One walk over a list to the byte after its closing one, where List is
// left: the closing byte of the first keyword equal to Text (with FirstLetter,
// equal to its first character), its index in Index; null when none is.
__attribute__((noinline)) static const CHAR8 *MatchKeyword(const CHAR8 **List, const CHAR16 *Text,
                                                           BOOLEAN FirstLetter, UINTN *Index) {
  const CHAR8 *Byte = *List;
  const CHAR8 *Match = nullptr;
  for (UINTN Count = 0; !ClosesKeyword(*Byte); Byte++, Count++) {
    const CHAR16 *Char = Text;
    for (; !ClosesKeyword(*Byte); Byte++) {
      if (Char != nullptr) Char = *Char == static_cast<UINT8>(*Byte) ? Char + 1 : nullptr;
    }
    if (Match == nullptr && Char != nullptr && (FirstLetter || *Char == 0)) {
      Match = Byte;
      *Index = Count;
    }
  }
  *List = Byte + 1;
  return Match;
}

__attribute__((noinline)) UINTN KeywordIndex(const CHAR8 *Keywords, const CHAR16 *Text) {
  UINTN Index;
  return MatchKeyword(&Keywords, Text, FALSE, &Index) != nullptr ? Index : NoKeyword;
}

UINT64 KeywordValueOf(const CHAR8 *List, const CHAR16 *Text) {
  return KeywordValue(&List, Text, FALSE);
}

UINT64 KeywordValue(const CHAR8 **List, const CHAR16 *Text, BOOLEAN FirstLetter) {
  UINTN Index;
  const CHAR8 *Value = MatchKeyword(List, Text, FirstLetter, &Index);
  if (Value == nullptr) Value = *List - 1;
  return *Value != KeywordNumber ? static_cast<UINT64>(*Value) : ParseUintAuto(Text);
}
