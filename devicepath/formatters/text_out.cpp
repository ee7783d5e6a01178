/*
 * Builds the text of device path nodes piece by piece in one growing pool buffer. TextOutStart
 * must come first; then the Put writers append, and TextOutTerminate closes the text. The writers
 * make sure of their room through TextOutReserve, which enlarges the buffer when it has to. A
 * failed allocation sets Failed for good and turns later writes into no-ops, so a caller can chain
 * writers unchecked and look at the result of TextOutTerminate. GUID and address writers first
 * decode their fields with the two endian readers.
 */
#include "devicepath/formatters/text_out.h"

#include "base/memory.h"

constexpr UINTN InitialTextCapacity = 64;

VOID TextOutStart(TEXT_OUT *Out) {
  Out->Chars = static_cast<CHAR16 *>(PoolAlloc(InitialTextCapacity * sizeof(CHAR16)));
  Out->Length = 0;
  // No room at all without a buffer, so that PutChar's fast path never writes.
  Out->Failed = Out->Chars == nullptr;
  Out->Capacity = Out->Failed ? 0 : InitialTextCapacity;
}

BOOLEAN TextOutReserve(TEXT_OUT *Out, UINTN Count) {
  if (Out->Failed) return FALSE;
  // The extra unit keeps the terminator's place: at Length 63 of 64, Count 0 still fits, while
  // Count 1 needs 65 and doubles the buffer to 128.
  UINTN Needed = Out->Length + Count + 1;
  if (Needed <= Out->Capacity) return TRUE;
  UINTN Capacity = Out->Capacity * 2;
  // One large request can exceed the doubled size; it then gets exactly what it needs.
  if (Capacity < Needed) Capacity = Needed;
  VOID *Chars = PoolRealloc(Out->Length * sizeof(CHAR16), Capacity * sizeof(CHAR16), Out->Chars);
  // Chars, Length and Capacity keep their old values here, so the units written so far stay
  // described.
  if (Chars == nullptr) {
    Out->Failed = TRUE;
    return FALSE;
  }
  Out->Chars = static_cast<CHAR16 *>(Chars);
  Out->Capacity = Capacity;
  return TRUE;
}

BOOLEAN TextOutTerminate(TEXT_OUT *Out) {
  // Writers leave one unit spare, so this never grows a live buffer; FALSE means an earlier
  // failure.
  if (!TextOutReserve(Out, 0)) return FALSE;
  Out->Chars[Out->Length] = 0;
  return TRUE;
}

VOID PutText(TEXT_OUT *Out, const CHAR16 *Text) {
  for (; *Text != 0; Text++)
    PutChar(Out, *Text);
}

// The cast to UINT8 stops sign extension should CHAR8 be signed: byte 0xE9 becomes 0x00E9, not
// 0xFFE9.
VOID PutAscii(TEXT_OUT *Out, const CHAR8 *Text) {
  for (; *Text != 0; Text++)
    PutChar(Out, static_cast<UINT8>(*Text));
}

static CHAR16 HexDigit(UINT64 Value, BOOLEAN Lower = FALSE) {
  UINT32 Digit = Value & 0xF;
  if (Digit < 10) return static_cast<CHAR16>(u'0' + Digit);
  return static_cast<CHAR16>((Lower ? u'a' : u'A') + Digit - 10);
}

// Digits may be at most 16, or the shift reaches 64 bits. Higher digits of Value are dropped:
// 0x12345 with 4 Digits gives "2345".
VOID PutHexDigits(TEXT_OUT *Out, UINT64 Value, UINTN Digits) {
  if (!TextOutReserve(Out, Digits)) return;
  CHAR16 *Next = Out->Chars + Out->Length;
  // Length moves first because the loop counts Digits down to nothing.
  Out->Length += Digits;
  while (Digits-- != 0)
    *Next++ = HexDigit(Value >> (4 * Digits));
}

// Digits of Value, most significant first, no leading zeros (one zero for
// 0): hex by shifts, decimal by the constant divisor, both of which compile
// to no division instruction.
static VOID PutHexValue(TEXT_OUT *Out, UINT64 Value, BOOLEAN Lower) {
  UINTN Digits = 1;
  // The bound of 16 keeps the shift below 64. For 0x1F, the shift by 4 leaves 1 and the shift by 8
  // leaves 0, so two digits.
  while (Digits < 16 && (Value >> (4 * Digits)) != 0)
    Digits++;
  if (!TextOutReserve(Out, Digits)) return;
  CHAR16 *Next = Out->Chars + Out->Length;
  Out->Length += Digits;
  while (Digits-- != 0)
    *Next++ = HexDigit(Value >> (4 * Digits), Lower);
}

