// The harness reads the scenario from its load options as dxesim reads its
// command line: same options, same numbers, same refusals.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/setup_defaults.h"
#include "qemu/harness/scenario_options.h"
#include "tests/testing/tool_run.h"

namespace {

using harness::Scenario;

// Turns each char into one UTF-16 unit by plain conversion, with no decoding, so it holds only for
// ASCII text such as the options here.
std::u16string Wide(const std::string &Text) {
  return std::u16string(Text.begin(), Text.end());
}

// Takes a length and looks for no terminator, since a scenario gives its names as a pointer and a
// unit count. Each unit is cut to one char, so this too is for ASCII names only.
std::string Narrow(const CHAR16 *Text, UINTN Units) {
  return std::string(Text, Text + Units);
}

// Runs the harness parser on the options as UTF-16 and hands its reason back as a std::string. The
// buffer is cleared first and Error is set on success as well as on refusal, so a caller can print
// it in either case.
bool Parse(const std::string &Options, Scenario *Out, std::string *Error) {
  const std::u16string Text = Wide(Options);
  harness::TextBuffer Reason;
  Reason.Clear();
  const bool Ok = harness::ParseScenario(Text.data(), Text.size(), Out, &Reason);
  *Error = Reason.Text;
  return Ok;
}

// dxesim's verdict on the same options: does it take them (exit 0)?
bool DxesimAccepts(std::string Options, const std::string &SetupFile) {
  // The parser is given the bare name, while dxesim gets the path of the file the fixture wrote.
  // The 12 is the length of "setup100.bin", and only the first mention is replaced.
  const size_t At = Options.find("setup100.bin");
  if (At != std::string::npos) Options.replace(At, 12, SetupFile);
  const std::string Command =
      testing_tools::Tool("dxesim") + " " + Options + " >/dev/null 2>/dev/null";
  // The options go to the shell unquoted, which splits them at blanks just as a typed command line
  // would be. A new case must therefore hold no character that the shell treats specially.
  const int Status = std::system(Command.c_str());
  // std::system gives a wait status, not an exit code, so WIFEXITED has to be asked before
  // WEXITSTATUS means anything. A dxesim ended by a signal counts as not accepting.
  return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

// One option line that both parsers must take, with the check to run on the scenario the harness
// made of it.
struct Accepted {
  const char *Options;
  std::function<void(const Scenario &)> Check;
};

const Accepted AcceptedCases[] = {
    {"",
     [](const Scenario &S) {
       EXPECT_EQ(Narrow(S.Board, S.BoardUnits), "Kelvra");
       // With no options, each protocol is there before the driver's entry; the cases below move
       // single ones away from that.
       for (harness::Arrival When : S.Arrivals)
         EXPECT_EQ(When, platform::Arrival::BeforeEntry);
       EXPECT_FALSE(S.NoSetup);
       EXPECT_EQ(S.SetupFileUnits, 0u);
       // The counts are added so that one comparison covers the three of them: the sum is 0 when
       // no patch, no preset type and no preset owned range was given.
       EXPECT_EQ(S.PatchCount + S.Gcd.TypeCount + S.Gcd.OwnedCount, 0u);
       EXPECT_FALSE(S.Gcd.HoleWithoutUc);
       EXPECT_FALSE(S.WithoutDxeServices);
       // 0 stands for no failing allocation. It can't clash with a request, because "--fail-alloc
       // 0" is refused with "counts from 1".
       EXPECT_EQ(S.FailAllocation, 0u);
     }},
    {"--board Pelquin",
     [](const Scenario &S) { EXPECT_EQ(Narrow(S.Board, S.BoardUnits), "Pelquin"); }},
    {"  --board=Dorimel   ",
     [](const Scenario &S) { EXPECT_EQ(Narrow(S.Board, S.BoardUnits), "Dorimel"); }},
    {"--without port-disable --late controller-list --without=awaited",
     [](const Scenario &S) {
       // The options here mix "--without X" and "--without=X", so both spellings have to reach the
       // same table, which is indexed by protocol. Pcd isn't named and must keep its default.
       EXPECT_EQ(S.Arrivals[platform::IndexOf(platform::BootProtocol::PortDisable)],
                 platform::Arrival::Never);
       EXPECT_EQ(S.Arrivals[platform::IndexOf(platform::BootProtocol::ControllerList)],
                 platform::Arrival::AfterEntry);
       EXPECT_EQ(S.Arrivals[platform::IndexOf(platform::BootProtocol::Awaited)],
                 platform::Arrival::Never);
       EXPECT_EQ(S.Arrivals[platform::IndexOf(platform::BootProtocol::Pcd)],
                 platform::Arrival::BeforeEntry);
     }},
    {"--late pcd --late pcd --late status-code",
     [](const Scenario &S) {
       // Naming the same protocol twice with the same option is harmless, unlike a second --board
       // or --fail-alloc, which is refused.
       EXPECT_EQ(S.Arrivals[platform::IndexOf(platform::BootProtocol::Pcd)],
                 platform::Arrival::AfterEntry);
       EXPECT_EQ(S.Arrivals[platform::IndexOf(platform::BootProtocol::StatusCode)],
                 platform::Arrival::AfterEntry);
     }},
    {"--setup setup100.bin",
     [](const Scenario &S) { EXPECT_EQ(Narrow(S.SetupFile, S.SetupFileUnits), "setup100.bin"); }},
    {"--setup-byte 510=0 --setup-byte 0x10=0xFF --setup-byte 010=07",
     [](const Scenario &S) {
       // Asserted rather than expected, because the lines below index the entries. Patches keep
       // the order in which they were given.
       ASSERT_EQ(S.PatchCount, 3u);
       EXPECT_EQ(S.Patches[0].Offset, 510u);
       EXPECT_EQ(S.Patches[0].Value, 0u);
       EXPECT_EQ(S.Patches[1].Offset, 16u);
       EXPECT_EQ(S.Patches[1].Value, 255u);
       EXPECT_EQ(S.Patches[2].Offset, 8u); // a leading 0 is octal, as strtoull reads it
       EXPECT_EQ(S.Patches[2].Value, 7u);
     }},
    {"--no-setup --no-setup", [](const Scenario &S) { EXPECT_TRUE(S.NoSetup); }},
    {"--gcd-preset-type 0xFEDC7000=reserved --gcd-preset-type 0xfedd5000=3 "
     "--gcd-preset-owned 4275859456",
     [](const Scenario &S) {
       ASSERT_EQ(S.Gcd.TypeCount, 2u);
       // The type may be a name or a number: "reserved" gives the first entry, and 3 gives the
       // second, which is the PI value of EfiGcdMemoryTypeMemoryMappedIo.
       EXPECT_EQ(S.Gcd.Types[0].Base, 0xFEDC7000u);
       EXPECT_EQ(S.Gcd.Types[0].Type, EfiGcdMemoryTypeReserved);
       EXPECT_EQ(S.Gcd.Types[1].Base, 0xFEDD5000u);
       EXPECT_EQ(S.Gcd.Types[1].Type, EfiGcdMemoryTypeMemoryMappedIo);
       ASSERT_EQ(S.Gcd.OwnedCount, 1u);
       // The option gave this base in decimal: 4275859456 is 0xFEDC7000.
       EXPECT_EQ(S.Gcd.Owned[0], 0xFEDC7000u);
     }},
    {"--fail-alloc 3", [](const Scenario &S) { EXPECT_EQ(S.FailAllocation, 3u); }},
    {"--fail-call LocateProtocol:1 --fail-call SetMemorySpaceAttributes:02:EFI_DEVICE_ERROR "
     "--fail-call=GetPtr:3:0x8000000000000007",
     [](const Scenario &S) {
       ASSERT_EQ(S.FailCallCount, 3u);
       EXPECT_EQ(S.FailCalls[0].Id, platform::Service::LocateProtocol);
       EXPECT_EQ(S.FailCalls[0].N, 1u);
       // "LocateProtocol:1" has no third part, so the status falls back to EFI_OUT_OF_RESOURCES.
       EXPECT_EQ(S.FailCalls[0].Status, EFI_OUT_OF_RESOURCES);
       EXPECT_EQ(S.FailCalls[1].Id, platform::Service::SetMemorySpaceAttributes);
       // "02" is read in base 0 as octal, which gives 2 here as well.
       EXPECT_EQ(S.FailCalls[1].N, 2u);
       EXPECT_EQ(S.FailCalls[1].Status, EFI_DEVICE_ERROR);
       EXPECT_EQ(S.FailCalls[2].Id, platform::Service::GetPtr);
       // The status was given as a number this time: 0x8000000000000007 is the error bit plus 7,
       // the same value the name EFI_DEVICE_ERROR gave above.
       EXPECT_EQ(S.FailCalls[2].Status, EFI_DEVICE_ERROR);
     }},
    {"--gcd-hole-no-uc --no-dxe-services",
     [](const Scenario &S) {
       EXPECT_TRUE(S.Gcd.HoleWithoutUc);
       EXPECT_TRUE(S.WithoutDxeServices);
       // None of the --pci-io options was given, so these three are the defaults: one plain
       // install at TPL_APPLICATION.
       EXPECT_EQ(S.PciIoHow, platform::PciIoWay::Install);
       EXPECT_EQ(S.PciIoCount, 1u);
       EXPECT_EQ(S.PciIoTpl, TPL_APPLICATION);
     }},
    {"--pci-io-reinstall --pci-io-tpl callback",
     [](const Scenario &S) {
       EXPECT_EQ(S.PciIoHow, platform::PciIoWay::Reinstall);
       EXPECT_EQ(S.PciIoTpl, TPL_CALLBACK);
     }},
    {"--pci-io-multiple=64 --pci-io-tpl 0x10",
     [](const Scenario &S) {
       EXPECT_EQ(S.PciIoHow, platform::PciIoWay::InstallMultiple);
       // 64 is the largest count taken; the refused cases hold 65. The level 0x10 is 16, which is
       // TPL_NOTIFY.
       EXPECT_EQ(S.PciIoCount, 64u);
       EXPECT_EQ(S.PciIoTpl, TPL_NOTIFY);
     }},
    {"--pci-io-tpl notify --pci-io-multiple 1",
     [](const Scenario &S) {
       // The option picks the way of installing, not the count: a multiple of 1 still means
       // InstallMultiple. The level is given before the count here, so the order of the two must
       // not matter.
       EXPECT_EQ(S.PciIoHow, platform::PciIoWay::InstallMultiple);
       EXPECT_EQ(S.PciIoCount, 1u);
       EXPECT_EQ(S.PciIoTpl, TPL_NOTIFY);
     }},
    {"--pci-io-tpl 4", [](const Scenario &S) { EXPECT_EQ(S.PciIoTpl, TPL_APPLICATION); }},
};

// One option line that both parsers must refuse. Only the harness's text is compared, and only by
// a part of it, so the words around that part are free to change.
struct Refused {
  const char *Options;
  const char *Reason; // part of the harness's one-line reason
};

// Several rows look alike but stop at different checks. For a preset type, "bogus" is no type at
// all, while "07" reads as the number 7 and fails only because PI has no such memory type. An
// unknown status such as EFI_BOGUS ends as "not a number", since names are not the only form
// allowed there. 99999999999999999999 is past the largest 64-bit value, and 3 and 32 lie just
// outside the 4 to 31 allowed for a level. Exclusions are listed in both orders where the order
// could matter.
const Refused RefusedCases[] = {
    {"--bogus", "unknown option '--bogus'"},
    {"--board Kelvra extra", "unknown option 'extra'"},
    {"--without nothing", "unknown protocol 'nothing'"},
    {"--without pcd --late pcd", "--without and --late both name 'pcd'"},
    {"--board", "wants a value"},
    {"--board a --board b", "given twice"},
    {"--no-setup --setup setup100.bin", "--no-setup excludes"},
    {"--no-setup --setup-byte 1=1", "--no-setup excludes"},
    {"--setup-byte 510", "wants A=B"},
    {"--setup-byte =1", "wants A=B"},
    {"--setup-byte 1=256", "does not fit a byte"},
    {"--setup-byte x=1", "not a number"},
    {"--setup-byte 510=0x", "not a number"},
    {"--setup-byte 1=-1", "not a number"},
    {"--setup-byte 99999999999999999999=1", "not a number"},
    {"--gcd-preset-owned 0xFEDC1000", "not the base of an MMIO window"},
    {"--gcd-preset-type 0xFEDC7000=bogus", "not a GCD type"},
    {"--gcd-preset-type 0xFEDC7000=07", "not a PI GCD memory type"},
    {"--gcd-preset-type 0xFEDC7000", "wants A=B"},
    {"--fail-alloc 0", "counts from 1"},
    {"--fail-alloc 1 --fail-alloc 2", "given twice"},
    {"--fail-alloc many", "not a number"},
    {"--fail-call Bogus:1", "unknown service 'Bogus'"},
    {"--fail-call LocateProtocol", "wants SERVICE:N[:STATUS]"},
    {"--fail-call LocateProtocol:1:2:3", "wants SERVICE:N[:STATUS]"},
    {"--fail-call LocateProtocol:0", "counts calls from 1"},
    {"--fail-call LocateProtocol:x", "not a number"},
    {"--fail-call LocateProtocol:1:EFI_BOGUS", "not a number"},
    {"--pci-io-reinstall --pci-io-multiple 2", "--pci-io-reinstall excludes --pci-io-multiple"},
    {"--pci-io-multiple 2 --pci-io-reinstall", "--pci-io-reinstall excludes --pci-io-multiple"},
    {"--pci-io-multiple 0", "1 to 64 instances"},
    {"--pci-io-multiple 65", "1 to 64 instances"},
    {"--pci-io-multiple two", "not a number"},
    {"--pci-io-multiple 2 --pci-io-multiple 3", "given twice"},
    {"--pci-io-tpl 3", "outside 4..31"},
    {"--pci-io-tpl 32", "outside 4..31"},
    {"--pci-io-tpl low", "not a number"},
    {"--pci-io-tpl notify --pci-io-tpl callback", "given twice"},
};

// Puts a real setup100.bin in the temporary directory before each test, because dxesim is run as a
// program and is given a path to it.
class ScenarioOptions : public ::testing::Test {
protected:
  void SetUp() override {
    SetupFile_ = ::testing::TempDir() + "setup100.bin";
    // The stream is a temporary, so the file is written out and closed when this statement ends,
    // before dxesim starts.
    std::ofstream(SetupFile_, std::ios::binary) << std::string(100, '\0');
  }
  std::string SetupFile_;
};

TEST_F(ScenarioOptions, AcceptedAsDxesimAcceptsThem) {
  for (const Accepted &Case : AcceptedCases) {
    SCOPED_TRACE(Case.Options);
    Scenario S;
    std::string Error;
    // Check must only see a scenario from a successful parse, so a refusal here ends the test and
    // prints the parser's reason.
    ASSERT_TRUE(Parse(Case.Options, &S, &Error)) << Error;
    Case.Check(S);
    EXPECT_TRUE(DxesimAccepts(Case.Options, SetupFile_));
  }
}

TEST_F(ScenarioOptions, RefusedWithAReasonAsDxesimRefusesThem) {
  for (const Refused &Case : RefusedCases) {
    SCOPED_TRACE(Case.Options);
    Scenario S;
    std::string Error;
    EXPECT_FALSE(Parse(Case.Options, &S, &Error));
    EXPECT_NE(Error.find(Case.Reason), std::string::npos) << Error;
    // Both programs have to refuse, but dxesim's own wording is not compared: its output goes to
    // /dev/null and only the exit status is left.
    EXPECT_FALSE(DxesimAccepts(Case.Options, SetupFile_));
  }
}

TEST(ScenarioOptionsText, ATerminatorEndsTheOptions) {
  static constexpr CHAR16 Raw[] = u"--board Pelquin\0--bogus";
  // The length is passed explicitly, since a constructor taking only the pointer would stop at the
  // inner terminator. The -1 drops the literal's own one, leaving 15 units, the inner terminator
  // and 7 more: 23 in all. Had the parser read on, "--bogus" would make it refuse.
  const std::u16string Whole(Raw, sizeof(Raw) / sizeof(CHAR16) - 1);
  Scenario S;
  harness::TextBuffer Error;
  Error.Clear();
  ASSERT_TRUE(harness::ParseScenario(Whole.data(), Whole.size(), &S, &Error)) << Error.Text;
  EXPECT_EQ(Narrow(S.Board, S.BoardUnits), "Pelquin");
  // A null pointer with length 0 counts as no options. S still holds Pelquin from the parse
  // before, so this also shows that each parse starts again from the defaults.
  ASSERT_TRUE(harness::ParseScenario(nullptr, 0, &S, &Error));
  EXPECT_EQ(Narrow(S.Board, S.BoardUnits), "Kelvra");
}

TEST(ScenarioOptionsText, NumbersReadAsStrtoullWithBaseZero) {
  // The accepted texts end at the largest 64-bit value, in decimal and in hex; the last two are
  // one more than that. "08" fails because a leading 0 means octal, which has no digit 8, and "0x"
  // because no digit follows the prefix.
  const char *const Texts[] = {"0",
                               "7",
                               "010",
                               "0x10",
                               "0X1f",
                               "18446744073709551615",
                               "0xFFFFFFFFFFFFFFFF",
                               "08",
                               "0x",
                               "1a",
                               "",
                               "18446744073709551616",
                               "0x10000000000000000"};
  for (const char *Text : Texts) {
    SCOPED_TRACE(Text);
    const std::u16string Wide16 = Wide(Text);
    // No text in the list gives 12345, so a parser that said yes without storing a value would be
    // caught below.
    UINT64 Value = 12345;
    const bool Ok = harness::ParseNumber(Wide16.data(), Wide16.size(), &Value);
    // strtoull sets errno on overflow but doesn't clear it on success, so an old value would spoil
    // the verdict.
    errno = 0;
    char *End = nullptr;
    const unsigned long long Expected = std::strtoull(Text, &End, 0);
    // An empty text needs its own test: strtoull leaves End at the start, where the terminator
    // makes *End look like a full match. For "1a" it stops at the 'a', and for 2^64 only errno
    // tells.
    const bool ExpectedOk = *Text != 0 && *End == 0 && errno == 0;
    EXPECT_EQ(Ok, ExpectedOk);
    if (Ok && ExpectedOk) {
      EXPECT_EQ(Value, Expected);
    }
  }
}

TEST(ScenarioOptionsText, SetupPatchesStayInsideTheData) {
  Scenario S;
  harness::TextBuffer Error;
  const std::u16string Text = u"--setup-byte 510=0 --setup-byte 612=9";
  ASSERT_TRUE(harness::ParseScenario(Text.data(), Text.size(), &S, &Error));
  // Filled with 0xAA first, so the 0 expected at offset 0 must have been written by
  // DefaultSetupData.
  std::vector<UINT8> Data(platform::DefaultSetupSize, 0xAA);
  platform::DefaultSetupData(Data.data());
  // Byte 510 has to start as 1, or the patch to 0 below would prove nothing.
  EXPECT_EQ(Data[510], 1u);
  EXPECT_EQ(Data[0], 0u);
  ASSERT_TRUE(harness::ApplySetupPatches(S, Data.data(), Data.size(), &Error));
  EXPECT_EQ(Data[510], 0u);
  EXPECT_EQ(Data[612], 9u);
  // A 100-byte Setup has no byte 510: refused, nothing written.
  std::vector<UINT8> Short(100, 0x55);
  EXPECT_FALSE(harness::ApplySetupPatches(S, Short.data(), Short.size(), &Error));
  EXPECT_NE(std::string(Error.Text).find("past the Setup data"), std::string::npos);
  // The filler 0x55 differs from both patch values, 0 and 9, so a stray write of either would show
  // in this comparison.
  EXPECT_EQ(Short, std::vector<UINT8>(100, 0x55));
}

} // namespace
