// A test image that fails its entry the careless way: it leaves a PCI I/O
// notification, a ready-to-boot event and a protocol whose interface lies
// in its own data behind it. Firmware unloads it, so none of them may ever
// lead back into its pages.
#include "driver/firmware_services.h"

namespace {

constexpr EFI_GUID LingeringProtocolGuid = {
    0x5EC0DE00, 0x7A11, 0x4E55, {0x8B, 0x0D, 0x1E, 0xF7, 0xBE, 0x41, 0x4D, 0x00}};

struct LINGERING_PROTOCOL {
  EFI_STATUS(EFIAPI *Knock)();
};

UINT64 mCalls = 0;

EFI_STATUS EFIAPI Knock() {
  mCalls++;
  return EFI_SUCCESS;
}

LINGERING_PROTOCOL mLingering = {Knock};

VOID EFIAPI OnSignal(EFI_EVENT, VOID *) {
  mCalls++;
}

} // namespace

extern "C" EFI_STATUS EFIAPI TestImageEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *Table) {
  EFI_BOOT_SERVICES *Boot = Table->BootServices;
  EFI_EVENT PciIo = nullptr;
  VOID *Registration = nullptr;
  Boot->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnSignal, nullptr, &PciIo);
  Boot->RegisterProtocolNotify(&gEfiPciIoProtocolGuid, PciIo, &Registration);
  EFI_EVENT Ready = nullptr;
  Boot->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, OnSignal, nullptr, &gEfiEventReadyToBootGuid,
                      &Ready);
  EFI_HANDLE Handle = nullptr;
  Boot->InstallProtocolInterface(&Handle, &LingeringProtocolGuid, EFI_NATIVE_INTERFACE,
                                 &mLingering);
  return EFI_DEVICE_ERROR;
}
