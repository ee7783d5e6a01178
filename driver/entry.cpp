#include "base/memory.h"
#include "driver/driver.h"
#include "driver/locate_interface.h"

// The one board this driver serves.
static constexpr CHAR16 mGateBoardName[] = u"Kelvra";
static constexpr EFI_STATUS_CODE_VALUE DriverProgressCode = 0x00061008;

extern "C" NODISCARD EFI_STATUS EFIAPI BoardPolicyImageEntry(EFI_HANDLE ImageHandle,
                                                             EFI_SYSTEM_TABLE *Table) {
  SystemTable = Table;
  BootServices = Table->BootServices;
  RuntimeServices = Table->RuntimeServices;
  return BoardPolicyEntry(ImageHandle, Table);
}

NODISCARD EFI_STATUS ReportDriverProgress() {
  if (mStatusCode == nullptr) {
    VOID *Interface;
    EFI_STATUS Status = LocateInterface(&gEfiStatusCodeRuntimeProtocolGuid, &Interface);
    if (EFI_ERROR(Status)) return Status;
    mStatusCode = static_cast<EFI_STATUS_CODE_PROTOCOL *>(Interface);
  }
  // An instance installed with no interface cannot be called through.
  if (mStatusCode == nullptr) return EFI_NOT_FOUND;
  return mStatusCode->ReportStatusCode(EFI_PROGRESS_CODE, DriverProgressCode, 0, nullptr, nullptr);
}

// One copy for both ready-to-boot events.
NODISCARD SHARED_COPY static EFI_STATUS CreateReadyToBootEvent(EFI_EVENT *Event) {
  return BootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, OnReadyToBoot, nullptr,
                                     &gEfiEventReadyToBootGuid, Event);
}

// The PCI I/O notification and both ready-to-boot events. The PCI I/O
// notification takes the same two calls as any other, but no lookup of
// instances already installed comes first.
NODISCARD static EFI_STATUS CreateStartupEvents() {
  EFI_STATUS Status =
      NotifyOnProtocol(&gEfiPciIoProtocolGuid, OnPciIoArrival, &mPciIoEvent, &mPciIoRegistration);
  if (EFI_ERROR(Status)) return Status;
  Status = CreateReadyToBootEvent(&mReadyToBootEvent);
  if (EFI_ERROR(Status)) return Status;
  return CreateReadyToBootEvent(&mSecondReadyToBootEvent);
}

// The steps after the policy record; an error ends them at once.
NODISCARD static EFI_STATUS RunStartupSteps(EFI_HANDLE ImageHandle) {
  EFI_STATUS Status = CreateStartupEvents();
  if (EFI_ERROR(Status)) return Status;

  // Only an event step ends the start-up: the port masks and the controller
  // paths do not need the windows.
  (VOID) RegisterRuntimeMmio(ImageHandle);
  ApplyPortDisableMasks();

  VOID *ControllerList;
  Status = LocateInterface(&gControllerListProtocolGuid, &ControllerList);
  if (!EFI_ERROR(Status)) {
    PublishControllerPaths(nullptr, nullptr);
    return Status;
  }
  return NotifyOnProtocol(&gControllerListProtocolGuid, PublishControllerPaths,
                          &mControllerListEvent, &mControllerListRegistration);
}

NODISCARD EFI_STATUS BoardPolicyEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  // A missing PCD protocol or board name is a board that does not pass.
  const CHAR16 *Board = GetBoardName();
  if (Board == nullptr || !StrEqual(Board, mGateBoardName)) return EFI_SUCCESS;

  (VOID) ReportDriverProgress(); // only a report: a board with no status code protocol goes on

  VOID *Record;
  EFI_STATUS Status = BootServices->AllocatePool(EfiBootServicesData, BoardUsbPolicySize, &Record);
  if (EFI_ERROR(Status)) return Status;
  mBoardUsbPolicy = static_cast<BOARD_USB_POLICY *>(Record);
  ApplySetupToPolicy();

  Status = RunStartupSteps(ImageHandle);
  if (EFI_ERROR(Status)) {
    // The firmware unloads an image whose entry fails: no notification may
    // still point into it, and the record would be nobody's. A failed
    // NotifyOnProtocol has closed its own event; the awaited one exists only
    // if a PCI I/O instance arrived during the entry. The MMIO windows stay.
    CloseDriverEvent(&mSecondReadyToBootEvent);
    CloseDriverEvent(&mReadyToBootEvent);
    CloseDriverEvent(&mPciIoEvent);
    CloseDriverEvent(&mAwaitedEvent);
    PoolFree(mBoardUsbPolicy);
    mBoardUsbPolicy = nullptr;
  }
  return Status;
}
