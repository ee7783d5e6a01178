// dxesim's arguments and input files as a careless or hostile user gives
// them: each is refused with exit 2 and one line, or taken as documented.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/testing/tool_run.h"

namespace {

using testing_tools::LineCount;
using testing_tools::RunShell;
using testing_tools::ToolRun;

// The shell splits the arguments at spaces, which the tests rely on: "--without pcd status-code"
// arrives as three words.
ToolRun Dxesim(const std::string &Arguments) {
  return RunShell(testing_tools::Tool("dxesim") + " " + Arguments);
}

// A file of Size bytes that takes no disk space.
std::string SparseFile(const std::string &Name, off_t Size) {
  // Creates the file with the one byte 'M' and then stretches it to Size; the added range reads as
  // zeros. An image made this way starts like an 'MZ' signature but does not complete it.
  const std::string Path = ::testing::TempDir() + Name;
  std::ofstream(Path, std::ios::binary).put('M');
  EXPECT_EQ(truncate(Path.c_str(), Size), 0);
  return Path;
}

// Checks for a quick exit with status 2, one line on standard error that contains Message, and
// nothing on standard output.
void ExpectRefused(const std::string &Arguments, const std::string &Message) {
  SCOPED_TRACE(Arguments);
  // The steady clock is not moved by changes of the system time. The five seconds cover the whole
  // run, the start of the shell included, so they are a loose bound that reading an endless device
  // would break.
  const auto Start = std::chrono::steady_clock::now();
  const ToolRun Run = Dxesim(Arguments);
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(5))
      << "refused before reading";
  EXPECT_EQ(Run.Exit, 2);
  EXPECT_EQ(LineCount(Run.Err), 1u) << Run.Err;
  EXPECT_NE(Run.Err.find(Message), std::string::npos) << Run.Err;
  EXPECT_TRUE(Run.Out.empty());
}

TEST(DxesimInputs, FilesThatAreNoRegularFileOrTooLargeAreRefusedBeforeTheyAreRead) {
  const std::string Fifo = ::testing::TempDir() + "dxesim_fifo";
  // A pipe left by an earlier run would make mkfifo fail, because it does not replace an existing
  // name.
  unlink(Fifo.c_str());
  // No one opens the writing end, so a tool that simply opened this path for reading would wait
  // for a writer; the type has to be found out first.
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
  // 67,108,865 bytes, one more than the 64 MiB cap. FullImage sits exactly on the cap and BigSetup
  // is one byte over 1 MiB.
  const std::string BigImage = SparseFile("dxesim_big.efi", (64 << 20) + 1);
  const std::string FullImage = SparseFile("dxesim_64m.efi", 64 << 20); // at the cap: read, parsed
  const std::string BigSetup = SparseFile("dxesim_big_setup.bin", (1 << 20) + 1);
  // Each path is tried as the image and as the Setup file, with the same words around a different
  // noun. /proc/self/mem can be opened, but reading at address 0 fails, hence "cannot read" where
  // the nonexistent path gives "cannot open".
  struct Case {
    std::string Path;
    const char *Before, *After; // the message around "image 'PATH'"
  } Cases[] = {
      {::testing::TempDir(), "", " is a directory"},
      {"/dev/zero", "", " is a device"},
      {Fifo, "", " is a pipe"},
      {"/proc/self/mem", "cannot read ", ": Input/output error"},
      {"/nonexistent/input", "cannot open ", ": No such file or directory"},
  };
  for (const Case &C : Cases) {
    // The inner parentheses make a std::string first; without them two character pointers would be
    // added, which does not compile.
    ExpectRefused(C.Path, C.Before + ("image '" + C.Path + "'") + C.After);
    ExpectRefused("--setup " + C.Path, C.Before + ("Setup file '" + C.Path + "'") + C.After);
  }
  ExpectRefused(BigImage, "is larger than the 64 MiB allowed");
  // Passes the size check, so the refusal comes from the parser, which finds 'M' followed by a
  // zero.
  ExpectRefused(FullImage, "no 'MZ' DOS signature");
  ExpectRefused("--setup " + BigSetup, "is larger than the 1 MiB allowed");
  unlink(Fifo.c_str());
}

