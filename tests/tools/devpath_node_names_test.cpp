// Node texts Name(...) that name no keyword: devpath converts them as the
// library does (a file path node of the whole text) and warns; --strict
// refuses them.
#include <gtest/gtest.h>

#include <string>

#include "tests/testing/tool_run.h"

namespace {

using testing_tools::RunShell;
using testing_tools::ToolRun;

// Text serves twice, as the argument given to the tool and as the quoted part of the expected
// message, so Warning holds only what follows that quote. Neither pointer may be null, since the
// loop reads through both.
struct NameCase {
  const char *Text;
  const char *Warning; // after "devpath: warning: text "TEXT": "; empty: none
};

// Node numbers count from one: in the Ramdisk row PciRoot is 1, Pci is 2 and Ramdisk is 3. Case
// matters, as SCSI is refused where Scsi is the standard text. The last row shows that parentheses
// alone bring no warning when the text starts as a file path.
const NameCase Cases[] = {
    {"HD(1,GPT,0FC63DAF-8483-4772-8E79-3D69D8477DE4,0x800,0x100000)/File(\\EFI\\BOOT\\BOOTX64.EFI)",
     "node 2 \"File(\\EFI\\BOOT\\BOOTX64.EFI)\" names no keyword and becomes a file path node of "
     "that text; the standard text is \"\\EFI\\BOOT\\BOOTX64.EFI\""},
    {"FvVol(7cb8bdc9-f8eb-4f34-aaea-3ee4af6516a1)/FvFile(462caa21-7614-4503-836e-8ab6f4662331)",
     "node 1 \"FvVol(7cb8bdc9-f8eb-4f34-aaea-3ee4af6516a1)\" names no keyword and becomes a file "
     "path node of that text; the standard text is \"Fv(7cb8bdc9-f8eb-4f34-aaea-3ee4af6516a1)\""},
    {"PciRoot(0x0)/Pci(0x2,0x0)/Ramdisk(0x1000,0x2000,0)",
     "node 3 \"Ramdisk(0x1000,0x2000,0)\" names no keyword and becomes a file path node of that "
     "text; the standard text is \"RamDisk(0x1000,0x2000,0)\""},
    {"PciRoot(0x0)/UartFlowControl(Hardware)",
     "node 2 \"UartFlowControl(Hardware)\" names no keyword and becomes a file path node of that "
     "text; the standard text is \"UartFlowCtrl(Hardware)\""},
    {"PciRoot(0x0)/Pci(0x1,0x0)/SCSI(0,0)",
     "node 3 \"SCSI(0,0)\" names no keyword and becomes a file path node of that text; the "
     "standard text is \"Scsi(0,0)\""},
    {"Frobnicate(1)", "node 1 \"Frobnicate(1)\" names no keyword and becomes a file path node of "
                      "that text"},
    // Keywords and plain file paths are what they say.
    {"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)", ""},
    {"\\EFI\\BOOT\\BOOTX64.EFI", ""},
    {"\\EFI\\a(b)", ""},
};

std::string Devpath(const std::string &Options, const std::string &Text) {
  // Text goes between single quotes unescaped, so backslashes and parentheses reach the tool
  // unchanged, but a row that held a single quote would end the quoting early.
  return "'" + testing_tools::Tool("devpath") + "' " + Options + " -- '" + Text + "'";
}

TEST(DevpathNodeNamesTest, WarnsOfNamesThatAreNoKeywordAndStrictRefuses) {
  for (const NameCase &Case : Cases) {
    SCOPED_TRACE(Case.Text);
    // An empty Warning has to stay wholly empty, without the prefix, because the test below uses
    // it to decide whether strict mode must accept the text.
    const std::string Warning = *Case.Warning == 0 ? ""
                                                   : std::string("devpath: warning: text \"") +
                                                         Case.Text + "\": " + Case.Warning + "\n";
    ToolRun Plain = RunShell(Devpath("", Case.Text));
    EXPECT_EQ(Plain.Exit, 0);
    EXPECT_EQ(Plain.Err, Warning);
    EXPECT_EQ(testing_tools::LineCount(Plain.Out), 1u);
    ToolRun Strict = RunShell(Devpath("--strict", Case.Text));
    if (Warning.empty()) {
      EXPECT_EQ(Strict.Exit, 0);
      // For accepted texts strict mode may change nothing in the output.
      EXPECT_EQ(Strict.Out, Plain.Out);
      continue;
    }
    EXPECT_EQ(Strict.Exit, 1);
    EXPECT_EQ(Strict.Out, "");
    // The refusal is the same sentence without "warning: ", so one table row checks both modes.
    EXPECT_EQ(Strict.Err,
              "devpath: text \"" + std::string(Case.Text) + "\": " + Case.Warning + "\n");
  }
}

// The standard text that the warning gives converts without a warning.
TEST(DevpathNodeNamesTest, StandardTextGivenConvertsCleanly) {
  ToolRun Standard = RunShell(Devpath("--strict", "PciRoot(0x0)/UartFlowCtrl(Hardware)"));
  EXPECT_EQ(Standard.Exit, 0) << Standard.Err;
  EXPECT_EQ(Standard.Err, "");
}

// The four-line form holds a description or a path with a line break in it
// on its line.
TEST(DevpathNodeNamesTest, LoadOptionLinesEscapeOutsideText) {
  const std::string Option = ::testing::TempDir() + "devpath_escape_option.bin";
  // The shell's printf turns the two characters \n into a real line break, which command
  // substitution keeps because it is not at the end. The option is binary, so it goes straight to
  // a file that the second command reads.
  ToolRun Made = RunShell("'" + testing_tools::Tool("devpath") +
                          "' --make-load-option \"$(printf "
                          "'two\\nlines')\" '\\a' > '" +
                          Option + "'");
  ASSERT_EQ(Made.Exit, 0) << Made.Err;
  ToolRun Decoded =
      RunShell("'" + testing_tools::Tool("devpath") + "' --load-option '" + Option + "'");
  EXPECT_EQ(Decoded.Exit, 0);
  // The line break comes back as a backslash and an n, which keeps the output at four lines.
  EXPECT_EQ(Decoded.Out, "attributes 0x00000001 (ACTIVE)\ndescription two\\nlines\npath \\a\n"
                         "optional data \n");
  std::remove(Option.c_str());
}

} // namespace
