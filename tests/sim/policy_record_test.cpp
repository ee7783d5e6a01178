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

// The first successful allocation of the record's size in the entry phase
// counts: other sizes, failed calls and calls of other phases do not.
TEST_F(SimPolicyRecord, FirstSuccessfulRecordSizedAllocationOfTheEntry) {
  Allocate(sizeof(BOARD_USB_POLICY)); // before any phase
  Fw.CallLog().BeginPhase("late installs");
  Allocate(sizeof(BOARD_USB_POLICY));
  EXPECT_EQ(sim::PolicyRecordOf(Fw), nullptr); // no entry phase yet

  Fw.CallLog().BeginPhase(sim::EntryPhaseName);
  Allocate(sizeof(BOARD_USB_POLICY) - 1);
  Fw.CallLog().FailCall(platform::Service::AllocatePool, 4, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Allocate(sizeof(BOARD_USB_POLICY)), nullptr);
  EXPECT_EQ(sim::PolicyRecordOf(Fw), nullptr); // only the misses so far
  void *Record = Allocate(sizeof(BOARD_USB_POLICY));
  Allocate(sizeof(BOARD_USB_POLICY));
  Fw.CallLog().BeginPhase("install PCI I/O");
  Allocate(sizeof(BOARD_USB_POLICY));

  ASSERT_NE(Record, nullptr);
  EXPECT_EQ(sim::PolicyRecordOf(Fw), Record);
}

} // namespace
