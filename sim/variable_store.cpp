/*
 * Keeps variables in a list of separately allocated records, identified by name and GUID together.
 * Set and Delete change the list without judging the request, while Get and Put check their
 * arguments, answer with EFI status codes and then work through Find, Set and Delete. Because Put
 * ends in Set, the host and the services see the same records.
 */
#include "sim/variable_store.h"

#include <cstring>

#include "sim/guid_text.h"

namespace sim {

// Names are compared exactly, including case. The returned pointer stays good while other records
// come and go, because each record has its own allocation; it ends when this record is deleted.
const VariableRecord *VariableStore::Find(const std::u16string &Name, const EFI_GUID &Guid) const {
  for (auto &Record : Records_) {
    if (Record->Name == Name && SameGuid(Record->Guid, Guid)) return Record.get();
  }
  return nullptr;
}

// Lists the records in the order they were first set; overwriting one keeps its place. The
// pointers still belong to the store.
std::vector<const VariableRecord *> VariableStore::All() const {
  std::vector<const VariableRecord *> All;
  for (auto &Record : Records_)
    All.push_back(Record.get());
  return All;
}

void VariableStore::Set(const std::u16string &Name, const EFI_GUID &Guid,
                        const std::vector<uint8_t> &Data, uint32_t Attributes) {
  // Casting the const away is sound: records are created non-const and Set itself may change the
  // store.
  VariableRecord *Record = const_cast<VariableRecord *>(Find(Name, Guid));
  if (Record == nullptr) {
    Records_.push_back(std::make_unique<VariableRecord>());
    Record = Records_.back().get();
    Record->Name = Name;
    Record->Guid = Guid;
  }
  // An existing record gets new attributes as well as new data; the rule that they must match is
  // Put's alone.
  Record->Attributes = Attributes;
  Record->Data = Data;
}

bool VariableStore::Delete(const std::u16string &Name, const EFI_GUID &Guid) {
  for (auto It = Records_.begin(); It != Records_.end(); ++It) {
    if ((*It)->Name == Name && SameGuid((*It)->Guid, Guid)) {
      Records_.erase(It);
      return true;
    }
  }
  return false;
}

EFI_STATUS VariableStore::Get(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes,
                              UINTN *DataSize, void *Data) const {
  if (Name == nullptr || Guid == nullptr || DataSize == nullptr) return EFI_INVALID_PARAMETER;
  const VariableRecord *Record = Find(Name, *Guid);
  if (Record == nullptr) return EFI_NOT_FOUND;
  UINTN Needed = Record->Data.size();
  // Asking with a size that is too small gives the needed size and the attributes but no data: for
  // a 5-byte variable, 2 comes back as 5.
  if (*DataSize < Needed) {
    *DataSize = Needed;
    if (Attributes != nullptr) *Attributes = Record->Attributes;
    return EFI_BUFFER_TOO_SMALL;
  }
  // Checked only after the size, so a null buffer with size 0 can be used to ask for the length.
  if (Data == nullptr && Needed != 0) return EFI_INVALID_PARAMETER;
  if (Needed != 0) std::memcpy(Data, Record->Data.data(), Needed);
  *DataSize = Needed;
  if (Attributes != nullptr) *Attributes = Record->Attributes;
  return EFI_SUCCESS;
}

EFI_STATUS VariableStore::Put(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes,
                              UINTN DataSize, const void *Data) {
  if (Name == nullptr || Guid == nullptr || Name[0] == 0) return EFI_INVALID_PARAMETER;
  if (DataSize != 0 && Data == nullptr) return EFI_INVALID_PARAMETER;
  bool Append = (Attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
  // Append is a way of writing, not a property of the variable, so it is never stored: 0x47 is
  // kept as 0x07.
  uint32_t Kept = Attributes & ~EFI_VARIABLE_APPEND_WRITE;
  // Runtime access requires boot service access: 0x4 alone is refused, 0x6 passes.
  if ((Kept & EFI_VARIABLE_RUNTIME_ACCESS) != 0 && (Kept & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Key(Name);
  const VariableRecord *Existing = Find(Key, *Guid);
  // An empty write deletes, but an empty append does not. This comes before the attribute
  // comparison, so a delete need not repeat the stored attributes.
  if (Kept == 0 || (DataSize == 0 && !Append)) {
    if (Existing == nullptr) return EFI_NOT_FOUND;
    Delete(Key, *Guid);
    return EFI_SUCCESS;
  }
  if (Existing != nullptr && Existing->Attributes != Kept) return EFI_INVALID_PARAMETER;
  const uint8_t *Bytes = static_cast<const uint8_t *>(Data);
  std::vector<uint8_t> Value;
  // An append starts from a copy of the old bytes: 01 02 with 03 appended is stored as 01 02 03.
  if (Append && Existing != nullptr) Value = Existing->Data;
  if (DataSize != 0) Value.insert(Value.end(), Bytes, Bytes + DataSize);
  Set(Key, *Guid, Value, Kept);
  return EFI_SUCCESS;
}

} // namespace sim
