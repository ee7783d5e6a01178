#include "driver/firmware_services.h"

EFI_SYSTEM_TABLE *SystemTable = nullptr;
EFI_BOOT_SERVICES *BootServices = nullptr;
EFI_RUNTIME_SERVICES *RuntimeServices = nullptr;

PCD_PROTOCOL *mPcd = nullptr;
EFI_STATUS_CODE_PROTOCOL *mStatusCode = nullptr;
EFI_DXE_SERVICES *mDxeServices = nullptr;

BOOLEAN GuidEqual(const EFI_GUID *A, const EFI_GUID *B) {
  const UINT8 *Left = reinterpret_cast<const UINT8 *>(A);
  const UINT8 *Right = reinterpret_cast<const UINT8 *>(B);
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) {
    if (Left[Index] != Right[Index]) return FALSE;
  }
  return TRUE;
}

BOOLEAN StrEqual(const CHAR16 *A, const CHAR16 *B) {
  for (;; A++, B++) {
    if (*A != *B) return FALSE;
    if (*A == 0) return TRUE;
  }
}

static PCD_PROTOCOL *LocatePcd() {
  if (mPcd == nullptr) {
    VOID *Interface = nullptr;
    if (EFI_ERROR(BootServices->LocateProtocol(&gPcdProtocolGuid, nullptr, &Interface))) {
      return nullptr;
    }
    mPcd = static_cast<PCD_PROTOCOL *>(Interface);
  }
  return mPcd;
}

const CHAR16 *GetBoardName() {
  PCD_PROTOCOL *Pcd = LocatePcd();
  if (Pcd == nullptr) return nullptr;
  return static_cast<const CHAR16 *>(Pcd->GetPtr(PcdTokenBoardName));
}
