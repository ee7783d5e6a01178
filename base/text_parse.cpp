#include "base/text_parse.h"

#include "base/memory.h"

namespace {

constexpr UINT64 AllOnes = 0xFFFFFFFFFFFFFFFFULL;

bool IsBlank(CHAR16 Char) {
  return Char == u' ' || Char == u'\t';
}
bool IsDecimalDigit(CHAR16 Char) {
  return Char >= u'0' && Char <= u'9';
}

// The value of a hex digit, or 16 for any other character: one test serves
// every base up to 16, since a digit is valid when its value is below the base.
__attribute__((noinline)) UINTN DigitValue(CHAR16 Char) {
  if (IsDecimalDigit(Char)) return Char - u'0';
  Char = static_cast<CHAR16>(Char | 0x20);
  if (Char >= u'a' && Char <= u'f') return Char - u'a' + 10;
  return 16;
}
bool IsHexDigit(CHAR16 Char) {
  return DigitValue(Char) < 16;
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
    UINT64 Digit = DigitValue(*Cursor);
    if (Digit >= Base) break;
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

__attribute__((noinline)) EFI_STATUS ParseStrict(const CHAR16 *String, UINT64 Base,
                                                 CHAR16 **EndPointer, UINTN *Data) {
  if (Data == nullptr) return EFI_INVALID_PARAMETER;
  NumberScan Scan;
  EFI_STATUS Status = ScanNumber(String, Base, &Scan);
  if (Status == EFI_INVALID_PARAMETER) return Status;
  if (EndPointer != nullptr) *EndPointer = const_cast<CHAR16 *>(Scan.End);
  *Data = Scan.Value;
  return Status;
}

// The value forms drop the status; a text refused outright reads as 0.
__attribute__((noinline)) UINT64 ParseValue(const CHAR16 *String, UINT64 Base) {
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
  UINTN Value = DigitValue(Char);
  return Value < 16 ? Value : 0;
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
  *Data = ParseUintAuto(String);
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

// Groups read after "::" move to the end; the gap between is zero. Without
// a "::" all sixteen bytes are read and nothing moves.
void ExpandIpv6(UINT8 *Local, UINTN Index, UINTN CompressAt) {
  if (CompressAt == 16) return;
  UINTN Tail = Index - CompressAt;
  CopyBuffer(Local + 16 - Tail, Local + CompressAt, Tail);
  ZeroBuffer(Local + CompressAt, 16 - Index);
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
  ExpandIpv6(Local, Index, CompressAt);
  __builtin_memcpy(Address, Local, sizeof(Local));
  return EFI_SUCCESS;
}

EFI_STATUS ParseGuid(const CHAR16 *String, EFI_GUID *Guid) {
  if (String == nullptr || Guid == nullptr) return EFI_INVALID_PARAMETER;
  // Registry form 8-4-4-4-12: each group but the last is followed by '-'.
  static constexpr struct {
    UINT8 Offset;
    UINT8 Digits;
  } Groups[] = {{0, 8}, {9, 4}, {14, 4}, {19, 4}, {24, 12}};
  constexpr UINTN GroupCount = sizeof(Groups) / sizeof(Groups[0]);
  UINT8 Bytes[16];
  UINT8 *Out = Bytes;
  for (UINTN Group = 0; Group < GroupCount; Group++) {
    const CHAR16 *Text = String + Groups[Group].Offset;
    UINTN Size = Groups[Group].Digits / 2;
    if (ParseHexBytes(Text, 2 * Size, Out, Size) != EFI_SUCCESS) return EFI_UNSUPPORTED;
    if (Group + 1 < GroupCount && Text[2 * Size] != u'-') return EFI_UNSUPPORTED;
    // Data1, Data2 and Data3 are numbers written most significant first and
    // kept little-endian (both builds are x86-64): their bytes turn round.
    for (UINTN Low = 0, High = Size - 1; Group < 3 && Low < High; Low++, High--) {
      UINT8 Byte = Out[Low];
      Out[Low] = Out[High];
      Out[High] = Byte;
    }
    Out += Size;
  }
  // The GUID may sit unaligned inside a packed node.
  __builtin_memcpy(Guid, Bytes, sizeof(Bytes));
  return EFI_SUCCESS;
}

EFI_STATUS ParseHexBytes(const CHAR16 *String, UINTN Length, UINT8 *Buffer, UINTN MaxBufferSize) {
  if (String == nullptr || Buffer == nullptr) return EFI_INVALID_PARAMETER;
  if (Length > MaxParseTextLength || Length % 2 != 0) return EFI_INVALID_PARAMETER;
  if (MaxBufferSize < Length / 2) return EFI_BUFFER_TOO_SMALL;
  // Checked in full before anything is written (the terminator stops the
  // scan), then read again to store: each digit shifts into its byte, whose
  // older contents drop out by the second digit.
  for (UINTN Pass = 0; Pass < 2; Pass++) {
    for (UINTN Index = 0; Index < Length; Index++) {
      UINTN Digit = DigitValue(String[Index]);
      if (Digit >= 16) return EFI_UNSUPPORTED;
      if (Pass != 0) Buffer[Index / 2] = static_cast<UINT8>(Buffer[Index / 2] << 4 | Digit);
    }
  }
  return EFI_SUCCESS;
}
