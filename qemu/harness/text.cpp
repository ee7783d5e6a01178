#include "qemu/harness/text.h"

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
  static constexpr struct {
    const EFI_GUID *Guid;
    const char *Name;
  } Names[] = {
      {&gPcdProtocolGuid, "gPcdProtocolGuid"},
      {&gEfiStatusCodeRuntimeProtocolGuid, "gEfiStatusCodeRuntimeProtocolGuid"},
      {&gEfiDxeServicesTableGuid, "gEfiDxeServicesTableGuid"},
      {&gEfiPciIoProtocolGuid, "gEfiPciIoProtocolGuid"},
      {&gEfiEventReadyToBootGuid, "gEfiEventReadyToBootGuid"},
      {&gPortDisableProtocolGuid, "gPortDisableProtocolGuid"},
      {&gControllerListProtocolGuid, "gControllerListProtocolGuid"},
      {&gAwaitedProtocolGuid, "gAwaitedProtocolGuid"},
      {&gSetupVariableGuid, "gSetupVariableGuid"},
  };
  for (const auto &Entry : Names) {
    if (SameGuid(*Entry.Guid, Guid)) return Entry.Name;
  }
  return nullptr;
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
  static constexpr const char *Errors[] = {
      nullptr,
      "EFI_LOAD_ERROR",
      "EFI_INVALID_PARAMETER",
      "EFI_UNSUPPORTED",
      "EFI_BAD_BUFFER_SIZE",
      "EFI_BUFFER_TOO_SMALL",
      "EFI_NOT_READY",
      "EFI_DEVICE_ERROR",
      "EFI_WRITE_PROTECTED",
      "EFI_OUT_OF_RESOURCES",
      "EFI_VOLUME_CORRUPTED",
      "EFI_VOLUME_FULL",
      "EFI_NO_MEDIA",
      "EFI_MEDIA_CHANGED",
      "EFI_NOT_FOUND",
      "EFI_ACCESS_DENIED",
      "EFI_NO_RESPONSE",
      "EFI_NO_MAPPING",
      "EFI_TIMEOUT",
      "EFI_NOT_STARTED",
      "EFI_ALREADY_STARTED",
      "EFI_ABORTED",
      "EFI_ICMP_ERROR",
      "EFI_TFTP_ERROR",
      "EFI_PROTOCOL_ERROR",
      "EFI_INCOMPATIBLE_VERSION",
      "EFI_SECURITY_VIOLATION",
      "EFI_CRC_ERROR",
      "EFI_END_OF_MEDIA",
      nullptr,
      nullptr,
      "EFI_END_OF_FILE",
      "EFI_INVALID_LANGUAGE",
      "EFI_COMPROMISED_DATA",
  };
  static constexpr const char *Warnings[] = {nullptr,
                                             "EFI_WARN_UNKNOWN_GLYPH",
                                             "EFI_WARN_DELETE_FAILURE",
                                             "EFI_WARN_WRITE_FAILURE",
                                             "EFI_WARN_BUFFER_TOO_SMALL",
                                             "EFI_WARN_STALE_DATA",
                                             "EFI_WARN_FILE_SYSTEM"};
  if (Status == EFI_SUCCESS) return "EFI_SUCCESS";
  if (Status == EFI_NOT_AVAILABLE_YET) return "EFI_NOT_AVAILABLE_YET";
  const UINT64 Code = Status & ~EFI_ERROR_BIT;
  if (EFI_ERROR(Status) && Code < sizeof(Errors) / sizeof(Errors[0]) && Errors[Code])
    return Errors[Code];
  if (!EFI_ERROR(Status) && Status < sizeof(Warnings) / sizeof(Warnings[0]) && Warnings[Status])
    return Warnings[Status];
  return EFI_ERROR(Status) ? "unknown error" : "unknown warning";
}

} // namespace harness
