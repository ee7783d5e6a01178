/*
 * Builds PE32+ images as byte vectors, loads them through sim::LoadedImage and checks the mapping
 * the loader produces or the error text it reports. The Put and Get helpers edit and read the file
 * bytes, and TinyImage composes a small valid image from them. LayoutOf finds the offsets in a
 * good image, and each entry of the Corruptions table uses those offsets to damage a fresh copy,
 * which the loader must refuse with a matching one-line message. The same table runs over the
 * handmade image and over the real driver read from disk. PageRights asks the kernel what
 * protection a mapped page ended up with, so those checks don't rely on what the loader says of
 * itself.
 */
#include "sim/pe_loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first, as PE fields are stored: 0x8664 at 0x44 becomes 0x64 at 0x44 and 0x86
// at 0x45. Nothing is bounds-checked or grown here, so F must already reach past the last byte
// written; the wider writers rest on this one and share that rule.
void Put16(Bytes &F, size_t At, uint16_t V) {
  F[At] = V & 0xFF;
  F[At + 1] = V >> 8;
}
void Put32(Bytes &F, size_t At, uint32_t V) {
  Put16(F, At, V & 0xFFFF);
  Put16(F, At + 2, V >> 16);
}
void Put64(Bytes &F, size_t At, uint64_t V) {
  Put32(F, At, static_cast<uint32_t>(V));
  Put32(F, At + 4, static_cast<uint32_t>(V >> 32));
}
uint16_t Get16(const Bytes &F, size_t At) {
  return static_cast<uint16_t>(F[At] | F[At + 1] << 8);
}
// The upper half is widened before the shift. A uint16_t would promote to int, and a value of
// 0x8000 or more shifted left by 16 would not fit in it.
uint32_t Get32(const Bytes &F, size_t At) {
  return Get16(F, At) | static_cast<uint32_t>(Get16(F, At + 2)) << 16;
}
// The cast comes before the shift because shifting a 32-bit value by 32 is undefined.
uint64_t Get64(const Bytes &F, size_t At) {
  return Get32(F, At) | static_cast<uint64_t>(Get32(F, At + 4)) << 32;
}

// Above 4 GB, so code that kept only the low 32 bits of ImageBase or of a pointer would give a
// wrong address and fail the pointer checks.
constexpr uint64_t TinyImageBase = 0x140000000ULL;

