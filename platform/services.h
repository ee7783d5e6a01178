// The services of platform/service_list.h as an enum, with their names and their
// places in the tables, for both firmwares. A fault or a rule names a service by its
// enumerator, so a misspelt service does not compile.
#pragma once

#include "platform/service_list.h"
#include "uefi/base_types.h"

namespace platform {

enum class Service : UINT16 {
#define PLATFORM_SERVICE_ENUMERATOR(Id, Name) Id,
  PLATFORM_ALL_SERVICES(PLATFORM_SERVICE_ENUMERATOR)
#undef PLATFORM_SERVICE_ENUMERATOR
      Unlisted, // logged under a name of its own, outside the list
};
constexpr UINTN ServiceCount = static_cast<UINTN>(Service::Unlisted);

enum class ServiceTable : UINT8 { Boot, Runtime, Dxe, Pcd, StatusCode, PortDisable };

#define PLATFORM_SERVICE_COUNT(Id, Name) +1
constexpr UINTN BootServiceCount = 0 PLATFORM_BOOT_SERVICES(PLATFORM_SERVICE_COUNT);
constexpr UINTN RuntimeServiceCount = 0 PLATFORM_RUNTIME_SERVICES(PLATFORM_SERVICE_COUNT);
constexpr UINTN DxeServiceCount = 0 PLATFORM_DXE_SERVICES(PLATFORM_SERVICE_COUNT);
constexpr UINTN PcdServiceCount = 0 PLATFORM_PCD_SERVICES(PLATFORM_SERVICE_COUNT);
constexpr UINTN StatusCodeServiceCount = 0 PLATFORM_STATUS_CODE_SERVICES(PLATFORM_SERVICE_COUNT);
constexpr UINTN PortDisableServiceCount = 0 PLATFORM_PORT_DISABLE_SERVICES(PLATFORM_SERVICE_COUNT);
#undef PLATFORM_SERVICE_COUNT

// The first enumerator of each table; the list keeps a table's entries together.
constexpr Service FirstOf(ServiceTable Table) {
  UINTN First = 0;
  const UINTN Counts[] = {BootServiceCount, RuntimeServiceCount,    DxeServiceCount,
                          PcdServiceCount,  StatusCodeServiceCount, PortDisableServiceCount};
  for (UINTN Index = 0; Index < static_cast<UINTN>(Table); Index++)
    First += Counts[Index];
  return static_cast<Service>(First);
}
constexpr ServiceTable TableOf(Service Id) {
  ServiceTable Table = ServiceTable::Boot;
  for (UINT8 Index = 0; Index <= static_cast<UINT8>(ServiceTable::PortDisable); Index++) {
    if (FirstOf(static_cast<ServiceTable>(Index)) <= Id) Table = static_cast<ServiceTable>(Index);
  }
  return Table;
}
// The entry's index among its table's function pointers.
constexpr UINTN SlotOf(Service Id) {
  return static_cast<UINTN>(Id) - static_cast<UINTN>(FirstOf(TableOf(Id)));
}
constexpr Service ServiceAt(ServiceTable Table, UINTN Slot) {
  return static_cast<Service>(static_cast<UINTN>(FirstOf(Table)) + Slot);
}

const char *ServiceName(Service Id); // as logged; "?" for Unlisted
// The enumerator of the listed name that Length bytes of Name spell; false
// for any other text.
BOOLEAN FindService(const char *Name, UINTN Length, Service *Id);
BOOLEAN FindService(const CHAR16 *Name, UINTN Units, Service *Id);

// Puts a served entry into its table field; the two installs the boot
// services table declares untyped take any function.
template <typename Entry> VOID SetEntry(Entry &Field, Entry Function) {
  Field = Function;
}
template <typename Function> VOID SetEntry(VOID *&Field, Function *Entry) {
  Field = reinterpret_cast<VOID *>(Entry);
}

} // namespace platform
