#include <gtest/gtest.h>

#include <vector>

#include "sim/policy_record.h"
#include "tests/sim/sim_fixture.h"

namespace {

using sim_test::SimTest;

class SimPolicyRecord : public SimTest {
protected:
  void *Allocate(UINTN Size) {
    void *Block = nullptr;
    Bs->AllocatePool(EfiBootServicesData, Size, &Block);
    Blocks_.push_back(Block);
    return Block;
  }
  void TearDown() override {
    for (void *Block : Blocks_)
      if (Block != nullptr) Bs->FreePool(Block);
    SimTest::TearDown();
  }
  void *LastBlock() const { return Blocks_.back(); }

private:
  std::vector<void *> Blocks_;
};

// The first successful allocation of the record's size in the window counts:
// other sizes, failed calls and calls outside the window do not.
TEST_F(SimPolicyRecord, FirstSuccessfulRecordSizedAllocationInTheWindow) {
  Allocate(sizeof(BOARD_USB_POLICY)); // call 0: before the window
  const size_t Begin = Fw.Calls().size();
  Allocate(sizeof(BOARD_USB_POLICY) - 1);
  Fw.FailCall(sim::Service::AllocatePool, 3, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Allocate(sizeof(BOARD_USB_POLICY)), nullptr);
  void *Record = Allocate(sizeof(BOARD_USB_POLICY));
  Allocate(sizeof(BOARD_USB_POLICY));
  const size_t End = Fw.Calls().size();
  Allocate(sizeof(BOARD_USB_POLICY)); // after the window

  ASSERT_NE(Record, nullptr);
  EXPECT_EQ(sim::PolicyRecordOf(Fw, Begin, End), Record);
  EXPECT_EQ(sim::PolicyRecordOf(Fw, Begin, Begin + 2), nullptr);   // only the misses
  EXPECT_EQ(sim::PolicyRecordOf(Fw, End, End + 100), LastBlock()); // End past the log
}

} // namespace
