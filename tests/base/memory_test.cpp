/*
 * Checks the raw memory helpers and the pool helpers built on the boot services. ZeroBuffer and
 * CopyBuffer run on patterned buffers beside memset and memmove, and the whole buffer is compared,
 * so a stray write outside the range fails too. The pool tests use a simulated pool that numbers
 * its allocations, knows which blocks are live and can fail a chosen one. This lets them check
 * contents, ownership and the failure counter together.
 */
#include "base/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/testing/pool_environment.h"

using testing_env::BytesOf;
using testing_env::HexBytes;

namespace {

// A numbered pattern, so a smeared or shifted byte shows.
std::vector<uint8_t> Pattern(size_t Size) {
  // Starting at 0x10 keeps zero out of the pattern for up to 240 bytes, so a zeroed byte always
  // stands out; the 64-byte buffers here run from 0x10 to 0x4F.
  std::vector<uint8_t> Bytes(Size);
  for (size_t Index = 0; Index < Size; Index++)
    Bytes[Index] = static_cast<uint8_t>(0x10 + Index);
  return Bytes;
}

// The furthest range ends at 7 + 19 = 26 of 32 bytes, so there is always patterned room behind it
// to reveal an overrun.
TEST(MemoryZeroBuffer, ZeroesExactlyTheRange) {
  // Every length around the word size at every alignment.
  for (size_t Offset = 0; Offset < 8; Offset++) {
    for (size_t Length = 0; Length <= 19; Length++) {
      SCOPED_TRACE("offset " + std::to_string(Offset) + " length " + std::to_string(Length));
      std::vector<uint8_t> Buffer = Pattern(32);
      std::vector<uint8_t> Expected = Buffer;
      std::memset(Expected.data() + Offset, 0, Length);
      EXPECT_EQ(ZeroBuffer(Buffer.data() + Offset, Length), Buffer.data() + Offset);
      EXPECT_EQ(Buffer, Expected);
    }
  }
}

// With length zero even a null pointer is accepted, and it comes back unchanged.
TEST(MemoryZeroBuffer, LengthZeroTouchesNothing) {
  EXPECT_EQ(ZeroBuffer(nullptr, 0), nullptr);
}

TEST(MemoryCopyBuffer, OverlapsAndAlignments) {
  // The offsets count from the start of one shared buffer, which is what makes the ranges overlap.
  // The furthest byte touched lies below 30 + 17 = 47, well inside the 64.
  const struct {
    size_t Source;
    size_t Destination;
    size_t Length;
    const char *What;
  } Cases[] = {
      {0, 1, 10, "destination one above: backward bytes"},
      {3, 0, 20, "destination three below: forward words"},
      {0, 7, 24, "long backward overlap"},
      {7, 0, 24, "long forward overlap"},
      {1, 2, 1, "single byte, adjacent"},
      {5, 5, 13, "same address"},
      {1, 30, 17, "disjoint, destination above"},
      {30, 1, 17, "disjoint, destination below"},
      {0, 16, 16, "destination just past the source"},
      {16, 0, 16, "source just past the destination"},
      {0, 15, 16, "destination on the last source byte"},
      {0, 0, 0, "length zero"},
      {2, 9, 0, "length zero, apart"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.What);
    std::vector<uint8_t> Buffer = Pattern(64);
    std::vector<uint8_t> Expected = Buffer;
    // memmove is the model because the ranges may overlap. In the first case bytes 1 to 10 must
    // become 0x10 to 0x19; a plain forward byte copy would smear 0x10 over all of them.
    std::memmove(Expected.data() + Case.Destination, Expected.data() + Case.Source, Case.Length);
    uint8_t *Destination = Buffer.data() + Case.Destination;
    EXPECT_EQ(CopyBuffer(Destination, Buffer.data() + Case.Source, Case.Length), Destination);
    EXPECT_EQ(Buffer, Expected);
  }
}

// Either pointer may be null when the length is zero, and the result is still the destination.
TEST(MemoryCopyBuffer, LengthZeroTouchesNothing) {
  uint8_t Byte = 0x42;
  EXPECT_EQ(CopyBuffer(&Byte, nullptr, 0), &Byte);
  EXPECT_EQ(CopyBuffer(nullptr, &Byte, 0), nullptr);
  EXPECT_EQ(Byte, 0x42);
}

class MemoryPool : public testing_env::PoolTest {
protected:
  // Takes a buffer back from the code under test and frees it.
  std::vector<uint8_t> TakeBytes(VOID *Buffer, size_t Size) {
    // The bytes are copied out first, because the buffer may not be read once it is freed.
    std::vector<uint8_t> Bytes = BytesOf(Buffer, Size);
    EXPECT_EQ(BootServices->FreePool(Buffer), EFI_SUCCESS);
    return Bytes;
  }
  // A pool buffer holding Bytes.
  VOID *Filled(const std::vector<uint8_t> &Bytes) {
    VOID *Buffer = nullptr;
    // Allocated straight from the boot services, not through PoolAlloc, so a test's input does not
    // depend on the helpers it checks. It counts as one of the pool's numbered allocations.
    EXPECT_EQ(BootServices->AllocatePool(EfiBootServicesData, Bytes.size(), &Buffer), EFI_SUCCESS);
    std::memcpy(Buffer, Bytes.data(), Bytes.size());
    return Buffer;
  }
};

TEST_F(MemoryPool, AllocIsBootServicesData) {
  VOID *Buffer = PoolAlloc(24);
  ASSERT_NE(Buffer, nullptr);
  std::vector<sim::PoolBlock> Blocks = Pool().LiveBlocks();
  // Exactly one block of exactly 24 bytes at the returned address: the helper adds no header or
  // padding of its own.
  ASSERT_EQ(Blocks.size(), 1u);
  EXPECT_EQ(Blocks[0].Address, Buffer);
  EXPECT_EQ(Blocks[0].Size, 24u);
  EXPECT_EQ(Blocks[0].Type, EfiBootServicesData);
  BootServices->FreePool(Buffer);
}

TEST_F(MemoryPool, AllocFailureGivesNull) {
  Pool().FailAllocation(1);
  EXPECT_EQ(PoolAlloc(8), nullptr);
  // Failed attempts use up a number too: the PoolAlloc above was allocation 1, so the next one is
  // 2.
  Pool().FailAllocation(2);
  EXPECT_EQ(PoolAllocCopy(4, "abcd"), nullptr);
  EXPECT_EQ(Pool().LiveCount(), 0u);
}

// Every failed allocation counts, through whichever helper it was made;
// successful ones do not.
TEST_F(MemoryPool, FailedAllocationsAreCounted) {
  struct {
    const char *Helper;
    VOID *(*Allocate)();
  } Cases[] = {
      {"PoolAlloc", [] { return PoolAlloc(8); }},
      {"PoolAllocCopy", [] { return PoolAllocCopy(4, "abcd"); }},
      {"PoolRealloc", [] { return PoolRealloc(0, 16, nullptr); }},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Helper);
    // The counter is global and may already be above zero, so only the difference is checked.
    UINTN Before = gPoolAllocationFailures;
    VOID *Made = Case.Allocate();
    ASSERT_NE(Made, nullptr);
    BootServices->FreePool(Made);
    EXPECT_EQ(gPoolAllocationFailures, Before);
    // Aims at the very next allocation, whatever number the earlier cases have reached: 2 in the
    // first round, 4 in the second.
    Pool().FailAllocation(Pool().Allocations() + 1);
    EXPECT_EQ(Case.Allocate(), nullptr);
    // Zero matches no allocation, so the next case's first call succeeds again.
    Pool().FailAllocation(0);
    EXPECT_EQ(gPoolAllocationFailures, Before + 1);
  }
}

