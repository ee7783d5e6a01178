// devpath boot create --disk on disk images made by sgdisk, sfdisk and
// fdisk: the HD() node must carry the partition's own number, start, size and
// GUID or disk signature, as fdisk reports them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/testing/tool_run.h"

namespace {

using testing_tools::RunShell;
using testing_tools::ToolRun;

// Builds partitioned images with the system's partition tools and compares the path in devpath's
// load option with one derived from fdisk's listing of the same image. For each entry of Disks the
// test makes an image in a scratch directory, FdiskReport parses the listing and ExpectedNode
// formats the node from it. Create asks devpath for a dry run, and PathOf turns the planned bytes
// back into text with a second devpath run. Starts and sizes stay the decimal strings fdisk
// printed until a node is formatted.
struct Reported {
  std::string Start;
  std::string Sectors;
  std::string Guid; // GPT only
};

// Partitions keeps the rows in fdisk's order and partition N is looked up at index N - 1, so an
// image must number its partitions from 1 without gaps.
struct Table {
  std::string Identifier; // "Disk identifier:" as fdisk prints it
  std::vector<Reported> Partitions;
};

// fdisk's own report of the image, read with the image's block size.
Table FdiskReport(const std::string &Image, unsigned SectorSize, bool Gpt) {
  const std::string Columns = Gpt ? "Device,Start,Sectors,UUID" : "Device,Start,Sectors";
  ToolRun Run =
      RunShell("fdisk -b " + std::to_string(SectorSize) + " -l -o " + Columns + " '" + Image + "'");
  EXPECT_EQ(Run.Exit, 0) << Run.Err;
  Table Found;
  std::istringstream Lines(Run.Out);
  for (std::string Line; std::getline(Lines, Line);) {
    // rfind with position 0 matches only at the start of the line; 17 is the length of the prefix.
    if (Line.rfind("Disk identifier: ", 0) == 0) Found.Identifier = Line.substr(17);
    // A partition row starts with the image path and a number, as in disk.img1. If the image name
    // ended in a digit, fdisk would put a p before the number and the row would be skipped here.
    if (Line.rfind(Image, 0) != 0 || Line.size() == Image.size() || !isdigit(Line[Image.size()]))
      continue;
    std::istringstream Fields(Line);
    std::string Device;
    Reported Partition;
    // An MBR listing has no fourth column, so the last read finds nothing and Guid stays empty.
    Fields >> Device >> Partition.Start >> Partition.Sectors >> Partition.Guid;
    Found.Partitions.push_back(Partition);
  }
  return Found;
}

// "2048" gives "0x800"; text that is no number makes stoull throw.
std::string Hex(const std::string &Decimal) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%llX", std::stoull(Decimal));
  return Text;
}

// The little-endian bytes of Value, as hex.
std::string LittleEndian(unsigned long long Value, int Bytes) {
  // The lowest byte goes first: 2048 in 8 bytes gives 0008000000000000.
  std::string Text;
  char Pair[3];
  for (int Index = 0; Index < Bytes; Index++, Value >>= 8) {
    std::snprintf(Pair, sizeof(Pair), "%02x", static_cast<unsigned>(Value & 0xFF));
    Text += Pair;
  }
  return Text;
}

// The text of the node devpath must make for partition Number.
std::string ExpectedNode(const Table &Found, size_t Number, bool Gpt) {
  const Reported &Partition = Found.Partitions[Number - 1];
  // A start of 2048 and 16384 sectors give ",0x800,0x4000)".
  const std::string Place = "," + Hex(Partition.Start) + "," + Hex(Partition.Sectors) + ")";
  if (Gpt) return "HD(" + std::to_string(Number) + ",GPT," + Partition.Guid + Place;
  // A zero identifier falls through to the generic form at the end: 4 bytes of number, 8 of start,
  // 8 of size, 16 zero bytes of signature, then 01 for MBR and 00 for no signature.
  if (Found.Identifier != "0x00000000")
    return "HD(" + std::to_string(Number) + ",MBR," + Found.Identifier.substr(0, 2) +
           [](std::string Digits) {
             // Only the digits are raised and the 0x is kept, so 0x1a2b3c4d becomes 0x1A2B3C4D.
             for (char &C : Digits)
               C = static_cast<char>(toupper(C));
             return Digits;
           }(Found.Identifier.substr(2)) +
           Place;
  // No disk signature: signature type 0, which has no HD() text.
  return "MediaPath(0x1," + LittleEndian(Number, 4) +
         LittleEndian(std::stoull(Partition.Start), 8) +
         LittleEndian(std::stoull(Partition.Sectors), 8) + std::string(32, '0') + "0100)";
}

