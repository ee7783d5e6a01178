#include "driver/driver.h"
#include "driver/locate_interface.h"

EFI_EVENT mPciIoEvent = nullptr;
VOID *mPciIoRegistration = nullptr;
EFI_EVENT mReadyToBootEvent = nullptr;
EFI_EVENT mSecondReadyToBootEvent = nullptr;
EFI_EVENT mControllerListEvent = nullptr;
VOID *mControllerListRegistration = nullptr;
EFI_EVENT mAwaitedEvent = nullptr;
VOID *mAwaitedRegistration = nullptr;

SHARED_COPY VOID CloseDriverEvent(EFI_EVENT *Event) {
  if (*Event != nullptr) BootServices->CloseEvent(*Event);
  *Event = nullptr;
}

NODISCARD EFI_STATUS NotifyOnProtocol(const EFI_GUID *Guid, EFI_EVENT_NOTIFY NotifyFunction,
                                      EFI_EVENT *Event, VOID **Registration) {
  EFI_STATUS Status =
      BootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, NotifyFunction, nullptr, Event);
  if (!EFI_ERROR(Status)) {
    Status = BootServices->RegisterProtocolNotify(Guid, *Event, Registration);
    if (!EFI_ERROR(Status)) return Status;
    // An event with no registration would never be signalled: do not keep it.
    BootServices->CloseEvent(*Event);
  }
  *Event = nullptr;
  return Status;
}

static BOOLEAN IsAwaitedInstalled() {
  VOID *Interface;
  return !EFI_ERROR(LocateInterface(&gAwaitedProtocolGuid, &Interface));
}

VOID EFIAPI OnPciIoArrival(EFI_EVENT, VOID *) {
  if (IsAwaitedInstalled()) {
    OnAwaitedProtocol(nullptr, nullptr);
  } else {
    // A notify function has no caller to tell; a failed NotifyOnProtocol
    // leaves no event behind.
    (VOID) NotifyOnProtocol(&gAwaitedProtocolGuid, OnAwaitedProtocol, &mAwaitedEvent,
                            &mAwaitedRegistration);
  }
  // Only the first PCI I/O installation is acted on. The handle is dropped
  // with the event, so that nothing closes it twice.
  CloseDriverEvent(&mPciIoEvent);
}

VOID EFIAPI OnAwaitedProtocol(EFI_EVENT Event, VOID *) {
  if (IsAwaitedInstalled() && Event != nullptr) CloseDriverEvent(&mAwaitedEvent);
}

VOID EFIAPI OnReadyToBoot(EFI_EVENT Event, VOID *) {
  BootServices->CloseEvent(Event);
}
