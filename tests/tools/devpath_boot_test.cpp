// devpath boot, run as a built binary over scratch efivars directories and
// disk images made by the partition table tools.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/testing/tool_run.h"

namespace {

namespace fs = std::filesystem;
using testing_tools::RunShell;
using testing_tools::ToolRun;

// Runs devpath's boot commands over a scratch directory of ordinary files in place of efivarfs,
// and checks the exit code, both output streams and the bytes left in the files. BootTest makes
// the directory anew for each test, and Boot adds the option that points devpath at it. Comparing
// a Snapshot from before a command with one from after shows that a refused or dry run wrote
// nothing. Tests that need the immutable flag or setpriv skip where these are not to be had.
// Suffix is the EFI global variable GUID, which efivarfs appends to the variable's name.
const std::string Suffix = "-8be4df61-93ca-11d2-aa0d-00e098032b8c";

// A single quote cannot stand inside single quotes, so each one closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'. Backslashes in EFI paths pass through
// unchanged.
std::string Quote(const std::string &Text) {
  std::string Quoted = "'";
  for (char C : Text)
    Quoted += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Quoted + "'";
}

// Each argument is quoted, so one with a tab or a blank stays one word. No redirection is added,
// which lets callers put setpriv or an environment assignment in front.
std::string Command(const std::vector<std::string> &Args) {
  std::string Line = Quote(testing_tools::Tool("devpath"));
  for (const std::string &Arg : Args)
    Line += " " + Quote(Arg);
  return Line;
}

// With /dev/null as input, a command that tried to read would meet the end at once instead of
// waiting for a terminal.
ToolRun Devpath(const std::vector<std::string> &Args) {
  return RunShell(Command(Args) + " </dev/null");
}

// The sbin directories are tried as well, since PATH often leaves them out.
bool HaveTool(const char *Name) {
  return RunShell(std::string("command -v ") + Name + " >/dev/null || test -x /usr/sbin/" + Name +
                  " || test -x /sbin/" + Name)
             .Exit == 0;
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const fs::path &Path) {
  std::ifstream File(Path, std::ios::binary);
  std::ostringstream Contents;
  Contents << File.rdbuf();
  return Contents.str();
}

void WriteFile(const fs::path &Path, const std::string &Bytes) {
  // The unnamed stream closes the file at the end of the statement, so a command started next sees
  // all the bytes.
  std::ofstream(Path, std::ios::binary) << Bytes;
}

std::string Hex(const std::string &Bytes) {
  static const char Digits[] = "0123456789abcdef";
  std::string Text;
  // The byte must be unsigned: where char is signed, 0xFF would be negative and index in front of
  // Digits.
  for (unsigned char Byte : Bytes) {
    Text += Digits[Byte >> 4];
    Text += Digits[Byte & 0xF];
  }
  return Text;
}

// Every file of the directory and its bytes: what "nothing written" compares.
std::map<std::string, std::string> Snapshot(const fs::path &Dir) {
  // The map sorts by name, so two snapshots compare equal whatever order the directory is read in,
  // and a leftover temporary file shows as an extra key.
  std::map<std::string, std::string> Files;
  for (const auto &Entry : fs::directory_iterator(Dir))
    Files[Entry.path().filename().string()] = ReadFile(Entry.path());
  return Files;
}

// Counts line feeds, so a message without a final one counts as no line.
size_t Lines(const std::string &Text) {
  return testing_tools::LineCount(Text);
}

// Images and other input files go in Root, beside efivars and not inside it, so that they do not
// show up in a Snapshot of Vars.
class BootTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string Template = ::testing::TempDir() + "devpath_boot_XXXXXX";
    ASSERT_NE(mkdtemp(Template.data()), nullptr);
    Root = Template;
    Vars = Root / "efivars";
    fs::create_directory(Vars);
  }
  void TearDown() override {
    // A file with the immutable flag cannot be deleted even by root, so a test that stopped early
    // would make remove_all fail. Where chattr does not work, its complaint is dropped.
    RunShell("chattr -R -i " + Quote(Root.string()) + " 2>/dev/null");
    fs::remove_all(Root);
  }

  fs::path VarPath(const std::string &Name) const { return Vars / (Name + Suffix); }

  // A variable file as efivarfs shows it: attributes 0x07, then Data.
  void PutVariable(const std::string &Name, const std::string &Data) {
    // The length 4 is given because the literal has NUL bytes in it; the attributes are a 32-bit
    // little-endian number.
    WriteFile(VarPath(Name), std::string("\x07\0\0\0", 4) + Data);
  }

  ToolRun Boot(std::vector<std::string> Args) {
    Args.insert(Args.begin(), "boot");
    // Passing the directory on each call keeps the tests off the machine's own boot variables.
    Args.push_back("--efivars");
    Args.push_back(Vars.string());
    return Devpath(Args);
  }

  ToolRun Create(const std::string &Label, std::vector<std::string> More = {}) {
    std::vector<std::string> Args = {"create", "--label", Label};
    // devpath refuses --path together with --disk, so the default path is left out when More names
    // a disk. Otherwise the label "second" gives \EFI\second.efi.
    if (std::find(More.begin(), More.end(), "--disk") == More.end())
      Args.insert(Args.end(), {"--path", "\\EFI\\" + Label + ".efi"});
    Args.insert(Args.end(), More.begin(), More.end());
    return Boot(Args);
  }

  fs::path Root;
  fs::path Vars;
};

