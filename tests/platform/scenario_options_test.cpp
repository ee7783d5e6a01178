// The scenario option grammar both firmwares read: what a list gives, and the
// one-line reason for each list refused.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/scenario_options.h"
#include "platform/setup_defaults.h"

namespace {

using platform::Arrival;
using platform::BootProtocol;
using platform::Scenario;

// Widens one char to one code unit, which is right only for ASCII; the option texts here are
// ASCII.
std::u16string Wide(const std::string &Text) {
  return std::u16string(Text.begin(), Text.end());
}

std::string Narrow(const CHAR16 *Text, UINTN Units) {
  return std::string(Text, Text + Units);
}

// Runs the parser on a widened copy of Options and overwrites Error on success as well as on
// failure. The widened text is gone once this returns, yet callers go on reading names from Out,
// so the scenario has to keep its own copies.
bool Parse(const std::string &Options, Scenario *Out, std::string *Error) {
  const std::u16string Text = Wide(Options);
  platform::TextBuffer Reason;
  Reason.Clear();
  const bool Ok = platform::ParseScenarioOptions(Text.data(), Text.size(), Out, &Reason);
  *Error = Reason.Text;
  return Ok;
}

Arrival ArrivalOf(const Scenario &S, BootProtocol Protocol) {
  return S.ArrivalOf(Protocol);
}

// Gives Count copies of an option, each followed by a space, to reach the limits on repeated
// options. The list therefore ends in a space, which the parser has to skip.
std::string Repeated(const std::string &Option, int Count) {
  std::string List;
  for (int Index = 0; Index < Count; Index++)
    List += Option + " ";
  return List;
}

struct Accepted {
  std::string Options;
  std::function<void(const Scenario &)> Check;
};

// Several cases sit exactly on a limit and have a partner in RefusedCases one step beyond it: 64
// and 65 units for --board, 4096 and 4097 for --setup, 32 and 33 patches, 16 and 17 failing calls,
// 64 and 65 PCI I/O instances.
const Accepted AcceptedCases[] = {
    {"",
     [](const Scenario &S) {
       // The defaults a list starts from. Other cases depend on them, such as Pcd staying at
       // BeforeEntry when only different protocols are named.
       EXPECT_EQ(Narrow(S.Board, S.BoardUnits), "Kelvra");
       for (Arrival When : S.Arrivals)
         EXPECT_EQ(When, Arrival::BeforeEntry);
       EXPECT_FALSE(S.NoSetup);
       EXPECT_EQ(S.SetupFileUnits, 0u);
       EXPECT_EQ(S.PatchCount + S.Gcd.TypeCount + S.Gcd.OwnedCount + S.FailCallCount, 0u);
       EXPECT_FALSE(S.Gcd.HoleWithoutUc);
       EXPECT_FALSE(S.WithoutDxeServices);
       EXPECT_EQ(S.FailAllocation, 0u);
       EXPECT_EQ(S.PciIoHow, platform::PciIoWay::Install);
       EXPECT_EQ(S.PciIoCount, 1u);
       EXPECT_EQ(S.PciIoTpl, TPL_APPLICATION);
     }},
    {"--board Pelquin",
     [](const Scenario &S) { EXPECT_EQ(Narrow(S.Board, S.BoardUnits), "Pelquin"); }},
    {"  --board=Dorimel \t ",
     [](const Scenario &S) { EXPECT_EQ(Narrow(S.Board, S.BoardUnits), "Dorimel"); }},
    {"--board=", [](const Scenario &S) { EXPECT_EQ(S.BoardUnits, 0u); }},
    // The word after an option is its value, whatever it spells.
    {"--board -ppk --late pcd",
     [](const Scenario &S) {
       // Had -ppk been taken for an option, the list would be refused; as a value it is consumed
       // whole, and --late is read as the next option.
       EXPECT_EQ(Narrow(S.Board, S.BoardUnits), "-ppk");
       EXPECT_EQ(ArrivalOf(S, BootProtocol::Pcd), Arrival::AfterEntry);
     }},
    {"--board --late",
     [](const Scenario &S) { EXPECT_EQ(Narrow(S.Board, S.BoardUnits), "--late"); }},
    {"--board " + std::string(64, 'K'),
     [](const Scenario &S) { EXPECT_EQ(Narrow(S.Board, S.BoardUnits), std::string(64, 'K')); }},
    {"--without port-disable --late controller-list --without=awaited",
     [](const Scenario &S) {
       // --without gives Never, --late gives AfterEntry, and a protocol named by neither keeps
       // BeforeEntry. The value may follow a space or an equals sign, and both options may be
       // repeated for further protocols.
       EXPECT_EQ(ArrivalOf(S, BootProtocol::PortDisable), Arrival::Never);
       EXPECT_EQ(ArrivalOf(S, BootProtocol::ControllerList), Arrival::AfterEntry);
       EXPECT_EQ(ArrivalOf(S, BootProtocol::Awaited), Arrival::Never);
       EXPECT_EQ(ArrivalOf(S, BootProtocol::Pcd), Arrival::BeforeEntry);
     }},
    {"--late pcd --late pcd --late status-code --without cpu-arch",
     [](const Scenario &S) {
       // Naming pcd twice with the same option is accepted and changes nothing, unlike --board,
       // which is refused when given twice.
       EXPECT_EQ(ArrivalOf(S, BootProtocol::Pcd), Arrival::AfterEntry);
       EXPECT_EQ(ArrivalOf(S, BootProtocol::StatusCode), Arrival::AfterEntry);
       EXPECT_EQ(ArrivalOf(S, BootProtocol::CpuArch), Arrival::Never);
       EXPECT_EQ(ArrivalOf(S, BootProtocol::VariableArch), Arrival::BeforeEntry);
     }},
    {"--setup setup100.bin",
     [](const Scenario &S) { EXPECT_EQ(Narrow(S.SetupFile, S.SetupFileUnits), "setup100.bin"); }},
    {"--setup /" + std::string(4095, 'p'),
     [](const Scenario &S) { EXPECT_EQ(S.SetupFileUnits, Scenario::SetupFileCapacity); }},
    {"--setup-byte 510=0 --setup-byte 0x10=0xFF --setup-byte=010=07",
     [](const Scenario &S) {
       // Patches keep the order of the list. ASSERT leaves the lambda when the count is wrong, so
       // the entries below are not read unless they were filled.
       ASSERT_EQ(S.PatchCount, 3u);
       EXPECT_EQ(S.Patches[0].Offset, 510u);
       EXPECT_EQ(S.Patches[0].Value, 0u);
       EXPECT_EQ(S.Patches[1].Offset, 16u);
       EXPECT_EQ(S.Patches[1].Value, 255u);
       EXPECT_EQ(S.Patches[2].Offset, 8u); // a leading 0 is octal, as strtoull reads it
       EXPECT_EQ(S.Patches[2].Value, 7u);
     }},
    {Repeated("--setup-byte 1=2", 32), [](const Scenario &S) { EXPECT_EQ(S.PatchCount, 32u); }},
    {"--no-setup --no-setup --setup=", [](const Scenario &S) { EXPECT_TRUE(S.NoSetup); }},
    {"--gcd-preset-type 0xFEDC7000=reserved --gcd-preset-type 0xfedd5000=3 "
     "--gcd-preset-type 0xFEDC7000=unaccepted --gcd-preset-owned 4275859456",
     [](const Scenario &S) {
       // Base 0xFEDC7000 appears twice and stays as two entries in list order; the parser neither
       // merges them nor lets the later one replace the earlier.
       ASSERT_EQ(S.Gcd.TypeCount, 3u);
       EXPECT_EQ(S.Gcd.Types[0].Base, 0xFEDC7000u);
       EXPECT_EQ(S.Gcd.Types[0].Type, EfiGcdMemoryTypeReserved);
       EXPECT_EQ(S.Gcd.Types[1].Base, 0xFEDD5000u);
       EXPECT_EQ(S.Gcd.Types[1].Type, EfiGcdMemoryTypeMemoryMappedIo);
       // The name unaccepted becomes 6, compared as a number here, while the 3 given as a number
       // equals the memory-mapped I/O type above.
       EXPECT_EQ(S.Gcd.Types[2].Type, 6u);
       ASSERT_EQ(S.Gcd.OwnedCount, 1u);
       // 4275859456 in decimal is the same address as 0xFEDC7000, so the base of a window is
       // recognised by its value and not its spelling.
       EXPECT_EQ(S.Gcd.Owned[0], 0xFEDC7000u);
     }},
    {"--fail-alloc 3", [](const Scenario &S) { EXPECT_EQ(S.FailAllocation, 3u); }},
    {"--fail-call LocateProtocol:1 --fail-call SetMemorySpaceAttributes:02:EFI_DEVICE_ERROR "
     "--fail-call=GetPtr:3:0x8000000000000007 --fail-call FreePool:1:EFI_WARN_STALE_DATA",
     [](const Scenario &S) {
       ASSERT_EQ(S.FailCallCount, 4u);
       EXPECT_EQ(S.FailCalls[0].Id, platform::Service::LocateProtocol);
       EXPECT_EQ(S.FailCalls[0].N, 1u);
       EXPECT_EQ(S.FailCalls[0].Status, EFI_OUT_OF_RESOURCES);
       EXPECT_EQ(S.FailCalls[1].Id, platform::Service::SetMemorySpaceAttributes);
       EXPECT_EQ(S.FailCalls[1].N, 2u);
       EXPECT_EQ(S.FailCalls[1].Status, EFI_DEVICE_ERROR);
       EXPECT_EQ(S.FailCalls[2].Id, platform::Service::GetPtr);
       EXPECT_EQ(S.FailCalls[2].N, 3u);
       // Given as a raw number: the top bit marks a UEFI error on a 64-bit build and 7 is the code
       // of EFI_DEVICE_ERROR.
       EXPECT_EQ(S.FailCalls[2].Status, EFI_DEVICE_ERROR);
       EXPECT_EQ(S.FailCalls[3].Status, 5u); // a warning, by its name
     }},
    {Repeated("--fail-call CreateEvent:1", 16),
     [](const Scenario &S) { EXPECT_EQ(S.FailCallCount, 16u); }},
    {"--gcd-hole-no-uc --no-dxe-services",
     [](const Scenario &S) {
       EXPECT_TRUE(S.Gcd.HoleWithoutUc);
       EXPECT_TRUE(S.WithoutDxeServices);
     }},
    {"--pci-io-reinstall --pci-io-tpl callback",
     [](const Scenario &S) {
       EXPECT_EQ(S.PciIoHow, platform::PciIoWay::Reinstall);
       EXPECT_EQ(S.PciIoTpl, TPL_CALLBACK);
     }},
    {"--pci-io-multiple=64 --pci-io-tpl 0x10",
     [](const Scenario &S) {
       EXPECT_EQ(S.PciIoHow, platform::PciIoWay::InstallMultiple);
       EXPECT_EQ(S.PciIoCount, 64u);
       EXPECT_EQ(S.PciIoTpl, TPL_NOTIFY);
     }},
    {"--pci-io-tpl high-level --pci-io-multiple 1",
     [](const Scenario &S) {
       // A count of 1 still means InstallMultiple. It equals the default count, so only PciIoHow
       // tells this case from the plain Install.
       EXPECT_EQ(S.PciIoHow, platform::PciIoWay::InstallMultiple);
       EXPECT_EQ(S.PciIoCount, 1u);
       EXPECT_EQ(S.PciIoTpl, TPL_HIGH_LEVEL);
     }},
    {"--pci-io-tpl 4", [](const Scenario &S) { EXPECT_EQ(S.PciIoTpl, TPL_APPLICATION); }},
};

TEST(ScenarioOptions, ListsGiveTheirScenario) {
  for (const Accepted &Case : AcceptedCases) {
    // Cuts the trace to 80 characters, since the longest option list has over 4000.
    SCOPED_TRACE(Case.Options.substr(0, 80));
    Scenario S;
    std::string Error;
    ASSERT_TRUE(Parse(Case.Options, &S, &Error)) << Error;
    Case.Check(S);
  }
}

// A list that must be refused and the reason for it, compared as a whole, so a changed word or
// limit in the parser's message breaks the case.
struct Refused {
  std::string Options;
  std::string Reason; // the whole line
};

// Position can decide which reason is given: in --board --late pcd the word --late is the board's
// name, so pcd is the stray one. Exclusions are tried in both orders, as for --no-setup with the
// Setup options and for the two PCI I/O ways, because each order meets the conflict at a different
// option. The GCD type 07 is octal for 7, one past the 6 that the name unaccepted gives in the
// accepted cases.
const Refused RefusedCases[] = {
    {"--bogus", "unknown option '--bogus'"},
    {"--board Kelvra extra", "unknown option 'extra'"},
    {"--bogus=1", "unknown option '--bogus'"},
    {"--no-setup=1", "--no-setup takes no value"},
    {"--board", "--board wants a value"},
    {"--board --late pcd", "unknown option 'pcd'"},
    {"--board a --board b", "--board given twice"},
    {"--board " + std::string(65, 'K'), "--board takes at most 64 UTF-16 code units"},
    {"--setup /" + std::string(4096, 'p'), "--setup takes at most 4096 UTF-16 code units"},
    {"--without nothing",
     "--without: unknown protocol 'nothing' (pcd, status-code, port-disable, controller-list, "
     "awaited, variable-arch, cpu-arch)"},
    {"--late=awaited,pcd",
     "--late: unknown protocol 'awaited,pcd' (pcd, status-code, port-disable, controller-list, "
     "awaited, variable-arch, cpu-arch)"},
    {"--without pcd --late pcd", "--without and --late both name 'pcd'"},
    {"--late awaited --without awaited", "--without and --late both name 'awaited'"},
    {"--no-setup --setup setup100.bin", "--no-setup excludes --setup and --setup-byte"},
    {"--setup-byte 1=1 --no-setup", "--no-setup excludes --setup and --setup-byte"},
    {"--setup-byte 510", "--setup-byte wants A=B, got '510'"},
    {"--setup-byte =1", "--setup-byte wants A=B, got '=1'"},
    {"--setup-byte 1=", "--setup-byte wants A=B, got '1='"},
    {"--setup-byte 1=256", "Setup byte value '256' does not fit a byte"},
    {"--setup-byte x=1", "Setup offset 'x' is not a number"},
    {"--setup-byte 510=0x", "Setup byte value '0x' is not a number"},
    {"--setup-byte 1=-1", "Setup byte value '-1' is not a number"},
    {"--setup-byte 99999999999999999999=1",
     "Setup offset '99999999999999999999' is out of range (at most 2^64-1)"},
    {Repeated("--setup-byte 1=2", 33), "too many --setup-byte (at most 32)"},
    {"--gcd-preset-owned 0xFEDC1000",
     "--gcd-preset-owned '0xFEDC1000' is not the base of an MMIO window"},
    {"--gcd-preset-owned base", "--gcd-preset-owned 'base' is not a number"},
    {"--gcd-preset-type 0xFEDC7000=bogus",
     "GCD type 'bogus' is neither a GCD type name nor a number"},
    {"--gcd-preset-type 0xFEDC7000=07", "GCD type '07' is not a PI GCD memory type"},
    {"--gcd-preset-type 0xFEDC7000=0x10000000000000000",
     "GCD type '0x10000000000000000' is not a PI GCD memory type"},
    {"--gcd-preset-type 0xFEDC7000", "--gcd-preset-type wants A=B, got '0xFEDC7000'"},
    {"--gcd-preset-type 1=mmio", "--gcd-preset-type '1' is not the base of an MMIO window"},
    {Repeated("--gcd-preset-owned 0xFEDC7000", 25), "too many GCD presets (at most 24)"},
    {"--fail-alloc 0", "--fail-alloc counts from 1"},
    {"--fail-alloc 1 --fail-alloc 2", "--fail-alloc given twice"},
    {"--fail-alloc 12abc", "--fail-alloc '12abc' is not a number"},
    {"--fail-alloc=0x10000000000000000",
     "--fail-alloc '0x10000000000000000' is out of range (at most 2^64-1)"},
    {"--fail-call Bogus:1", "--fail-call: unknown service 'Bogus' (a boot, runtime, DXE or "
                            "protocol service as UEFI spells it)"},
    {"--fail-call allocatepool:1", "--fail-call: unknown service 'allocatepool' (a boot, "
                                   "runtime, DXE or protocol service as UEFI spells it)"},
    {"--fail-call LocateProtocol", "--fail-call wants SERVICE:N[:STATUS], got 'LocateProtocol'"},
    {"--fail-call LocateProtocol:1:2:3",
     "--fail-call wants SERVICE:N[:STATUS], got 'LocateProtocol:1:2:3'"},
    {"--fail-call LocateProtocol:0", "--fail-call counts calls from 1"},
    {"--fail-call LocateProtocol:x", "--fail-call call number 'x' is not a number"},
    {"--fail-call LocateProtocol:1:EFI_BOGUS",
     "--fail-call status 'EFI_BOGUS' is neither an EFI_* status name nor a number"},
    {Repeated("--fail-call CreateEvent:1", 17), "too many --fail-call (at most 16)"},
    {"--pci-io-reinstall --pci-io-multiple 2", "--pci-io-reinstall excludes --pci-io-multiple"},
    {"--pci-io-multiple 2 --pci-io-reinstall", "--pci-io-reinstall excludes --pci-io-multiple"},
    {"--pci-io-multiple 0", "--pci-io-multiple takes 1 to 64 instances"},
    {"--pci-io-multiple 65", "--pci-io-multiple takes 1 to 64 instances"},
    {"--pci-io-multiple two", "--pci-io-multiple 'two' is not a number"},
    {"--pci-io-multiple 2 --pci-io-multiple 3", "--pci-io-multiple given twice"},
    {"--pci-io-tpl 3", "TPL '3' is outside 4..31"},
    {"--pci-io-tpl 32", "TPL '32' is outside 4..31"},
    {"--pci-io-tpl low", "TPL 'low' is neither a TPL name nor a number"},
    {"--pci-io-tpl notify --pci-io-tpl callback", "--pci-io-tpl given twice"},
};

TEST(ScenarioOptions, RefusedListsSayWhy) {
  for (const Refused &Case : RefusedCases) {
    SCOPED_TRACE(Case.Options.substr(0, 80));
    Scenario S;
    std::string Error;
    // Only the verdict and the reason are checked; what a refused list leaves in S is not held to
    // anything.
    EXPECT_FALSE(Parse(Case.Options, &S, &Error));
    EXPECT_EQ(Error, Case.Reason);
  }
}

TEST(ScenarioOptions, ATerminatorEndsTheList) {
  static constexpr CHAR16 Raw[] = u"--board Pelquin\0--bogus";
  // The length comes from the array, and the 1 taken off is the literal's own terminator. Built
  // from the pointer alone, the string would end at the inner zero and --bogus would never reach
  // the parser.
  const std::u16string Whole(Raw, sizeof(Raw) / sizeof(CHAR16) - 1);
  Scenario S;
  platform::TextBuffer Error;
  Error.Clear();
  ASSERT_TRUE(platform::ParseScenarioOptions(Whole.data(), Whole.size(), &S, &Error)) << Error.Text;
  EXPECT_EQ(Narrow(S.Board, S.BoardUnits), "Pelquin");
  // A null text of length 0 is an empty list. S still holds Pelquin from the call before, so
  // Kelvra shows that each parse starts again from the defaults.
  ASSERT_TRUE(platform::ParseScenarioOptions(nullptr, 0, &S, &Error));
  EXPECT_EQ(Narrow(S.Board, S.BoardUnits), "Kelvra");
}

// Uses strtoull as the yardstick for ReadNumberText, apart from the leading space or sign that
// strtoull allows and the option grammar does not.
TEST(ScenarioOptions, NumbersReadAsStrtoullWithBaseZero) {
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
                               "0x10000000000000000",
                               " 1",
                               "-1",
                               "+1"};
  for (const char *Text : Texts) {
    SCOPED_TRACE(Text);
    const std::u16string Wide16 = Wide(Text);
    UINT64 Value = 12345;
    const platform::NumberRead Read =
        platform::ReadNumberText(platform::OptionText{Wide16.data(), Wide16.size()}, &Value);
    // strtoull sets errno on overflow but does not clear it on success, so a leftover ERANGE would
    // spoil the next text.
    errno = 0;
    char *End = nullptr;
    const unsigned long long Expected = std::strtoull(Text, &End, 0);
    // True when the whole text was a number. For 08 strtoull reads the 0 and stops at the 8, for
    // 0x it stops at the x, and for 1a at the a, so *End is not 0; an empty text is caught by its
    // first character.
    const bool Whole =
        *Text != 0 && *End == 0 && Text[0] != ' ' && Text[0] != '-' && Text[0] != '+';
    // On overflow strtoull still consumes all the digits, so 2^64 arrives here as whole with
    // ERANGE set, while 2^64-1 passes as a number.
    if (Whole && errno == ERANGE) {
      EXPECT_EQ(Read, platform::NumberRead::OutOfRange);
    } else if (Whole) {
      ASSERT_EQ(Read, platform::NumberRead::Number);
      EXPECT_EQ(Value, Expected);
    } else {
      EXPECT_EQ(Read, platform::NumberRead::NotANumber);
      EXPECT_EQ(Value, 12345u) << "nothing written";
    }
  }
}