// Partitions is compared with the number of rows read from fdisk, so a row the parser missed
// cannot go unnoticed.
struct DiskCase {
  const char *Name;
  const char *Make; // shell commands; IMG is the image
  unsigned SectorSize;
  bool Gpt;
  size_t Partitions;
};

// The prefix test takes entry 1 by its index, so new cases belong at the end.
const DiskCase Disks[] = {
    {"sgdisk GPT, 512-byte sectors",
     "truncate -s 64M IMG && sgdisk -n 1:2048:+8M -n 2:0:+16M -n 3:0:+4M IMG >/dev/null", 512,
     true, 3},
    {"sfdisk MBR, 512-byte sectors",
     "truncate -s 64M IMG && printf 'label: dos\\nlabel-id: 0x1a2b3c4d\\n,8M\\n,16M\\n,4M\\n' | "
     "sfdisk -q IMG",
     512, false, 3},
    {"sfdisk MBR without a disk signature",
     "truncate -s 32M IMG && printf 'label: dos\\nlabel-id: 0x0\\n,4M\\n,8M\\n' | sfdisk -q IMG",
     512, false, 2},
    {"fdisk GPT, 4096-byte sectors",
     "truncate -s 64M IMG && printf 'g\\nn\\n1\\n\\n+8M\\nn\\n2\\n\\n+16M\\nw\\n' | "
     "fdisk -b 4096 IMG >/dev/null",
     4096, true, 2},
    {"fdisk MBR, 4096-byte sectors",
     "truncate -s 64M IMG && printf 'o\\nn\\np\\n1\\n\\n+8M\\nn\\np\\n2\\n\\n+16M\\nw\\n' | "
     "fdisk -b 4096 IMG >/dev/null",
     4096, false, 2},
};

// The path goes in with single quotes around it, so a blank in the temporary directory's name does
// not split it.
std::string Replace(std::string Text, const std::string &Image) {
  for (size_t At; (At = Text.find("IMG")) != std::string::npos;)
    Text.replace(At, 3, "'" + Image + "'");
  return Text;
}

class BootDiskTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The partition tools often live in sbin directories that are not on an ordinary user's PATH.
    for (const char *Tool : {"sgdisk", "sfdisk", "fdisk"})
      if (RunShell(std::string("PATH=$PATH:/usr/sbin:/sbin command -v ") + Tool).Exit != 0)
        GTEST_SKIP() << Tool << " missing (scripts/ensure-deps installs gdisk and fdisk)";
    std::string Template = ::testing::TempDir() + "devpath_disk_XXXXXX";
    ASSERT_NE(mkdtemp(Template.data()), nullptr);
    Dir = Template;
    ASSERT_EQ(RunShell("mkdir '" + Dir + "/efivars'").Exit, 0);
  }
  // This also runs after a skip in SetUp, when Dir is still empty; rm -rf on an empty name removes
  // nothing.
  void TearDown() override { RunShell("rm -rf '" + Dir + "'"); }

  // More is pasted in unquoted so that it can hold an option and its value; the caller quotes what
  // needs it.
  ToolRun Create(const std::string &Image, size_t Part, const std::string &More = "") {
    return RunShell("'" + testing_tools::Tool("devpath") + "' boot create --efivars '" + Dir +
                    "/efivars' --dry-run --json --disk '" + Image + "' --part " +
                    std::to_string(Part) + " --loader '\\EFI\\BOOT\\BOOTX64.EFI' --label t " +
                    More);
  }

  // The path the entry would hold, from its load option bytes.
  std::string PathOf(const ToolRun &Run) {
    nlohmann::json Plan = nlohmann::json::parse(Run.Out);
    // The first step of the plan is the write of the entry itself; BootOrder comes after it.
    const std::string Hex = Plan["steps"][0]["data"];
    const std::string Option = Dir + "/option.bin";
    std::ofstream File(Option, std::ios::binary);
    for (size_t Index = 0; Index + 1 < Hex.size(); Index += 2)
      File.put(static_cast<char>(std::stoi(Hex.substr(Index, 2), nullptr, 16)));
    // Without the close, bytes still in the stream's buffer could be missing when devpath reads
    // the file.
    File.close();
    ToolRun Decoded = RunShell("'" + testing_tools::Tool("devpath") + "' --load-option '" + Option +
                               "' | sed -n 's/^path //p'");
    // Drops the line feed. With empty output the length wraps to the largest size_t and substr
    // still returns an empty string.
    return Decoded.Out.substr(0, Decoded.Out.size() - 1);
  }

  std::string Dir;
};

