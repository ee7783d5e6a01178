// Text-to-number and text-to-address parsing over CHAR16 text. Nothing here
// allocates or modifies the text.
#pragma once

#include "uefi/guid.h"
#include "uefi/status.h"

// Texts with no terminator within this many characters (plus one) are too long.
constexpr UINTN MaxParseTextLength = 1000000;

UINTN BoundedStrLen(const CHAR16 *String, UINTN MaxCount);
UINTN HexDigitValue(CHAR16 Char);
NODISCARD EFI_STATUS ParseDecimal(const CHAR16 *String, CHAR16 **EndPointer, UINTN *Data);
NODISCARD EFI_STATUS ParseHex(const CHAR16 *String, CHAR16 **EndPointer, UINTN *Data);
UINT64 ParseHex64(const CHAR16 *String);
UINTN ParseUintAuto(const CHAR16 *String);
VOID ParseUint64Auto(const CHAR16 *String, UINT64 *Data);
NODISCARD EFI_STATUS ParseIpv4Address(const CHAR16 *String, EFI_IPv4_ADDRESS *Address);
NODISCARD EFI_STATUS ParseIpv6Address(const CHAR16 *String, EFI_IPv6_ADDRESS *Address);
NODISCARD EFI_STATUS ParseGuid(const CHAR16 *String, EFI_GUID *Guid);
NODISCARD EFI_STATUS ParseHexBytes(const CHAR16 *String, UINTN Length, UINT8 *Buffer,
                                   UINTN MaxBufferSize);
