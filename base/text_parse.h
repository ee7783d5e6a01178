// Text-to-number and text-to-address parsing over CHAR16 text. Nothing here
// allocates or modifies the text.
#pragma once

#include "driver/firmware_services.h"

// Texts with no terminator within this many characters (plus one) are too long.
constexpr UINTN MaxParseTextLength = 1000000;

struct EFI_IPv4_ADDRESS {
  UINT8 Addr[4];
};
struct EFI_IPv6_ADDRESS {
  UINT8 Addr[16];
};
static_assert(sizeof(EFI_IPv4_ADDRESS) == 4 && sizeof(EFI_IPv6_ADDRESS) == 16, "address layout");

UINTN BoundedStrLen(const CHAR16 *String, UINTN MaxCount);
UINTN HexDigitValue(CHAR16 Char);
EFI_STATUS ParseDecimal(const CHAR16 *String, CHAR16 **EndPointer, UINTN *Data);
EFI_STATUS ParseHex(const CHAR16 *String, CHAR16 **EndPointer, UINTN *Data);
UINT64 ParseHex64(const CHAR16 *String);
UINTN ParseUintAuto(const CHAR16 *String);
VOID ParseUint64Auto(const CHAR16 *String, UINT64 *Data);
EFI_STATUS ParseIpv4Address(const CHAR16 *String, EFI_IPv4_ADDRESS *Address);
EFI_STATUS ParseIpv6Address(const CHAR16 *String, EFI_IPv6_ADDRESS *Address);
EFI_STATUS ParseGuid(const CHAR16 *String, EFI_GUID *Guid);
EFI_STATUS ParseHexBytes(const CHAR16 *String, UINTN Length, UINT8 *Buffer, UINTN MaxBufferSize);
