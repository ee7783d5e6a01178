/*
 * Turns service identifiers into names and back, and ties the service list to the layout of the
 * firmware tables at compile time. The names come from the same macro list as the enum, so an
 * enumerator's value is also its index in the name array: ServiceName indexes by it, and both
 * FindService overloads cast the found index back. The static_asserts produce no code; they stop
 * the build when the list and a declared table disagree.
 */
#include "platform/services.h"

#include "driver/firmware_services.h"
#include "platform/ascii_name.h"

namespace platform {

namespace {

constexpr const char *ServiceNames[] = {
#define PLATFORM_SERVICE_NAME(Id, Name) Name,
    PLATFORM_ALL_SERVICES(PLATFORM_SERVICE_NAME)
#undef PLATFORM_SERVICE_NAME
};
static_assert(sizeof(ServiceNames) / sizeof(ServiceNames[0]) == ServiceCount, "one name each");

// The list's slots are those of the declared tables.
constexpr UINTN SlotOffset(Service Id) {
  // Holds for tables that open with an EFI_TABLE_HEADER. The header takes 24 bytes, so
  // AllocatePool, slot 5, lies at 24 + 5 * 8 = 64.
  return sizeof(EFI_TABLE_HEADER) + SlotOf(Id) * sizeof(VOID *);
}
// CreateEventEx is the last entry, so its end must be the end of the table; an entry missing from
// the list or extra in it changes the sum.
static_assert(sizeof(EFI_BOOT_SERVICES) == SlotOffset(Service::CreateEventEx) + 8, "boot slots");
static_assert(SlotOffset(Service::RaiseTPL) == OFFSET_OF(EFI_BOOT_SERVICES, RaiseTPL), "slot");
static_assert(SlotOffset(Service::AllocatePool) == OFFSET_OF(EFI_BOOT_SERVICES, AllocatePool),
              "slot");
static_assert(SlotOffset(Service::CloseEvent) == OFFSET_OF(EFI_BOOT_SERVICES, CloseEvent), "slot");
static_assert(SlotOffset(Service::RegisterProtocolNotify) ==
                  OFFSET_OF(EFI_BOOT_SERVICES, RegisterProtocolNotify),
              "slot");
static_assert(SlotOffset(Service::ReinstallProtocolInterface) ==
                  OFFSET_OF(EFI_BOOT_SERVICES, ReinstallProtocolInterface),
              "slot");
static_assert(SlotOffset(Service::LocateProtocol) == OFFSET_OF(EFI_BOOT_SERVICES, LocateProtocol),
              "slot");
static_assert(SlotOffset(Service::InstallMultipleProtocolInterfaces) ==
                  OFFSET_OF(EFI_BOOT_SERVICES, InstallMultipleProtocolInterfaces),
              "slot");
static_assert(sizeof(EFI_RUNTIME_SERVICES) == SlotOffset(Service::QueryVariableInfo) + 8,
              "runtime slots");
static_assert(SlotOffset(Service::GetVariable) == OFFSET_OF(EFI_RUNTIME_SERVICES, GetVariable),
              "slot");
static_assert(SlotOffset(Service::SetVariable) == OFFSET_OF(EFI_RUNTIME_SERVICES, SetVariable),
              "slot");
static_assert(sizeof(EFI_DXE_SERVICES) == SlotOffset(Service::SetMemorySpaceCapabilities) + 8,
              "DXE slots");
static_assert(SlotOffset(Service::SetMemorySpaceAttributes) ==
                  OFFSET_OF(EFI_DXE_SERVICES, SetMemorySpaceAttributes),
              "slot");
// PCD_PROTOCOL starts directly with its function pointers, so no header size is added.
static_assert(SlotOf(Service::GetPtr) * 8 == OFFSET_OF(PCD_PROTOCOL, GetPtr), "PCD slot");
static_assert(sizeof(PCD_PROTOCOL) == PcdServiceCount * 8, "PCD slots");
static_assert(SlotOf(Service::DisablePorts) * 8 == OFFSET_OF(PORT_DISABLE_PROTOCOL, DisablePorts),
              "port-disable slot");

} // namespace

const char *ServiceName(Service Id) {
  const UINTN Index = static_cast<UINTN>(Id);
  // Unlisted equals ServiceCount and so fails the bound, as does any larger value.
  return Index < ServiceCount ? ServiceNames[Index] : "?";
}

namespace {

template <typename Unit> BOOLEAN Find(const Unit *Text, UINTN Length, Service *Id) {
  UINTN Index;
  // On a miss *Id keeps its old value.
  if (!FindName(Text, Length, ServiceNames, ServiceCount, &Index)) return FALSE;
  *Id = static_cast<Service>(Index);
  return TRUE;
}

} // namespace

BOOLEAN FindService(const char *Name, UINTN Length, Service *Id) {
  return Find(Name, Length, Id);
}
BOOLEAN FindService(const CHAR16 *Name, UINTN Units, Service *Id) {
  return Find(Name, Units, Id);
}

} // namespace platform