// While a scratch buffer stands in for the pool: 8-byte aligned blocks one
// after the other, frees that give nothing back, null and Exhausted once it
// is used up, and not one call to the pool, nor a failure counted.
TEST_F(MemoryPool, ScratchStandsInForThePool) {
  alignas(8) UINT8 Room[64];
  POOL_SCRATCH Scratch = {Room, Room + sizeof(Room), FALSE};
  UINTN FailuresBefore = gPoolAllocationFailures;
  gPoolScratch = &Scratch;
  // The requests share one scratch buffer, so their order matters. The 5-byte block moves the next
  // one to offset 8, the 1-byte block at 16 moves it to 24, and the empty request takes no room,
  // so the 40 bytes also start at 24 and fill up to 64. After that one byte is refused, yet a
  // request for zero bytes still succeeds at the very end.
  struct {
    UINTN Size;
    ptrdiff_t Offset; // of the block in Room; -1 for none
  } Cases[] = {{5, 0}, {8, 8}, {1, 16}, {0, 24}, {40, 24}, {1, -1}, {0, 64}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Size);
    UINT8 *Block = static_cast<UINT8 *>(PoolAlloc(Case.Size));
    EXPECT_EQ(Block == nullptr ? -1 : Block - Room, Case.Offset);
    if (Block != nullptr) PoolFree(Block);
  }
  VOID *Grown = PoolRealloc(0, 1, nullptr);
  // Must be reset before the test returns: it points to a local variable, and later tests expect
  // the real pool.
  gPoolScratch = nullptr;
  EXPECT_EQ(Grown, nullptr);
  EXPECT_TRUE(Scratch.Exhausted);
  EXPECT_EQ(gPoolAllocationFailures, FailuresBefore);
  EXPECT_EQ(Pool().Allocations(), 0u);
}

