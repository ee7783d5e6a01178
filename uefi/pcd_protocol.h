/*
 * Declares a firmware table of function pointers, which the driver uses to get from a token number
 * to a data pointer.
 */
#pragma once

#include "uefi/guid.h"

// PCD protocol: the driver calls only GetPtr, the sixth member.
struct PCD_PROTOCOL {
  VOID(EFIAPI *SetSku)(UINTN SkuId);
  UINT8(EFIAPI *Get8)(UINTN TokenNumber);
  UINT16(EFIAPI *Get16)(UINTN TokenNumber);
  UINT32(EFIAPI *Get32)(UINTN TokenNumber);
  UINT64(EFIAPI *Get64)(UINTN TokenNumber);
  VOID *(EFIAPI *GetPtr)(UINTN TokenNumber);
  BOOLEAN(EFIAPI *GetBool)(UINTN TokenNumber);
  UINTN(EFIAPI *GetSize)(UINTN TokenNumber);
};
// Five 8-byte pointers precede GetPtr, so 5 * 8 = 40; a member added or dropped before it would
// redirect the call.
static_assert(OFFSET_OF(PCD_PROTOCOL, GetPtr) == 40, "PCD protocol layout");

inline constexpr EFI_GUID gPcdProtocolGuid = {
    0x11B34006, 0xD85B, 0x4D0A, {0xA2, 0x90, 0xD5, 0xA5, 0x71, 0x31, 0x0E, 0xF7}};