VOID PutHexNumber(TEXT_OUT *Out, UINT64 Value) {
  PutChar(Out, u'0');
  PutChar(Out, u'x');
  PutHexValue(Out, Value, FALSE);
}

VOID PutDecimal(TEXT_OUT *Out, UINT64 Value) {
  // The largest UINT64 has 20 decimal digits.
  CHAR16 Digits[20];
  UINTN Count = 0;
  // Digits come out lowest first, 305 as 5, 0, 3, and are written back in reverse; testing at the
  // end gives 0 its one digit.
  do {
    Digits[Count++] = static_cast<CHAR16>(u'0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  if (!TextOutReserve(Out, Count)) return;
  while (Count != 0)
    Out->Chars[Out->Length++] = Digits[--Count];
}

VOID PutHexBytes(TEXT_OUT *Out, const UINT8 *Bytes, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++)
    PutHexDigits(Out, Bytes[Index], 2);
}

// The first three fields are little-endian, the rest plain bytes: 00 to 0F in order gives
// 03020100-0504-0706-0809-0A0B0C0D0E0F.
VOID PutGuid(TEXT_OUT *Out, const UINT8 *Guid) {
  PutHexDigits(Out, ReadLittleEndian(Guid, 4), 8);
  PutChar(Out, u'-');
  PutHexDigits(Out, ReadLittleEndian(Guid + 4, 2), 4);
  PutChar(Out, u'-');
  PutHexDigits(Out, ReadLittleEndian(Guid + 6, 2), 4);
  PutChar(Out, u'-');
  PutHexBytes(Out, Guid + 8, 2);
  PutChar(Out, u'-');
  PutHexBytes(Out, Guid + 10, 6);
}

VOID PutIpv4(TEXT_OUT *Out, const UINT8 *Address) {
  for (UINTN Index = 0; Index < 4; Index++) {
    if (Index != 0) PutChar(Out, u'.');
    PutDecimal(Out, Address[Index]);
  }
}

VOID PutIpv6(TEXT_OUT *Out, const UINT8 *Address) {
  UINT16 Groups[8];
  for (UINTN Index = 0; Index < 8; Index++)
    Groups[Index] = static_cast<UINT16>(ReadBigEndian(Address + 2 * Index, 2));
  // The longest run of zero groups, the first of equal ones; one alone stays.
  UINTN RunStart = 8;
  // Starting at 1 with a strict comparison demands two zero groups; RunStart 8 matches no index if
  // none is found.
  UINTN RunLength = 1;
  for (UINTN Start = 0; Start < 8;) {
    UINTN End = Start;
    while (End < 8 && Groups[End] == 0)
      End++;
    if (End - Start > RunLength) {
      RunStart = Start;
      RunLength = End - Start;
    }
    Start = End == Start ? Start + 1 : End;
  }
  for (UINTN Index = 0; Index < 8; Index++) {
    if (Index == RunStart) {
      PutAscii(Out, "::");
      // For 2001:db8:0:0:0:0:0:1, RunStart is 2 and RunLength 5: Index goes to 6, the loop steps
      // to 7, and that group adds no colon, as "::" already separates it.
      Index += RunLength - 1;
      continue;
    }
    if (Index != 0 && Index != RunStart + RunLength) PutChar(Out, u':');
    PutHexValue(Out, Groups[Index], TRUE);
  }
}

VOID PutNarrowText(TEXT_OUT *Out, const UINT8 *Bytes, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++)
    PutChar(Out, Bytes[Index]);
}

UINT64 ReadLittleEndian(const UINT8 *Bytes, UINTN Size) {
  UINT64 Value = 0;
  // Reads from the last byte down, so 34 12 gives 0x1234.
  while (Size-- != 0)
    Value = Value << 8 | Bytes[Size];
  return Value;
}

UINT64 ReadBigEndian(const UINT8 *Bytes, UINTN Size) {
  UINT64 Value = 0;
  for (UINTN Index = 0; Index < Size; Index++)
    Value = Value << 8 | Bytes[Index];
  return Value;
}
