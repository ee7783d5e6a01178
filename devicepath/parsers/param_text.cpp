#include "devicepath/parsers/param_text.h"

#include "base/text_parse.h"
#include "devicepath/text_to_device_path.h"

VOID TakeParams(CHAR16 **Cursor, CHAR16 **Params, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++)
    Params[Index] = NextParam(Cursor);
}

BOOLEAN IsKeyword(const CHAR8 *Keyword, const CHAR16 *Text) {
  for (;; Keyword++, Text++) {
    if (*Text != static_cast<UINT8>(*Keyword)) return FALSE;
    if (*Text == 0) return TRUE;
  }
}

UINTN KeywordIndex(const CHAR8 *Keywords, const CHAR16 *Text) {
  for (UINTN Index = 0; *Keywords != 0; Index++) {
    if (IsKeyword(Keywords, Text)) return Index;
    while (*Keywords++ != 0) {
    }
  }
  return NoKeyword;
}

UINT64 KeywordOrAuto(const CHAR8 *Keywords, const CHAR16 *Text) {
  UINTN Index = KeywordIndex(Keywords, Text);
  return Index != NoKeyword ? Index : ParseUintAuto(Text);
}

UINT64 Auto64(const CHAR16 *Text) {
  UINT64 Value = 0;
  ParseUint64Auto(Text, &Value);
  return Value;
}
