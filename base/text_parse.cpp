#include "base/text_parse.h"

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
SHARED_COPY UINTN DigitValue(CHAR16 Char) {
  UINT32 Value = Char - u'0';
  if (Value < 10) return Value;
  Value = (Char | 0x20) - u'a';
  if (Value < 6) return Value + 10;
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

// Base 0 picks hex or decimal as ParseUintAuto does.
constexpr UINT64 AutoBase = 0;

// The one scan behind every number parser, decimal and hex, strict and value
// forms alike. The text is measured first, so the digit loop never runs past
// the limit; a step past the all-ones value stops the scan at its digit.
NODISCARD SHARED_COPY EFI_STATUS ParseStrict(const CHAR16 *String, CHAR16 **EndPointer, UINTN *Data,
                                             UINT64 Base) {
  if (String == nullptr || Data == nullptr || IsTooLong(String)) return EFI_INVALID_PARAMETER;
  const CHAR16 *Cursor = String;
  BOOLEAN SkippedTab = FALSE;
  for (; IsBlank(*Cursor); Cursor++) {
    if (*Cursor == u'\t') SkippedTab = TRUE;
  }
  const CHAR16 *ZerosStart = Cursor;
  while (*Cursor == u'0')
    Cursor++;
  // The automatic base turns hex at an 'x' that spaces and zeros lead to; a
  // tab stops its look-ahead. An 'x' counts as the 0x prefix only right after
  // a skipped '0'; else the scan restarts at the text, whose blank or 'x' is
  // no digit: 0, and the end stays at the start.
  if (IsHexMark(*Cursor) && (Base == 16 || (Base == AutoBase && !SkippedTab))) {
    Base = 16;
    Cursor = Cursor == ZerosStart ? String : Cursor + 1;
  }
  if (Base == AutoBase) Base = 10;
  // Each round adds the digit read last (none at first) and reads the next.
  UINT64 Value = 0;
  UINT64 Digit = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  for (;;) {
    // Value * Base + Digit above the all-ones value: stop at that digit.
    if (__builtin_mul_overflow(Value, Base, &Value) ||
        __builtin_add_overflow(Value, Digit, &Value)) {
      Value = AllOnes;
      Status = EFI_UNSUPPORTED;
      Cursor--;
      break;
    }
    Digit = DigitValue(*Cursor);
    if (Digit >= Base) break;
    Cursor++;
  }
  if (EndPointer != nullptr) *EndPointer = const_cast<CHAR16 *>(Cursor);
  *Data = Value;
  return Status;
}

// The value forms drop the status; a text refused outright reads as 0.
SHARED_COPY UINT64 ParseValue(const CHAR16 *String, UINT64 Base) {
  UINTN Value = 0;
  (VOID) ParseStrict(String, nullptr, &Value, Base); // the value is the whole answer
  return Value;
}

} // namespace

// Every number parse measures its text with it.
SHARED_COPY UINTN BoundedStrLen(const CHAR16 *String, UINTN MaxCount) {
  if (String == nullptr) return 0;
  UINTN Count = 0;
  while (Count < MaxCount && String[Count] != 0)
    Count++;
  return Count;
}

// Defined for hex digits only; anything else gives 0 (16 loses its bit).
UINTN HexDigitValue(CHAR16 Char) {
  return DigitValue(Char) & 15;
}

NODISCARD EFI_STATUS ParseDecimal(const CHAR16 *String, CHAR16 **EndPointer, UINTN *Data) {
  return ParseStrict(String, EndPointer, Data, 10);
}

NODISCARD EFI_STATUS ParseHex(const CHAR16 *String, CHAR16 **EndPointer, UINTN *Data) {
  return ParseStrict(String, EndPointer, Data, 16);
}

UINT64 ParseHex64(const CHAR16 *String) {
  return ParseValue(String, 16);
}

UINTN ParseUintAuto(const CHAR16 *String) {
  return ParseValue(String, AutoBase);
}

VOID ParseUint64Auto(const CHAR16 *String, UINT64 *Data) {
  if (Data == nullptr) return;
  // As ParseUintAuto: a text refused outright reads as 0.
  *Data = 0;
  (VOID) ParseStrict(String, nullptr, Data, AutoBase); // the value is the whole answer
}