TEST(DxesimInputs, OptionsTakeAnEqualsSignAsWellAsASpace) {
  // Each row is one setting in its spaced and its joined spelling. In "--setup-byte=510=0" the
  // first equals sign ends the option name and the second belongs to the value.
  const std::vector<std::string> Spellings[] = {
      {"--board Pelquin", "--board=Pelquin"},
      {"--without pcd --late awaited", "--without=pcd --late=awaited"},
      {"--fail-alloc 2", "--fail-alloc=2"},
      {"--setup-byte 510=0", "--setup-byte=510=0"},
      {"--gcd-preset-type 0xFEDC7000=reserved", "--gcd-preset-type=0xFEDC7000=reserved"},
      {"--time-limit 5", "--time-limit=5"},
      {"--memory-limit 512", "--memory-limit=512"},
  };
  // Picks the parts of a report that the two spellings must agree on. at() throws for a missing
  // key, so a renamed key fails the test instead of comparing two nulls.
  auto Essentials = [](const nlohmann::json &R) {
    nlohmann::json Kept = nlohmann::json::array();
    for (const char *Key : {"board", "protocols", "fail_allocation", "entry", "gcd_windows"})
      Kept.push_back(R.at(Key));
    // port_enable may be absent from the policy, and null then stands for it on both sides.
    Kept.push_back(R.at("policy").value("port_enable", nlohmann::json()));
    return Kept;
  };
  for (const std::vector<std::string> &Pair : Spellings) {
    SCOPED_TRACE(Pair[1]);
    const ToolRun Spaced = Dxesim("--json " + Pair[0]);
    const ToolRun Joined = Dxesim("--json " + Pair[1]);
    // Both runs must have succeeded before their output is parsed, as parse() throws on empty
    // output.
    ASSERT_EQ(Spaced.Exit, 0) << Spaced.Err;
    ASSERT_EQ(Joined.Exit, 0) << Joined.Err;
    EXPECT_EQ(Essentials(nlohmann::json::parse(Spaced.Out)),
              Essentials(nlohmann::json::parse(Joined.Out)));
  }
  // The joined form reaches the run: the Pelquin board is not Kelvra's.
  EXPECT_EQ(nlohmann::json::parse(Dxesim("--json --board=Pelquin").Out)["board"], "Pelquin");
}

TEST(DxesimInputs, ArgumentErrorsSayWhatIsWrong) {
  // The first two numbers do not fit in 64 bits: the largest value is 18446744073709551615, and
  // 0x10000000000000000 is one above it. The limit rows lie one step outside each end of the
  // allowed range, such as 63 and 1048577 for 64 to 1048576.
  struct Case {
    std::string Arguments;
    const char *Message;
  } Cases[] = {
      {"--fail-alloc 99999999999999999999", "--fail-alloc '99999999999999999999' is out of range"},
      {"--fail-alloc=0x10000000000000000", "is out of range"},
      {"--setup-byte 99999999999999999999=1",
       "Setup offset '99999999999999999999' is out of range"},
      {"--fail-alloc 12abc", "'12abc' is not a number"},
      {"--time-limit 0", "--time-limit takes 1 to 3600 seconds"},
      {"--time-limit 3601", "--time-limit takes 1 to 3600 seconds"},
      {"--memory-limit 63", "--memory-limit takes 64 to 1048576 MiB"},
      {"--memory-limit 1048577", "--memory-limit takes 64 to 1048576 MiB"},
      {"--without pcd status-code",
       "'status-code' is taken for the image: --without and --late take one protocol each"},
      {"--late=awaited,pcd", "unknown protocol 'awaited,pcd'"},
  };
  for (const Case &C : Cases)
    ExpectRefused(C.Arguments, C.Message);
}

TEST(DxesimInputs, AFailingAllocationPastTheRunIsReportedAsNotReached) {
  // Allocation 5000 lies beyond the run, so this run fails nothing and gives the true number of
  // allocations, which the next two runs use as their boundary.
  const nlohmann::json Far = nlohmann::json::parse(Dxesim("--json --fail-alloc 5000").Out);
  EXPECT_EQ(Far["fail_allocation"], 5000);
  EXPECT_EQ(Far["fail_allocation_reached"], false);
  const uint64_t Made = Far["allocations_from_entry"].get<uint64_t>();
  // Stops the test if the count is too small to be a useful boundary.
  ASSERT_GT(Made, 1u);
  EXPECT_EQ(Far["pool"]["failed_allocations"], 0);
  // The last allocation the run makes is reached; one past it is not.
  const nlohmann::json Last =
      nlohmann::json::parse(Dxesim("--json --fail-alloc " + std::to_string(Made)).Out);
  EXPECT_EQ(Last["fail_allocation_reached"], true);
  // Allocations are counted from 1: if Made were 40, number 40 would fail and number 41 would not
  // be reached.
  EXPECT_EQ(Last["pool"]["failed_allocations"], 1);
  const nlohmann::json Past =
      nlohmann::json::parse(Dxesim("--json --fail-alloc " + std::to_string(Made + 1)).Out);
  EXPECT_EQ(Past["fail_allocation_reached"], false);
  // Null says that no failure was asked for, which false would confuse with one that was not
  // reached.
  EXPECT_EQ(nlohmann::json::parse(Dxesim("--json").Out)["fail_allocation_reached"], nullptr);

  // The text report must name both the number asked for and the number made.
  const ToolRun Text = Dxesim("--fail-alloc 5000");
  EXPECT_NE(Text.Out.find("allocation 5000 from the entry was to fail, but the run made only " +
                          std::to_string(Made)),
            std::string::npos);
  const ToolRun Reached = Dxesim("--fail-alloc 1");
  EXPECT_NE(Reached.Out.find("; allocation 1 from the entry fails"), std::string::npos);
}

TEST(DxesimInputs, HelpListsTheExitCodes) {
  const ToolRun Run = Dxesim("--help");
  EXPECT_EQ(Run.Exit, 0);
  // Neighbouring literals without a comma join into one string, so the line for status 1 is a
  // single entry.
  for (const char *Line : {"Exit status:", "  0  the run finished",
                           "  1  the run finished and the "
                           "simulator found errors",
                           "  2  bad arguments", "  3  the run was stopped", "--time-limit SECONDS",
                           "--memory-limit MiB", "--version"})
    EXPECT_NE(Run.Out.find(Line), std::string::npos) << Line;
}

} // namespace
