// The PE image loader over arbitrary bytes: parse, map and relocate only,
// nothing in the image runs. A refused image gives a reason; a loaded one must
// hold exactly what a reference mapping of the same bytes holds, in every
// page that its sections make readable.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sim/pe_loader.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Read32(const uint8_t *P) {
  return P[0] | P[1] << 8 | P[2] << 16 | uint32_t{P[3]} << 24;
}

// What the parsed headers promise about the file.
void CheckInfo(const Bytes &File, const sim::ImageInfo &Info) {
  FUZZ_CHECK(Info.SizeOfImage != 0);
  FUZZ_CHECK(Info.SizeOfHeaders <= Info.SizeOfImage && Info.SizeOfHeaders <= File.size());
  FUZZ_CHECK(!Info.Sections.empty());
  bool EntryInCode = false;
  for (const sim::ImageSection &S : Info.Sections) {
    FUZZ_CHECK(S.VirtualAddress >= Info.SizeOfHeaders);
    FUZZ_CHECK(uint64_t{S.VirtualAddress} + S.VirtualSize <= Info.SizeOfImage);
    FUZZ_CHECK(S.RawSize == 0 || uint64_t{S.RawOffset} + S.RawSize <= File.size());
    if (Info.EntryPoint >= S.VirtualAddress &&
        Info.EntryPoint < uint64_t{S.VirtualAddress} + S.VirtualSize)
      EntryInCode = (S.Characteristics & sim::SectionExecute) != 0;
    for (const sim::ImageSection &T : Info.Sections) {
      if (&S == &T || S.VirtualSize == 0 || T.VirtualSize == 0) continue;
      const bool Apart = uint64_t{S.VirtualAddress} + S.VirtualSize <= T.VirtualAddress ||
                         uint64_t{T.VirtualAddress} + T.VirtualSize <= S.VirtualAddress;
      FUZZ_CHECK(Apart);
    }
  }
  FUZZ_CHECK(EntryInCode);
  FUZZ_CHECK(Info.RelocationSize == 0 ||
             uint64_t{Info.RelocationRva} + Info.RelocationSize <= Info.SizeOfImage);
  auto PowerOfTwo = [](uint32_t V) { return V != 0 && (V & (V - 1)) == 0; };
  FUZZ_CHECK(PowerOfTwo(Info.FileAlignment) && Info.FileAlignment >= 512 &&
             Info.FileAlignment <= 0x10000);
  FUZZ_CHECK(PowerOfTwo(Info.SectionAlignment) && Info.SectionAlignment >= Info.FileAlignment);
}

// Whether a non-empty section holds all of [Rva, Rva + Size).
bool InOneSection(const sim::ImageInfo &Info, uint64_t Rva, uint64_t Size) {
  for (const sim::ImageSection &S : Info.Sections)
    if (S.VirtualSize != 0 && Rva >= S.VirtualAddress &&
        Rva + Size <= uint64_t{S.VirtualAddress} + S.VirtualSize)
      return true;
  return false;
}

enum class Outcome { Loaded, Refused, Unknown };

// The reference mapping: headers and sections copied, DIR64 fixups applied in
// order. Refused where the relocations must refuse the image; Unknown for a
// refusal after a fixup wrote into the relocation table itself, which then
// depends on where the image was mapped.
Outcome ReferenceMapping(const Bytes &File, const sim::ImageInfo &Info, uint64_t Delta,
                         Bytes *Image) {
  Image->assign(Info.SizeOfImage, 0);
  std::copy(File.begin(), File.begin() + Info.SizeOfHeaders, Image->begin());
  for (const sim::ImageSection &S : Info.Sections) {
    const uint32_t Copy = std::min(S.RawSize, S.VirtualSize);
    std::copy(File.begin() + S.RawOffset, File.begin() + S.RawOffset + Copy,
              Image->begin() + S.VirtualAddress);
  }
  uint8_t *Base = Image->data();
  uint64_t Offset = Info.RelocationRva;
  const uint64_t End = Offset + Info.RelocationSize;
  bool TableWritten = false;
  const Outcome Refused = Outcome::Refused;
  while (Offset < End) {
    const Outcome Refuse = TableWritten ? Outcome::Unknown : Refused;
    if (End - Offset < 8) return Refuse;
    const uint32_t Page = Read32(Base + Offset), BlockSize = Read32(Base + Offset + 4);
    if (BlockSize < 8 || BlockSize % 4 || BlockSize > End - Offset || Page >= Info.SizeOfImage)
      return Refuse;
    for (uint32_t I = 8; I < BlockSize; I += 2) {
      const uint16_t Entry = static_cast<uint16_t>(Base[Offset + I] | Base[Offset + I + 1] << 8);
      const uint64_t Target = uint64_t{Page} + (Entry & 0xFFF);
      if (Entry >> 12 == 0) continue;
      if (Entry >> 12 != 10 || !InOneSection(Info, Target, 8))
        return TableWritten ? Outcome::Unknown : Refused;
      if (Target < End && Target + 8 > Info.RelocationRva) TableWritten = true;
      uint64_t Value;
      std::memcpy(&Value, Base + Target, 8);
      Value += Delta;
      std::memcpy(Base + Target, &Value, 8);
    }
    Offset += BlockSize;
  }
  return TableWritten ? Outcome::Unknown : Outcome::Loaded;
}

