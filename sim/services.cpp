/*
 * Translates service enumerators to their logged names and back, and proves at compile time that
 * the service list matches the declared tables. The names come from the same list macro as the
 * enum, so an enumerator's value is its index here. The slot checks matter because SlotOf and
 * ServiceAt work out a table position from list order alone: an entry missing from the list would
 * shift every later one in its table.
 */
#include "sim/services.h"

#include <cstring>

#include "driver/firmware_services.h"

namespace sim {

namespace {

constexpr const char *ServiceNames[] = {
#define SIM_SERVICE_NAME(Id, Name) Name,
    SIM_ALL_SERVICES(SIM_SERVICE_NAME)
#undef SIM_SERVICE_NAME
};
static_assert(sizeof(ServiceNames) / sizeof(ServiceNames[0]) == ServiceCount, "one name each");

// The list's slots are those of the declared tables.
constexpr size_t SlotOffset(Service Id) {
  return sizeof(EFI_TABLE_HEADER) + SlotOf(Id) * sizeof(void *);
}
// The last listed entry must end the table, so this fails when the list and the struct differ in
// length.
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
// The PCD and port-disable protocols have no table header, so the offset is just the slot times
// the pointer size.
static_assert(SlotOf(Service::GetPtr) * 8 == OFFSET_OF(PCD_PROTOCOL, GetPtr), "PCD slot");
static_assert(sizeof(PCD_PROTOCOL) == PcdServiceCount * 8, "PCD slots");
static_assert(SlotOf(Service::DisablePorts) * 8 == OFFSET_OF(PORT_DISABLE_PROTOCOL, DisablePorts),
              "port-disable slot");

} // namespace

const char *ServiceName(Service Id) {
  const size_t Index = static_cast<size_t>(Id);
  // Unlisted equals ServiceCount, so it falls outside the array and gets "?".
  return Index < ServiceCount ? ServiceNames[Index] : "?";
}

// The match is exact, case included, and *Id is left untouched when nothing matches.
bool ParseServiceName(const std::string &Name, Service *Id) {
  for (size_t Index = 0; Index < ServiceCount; Index++) {
    if (Name == ServiceNames[Index]) {
      *Id = static_cast<Service>(Index);
      return true;
    }
  }
  return false;
}

} // namespace sim
