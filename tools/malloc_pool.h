// The tools' own pool: the boot services pool entries backed by malloc,
// installed as the driver-wide BootServices for as long as it lives. It keeps
// what a tool must still report (leaked blocks, frees of blocks it never gave)
// in a few counters and a list threaded through the blocks, so a conversion
// costs no more than malloc and free; the simulator keeps its own pool.
#pragma once

#include <cstddef>
#include <cstdint>

#include "uefi/boot_services.h"

namespace tools {

class MallocPool {
public:
  MallocPool();
  ~MallocPool();
  MallocPool(const MallocPool &) = delete;
  MallocPool &operator=(const MallocPool &) = delete;

  size_t LiveCount() const { return LiveCount_; }
  size_t LiveBytes() const { return LiveBytes_; }
  // Frees with a pointer this pool did not give, or gave and took back.
  uint64_t BadFrees() const { return BadFrees_; }
  // Allocations with a bad pool type or a null buffer pointer.
  uint64_t BadAllocations() const { return BadAllocations_; }
  // Frees every live block and clears the counters, for the next conversion.
  void Reset();

  NODISCARD EFI_STATUS Allocate(UINT32 Type, UINTN Size, VOID **Buffer);
  NODISCARD EFI_STATUS Free(VOID *Buffer);

private:
  struct Header;
  Header *Live_ = nullptr;
  size_t LiveCount_ = 0;
  size_t LiveBytes_ = 0;
  uint64_t BadFrees_ = 0;
  uint64_t BadAllocations_ = 0;
  EFI_BOOT_SERVICES Table_;
  EFI_BOOT_SERVICES *SavedServices_;
  MallocPool *SavedPool_;
};

} // namespace tools
