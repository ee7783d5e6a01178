// The driver's view of the firmware: the UEFI, PI and board declarations
// below it, and the driver-wide references.
#pragma once

#include "uefi/board_protocols.h"
#include "uefi/dxe_services.h"
#include "uefi/event_groups.h"
#include "uefi/pcd_protocol.h"
#include "uefi/status_code_protocol.h"
#include "uefi/system_table.h"

BOOLEAN GuidEqual(const EFI_GUID *A, const EFI_GUID *B);

constexpr UINTN PcdTokenBoardName = 1;

// Cached interface lookups: a failed lookup leaves the cache empty, so the next
// use looks again.
extern PCD_PROTOCOL *mPcd;
extern EFI_STATUS_CODE_PROTOCOL *mStatusCode;
extern EFI_DXE_SERVICES *mDxeServices;

// The board identity, PCD token 1, asked for afresh at every use; null when
// the PCD protocol is absent or gives no string.
const CHAR16 *GetBoardName();

// Exact CHAR16 comparison up to and including the terminator.
BOOLEAN StrEqual(const CHAR16 *A, const CHAR16 *B);
