// dxesim's command line and the harness's load options are one grammar: the
// same option list gives the same Scenario through dxesim's front end and
// through the harness's reader, and a refused list the same line, which the
// dxesim tool prints.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/scenario_options.h"
#include "platform/setup_defaults.h"
#include "tests/testing/tool_run.h"
#include "tools/dxesim_scenario.h"

namespace {

using platform::Scenario;

struct Reading {
  bool Ok = false;
  std::string Error;
  Scenario S;
};

std::vector<std::string> Words(const std::string &List) {
  std::istringstream In(List);
  std::vector<std::string> Out;
  for (std::string Word; In >> Word;)
    Out.push_back(Word);
  return Out;
}

void ThroughDxesim(const std::string &List, Reading *Out) {
  platform::ScenarioReader Reader(&Out->S);
  CLI::App App("the scenario options", "dxesim");
  std::string Image;
  App.add_option("image", Image);
  dxesim::AddScenarioOptions(App, &Reader);
  const std::vector<std::string> Args = Words(List);
  std::vector<const char *> Argv = {"dxesim"};
  for (const std::string &Arg : Args)
    Argv.push_back(Arg.c_str());
  try {
    App.parse(static_cast<int>(Argv.size()), Argv.data());
    EXPECT_TRUE(Image.empty()) << "a word taken for the image: " << Image;
    dxesim::FinishScenario(Reader);
    Out->Ok = true;
  } catch (const dxesim::BadArgument &Error) {
    Out->Error = Error.what();
  } catch (const CLI::ParseError &Error) {
    Out->Error = std::string("CLI11: ") + Error.what();
  }
}

void ThroughHarness(const std::string &List, Reading *Out) {
  const std::u16string Text(List.begin(), List.end());
  platform::TextBuffer Reason;
  Reason.Clear();
  Out->Ok = platform::ParseScenarioOptions(Text.data(), Text.size(), &Out->S, &Reason);
  Out->Error = Reason.Text;
}

// The harness's next step: the patches on the Setup data, the default or the
// 100-byte file's.
void PatchSetupAsTheHarness(Reading *Harness) {
  if (!Harness->Ok || Harness->S.NoSetup) return;
  std::vector<UINT8> Data(Harness->S.SetupFileUnits != 0 ? 100 : platform::DefaultSetupSize);
  platform::TextBuffer Reason;
  Reason.Clear();
  Harness->Ok = platform::ApplySetupPatches(Harness->S, Data.data(), Data.size(), &Reason);
  Harness->Error = Reason.Text;
}

// Option lists as the scenarios draw them, and lists refused for what they say
// rather than how they are spelt. "--setup-byte 613=1" is past the default
// Setup: the tool refuses it when it patches the data, the reader takes it.
const char *const Lists[] = {
    "",
    "--board Pelquin --without pcd --late status-code --late=controller-list",
    "  --board=Dorimel   ",
    "--board -ppkfd8mt88zs3uu6La --late status-code",
    "--board --late",
    "--without port-disable --late controller-list --without=awaited",
    "--without variable-arch --late cpu-arch --without awaited --without port-disable",
    "--late pcd --late pcd --late status-code",
    "--setup SETUP",
    "--board=Dorimel --setup SETUP --setup-byte 0=0x5A --setup-byte=99=7",
    "--setup-byte 510=0 --setup-byte 0x10=0xFF --setup-byte 010=07",
    "--no-setup --no-setup",
    "--no-setup --no-dxe-services --gcd-hole-no-uc",
    "--gcd-preset-type 0xFEDC7000=reserved --gcd-preset-type 0xfedd5000=3 "
    "--gcd-preset-owned 4275859456",
    "--gcd-preset-type 0xFEDC7000=reserved --gcd-preset-type=0xFEDD5000=mmio "
    "--gcd-preset-owned 0xFEDC7000",
    "--fail-alloc 3",
    "--fail-alloc 2 --fail-call RegisterProtocolNotify:2 --fail-call GetVariable:1:EFI_NOT_FOUND "
    "--fail-call=SetMemorySpaceAttributes:1:0x8000000000000007",
    "--fail-call LocateProtocol:1 --fail-call SetMemorySpaceAttributes:02:EFI_DEVICE_ERROR "
    "--fail-call=GetPtr:3:0x8000000000000007",
    "--late controller-list --fail-call RegisterProtocolNotify:2",
    "--pci-io-reinstall --pci-io-tpl callback",
    "--pci-io-multiple=64 --pci-io-tpl 0x10",
    "--pci-io-tpl notify --pci-io-multiple 1",
    "--pci-io-tpl 4",
    "--pci-io-tpl high-level --no-setup --no-setup",
    "--without nothing",
    "--late usb",
    "--without pcd --late pcd",
    "--board a --board b",
    "--no-setup --setup SETUP",
    "--no-setup --setup-byte 1=1",
    "--setup-byte 510",
    "--setup-byte =1",
    "--setup-byte 1=256",
    "--setup-byte x=1",
    "--setup-byte 510=0x",
    "--setup-byte 1=-1",
    "--setup-byte 99999999999999999999=1",
    "--setup-byte 613=1",
    "--gcd-preset-owned 0xFEDC1000",
    "--gcd-preset-type 0xFEDC7000=bogus",
    "--gcd-preset-type 0xFEDC7000=07",
    "--gcd-preset-type 0xFEDC7000",
    "--fail-alloc 0",
    "--fail-alloc 1 --fail-alloc 2",
    "--fail-alloc many",
    "--fail-alloc 99999999999999999999",
    "--fail-call Bogus:1",
    "--fail-call LocateProtocol",
    "--fail-call LocateProtocol:1:2:3",
    "--fail-call LocateProtocol:0",
    "--fail-call LocateProtocol:x",
    "--fail-call LocateProtocol:1:EFI_BOGUS",
    "--pci-io-reinstall --pci-io-multiple 2",
    "--pci-io-multiple 2 --pci-io-reinstall",
    "--pci-io-multiple 0",
    "--pci-io-multiple 65",
    "--pci-io-multiple two",
    "--pci-io-multiple 2 --pci-io-multiple 3",
    "--pci-io-tpl 3",
    "--pci-io-tpl 32",
    "--pci-io-tpl low",
    "--pci-io-tpl notify --pci-io-tpl callback",
    // Two faults: the first given is the one said, on both sides.
    "--pci-io-tpl 3 --board a --board b",
    "--fail-call Bogus:1 --without nothing",
};

class DxesimScenarioOptions : public ::testing::Test {
protected:
  void SetUp() override {
    SetupFile_ = ::testing::TempDir() + "dxesim_scenario_setup100.bin";
    std::ofstream(SetupFile_, std::ios::binary) << std::string(100, '\0');
  }
  std::string WithSetupFile(std::string List) const {
    const size_t At = List.find("SETUP");
    if (At != std::string::npos) List.replace(At, 5, SetupFile_);
    return List;
  }
  std::string SetupFile_;
};

TEST_F(DxesimScenarioOptions, BothFrontEndsReadOneScenario) {
  for (const char *Raw : Lists) {
    const std::string List = WithSetupFile(Raw);
    SCOPED_TRACE(List);
    Reading Dxesim, Harness;
    ThroughDxesim(List, &Dxesim);
    ThroughHarness(List, &Harness);
    ASSERT_EQ(Dxesim.Ok, Harness.Ok) << Dxesim.Error << " / " << Harness.Error;
    EXPECT_EQ(Dxesim.Error, Harness.Error);
    if (Dxesim.Ok) {
      EXPECT_EQ(std::memcmp(&Dxesim.S, &Harness.S, sizeof(Scenario)), 0);
    }
  }
}

TEST_F(DxesimScenarioOptions, TheToolTakesOrRefusesTheListAsTheHarnessDoes) {
  for (const char *Raw : Lists) {
    const std::string List = WithSetupFile(Raw);
    SCOPED_TRACE(List);
    Reading Harness;
    ThroughHarness(List, &Harness);
    PatchSetupAsTheHarness(&Harness);
    const testing_tools::ToolRun Run =
        testing_tools::RunShell(testing_tools::Tool("dxesim") + " " + List);
    if (Harness.Ok) {
      // Taken: the run finished, with or without errors of the image.
      EXPECT_TRUE(Run.Exit == 0 || Run.Exit == 1) << Run.Exit << " " << Run.Err;
      continue;
    }
    EXPECT_EQ(Run.Exit, 2);
    EXPECT_EQ(Run.Err, "dxesim: " + Harness.Error + "\n");
    EXPECT_TRUE(Run.Out.empty());
  }
}

// How a list is spelt is each front end's own: CLI11's words for dxesim, the
// reader's for the harness; both refuse.
TEST_F(DxesimScenarioOptions, MisspeltListsAreRefusedByBoth) {
  for (const char *List :
       {"--board", "--bogus", "--no-setup=1", "--no-setup=false", "--fail-alloc --no-setup"}) {
    SCOPED_TRACE(List);
    Reading Dxesim, Harness;
    ThroughDxesim(List, &Dxesim);
    ThroughHarness(List, &Harness);
    EXPECT_FALSE(Dxesim.Ok);
    EXPECT_FALSE(Harness.Ok);
  }
}

} // namespace
