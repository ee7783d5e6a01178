#include "qemu/harness/text.h"

#include "platform/firmware_names.h"

namespace harness {

UINTN AsciiLength(const char *Text) {
  UINTN Length = 0;
  while (Text[Length] != 0)
    Length++;
  return Length;
}

UINTN Text16Length(const CHAR16 *Text, UINTN Limit) {
  UINTN Length = 0;
  while (Length < Limit && Text[Length] != 0)
    Length++;
  return Length;
}

BOOLEAN SameBytes(const VOID *Left, const VOID *Right, UINTN Length) {
  const UINT8 *A = static_cast<const UINT8 *>(Left);
  const UINT8 *B = static_cast<const UINT8 *>(Right);
  for (UINTN Index = 0; Index < Length; Index++) {
    if (A[Index] != B[Index]) return FALSE;
  }
  return TRUE;
}

BOOLEAN SameGuid(const EFI_GUID &Left, const EFI_GUID &Right) {
  return SameBytes(&Left, &Right, sizeof(EFI_GUID));
}

VOID CopyBytes(VOID *Target, const VOID *Source, UINTN Length) {
  UINT8 *To = static_cast<UINT8 *>(Target);
  const UINT8 *From = static_cast<const UINT8 *>(Source);
  for (UINTN Index = 0; Index < Length; Index++)
    To[Index] = From[Index];
}

VOID ZeroBytes(VOID *Target, UINTN Length) {
  UINT8 *To = static_cast<UINT8 *>(Target);
  for (UINTN Index = 0; Index < Length; Index++)
    To[Index] = 0;
}

static BOOLEAN DigitValue(CHAR16 Unit, UINT32 Base, UINT32 *Value) {
  UINT32 Digit;
  if (Unit >= u'0' && Unit <= u'9') {
    Digit = Unit - u'0';
  } else if (Unit >= u'a' && Unit <= u'f') {
    Digit = Unit - u'a' + 10;
  } else if (Unit >= u'A' && Unit <= u'F') {
    Digit = Unit - u'A' + 10;
  } else {
    return FALSE;
  }
  if (Digit >= Base) return FALSE;
  *Value = Digit;
  return TRUE;
}

BOOLEAN ParseNumber(const CHAR16 *Text, UINTN Units, UINT64 *Value) {
  UINT32 Base = 10;
  UINTN At = 0;
  if (Units >= 2 && Text[0] == u'0' && (Text[1] == u'x' || Text[1] == u'X')) {
    Base = 16;
    At = 2;
  } else if (Units >= 2 && Text[0] == u'0') {
    Base = 8;
    At = 1;
  }
  if (At == Units) return FALSE;
  UINT64 Result = 0;
  for (; At < Units; At++) {
    UINT32 Digit;
    if (!DigitValue(Text[At], Base, &Digit)) return FALSE;
    if (Result > (~0ULL - Digit) / Base) return FALSE;
    Result = Result * Base + Digit;
  }
  *Value = Result;
  return TRUE;
}

const char *StatusName(EFI_STATUS Status) {
  return FirmwareStatusText(Status);
}

} // namespace harness
