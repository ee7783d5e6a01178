/*
 * Holds the firmware table pointers and protocol caches that the driver works through, with the
 * comparisons and lookups built around them. LocateInterface calls through BootServices unchecked,
 * so BoardPolicyImageEntry has to store the tables before GetBoardName or another lookup runs.
 */
#include "driver/locate_interface.h"

// Declared in uefi/; defined here, where the image has always laid them out.
EFI_SYSTEM_TABLE *SystemTable = nullptr;
EFI_BOOT_SERVICES *BootServices = nullptr;
EFI_RUNTIME_SERVICES *RuntimeServices = nullptr;

PCD_PROTOCOL *mPcd = nullptr;
EFI_STATUS_CODE_PROTOCOL *mStatusCode = nullptr;
EFI_DXE_SERVICES *mDxeServices = nullptr;

BOOLEAN GuidEqual(const EFI_GUID *A, const EFI_GUID *B) {
  // Two 8-byte halves, compared whatever the alignment of either GUID.
  UINT64 Left[2];
  UINT64 Right[2];
  __builtin_memcpy(Left, A, sizeof(Left));
  __builtin_memcpy(Right, B, sizeof(Right));
  return ((Left[0] ^ Right[0]) | (Left[1] ^ Right[1])) == 0;
}

BOOLEAN StrEqual(const CHAR16 *A, const CHAR16 *B) {
  CHAR16 Unit;
  do {
    Unit = *A++;
    // Strings of different length part here at the shorter one's terminator, so neither is read
    // past its end.
    if (Unit != *B++) return FALSE;
  } while (Unit != 0);
  return TRUE;
}

NODISCARD SHARED_COPY EFI_STATUS LocateInterface(const EFI_GUID *Guid, VOID **Interface) {
  return BootServices->LocateProtocol(Guid, nullptr, Interface);
}

const CHAR16 *GetBoardName() {
  if (mPcd == nullptr) {
    VOID *Interface;
    if (EFI_ERROR(LocateInterface(&gPcdProtocolGuid, &Interface))) return nullptr;
    mPcd = static_cast<PCD_PROTOCOL *>(Interface);
  }
  // A lookup can succeed and still give a null interface.
  if (mPcd == nullptr) return nullptr;
  return static_cast<const CHAR16 *>(mPcd->GetPtr(PcdTokenBoardName));
}
