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

VOID TextBuffer::Clear() {
  Length = 0;
  Text[0] = 0;
}

VOID TextBuffer::Append(const char *Part) {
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

const char *KnownGuidName(const EFI_GUID &Guid) {
  return FirmwareGuidName(Guid);
}

VOID FormatGuid(const EFI_GUID &Guid, char Text[37]) {
  static constexpr char HexDigits[] = "0123456789ABCDEF";
  UINTN At = 0;
  auto Put = [&](UINT64 Value, UINTN Digits) {
    for (UINTN Index = Digits; Index > 0; Index--)
      Text[At++] = HexDigits[(Value >> ((Index - 1) * 4)) & 0xF];
  };
  Put(Guid.Data1, 8);
  Text[At++] = '-';
  Put(Guid.Data2, 4);
  Text[At++] = '-';
  Put(Guid.Data3, 4);
  Text[At++] = '-';
  Put(Guid.Data4[0], 2);
  Put(Guid.Data4[1], 2);
  Text[At++] = '-';
  for (UINTN Index = 2; Index < 8; Index++)
    Put(Guid.Data4[Index], 2);
  Text[At] = 0;
}

const char *StatusName(EFI_STATUS Status) {
  if (const char *Name = FirmwareStatusName(Status)) return Name;
  return EFI_ERROR(Status) ? "unknown error" : "unknown warning";
}

} // namespace harness