// A three-section image written by hand: .text returns its first argument
// (so a call through the EFIAPI pointer shows the Microsoft convention),
// .data holds two absolute pointers, .reloc fixes both up.
Bytes TinyImage() {
  // 0x800 bytes hold 0x200 of headers and three sections of 0x200 raw bytes, at 0x200, 0x400 and
  // 0x600. The zero fill matters: fields not set below, such as the import directory, read as
  // absent.
  Bytes F(0x800, 0);
  F[0] = 'M';
  F[1] = 'Z';
  // e_lfanew, the file offset of the PE signature. LayoutOf follows this field, while the writes
  // below use the resulting offsets directly.
  Put32(F, 0x3C, 0x40);
  std::memcpy(&F[0x40], "PE\0\0", 4);
  Put16(F, 0x44, 0x8664);
  Put16(F, 0x46, 3);   // sections
  Put16(F, 0x54, 240); // optional header size
  Put16(F, 0x56, 0x22);
  // The optional header follows the 4-byte signature and the 20-byte COFF header: 0x40 + 4 + 20 =
  // 0x58.
  const size_t O = 0x58;
  Put16(F, O, 0x20B);
  Put32(F, O + 16, 0x1000); // entry
  Put64(F, O + 24, TinyImageBase);
  Put32(F, O + 32, 0x1000);
  Put32(F, O + 36, 0x200);
  Put32(F, O + 56, 0x4000); // SizeOfImage
  Put32(F, O + 60, 0x200);  // SizeOfHeaders
  // Subsystem 11 is the EFI boot service driver, the one that loads without a note.
  Put16(F, O + 68, 11);
  Put32(F, O + 108, 16);
  // A data directory entry is 8 bytes, an RVA and then a size, and index 5 is the base relocation
  // table. The count of 16 written just above has to exceed 5 for this entry to exist at all.
  Put32(F, O + 112 + 5 * 8, 0x3000);
  Put32(F, O + 112 + 5 * 8 + 4, 16);
  struct Row {
    const char *Name;
    uint32_t Va, Raw, Characteristics, VirtualSize;
  } Rows[] = {{".text", 0x1000, 0x200, 0x60000020, 4},
              {".data", 0x2000, 0x400, 0xC0000040, 16},
              {".reloc", 0x3000, 0x600, 0x42000040, 16}};
  // The section table starts right after the optional header, at 0x58 + 240 = 0x148. Three rows of
  // 40 bytes end at 0x1C0, inside the 0x200 bytes of headers.
  size_t H = O + 240;
  for (const Row &R : Rows) {
    // The name field is 8 bytes and is not terminated by this copy; the zeros already in F pad the
    // rest.
    std::memcpy(&F[H], R.Name, std::strlen(R.Name));
    Put32(F, H + 8, R.VirtualSize);
    Put32(F, H + 12, R.Va);
    // The raw size is a full FileAlignment unit of 0x200 even where VirtualSize is only 4 or 16.
    Put32(F, H + 16, 0x200);
    Put32(F, H + 20, R.Raw);
    Put32(F, H + 36, R.Characteristics);
    H += 40;
  }
  const uint8_t Code[] = {0x48, 0x89, 0xC8, 0xC3}; // mov rax, rcx; ret
  // The Microsoft convention passes the first argument in RCX and System V passes it in RDI, so a
  // call made with the wrong convention would not return the handle it was given.
  std::memcpy(&F[0x200], Code, sizeof(Code));
  // Both pointers are stored as they would be for the preferred base, so they are right only after
  // the loader adds the relocation delta.
  Put64(F, 0x400, TinyImageBase + 0x1000);
  Put64(F, 0x408, TinyImageBase + 0x2010);
  // One relocation block: page 0x2000, then a size of 16, which is the 8-byte header plus four
  // 2-byte entries. The top 4 bits of an entry are its type and the low 12 its offset in the page,
  // so 0xA000 and 0xA008 are DIR64 fixups at 0x2000 and 0x2008.
  Put32(F, 0x600, 0x2000);
  Put32(F, 0x604, 16);
  Put16(F, 0x608, 0xA000);
  Put16(F, 0x60A, 0xA008); // then two ABSOLUTE entries of padding
  return F;
}

