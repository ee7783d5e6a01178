#include "base/text_parse.h"

namespace {

constexpr UINT64 AllOnes = 0xFFFFFFFFFFFFFFFFULL;

bool IsBlank(CHAR16 Char) {
  return Char == u' ' || Char == u'\t';
}
bool IsDecimalDigit(CHAR16 Char) {
  return Char >= u'0' && Char <= u'9';
}
bool IsHexDigit(CHAR16 Char) {
  return IsDecimalDigit(Char) || (Char >= u'A' && Char <= u'F') || (Char >= u'a' && Char <= u'f');
}
bool IsHexMark(CHAR16 Char) {
  return Char == u'x' || Char == u'X';
}

bool IsTooLong(const CHAR16 *String) {
  return BoundedStrLen(String, MaxParseTextLength + 1) > MaxParseTextLength;
}

struct NumberScan {
  UINT64 Value;
  const CHAR16 *End;
};

// The one scan behind every number parser, decimal and hex, strict and value
// forms alike. The text is measured first, so the digit loop never runs past
// the limit, and overflow is caught before the multiply that would wrap.
EFI_STATUS ScanNumber(const CHAR16 *String, UINT64 Base, NumberScan *Scan) {
  if (String == nullptr || IsTooLong(String)) return EFI_INVALID_PARAMETER;
  Scan->Value = 0;
  Scan->End = String;
  const CHAR16 *Cursor = String;
  while (IsBlank(*Cursor))
    Cursor++;
  const CHAR16 *ZerosStart = Cursor;
  while (*Cursor == u'0')
    Cursor++;
  if (Base == 16 && IsHexMark(*Cursor)) {
    // An 'x' counts as the 0x prefix only right after a skipped '0'.
    if (Cursor == ZerosStart) return EFI_SUCCESS;
    Cursor++;
  }
  for (;; Cursor++) {
    CHAR16 Char = *Cursor;
    if (Base == 16 ? !IsHexDigit(Char) : !IsDecimalDigit(Char)) break;
    UINT64 Digit = HexDigitValue(Char);
    if (Scan->Value > (AllOnes - Digit) / Base) {
      Scan->Value = AllOnes;
      Scan->End = Cursor;
      return EFI_UNSUPPORTED;
    }
    Scan->Value = Scan->Value * Base + Digit;
  }
  Scan->End = Cursor;
  return EFI_SUCCESS;
}

EFI_STATUS ParseStrict(const CHAR16 *String, UINT64 Base, CHAR16 **EndPointer, UINTN *Data) {
  if (Data == nullptr) return EFI_INVALID_PARAMETER;
  NumberScan Scan;
  EFI_STATUS Status = ScanNumber(String, Base, &Scan);
  if (Status == EFI_INVALID_PARAMETER) return Status;
  if (EndPointer != nullptr) *EndPointer = const_cast<CHAR16 *>(Scan.End);
  *Data = Scan.Value;
  return Status;
}

// The value forms drop the status; a text refused outright reads as 0.
UINT64 ParseValue(const CHAR16 *String, UINT64 Base) {
  NumberScan Scan;
  if (ScanNumber(String, Base, &Scan) == EFI_INVALID_PARAMETER) return 0;
  return Scan.Value;
}

// Spaces only, unlike the parse itself: a tab before "0x" makes the text decimal.
UINT64 AutoBase(const CHAR16 *String) {
  const CHAR16 *Cursor = String;
  while (*Cursor == u' ')
    Cursor++;
  while (*Cursor == u'0')
    Cursor++;
  return IsHexMark(*Cursor) ? 16 : 10;
}

} // namespace

UINTN BoundedStrLen(const CHAR16 *String, UINTN MaxCount) {
  if (String == nullptr) return 0;
  UINTN Count = 0;
  while (Count < MaxCount && String[Count] != 0)
    Count++;
  return Count;
}

// Defined for hex digits only; anything else gives 0.
UINTN HexDigitValue(CHAR16 Char) {
  if (IsDecimalDigit(Char)) return Char - u'0';
  if (Char >= u'a' && Char <= u'f') Char = static_cast<CHAR16>(Char - u'a' + u'A');
  if (Char >= u'A' && Char <= u'F') return Char - u'A' + 10;
  return 0;
}

