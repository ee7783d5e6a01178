/*
 * Checks AllocatePool and FreePool through the boot services table, comparing the status a caller
 * gets with the pool's own books: live bytes per type, live blocks, failed allocations and
 * recorded errors. Each test has a new firmware from the fixture, so allocation numbers and call
 * log indexes start at the test's own first call. Faults are planted before the call they are
 * meant to hit, and are numbered from one, while the log is indexed from zero. Tests free the
 * blocks they still hold before they end.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>

#include "tests/sim/sim_fixture.h"

namespace {

using sim_test::SimTest;

class SimPoolServices : public SimTest {};

TEST_F(SimPoolServices, AccountsPerTypeAndShowsLeaks) {
  void *A = nullptr, *B = nullptr, *C = nullptr;
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 165, &A), EFI_SUCCESS);
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 35, &B), EFI_SUCCESS);
  ASSERT_EQ(Bs->AllocatePool(6 /* EfiRuntimeServicesData */, 10, &C), EFI_SUCCESS);
  // 165 + 35 = 200; the 10 bytes of C belong to type 6 and are counted apart.
  EXPECT_EQ(Fw.Pool().LiveBytes(EfiBootServicesData), 200u);
  EXPECT_EQ(Fw.Pool().LiveBytes(6), 10u);
  ASSERT_EQ(Bs->FreePool(B), EFI_SUCCESS);
  ASSERT_EQ(Bs->FreePool(C), EFI_SUCCESS);
  // A is still live: a leak for whoever checks at the end.
  std::vector<sim::PoolBlock> Live = Fw.Pool().LiveBlocks();
  ASSERT_EQ(Live.size(), 1u);
  EXPECT_EQ(Live[0].Address, A);
  EXPECT_EQ(Live[0].Size, 165u);
  // The log keeps the address the service wrote through its out pointer, as an integer; entry 0 is
  // the call that made A.
  EXPECT_EQ(Fw.CallLog().CallsOf("AllocatePool")[0].Outputs.at(0), reinterpret_cast<uint64_t>(A));
  EXPECT_TRUE(Fw.Errors().empty());
  Bs->FreePool(A);
}

TEST_F(SimPoolServices, DoubleAndUnknownFreesAreRecorded) {
  void *A = nullptr;
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 8, &A), EFI_SUCCESS);
  ASSERT_EQ(Bs->FreePool(A), EFI_SUCCESS);
  // An address that was handed out once is told apart from one that never was: this free records
  // "double free", the one of a local variable below "unknown".
  EXPECT_EQ(Bs->FreePool(A), EFI_INVALID_PARAMETER);
  int Local = 0;
  EXPECT_EQ(Bs->FreePool(&Local), EFI_INVALID_PARAMETER);
  std::vector<std::string> Errors = Fw.Errors();
  // Fatal on a mismatch, because the next lines index both entries.
  ASSERT_EQ(Errors.size(), 2u);
  EXPECT_NE(Errors[0].find("double free"), std::string::npos);
  EXPECT_NE(Errors[1].find("unknown"), std::string::npos);
}

// Each field of the header in front of a block, overwritten in turn: the free
// is refused and recorded, and the block stays live (freed at teardown).
TEST_F(SimPoolServices, AFreeOfABlockWhoseHeaderWasOverwrittenIsRefused) {
  struct Case {
    const char *Field;
    size_t Offset;
  } Cases[] = {{"signature", offsetof(sim::PoolHead, Signature)},
               {"type", offsetof(sim::PoolHead, Type)},
               {"size", offsetof(sim::PoolHead, Size)}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Field);
    void *A = nullptr;
    ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 24, &A), EFI_SUCCESS);
    // The header lies directly in front of the address handed out; a byte pointer makes the
    // offsets in the table count in bytes.
    uint8_t *Head = static_cast<uint8_t *>(A) - sizeof(sim::PoolHead);
    // The firmware is shared by the three cases and its errors pile up, so each case measures its
    // own increase.
    const size_t Before = Fw.Errors().size();
    // XOR with a nonzero mask changes the byte whatever it holds, and the same XOR below restores
    // it exactly.
    Head[C.Offset] ^= 0x5A;
    EXPECT_EQ(Bs->FreePool(A), EFI_INVALID_PARAMETER);
    EXPECT_TRUE(Fw.Pool().IsLive(A));
    ASSERT_EQ(Fw.Errors().size(), Before + 1);
    EXPECT_NE(Fw.Errors().back().find("pool header was overwritten"), std::string::npos);
    Head[C.Offset] ^= 0x5A;
    EXPECT_EQ(Bs->FreePool(A), EFI_SUCCESS) << "the mended header frees";
  }
}