// create, order, next, timeout, deactivate and delete, as list shows them
// and as the variable files hold them.
TEST_F(BootTest, CommandsChangeTheVariablesAsListShows) {
  ASSERT_EQ(Create("first", {"--optional-text", "ab"}).Exit, 0);
  ToolRun Second = Create("second");
  ASSERT_EQ(Second.Exit, 0) << Second.Err;
  EXPECT_EQ(Second.Out, "Boot0001* second\t\\EFI\\second.efi\n");
  // After the four attribute bytes come 16-bit little-endian numbers, here 1 and then 0: a new
  // entry goes to the front of the order.
  EXPECT_EQ(Hex(ReadFile(VarPath("BootOrder"))), "07000000"
                                                 "0100"
                                                 "0000");
  EXPECT_EQ(Boot({"timeout", "5"}).Exit, 0);
  EXPECT_EQ(Hex(ReadFile(VarPath("Timeout"))), "07000000"
                                               "0500");
  // BootNext is pointed at entry 1 so that the later delete of that entry has a reference to
  // remove.
  EXPECT_EQ(Boot({"next", "1"}).Exit, 0);
  EXPECT_EQ(Boot({"order", "0,1"}).Exit, 0);
  EXPECT_EQ(Boot({"deactivate", "0000"}).Exit, 0);
  ToolRun List = Boot({"list", "-v"});
  EXPECT_EQ(List.Exit, 0) << List.Err;
  // The text ab is stored as UTF-16 with a closing NUL, hence 610062000000. The star marks an
  // active entry, so Boot0000 has lost it.
  EXPECT_EQ(List.Out, "BootNext: 0001\n"
                      "Timeout: 5 seconds\n"
                      "BootOrder: 0000,0001\n"
                      "Boot0000  first\t\\EFI\\first.efi\tattributes 0x00000000\toptional data "
                      "610062000000 (text \"ab\")\n"
                      "Boot0001* second\t\\EFI\\second.efi\tattributes 0x00000001 (ACTIVE)\t"
                      "optional data (none)\n");
  // Delete takes the number out of BootOrder and BootNext too.
  EXPECT_EQ(Boot({"delete", "0001"}).Exit, 0);
  EXPECT_EQ(Boot({"activate", "0"}).Exit, 0);
  EXPECT_EQ(Boot({"list"}).Out, "Timeout: 5 seconds\nBootOrder: 0000\n"
                                "Boot0000* first\t\\EFI\\first.efi\n");
  // The variable held only the deleted number, so its file must be gone, not left without data.
  EXPECT_FALSE(fs::exists(VarPath("BootNext")));
  EXPECT_FALSE(fs::exists(VarPath("Boot0001")));
  // The last number out of BootOrder removes it; the entry takes the first free number.
  EXPECT_EQ(Boot({"delete", "0"}).Exit, 0);
  EXPECT_FALSE(fs::exists(VarPath("BootOrder")));
  EXPECT_EQ(Create("again", {"--no-order"}).Out, "Boot0000* again\t\\EFI\\again.efi\n");
  // With BootOrder still absent, the two files counted next are Timeout and Boot0000.
  EXPECT_FALSE(fs::exists(VarPath("BootOrder")));
  // No temporary file of the renames is left.
  EXPECT_EQ(Snapshot(Vars).size(), 2u);
}

