// The text under construction: CHAR16 units in one pool buffer that grows
// geometrically, so that a text of n units costs O(n) copying, and the
// writers of the pieces that node texts are made of.
#pragma once

#include "devicepath/device_path.h"

struct TEXT_OUT {
  CHAR16 *Chars;  // always room for a terminator after Length units
  UINTN Length;   // units written
  UINTN Capacity; // units the buffer holds
  BOOLEAN Failed; // the pool had no room: nothing more is written
};

// An empty text with a first buffer; Failed when none could be had.
VOID TextOutStart(TEXT_OUT *Out);
// Writes a terminator at Length (not counted); FALSE after a failure.
BOOLEAN TextOutTerminate(TEXT_OUT *Out);

// Room for Count more units and a terminator; FALSE (and Failed) when the
// pool has none.
BOOLEAN TextOutReserve(TEXT_OUT *Out, UINTN Count);

// Inline: most units go straight into room that is already there.
inline VOID PutChar(TEXT_OUT *Out, CHAR16 Char) {
  if (Out->Length + 1 < Out->Capacity || TextOutReserve(Out, 1)) Out->Chars[Out->Length++] = Char;
}
// A null-terminated CHAR16 text, or an ASCII one.
VOID PutText(TEXT_OUT *Out, const CHAR16 *Text);
VOID PutAscii(TEXT_OUT *Out, const CHAR8 *Text);
// "0x" and the uppercase hex digits of Value: what ParseUintAuto, ParseHex64
// and ParseUint64Auto all read back.
VOID PutHexNumber(TEXT_OUT *Out, UINT64 Value);
VOID PutDecimal(TEXT_OUT *Out, UINT64 Value);
// Exactly Digits uppercase hex digits, no prefix.
VOID PutHexDigits(TEXT_OUT *Out, UINT64 Value, UINTN Digits);
// Two uppercase hex digits per byte, in order: what ParseHexBytes reads.
VOID PutHexBytes(TEXT_OUT *Out, const UINT8 *Bytes, UINTN Count);
// Registry form 8-4-4-4-12 of the 16 bytes of an EFI_GUID.
VOID PutGuid(TEXT_OUT *Out, const UINT8 *Guid);
VOID PutIpv4(TEXT_OUT *Out, const UINT8 *Address);
// Groups in lowercase hex, the longest run of two or more zero groups as "::".
VOID PutIpv6(TEXT_OUT *Out, const UINT8 *Address);
// One CHAR16 per byte: what the one-byte-per-character fields store back.
VOID PutNarrowText(TEXT_OUT *Out, const UINT8 *Bytes, UINTN Count);

// Little-endian and most-significant-first field reads of up to 8 bytes.
UINT64 ReadLittleEndian(const UINT8 *Bytes, UINTN Size);
UINT64 ReadBigEndian(const UINT8 *Bytes, UINTN Size);
