// Bytes from outside in dxesim's output: an image's section names, a driver
// file's UI and version strings and the path named on the command line reach
// every line and the JSON report escaped, and every message stays one line.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "platform/driver_file.h"
#include "tests/testing/ffs_bytes.h"
#include "tests/testing/tool_run.h"
#include "tools/ffs_writer.h"

namespace {

using json = nlohmann::json;
using testing_tools::RunShell;
using testing_tools::Tool;
using testing_tools::ToolRun;

const std::string ImageDir = BP_TEST_IMAGE_DIR;
// A line feed, a terminal escape and a byte that is not UTF-8.
const std::string HostileName = "odd\nname\x1b[7m\xff";
// A raw string, so the backslashes are real characters: the line feed becomes the two characters
// \n, other bytes become \x and two upper-case digits, and the printable "[7m" stays as it is.
const std::string HostileNameEscaped = R"(odd\nname\x1B[7m\xFF)";

// Name may hold a line feed or bytes that are not UTF-8. The returned path is raw, so it must go
// through Quoted before it is put on a command line.
std::string Scratch(const std::string &Name, const testing_env::Bytes &Data) {
  const std::string Path = ::testing::TempDir() + Name;
  std::ofstream(Path, std::ios::binary)
      .write(reinterpret_cast<const char *>(Data.data()), Data.size());
  return Path;
}

// The shell quoting of any bytes.
std::string Quoted(const std::string &Text) {
  // Between single quotes the shell takes every byte literally except the quote itself. That one
  // closes the string, adds an escaped quote and opens the string again: a'b becomes 'a'\''b'.
  std::string Out = "'";
  for (char C : Text)
    Out += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Out + "'";
}

bool HasControlBytes(const std::string &Text) {
  // Leaves out the last byte, which is the newline that ends a message. Writing the bound as Index
  // + 1 keeps it right for empty text, where size() - 1 would wrap around. The cast matters too:
  // where char is signed, bytes from 0x80 up would be negative and count as control bytes.
  for (size_t Index = 0; Index + 1 < Text.size(); Index++)
    if (static_cast<unsigned char>(Text[Index]) < 0x20 && Text[Index] != '\t') return true;
  return false;
}

TEST(DxesimOutsideBytes, EachMisalignedOutPointerIsNamedInTheReport) {
  // Status 1, not 0: the run finishes, but the simulator records errors in it.
  const ToolRun Run = RunShell(Tool("dxesim") + " --json " + ImageDir + "/misaligned_pointers.efi");
  EXPECT_EQ(Run.Exit, 1) << Run.Err;
  const json R = json::parse(Run.Out, nullptr, false);
  ASSERT_FALSE(R.is_discarded()) << Run.Out.substr(0, 400);
  EXPECT_EQ(R["entry"]["status"], "EFI_SUCCESS") << "a call not refused, or a byte written";
  // The expected errors in the order they are reported, each as service, parameter and required
  // alignment in bytes. Attributes needs 4 because it is a 32-bit value.
  const std::vector<std::string> Refused = {
      "AllocatePool: Buffer 8",
      "CreateEvent: Event 8",
      "CreateEventEx: Event 8",
      "InstallProtocolInterface: Handle 8",
      "RegisterProtocolNotify: Registration 8",
      "LocateProtocol: Interface 8",
      "InstallMultipleProtocolInterfaces: Handle 8",
      "GetVariable: Attributes 4",
      "GetVariable: DataSize 8",
      "AllocateMemorySpace: BaseAddress 8",
      "GetMemorySpaceDescriptor: Descriptor 8",
  };
  // Equal sizes are needed before the loop uses one index for both lists.
  ASSERT_EQ(R["errors"].size(), Refused.size()) << R["errors"].dump();
  // The three groups catch the service, the parameter and the alignment. The last digit of the
  // address must be odd, so a report of an aligned or merely even address does not match.
  const std::regex Shape(R"((\w+): (\w+) at 0x[0-9A-F]+[13579BDF] is not (\d)-byte aligned)");
  for (size_t Index = 0; Index < Refused.size(); Index++) {
    SCOPED_TRACE(Refused[Index]);
    std::smatch Match;
    // The match results point into this string, so it needs a name and must outlive them.
    const std::string Error = R["errors"][Index].get<std::string>();
    ASSERT_TRUE(std::regex_match(Error, Match, Shape)) << Error;
    EXPECT_EQ(Match[1].str() + ": " + Match[2].str() + " " + Match[3].str(), Refused[Index]);
  }
}

// The notes quote section names; the report keeps them escaped in both forms.
TEST(DxesimOutsideBytes, ASectionNameThatIsNotUtf8IsEscaped) {
  const std::string Image = ImageDir + "/non_utf8_section.efi";
  const std::string Note = R"(section '\x1B[1m\xFF' is both writable and executable)";
  const ToolRun Json = RunShell(Tool("dxesim") + " --json " + Image);
  ASSERT_EQ(Json.Exit, 0) << Json.Err;
  // The parser also rejects bytes that are not UTF-8, so a raw 0xFF from the section name would
  // show up here as a discarded value.
  const json R = json::parse(Json.Out, nullptr, false);
  ASSERT_FALSE(R.is_discarded()) << Json.Out.substr(0, 400);
  // Compares the whole array, so a second note would fail the test as well.
  EXPECT_EQ(R["image"]["notes"], json::array({Note}));
  const ToolRun Text = RunShell(Tool("dxesim") + " " + Image);
  EXPECT_EQ(Text.Exit, 0) << Text.Err;
  EXPECT_NE(Text.Out.find("image note: " + Note + "\n"), std::string::npos) << Text.Out;
  // The escaped name in the note is not enough: a raw escape byte must not appear anywhere else in
  // the report either.
  EXPECT_EQ(Text.Out.find('\x1b'), std::string::npos);
}

// A path of any bytes: named escaped in a refusal's one line, and in the
// report, which stays valid JSON.
TEST(DxesimOutsideBytes, AHostilePathIsEscapedInRefusalsAndReports) {
  // One image the tool refuses and one it runs, each saved under a hostile name, so that both the
  // error path and the report have to print that name.
  const testing_env::Bytes Refused =
      testing_env::ReadBytes(ImageDir + "/non_utf8_entry_section.efi");
  const testing_env::Bytes Runs = testing_env::ReadBytes(ImageDir + "/non_utf8_section.efi");
  const std::string Bad = Scratch(HostileName + "_refused.efi", Refused);
  const std::string Good = Scratch(HostileName + "_runs.efi", Runs);
  // The last row names an image that runs, which leaves the time limit as the only thing to
  // refuse; the hostile text is then an option value and not a path.
  struct Case {
    const char *Label;
    std::string Arguments;
    int Exit;
  } Cases[] = {
      {"refused image", Quoted(Bad), 2},
      {"missing file", Quoted(Bad + ".gone"), 2},
      {"bad option value", "--time-limit " + Quoted(HostileName) + " " + Quoted(Good), 2},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Label);
    const ToolRun Run = RunShell(Tool("dxesim") + " " + C.Arguments);
    EXPECT_EQ(Run.Exit, C.Exit) << Run.Err;
    EXPECT_EQ(testing_tools::LineCount(Run.Err), 1u) << Run.Err;
    // Together with the line count, this shows that the one line feed in the message is the one
    // that ends it.
    EXPECT_FALSE(HasControlBytes(Run.Err)) << Run.Err;
    EXPECT_NE(Run.Err.find(HostileNameEscaped), std::string::npos) << Run.Err;
  }
  const ToolRun Json = RunShell(Tool("dxesim") + " --json " + Quoted(Good));
  ASSERT_EQ(Json.Exit, 0) << Json.Err;
  const json R = json::parse(Json.Out, nullptr, false);
  ASSERT_FALSE(R.is_discarded()) << Json.Out.substr(0, 400);
  // Parsing has already undone JSON's own escapes, so the backslashes seen here are part of the
  // stored value. The temporary directory is expected unchanged, so its path must hold nothing
  // that needs escaping.
  EXPECT_EQ(R["image"]["path"], ::testing::TempDir() + HostileNameEscaped + "_runs.efi");
  const ToolRun Text = RunShell(Tool("dxesim") + " " + Quoted(Good));
  // Searching backwards from position 0 can match only at the very start, so this tests the
  // beginning of the report.
  EXPECT_EQ(
      Text.Out.rfind("dxesim: " + ::testing::TempDir() + HostileNameEscaped + "_runs.efi on", 0),
      0u)
      << Text.Out.substr(0, 200);
}

