#include "tools/malloc_pool.h"

#include <cstdlib>
#include <cstring>

#include "sim/pool.h"

namespace tools {
namespace {

MallocPool *Active = nullptr;

// A block given out carries this; a freed one loses it, so a second free of
// it is caught while its memory has not been handed out again.
constexpr uint64_t LiveMagic = 0x6C6F6F5043414D42ull;

bool IsValidPoolType(UINT32 Type) {
  return Type <= 14 || Type >= 0x70000000u;
}

NODISCARD EFI_STATUS EFIAPI AllocateFromActive(UINT32 Type, UINTN Size, VOID **Buffer) {
  return Active->Allocate(Type, Size, Buffer);
}

NODISCARD EFI_STATUS EFIAPI FreeToActive(VOID *Buffer) {
  return Active->Free(Buffer);
}

} // namespace

// 32 bytes, so the memory after it keeps malloc's 16-byte alignment.
struct MallocPool::Header {
  uint64_t Magic;
  size_t Size;
  Header *Previous;
  Header *Next;
};

MallocPool::MallocPool() {
  static_assert(sizeof(Header) == 32, "pool block header keeps 16-byte alignment");
  std::memset(&Table_, 0, sizeof(Table_));
  Table_.AllocatePool = AllocateFromActive;
  Table_.FreePool = FreeToActive;
  SavedServices_ = BootServices;
  SavedPool_ = Active;
  BootServices = &Table_;
  Active = this;
}

MallocPool::~MallocPool() {
  Reset();
  BootServices = SavedServices_;
  Active = SavedPool_;
}

void MallocPool::Reset() {
  while (Live_ != nullptr) {
    Header *Next = Live_->Next;
    Live_->Magic = 0;
    std::free(Live_);
    Live_ = Next;
  }
  LiveCount_ = 0;
  LiveBytes_ = 0;
  BadFrees_ = 0;
  BadAllocations_ = 0;
}

EFI_STATUS MallocPool::Allocate(UINT32 Type, UINTN Size, VOID **Buffer) {
  if (Buffer == nullptr || !IsValidPoolType(Type)) {
    BadAllocations_++;
    return EFI_INVALID_PARAMETER;
  }
  if (Size > SIZE_MAX - sizeof(Header)) return EFI_OUT_OF_RESOURCES;
  Header *Block = static_cast<Header *>(std::malloc(sizeof(Header) + Size));
  if (Block == nullptr) return EFI_OUT_OF_RESOURCES;
  *Block = {LiveMagic, Size, nullptr, Live_};
  if (Live_ != nullptr) Live_->Previous = Block;
  Live_ = Block;
  LiveCount_++;
  LiveBytes_ += Size;
  // The same garbage the simulator's pool gives, so output never depends on
  // what malloc happened to leave there.
  std::memset(Block + 1, sim::PoolFillPattern, Size);
  *Buffer = Block + 1;
  return EFI_SUCCESS;
}

EFI_STATUS MallocPool::Free(VOID *Buffer) {
  if (Buffer == nullptr || reinterpret_cast<uintptr_t>(Buffer) % alignof(Header) != 0) {
    BadFrees_++;
    return EFI_INVALID_PARAMETER;
  }
  Header *Block = static_cast<Header *>(Buffer) - 1;
  if (Block->Magic != LiveMagic) {
    BadFrees_++;
    return EFI_INVALID_PARAMETER;
  }
  Block->Magic = 0;
  if (Block->Previous != nullptr)
    Block->Previous->Next = Block->Next;
  else
    Live_ = Block->Next;
  if (Block->Next != nullptr) Block->Next->Previous = Block->Previous;
  LiveCount_--;
  LiveBytes_ -= Block->Size;
  std::free(Block);
  return EFI_SUCCESS;
}

} // namespace tools
