// The services of sim/service_list.h as an enum, with their names and their
// places in the tables. A fault or a rule names a service by its
// enumerator, so a misspelt service does not compile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/service_list.h"

namespace sim {

enum class Service : uint16_t {
#define SIM_SERVICE_ENUMERATOR(Id, Name) Id,
  SIM_ALL_SERVICES(SIM_SERVICE_ENUMERATOR)
#undef SIM_SERVICE_ENUMERATOR
      Unlisted, // logged under a name of its own, outside the list
};
constexpr size_t ServiceCount = static_cast<size_t>(Service::Unlisted);

enum class ServiceTable : uint8_t { Boot, Runtime, Dxe, Pcd, StatusCode, PortDisable };

#define SIM_SERVICE_COUNT(Id, Name) +1
constexpr size_t BootServiceCount = 0 SIM_BOOT_SERVICES(SIM_SERVICE_COUNT);
constexpr size_t RuntimeServiceCount = 0 SIM_RUNTIME_SERVICES(SIM_SERVICE_COUNT);
constexpr size_t DxeServiceCount = 0 SIM_DXE_SERVICES(SIM_SERVICE_COUNT);
constexpr size_t PcdServiceCount = 0 SIM_PCD_SERVICES(SIM_SERVICE_COUNT);
constexpr size_t StatusCodeServiceCount = 0 SIM_STATUS_CODE_SERVICES(SIM_SERVICE_COUNT);
constexpr size_t PortDisableServiceCount = 0 SIM_PORT_DISABLE_SERVICES(SIM_SERVICE_COUNT);
#undef SIM_SERVICE_COUNT

// The first enumerator of each table; the list keeps a table's entries together.
constexpr Service FirstOf(ServiceTable Table) {
  size_t First = 0;
  const size_t Counts[] = {BootServiceCount, RuntimeServiceCount,    DxeServiceCount,
                           PcdServiceCount,  StatusCodeServiceCount, PortDisableServiceCount};
  for (size_t Index = 0; Index < static_cast<size_t>(Table); Index++)
    First += Counts[Index];
  return static_cast<Service>(First);
}
constexpr ServiceTable TableOf(Service Id) {
  ServiceTable Table = ServiceTable::Boot;
  for (uint8_t Index = 0; Index <= static_cast<uint8_t>(ServiceTable::PortDisable); Index++) {
    if (FirstOf(static_cast<ServiceTable>(Index)) <= Id) Table = static_cast<ServiceTable>(Index);
  }
  return Table;
}
// The entry's index among its table's function pointers.
constexpr size_t SlotOf(Service Id) {
  return static_cast<size_t>(Id) - static_cast<size_t>(FirstOf(TableOf(Id)));
}
constexpr Service ServiceAt(ServiceTable Table, size_t Slot) {
  return static_cast<Service>(static_cast<size_t>(FirstOf(Table)) + Slot);
}

const char *ServiceName(Service Id); // as logged; "?" for Unlisted
// The enumerator of a listed name; false for any other text.
bool ParseServiceName(const std::string &Name, Service *Id);

} // namespace sim