TEST_F(BootTest, ShowAndJsonAgreeWithTheEntry) {
  // The tab in the label reaches both the description and the default path; in the generic path
  // below it is the 0900 after 6200.
  ASSERT_EQ(Create("tab\there", {"--optional-data", "01ff", "--inactive"}).Exit, 0);
  ToolRun Show = Boot({"show", "0"});
  EXPECT_EQ(Show.Exit, 0) << Show.Err;
  // A control character in a file path name gives the path's generic form.
  EXPECT_EQ(Show.Out, "attributes 0x00000000\ndescription tab\\there\npath "
                      "MediaPath(0x4,5C004500460049005C00740061006200090068006500720065002E00650066"
                      "0069000000)\noptional data 01ff\n");
  nlohmann::json Listed = nlohmann::json::parse(Boot({"list", "--json"}).Out);
  EXPECT_EQ(Listed["BootOrder"], nlohmann::json::array({"0000"}));
  EXPECT_EQ(Listed["BootNext"], nullptr);
  ASSERT_EQ(Listed["entries"].size(), 1u);
  // The parsed value still holds a backslash and a t, not a tab: the description is escaped before
  // it is written as a JSON string.
  EXPECT_EQ(Listed["entries"][0]["description"], "tab\\there");
  EXPECT_EQ(Listed["entries"][0]["active"], false);
  EXPECT_EQ(Listed["entries"][0]["optional_data"], "01ff");
}

// The plan a command would run, and nothing written.
TEST_F(BootTest, DryRunPrintsTheWritesInOrderAndWritesNothing) {
  ASSERT_EQ(Create("old").Exit, 0);
  const auto Before = Snapshot(Vars);
  ToolRun Run = Create("new", {"--dry-run"});
  EXPECT_EQ(Run.Exit, 0) << Run.Err;
  ASSERT_EQ(Lines(Run.Out), 2u) << Run.Out;
  // The 40 characters end two digits short of the full attributes, so this checks the variable's
  // name and its place in the plan, not its data.
  EXPECT_EQ(Run.Out.substr(0, 40), "would write Boot0001 attributes 0x000000");
  EXPECT_NE(Run.Out.find("\nwould write BootOrder attributes 0x00000007 data 01000000\n"),
            std::string::npos);
  // Create writes the entry before the order, and delete takes the number out of the order before
  // the entry goes, so stopping between the steps leaves no order naming a missing entry.
  // BootOrder is deleted here, not rewritten, because 0 was its only number.
  nlohmann::json Plan = nlohmann::json::parse(Boot({"delete", "0", "--dry-run", "--json"}).Out);
  EXPECT_EQ(Plan["steps"], nlohmann::json::parse(R"([{"action":"delete","variable":"BootOrder"},
                                                     {"action":"delete","variable":"Boot0000"}])"));
  EXPECT_EQ(Snapshot(Vars), Before);
}