Bytes ReadFile(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

// Header offsets found independently of the loader, for the corruptions.
struct Layout {
  size_t Pe, Optional, Sections;
  uint16_t SectionCount;
  uint32_t SizeOfImage;
  size_t RelocFileOffset; // file offset of the first relocation block
  // Indexes in the section table: the entry's, the relocation directory's,
  // and the one holding the first relocation target.
  size_t EntrySection, RelocSection, TargetSection;
  size_t Section(size_t I) const { return Sections + I * 40; }
  size_t RelocDirectory() const { return Optional + 112 + 5 * 8; }
};

constexpr uint64_t KernelAddress = 0xFFFF800000000000ULL; // never a user mapping

// Reads the offsets without validating anything, so it takes only a well-formed image with a
// relocation block. Callers run it on the good bytes before damaging a copy.
Layout LayoutOf(const Bytes &F) {
  Layout L;
  L.Pe = Get32(F, 0x3C);
  L.SectionCount = Get16(F, L.Pe + 6);
  // 24 is the 4-byte signature plus the 20-byte COFF header. The size of the optional header is
  // read from the file instead of assumed to be 240, so the section table is found in a real image
  // too.
  L.Optional = L.Pe + 24;
  L.Sections = L.Optional + Get16(F, L.Pe + 20);
  L.SizeOfImage = Get32(F, L.Optional + 56);
  const uint32_t RelocRva = Get32(F, L.RelocDirectory());
  const uint32_t Entry = Get32(F, L.Optional + 16);
  L.RelocFileOffset = 0;
  // Measures a section by its raw size, at +16, not its virtual size. A match therefore has bytes
  // in the file, which the offset computed below depends on.
  auto Holds = [&](size_t I, uint32_t Rva) {
    const uint32_t Va = Get32(F, L.Section(I) + 12);
    return Rva >= Va && Rva < Va + Get32(F, L.Section(I) + 16);
  };
  for (size_t I = 0; I < L.SectionCount; ++I) {
    if (Holds(I, RelocRva)) {
      // Turns an RVA into a file offset by keeping the distance from the section start. In the
      // tiny image this is 0x600 + (0x3000 - 0x3000) = 0x600.
      L.RelocFileOffset = Get32(F, L.Section(I) + 20) + (RelocRva - Get32(F, L.Section(I) + 12));
      L.RelocSection = I;
    }
    if (Holds(I, Entry)) L.EntrySection = I;
  }
  uint32_t FirstTarget = 0;
  // Walks the entries after the 8-byte block header, skipping type 0 padding, until one names a
  // target. In the tiny image 0xA000 on page 0x2000 gives 0x2000, so TargetSection becomes .data.
  // The walk has no other stop, so the first block needs a real entry.
  for (size_t At = L.RelocFileOffset + 8; FirstTarget == 0; At += 2) {
    const uint16_t Item = Get16(F, At);
    if (Item >> 12 != 0) FirstTarget = Get32(F, L.RelocFileOffset) + (Item & 0xFFF);
  }
  for (size_t I = 0; I < L.SectionCount; ++I)
    if (Holds(I, FirstTarget)) L.TargetSection = I;
  return L;
}

// One way to damage an image. Apply gets offsets taken from the undamaged file, so they hold even
// when the edit changes a field that LayoutOf would have read.
struct Corruption {
  const char *Name;
  std::function<void(Bytes &, const Layout &)> Apply;
  const char *Message; // a piece of the expected error
};

// The table is a function-local static, built on the first call and shared by both tests that use
// it. An entry therefore must not keep state between runs or assume a particular image.
const std::vector<Corruption> &Corruptions() {
  static const std::vector<Corruption> Table = {
      {"bad MZ", [](Bytes &F, const Layout &) { F[1] = 'X'; }, "MZ"},
      {"e_lfanew past the file", [](Bytes &F, const Layout &) { Put32(F, 0x3C, 0xFFFFFF00); },
       "e_lfanew"},
      {"bad PE signature", [](Bytes &F, const Layout &L) { F[L.Pe + 1] = 'Q'; }, "PE\\0\\0"},
      {"wrong machine", [](Bytes &F, const Layout &L) { Put16(F, L.Pe + 4, 0x014C); }, "not AMD64"},
      {"PE32 magic", [](Bytes &F, const Layout &L) { Put16(F, L.Optional, 0x10B); }, "not PE32+"},
      {"Windows GUI subsystem", [](Bytes &F, const Layout &L) { Put16(F, L.Optional + 68, 2); },
       "not an EFI image"},
      {"section past the file end",
       [](Bytes &F, const Layout &L) {
         // Leaves 16 bytes between the section's raw start and the end of the file. For the tiny
         // image, 0x7F0 + 0x200 = 0x9F0 is past 0x800.
         Put32(F, L.Section(0) + 20, static_cast<uint32_t>(F.size() - 0x10));
       },
       "past the end of the file"},
      {"section past SizeOfImage",
       [](Bytes &F, const Layout &L) {
         // As long as the whole image, the last section must end past it because it starts above
         // zero: 0x3000 + 0x4000 = 0x7000 against 0x4000 in the tiny image.
         Put32(F, L.Section(L.SectionCount - 1) + 8, L.SizeOfImage);
       },
       "past SizeOfImage"},
      {"overlapping sections",
       [](Bytes &F, const Layout &L) { Put32(F, L.Section(1) + 12, Get32(F, L.Section(0) + 12)); },
       "overlap"},
      {"section over the headers",
       [](Bytes &F, const Layout &L) { Put32(F, L.Section(0) + 12, 0); }, "overlaps the headers"},
      {"entry point in a data section",
       [](Bytes &F, const Layout &L) {
         // Relies on the last section not being executable; in the tiny image that is .reloc.
         Put32(F, L.Optional + 16, Get32(F, L.Section(L.SectionCount - 1) + 12));
       },
       "non-executable"},
      {"entry point past the image",
       [](Bytes &F, const Layout &L) { Put32(F, L.Optional + 16, L.SizeOfImage + 0x1000); },
       "in no section"},
      {"relocation directory outside the image",
       [](Bytes &F, const Layout &L) { Put32(F, L.Optional + 112 + 5 * 8, L.SizeOfImage - 4); },
       "relocation directory"},
      {"relocation block for a page outside the image",
       [](Bytes &F, const Layout &L) { Put32(F, L.RelocFileOffset, 0x7FFFF000); },
       "outside the image"},
      {"relocation target past the image end",
       [](Bytes &F, const Layout &L) {
         // Moves the block to the image's last page and its first entry to offset 0xFFC. The
         // target starts inside the image, but its 8 bytes do not fit: 0x3FFC + 8 = 0x4004 in the
         // tiny image, past 0x4000. A check of the start alone would miss it.
         Put32(F, L.RelocFileOffset, L.SizeOfImage - 0x1000);
         Put16(F, L.RelocFileOffset + 8, 0xAFFC);
       },
       "relocation target"},
      {"relocation block size past the directory",
       [](Bytes &F, const Layout &L) { Put32(F, L.RelocFileOffset + 4, 0x100000); },
       "runs past the end of the relocation directory"},
      {"HIGHLOW relocation",
       [](Bytes &F, const Layout &L) { Put16(F, L.RelocFileOffset + 8, 0x3000); },
       "unsupported relocation type 3"},
      {"no relocations, ImageBase in kernel space",
       [](Bytes &F, const Layout &L) {
         // A relocation directory of size zero leaves the image nowhere to go but its ImageBase,
         // and user space cannot map a kernel address.
         Put32(F, L.RelocDirectory() + 4, 0);
         Put64(F, L.Optional + 24, KernelAddress);
       },
       "cannot be placed at its ImageBase 0xFFFF800000000000"},
      {"relocation directory absent, ImageBase in kernel space",
       [](Bytes &F, const Layout &L) {
         // With a directory count of 5 the valid indexes are 0 to 4, so the relocation entry is
         // absent although its bytes are still there. The loader has to honour the count to reach
         // this error.
         Put32(F, L.Optional + 108, 5);
         Put64(F, L.Optional + 24, KernelAddress);
       },
       "cannot be placed at its ImageBase"},
      {"no relocations, ImageBase not page-aligned",
       [](Bytes &F, const Layout &L) {
         // 0x140000800 is half a page past a 4 KB boundary, so no mapping can start there.
         Put32(F, L.RelocDirectory() + 4, 0);
         Put64(F, L.Optional + 24, 0x140000800ULL);
       },
       "no base relocations, and ImageBase 0x140000800 is not a page-aligned place"},
      {"relocation block size below its header",
       [](Bytes &F, const Layout &L) { Put32(F, L.RelocFileOffset + 4, 4); }, "malformed size 0x4"},
      {"relocation block size not a multiple of 4",
       [](Bytes &F, const Layout &L) { Put32(F, L.RelocFileOffset + 4, 10); },
       "malformed size 0xA"},
      {"directory size cuts the first block",
       [](Bytes &F, const Layout &L) { Put32(F, L.RelocDirectory() + 4, 12); },
       "runs past the end of the relocation directory"},
      {"directory size cuts a block header",
       [](Bytes &F, const Layout &L) { Put32(F, L.RelocDirectory() + 4, 4); },
       "ends inside the header of the relocation block"},
      {".reloc section shorter than the directory",
       [](Bytes &F, const Layout &L) { Put32(F, L.Section(L.RelocSection) + 8, 8); },
       "runs past the end of section '.reloc'"},
      {"relocation directory in the headers",
       [](Bytes &F, const Layout &L) { Put32(F, L.RelocDirectory(), 0x100); },
       "relocation directory 0x100"},
      {"code section of size zero",
       [](Bytes &F, const Layout &L) {
         // Both the virtual and the raw size go to zero, so the section is empty by either measure
         // while the entry point still names its start.
         Put32(F, L.Section(L.EntrySection) + 8, 0);
         Put32(F, L.Section(L.EntrySection) + 16, 0);
       },
       "which has size zero"},
      {".reloc section of size zero",
       [](Bytes &F, const Layout &L) {
         Put32(F, L.Section(L.RelocSection) + 8, 0);
         Put32(F, L.Section(L.RelocSection) + 16, 0);
       },
       "lies in section '.reloc', which has size zero"},
      {"relocated section of size zero",
       [](Bytes &F, const Layout &L) {
         // The relocation block is intact here; only the section its first target lies in has
         // become empty.
         Put32(F, L.Section(L.TargetSection) + 8, 0);
         Put32(F, L.Section(L.TargetSection) + 16, 0);
       },
       "which has size zero"},
      {"FileAlignment not a power of two",
       [](Bytes &F, const Layout &L) { Put32(F, L.Optional + 36, 0x300); },
       "FileAlignment 0x300 is not a power of two"},
      {"FileAlignment below 512",
       [](Bytes &F, const Layout &L) { Put32(F, L.Optional + 36, 0x100); },
       "FileAlignment 0x100 is outside"},
      {"SectionAlignment not a power of two",
       [](Bytes &F, const Layout &L) { Put32(F, L.Optional + 32, 0x3000); },
       "SectionAlignment 0x3000 is not a power of two"},
      {"SectionAlignment below FileAlignment",
       [](Bytes &F, const Layout &L) { Put32(F, L.Optional + 32, 0x100); },
       "SectionAlignment 0x100 is below FileAlignment 0x200"},
      {"section not on SectionAlignment",
       [](Bytes &F, const Layout &L) { Put32(F, L.Optional + 32, 0x100000); },
       "is not aligned to SectionAlignment 0x100000"},
      {"entry point in the zero fill of the code section",
       [](Bytes &F, const Layout &L) {
         const size_t S = L.Section(L.EntrySection);
         // Makes the section 0x10 bytes longer in memory than in the file and puts the entry on
         // the first of them. In the tiny image the size becomes 0x210 and the entry 0x1200:
         // inside an executable section, yet with no code from the file behind it.
         Put32(F, S + 8, Get32(F, S + 16) + 0x10);
         Put32(F, L.Optional + 16, Get32(F, S + 12) + Get32(F, S + 16));
       },
       "in its zero fill"},
      {"import directory", [](Bytes &F, const Layout &L) { Put32(F, L.Optional + 112 + 12, 40); },
       "imports"},
      {"truncated to half", [](Bytes &F, const Layout &) { F.resize(F.size() / 2); },
       "past the end of the file"},
      {"truncated in the headers", [](Bytes &F, const Layout &L) { F.resize(L.Optional + 20); },
       "optional header truncated"},
      {"shorter than a DOS header", [](Bytes &F, const Layout &) { F.resize(40); }, "DOS header"},
      {"empty file", [](Bytes &F, const Layout &) { F.clear(); }, "empty"},
  };
  return Table;
}

void ExpectAllCorruptionsRefused(const Bytes &Good) {
  const Layout L = LayoutOf(Good);
  // An offset of 0 means no section held the relocation directory. The relocation cases would then
  // overwrite the start of the file and be refused for the wrong reason.
  ASSERT_NE(L.RelocFileOffset, 0u) << "base image has no relocation block";
  for (const Corruption &C : Corruptions()) {
    SCOPED_TRACE(C.Name);
    Bytes Bad = Good;
    C.Apply(Bad, L);
    // Declared inside the loop so that the message of an earlier case cannot satisfy this one.
    std::string Error;
    std::unique_ptr<sim::LoadedImage> Image = sim::LoadedImage::Load(Bad, &Error);
    EXPECT_EQ(Image, nullptr);
    EXPECT_NE(Error.find(C.Message), std::string::npos) << "message: " << Error;
    // The error has to stay on one line whatever went wrong.
    EXPECT_EQ(Error.find('\n'), std::string::npos) << "message: " << Error;
  }
}

// The protection of the page holding Address, as "r-x" etc., from the
// kernel's own map of this process.
std::string PageRights(const void *Address) {
  std::ifstream Maps("/proc/self/maps");
  std::string Line;
  const uintptr_t A = reinterpret_cast<uintptr_t>(Address);
  while (std::getline(Maps, Line)) {
    uintptr_t From, To;
    // Holds the four characters of a field such as "r-xp" and its terminator. The last letter
    // tells private from shared and is dropped from the result.
    char Rights[5] = {};
    // The end of a mapping is exclusive, hence A < To; an address equal to To belongs to the next
    // mapping, if there is one.
    if (sscanf(Line.c_str(), "%lx-%lx %4s", &From, &To, Rights) == 3 && A >= From && A < To)
      return std::string(Rights, 3);
  }
  // Reached when no mapping covers the address, which is how a test sees that an image was
  // released.
  return "unmapped";
}

TEST(PeLoaderTinyImage, LoadsRelocatesAndCallsTheEntryWithTheMicrosoftConvention) {
  std::string Error;
  std::unique_ptr<sim::LoadedImage> Image = sim::LoadedImage::Load(TinyImage(), &Error);
  ASSERT_NE(Image, nullptr) << Error;
  EXPECT_EQ(Image->Size(), 0x4000u);
  EXPECT_EQ(Image->RelocationsApplied(), 2u);
  uint64_t Pointers[2];
  std::memcpy(Pointers, Image->Base() + 0x2000, sizeof(Pointers));
  EXPECT_EQ(Pointers[0], reinterpret_cast<uint64_t>(Image->Base() + 0x1000));
  EXPECT_EQ(Pointers[1], reinterpret_cast<uint64_t>(Image->Base() + 0x2010));
  EXPECT_EQ(reinterpret_cast<uint8_t *>(Image->Entry()), Image->Base() + 0x1000);
  EFI_HANDLE Handle = reinterpret_cast<EFI_HANDLE>(0x1234ABCDULL);
  // The entry returns its first argument unchanged and never touches the system table, so a null
  // one will do here.
  EXPECT_EQ(Image->Entry()(Handle, nullptr), 0x1234ABCDULL);
  EXPECT_TRUE(Image->Info().Notes.empty());
}

TEST(PeLoaderTinyImage, ProtectsEachSectionFromItsCharacteristics) {
  std::string Error;
  std::unique_ptr<sim::LoadedImage> Image = sim::LoadedImage::Load(TinyImage(), &Error);
  ASSERT_NE(Image, nullptr) << Error;
  // The headers belong to no section and are expected to be read-only. The others follow the top
  // bits of their characteristics: 0x6 is execute and read, 0xC is read and write, and 0x4 is read
  // alone.
  EXPECT_EQ(PageRights(Image->Base()), "r--");
  EXPECT_EQ(PageRights(Image->Base() + 0x1000), "r-x");
  EXPECT_EQ(PageRights(Image->Base() + 0x2000), "rw-");
  EXPECT_EQ(PageRights(Image->Base() + 0x3000), "r--");
}

TEST(PeLoaderTinyImage, EachLoadMapsFreshMemoryAndReleasesIt) {
  std::string Error;
  std::unique_ptr<sim::LoadedImage> First = sim::LoadedImage::Load(TinyImage(), &Error);
  std::unique_ptr<sim::LoadedImage> Second = sim::LoadedImage::Load(TinyImage(), &Error);
  ASSERT_NE(First, nullptr);
  ASSERT_NE(Second, nullptr);
  EXPECT_NE(First->Base(), Second->Base());
  // This byte is the low byte of a relocated pointer to a page start, so it is 0 until written. If
  // the two images shared memory, 0x5A would show up in the second.
  First->Base()[0x2000] = 0x5A;
  EXPECT_NE(Second->Base()[0x2000], 0x5A);
  // Saved before the reset because Base() cannot be asked afterwards. The address is only looked
  // up in the map and never read through.
  uint8_t *Gone = Second->Base();
  Second.reset();
  EXPECT_EQ(PageRights(Gone + 0x2000), "unmapped");
}

TEST(PeLoaderTinyImage, AcceptsOtherEfiSubsystemsWithANote) {
  for (uint16_t Subsystem : {sim::SubsystemEfiApplication, sim::SubsystemEfiRuntimeDriver}) {
    SCOPED_TRACE(Subsystem);
    Bytes F = TinyImage();
    Put16(F, 0x58 + 68, Subsystem);
    std::string Error;
    std::unique_ptr<sim::LoadedImage> Image = sim::LoadedImage::Load(F, &Error);
    ASSERT_NE(Image, nullptr) << Error;
    EXPECT_EQ(Image->Info().Subsystem, Subsystem);
    // Exactly one note is expected, so an unrelated extra one fails the test as well.
    ASSERT_EQ(Image->Info().Notes.size(), 1u);
    EXPECT_NE(Image->Info().Notes[0].find("subsystem"), std::string::npos);
  }
}

TEST(PeLoaderTinyImage, RefusesEveryCorruptedCopy) {
  ExpectAllCorruptionsRefused(TinyImage());
}

// Without relocations the image runs only where it was linked: it is placed
// there when the address is free, and refused when it is taken.
TEST(PeLoaderTinyImage, WithoutRelocationsLoadsAtItsImageBaseOrNotAtAll) {
  constexpr uint64_t FreeBase = 0x5A0000000000ULL; // far from the heap, stacks and sanitizer
  Bytes F = TinyImage();
  // Zeroes the size half of the relocation directory entry and leaves its RVA, so the blocks are
  // still in the file but are not to be applied.
  Put32(F, 0x58 + 112 + 5 * 8 + 4, 0);
  Put64(F, 0x58 + 24, FreeBase);
  // No fixup will correct this pointer, so the file itself has to hold the address for the new
  // base: 0x5A0000001000.
  Put64(F, 0x400, FreeBase + 0x1000);
  std::string Error;
  std::unique_ptr<sim::LoadedImage> Image = sim::LoadedImage::Load(F, &Error);
  ASSERT_NE(Image, nullptr) << Error;
  EXPECT_EQ(reinterpret_cast<uint64_t>(Image->Base()), FreeBase);
  EXPECT_EQ(Image->RelocationsApplied(), 0u);
  EXPECT_EQ(Image->RelocationDelta(), 0u);
  uint64_t Pointer;
  std::memcpy(&Pointer, Image->Base() + 0x2000, 8);
  EXPECT_EQ(Pointer, reinterpret_cast<uint64_t>(Image->Base() + 0x1000));
  EXPECT_EQ(Image->Entry()(reinterpret_cast<EFI_HANDLE>(0x77), nullptr), 0x77u);

  // Image is still alive and occupies FreeBase, which is what makes the second load fail.
  // Releasing it earlier would let this load succeed.
  std::unique_ptr<sim::LoadedImage> Second = sim::LoadedImage::Load(F, &Error);
  EXPECT_EQ(Second, nullptr);
  EXPECT_NE(Error.find("cannot be placed at its ImageBase 0x5A0000000000"), std::string::npos)
      << Error;
  EXPECT_EQ(PageRights(Image->Base() + 0x1000), "r-x") << "the first copy stays mapped";
}

TEST(PeLoaderFile, MissingFileIsRefusedWithItsPath) {
  std::string Error;
  EXPECT_EQ(sim::LoadedImage::LoadFile("/nonexistent/Driver.efi", &Error), nullptr);
  EXPECT_NE(Error.find("/nonexistent/Driver.efi"), std::string::npos) << Error;
}

class PeLoaderRealImage : public ::testing::Test {
protected:
  void SetUp() override {
    File_ = ReadFile(BP_IMAGE_PATH);
    // A fatal failure in SetUp keeps the test body from running, so a missing image is reported
    // once by its path and not as a string of load errors.
    ASSERT_FALSE(File_.empty()) << "image not built: " << BP_IMAGE_PATH;
  }
  Bytes File_;
};

TEST_F(PeLoaderRealImage, LoadsAsAnAmd64BootServiceDriver) {
  std::string Error;
  std::unique_ptr<sim::LoadedImage> Image = sim::LoadedImage::LoadFile(BP_IMAGE_PATH, &Error);
  ASSERT_NE(Image, nullptr) << Error;
  EXPECT_EQ(Image->Info().Machine, sim::ImageMachineAmd64);
  EXPECT_EQ(Image->Info().Subsystem, sim::SubsystemEfiBootServiceDriver);
  EXPECT_TRUE(Image->Info().Notes.empty());
  EXPECT_TRUE(Image->Contains(reinterpret_cast<const void *>(Image->Entry())));
  EXPECT_EQ(PageRights(reinterpret_cast<const void *>(Image->Entry())), "r-x");
}

// Every DIR64 target, walked from the file on its own, holds the file's value
// moved by the distance between the mapping and the preferred base.
TEST_F(PeLoaderRealImage, AppliesEveryDir64Relocation) {
  std::string Error;
  std::unique_ptr<sim::LoadedImage> Image = sim::LoadedImage::Load(File_, &Error);
  ASSERT_NE(Image, nullptr) << Error;
  const Layout L = LayoutOf(File_);
  const uint64_t PreferredBase = Get64(File_, L.Optional + 24);
  // Unsigned arithmetic, so a mapping below the preferred base wraps and still works: 0x10000000 -
  // 0x140000000 gives 0xFFFFFFFED0000000, and adding that to a stored pointer wraps back to the
  // right address.
  const uint64_t Delta = reinterpret_cast<uint64_t>(Image->Base()) - PreferredBase;
  EXPECT_EQ(Image->RelocationDelta(), Delta);
  // Maps an RVA to the file only if all 8 bytes of the pointer lie in the section's raw data. A
  // result of 0 can mean "not found" because offset 0 holds the DOS header.
  auto FileOffsetOf = [&](uint32_t Rva) -> size_t {
    for (const sim::ImageSection &S : Image->Sections())
      if (Rva >= S.VirtualAddress && Rva + 8 <= S.VirtualAddress + S.RawSize)
        return S.RawOffset + (Rva - S.VirtualAddress);
    return 0;
  };
  size_t Checked = 0;
  size_t Block = L.RelocFileOffset;
  const size_t End = Block + Get32(File_, L.Optional + 112 + 5 * 8 + 4);
  while (Block < End) {
    const uint32_t Page = Get32(File_, Block);
    const uint32_t Size = Get32(File_, Block + 4);
    // A block is at least its own 8-byte header. This also guarantees that the outer loop
    // advances, since a size of 0 would keep Block where it is.
    ASSERT_GE(Size, 8u);
    for (size_t I = 8; I < Size; I += 2) {
      const uint16_t Entry = Get16(File_, Block + I);
      if (Entry >> 12 == 0) continue;
      ASSERT_EQ(Entry >> 12, 10);
      const uint32_t Rva = Page + (Entry & 0xFFF);
      const size_t At = FileOffsetOf(Rva);
      ASSERT_NE(At, 0u);
      uint64_t Mapped;
      std::memcpy(&Mapped, Image->Base() + Rva, 8);
      // Compares memory with the file's value plus the delta, so a fixup that was skipped, or
      // applied twice, fails at its own RVA whenever the delta is not zero.
      EXPECT_EQ(Mapped, Get64(File_, At) + Delta) << "at RVA " << Rva;
      ++Checked;
    }
    Block += Size;
  }
  // Without this, an image with no fixups would pass without a single comparison. The count below
  // then catches a loader that applied more or fewer than the file lists.
  EXPECT_GT(Checked, 0u);
  EXPECT_EQ(Image->RelocationsApplied(), Checked);
}

TEST_F(PeLoaderRealImage, RefusesEveryCorruptedCopy) {
  ExpectAllCorruptionsRefused(File_);
}

} // namespace