TEST_F(MemoryPool, AllocCopy) {
  std::vector<uint8_t> Source = Pattern(13);
  VOID *Copy = PoolAllocCopy(Source.size(), Source.data());
  ASSERT_NE(Copy, nullptr);
  EXPECT_NE(Copy, Source.data());
  EXPECT_EQ(TakeBytes(Copy, Source.size()), Source);
}

TEST_F(MemoryPool, AllocCopyOfZeroBytesReadsNoSource) {
  VOID *Copy = PoolAllocCopy(0, nullptr);
  ASSERT_NE(Copy, nullptr);
  // A copy of nothing still takes a real allocation, so the caller gets a non-null buffer to free
  // as usual.
  EXPECT_EQ(Pool().Allocations(), 1u);
  BootServices->FreePool(Copy);
}

TEST_F(MemoryPool, ReallocFromNullIsZeroFilled) {
  // The old size of 5 must be ignored when there is no old buffer; otherwise five bytes would be
  // read through null.
  VOID *Buffer = PoolRealloc(5, 12, nullptr);
  ASSERT_NE(Buffer, nullptr);
  EXPECT_EQ(Pool().LiveCount(), 1u);
  EXPECT_EQ(TakeBytes(Buffer, 12), std::vector<uint8_t>(12, 0));
}

TEST_F(MemoryPool, ReallocKeepsPrefixAndZeroFills) {
  // The result holds the first bytes up to the smaller of the two sizes, then zeros: 8 to 12 keeps
  // eight and adds four.
  const struct {
    size_t OldSize;
    size_t NewSize;
    const char *Bytes;
    const char *What;
  } Cases[] = {
      {8, 12, "10 11 12 13 14 15 16 17 00 00 00 00", "grow"},
      {12, 8, "10 11 12 13 14 15 16 17", "shrink"},
      {8, 8, "10 11 12 13 14 15 16 17", "same size"},
      {0, 4, "00 00 00 00", "old size zero"},
      {8, 0, "", "new size zero"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.What);
    // For old size zero a one-byte buffer holding 0x10 is passed, so the expected zeros prove that
    // the stated size decides, not the block's real one.
    VOID *Old = Filled(Pattern(Case.OldSize == 0 ? 1 : Case.OldSize));
    VOID *New = PoolRealloc(Case.OldSize, Case.NewSize, Old);
    ASSERT_NE(New, nullptr);
    EXPECT_FALSE(Pool().IsLive(Old)) << "old buffer not released";
    // The one block left is the new buffer, which TakeBytes then frees.
    EXPECT_EQ(Pool().LiveCount(), 1u);
    EXPECT_EQ(TakeBytes(New, Case.NewSize), HexBytes(Case.Bytes));
  }
}

TEST_F(MemoryPool, ReallocFailureKeepsTheOldBuffer) {
  std::vector<uint8_t> Bytes = Pattern(8);
  VOID *Old = Filled(Bytes); // allocation 1
  Pool().FailAllocation(2);
  EXPECT_EQ(PoolRealloc(8, 16, Old), nullptr);
  // After a failure the caller still owns the old buffer with its contents intact; after a success
  // it has already been freed.
  EXPECT_TRUE(Pool().IsLive(Old));
  EXPECT_EQ(Pool().LiveCount(), 1u);
  EXPECT_EQ(TakeBytes(Old, Bytes.size()), Bytes);
}

} // namespace