// An entry that is no load option is listed as unreadable; the rest still is.
TEST_F(BootTest, ListShowsAnUnreadableEntryAndTheRest) {
  ASSERT_EQ(Create("good").Exit, 0);
  // The six bytes are the option's attributes and a path length of 0x40, and the data ends where
  // the description should start, at offset 6.
  PutVariable("Boot0007", std::string("\x01\0\0\0\x40\0", 6));
  PutVariable("BootNext", std::string("\x01", 1));
  ToolRun List = Boot({"list"});
  // The exit code reports the bad variables although the readable part was printed; the complaints
  // go to standard error, one line for each.
  EXPECT_EQ(List.Exit, 1);
  EXPECT_EQ(List.Out, "BootOrder: 0000\nBoot0000* good\t\\EFI\\good.efi\nBoot0007  (unreadable)\n");
  EXPECT_NE(List.Err.find("BootNext: 1 bytes of data, not one 2-byte number"), std::string::npos);
  EXPECT_NE(List.Err.find("Boot0007: not a load option: description at offset 6"),
            std::string::npos)
      << List.Err;
  EXPECT_EQ(Lines(List.Err), 2u);
}

// Says is a piece of the message, looked for anywhere in standard error. Exit 2 goes with
// arguments refused for their form, such as 12345 or a number given twice, and 1 with, for
// example, an entry that does not exist or a disk without a table.
struct BadInput {
  const char *Name;
  std::vector<std::string> Args;
  int Exit;
  const char *Says;
};

// Each refused with one line and nothing written.
TEST_F(BootTest, BadInputIsRefusedWithOneLineAndNothingWritten) {
  ASSERT_EQ(Create("only").Exit, 0);
  const fs::path NoTable = Root / "blank.img";
  // The cases with a bad loader name this blank image too, yet expect the complaint about the
  // loader: that argument must be checked before the disk is searched for a table.
  WriteFile(NoTable, std::string(1 << 20, '\0'));
  const fs::path Big = Root / "big.bin";
  // One byte over the limit; the file of exactly 65536 bytes is tried after the loop.
  WriteFile(Big, std::string(64 * 1024 + 1, 'x'));
  const fs::path Fits = Root / "fits.bin";
  WriteFile(Fits, std::string(64 * 1024, 'x'));
  const BadInput Cases[] = {
      {"missing number", {"show", "0005"}, 1, "no entry Boot0005"},
      {"not a number", {"delete", "12345"}, 2, "not a boot entry number"},
      {"order names a missing entry", {"order", "0000,0003"}, 1, "no entry Boot0003"},
      {"order twice", {"order", "0,0"}, 2, "0000 given twice"},
      {"next missing", {"next", "0009"}, 1, "no entry Boot0009"},
      {"timeout too large", {"timeout", "65536"}, 2, "not a number of seconds"},
      {"no partition table",
       {"create", "--label", "x", "--disk", NoTable.string(), "--part", "1", "--loader", "\\a.efi"},
       1,
       "no partition table found"},
      {"relative loader",
       {"create", "--label", "x", "--disk", NoTable.string(), "--part", "1", "--loader", "a.efi"},
       2,
       "not an absolute path"},
      {"slashes in the loader",
       {"create", "--label", "x", "--disk", NoTable.string(), "--part", "1", "--loader",
        "/a/b.efi"},
       2,
       "not an absolute path"},
      {"optional file over 64 KiB",
       {"create", "--label", "x", "--path", "\\a.efi", "--optional-file", Big.string()},
       2,
       "64 KiB"},
      {"two optional data",
       {"create", "--label", "x", "--path", "\\a.efi", "--optional-data", "00", "--optional-text",
        "t"},
       2,
       "give one of"},
      {"path with disk",
       {"create", "--label", "x", "--path", "\\a.efi", "--disk", NoTable.string()},
       2,
       "--path replaces"},
      {"strict and a node that is no keyword",
       {"create", "--label", "x", "--path", "PciRoot(0x0)/File(\\a.efi)", "--strict"},
       1,
       "names no keyword"},
  };
  // Taken once, after the entry "only" exists, so that each case is held against the same state
  // and no case can build on what another left.
  const auto Before = Snapshot(Vars);
  for (const BadInput &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ToolRun Run = Boot(Case.Args);
    EXPECT_EQ(Run.Exit, Case.Exit) << Run.Err;
    EXPECT_EQ(Lines(Run.Err), 1u) << Run.Err;
    EXPECT_NE(Run.Err.find(Case.Says), std::string::npos) << Run.Err;
    EXPECT_EQ(Run.Out, "");
    EXPECT_EQ(Snapshot(Vars), Before);
  }
  // 64 KiB itself is taken.
  EXPECT_EQ(Boot({"create", "--label", "x", "--path", "\\a.efi", "--optional-file", Fits.string(),
                  "--dry-run"})
                .Exit,
            0);
}

