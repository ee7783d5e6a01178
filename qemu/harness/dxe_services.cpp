// The DXE services table over the harness's GCD map, logged as the
// simulator logs its DXE services, with dxesim's presets.
#include "qemu/harness/dxe_services.h"

#include "platform/gcd_presets.h"
#include "platform/services.h"
#include "qemu/harness/boot_sequence.h"
#include "qemu/harness/call_log.h"
#include "qemu/harness/console.h"
#include "qemu/harness/service_wrappers.h"
#include "uefi/firmware_application.h"

namespace harness {

// One map for the whole run, changed by the services below and refilled by InstallDxeServices.
GcdMap gGcd;

namespace {

// A failed call changes nothing and writes nothing back.
#define RETURN_IF_INJECTED(Call)                                                                   \
  if (Call.Injected()) return Call.Return(Call.FaultStatus())

// Services that reached the map leave through here. An error status is a normal answer and goes
// back to the driver. A full or inconsistent map ends the run, because no later status from it
// could be relied on.
NODISCARD EFI_STATUS Checked(CallScope &Call, EFI_STATUS Status) {
  if (gGcd.Overflowed()) Fail("the GCD map ran out of descriptors");
  if (!gGcd.Consistent()) Fail("the GCD map broke its own rules");
  return Call.Return(Status);
}

NODISCARD EFI_STATUS EFIAPI AddMemorySpace(EFI_GCD_MEMORY_TYPE GcdMemoryType,
                                           EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length,
                                           UINT64 Capabilities) {
  CallScope Call = Begin(platform::Service::AddMemorySpace);
  Call.Value(GcdMemoryType);
  Call.Value(BaseAddress);
  Call.Value(Length);
  Call.Value(Capabilities);
  // The test stands after the arguments and before the map, so a call that is made to fail still
  // shows its arguments in the log and leaves the map as it was.
  RETURN_IF_INJECTED(Call);
  return Checked(Call, gGcd.AddMemorySpace(GcdMemoryType, BaseAddress, Length, Capabilities));
}

NODISCARD EFI_STATUS EFIAPI AllocateMemorySpace(EFI_GCD_ALLOCATE_TYPE GcdAllocateType,
                                                EFI_GCD_MEMORY_TYPE GcdMemoryType, UINTN Alignment,
                                                UINT64 Length, EFI_PHYSICAL_ADDRESS *BaseAddress,
                                                EFI_HANDLE ImageHandle, EFI_HANDLE DeviceHandle) {
  // The in/out base address is logged by its value on entry.
  CallScope Call = Begin(platform::Service::AllocateMemorySpace);
  Call.Value(GcdAllocateType);
  Call.Value(GcdMemoryType);
  Call.Value(Alignment);
  Call.Value(Length);
  // The guard keeps a null pointer from being read. Null and a pointer to 0 both log as 0.
  Call.Value(BaseAddress != nullptr ? *BaseAddress : 0);
  Call.Pointer(ImageHandle);
  Call.Pointer(DeviceHandle);
  RETURN_IF_INJECTED(Call);
  EFI_STATUS Status = gGcd.AllocateMemorySpace(GcdAllocateType, GcdMemoryType, Alignment, Length,
                                               BaseAddress, ImageHandle, DeviceHandle);
  // The base address is an output on success alone, and it is read after the map has had its
  // chance to write it.
  if (!EFI_ERROR(Status)) Call.Output(*BaseAddress);
  return Checked(Call, Status);
}

NODISCARD EFI_STATUS EFIAPI FreeMemorySpace(EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length) {
  CallScope Call = Begin(platform::Service::FreeMemorySpace);
  Call.Value(BaseAddress);
  Call.Value(Length);
  RETURN_IF_INJECTED(Call);
  return Checked(Call, gGcd.FreeMemorySpace(BaseAddress, Length));
}

NODISCARD EFI_STATUS EFIAPI RemoveMemorySpace(EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length) {
  CallScope Call = Begin(platform::Service::RemoveMemorySpace);
  Call.Value(BaseAddress);
  Call.Value(Length);
  RETURN_IF_INJECTED(Call);
  return Checked(Call, gGcd.RemoveMemorySpace(BaseAddress, Length));
}

NODISCARD EFI_STATUS EFIAPI GetMemorySpaceDescriptor(EFI_PHYSICAL_ADDRESS BaseAddress,
                                                     EFI_GCD_MEMORY_SPACE_DESCRIPTOR *Descriptor) {
  CallScope Call = Begin(platform::Service::GetMemorySpaceDescriptor);
  Call.Value(BaseAddress);
  Call.Pointer(Descriptor);
  RETURN_IF_INJECTED(Call);
  // The log holds the descriptor's address, not the contents the map writes to it.
  return Checked(Call, gGcd.GetMemorySpaceDescriptor(BaseAddress, Descriptor));
}

NODISCARD EFI_STATUS EFIAPI SetMemorySpaceAttributes(EFI_PHYSICAL_ADDRESS BaseAddress,
                                                     UINT64 Length, UINT64 Attributes) {
  CallScope Call = Begin(platform::Service::SetMemorySpaceAttributes);
  Call.Value(BaseAddress);
  Call.Value(Length);
  Call.Value(Attributes);
  RETURN_IF_INJECTED(Call);
  // The last argument is read at the time of the call, so the same request can be answered
  // differently once InstallPlatformProtocol has marked the CPU architecture protocol as
  // installed.
  return Checked(Call, gGcd.SetMemorySpaceAttributes(
                           BaseAddress, Length, Attributes,
                           gRun.Installed[platform::IndexOf(BootProtocol::CpuArch)]));
}

// Parameters are ignored: under the Microsoft convention the caller owns the stack.
template <UINTN Slot> NODISCARD EFI_STATUS EFIAPI UnexpectedDxe() {
  // The slot is a template argument because the function gets no usable parameter that would tell
  // which entry was called.
  const platform::Service Id = platform::ServiceAt(platform::ServiceTable::Dxe, Slot);
  CallScope Call = Begin(Id);
  // The error goes into the record whether or not a fault is injected; the fault changes the
  // returned status alone.
  RecordError(gRun, "unexpected service ", platform::ServiceName(Id));
  return Call.Return(Call.Injected() ? Call.FaultStatus() : EFI_UNSUPPORTED);
}

typedef EFI_STATUS(EFIAPI *UNEXPECTED_ENTRY)();
// Counts N down while it collects slot numbers: DxeThunks<3> derives from <2, 2>, then <1, 1, 2>,
// then <0, 0, 1, 2>, whose Entries are the thunks of slots 0, 1 and 2 in that order.
template <UINTN N, UINTN... Slots> struct DxeThunks : DxeThunks<N - 1, N - 1, Slots...> {};
template <UINTN... Slots> struct DxeThunks<0, Slots...> {
  static constexpr UNEXPECTED_ENTRY Entries[] = {&UnexpectedDxe<Slots>...};
};

// Static, because the configuration table keeps its address after InstallDxeServices has returned.
EFI_DXE_SERVICES mDxe;

// The lowest byte, 0x44, is 'D', so the text reads forwards in little-endian memory.
constexpr UINT64 DxeServicesSignature = 0x565245535F455844ULL; // "DXE_SERV"
// Major version in the upper half, minor in the lower: 0x00010046 is 1.70.
constexpr UINT32 PiRevision = (1u << 16) | 70u;

} // namespace

VOID InstallDxeServices(const Scenario &Setup) {
  // The reset comes first, as the presets are written over the empty map.
  gGcd.Reset();
  // The other image that owns a preset window: the harness itself.
  platform::ApplyGcdPresets(gGcd, Setup.Gcd, gFirmware.Self);
  if (gGcd.Overflowed() || !gGcd.Consistent()) Fail("the GCD presets left a broken map");
  // The map is ready by now even when the scenario has no table.
  if (Setup.WithoutDxeServices) return;

  const UNEXPECTED_ENTRY *Thunks = DxeThunks<platform::DxeServiceCount>::Entries;
  UINT8 *Slots = reinterpret_cast<UINT8 *>(&mDxe) + sizeof(EFI_TABLE_HEADER);
  // Each slot first gets the thunk that reports its own service. With 8-byte pointers, slot 2 lies
  // 16 bytes after the header.
  for (UINTN Slot = 0; Slot < platform::DxeServiceCount; Slot++)
    CopyBytes(Slots + Slot * sizeof(VOID *), &Thunks[Slot], sizeof(VOID *));
// Must follow the loop: the served services replace their thunks, and the other way round they
// would be lost.
#define HARNESS_SERVE(Field) platform::SetEntry(mDxe.Field, Field);
  PLATFORM_SERVED_DXE_SERVICES(HARNESS_SERVE)
#undef HARNESS_SERVE
  mDxe.Hdr.Signature = DxeServicesSignature;
  mDxe.Hdr.Revision = PiRevision;
  // The size of the whole table, not of the header alone. The header and the slots must be final
  // before SealTable.
  mDxe.Hdr.HeaderSize = sizeof(mDxe);
  mDxe.Hdr.Reserved = 0;
  SealTable(&mDxe.Hdr);

  // Called through the saved table, so it does not show up among the driver's calls.
  EFI_STATUS Status = reinterpret_cast<EFI_INSTALL_CONFIGURATION_TABLE>(
      gFirmware.Boot.InstallConfigurationTable)(&gEfiDxeServicesTableGuid, &mDxe);
  if (EFI_ERROR(Status)) FailStatus("InstallConfigurationTable of the DXE services", Status);
  // The driver finds the table by walking the configuration table itself.
  const EFI_SYSTEM_TABLE *System = gFirmware.System;
  for (UINTN Index = 0; Index < System->NumberOfTableEntries; Index++) {
    const EFI_CONFIGURATION_TABLE &Entry = System->ConfigurationTable[Index];
    // The address must match as well as the GUID, so another table under the same GUID does not
    // pass for this one.
    if (GuidEqual(&Entry.VendorGuid, &gEfiDxeServicesTableGuid) && Entry.VendorTable == &mDxe)
      return;
  }
  Fail("the DXE services table is not in the configuration table");
}

} // namespace harness
