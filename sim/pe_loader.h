// Host loader for the driver's PE32+ EFI image: checks the headers, maps the
// image into fresh memory, applies its base relocations and protects each
// section, so that its entry point can be called as firmware would. Parsing,
// mapping and running are separate steps: a fuzzer may load any bytes without
// ever calling into them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/firmware_services.h"

namespace sim {

constexpr uint16_t ImageMachineAmd64 = 0x8664;
constexpr uint16_t ImageMagicPe32Plus = 0x20B;
constexpr uint16_t SubsystemEfiApplication = 10;
constexpr uint16_t SubsystemEfiBootServiceDriver = 11;
constexpr uint16_t SubsystemEfiRuntimeDriver = 12;

constexpr uint32_t SectionCode = 0x00000020;
constexpr uint32_t SectionExecute = 0x20000000;
constexpr uint32_t SectionRead = 0x40000000;
constexpr uint32_t SectionWrite = 0x80000000;

struct ImageSection {
  std::string Name;
  uint32_t VirtualAddress;
  uint32_t VirtualSize; // as mapped: SizeOfRawData when the header gives 0
  uint32_t RawOffset;
  uint32_t RawSize;
  uint32_t Characteristics;
};

// What the headers say, after every check has passed.
struct ImageInfo {
  uint16_t Machine = 0;
  uint16_t Subsystem = 0;
  uint16_t FileCharacteristics = 0;
  uint64_t ImageBase = 0;
  uint32_t SizeOfImage = 0;
  uint32_t SizeOfHeaders = 0;
  uint32_t SectionAlignment = 0;
  uint32_t FileAlignment = 0;
  uint32_t EntryPoint = 0; // RVA
  uint32_t RelocationRva = 0;
  uint32_t RelocationSize = 0; // 0: no relocations, the image must sit at ImageBase
  std::vector<ImageSection> Sections;
  // Things that do not refuse the image but are worth saying (a subsystem
  // other than boot service driver, a writable code section).
  std::vector<std::string> Notes;
};

// Checks the headers and section table of File. On failure returns false and
// sets *Error to one line.
bool ParseImage(const std::vector<uint8_t> &File, ImageInfo *Info, std::string *Error);

// The largest SizeOfImage, and image file, the loader takes: a DXE driver is
// far smaller.
constexpr uint32_t MaxImageSize = 64u << 20;

class LoadedImage {
public:
  // Parses, maps, relocates and protects; nothing in the image runs. Returns
  // null with *Error set when the image is refused.
  static std::unique_ptr<LoadedImage> Load(const std::vector<uint8_t> &File, std::string *Error);
  // Reads at most the largest image the loader takes; a directory, a device
  // or a larger file is refused before it is read.
  static std::unique_ptr<LoadedImage> LoadFile(const std::string &Path, std::string *Error);

  ~LoadedImage();
  LoadedImage(const LoadedImage &) = delete;
  LoadedImage &operator=(const LoadedImage &) = delete;

  EFI_IMAGE_ENTRY_POINT Entry() const;
  uint8_t *Base() const { return Base_; }
  size_t Size() const { return Info_.SizeOfImage; }
  const ImageInfo &Info() const { return Info_; }
  const std::vector<ImageSection> &Sections() const { return Info_.Sections; }
  // The DIR64 fixups applied, and the amount added to each.
  size_t RelocationsApplied() const { return Relocations_; }
  uint64_t RelocationDelta() const;
  bool Contains(const void *Address) const;
  // As firmware unloads an image whose entry failed: its pages become
  // inaccessible (and stay reserved, so nothing else lands there); the
  // addresses still answer Contains.
  void Unload();
  bool Unloaded() const { return Unloaded_; }

private:
  LoadedImage() = default;
  bool Map(const std::vector<uint8_t> &File, std::string *Error);
  bool Relocate(std::string *Error);
  bool Protect(std::string *Error);

  ImageInfo Info_;
  uint8_t *Base_ = nullptr;
  size_t Mapped_ = 0;
  size_t Relocations_ = 0;
  bool Unloaded_ = false;
};

} // namespace sim
