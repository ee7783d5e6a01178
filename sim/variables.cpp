// UEFI variables, kept by name and vendor GUID, of any size.
#include <cstring>

#include "driver/pi_firmware_volume.h"
#include "sim/firmware.h"
#include "sim/firmware_thunks.h"

namespace sim {

const VariableRecord *Firmware::FindVariable(const std::u16string &Name,
                                             const EFI_GUID &Guid) const {
  for (auto &Record : VariableObjects_) {
    if (Record->Name == Name && SameGuid(Record->Guid, Guid)) return Record.get();
  }
  return nullptr;
}

std::vector<const VariableRecord *> Firmware::Variables() const {
  std::vector<const VariableRecord *> All;
  for (auto &Record : VariableObjects_)
    All.push_back(Record.get());
  return All;
}

void Firmware::SetVariable(const std::u16string &Name, const EFI_GUID &Guid,
                           const std::vector<uint8_t> &Data, uint32_t Attributes) {
  VariableRecord *Record = const_cast<VariableRecord *>(FindVariable(Name, Guid));
  if (Record == nullptr) {
    VariableObjects_.push_back(std::make_unique<VariableRecord>());
    Record = VariableObjects_.back().get();
    Record->Name = Name;
    Record->Guid = Guid;
  }
  Record->Attributes = Attributes;
  Record->Data = Data;
}

bool Firmware::DeleteVariable(const std::u16string &Name, const EFI_GUID &Guid) {
  for (auto It = VariableObjects_.begin(); It != VariableObjects_.end(); ++It) {
    if ((*It)->Name == Name && SameGuid((*It)->Guid, Guid)) {
      VariableObjects_.erase(It);
      return true;
    }
  }
  return false;
}

EFI_STATUS Firmware::GetVariableCore(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes,
                                     UINTN *DataSize, void *Data) {
  if (Name == nullptr || Guid == nullptr || DataSize == nullptr) return EFI_INVALID_PARAMETER;
  const VariableRecord *Record = FindVariable(Name, *Guid);
  if (Record == nullptr) return EFI_NOT_FOUND;
  UINTN Needed = Record->Data.size();
  if (*DataSize < Needed) {
    *DataSize = Needed;
    if (Attributes != nullptr) *Attributes = Record->Attributes;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Data == nullptr && Needed != 0) return EFI_INVALID_PARAMETER;
  if (Needed != 0) std::memcpy(Data, Record->Data.data(), Needed);
  *DataSize = Needed;
  if (Attributes != nullptr) *Attributes = Record->Attributes;
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::SetVariableCore(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes,
                                     UINTN DataSize, const void *Data) {
  if (Name == nullptr || Guid == nullptr || Name[0] == 0) return EFI_INVALID_PARAMETER;
  if (DataSize != 0 && Data == nullptr) return EFI_INVALID_PARAMETER;
  bool Append = (Attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
  uint32_t Kept = Attributes & ~EFI_VARIABLE_APPEND_WRITE;
  if ((Kept & EFI_VARIABLE_RUNTIME_ACCESS) != 0 && (Kept & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Key(Name);
  const VariableRecord *Existing = FindVariable(Key, *Guid);
  if (Kept == 0 || (DataSize == 0 && !Append)) {
    if (Existing == nullptr) return EFI_NOT_FOUND;
    DeleteVariable(Key, *Guid);
    return EFI_SUCCESS;
  }
  if (Existing != nullptr && Existing->Attributes != Kept) return EFI_INVALID_PARAMETER;
  const uint8_t *Bytes = static_cast<const uint8_t *>(Data);
  std::vector<uint8_t> Value;
  if (Append && Existing != nullptr) Value = Existing->Data;
  if (DataSize != 0) Value.insert(Value.end(), Bytes, Bytes + DataSize);
  SetVariable(Key, *Guid, Value, Kept);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FirmwareThunks::GetVariable(const CHAR16 *VariableName,
                                              const EFI_GUID *VendorGuid, UINT32 *Attributes,
                                              UINTN *DataSize, VOID *Data) {
  Call C(Service::GetVariable, {TextArg(VariableName), GuidArg(VendorGuid), PointerArg(Attributes),
                                ValueArg(DataSize != nullptr ? *DataSize : 0), PointerArg(Data)});
  if (C.Injected()) return C.Return(C.FaultStatus());
  // Until the variable driver has installed its architectural protocol, the
  // runtime services entries are the core's placeholders.
  if (!C.F.HasProtocol(gEfiVariableArchProtocolGuid)) return C.Return(EFI_NOT_AVAILABLE_YET);
  EFI_STATUS Status = C.F.GetVariableCore(VariableName, VendorGuid, Attributes, DataSize, Data);
  if (DataSize != nullptr) C.Output(*DataSize);
  return C.Return(Status);
}

EFI_STATUS EFIAPI FirmwareThunks::SetVariable(const CHAR16 *VariableName,
                                              const EFI_GUID *VendorGuid, UINT32 Attributes,
                                              UINTN DataSize, const VOID *Data) {
  Call C(Service::SetVariable, {TextArg(VariableName), GuidArg(VendorGuid), ValueArg(Attributes),
                                ValueArg(DataSize), PointerArg(Data)});
  if (C.Injected()) return C.Return(C.FaultStatus());
  if (!C.F.HasProtocol(gEfiVariableArchProtocolGuid)) return C.Return(EFI_NOT_AVAILABLE_YET);
  return C.Return(C.F.SetVariableCore(VariableName, VendorGuid, Attributes, DataSize, Data));
}

} // namespace sim
