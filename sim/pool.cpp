/*
 * Backs the firmware pool calls with malloc, putting a header in front of each block and recording
 * it in Live_, so that frees can be checked and leaks counted. A block leaves Live_ when it is
 * freed or released. The table entries take no context argument, so they reach the pool through
 * ActivePool, which must be set before either is called. ScopedPoolServices swaps that pointer and
 * BootServices in together and puts both back.
 */
#include "sim/pool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace sim {

Pool *ActivePool = nullptr;

// Types 0 to 14 pass, and so does 0x70000000 upwards; 15 to 0x6FFFFFFF is refused.
static bool IsValidPoolType(uint32_t Type) {
  return Type <= 14 || Type >= 0x70000000u;
}

static PoolHead *HeadOf(const void *Block) {
  return reinterpret_cast<PoolHead *>(const_cast<char *>(static_cast<const char *>(Block))) - 1;
}

Pool::~Pool() {
  for (auto &Entry : Live_)
    std::free(HeadOf(Entry.second.Address));
  // Released blocks are still malloc memory of this pool, so their new owner must not use them
  // once it is gone.
  for (auto &Entry : Released_)
    std::free(HeadOf(Entry.second.Address));
}

EFI_STATUS Pool::Allocate(uint32_t Type, UINTN Size, VOID **Buffer) {
  if (Buffer == nullptr || !IsValidPoolType(Type)) {
    Errors_.push_back("AllocatePool with a bad pool type or a null buffer pointer");
    Failed_++;
    return EFI_INVALID_PARAMETER;
  }
  uint64_t Serial = ++Serial_;
  // Serials start at 1, so a FailAt_ of 0 never matches, while FailFrom_ needs its own zero test.
  // With FailFrom_ at 3, serials 1 and 2 get past the hook and 3 onwards fail.
  if (Serial == FailAt_ || (FailFrom_ != 0 && Serial >= FailFrom_)) {
    Failed_++;
    return EFI_OUT_OF_RESOURCES;
  }
  // Keeps the sum passed to malloc from wrapping round to a small block.
  if (Size > SIZE_MAX - sizeof(PoolHead) - 1) {
    Failed_++;
    return EFI_OUT_OF_RESOURCES;
  }
  PoolHead *Head = static_cast<PoolHead *>(std::malloc(sizeof(PoolHead) + (Size == 0 ? 1 : Size)));
  if (Head == nullptr) {
    Failed_++;
    return EFI_OUT_OF_RESOURCES;
  }
  *Head = PoolHead{PoolHeadSignature, Type, Size};
  void *Memory = Head + 1;
  std::memset(Memory, PoolFillPattern, Size);
  // malloc may hand out a freed address again; a stale entry would make a free after Release read
  // as a double free.
  Freed_.erase(Memory);
  Live_[Memory] = PoolBlock{Memory, Size, Type, Serial};
  *Buffer = Memory;
  return EFI_SUCCESS;
}

EFI_STATUS Pool::Free(VOID *Buffer) {
  auto Found = Live_.find(Buffer);
  if (Found == Live_.end()) {
    std::ostringstream Message;
    Message << (Freed_.count(Buffer) ? "double free of " : "free of unknown pointer ") << Buffer;
    Errors_.push_back(Message.str());
    return EFI_INVALID_PARAMETER;
  }
  const PoolHead *Head = HeadOf(Buffer);
  const PoolBlock &Block = Found->second;
  // A refused block stays in Live_, so it still counts as a leak and the destructor frees it.
  if (Head->Signature != PoolHeadSignature || Head->Type != Block.Type ||
      Head->Size != Block.Size) {
    std::ostringstream Message;
    Message << "FreePool of " << Buffer << ": its pool header was overwritten";
    Errors_.push_back(Message.str());
    return EFI_INVALID_PARAMETER;
  }
  std::free(HeadOf(Buffer));
  Live_.erase(Found);
  Freed_.insert(Buffer);
  return EFI_SUCCESS;
}

bool Pool::Release(const void *Address) {
  auto Found = Live_.find(Address);
  if (Found == Live_.end()) return false;
  Released_.insert(*Found);
  Live_.erase(Found);
  return true;
}

size_t Pool::LiveBytes() const {
  size_t Total = 0;
  for (auto &Entry : Live_)
    Total += Entry.second.Size;
  return Total;
}

size_t Pool::LiveBytes(uint32_t Type) const {
  size_t Total = 0;
  for (auto &Entry : Live_) {
    if (Entry.second.Type == Type) Total += Entry.second.Size;
  }
  return Total;
}

std::vector<PoolBlock> Pool::LiveBlocks() const {
  std::vector<PoolBlock> Blocks;
  for (auto &Entry : Live_)
    Blocks.push_back(Entry.second);
  return Blocks;
}

NODISCARD static EFI_STATUS EFIAPI PoolAllocatePool(UINT32 PoolType, UINTN Size, VOID **Buffer) {
  return ActivePool->Allocate(PoolType, Size, Buffer);
}

NODISCARD static EFI_STATUS EFIAPI PoolFreePool(VOID *Buffer) {
  return ActivePool->Free(Buffer);
}

void FillPoolServices(EFI_BOOT_SERVICES *Table) {
  Table->AllocatePool = PoolAllocatePool;
  Table->FreePool = PoolFreePool;
}

ScopedPoolServices::ScopedPoolServices() {
  std::memset(&Table_, 0, sizeof(Table_));
  FillPoolServices(&Table_);
  SavedPool_ = ActivePool;
  SavedServices_ = BootServices;
  ActivePool = &Pool_;
  BootServices = &Table_;
}

// Nested scopes must end in reverse order, since each restores what it found.
ScopedPoolServices::~ScopedPoolServices() {
  ActivePool = SavedPool_;
  BootServices = SavedServices_;
}

} // namespace sim
