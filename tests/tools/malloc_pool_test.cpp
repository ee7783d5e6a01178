// The tools' malloc-backed pool: what a conversion leaks or frees wrongly is
// still counted, and it is the pool the library sees while it lives.
#include "tools/malloc_pool.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/memory.h"
#include "sim/pool.h"

namespace {

TEST(MallocPool, CountsLiveBlocksAndGivesThemBackOnReset) {
  // The pool replaces this global when it is constructed, so the old value has to be saved first.
  // The inner block exists so that the pool's destructor has run before the last check compares
  // the two.
  EFI_BOOT_SERVICES *Before = BootServices;
  {
    tools::MallocPool Pool;
    ASSERT_NE(BootServices, Before) << "installed as the library's boot services";
    // The running byte totals are 0, 1, 32 and 4128. The zero-byte request must still give a block
    // that counts as live.
    struct Case {
      UINTN Size;
    } Cases[] = {{0}, {1}, {31}, {4096}};
    VOID *Blocks[4];
    size_t Bytes = 0;
    for (size_t Index = 0; Index < 4; Index++) {
      SCOPED_TRACE(Cases[Index].Size);
      ASSERT_EQ(BootServices->AllocatePool(EfiBootServicesData, Cases[Index].Size, &Blocks[Index]),
                EFI_SUCCESS);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(Blocks[Index]) % 16, 0u);
      // The same garbage as the simulator's pool, never malloc's leftovers.
      for (UINTN Byte = 0; Byte < Cases[Index].Size; Byte++)
        ASSERT_EQ(static_cast<uint8_t *>(Blocks[Index])[Byte], sim::PoolFillPattern);
      Bytes += Cases[Index].Size;
      EXPECT_EQ(Pool.LiveCount(), Index + 1);
      EXPECT_EQ(Pool.LiveBytes(), Bytes);
    }
    // Block 1 is the one-byte block, so the count falls from 4 to 3 and the bytes from 4128 to
    // 4127.
    EXPECT_EQ(BootServices->FreePool(Blocks[1]), EFI_SUCCESS);
    EXPECT_EQ(Pool.LiveCount(), 3u);
    EXPECT_EQ(Pool.LiveBytes(), Bytes - 1);
    Pool.Reset(); // frees the three left
    EXPECT_EQ(Pool.LiveCount(), 0u);
    EXPECT_EQ(Pool.LiveBytes(), 0u);
    EXPECT_EQ(Pool.BadFrees(), 0u);
  }
  EXPECT_EQ(BootServices, Before) << "the previous boot services come back";
}

TEST(MallocPool, RefusesWhatItDidNotGive) {
  tools::MallocPool Pool;
  // The 32-byte alignment makes +33 odd, while +32 is a multiple of 16, so alignment alone cannot
  // refuse the latter. The 32 bytes before it also belong to the array.
  alignas(32) unsigned char NotFromThePool[64] = {};
  struct Case {
    const char *Name;
    VOID *Pointer;
  } Cases[] = {
      {"null", nullptr},
      {"misaligned", NotFromThePool + 33},
      {"a buffer of the caller's", NotFromThePool + 32},
  };
  uint64_t Refused = 0;
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(BootServices->FreePool(C.Pointer), EFI_INVALID_PARAMETER);
    // The expected total runs 1, 2, 3: a refused free adds exactly one.
    EXPECT_EQ(Pool.BadFrees(), ++Refused);
  }
  VOID *Block = nullptr;
  EXPECT_EQ(BootServices->AllocatePool(0x40000000u, 8, &Block), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BootServices->AllocatePool(EfiBootServicesData, 8, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Pool.BadAllocations(), 2u);
  // A refused allocation must leave no live block behind.
  EXPECT_EQ(Pool.LiveCount(), 0u);
}

} // namespace