// Pages that the headers or a section with read, write or execute rights cover.
std::vector<bool> ReadablePages(const sim::ImageInfo &Info, size_t Page) {
  std::vector<bool> Readable((Info.SizeOfImage + Page - 1) / Page, false);
  for (size_t P = 0; P * Page < Info.SizeOfHeaders; P++)
    Readable[P] = true;
  const uint32_t Rights = sim::SectionRead | sim::SectionWrite | sim::SectionExecute;
  for (const sim::ImageSection &S : Info.Sections) {
    if (S.VirtualSize == 0 || !(S.Characteristics & Rights)) continue;
    for (size_t P = S.VirtualAddress / Page; P <= (S.VirtualAddress + S.VirtualSize - 1ULL) / Page;
         P++)
      Readable[P] = true;
  }
  return Readable;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  const Bytes File(Data, Data + Size);
  sim::ImageInfo Info;
  std::string Error;
  const bool Parsed = sim::ParseImage(File, &Info, &Error);
  if (!Parsed) FUZZ_CHECK(!Error.empty());
  if (Parsed) CheckInfo(File, Info);

  Error.clear();
  std::unique_ptr<sim::LoadedImage> Image = sim::LoadedImage::Load(File, &Error);
  if (!Image) {
    FUZZ_CHECK(!Error.empty());
    if (!Parsed) return 0;
    // Without relocations the image must sit at its ImageBase, which may be
    // taken or no user address.
    if (Info.RelocationSize == 0) return 0;
    // Parsed but refused: else only the relocations may refuse it.
    Bytes Reference;
    FUZZ_CHECK(ReferenceMapping(File, Info, 0x1000, &Reference) != Outcome::Loaded);
    return 0;
  }
  FUZZ_CHECK(Parsed);
  const size_t Page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  FUZZ_CHECK(Image->Base() != nullptr && reinterpret_cast<uintptr_t>(Image->Base()) % Page == 0);
  FUZZ_CHECK(Image->Size() == Info.SizeOfImage);
  FUZZ_CHECK(Image->Info().EntryPoint == Info.EntryPoint);
  FUZZ_CHECK(Image->Sections().size() == Info.Sections.size());
  FUZZ_CHECK(Image->Contains(Image->Base()) && !Image->Contains(Image->Base() + Image->Size()));
  FUZZ_CHECK(Image->RelocationDelta() ==
             reinterpret_cast<uint64_t>(Image->Base()) - Info.ImageBase);
  if (Info.RelocationSize == 0) FUZZ_CHECK(Image->RelocationDelta() == 0);

  Bytes Reference;
  FUZZ_CHECK(ReferenceMapping(File, Info, Image->RelocationDelta(), &Reference) !=
             Outcome::Refused);
  const std::vector<bool> Readable = ReadablePages(Info, Page);
  for (size_t P = 0; P < Readable.size(); P++) {
    if (!Readable[P]) continue;
    const size_t From = P * Page, To = std::min<size_t>(From + Page, Info.SizeOfImage);
    FUZZ_CHECK(std::memcmp(Image->Base() + From, Reference.data() + From, To - From) == 0);
  }
  return 0;
}
