// The shipped image: its file fits the flash budget, and the ways of making
// it smaller that weaken it were not taken. It keeps its base relocations,
// the 4 KiB section alignment with 512-byte file alignment, and separate
// sections for code, constants and writable data.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Bits of the Characteristics field in a section header; FileRelocsStripped below belongs to the
// separate 16-bit field in the COFF file header.
constexpr uint32_t ScnCode = 0x00000020;
constexpr uint32_t ScnExecute = 0x20000000;
constexpr uint32_t ScnRead = 0x40000000;
constexpr uint32_t ScnWrite = 0x80000000;
constexpr uint16_t FileRelocsStripped = 0x0001;
constexpr uint16_t Pe32PlusMagic = 0x20B;
constexpr unsigned BaseRelocationDirectory = 5;
constexpr unsigned RelocBasedDir64 = 10;

// The parts of a 40-byte section header that the tests use. VirtualAddress is relative to the
// image base, RawOffset to the start of the file.
struct Section {
  std::string Name;
  uint32_t VirtualSize;
  uint32_t VirtualAddress;
  uint32_t RawSize;
  uint32_t RawOffset;
  uint32_t Characteristics;
};

// Each test gets a fresh fixture that reads the image again. A failed ASSERT in SetUp skips the
// test body, so the tests can rely on the offsets and sections found here.
class ImageSizeTest : public testing::Test {
protected:
  void SetUp() override {
    std::ifstream In(BP_IMAGE_PATH, std::ios::binary);
    File_.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as empty and stops here. The 0x40 bytes cover the DOS
    // header, whose last field, at 0x3C, gives the PE offset.
    ASSERT_GE(File_.size(), 0x40u) << "image not built: " << BP_IMAGE_PATH;
    ASSERT_EQ(Get16(0), 0x5A4D) << "no MZ header";
    Pe_ = Get32(0x3C);
    // 24 is the 4-byte signature plus the 20-byte COFF header.
    ASSERT_LE(Pe_ + 24, File_.size());
    ASSERT_EQ(Get32(Pe_), 0x00004550u) << "no PE signature";
    Optional_ = Pe_ + 24;
    uint16_t SectionCount = Get16(Pe_ + 6);
    // The section table follows the optional header, whose length the COFF header gives.
    size_t Table = Optional_ + Get16(Pe_ + 20);
    // Must come before the loop, which takes &File_[At] without a bounds check.
    ASSERT_LE(Table + 40 * SectionCount, File_.size());
    for (uint16_t Index = 0; Index < SectionCount; Index++) {
      size_t At = Table + 40 * Index;
      Section S;
      S.Name.assign(reinterpret_cast<const char *>(&File_[At]), 8);
      // A name of eight characters has no terminator, so exactly 8 bytes are copied first and then
      // cut at the first NUL.
      S.Name = S.Name.c_str();
      S.VirtualSize = Get32(At + 8);
      S.VirtualAddress = Get32(At + 12);
      S.RawSize = Get32(At + 16);
      S.RawOffset = Get32(At + 20);
      S.Characteristics = Get32(At + 36);
      Sections_.push_back(S);
    }
  }

  // Little-endian read; at() throws past the end of the file, which fails the test instead of
  // reading stray memory.
  uint16_t Get16(size_t At) const {
    return static_cast<uint16_t>(File_.at(At) | File_.at(At + 1) << 8);
  }
  // The cast comes before the shift because a 16-bit value would otherwise be promoted to signed
  // int.
  uint32_t Get32(size_t At) const { return Get16(At) | static_cast<uint32_t>(Get16(At + 2)) << 16; }

  // Returns the first match, or null; the pointer refers into Sections_.
  const Section *Find(const std::string &Name) const {
    for (const Section &S : Sections_) {
      if (S.Name == Name) return &S;
    }
    return nullptr;
  }

  Bytes File_;
  size_t Pe_ = 0;
  size_t Optional_ = 0;
  std::vector<Section> Sections_;
};