TEST_F(BootDiskTest, CreateGivesEachPartitionAsTheTableToolsReportIt) {
  for (const DiskCase &Disk : Disks) {
    SCOPED_TRACE(Disk.Name);
    const std::string Image = Dir + "/disk.img";
    // The cases share one image name, and truncate to the same size would keep the previous case's
    // partition table.
    RunShell("rm -f '" + Image + "'");
    ToolRun Made = RunShell("PATH=$PATH:/usr/sbin:/sbin; " + Replace(Disk.Make, Image));
    ASSERT_EQ(Made.Exit, 0) << Made.Err;
    const Table Found = FdiskReport(Image, Disk.SectorSize, Disk.Gpt);
    // Must stop the test on a mismatch, because ExpectedNode indexes the rows without a check of
    // its own.
    ASSERT_EQ(Found.Partitions.size(), Disk.Partitions);
    for (size_t Part = 1; Part <= Disk.Partitions; Part++) {
      SCOPED_TRACE("partition " + std::to_string(Part));
      ToolRun Run = Create(Image, Part);
      ASSERT_EQ(Run.Exit, 0) << Run.Err;
      EXPECT_EQ(PathOf(Run), ExpectedNode(Found, Part, Disk.Gpt) + "/\\EFI\\BOOT\\BOOTX64.EFI");
    }
    // The block size given outright reads the same table.
    EXPECT_EQ(PathOf(Create(Image, 1, "--sector-size " + std::to_string(Disk.SectorSize))),
              ExpectedNode(Found, 1, Disk.Gpt) + "/\\EFI\\BOOT\\BOOTX64.EFI");
    // One past the last partition is at most 4 in the MBR cases, so it names an empty slot of the
    // table, not a number beyond its four.
    ToolRun Missing = Create(Image, Disk.Partitions + 1);
    EXPECT_EQ(Missing.Exit, 1);
    EXPECT_NE(Missing.Err.find("no partition " + std::to_string(Disk.Partitions + 1) + " in its " +
                               (Disk.Gpt ? "GPT" : "MBR") + " partition table"),
              std::string::npos)
        << Missing.Err;
    EXPECT_EQ(Missing.Out, "");
  }
}

// The prefix goes before the partition's node, the loader after it.
TEST_F(BootDiskTest, PrefixPutsAControllerPathInFront) {
  const std::string Image = Dir + "/disk.img";
  // Entry 1 is the sfdisk MBR image with a signature; its sector size and table type are repeated
  // by hand in the next call.
  ASSERT_EQ(RunShell("PATH=$PATH:/usr/sbin:/sbin; " + Replace(Disks[1].Make, Image)).Exit, 0);
  const Table Found = FdiskReport(Image, 512, false);
  EXPECT_EQ(PathOf(Create(Image, 2, "--prefix 'PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)'")),
            "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/" + ExpectedNode(Found, 2, false) +
                "/\\EFI\\BOOT\\BOOTX64.EFI");
}

} // namespace