TEST_F(BootTest, OddBootOrderIsRefusedByWhatRewritesIt) {
  ASSERT_EQ(Create("one").Exit, 0);
  // Three bytes cannot be a list of 2-byte numbers.
  PutVariable("BootOrder", std::string("\0\0\0", 3));
  const auto Before = Snapshot(Vars);
  for (const std::vector<std::string> &Args :
       {std::vector<std::string>{"delete", "0"}, {"create", "--label", "x", "--path", "\\x.efi"}}) {
    SCOPED_TRACE(Args[0]);
    ToolRun Run = Boot(Args);
    EXPECT_EQ(Run.Exit, 1);
    EXPECT_EQ(Run.Err, "devpath boot: BootOrder: 3 bytes of data, an odd length\n");
    // Both commands change an entry as well as the order, so the order has to be read and refused
    // before the entry is touched.
    EXPECT_EQ(Snapshot(Vars), Before);
  }
}

// Needs no fixture, since neither directory exists and nothing is written.
TEST(BootDirectoryTest, MissingDirectoryIsRefused) {
  ToolRun Run = Devpath({"boot", "list", "--efivars", "/nonexistent/efivars"});
  EXPECT_EQ(Run.Exit, 2);
  EXPECT_EQ(Run.Err, "devpath boot: cannot read the efivars directory /nonexistent/efivars: No "
                     "such file or directory\n");
  // EFIVARFS_PATH chooses the directory as Linux tools take it.
  Run = RunShell("EFIVARFS_PATH=/nonexistent/other " + Command({"boot", "list"}));
  EXPECT_EQ(Run.Exit, 2);
  EXPECT_NE(Run.Err.find("/nonexistent/other"), std::string::npos);
}

// False also means that the file could not be opened or that its file system has no such flags, so
// only a true result says something definite.
bool Immutable(const fs::path &Path) {
  int File = open(Path.c_str(), O_RDONLY);
  int Flags = 0;
  bool Set = File >= 0 && ioctl(File, FS_IOC_GETFLAGS, &Flags) == 0 && (Flags & FS_IMMUTABLE_FL);
  if (File >= 0) close(File);
  return Set;
}

