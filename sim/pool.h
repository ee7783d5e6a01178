// The simulated boot services pool: per-type accounting, leak and bad-free
// detection, and a fault hook that fails the n-th allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/firmware_services.h"

namespace sim {

// Fresh pool memory holds garbage in real firmware; this pattern makes code
// that relies on zeroed pool fail visibly, and shows bytes left unwritten.
constexpr unsigned char PoolFillPattern = 0xAF;

// In front of each block, as a PI core keeps one: FreePool reads it back and
// refuses a block whose header was overwritten.
struct PoolHead {
  UINT32 Signature;
  UINT32 Type;
  UINT64 Size;
};
static_assert(sizeof(PoolHead) == 16, "keeps the block 16-byte aligned");
constexpr UINT32 PoolHeadSignature = 0x30646870; // "phd0"

struct PoolBlock {
  void *Address;
  size_t Size;
  uint32_t Type;
  uint64_t Serial; // 1 for the first allocation this pool served
};

class Pool {
public:
  Pool() = default;
  ~Pool();
  Pool(const Pool &) = delete;
  Pool &operator=(const Pool &) = delete;

  NODISCARD EFI_STATUS Allocate(uint32_t Type, UINTN Size, VOID **Buffer);
  NODISCARD EFI_STATUS Free(VOID *Buffer);

  // Fails the allocation whose serial is N (counted over the pool's life,
  // failed ones included) with EFI_OUT_OF_RESOURCES; 0 turns the hook off.
  void FailAllocation(uint64_t N) { FailAt_ = N; }
  // Fails every allocation from serial N on.
  void FailAllocationsFrom(uint64_t N) { FailFrom_ = N; }

  uint64_t Allocations() const { return Serial_; } // attempts, failed ones included
  // Every allocation refused, whichever way: bad arguments, the fault hook,
  // no memory, or a fault injected before the call reached the pool.
  uint64_t FailedAllocations() const { return Failed_; }
  void CountRefusal() { Failed_++; }
  size_t LiveCount() const { return Live_.size(); }
  size_t LiveBytes() const;
  size_t LiveBytes(uint32_t Type) const;
  std::vector<PoolBlock> LiveBlocks() const;
  bool IsLive(const void *Address) const { return Live_.count(Address) != 0; }
  // Double frees, frees of unknown pointers, bad pool types, overwritten headers.
  const std::vector<std::string> &Errors() const { return Errors_; }
  // Forgets a live block without freeing it: it now belongs to someone else
  // (a protocol producer), and no longer counts as a leak.
  bool Release(const void *Address);

private:
  std::map<const void *, PoolBlock> Live_;
  std::map<const void *, PoolBlock> Released_;
  std::set<const void *> Freed_;
  std::vector<std::string> Errors_;
  uint64_t Serial_ = 0;
  uint64_t Failed_ = 0;
  uint64_t FailAt_ = 0;
  uint64_t FailFrom_ = 0;
};

// The pool behind the boot services pool entries that FillPoolServices sets.
extern Pool *ActivePool;
void FillPoolServices(EFI_BOOT_SERVICES *Table);

// A boot services table with only the pool entries, backed by a fresh pool,
// installed as the driver-wide BootServices for as long as it lives: what the
// library needs on the host outside a whole simulated firmware.
class ScopedPoolServices {
public:
  ScopedPoolServices();
  ~ScopedPoolServices();
  ScopedPoolServices(const ScopedPoolServices &) = delete;
  ScopedPoolServices &operator=(const ScopedPoolServices &) = delete;
  sim::Pool &Pool() { return Pool_; }
  const sim::Pool &Pool() const { return Pool_; }

private:
  sim::Pool Pool_;
  EFI_BOOT_SERVICES Table_;
  sim::Pool *SavedPool_;
  EFI_BOOT_SERVICES *SavedServices_;
};

} // namespace sim