NODISCARD EFI_STATUS ParseIpv4Address(const CHAR16 *String, EFI_IPv4_ADDRESS *Address) {
  if (String == nullptr || Address == nullptr) return EFI_INVALID_PARAMETER;
  UINT8 Octets[4];
  UINT32 Count = 0;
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

NODISCARD EFI_STATUS ParseIpv6Address(const CHAR16 *String, EFI_IPv6_ADDRESS *Address) {
  if (String == nullptr || Address == nullptr) return EFI_INVALID_PARAMETER;
  UINT8 Local[16];
  UINT32 Index = 0;
  UINT32 CompressAt = 16;
  const CHAR16 *Cursor = String;
  for (;;) {
    // After a group and its ':', a second ':' makes the one "::"; at the
    // start of the text both are still to come.
    BOOLEAN Compress = *Cursor == u':';
    if (Compress) {
      if (CompressAt != 16) return EFI_UNSUPPORTED;
      CompressAt = Index;
      Cursor++;
      if (Index == 0 && *Cursor++ != u':') return EFI_UNSUPPORTED;
    }
    if (!IsHexDigit(*Cursor)) {
      if (Compress) break;
      return EFI_UNSUPPORTED;
    }
    UINTN Value;
    CHAR16 *End;
    // ParseHex takes leading zeros and a 0x prefix: they count toward the four.
    if (ParseHex(Cursor, &End, &Value) != EFI_SUCCESS || End > Cursor + 4) return EFI_UNSUPPORTED;
    Local[Index] = static_cast<UINT8>(Value >> 8);
    Local[Index + 1] = static_cast<UINT8>(Value);
    Index += 2;
    Cursor = End;
    // A ninth group is not read: its ':' ends the text.
    if (*Cursor != u':' || Index == 16) break;
    Cursor++;
  }
  // The prefix length is checked and dropped; it must start with a digit.
  if (*Cursor == u'/') {
    Cursor++;
    UINTN Prefix;
    if (!IsDecimalDigit(*Cursor) || ParseDecimal(Cursor, nullptr, &Prefix) != EFI_SUCCESS ||
        Prefix > 128) {
      return EFI_UNSUPPORTED;
    }
  }
  // Eight groups leave no room for "::"; fewer need one. Groups read after
  // "::" then move to the end, last first, and the gap behind them fills
  // with zeros; with eight groups nothing moves.
  BOOLEAN EightGroups = Index == 16;
  BOOLEAN Compressed = CompressAt != 16;
  if (EightGroups == Compressed) return EFI_UNSUPPORTED;
  for (UINT32 To = 16, From = Index; To > CompressAt;)
    Local[--To] = From > CompressAt ? Local[--From] : 0;
  __builtin_memcpy(Address, Local, sizeof(Local));
  return EFI_SUCCESS;
}

NODISCARD EFI_STATUS ParseGuid(const CHAR16 *String, EFI_GUID *Guid) {
  if (String == nullptr || Guid == nullptr) return EFI_INVALID_PARAMETER;
  // Registry form 8-4-4-4-12: the bytes of each group, a '-' between groups.
  static constexpr UINT8 GroupSizes[] = {4, 2, 2, 2, 6};
  UINT8 Bytes[16];
  UINT8 *Out = Bytes;
  const CHAR16 *Text = String;
  for (UINTN Group = 0; Group < sizeof(GroupSizes); Group++) {
    if (Group != 0 && *Text++ != u'-') return EFI_UNSUPPORTED;
    UINTN Size = GroupSizes[Group];
    if (ParseHexBytes(Text, 2 * Size, Out, Size) != EFI_SUCCESS) return EFI_UNSUPPORTED;
    Text += 2 * Size;
    Out += Size;
  }
  // Data1, Data2 and Data3 are numbers written most significant first and
  // kept little-endian (both builds are x86-64): their bytes turn round.
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  __builtin_memcpy(&Data1, Bytes, 4);
  __builtin_memcpy(&Data2, Bytes + 4, 2);
  __builtin_memcpy(&Data3, Bytes + 6, 2);
  Data1 = __builtin_bswap32(Data1);
  Data2 = __builtin_bswap16(Data2);
  Data3 = __builtin_bswap16(Data3);
  __builtin_memcpy(Bytes, &Data1, 4);
  __builtin_memcpy(Bytes + 4, &Data2, 2);
  __builtin_memcpy(Bytes + 6, &Data3, 2);
  // The GUID may sit unaligned inside a packed node.
  __builtin_memcpy(Guid, Bytes, sizeof(Bytes));
  return EFI_SUCCESS;
}

NODISCARD EFI_STATUS ParseHexBytes(const CHAR16 *String, UINTN Length, UINT8 *Buffer,
                                   UINTN MaxBufferSize) {
  if (String == nullptr || Buffer == nullptr) return EFI_INVALID_PARAMETER;
  if (Length % 2 != 0 || Length > MaxParseTextLength) return EFI_INVALID_PARAMETER;
  if (MaxBufferSize < Length / 2) return EFI_BUFFER_TOO_SMALL;
  // Checked in full before anything is written (the terminator stops the
  // scan), then read again to store: each digit shifts into its byte, whose
  // older contents drop out by the second digit.
  for (UINT8 *Store = nullptr;; Store = Buffer) {
    for (UINTN Index = 0; Index < Length; Index++) {
      UINTN Digit = DigitValue(String[Index]);
      if (Digit >= 16) return EFI_UNSUPPORTED;
      if (Store != nullptr) Store[Index / 2] = static_cast<UINT8>(Store[Index / 2] << 4 | Digit);
    }
    if (Store != nullptr) return EFI_SUCCESS;
  }
}