EFI_STATUS ParseDecimal(const CHAR16 *String, CHAR16 **EndPointer, UINTN *Data) {
  return ParseStrict(String, 10, EndPointer, Data);
}

EFI_STATUS ParseHex(const CHAR16 *String, CHAR16 **EndPointer, UINTN *Data) {
  return ParseStrict(String, 16, EndPointer, Data);
}

UINT64 ParseHex64(const CHAR16 *String) {
  return ParseValue(String, 16);
}

UINTN ParseUintAuto(const CHAR16 *String) {
  if (String == nullptr) return 0;
  return ParseValue(String, AutoBase(String));
}

VOID ParseUint64Auto(const CHAR16 *String, UINT64 *Data) {
  if (Data == nullptr) return;
  *Data = String == nullptr ? 0 : ParseValue(String, AutoBase(String));
}

EFI_STATUS ParseIpv4Address(const CHAR16 *String, EFI_IPv4_ADDRESS *Address) {
  if (String == nullptr || Address == nullptr) return EFI_INVALID_PARAMETER;
  UINT8 Octets[4];
  UINTN Count = 0;
  const CHAR16 *Cursor = String;
  while (IsDecimalDigit(*Cursor)) {
    UINTN Value;
    CHAR16 *End;
    if (ParseDecimal(Cursor, &End, &Value) != EFI_SUCCESS) return EFI_UNSUPPORTED;
    Cursor = End;
    if (Count < 4) {
      if (Value > 255) return EFI_UNSUPPORTED;
      Octets[Count++] = static_cast<UINT8>(Value);
      if (Count < 4) {
        if (*Cursor != u'.') return EFI_UNSUPPORTED;
        Cursor++;
        continue;
      }
    } else if (Value > 32) {
      return EFI_UNSUPPORTED;
    }
    // Prefix lengths are checked and dropped; a '/' with no digit ends the text.
    if (*Cursor != u'/') break;
    Cursor++;
  }
  if (Count < 4) return EFI_UNSUPPORTED;
  __builtin_memcpy(Address, Octets, sizeof(Octets));
  return EFI_SUCCESS;
}

namespace {

// Reads the decimal prefix length after a '/'; it must start with a digit.
EFI_STATUS CheckIpv6Prefix(const CHAR16 *Cursor) {
  UINTN Value;
  CHAR16 *End;
  if (ParseDecimal(Cursor, &End, &Value) != EFI_SUCCESS) return EFI_UNSUPPORTED;
  if (End == Cursor || Value > 128) return EFI_UNSUPPORTED;
  return EFI_SUCCESS;
}

// Groups read after "::" move to the end; the gap between is zero.
void ExpandIpv6(const UINT8 *Local, UINTN Index, UINTN CompressAt, UINT8 *Result) {
  UINTN Tail = Index - CompressAt;
  UINTN Out = 0;
  for (UINTN At = 0; At < CompressAt; At++)
    Result[Out++] = Local[At];
  while (Out < 16 - Tail)
    Result[Out++] = 0;
  for (UINTN At = CompressAt; At < Index; At++)
    Result[Out++] = Local[At];
}

} // namespace