TEST(ScenarioOptions, SetupPatchesStayInsideTheData) {
  Scenario S;
  std::string Error;
  ASSERT_TRUE(Parse("--setup-byte 510=0 --setup-byte 612=9", &S, &Error)) << Error;
  std::vector<UINT8> Data(platform::DefaultSetupSize, 0xAA);
  platform::DefaultSetupData(Data.data());
  EXPECT_EQ(Data[510], 1u);
  platform::TextBuffer Reason;
  Reason.Clear();
  ASSERT_TRUE(platform::ApplySetupPatches(S, Data.data(), Data.size(), &Reason));
  EXPECT_EQ(Data[510], 0u);
  EXPECT_EQ(Data[612], 9u);
  // A 600-byte Setup has byte 510 but not 612: refused, and nothing written.
  std::vector<UINT8> Short(600, 0x55);
  // The patch at 510 comes first in the list and would fit, so an untouched buffer means that the
  // offsets are checked before the first byte is written.
  EXPECT_FALSE(platform::ApplySetupPatches(S, Short.data(), Short.size(), &Reason));
  EXPECT_STREQ(Reason.Text, "Setup offset 612 is past the 600-byte Setup data");
  EXPECT_EQ(Short, std::vector<UINT8>(600, 0x55));
}

} // namespace
