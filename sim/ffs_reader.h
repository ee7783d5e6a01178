// Reader of PI firmware storage: firmware volumes, the FFS files in them and
// the sections of each file, and the driver file that the dispatcher starts.
// Every check that fails refuses the input with one line saying why; views
// point into the caller's bytes, which must outlive them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/firmware_services.h"
#include "sim/depex.h"
#include "uefi/pi_firmware_volume.h"

namespace sim {

struct SectionView {
  EFI_SECTION_TYPE Type = 0;
  size_t Offset = 0; // from the start of its file
  size_t HeaderSize = 0;
  size_t Size = 0; // header included, padding not
  const uint8_t *Body = nullptr;
  size_t BodySize = 0;
};

struct FileView {
  EFI_GUID Name = {};
  EFI_FV_FILETYPE Type = 0;
  EFI_FFS_FILE_ATTRIBUTES Attributes = 0;
  EFI_FFS_FILE_STATE State = 0; // as stored
  bool ErasePolarity = true;
  bool Deleted = false;
  size_t Offset = 0; // from the start of its volume; 0 for a lone file
  size_t HeaderSize = 0;
  size_t Size = 0;
  const uint8_t *Data = nullptr; // after the header
  size_t DataSize = 0;
  std::vector<SectionView> Sections; // for the file types that hold sections
};

struct VolumeView {
  EFI_GUID FileSystem = {};
  uint64_t Length = 0;
  EFI_FVB_ATTRIBUTES_2 Attributes = 0;
  bool ErasePolarity = false;
  uint16_t HeaderLength = 0;
  std::vector<EFI_FV_BLOCK_MAP_ENTRY> BlockMap; // without its terminator
  size_t FirstFile = 0;                         // offset of the file area
  size_t FreeSpace = 0;                         // offset where the erased space begins
  std::vector<FileView> Files;                  // deleted ones included
};

// Sums that the headers carry.
uint8_t Sum8(const uint8_t *Data, size_t Size);
uint16_t Sum16(const uint8_t *Data, size_t Size); // little-endian words; Size even

const char *SectionTypeName(EFI_SECTION_TYPE Type); // null for an unknown type
const char *FileTypeName(EFI_FV_FILETYPE Type);     // null for an undefined type
bool FileTypeHoldsSections(EFI_FV_FILETYPE Type);

// One file at the start of Data; Size is its container, which the file must
// fit. The erase polarity decides how the state byte reads.
bool ReadFfsFile(const uint8_t *Data, size_t Size, bool ErasePolarity, FileView *File,
                 std::string *Error);
// A file on its own: the polarity is read from the reserved bits of its state
// byte, and the file must fill Data exactly.
bool ReadLoneFfsFile(const uint8_t *Data, size_t Size, FileView *File, std::string *Error);
// The sections of a file's data, each 4-byte aligned from the file's start.
bool ReadSections(const uint8_t *FileStart, size_t HeaderSize, size_t FileSize,
                  std::vector<SectionView> *Sections, std::string *Error);
// A whole volume that fills Data exactly.
bool ReadFirmwareVolume(const uint8_t *Data, size_t Size, VolumeView *Volume, std::string *Error);

// What the dispatcher needs of a DXE driver file.
struct DriverFile {
  EFI_GUID Name = {};
  std::vector<uint8_t> Image; // the PE32 section's body
  bool HasDepex = false;
  Depex Expression;
  std::u16string UiName;
  bool HasVersion = false;
  uint16_t BuildNumber = 0;
  std::u16string Version;
};

// A file of type EFI_FV_FILETYPE_DRIVER with exactly one PE32 section, at most
// one DXE_DEPEX, USER_INTERFACE and VERSION section, each well formed.
bool ReadDriverFile(const FileView &File, DriverFile *Driver, std::string *Error);

enum class DriverSource { Image, FfsFile, Volume };
const char *DriverSourceName(DriverSource Source); // "image", "ffs", "fv"

// A volume has its signature; an FFS file has no mark of its own, so it is
// known by the ".ffs" ending of its name; anything else is taken for an image.
DriverSource GuessDriverSource(const std::vector<uint8_t> &Bytes, const std::string &Path);
// For an image, its bytes as they are (the PE loader judges them); for a lone
// FFS file, that file; for a volume, the one DXE driver file in it.
bool ReadDriverInput(const std::vector<uint8_t> &Bytes, DriverSource Source, DriverFile *Driver,
                     std::string *Error);

} // namespace sim
