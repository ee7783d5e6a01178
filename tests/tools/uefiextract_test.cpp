// The build's firmware volume as UEFIExtract (from Debian's uefitool-cli), a
// parser that nobody here wrote, reads it: no complaint, our DXE driver with
// valid checksums, the image byte for byte in its PE32 section, the DEPEX
// parsed to our expression, and the UI name. The same run over damaged copies
// shows that each complaint would be seen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/testing/ffs_bytes.h"
#include "tests/testing/tool_run.h"

namespace {

namespace fs = std::filesystem;
using testing_env::Bytes;

constexpr char UefiExtract[] = "/usr/bin/UEFIExtract";
// Looked up as text in info.txt, so the upper-case spelling matters.
constexpr char FileGuid[] = "4EFA6A49-A24F-42E5-8FDF-321F7EA345A7";
// Printed for every volume without a volume top file, which only the boot
// volume of a platform carries; ours is a DXE volume.
constexpr char NoTopFileNotice[] =
    "parse: not a single Volume Top File is found, the image may be corrupted";

// Dump is only where the output is expected; it may not exist if the tool failed.
struct Extracted {
  int Exit = -1;
  std::vector<std::string> Complaints; // output lines besides the notice above
  fs::path Dump;
};

// Writes the volume into a folder of its own, runs the tool there so that the dump lands beside
// the copy, and sorts the output into complaints. Name becomes part of a path inside single quotes
// in a shell command, so it must not contain a quote.
Extracted RunUefiExtract(const Bytes &Volume, const std::string &Name) {
  Extracted Result;
  const fs::path Dir = fs::path(::testing::TempDir()) / ("uefiextract_" + Name);
  // Without this, a dump left by an earlier run could be read as the result of this one.
  fs::remove_all(Dir);
  fs::create_directories(Dir);
  const fs::path Copy = Dir / "BoardPolicy.fv";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // tool opens it.
  std::ofstream(Copy, std::ios::binary)
      .write(reinterpret_cast<const char *>(Volume.data()), Volume.size());
  const testing_tools::ToolRun Tool = testing_tools::RunShell("cd '" + Dir.string() + "' && " +
                                                              UefiExtract + " BoardPolicy.fv all");
  Result.Exit = Tool.Exit;
  const std::string Output = Tool.Out + Tool.Err;
  std::istringstream Lines(Output);
  for (std::string Line; std::getline(Lines, Line);) {
    // Only an exact match with the notice is dropped; other non-empty lines from either stream
    // count as complaints.
    if (!Line.empty() && Line != NoTopFileNotice) Result.Complaints.push_back(Line);
  }
  Result.Dump = Dir / "BoardPolicy.fv.dump";
  return Result;
}

// A file that cannot be opened gives an empty string, so the caller's text checks fail instead of
// this function.
std::string ReadText(const fs::path &Path) {
  std::ifstream In(Path);
  std::stringstream Text;
  Text << In.rdbuf();
  return Text.str();
}

// The dump folder whose info.txt names our file GUID.
fs::path FindFileDump(const fs::path &Dump) {
  // With an error code, a missing dump folder gives an empty iteration, and the caller gets an
  // empty path to assert on.
  std::error_code Ignored;
  for (const fs::directory_entry &Entry : fs::recursive_directory_iterator(Dump, Ignored)) {
    if (Entry.path().filename() != "info.txt") continue;
    if (ReadText(Entry.path()).find(std::string("File GUID: ") + FileGuid) != std::string::npos)
      return Entry.path().parent_path();
  }
  return fs::path();
}

// The section folder under the file whose name ends with Kind ("PE32 image
// section", "UI section", ...).
fs::path FindSection(const fs::path &File, const std::string &Kind) {
  // This iterator throws if File is not a readable directory, so callers first assert that the
  // file's dump was found. Names are matched by their ending because a prefix may precede the
  // kind. The size test must come first: the unsigned subtraction would wrap for a shorter name.
  for (const fs::directory_entry &Entry : fs::directory_iterator(File)) {
    const std::string Name = Entry.path().filename().string();
    if (Entry.is_directory() && Name.size() >= Kind.size() &&
        Name.compare(Name.size() - Kind.size(), Kind.size(), Kind) == 0)
      return Entry.path();
  }
  return fs::path();
}

bool Has(const std::string &Text, const std::string &Piece) {
  return Text.find(Piece) != std::string::npos;
}

TEST(UefiExtract, ReadsOurVolumeAsBuilt) {
  ASSERT_TRUE(fs::exists(UefiExtract)) << "scripts/ensure-deps installs uefitool-cli";
  const Bytes Image = testing_env::ReadBytes(BP_IMAGE_PATH);
  const Extracted Run = RunUefiExtract(testing_env::ReadBytes(BP_FV_PATH), "built");
  EXPECT_EQ(Run.Exit, 0);
  for (const std::string &Line : Run.Complaints)
    ADD_FAILURE() << "UEFIExtract: " << Line;

  // The folder name is an item number and a GUID. If either differs, VolumeInfo is empty and the
  // three checks below fail.
  const fs::path Volume = Run.Dump / "0 8C8CE578-8A3D-4F1C-9935-896185C32DD3";
  const std::string VolumeInfo = ReadText(Volume / "info.txt");
  EXPECT_TRUE(Has(VolumeInfo, "Subtype: FFSv2")) << VolumeInfo;
  EXPECT_TRUE(Has(VolumeInfo, "Erase polarity: 1")) << VolumeInfo;
  EXPECT_TRUE(Has(VolumeInfo, "h, valid")) << "volume header checksum\n" << VolumeInfo;

  const fs::path File = FindFileDump(Run.Dump);
  ASSERT_FALSE(File.empty()) << "no file " << FileGuid;
  const std::string FileInfo = ReadText(File / "info.txt");
  // AAh is the fixed value FFS uses for a file whose data is not checksummed. The header checksum
  // depends on the header's bytes, so here only its label is looked for.
  for (const char *Piece : {"Subtype: DXE driver", "Type: 07h", "Header checksum: ",
                            "Data checksum: AAh, valid", "Text: BoardPolicyDxe"})
    EXPECT_TRUE(Has(FileInfo, Piece)) << Piece << "\n" << FileInfo;
  const size_t HeaderSum = FileInfo.find("Header checksum: ");
  ASSERT_NE(HeaderSum, std::string::npos);
  // The label is 17 characters and the value two hex digits, so the verdict starts at 19. The nine
  // characters include the newline, so nothing may follow "valid".
  EXPECT_EQ(FileInfo.substr(HeaderSum + 19, 9), "h, valid\n") << FileInfo;

  const fs::path Pe = FindSection(File, "PE32 image section");
  ASSERT_FALSE(Pe.empty());
  EXPECT_EQ(testing_env::ReadBytes((Pe / "body.bin").string()), Image);

  const fs::path Depex = FindSection(File, "DXE dependency section");
  ASSERT_FALSE(Depex.empty());
  // The expression is postfix: (first AND second) AND third. As one unbroken string, it also fixes
  // the order of the GUIDs.
  EXPECT_TRUE(Has(ReadText(Depex / "info.txt"), "Parsed expression:\n"
                                                "PUSH 11B34006-D85B-4D0A-A290-D5A571310EF7\n"
                                                "PUSH 1E5668E2-8481-11D4-BCF1-0080C73C8881\n"
                                                "AND\n"
                                                "PUSH 26BACCB1-6F42-11D4-BCE7-0080C73C8881\n"
                                                "AND\n"
                                                "END\n"))
      << ReadText(Depex / "info.txt");

  const fs::path Ui = FindSection(File, "UI section");
  ASSERT_FALSE(Ui.empty());
  EXPECT_TRUE(Has(ReadText(Ui / "info.txt"), "Text: BoardPolicyDxe"));
  EXPECT_FALSE(FindSection(File, "Version section").empty());
}

TEST(UefiExtract, ComplainsAboutDamagedCopies) {
  ASSERT_TRUE(fs::exists(UefiExtract));
  const Bytes Built = testing_env::ReadBytes(BP_FV_PATH);
  // The volume header takes 56 bytes plus two 8-byte block map entries, the second being the
  // terminator.
  constexpr size_t FileAt = 72;
  // 72 + 24 bytes of file header + 4 of section header = 100, which holds only while the DEPEX is
  // the file's first section.
  constexpr size_t DepexOpcodes = FileAt + 24 + 4;
  // Offset 50 is the volume header's checksum field; 88 and 89 are the file's header and data
  // checksums. A PUSH takes one opcode byte and a 16-byte GUID, so DEPEX byte 17 is the second
  // opcode, where SOR is invalid because it may only come first. XOR with 1 makes the stored
  // checksum differ whatever its built value was.
  const struct {
    const char *Name;
    size_t Offset;
    uint8_t Value;
    const char *Complaint;
  } Cases[] = {
      {"volume_checksum", 50, static_cast<uint8_t>(Built[50] ^ 1), "checksum"},
      {"file_header_checksum", FileAt + 16, static_cast<uint8_t>(Built[FileAt + 16] ^ 1),
       "invalid header checksum"},
      {"file_data_checksum", FileAt + 17, 0x55, "invalid data checksum"},
      {"depex_sor_late", DepexOpcodes + 17, 0x09, "SOR"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Bytes Damaged = Built;
    Damaged[Case.Offset] = Case.Value;
    const Extracted Run = RunUefiExtract(Damaged, Case.Name);
    // One damaged byte may cause several lines, so a single line with the expected words is
    // enough.
    bool Seen = false;
    for (const std::string &Line : Run.Complaints)
      Seen = Seen || Has(Line, Case.Complaint);
    EXPECT_TRUE(Seen) << Run.Complaints.size() << " complaints";
  }
}

} // namespace
