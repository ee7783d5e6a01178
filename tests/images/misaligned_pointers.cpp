// A test image that passes a pointer one byte off its type's alignment to
// every served service that writes through an out-pointer. Each call must be
// refused with EFI_INVALID_PARAMETER before anything is written: the entry
// returns EFI_SUCCESS only when all were and its slot is still all zero.
#include "driver/firmware_services.h"

namespace {

constexpr EFI_GUID OddProtocolGuid = {
    0x0DDA11C0, 0x5EED, 0x4B1E, {0x9A, 0x3C, 0x6E, 0x21, 0x70, 0x0D, 0xDB, 0x17}};

typedef EFI_STATUS(EFIAPI *INSTALL_MULTIPLE)(EFI_HANDLE *Handle, ...);

alignas(16) UINT8 mSlot[64];
// A pointer in data gives the image a base relocation, so it loads anywhere.
UINT8 *volatile mSlotAddress = mSlot;

template <typename T> T Odd() {
  return reinterpret_cast<T>(mSlot + 1);
}

VOID EFIAPI OnSignal(EFI_EVENT, VOID *) {}

bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) {
  const volatile UINT8 *X = reinterpret_cast<const volatile UINT8 *>(&A);
  const volatile UINT8 *Y = reinterpret_cast<const volatile UINT8 *>(&B);
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++)
    if (X[Index] != Y[Index]) return false;
  return true;
}

EFI_DXE_SERVICES *FindDxeServices(EFI_SYSTEM_TABLE *Table) {
  for (UINTN Index = 0; Index < Table->NumberOfTableEntries; Index++) {
    const EFI_CONFIGURATION_TABLE &Entry = Table->ConfigurationTable[Index];
    if (SameGuid(Entry.VendorGuid, gEfiDxeServicesTableGuid))
      return static_cast<EFI_DXE_SERVICES *>(Entry.VendorTable);
  }
  return nullptr;
}

} // namespace

extern "C" EFI_STATUS EFIAPI TestImageEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *Table) {
  EFI_BOOT_SERVICES *Boot = Table->BootServices;
  EFI_RUNTIME_SERVICES *Runtime = Table->RuntimeServices;
  EFI_DXE_SERVICES *Dxe = FindDxeServices(Table);
  if (Dxe == nullptr) return EFI_NOT_FOUND;
  EFI_EVENT Event = nullptr;
  if (Boot->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnSignal, nullptr, &Event) != EFI_SUCCESS)
    return EFI_NOT_READY;
  UINTN Size = 0;
  CHAR16 Name[] = u"Setup";
  const EFI_STATUS Results[11] = {
      Boot->AllocatePool(EfiBootServicesData, 16, Odd<VOID **>()),
      Boot->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnSignal, nullptr, Odd<EFI_EVENT *>()),
      Boot->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnSignal, nullptr,
                          &gEfiEventReadyToBootGuid, Odd<EFI_EVENT *>()),
      Boot->InstallProtocolInterface(Odd<EFI_HANDLE *>(), &OddProtocolGuid, EFI_NATIVE_INTERFACE,
                                     mSlot),
      Boot->RegisterProtocolNotify(&OddProtocolGuid, Event, Odd<VOID **>()),
      Boot->LocateProtocol(&gPcdProtocolGuid, nullptr, Odd<VOID **>()),
      reinterpret_cast<INSTALL_MULTIPLE>(Boot->InstallMultipleProtocolInterfaces)(
          Odd<EFI_HANDLE *>(), &OddProtocolGuid, mSlot, nullptr),
      Runtime->GetVariable(Name, &gSetupVariableGuid, Odd<UINT32 *>(), &Size, nullptr),
      Runtime->GetVariable(Name, &gSetupVariableGuid, nullptr, Odd<UINTN *>(), nullptr),
      Dxe->AllocateMemorySpace(EfiGcdAllocateAddress, EfiGcdMemoryTypeMemoryMappedIo, 0, 0x1000,
                               Odd<EFI_PHYSICAL_ADDRESS *>(), ImageHandle, nullptr),
      Dxe->GetMemorySpaceDescriptor(0xFED00000, Odd<EFI_GCD_MEMORY_SPACE_DESCRIPTOR *>()),
  };
  Boot->CloseEvent(Event);
  for (EFI_STATUS Status : Results)
    if (Status != EFI_INVALID_PARAMETER) return EFI_DEVICE_ERROR;
  for (UINTN Index = 0; Index < sizeof(mSlot); Index++)
    if (mSlotAddress[Index] != 0) return EFI_BAD_BUFFER_SIZE;
  return EFI_SUCCESS;
}
