// The board the simulator builds from a scenario: its name, its Setup data
// and when each protocol arrives, as the option list said.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/scenario_options.h"
#include "sim/boot_setup.h"

namespace {

// Takes the Setup bytes next to the options, as BootSetupFor does. The parse is checked with
// EXPECT_TRUE because gtest's ASSERT macros return without a value and can't be used in a function
// that returns one.
sim::BootSetup BoardOf(const std::u16string &Options, std::vector<uint8_t> Setup) {
  platform::Scenario Scenario;
  platform::TextBuffer Error;
  Error.Clear();
  EXPECT_TRUE(platform::ParseScenarioOptions(Options.data(), Options.size(), &Scenario, &Error))
      << Error.Text;
  return sim::BootSetupFor(Scenario, std::move(Setup));
}

TEST(SimBootSetup, BuiltFromTheScenario) {
  const sim::BootSetup Default = BoardOf(u"", sim::DefaultSetupData());
  EXPECT_TRUE(Default.HasBoardName);
  EXPECT_EQ(Default.BoardName, u"Kelvra");
  EXPECT_TRUE(Default.HasSetup);
  EXPECT_EQ(Default.Setup, sim::DefaultSetupData());
  for (sim::BootProtocol Protocol : sim::AllBootProtocols)
    EXPECT_EQ(Default.ArrivalOf(Protocol), sim::Arrival::BeforeEntry);

  // Three protocols are moved, and "--late=awaited" uses the other spelling. StatusCode is not
  // named, so it must keep BeforeEntry.
  const sim::BootSetup Board =
      BoardOf(u"--board Pelquin --late pcd --without cpu-arch --late=awaited", {1, 2, 3});
  EXPECT_EQ(Board.BoardName, u"Pelquin");
  EXPECT_EQ(Board.Setup, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(Board.ArrivalOf(sim::BootProtocol::Pcd), sim::Arrival::AfterEntry);
  EXPECT_EQ(Board.ArrivalOf(sim::BootProtocol::Awaited), sim::Arrival::AfterEntry);
  EXPECT_EQ(Board.ArrivalOf(sim::BootProtocol::CpuArch), sim::Arrival::Never);
  EXPECT_EQ(Board.ArrivalOf(sim::BootProtocol::StatusCode), sim::Arrival::BeforeEntry);
  // A protocol that never comes must also be left out when the firmware is started, so the choice
  // has to pass from the scenario through the board into these options.
  EXPECT_FALSE(sim::OptionsFor(Board).CpuArch);

  // The option alone must clear HasSetup, so that a board without Setup data can be told from one
  // that has some.
  const sim::BootSetup NoSetup = BoardOf(u"--no-setup", {});
  EXPECT_FALSE(NoSetup.HasSetup);
}

} // namespace
