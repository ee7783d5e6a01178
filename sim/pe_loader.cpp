/*
 * Turns the bytes of a PE32+ file into a mapped, relocated and page-protected image. ParseImage
 * checks the headers and fills ImageInfo; the later steps index memory by those numbers and rely
 * on its checks. LoadedImage::Load then runs Map, Relocate and Protect in that order, because
 * Relocate writes to pages that Protect may make read-only. A step that refuses the image returns
 * false with a reason, and the half-built object is dropped.
 */
#include "sim/pe_loader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "sim/bounded_read.h"

namespace sim {
namespace {

// Header layout (offsets within each header).
constexpr size_t DosHeaderSize = 64;
// Where the DOS header keeps the file offset of the PE signature.
constexpr size_t DosLfanew = 0x3C;
constexpr size_t FileHeaderSize = 20;
constexpr size_t SectionHeaderSize = 40;
constexpr size_t OptionalFixedSize = 112; // PE32+ up to the data directories
constexpr uint32_t DirectoryImport = 1;
constexpr uint32_t DirectoryBaseReloc = 5;
constexpr uint32_t MinFileAlignment = 512;
constexpr uint32_t MaxFileAlignment = 64u << 10;
constexpr uint16_t MaxSections = 96;
// Entries of this type are padding that fills a block up to a multiple of 4 bytes.
constexpr uint16_t RelocAbsolute = 0;
constexpr uint16_t RelocDir64 = 10;

// Built byte by byte, lowest first, so it works at odd offsets: the bytes 64 86 give 0x8664.
uint16_t Read16(const uint8_t *P) {
  return static_cast<uint16_t>(P[0] | P[1] << 8);
}
uint32_t Read32(const uint8_t *P) {
  // The upper half is widened before the shift; left as a promoted int, a set top bit would be
  // shifted into the sign.
  return Read16(P) | static_cast<uint32_t>(Read16(P + 2)) << 16;
}
uint64_t Read64(const uint8_t *P) {
  return Read32(P) | static_cast<uint64_t>(Read32(P + 4)) << 32;
}

// Returns false so that a check can refuse in one statement. Error may be null, and then the text
// is dropped.
bool Fail(std::string *Error, const std::string &Text) {
  if (Error) *Error = Text;
  return false;
}

std::string Hex(uint64_t Value) {
  char Text[24];
  snprintf(Text, sizeof(Text), "0x%llX", static_cast<unsigned long long>(Value));
  return Text;
}

size_t PageSize() {
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// The name field is 8 bytes and has no terminator when it is full, so the length has to be bounded
// as well.
std::string SectionName(const uint8_t *Header) {
  size_t Length = 0;
  while (Length < 8 && Header[Length] != 0)
    ++Length;
  return std::string(reinterpret_cast<const char *>(Header), Length);
}

bool IsPowerOfTwo(uint32_t Value) {
  // Zero needs its own test, since the bit trick alone would accept it. For 0x200, 0x200 & 0x1FF
  // is 0.
  return Value != 0 && (Value & (Value - 1)) == 0;
}

// Passing also means that SectionAlignment is not zero, which ParseSections needs for its
// remainder.
bool CheckAlignments(const ImageInfo &Info, std::string *Error) {
  if (!IsPowerOfTwo(Info.FileAlignment))
    return Fail(Error, "FileAlignment " + Hex(Info.FileAlignment) + " is not a power of two");
  if (Info.FileAlignment < MinFileAlignment || Info.FileAlignment > MaxFileAlignment)
    return Fail(Error, "FileAlignment " + Hex(Info.FileAlignment) + " is outside " +
                           Hex(MinFileAlignment) + ".." + Hex(MaxFileAlignment));
  if (!IsPowerOfTwo(Info.SectionAlignment))
    return Fail(Error, "SectionAlignment " + Hex(Info.SectionAlignment) + " is not a power of two");
  if (Info.SectionAlignment < Info.FileAlignment)
    return Fail(Error, "SectionAlignment " + Hex(Info.SectionAlignment) +
                           " is below FileAlignment " + Hex(Info.FileAlignment));
  return true;
}

// The section whose mapped bytes hold all of [Rva, Rva + Size).
const ImageSection *SectionHolding(const ImageInfo &Info, uint64_t Rva, uint64_t Size) {
  for (const ImageSection &S : Info.Sections) {
    // The sums are made in 64 bits so that they cannot wrap at 4 GiB. A section at 0x1000 of size
    // 0x200 holds 8 bytes at 0x11F8, but not at 0x11F9.
    if (S.VirtualSize != 0 && Rva >= S.VirtualAddress &&
        Rva + Size <= uint64_t{S.VirtualAddress} + S.VirtualSize)
      return &S;
  }
  return nullptr;
}

// Why no section holds a range that starts at Rva: the nearest section at or
// below it is empty, or ends too soon, or there is none.
std::string NoSectionReason(const ImageInfo &Info, uint64_t Rva) {
  const ImageSection *Below = nullptr;
  for (const ImageSection &S : Info.Sections) {
    if (S.VirtualAddress > Rva) continue;
    // Of two sections at one address the larger wins, so an empty section does not hide the one
    // that has bytes there.
    if (Below == nullptr || S.VirtualAddress > Below->VirtualAddress ||
        (S.VirtualAddress == Below->VirtualAddress && S.VirtualSize > Below->VirtualSize))
      Below = &S;
  }
  if (Below != nullptr && Below->VirtualSize == 0)
    return "lies in section '" + Below->Name + "', which has size zero";
  // Callers come here after SectionHolding found nothing, so a start inside the section means that
  // the end lies outside it.
  if (Below != nullptr && Rva < uint64_t{Below->VirtualAddress} + Below->VirtualSize)
    return "runs past the end of section '" + Below->Name + "'";
  return "lies in no section";
}

bool ParseSections(const std::vector<uint8_t> &File, size_t TableOffset, uint16_t Count,
                   ImageInfo *Info, std::string *Error) {
  for (uint16_t I = 0; I < Count; ++I) {
    // ParseImage has already checked that the whole table lies within SizeOfHeaders, and that
    // within the file.
    const uint8_t *H = File.data() + TableOffset + I * SectionHeaderSize;
    ImageSection S;
    S.Name = SectionName(H);
    S.VirtualSize = Read32(H + 8);
    S.VirtualAddress = Read32(H + 12);
    S.RawSize = Read32(H + 16);
    S.RawOffset = Read32(H + 20);
    S.Characteristics = Read32(H + 36);
    // This comes before the range checks, so they judge the size that will really be mapped.
    if (S.VirtualSize == 0) S.VirtualSize = S.RawSize;
    const std::string Which = "section " + std::to_string(I) + " '" + S.Name + "'";
    if (S.VirtualAddress < Info->SizeOfHeaders) return Fail(Error, Which + " overlaps the headers");
    if (S.VirtualAddress % Info->SectionAlignment != 0)
      return Fail(Error, Which + " at " + Hex(S.VirtualAddress) +
                             " is not aligned to SectionAlignment " + Hex(Info->SectionAlignment));
    if (uint64_t{S.VirtualAddress} + S.VirtualSize > Info->SizeOfImage)
      return Fail(Error, Which + " extends past SizeOfImage " + Hex(Info->SizeOfImage));
    // A section without raw data may carry any RawOffset, as nothing is copied from it.
    if (S.RawSize != 0 && uint64_t{S.RawOffset} + S.RawSize > File.size())
      return Fail(Error, Which + " raw data extends past the end of the file");
    Info->Sections.push_back(S);
  }
  // Sorting a copy keeps Info->Sections in the order of the section table.
  std::vector<ImageSection> Sorted = Info->Sections;
  // Ties by size, so an empty section at another's address is judged the same
  // whatever the order of the section table.
  std::sort(Sorted.begin(), Sorted.end(), [](const ImageSection &A, const ImageSection &B) {
    if (A.VirtualAddress != B.VirtualAddress) return A.VirtualAddress < B.VirtualAddress;
    return A.VirtualSize < B.VirtualSize;
  });
  // After sorting, comparing neighbours is enough. A section at 0x1000 of size 0x1000 may touch
  // one at 0x2000; a size of 0x1001 overlaps it.
  for (size_t I = 1; I < Sorted.size(); ++I) {
    if (uint64_t{Sorted[I - 1].VirtualAddress} + Sorted[I - 1].VirtualSize >
        Sorted[I].VirtualAddress)
      return Fail(Error,
                  "sections '" + Sorted[I - 1].Name + "' and '" + Sorted[I].Name + "' overlap");
  }
  return true;
}

// The entry must be code from the file: in an executable section, and not
// in the zero fill past the section's raw data.
bool CheckEntryPoint(const ImageInfo &Info, std::string *Error) {
  const std::string Entry = "entry point " + Hex(Info.EntryPoint);
  const ImageSection *S = SectionHolding(Info, Info.EntryPoint, 1);
  if (S == nullptr) return Fail(Error, Entry + " " + NoSectionReason(Info, Info.EntryPoint));
  if (!(S->Characteristics & SectionExecute))
    return Fail(Error, Entry + " lies in non-executable section '" + S->Name + "'");
  // The smaller size is also what Map copies from the file. At address 0x1000 with RawSize 0x200
  // and VirtualSize 0x1000, an entry at 0x11FF passes and one at 0x1200 is refused.
  if (Info.EntryPoint - S->VirtualAddress >= std::min(S->RawSize, S->VirtualSize))
    return Fail(Error,
                Entry + " lies past the code of section '" + S->Name + "', in its zero fill");
  return true;
}

bool CheckRelocationDirectory(const ImageInfo &Info, std::string *Error) {
  // With size zero the address is not looked at, and Map will insist on the ImageBase.
  if (Info.RelocationSize == 0) return true;
  if (uint64_t{Info.RelocationRva} + Info.RelocationSize > Info.SizeOfImage)
    return Fail(Error, "relocation directory lies outside the image");
  // One section must hold the whole directory, so Relocate can walk it without leaving mapped
  // section bytes.
  if (SectionHolding(Info, Info.RelocationRva, Info.RelocationSize) == nullptr)
    return Fail(Error, "relocation directory " + Hex(Info.RelocationRva) + " (" +
                           Hex(Info.RelocationSize) + " bytes) " +
                           NoSectionReason(Info, Info.RelocationRva));
  return true;
}

// Runs last, on an image that has passed every check; a note does not refuse it.
void AddNotes(ImageInfo *Info) {
  if (Info->Subsystem != SubsystemEfiBootServiceDriver)
    Info->Notes.push_back("subsystem " + std::to_string(Info->Subsystem) +
                          " is not an EFI boot service driver (11)");
  for (const ImageSection &S : Info->Sections) {
    if ((S.Characteristics & SectionWrite) && (S.Characteristics & SectionExecute))
      Info->Notes.push_back("section '" + S.Name + "' is both writable and executable");
  }
}

} // namespace

// Works from the outer header inwards, and tests that a header lies in the file before reading its
// fields. *Info is reset first and may be partly filled when the result is false.
bool ParseImage(const std::vector<uint8_t> &File, ImageInfo *Info, std::string *Error) {
  *Info = ImageInfo();
  if (File.empty()) return Fail(Error, "empty image file");
  if (File.size() < DosHeaderSize) return Fail(Error, "file too short for a DOS header");
  if (File[0] != 'M' || File[1] != 'Z') return Fail(Error, "no 'MZ' DOS signature");
  const uint32_t Lfanew = Read32(&File[DosLfanew]);
  // The sum is 64-bit, so a huge e_lfanew cannot wrap into range. With e_lfanew 0x80 the file must
  // have at least 0x98 bytes.
  if (Lfanew < DosHeaderSize || uint64_t{Lfanew} + 4 + FileHeaderSize > File.size())
    return Fail(Error, "e_lfanew " + Hex(Lfanew) + " points outside the file");
  const uint8_t *Pe = &File[Lfanew];
  if (std::memcmp(Pe, "PE\0\0", 4) != 0) return Fail(Error, "no 'PE\\0\\0' signature");

  const uint8_t *Fh = Pe + 4;
  Info->Machine = Read16(Fh);
  const uint16_t SectionCount = Read16(Fh + 2);
  const uint16_t OptionalSize = Read16(Fh + 16);
  Info->FileCharacteristics = Read16(Fh + 18);
  if (Info->Machine != ImageMachineAmd64)
    return Fail(Error, "machine " + Hex(Info->Machine) + " is not AMD64 (0x8664)");
  if (SectionCount == 0 || SectionCount > MaxSections)
    return Fail(Error, "implausible section count " + std::to_string(SectionCount));

  const size_t OptionalOffset = Lfanew + 4 + FileHeaderSize;
  if (OptionalSize < OptionalFixedSize || OptionalOffset + OptionalSize > File.size())
    return Fail(Error, "optional header truncated");
  const uint8_t *Oh = &File[OptionalOffset];
  if (Read16(Oh) != ImageMagicPe32Plus)
    return Fail(Error, "optional header magic " + Hex(Read16(Oh)) + " is not PE32+ (0x20B)");
  Info->EntryPoint = Read32(Oh + 16);
  Info->ImageBase = Read64(Oh + 24);
  Info->SectionAlignment = Read32(Oh + 32);
  Info->FileAlignment = Read32(Oh + 36);
  Info->SizeOfImage = Read32(Oh + 56);
  Info->SizeOfHeaders = Read32(Oh + 60);
  Info->Subsystem = Read16(Oh + 68);
  const uint32_t DirectoryCount = Read32(Oh + 108);
  if (Info->Subsystem < SubsystemEfiApplication || Info->Subsystem > SubsystemEfiRuntimeDriver)
    return Fail(Error, "subsystem " + std::to_string(Info->Subsystem) + " is not an EFI image");
  // Each directory entry takes 8 bytes: an optional header of 240 bytes leaves 128 after the fixed
  // part, room for 16. The subtraction cannot go below zero, because OptionalSize was checked
  // above.
  if (DirectoryCount > (OptionalSize - OptionalFixedSize) / 8)
    return Fail(Error, "data directories overrun the optional header");
  if (Info->SizeOfImage == 0 || Info->SizeOfImage > MaxImageSize)
    return Fail(Error, "implausible SizeOfImage " + Hex(Info->SizeOfImage));
  if (!CheckAlignments(*Info, Error)) return false;

  const size_t TableOffset = OptionalOffset + OptionalSize;
  const size_t TableEnd = TableOffset + size_t{SectionCount} * SectionHeaderSize;
  // Map copies SizeOfHeaders bytes from the file to the start of the image, so the value must fit
  // both, and it must cover the section table.
  if (Info->SizeOfHeaders < TableEnd || Info->SizeOfHeaders > Info->SizeOfImage ||
      Info->SizeOfHeaders > File.size())
    return Fail(Error, "SizeOfHeaders " + Hex(Info->SizeOfHeaders) +
                           " does not hold the headers, or exceeds the image or the file");

  // A directory past the declared count reads as address 0 and size 0, the same as one that is
  // present but empty.
  auto Directory = [&](uint32_t Index, uint32_t *Rva, uint32_t *Size) {
    *Rva = *Size = 0;
    if (Index >= DirectoryCount) return;
    *Rva = Read32(Oh + OptionalFixedSize + Index * 8);
    *Size = Read32(Oh + OptionalFixedSize + Index * 8 + 4);
  };
  uint32_t ImportRva, ImportSize;
  Directory(DirectoryImport, &ImportRva, &ImportSize);
  if (ImportSize != 0) return Fail(Error, "image imports functions; firmware images have none");
  Directory(DirectoryBaseReloc, &Info->RelocationRva, &Info->RelocationSize);

  // The sections come first, because both checks after it search Info->Sections.
  if (!ParseSections(File, TableOffset, SectionCount, Info, Error)) return false;
  if (!CheckRelocationDirectory(*Info, Error)) return false;
  if (!CheckEntryPoint(*Info, Error)) return false;
  AddNotes(Info);
  return true;
}

std::unique_ptr<LoadedImage> LoadedImage::Load(const std::vector<uint8_t> &File,
                                               std::string *Error) {
  std::unique_ptr<LoadedImage> Image(new LoadedImage());
  if (!ParseImage(File, &Image->Info_, Error)) return nullptr;
  // The chain stops at the first failure, and the destructor then releases whatever Map had
  // reserved.
  if (!Image->Map(File, Error) || !Image->Relocate(Error) || !Image->Protect(Error)) return nullptr;
  return Image;
}

std::unique_ptr<LoadedImage> LoadedImage::LoadFile(const std::string &Path, std::string *Error) {
  std::vector<uint8_t> File;
  if (!ReadBoundedFile(Path, MaxImageSize, "image", &File, Error)) return nullptr;
  // Load reports into a separate string so that the path can be put in front of its reason. A read
  // failure has already filled *Error by itself.
  std::string Why;
  std::unique_ptr<LoadedImage> Image = Load(File, &Why);
  if (!Image) Fail(Error, Path + ": " + Why);
  return Image;
}

// Applies to an unloaded image too, since Unload keeps Base_. Entry points and other pointers into
// the image end with this object.
LoadedImage::~LoadedImage() {
  if (Base_) munmap(Base_, Mapped_);
}

bool LoadedImage::Map(const std::vector<uint8_t> &File, std::string *Error) {
  const size_t Page = PageSize();
  // Rounds up to whole pages: with 4096-byte pages, 0x2800 becomes 0x3000.
  Mapped_ = (size_t{Info_.SizeOfImage} + Page - 1) / Page * Page;
  // Without relocations the image works only at its ImageBase.
  const bool AtImageBase = Info_.RelocationSize == 0;
  // A fixed mapping needs a page-aligned address, and its end must not wrap past the top of the
  // address space.
  if (AtImageBase && (Info_.ImageBase % Page != 0 || Info_.ImageBase > UINT64_MAX - Mapped_))
    return Fail(Error, "no base relocations, and ImageBase " + Hex(Info_.ImageBase) +
                           " is not a page-aligned place for the image");
  // MAP_FIXED_NOREPLACE makes the call fail when something already lives at ImageBase, where plain
  // MAP_FIXED would overwrite it. An image with relocations lets the kernel choose the place.
  void *Memory = mmap(reinterpret_cast<void *>(AtImageBase ? Info_.ImageBase : 0), Mapped_,
                      PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | (AtImageBase ? MAP_FIXED_NOREPLACE : 0), -1, 0);
  if (Memory != MAP_FAILED && AtImageBase && Memory != reinterpret_cast<void *>(Info_.ImageBase)) {
    munmap(Memory, Mapped_); // a kernel that took the address as a hint only
    Memory = MAP_FAILED;
  }
  if (Memory == MAP_FAILED) {
    Mapped_ = 0;
    if (AtImageBase)
      return Fail(Error, "no base relocations, and the image cannot be placed at its ImageBase " +
                             Hex(Info_.ImageBase));
    return Fail(Error, "cannot map " + Hex(Info_.SizeOfImage) + " bytes for the image");
  }
  Base_ = static_cast<uint8_t *>(Memory);
  // The pages are writable for now, and anonymous memory starts as zero, so only bytes from the
  // file need copying.
  std::memcpy(Base_, File.data(), Info_.SizeOfHeaders);
  for (const ImageSection &S : Info_.Sections) {
    // Raw data past VirtualSize is file alignment padding; the rest is zero.
    const uint32_t Copy = std::min(S.RawSize, S.VirtualSize);
    if (Copy) std::memcpy(Base_ + S.VirtualAddress, File.data() + S.RawOffset, Copy);
  }
  return true;
}

uint64_t LoadedImage::RelocationDelta() const {
  // Unsigned arithmetic may wrap, and the result still comes out right. With ImageBase 0x20000 and
  // Base_ at 0x10000 the delta is 0xFFFFFFFFFFFF0000, and a pointer 0x21000 becomes 0x11000.
  return reinterpret_cast<uint64_t>(Base_) - Info_.ImageBase;
}

// Walks the blocks in the mapped image and adds the delta to each DIR64 target. An empty directory
// skips the loop and counts as success. Failing midway leaves earlier targets changed, which is
// why Load throws the image away.
bool LoadedImage::Relocate(std::string *Error) {
  const uint64_t Delta = RelocationDelta();
  uint64_t Offset = Info_.RelocationRva;
  const uint64_t End = Offset + Info_.RelocationSize;
  while (Offset < End) {
    const std::string Block = "relocation block at " + Hex(Offset);
    // The 8-byte header must be there before its two fields are read. The later minimum of 8 for
    // BlockSize also makes sure that Offset moves on.
    if (End - Offset < 8)
      return Fail(Error, "relocation directory ends inside the header of the " + Block);
    const uint32_t Page = Read32(Base_ + Offset);
    const uint32_t BlockSize = Read32(Base_ + Offset + 4);
    // A block is its 8-byte header and 2-byte entries, padded to 4 bytes.
    if (BlockSize < 8 || BlockSize % 4 != 0)
      return Fail(Error, Block + " has malformed size " + Hex(BlockSize));
    if (BlockSize > End - Offset)
      return Fail(Error, Block + " (" + Hex(BlockSize) +
                             " bytes) runs past the end of the relocation directory");
    if (Page >= Info_.SizeOfImage)
      return Fail(Error, "relocation block at " + Hex(Offset) + " names page " + Hex(Page) +
                             " outside the image");
    for (uint32_t I = 8; I < BlockSize; I += 2) {
      const uint16_t Entry = Read16(Base_ + Offset + I);
      const uint16_t Type = Entry >> 12;
      // The top 4 bits are the type and the low 12 the offset in the page: entry 0xA010 in the
      // block for page 0x3000 is type 10 at 0x3010.
      const uint64_t Target = uint64_t{Page} + (Entry & 0xFFF);
      if (Type == RelocAbsolute) continue;
      if (Type != RelocDir64)
        return Fail(Error,
                    "unsupported relocation type " + std::to_string(Type) + " at " + Hex(Target));
      // All 8 bytes must lie in one section, so a fixup cannot change the headers or write beyond
      // the mapping. The block's page check alone does not ensure this.
      if (SectionHolding(Info_, Target, 8) == nullptr)
        return Fail(Error,
                    "relocation target " + Hex(Target) + " " + NoSectionReason(Info_, Target));
      uint64_t Value;
      // The target need not be aligned to 8 bytes, so it is copied out and back rather than used
      // through a uint64_t pointer.
      std::memcpy(&Value, Base_ + Target, 8);
      Value += Delta;
      std::memcpy(Base_ + Target, &Value, 8);
      ++Relocations_;
    }
    Offset += BlockSize;
  }
  return true;
}

bool LoadedImage::Protect(std::string *Error) {
  // Pages shared by two sections (an alignment below the page size) get the
  // union of their rights; pages of no section stay inaccessible.
  const size_t Page = PageSize();
  // Rights are collected for each page first and applied once at the end; setting them section by
  // section would let the last section on a shared page win.
  std::vector<int> Rights(Mapped_ / Page, PROT_NONE);
  for (size_t P = 0; P * Page < Info_.SizeOfHeaders; ++P)
    Rights[P] |= PROT_READ;
  for (const ImageSection &S : Info_.Sections) {
    // An empty section owns no byte and must not lend its rights to a page. The formula for Last
    // also counts on a size of at least 1.
    if (S.VirtualSize == 0) continue;
    int Prot = 0;
    if (S.Characteristics & SectionRead) Prot |= PROT_READ;
    // Write and execute each bring read with them, even when the section does not set SectionRead.
    if (S.Characteristics & SectionWrite) Prot |= PROT_READ | PROT_WRITE;
    if (S.Characteristics & SectionExecute) Prot |= PROT_READ | PROT_EXEC;
    const size_t First = S.VirtualAddress / Page;
    // Subtracting 1 names the page of the last byte: with 4096-byte pages, a section at 0x1000 of
    // size 0x1000 ends in page 1, not page 2.
    const size_t Last = (size_t{S.VirtualAddress} + S.VirtualSize - 1) / Page;
    for (size_t P = First; P <= Last; ++P)
      Rights[P] |= Prot;
  }
  for (size_t P = 0; P < Rights.size(); ++P) {
    if (mprotect(Base_ + P * Page, Page, Rights[P]) != 0)
      return Fail(Error, "cannot protect image page " + Hex(P * Page));
  }
  return true;
}

// The address is worked out from Base_ and stays the same after Unload, so callers must check
// Unloaded() before they call it.
EFI_IMAGE_ENTRY_POINT LoadedImage::Entry() const {
  return reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(Base_ + Info_.EntryPoint);
}

void LoadedImage::Unload() {
  // A second call does nothing. Base_ and Mapped_ are kept below, since Contains and the
  // destructor still need them.
  if (Base_ == nullptr || Unloaded_) return;
  mmap(Base_, Mapped_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  Unloaded_ = true;
}

bool LoadedImage::Contains(const void *Address) const {
  const uint8_t *P = static_cast<const uint8_t *>(Address);
  // Measured by SizeOfImage and not by Mapped_, so the rounding at the end does not count: for
  // size 0x2800, offset 0x2900 is outside although its page is mapped.
  return P >= Base_ && P < Base_ + Info_.SizeOfImage;
}

} // namespace sim
