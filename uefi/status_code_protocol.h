/*
 * Describes the firmware service that reports progress and error codes, reduced to its one
 * function pointer.
 */
#pragma once

#include "uefi/guid.h"
#include "uefi/status.h"

// Status code runtime protocol; ReportStatusCode takes no interface argument.
typedef UINT32 EFI_STATUS_CODE_TYPE;
typedef UINT32 EFI_STATUS_CODE_VALUE;
constexpr EFI_STATUS_CODE_TYPE EFI_PROGRESS_CODE = 0x00000001;
// Left incomplete, so callers can pass a pointer to it, or null for no extra data, but cannot
// create one here.
struct EFI_STATUS_CODE_DATA;
struct EFI_STATUS_CODE_PROTOCOL {
  EFI_STATUS(EFIAPI *ReportStatusCode)
  (EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
   const EFI_GUID *CallerId, EFI_STATUS_CODE_DATA *Data);
};

inline constexpr EFI_GUID gEfiStatusCodeRuntimeProtocolGuid = {
    0xD2B2B828, 0x0826, 0x48A7, {0xB3, 0xDF, 0x98, 0x3C, 0x00, 0x60, 0x24, 0xF0}};