EFI_STATUS ParseIpv6Address(const CHAR16 *String, EFI_IPv6_ADDRESS *Address) {
  if (String == nullptr || Address == nullptr) return EFI_INVALID_PARAMETER;
  UINT8 Local[16];
  UINTN Index = 0;
  UINTN CompressAt = 16;
  BOOLEAN PrefixExpected = FALSE;
  const CHAR16 *Cursor = String;
  for (;;) {
    if (!IsHexDigit(*Cursor)) {
      // Only the second ':' of a "::" may stand here.
      if (*Cursor != u':' || PrefixExpected || CompressAt != 16 || Index == 16) {
        return EFI_UNSUPPORTED;
      }
      Cursor++;
      CompressAt = Index;
      if (Index == 0) {
        if (*Cursor != u':') return EFI_UNSUPPORTED;
        Cursor++;
      }
      if (!IsHexDigit(*Cursor) && *Cursor != u'/') break;
    }
    if (IsHexDigit(*Cursor)) {
      if (PrefixExpected) {
        if (CheckIpv6Prefix(Cursor) != EFI_SUCCESS) return EFI_UNSUPPORTED;
        break;
      }
      UINTN Value;
      CHAR16 *End;
      if (ParseHex(Cursor, &End, &Value) != EFI_SUCCESS || End - Cursor > 4) {
        return EFI_UNSUPPORTED;
      }
      Local[Index] = static_cast<UINT8>(Value >> 8);
      Local[Index + 1] = static_cast<UINT8>(Value);
      Index += 2;
      Cursor = End;
    }
    if (*Cursor == u'/') {
      PrefixExpected = TRUE;
      Cursor++;
    } else if (*Cursor == u':' && Index != 16) {
      Cursor++;
    } else {
      break;
    }
  }
  // Eight groups leave no room for "::"; fewer need one.
  if ((Index == 16) != (CompressAt == 16)) return EFI_UNSUPPORTED;
  UINT8 Result[16];
  ExpandIpv6(Local, Index, CompressAt, Result);
  __builtin_memcpy(Address, Result, sizeof(Result));
  return EFI_SUCCESS;
}

namespace {

UINT32 BigEndianValue(const UINT8 *Bytes, UINTN Count) {
  UINT32 Value = 0;
  for (UINTN Index = 0; Index < Count; Index++)
    Value = Value << 8 | Bytes[Index];
  return Value;
}

} // namespace

EFI_STATUS ParseGuid(const CHAR16 *String, EFI_GUID *Guid) {
  if (String == nullptr || Guid == nullptr) return EFI_INVALID_PARAMETER;
  // Registry form 8-4-4-4-12: each group but the last is followed by '-'.
  static constexpr struct {
    UINT8 Offset;
    UINT8 Digits;
  } Groups[] = {{0, 8}, {9, 4}, {14, 4}, {19, 4}, {24, 12}};
  UINT8 Bytes[16];
  UINTN Out = 0;
  for (UINTN Group = 0; Group < sizeof(Groups) / sizeof(Groups[0]); Group++) {
    const CHAR16 *Text = String + Groups[Group].Offset;
    UINTN Digits = Groups[Group].Digits;
    if (ParseHexBytes(Text, Digits, Bytes + Out, Digits / 2) != EFI_SUCCESS) {
      return EFI_UNSUPPORTED;
    }
    Out += Digits / 2;
    if (Group + 1 < sizeof(Groups) / sizeof(Groups[0]) && Text[Digits] != u'-') {
      return EFI_UNSUPPORTED;
    }
  }
  EFI_GUID Value;
  Value.Data1 = BigEndianValue(Bytes, 4);
  Value.Data2 = static_cast<UINT16>(BigEndianValue(Bytes + 4, 2));
  Value.Data3 = static_cast<UINT16>(BigEndianValue(Bytes + 6, 2));
  __builtin_memcpy(Value.Data4, Bytes + 8, 8);
  // The GUID may sit unaligned inside a packed node.
  __builtin_memcpy(Guid, &Value, sizeof(Value));
  return EFI_SUCCESS;
}

EFI_STATUS ParseHexBytes(const CHAR16 *String, UINTN Length, UINT8 *Buffer, UINTN MaxBufferSize) {
  if (String == nullptr || Buffer == nullptr) return EFI_INVALID_PARAMETER;
  if (Length > MaxParseTextLength || Length % 2 != 0) return EFI_INVALID_PARAMETER;
  if (MaxBufferSize < Length / 2) return EFI_BUFFER_TOO_SMALL;
  // Checked in full before anything is written; the terminator stops the scan.
  for (UINTN Index = 0; Index < Length; Index++) {
    if (!IsHexDigit(String[Index])) return EFI_UNSUPPORTED;
  }
  for (UINTN Index = 0; Index < Length / 2; Index++) {
    Buffer[Index] = static_cast<UINT8>(HexDigitValue(String[2 * Index]) << 4 |
                                       HexDigitValue(String[2 * Index + 1]));
  }
  return EFI_SUCCESS;
}
