#include "tests/testing/driver_harness.h"

#include <gtest/gtest.h>

namespace {

using testing_env::DriverRun;
using testing_env::DriverScenarioTest;

TEST(DriverHarness, DefaultBoardIsKelvraWithSetupAndEveryProducer) {
  DriverRun Run;
  ASSERT_EQ(Run.Run(), EFI_SUCCESS);
  const sim::VariableRecord *Setup = Run.Fw().Variables().Find(u"Setup", gSetupVariableGuid);
  ASSERT_NE(Setup, nullptr);
  std::vector<uint8_t> Expected(613, 0);
  Expected[510] = 1;
  EXPECT_EQ(Setup->Data, Expected);
  for (sim::BootProtocol Protocol : sim::AllBootProtocols) {
    SCOPED_TRACE(sim::BootProtocolName(Protocol));
    EXPECT_NE(Run.Fw().Protocols().Find(sim::BootProtocolGuid(Protocol)), nullptr);
  }
  EXPECT_EQ(Run.Fw().Board().StatusCodes().size(), 1u);
  // Defaults, then the Kelvra hook with Setup byte 510: ports on, not default.
  EXPECT_EQ(Run.PolicyWrittenBytes(), std::vector<uint8_t>({0, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
}

// The image's cached PCD interface lives in its .data: a second run that
// reused the first mapping would still pass the gate without a PCD protocol.
TEST(DriverHarness, EveryRunLoadsAFreshImage) {
  DriverRun First;
  ASSERT_EQ(First.Run(), EFI_SUCCESS);
  EXPECT_EQ(First.Fw().Board().StatusCodes().size(), 1u);
  DriverRun Second;
  Second.Without(sim::BootProtocol::Pcd);
  ASSERT_EQ(Second.Run(), EFI_SUCCESS);
  EXPECT_NE(First.Image().Base(), Second.Image().Base());
  EXPECT_TRUE(Second.Fw().Board().StatusCodes().empty());
  EXPECT_EQ(Second.PolicyRecord(), nullptr);
}

TEST(DriverHarness, LateProtocolsArriveAfterTheEntry) {
  DriverRun Run;
  Run.Late(sim::BootProtocol::ControllerList);
  ASSERT_EQ(Run.Run(), EFI_SUCCESS);
  EXPECT_TRUE(Run.EntryCallsOf("CloseEvent").empty());
  // The notification registered by the entry ran when the late install came.
  EXPECT_EQ(Run.CallSequenceAfterEntry().back(), "CloseEvent");
  EXPECT_EQ(Run.Fw().Board().AdoptControllerList().Count, 2);
}

TEST_F(DriverScenarioTest, BootEventHelpersPlayTheChain) {
  Driver.Without(sim::BootProtocol::Awaited);
  ASSERT_EQ(Driver.Run(), EFI_SUCCESS);
  ASSERT_EQ(Driver.ImageEvents().size(), 3u);
  Driver.InstallPciIo();
  ASSERT_EQ(Driver.ImageEvents().size(), 4u); // the awaited-protocol notification
  EXPECT_FALSE(Driver.ImageEvents()[3]->Closed);
  Driver.InstallAwaited();
  EXPECT_TRUE(Driver.ImageEvents()[3]->Closed);
  Driver.SignalReadyToBoot();
  for (const sim::EventState *Event : Driver.ImageEvents())
    EXPECT_TRUE(Event->Closed);
}

TEST_F(DriverScenarioTest, SetupChangesReachTheDriver) {
  Driver.SetSetupByte(510, 0);
  ASSERT_EQ(Driver.Run(), EFI_SUCCESS);
  ASSERT_EQ(Driver.Fw().Board().DisablePortsCalls().size(), 1u);
  EXPECT_EQ(Driver.Fw().Board().DisablePortsCalls()[0].MaskA, 0x0Fu);
  EXPECT_EQ(Driver.Fw().Board().DisablePortsCalls()[0].MaskB, 0x33u);
}

} // namespace