// As efivarfs makes them: the flag is cleared for the rewrite and set again.
TEST_F(BootTest, ImmutableVariableIsRewrittenAndStaysImmutable) {
  ASSERT_EQ(Create("one").Exit, 0);
  if (RunShell("chattr +i " + Quote(VarPath("Boot0000").string()) + " 2>/dev/null").Exit != 0)
    GTEST_SKIP() << "no immutable flag here (needs CAP_LINUX_IMMUTABLE and a file system with it)";
  // Makes sure that chattr really set the flag; without this, a failure of the same check after
  // the rewrite could not be blamed on devpath.
  ASSERT_TRUE(Immutable(VarPath("Boot0000")));
  ToolRun Run = Boot({"deactivate", "0"});
  EXPECT_EQ(Run.Exit, 0) << Run.Err;
  EXPECT_TRUE(Immutable(VarPath("Boot0000")));
  EXPECT_EQ(Boot({"list"}).Out, "BootOrder: 0000\nBoot0000  one\t\\EFI\\one.efi\n");
  // Without the right to clear the flag: refused, the entry unchanged.
  if (!HaveTool("setpriv")) GTEST_SKIP() << "no setpriv";
  const std::string Before = ReadFile(VarPath("Boot0000"));
  // With the capability out of the bounding set, starting a program no longer grants it, even to
  // root, so devpath runs without the right to clear the flag. The command is spelled out because
  // Boot leaves no room for a prefix.
  Run = RunShell("setpriv --bounding-set -linux_immutable " +
                 Command({"boot", "activate", "0", "--efivars", Vars.string()}));
  EXPECT_EQ(Run.Exit, 1);
  EXPECT_NE(Run.Err.find("cannot clear the immutable flag"), std::string::npos) << Run.Err;
  EXPECT_EQ(ReadFile(VarPath("Boot0000")), Before);
}

// A change that fails midway leaves each variable old or new: here the
// entry is new and complete, BootOrder old.
TEST_F(BootTest, FailureMidwayLeavesEachVariableOldOrNew) {
  ASSERT_EQ(Create("one").Exit, 0);
  if (RunShell("chattr +i " + Quote(VarPath("BootOrder").string()) + " 2>/dev/null").Exit != 0 ||
      !HaveTool("setpriv"))
    GTEST_SKIP() << "no immutable flag or no setpriv here";
  // Only BootOrder is locked. Create writes Boot0001 first and succeeds, then fails on the order,
  // which is the halfway state wanted here.
  const std::string Order = ReadFile(VarPath("BootOrder"));
  ToolRun Run = RunShell("setpriv --bounding-set -linux_immutable " +
                         Command({"boot", "create", "--label", "two", "--path", "\\two.efi",
                                  "--efivars", Vars.string()}));
  EXPECT_EQ(Run.Exit, 1);
  EXPECT_EQ(Lines(Run.Err), 1u);
  // The message has to name what was already written, since the new entry stays in place.
  EXPECT_NE(Run.Err.find("changed before it: Boot0001"), std::string::npos) << Run.Err;
  EXPECT_EQ(ReadFile(VarPath("BootOrder")), Order);
  EXPECT_EQ(Boot({"show", "1"}).Out,
            "attributes 0x00000001 (ACTIVE)\ndescription two\npath \\two.efi\noptional data \n");
}

// A directory that refuses new files refuses the write, and nothing changes.
TEST_F(BootTest, DirectoryThatRefusesWritesIsRefused) {
  ASSERT_EQ(Create("one").Exit, 0);
  const auto Before = Snapshot(Vars);
  // Permission bits do not stop root, so root needs the immutable flag on the directory, while
  // chmod is enough for other users. This Root hides the fixture's path of the same name.
  const bool Root = geteuid() == 0;
  const std::string Lock = Root ? "chattr +i " : "chmod a-w ";
  if (RunShell(Lock + Quote(Vars.string()) + " 2>/dev/null").Exit != 0)
    GTEST_SKIP() << "cannot make the directory refuse writes";
  // No Timeout exists yet, so the command has to create a file in the locked directory.
  ToolRun Run = Boot({"timeout", "3"});
  // Unlocked right after the run, because TearDown clears only the immutable flag and could not
  // delete files from a directory without write permission.
  RunShell((Root ? "chattr -i " : "chmod u+w ") + Quote(Vars.string()));
  EXPECT_EQ(Run.Exit, 1);
  EXPECT_EQ(Lines(Run.Err), 1u);
  EXPECT_NE(Run.Err.find("cannot write a new file in"), std::string::npos) << Run.Err;
  EXPECT_NE(Run.Err.find("nothing was changed"), std::string::npos);
  EXPECT_EQ(Snapshot(Vars), Before);
}

} // namespace