TEST_F(ImageSizeTest, FileFitsTheFlashBudget) {
  std::string Sizes;
  for (const Section &S : Sections_) {
    Sizes += " " + S.Name + " " + std::to_string(S.VirtualSize) + "/" + std::to_string(S.RawSize);
  }
  EXPECT_LE(File_.size(), static_cast<size_t>(BP_IMAGE_BUDGET)) << "sections:" << Sizes;
}

TEST_F(ImageSizeTest, KeepsAlignmentsOfAPortableImage) {
  ASSERT_EQ(Get16(Optional_), Pe32PlusMagic);
  EXPECT_EQ(Get32(Optional_ + 32), 4096u) << "section alignment";
  EXPECT_EQ(Get32(Optional_ + 36), 512u) << "file alignment";
  for (const Section &S : Sections_) {
    SCOPED_TRACE(S.Name);
    EXPECT_EQ(S.VirtualAddress % 4096, 0u);
    EXPECT_EQ(S.RawOffset % 512, 0u);
    EXPECT_EQ(S.RawSize % 512, 0u);
  }
}

// Without them the image could only be loaded at its preferred base.
TEST_F(ImageSizeTest, KeepsItsBaseRelocations) {
  EXPECT_EQ(Get16(Pe_ + 22) & FileRelocsStripped, 0) << "relocations stripped";
  // In a PE32+ optional header the directories start at byte 112 and take 8 bytes each, so this
  // one is at 112 + 8 * 5 = 152.
  size_t Directory = Optional_ + 112 + 8 * BaseRelocationDirectory;
  uint32_t Rva = Get32(Directory);
  uint32_t Size = Get32(Directory + 4);
  ASSERT_NE(Size, 0u) << "no base relocation directory";
  const Section *Reloc = Find(".reloc");
  ASSERT_NE(Reloc, nullptr);
  // With the directory at the very start of the section, the walk below can begin at RawOffset.
  ASSERT_EQ(Rva, Reloc->VirtualAddress);
  ASSERT_LE(Size, Reloc->RawSize);
  // Blocks of a page RVA, a block size and 16-bit entries (type in the top 4 bits).
  unsigned Dir64 = 0;
  for (size_t Block = Reloc->RawOffset; Block + 8 <= Reloc->RawOffset + Size;) {
    uint32_t BlockSize = Get32(Block + 4);
    // The block size counts its own 8-byte header; a size of 0 would keep the loop on the same
    // block forever.
    ASSERT_GE(BlockSize, 8u);
    for (size_t Entry = Block + 8; Entry < Block + BlockSize; Entry += 2) {
      // For example, 0xA010 >> 12 is 10 and counts; padding entries have type 0 and do not.
      if (Get16(Entry) >> 12 == RelocBasedDir64) Dir64++;
    }
    Block += BlockSize;
  }
  EXPECT_GT(Dir64, 0u) << "no DIR64 relocation";
}

// Code, constants and data stay apart, so each can be mapped with its own protection.
TEST_F(ImageSizeTest, KeepsOneProtectionPerSection) {
  struct Expected {
    const char *Name;
    bool Execute;
    bool Write;
  };
  const Expected Cases[] = {
      {".text", true, false}, {".rdata", false, false}, {".data", false, true}};
  for (const Expected &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const Section *S = Find(Case.Name);
    ASSERT_NE(S, nullptr);
    EXPECT_NE(S->Characteristics & ScnRead, 0u);
    EXPECT_EQ((S->Characteristics & ScnExecute) != 0, Case.Execute);
    EXPECT_EQ((S->Characteristics & ScnWrite) != 0, Case.Write);
  }
  // This pass also covers sections not listed in Cases.
  for (const Section &S : Sections_) {
    SCOPED_TRACE(S.Name);
    EXPECT_FALSE((S.Characteristics & ScnExecute) && (S.Characteristics & ScnWrite))
        << "writable code";
    if (S.Name != ".text") {
      EXPECT_EQ(S.Characteristics & (ScnCode | ScnExecute), 0u);
    }
  }
}

} // namespace