TEST_F(SimPoolServices, NthAllocationFails) {
  Fw.Pool().FailAllocation(2);
  void *Buffers[3] = {};
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, 8, &Buffers[0]), EFI_SUCCESS);
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, 8, &Buffers[1]), EFI_OUT_OF_RESOURCES);
  // The served calls fill their slots, while the slot of the failed call keeps null.
  EXPECT_EQ(Buffers[1], nullptr);
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, 8, &Buffers[2]), EFI_SUCCESS);
  EXPECT_EQ(Fw.Pool().LiveCount(), 2u);
  EXPECT_EQ(Fw.CallLog().CallsOf("AllocatePool")[1].Status, EFI_OUT_OF_RESOURCES);
  Bs->FreePool(Buffers[0]);
  Bs->FreePool(Buffers[2]);
}

TEST_F(SimPoolServices, BadPoolTypeIsRefused) {
  void *A = nullptr;
  EXPECT_EQ(Bs->AllocatePool(0x100, 8, &A), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, 8, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Fw.Pool().LiveCount(), 0u);
  // One error for each refused call, and no block from either.
  EXPECT_EQ(Fw.Errors().size(), 2u);
}

// A refused AllocatePool is a failed allocation whichever way it was refused.
TEST_F(SimPoolServices, EveryRefusalCountsAsAFailedAllocation) {
  void *Buffer = nullptr;
  const struct {
    const char *How;
    std::function<EFI_STATUS()> Refuse;
    EFI_STATUS Expected;
  } Cases[] = {
      {"the pool's fault hook",
       [&] {
         // The hook takes an absolute allocation number, so the next one is the count so far plus
         // one. The lambda reads that count when the loop runs it, not when the table is built.
         Fw.Pool().FailAllocation(Fw.Pool().Allocations() + 1);
         return Bs->AllocatePool(EfiBootServicesData, 8, &Buffer);
       },
       EFI_OUT_OF_RESOURCES},
      {"an injected fault",
       [&] {
         // Numbered by logged calls rather than by pool allocations. The status differs from the
         // pool's own EFI_OUT_OF_RESOURCES, which shows that the injected one reaches the caller.
         Fw.CallLog().FailCall(platform::Service::AllocatePool,
                               Fw.CallLog().CallCount("AllocatePool") + 1, EFI_DEVICE_ERROR);
         return Bs->AllocatePool(EfiBootServicesData, 8, &Buffer);
       },
       EFI_DEVICE_ERROR},
      {"a bad pool type", [&] { return Bs->AllocatePool(0x100, 8, &Buffer); },
       EFI_INVALID_PARAMETER},
      {"no buffer pointer", [&] { return Bs->AllocatePool(EfiBootServicesData, 8, nullptr); },
       EFI_INVALID_PARAMETER},
  };
  uint64_t Failed = 0;
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.How);
    EXPECT_EQ(Case.Refuse(), Case.Expected);
    // The pre-increment makes the expected totals 1, 2, 3 and 4, so a refusal that went uncounted
    // or was counted twice fails in its own case.
    EXPECT_EQ(Fw.Pool().FailedAllocations(), ++Failed);
    EXPECT_EQ(Fw.Pool().LiveCount(), 0u);
  }
  // One that is served is no failure.
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 8, &Buffer), EFI_SUCCESS);
  EXPECT_EQ(Fw.Pool().FailedAllocations(), Failed);
  Bs->FreePool(Buffer);
}

} // namespace
