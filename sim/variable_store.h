// The UEFI variables, kept by name and vendor GUID, of any size. The host
// sets and reads them directly; GetVariable and SetVariable reach them
// through Get and Put, which apply the services' rules.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/firmware_services.h"

namespace sim {

constexpr uint32_t EFI_VARIABLE_NON_VOLATILE = 0x1;
constexpr uint32_t EFI_VARIABLE_BOOTSERVICE_ACCESS = 0x2;
constexpr uint32_t EFI_VARIABLE_RUNTIME_ACCESS = 0x4;
constexpr uint32_t EFI_VARIABLE_APPEND_WRITE = 0x40;
constexpr uint32_t DefaultVariableAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

struct VariableRecord {
  std::u16string Name;
  EFI_GUID Guid = {};
  uint32_t Attributes = 0;
  std::vector<uint8_t> Data;
};

class VariableStore {
public:
  void Set(const std::u16string &Name, const EFI_GUID &Guid, const std::vector<uint8_t> &Data,
           uint32_t Attributes = DefaultVariableAttributes);
  bool Delete(const std::u16string &Name, const EFI_GUID &Guid);
  const VariableRecord *Find(const std::u16string &Name, const EFI_GUID &Guid) const;
  std::vector<const VariableRecord *> All() const;

  // The services' work, once the call is logged and the variable driver is there.
  NODISCARD EFI_STATUS Get(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes,
                           UINTN *DataSize, void *Data) const;
  NODISCARD EFI_STATUS Put(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes,
                           UINTN DataSize, const void *Data);

private:
  std::vector<std::unique_ptr<VariableRecord>> Records_;
};

} // namespace sim