// A driver file's UI and version strings: control characters and a lone
// surrogate come out escaped, on the file's one line of the text report.
TEST(DxesimOutsideBytes, UiAndVersionStringsAreEscaped) {
  const testing_env::Bytes Image = testing_env::ReadBytes(BP_IMAGE_PATH);
  const std::u16string Ui = u"Board\nPolicy\x1b[5m";
  std::u16string Version = u"1.0";
  Version += static_cast<char16_t>(0xD800);
  // The file keeps the driver's own DEPEX and image, so it runs as usual and only the two strings
  // are odd. The 7 is the build number expected in the text line below.
  const std::string Path =
      Scratch("hostile_strings.ffs",
              fvtools::BuildFfsFile(
                  gBoardPolicyDxeFileGuid, EFI_FV_FILETYPE_DRIVER,
                  {fvtools::BuildSection(EFI_SECTION_DXE_DEPEX, fvtools::BoardPolicyDepex()),
                   fvtools::BuildSection(EFI_SECTION_PE32, Image),
                   fvtools::BuildSection(EFI_SECTION_USER_INTERFACE, fvtools::Ucs2Body(Ui)),
                   fvtools::BuildSection(EFI_SECTION_VERSION, fvtools::VersionBody(7, Version))}));
  const ToolRun Json = RunShell(Tool("dxesim") + " --json " + Path);
  ASSERT_EQ(Json.Exit, 0) << Json.Err;
  const json R = json::parse(Json.Out, nullptr, false);
  ASSERT_FALSE(R.is_discarded()) << Json.Out.substr(0, 400);
  EXPECT_EQ(R["dispatch"]["ui_name"], R"(Board\nPolicy\x1B[5m)");
  EXPECT_EQ(R["dispatch"]["version"], R"(1.0\uD800)");
  const ToolRun Text = RunShell(Tool("dxesim") + " " + Path);
  EXPECT_NE(Text.Out.find(R"("Board\nPolicy\x1B[5m" version 1.0\uD800 build 7)"), std::string::npos)
      << Text.Out.substr(0, 600);
  EXPECT_EQ(Text.Out.find('\x1b'), std::string::npos);
}

// A DEPEX of 900,000 distinct GUIDs, none present: all the time goes to
// the simulator's reading and evaluating before any entry, and the time limit
// reached there is not blamed on the image.
TEST(DxesimOutsideBytes, TimeSpentBeforeTheEntryIsTheSimulators) {
  // Given its full size at once, because Steps keeps pointers to the elements: growing the vector
  // later could move them and leave those pointers dangling.
  std::vector<EFI_GUID> Guids(900000);
  std::vector<fvtools::DepexStep> Steps;
  for (size_t Index = 0; Index < Guids.size(); Index++) {
    // The index in the first field makes every GUID different.
    Guids[Index] = {static_cast<UINT32>(Index), 0x7E57, 0x4D3F, {0x80, 1, 2, 3, 4, 5, 6, 7}};
    Steps.push_back({EFI_DEP_PUSH, &Guids[Index]});
  }
  // Starts at 1 because joining 900,000 pushed values into one takes 899,999 ORs. At 17 bytes for
  // a push and 1 for any other opcode, the body is 16,200,000 bytes, still within the 24-bit size
  // of a plain section header; many more GUIDs would not fit.
  for (size_t Index = 1; Index < Guids.size(); Index++)
    Steps.push_back({EFI_DEP_OR, nullptr});
  Steps.push_back({EFI_DEP_END, nullptr});
  const testing_env::Bytes Image = testing_env::ReadBytes(BP_IMAGE_PATH);
  const std::string Path = Scratch(
      "many_guids.ffs",
      fvtools::BuildFfsFile(gBoardPolicyDxeFileGuid, EFI_FV_FILETYPE_DRIVER,
                            {fvtools::BuildSection(EFI_SECTION_DXE_DEPEX,
                                                   fvtools::DepexBody(Steps.data(), Steps.size())),
                             fvtools::BuildSection(EFI_SECTION_PE32, Image)}));
  // One second is meant to run out during the simulator's own work. A machine fast enough to
  // finish that work in time would need more GUIDs, not a lower limit, as 1 is the smallest value
  // allowed.
  const ToolRun Run = RunShell(Tool("dxesim") + " --time-limit 1 " + Path);
  EXPECT_EQ(Run.Exit, 3) << Run.Err;
  // The limit may strike while the file is loaded or while the DEPEX is evaluated, so both phases
  // are accepted. The pattern must match the entire output, which rules out a second line.
  EXPECT_TRUE(std::regex_match(
      Run.Err,
      std::regex(
          R"(dxesim: run stopped: the simulator still busy after 1 s in \[(load|dispatcher)\]\n)")))
      << Run.Err;
}

} // namespace
