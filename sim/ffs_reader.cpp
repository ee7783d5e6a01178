/*
 * Turns the raw bytes of a driver image, a single FFS file or a whole firmware volume into a
 * DriverFile, rejecting malformed input with a message. ReadDriverInput is the widest entry: it
 * goes through ReadLoneFfsFile or ReadFirmwareVolume, both of which parse each file with
 * ReadFfsFile and its sections with ReadSections, then hands one file to ReadDriverFile. Each
 * layer bounds its sizes before the next one reads through them, so the order of the checks
 * matters. FileView and SectionView point into the caller's buffer, which must outlive them.
 * Readers return false with Error set and may leave their output partly filled.
 */
#include "sim/ffs_reader.h"

#include <cstdio>
#include <cstring>

#include "sim/firmware.h"
#include "sim/guid_text.h"

namespace sim {
namespace {

// Digits is the least number of hex digits, not counting the "0x": 5 with Digits 2 gives "0x05".
// The buffer holds a full 64-bit value, which takes 18 characters and the null.
std::string HexText(uint64_t Value, int Digits = 0) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%0*llX", Digits, static_cast<unsigned long long>(Value));
  return Text;
}

// Sizes are stored as three bytes, lowest first: {0x34, 0x12, 0x01} gives 0x011234.
uint32_t Size24(const UINT8 Size[3]) {
  return Size[0] | Size[1] << 8 | uint32_t{Size[2]} << 16;
}

// Alignment must be a power of two, since the mask relies on it: 0x74 aligned to 8 becomes 0x78,
// and 0x78 stays as it is.
size_t AlignUp(size_t Value, size_t Alignment) {
  return (Value + Alignment - 1) & ~(Alignment - 1);
}

// Copies the structure out because headers can lie at addresses that do not suit T's alignment. It
// checks no bounds: the caller must already know that sizeof(T) bytes are there.
template <typename T> T ReadAt(const uint8_t *Data) {
  T Value;
  std::memcpy(&Value, Data, sizeof(T));
  return Value;
}

// One row of the tables that NameOf searches.
struct NamedType {
  uint8_t Type;
  const char *Name;
};

// This is also the list of accepted types: ReadSections fails on a section whose type has no row
// here, so a new type needs one before it can be handled further on.
constexpr NamedType SectionTypes[] = {
    {EFI_SECTION_COMPRESSION, "COMPRESSION"},
    {EFI_SECTION_GUID_DEFINED, "GUID_DEFINED"},
    {EFI_SECTION_DISPOSABLE, "DISPOSABLE"},
    {EFI_SECTION_PE32, "PE32"},
    {EFI_SECTION_PIC, "PIC"},
    {EFI_SECTION_TE, "TE"},
    {EFI_SECTION_DXE_DEPEX, "DXE_DEPEX"},
    {EFI_SECTION_VERSION, "VERSION"},
    {EFI_SECTION_USER_INTERFACE, "USER_INTERFACE"},
    {EFI_SECTION_COMPATIBILITY16, "COMPATIBILITY16"},
    {EFI_SECTION_FIRMWARE_VOLUME_IMAGE, "FIRMWARE_VOLUME_IMAGE"},
    {EFI_SECTION_FREEFORM_SUBTYPE_GUID, "FREEFORM_SUBTYPE_GUID"},
    {EFI_SECTION_RAW, "RAW"},
    {EFI_SECTION_PEI_DEPEX, "PEI_DEPEX"},
    {EFI_SECTION_MM_DEPEX, "MM_DEPEX"},
};

// Types missing here may still be named by range in FileTypeName. One that gets no name from
// either makes ReadFfsFile fail, unless the file is deleted.
constexpr NamedType FileTypes[] = {
    {EFI_FV_FILETYPE_RAW, "RAW"},
    {EFI_FV_FILETYPE_FREEFORM, "FREEFORM"},
    {EFI_FV_FILETYPE_SECURITY_CORE, "SECURITY_CORE"},
    {EFI_FV_FILETYPE_PEI_CORE, "PEI_CORE"},
    {EFI_FV_FILETYPE_DXE_CORE, "DXE_CORE"},
    {EFI_FV_FILETYPE_PEIM, "PEIM"},
    {EFI_FV_FILETYPE_DRIVER, "DRIVER"},
    {EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER, "COMBINED_PEIM_DRIVER"},
    {EFI_FV_FILETYPE_APPLICATION, "APPLICATION"},
    {EFI_FV_FILETYPE_MM, "MM"},
    {EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE, "FIRMWARE_VOLUME_IMAGE"},
    {EFI_FV_FILETYPE_COMBINED_MM_DXE, "COMBINED_MM_DXE"},
    {EFI_FV_FILETYPE_MM_CORE, "MM_CORE"},
    {EFI_FV_FILETYPE_MM_STANDALONE, "MM_STANDALONE"},
    {EFI_FV_FILETYPE_MM_CORE_STANDALONE, "MM_CORE_STANDALONE"},
    {EFI_FV_FILETYPE_FFS_PAD, "FFS_PAD"},
};

// Returns null for a type without a row, which the callers use as the test for an unknown type.
const char *NameOf(const NamedType *Table, size_t Count, uint8_t Type) {
  for (size_t Index = 0; Index < Count; Index++) {
    if (Table[Index].Type == Type) return Table[Index].Name;
  }
  return nullptr;
}

// State bits beyond EFI_FILE_HEADER_INVALID are reserved: they stay erased.
constexpr uint8_t StateReservedBits = 0xC0;

// Decides from the state byte whether a file is live, deleted or incomplete. A deleted file is a
// success with File->Deleted set, so that a volume scan can step over it.
bool CheckState(uint8_t Stored, bool ErasePolarity, FileView *File, std::string *Error) {
  const uint8_t Erased = ErasePolarity ? 0xFF : 0x00;
  if (((Stored ^ Erased) & StateReservedBits) != 0) {
    *Error = "state byte " + HexText(Stored, 2) + " has reserved bits written";
    return false;
  }
  // The XOR makes a written bit 1 under either polarity: 0xF8 on flash that erases to 0xFF and
  // 0x07 on flash that erases to 0x00 both become 0x07.
  const uint8_t State = static_cast<uint8_t>(Stored ^ Erased);
  uint8_t Highest = 0;
  // State bits are set one after another and earlier ones stay set, so only the highest counts.
  // For 0x07 the scan goes down from 0x20 and stops at 0x04, data valid.
  for (uint8_t Bit = EFI_FILE_HEADER_INVALID; Bit != 0; Bit >>= 1) {
    if (State & Bit) {
      Highest = Bit;
      break;
    }
  }
  if (Highest == EFI_FILE_DELETED || Highest == EFI_FILE_HEADER_INVALID) {
    File->Deleted = true;
    return true;
  }
  // A file marked for update still has valid data, so it is accepted like a finished one. Lower
  // states mean that writing stopped before the data was complete.
  if (Highest != EFI_FILE_DATA_VALID && Highest != EFI_FILE_MARKED_FOR_UPDATE) {
    *Error = "state byte " + HexText(Stored, 2) + ": the file is not complete (data not valid)";
    return false;
  }
  return true;
}

// Needs HeaderSize, Data and DataSize as ReadFileHeader set them, since both sums run over those
// ranges.
bool CheckFileChecksums(const uint8_t *Data, const FileView &File, std::string *Error) {
  // The header sums to 0 counted with the file checksum and the state as 0.
  const uint8_t Stored = Data[OFFSET_OF(EFI_FFS_FILE_HEADER, IntegrityCheck) + 1] +
                         Data[OFFSET_OF(EFI_FFS_FILE_HEADER, State)];
  // Summing the whole header and subtracting the two bytes again, modulo 256, gives the same
  // result as a copy with both zeroed. HeaderSize matters here: a large file's longer header is
  // summed in full.
  const uint8_t HeaderSum = static_cast<uint8_t>(Sum8(Data, File.HeaderSize) - Stored);
  if (HeaderSum != 0) {
    *Error = "header checksum wrong (the header sums to " + HexText(HeaderSum, 2) + ")";
    return false;
  }
  const uint8_t FileChecksum = Data[OFFSET_OF(EFI_FFS_FILE_HEADER, IntegrityCheck) + 1];
  // Without the attribute the data is not summed at all; the checksum byte must just hold the
  // fixed value.
  if ((File.Attributes & FFS_ATTRIB_CHECKSUM) == 0) {
    if (FileChecksum != FFS_FIXED_CHECKSUM) {
      *Error = "file checksum " + HexText(FileChecksum, 2) + " without FFS_ATTRIB_CHECKSUM, not " +
               HexText(FFS_FIXED_CHECKSUM, 2);
      return false;
    }
    return true;
  }
  // Only the data is covered, not the header. Data that sums to 0x30 needs a checksum byte of
  // 0xD0, as the two add up to 0x100, which is 0 in eight bits.
  const uint8_t DataSum = static_cast<uint8_t>(Sum8(File.Data, File.DataSize) + FileChecksum);
  if (DataSum != 0) {
    *Error = "file checksum wrong (the data and checksum sum to " + HexText(DataSum, 2) + ")";
    return false;
  }
  return true;
}

// Size is the room left in the container, not the file's own size. On success the file is known to
// fit in it, and the later checks read File->Size bytes without testing again.
bool ReadFileHeader(const uint8_t *Data, size_t Size, FileView *File, std::string *Error) {
  if (Size < sizeof(EFI_FFS_FILE_HEADER)) {
    *Error = "file header cut short (" + std::to_string(Size) + " bytes)";
    return false;
  }
  const EFI_FFS_FILE_HEADER Header = ReadAt<EFI_FFS_FILE_HEADER>(Data);
  File->Name = Header.Name;
  File->Type = Header.Type;
  File->Attributes = Header.Attributes;
  File->State = Header.State;
  File->HeaderSize = sizeof(EFI_FFS_FILE_HEADER);
  // Kept in 64 bits until it has been compared with Size, so the cast to size_t further down
  // cannot cut off a large ExtendedSize.
  uint64_t FileSize = Size24(Header.Size);
  if (Header.Attributes & FFS_ATTRIB_LARGE_FILE) {
    if (Size < sizeof(EFI_FFS_FILE_HEADER2)) {
      *Error = "large file header cut short (" + std::to_string(Size) + " bytes)";
      return false;
    }
    File->HeaderSize = sizeof(EFI_FFS_FILE_HEADER2);
    FileSize = ReadAt<EFI_FFS_FILE_HEADER2>(Data).ExtendedSize;
  }
  // Keeps the DataSize subtraction below from wrapping. A file of exactly its header's size is
  // allowed and has no data.
  if (FileSize < File->HeaderSize) {
    *Error = "file size " + std::to_string(FileSize) + " below its header";
    return false;
  }
  if (FileSize > Size) {
    *Error = "file size " + std::to_string(FileSize) + " past its container (" +
             std::to_string(Size) + " bytes)";
    return false;
  }
  File->Size = static_cast<size_t>(FileSize);
  File->Data = Data + File->HeaderSize;
  File->DataSize = File->Size - File->HeaderSize;
  return true;
}

// Usable only once ReadFileHeader has filled in the name, which is why ReadFfsFile passes header
// errors on without it.
std::string FilePrefix(const FileView &File) {
  return "file " + FormatGuid(File.Name) + ": ";
}

} // namespace

// Adds modulo 256; an empty range sums to 0.
uint8_t Sum8(const uint8_t *Data, size_t Size) {
  uint8_t Sum = 0;
  for (size_t Index = 0; Index < Size; Index++)
    Sum = static_cast<uint8_t>(Sum + Data[Index]);
  return Sum;
}

// Adds little-endian 16-bit words modulo 65536. An odd last byte would be left out, so
// ReadVolumeHeader refuses odd header lengths before calling this.
uint16_t Sum16(const uint8_t *Data, size_t Size) {
  uint16_t Sum = 0;
  for (size_t Index = 0; Index + 1 < Size; Index += 2)
    Sum = static_cast<uint16_t>(Sum + (Data[Index] | Data[Index + 1] << 8));
  return Sum;
}

const char *SectionTypeName(EFI_SECTION_TYPE Type) {
  return NameOf(SectionTypes, sizeof(SectionTypes) / sizeof(SectionTypes[0]), Type);
}

const char *FileTypeName(EFI_FV_FILETYPE Type) {
  // The table goes first because the pad type lies within the FFS range and would otherwise be
  // named just "FFS".
  const char *Known = NameOf(FileTypes, sizeof(FileTypes) / sizeof(FileTypes[0]), Type);
  if (Known) return Known;
  if (Type >= EFI_FV_FILETYPE_OEM_MIN && Type <= EFI_FV_FILETYPE_OEM_MAX) return "OEM";
  if (Type >= EFI_FV_FILETYPE_DEBUG_MIN && Type <= EFI_FV_FILETYPE_DEBUG_MAX) return "DEBUG";
  if (Type >= EFI_FV_FILETYPE_FFS_MIN) return "FFS";
  return nullptr;
}

// Raw files lie below this range and the OEM, debug, FFS and pad types above it; their contents
// are not parsed as sections.
bool FileTypeHoldsSections(EFI_FV_FILETYPE Type) {
  return Type >= EFI_FV_FILETYPE_FREEFORM && Type <= EFI_FV_FILETYPE_MM_CORE_STANDALONE;
}

// Takes the start of the file, not of its data, because sections are aligned relative to the file
// header. On failure the sections read before the bad one stay in the list.
bool ReadSections(const uint8_t *FileStart, size_t HeaderSize, size_t FileSize,
                  std::vector<SectionView> *Sections, std::string *Error) {
  Sections->clear();
  // A file with nothing after its header yields no sections and succeeds. Padding after the last
  // section may carry Offset past FileSize, which also ends the loop normally.
  for (size_t Offset = AlignUp(HeaderSize, SectionAlignment); Offset < FileSize;) {
    const std::string Where = "section at file offset " + std::to_string(Offset);
    const size_t Left = FileSize - Offset;
    if (Left < sizeof(EFI_COMMON_SECTION_HEADER)) {
      *Error = Where + ": header cut short (" + std::to_string(Left) + " bytes left)";
      return false;
    }
    const EFI_COMMON_SECTION_HEADER Header = ReadAt<EFI_COMMON_SECTION_HEADER>(FileStart + Offset);
    SectionView Section;
    Section.Type = Header.Type;
    Section.Offset = Offset;
    Section.HeaderSize = sizeof(EFI_COMMON_SECTION_HEADER);
    Section.Size = Size24(Header.Size);
    // This size value is a marker: the real size follows in the longer header, which needs its own
    // check that enough bytes are left.
    if (Section.Size == FfsMaxSmallSize) {
      if (Left < sizeof(EFI_COMMON_SECTION_HEADER2)) {
        *Error = Where + ": extended header cut short (" + std::to_string(Left) + " bytes left)";
        return false;
      }
      Section.HeaderSize = sizeof(EFI_COMMON_SECTION_HEADER2);
      Section.Size = ReadAt<EFI_COMMON_SECTION_HEADER2>(FileStart + Offset).ExtendedSize;
    }
    if (SectionTypeName(Section.Type) == nullptr) {
      *Error = Where + ": unknown section type " + HexText(Section.Type, 2);
      return false;
    }
    // Besides protecting the BodySize subtraction, this makes every round advance by at least a
    // header, so the loop cannot stall on a size of 0.
    if (Section.Size < Section.HeaderSize) {
      *Error = Where + ": size " + std::to_string(Section.Size) + " below its header";
      return false;
    }
    if (Section.Size > Left) {
      *Error = Where + ": size " + std::to_string(Section.Size) + " past the file end (" +
               std::to_string(Left) + " bytes left)";
      return false;
    }
    Section.Body = FileStart + Offset + Section.HeaderSize;
    Section.BodySize = Section.Size - Section.HeaderSize;
    Sections->push_back(Section);
    // With 4-byte alignment, a section at 24 of size 29 ends at 53 and the next one starts at 56.
    Offset = AlignUp(Offset + Section.Size, SectionAlignment);
  }
  return true;
}

// Size may be larger than the file; callers find the end in File->Size. The polarity must be known
// beforehand, as the state byte cannot be read without it.
bool ReadFfsFile(const uint8_t *Data, size_t Size, bool ErasePolarity, FileView *File,
                 std::string *Error) {
  *File = FileView();
  File->ErasePolarity = ErasePolarity;
  if (!ReadFileHeader(Data, Size, File, Error)) return false;
  std::string Reason;
  // CheckState runs first because it sets Deleted, which the steps below test. Deleted files still
  // go through the checksums, but their type and sections are ignored.
  bool Ok = CheckState(File->State, ErasePolarity, File, &Reason) &&
            CheckFileChecksums(Data, *File, &Reason);
  if (Ok && !File->Deleted && FileTypeName(File->Type) == nullptr) {
    Reason = "unknown file type " + HexText(File->Type, 2);
    Ok = false;
  }
  if (Ok && !File->Deleted && FileTypeHoldsSections(File->Type))
    Ok = ReadSections(Data, File->HeaderSize, File->Size, &File->Sections, &Reason);
  if (!Ok) *Error = FilePrefix(*File) + Reason;
  return Ok;
}

// Reads a file that stands outside a volume, so no volume header gives the erase polarity. It must
// fill the buffer exactly and must not be deleted.
bool ReadLoneFfsFile(const uint8_t *Data, size_t Size, FileView *File, std::string *Error) {
  if (Size < sizeof(EFI_FFS_FILE_HEADER)) {
    *Error = "file header cut short (" + std::to_string(Size) + " bytes)";
    return false;
  }
  // The reserved bits are never written, so they show the erased value: 0xF8 has both set, meaning
  // erased to ones, and 0x07 has neither. One set and one clear fits no polarity.
  const uint8_t Reserved = Data[OFFSET_OF(EFI_FFS_FILE_HEADER, State)] & StateReservedBits;
  if (Reserved != 0 && Reserved != StateReservedBits) {
    *Error = "state byte " + HexText(Data[OFFSET_OF(EFI_FFS_FILE_HEADER, State)], 2) +
             " fits neither erase polarity";
    return false;
  }
  if (!ReadFfsFile(Data, Size, Reserved != 0, File, Error)) return false;
  if (File->Size != Size) {
    *Error = FilePrefix(*File) + "size " + std::to_string(File->Size) + " but " +
             std::to_string(Size) + " bytes given";
    return false;
  }
  if (File->Deleted) {
    *Error = FilePrefix(*File) + "marked deleted";
    return false;
  }
  return true;
}

namespace {

// Walks the block map up to its all-zero terminator. The map has to end exactly where the header
// does and describe exactly the volume's length.
bool ReadBlockMap(const uint8_t *Data, VolumeView *Volume, std::string *Error) {
  uint64_t Covered = 0;
  size_t Offset = sizeof(EFI_FIRMWARE_VOLUME_HEADER);
  for (;; Offset += sizeof(EFI_FV_BLOCK_MAP_ENTRY)) {
    // Tested before each read, so a map without a terminator fails here instead of running on into
    // the file area.
    if (Offset + sizeof(EFI_FV_BLOCK_MAP_ENTRY) > Volume->HeaderLength) {
      *Error = "block map has no terminator within the header";
      return false;
    }
    const EFI_FV_BLOCK_MAP_ENTRY Entry = ReadAt<EFI_FV_BLOCK_MAP_ENTRY>(Data + Offset);
    if (Entry.NumBlocks == 0 && Entry.Length == 0) break;
    if (Entry.NumBlocks == 0 || Entry.Length == 0) {
      *Error = "block map entry " + std::to_string(Volume->BlockMap.size()) + " has " +
               std::to_string(Entry.NumBlocks) + " blocks of " + std::to_string(Entry.Length) +
               " bytes";
      return false;
    }
    // Widened before multiplying: 0x10000 blocks of 0x10000 bytes make 2^32, which would be 0 in
    // 32 bits.
    Covered += uint64_t{Entry.NumBlocks} * Entry.Length;
    if (Covered > Volume->Length) {
      *Error =
          "block map covers more than the volume's " + std::to_string(Volume->Length) + " bytes";
      return false;
    }
    Volume->BlockMap.push_back(Entry);
  }
  if (Offset + sizeof(EFI_FV_BLOCK_MAP_ENTRY) != Volume->HeaderLength) {
    *Error = "header length " + std::to_string(Volume->HeaderLength) +
             " does not end at the block map terminator";
    return false;
  }
  if (Covered != Volume->Length) {
    *Error = "block map covers " + std::to_string(Covered) + " bytes, the volume is " +
             std::to_string(Volume->Length);
    return false;
  }
  return true;
}

// Fills in the volume's fields first and then checks them. FindFileArea and ReadFiles rely on what
// is established here: Length equals the buffer size, and HeaderLength lies within it.
bool ReadVolumeHeader(const uint8_t *Data, size_t Size, VolumeView *Volume, std::string *Error) {
  if (Size < sizeof(EFI_FIRMWARE_VOLUME_HEADER)) {
    *Error = "volume header cut short (" + std::to_string(Size) + " bytes)";
    return false;
  }
  const EFI_FIRMWARE_VOLUME_HEADER Header = ReadAt<EFI_FIRMWARE_VOLUME_HEADER>(Data);
  Volume->FileSystem = Header.FileSystemGuid;
  Volume->Length = Header.FvLength;
  Volume->Attributes = Header.Attributes;
  Volume->ErasePolarity = (Header.Attributes & EFI_FVB2_ERASE_POLARITY) != 0;
  Volume->HeaderLength = Header.HeaderLength;
  if (Header.Signature != EFI_FVH_SIGNATURE) {
    *Error = "no volume signature \"_FVH\"";
    return false;
  }
  if (Header.Revision != EFI_FVH_REVISION) {
    *Error = "volume header revision " + std::to_string(Header.Revision) + ", not 2";
    return false;
  }
  if (!SameGuid(Header.FileSystemGuid, gEfiFirmwareFileSystem2Guid) &&
      !SameGuid(Header.FileSystemGuid, gEfiFirmwareFileSystem3Guid)) {
    *Error = "file system " + FormatGuid(Header.FileSystemGuid) + " is not FFS2 or FFS3";
    return false;
  }
  if (Header.FvLength != Size) {
    *Error = "volume length " + std::to_string(Header.FvLength) + " but " + std::to_string(Size) +
             " bytes given";
    return false;
  }
  // The smallest header holds the fixed part and one map entry, the terminator. The upper limit
  // must be checked before Sum16 reads HeaderLength bytes.
  if (Header.HeaderLength < sizeof(EFI_FIRMWARE_VOLUME_HEADER) + sizeof(EFI_FV_BLOCK_MAP_ENTRY) ||
      Header.HeaderLength % 2 != 0 || Header.HeaderLength > Size) {
    *Error = "header length " + std::to_string(Header.HeaderLength) + " impossible";
    return false;
  }
  const uint16_t Sum = Sum16(Data, Header.HeaderLength);
  if (Sum != 0) {
    *Error = "volume header checksum wrong (the header sums to " + HexText(Sum, 4) + ")";
    return false;
  }
  return ReadBlockMap(Data, Volume, Error);
}

// Sets FirstFile to the first aligned offset after the header, or after the extended header if
// there is one.
bool FindFileArea(const uint8_t *Data, VolumeView *Volume, std::string *Error) {
  const uint16_t ExtOffset = ReadAt<EFI_FIRMWARE_VOLUME_HEADER>(Data).ExtHeaderOffset;
  Volume->FirstFile = Volume->HeaderLength;
  // Offset 0 means that there is no extended header. Otherwise its fixed part must fit before its
  // size can be read, and that size is then checked against what is left of the volume.
  if (ExtOffset != 0) {
    if (ExtOffset < Volume->HeaderLength ||
        ExtOffset + sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) > Volume->Length) {
      *Error = "extended header offset " + std::to_string(ExtOffset) + " outside the volume";
      return false;
    }
    const uint32_t ExtSize = ReadAt<EFI_FIRMWARE_VOLUME_EXT_HEADER>(Data + ExtOffset).ExtHeaderSize;
    if (ExtSize < sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) || ExtSize > Volume->Length - ExtOffset) {
      *Error = "extended header size " + std::to_string(ExtSize) + " past the volume";
      return false;
    }
    Volume->FirstFile = ExtOffset + ExtSize;
  }
  // An extended header at 0x60 of size 0x14 ends at 0x74, so with 8-byte alignment the first file
  // is at 0x78. Rounding up may pass the end of the volume; ReadFiles copes with that.
  Volume->FirstFile = AlignUp(Volume->FirstFile, FileAlignment);
  return true;
}

// The alignment that a file's attributes ask of its data within the volume.
uint32_t DataAlignment(EFI_FFS_FILE_ATTRIBUTES Attributes) {
  static constexpr uint32_t Small[] = {1, 16, 128, 512, 1024, 4096, 32768, 65536};
  // The three-bit field indexes the table, or shifts from 128 KiB when the second attribute bit is
  // set: field 3 means 512 bytes without that bit and 0x100000 with it.
  const unsigned Field = (Attributes & FFS_ATTRIB_DATA_ALIGNMENT) >> 3;
  if (Attributes & FFS_ATTRIB_DATA_ALIGNMENT_2) return 0x20000u << Field;
  return Small[Field];
}

// Checks what depends on the volume and not on the file alone. File.Offset must be set already,
// and deleted files are exempt.
bool CheckPlacement(const VolumeView &Volume, const FileView &File, std::string *Error) {
  if (File.Deleted) return true;
  if ((File.Attributes & FFS_ATTRIB_LARGE_FILE) &&
      SameGuid(Volume.FileSystem, gEfiFirmwareFileSystem2Guid)) {
    *Error = FilePrefix(File) + "a large file in an FFS2 volume";
    return false;
  }
  const uint32_t Alignment = DataAlignment(File.Attributes);
  // The data has to be aligned, not the file's start: a file at 0x68 with a 24-byte header has its
  // data at 0x80, which satisfies 128.
  if ((File.Offset + File.HeaderSize) % Alignment != 0) {
    *Error = FilePrefix(File) + "data at volume offset " +
             std::to_string(File.Offset + File.HeaderSize) + " is not " +
             std::to_string(Alignment) + "-byte aligned as its attributes ask";
    return false;
  }
  return true;
}

// True for an empty range, so a volume filled to its last byte passes the free space check.
bool AllErased(const uint8_t *Data, size_t Size, uint8_t Erased) {
  for (size_t Index = 0; Index < Size; Index++) {
    if (Data[Index] != Erased) return false;
  }
  return true;
}

// Reads files one after another until the rest is too short for a header or the next header is
// fully erased. From there on everything must be erased.
bool ReadFiles(const uint8_t *Data, VolumeView *Volume, std::string *Error) {
  const uint8_t Erased = Volume->ErasePolarity ? 0xFF : 0x00;
  const size_t End = static_cast<size_t>(Volume->Length);
  size_t Offset = Volume->FirstFile;
  GuidSet Names; // of the files read so far that carry a name that counts
  while (Offset < End) {
    const size_t Left = End - Offset;
    if (Left < sizeof(EFI_FFS_FILE_HEADER) ||
        AllErased(Data + Offset, sizeof(EFI_FFS_FILE_HEADER), Erased))
      break;
    FileView File;
    std::string Reason;
    if (!ReadFfsFile(Data + Offset, Left, Volume->ErasePolarity, &File, &Reason)) {
      *Error = "at volume offset " + std::to_string(Offset) + ": " + Reason;
      return false;
    }
    File.Offset = Offset;
    if (!CheckPlacement(*Volume, File, Error)) return false;
    // Pad files and deleted ones carry no name that counts.
    const bool Named = !File.Deleted && File.Type != EFI_FV_FILETYPE_FFS_PAD;
    // insert reports whether the name was new, so a second live file with the same GUID fails the
    // whole volume.
    if (Named && !Names.insert(File.Name).second) {
      *Error = FilePrefix(File) + "twice in the volume";
      return false;
    }
    Volume->Files.push_back(File);
    // Deleted and pad files are stepped over by their size too, which is why their headers must be
    // valid.
    Offset = AlignUp(Offset + File.Size, FileAlignment);
  }
  // Aligning after the last file can put Offset past End; clamping it keeps the length passed to
  // AllErased from wrapping.
  Volume->FreeSpace = Offset < End ? Offset : End;
  if (!AllErased(Data + Volume->FreeSpace, End - Volume->FreeSpace, Erased)) {
    *Error = "free space from volume offset " + std::to_string(Volume->FreeSpace) +
             " holds bytes other than " + HexText(Erased, 2);
    return false;
  }
  return true;
}

} // namespace

bool ReadFirmwareVolume(const uint8_t *Data, size_t Size, VolumeView *Volume, std::string *Error) {
  *Volume = VolumeView();
  // The order is required: the header gives the lengths that FindFileArea checks against, and that
  // in turn gives the offset where ReadFiles starts. The first failure stops the chain and leaves
  // its message.
  return ReadVolumeHeader(Data, Size, Volume, Error) && FindFileArea(Data, Volume, Error) &&
         ReadFiles(Data, Volume, Error);
}

namespace {

// A CHAR16 string that fills Body exactly, its terminator last.
bool ReadUcs2(const uint8_t *Body, size_t Size, std::u16string *Text, std::string *Error) {
  // The size test comes first, so that the last two bytes exist when they are read. A body of just
  // the terminator is valid and gives an empty string.
  if (Size < 2 || Size % 2 != 0 || Body[Size - 1] != 0 || Body[Size - 2] != 0) {
    *Error = "string is not null-terminated CHAR16";
    return false;
  }
  Text->clear();
  // Stops before the terminator: a body of 6 bytes yields the units at 0 and 2. Putting each unit
  // together from bytes needs no alignment.
  for (size_t Index = 0; Index + 2 < Size; Index += 2) {
    const char16_t Unit = static_cast<char16_t>(Body[Index] | Body[Index + 1] << 8);
    if (Unit == 0) {
      *Error = "string has a null before its end";
      return false;
    }
    Text->push_back(Unit);
  }
  return true;
}

// Allows one section of a kind per driver. The flags belong to ReadDriverFile and last for all
// sections of one file.
bool TakeOnce(bool *Seen, const char *Name, std::string *Error) {
  if (*Seen) {
    *Error = std::string("two ") + Name + " sections";
    return false;
  }
  *Seen = true;
  return true;
}

// Takes what the driver needs from one section. Seen has a slot each for PE32, DXE_DEPEX,
// USER_INTERFACE and VERSION, in that order; ReadDriverFile later tests slot 0 to learn whether
// there was an image.
bool ReadDriverSection(const SectionView &Section, DriverFile *Driver, bool Seen[4],
                       std::string *Error) {
  std::string Reason;
  bool Ok = true;
  switch (Section.Type) {
  case EFI_SECTION_PE32:
    Ok = TakeOnce(&Seen[0], "PE32", Error);
    // Copied, so the image stays valid after the buffer behind the section is gone.
    if (Ok) Driver->Image.assign(Section.Body, Section.Body + Section.BodySize);
    return Ok;
  case EFI_SECTION_DXE_DEPEX:
    if (!TakeOnce(&Seen[1], "DXE_DEPEX", Error)) return false;
    // Tells a driver with a dependency section from one without; Expression alone is not relied on
    // for that.
    Driver->HasDepex = true;
    Ok = ParseDepex(Section.Body, Section.BodySize, &Driver->Expression, &Reason);
    break;
  case EFI_SECTION_USER_INTERFACE:
    if (!TakeOnce(&Seen[2], "USER_INTERFACE", Error)) return false;
    Ok = ReadUcs2(Section.Body, Section.BodySize, &Driver->UiName, &Reason);
    break;
  case EFI_SECTION_VERSION:
    if (!TakeOnce(&Seen[3], "VERSION", Error)) return false;
    Driver->HasVersion = true;
    // The build number comes before the string, so the body must hold it before the rest can be
    // measured and read as text.
    if (Section.BodySize < sizeof(EFI_VERSION_SECTION_BODY)) {
      Reason = "body cut short";
      Ok = false;
      break;
    }
    Driver->BuildNumber = ReadAt<EFI_VERSION_SECTION_BODY>(Section.Body).BuildNumber;
    Ok = ReadUcs2(Section.Body + sizeof(EFI_VERSION_SECTION_BODY),
                  Section.BodySize - sizeof(EFI_VERSION_SECTION_BODY), &Driver->Version, &Reason);
    break;
  case EFI_SECTION_COMPRESSION:
  case EFI_SECTION_GUID_DEFINED:
  case EFI_SECTION_DISPOSABLE:
    Reason = "encapsulation sections are not opened here";
    Ok = false;
    break;
  case EFI_SECTION_TE:
  case EFI_SECTION_PIC:
    Reason = "only a PE32 image is loaded here";
    Ok = false;
    break;
  default:
    return true; // raw, freeform and the other depex kinds do not concern DXE
  }
  // The name is never null here: each type that leaves the switch by a break has a row in
  // SectionTypes. Messages from TakeOnce name the section themselves and return earlier.
  if (!Ok) *Error = std::string(SectionTypeName(Section.Type)) + " section: " + Reason;
  return Ok;
}

} // namespace

// Expects a FileView that ReadFfsFile has filled, sections included. Only an image is required;
// dependency expression, name and version may be absent.
bool ReadDriverFile(const FileView &File, DriverFile *Driver, std::string *Error) {
  *Driver = DriverFile();
  Driver->Name = File.Name;
  std::string Reason;
  bool Ok = true;
  if (File.Deleted) {
    Reason = "marked deleted";
    Ok = false;
  } else if (File.Type != EFI_FV_FILETYPE_DRIVER) {
    const char *Type = FileTypeName(File.Type);
    Reason = "type " + HexText(File.Type, 2) + " (" + (Type ? Type : "?") + ") is not a DXE driver";
    Ok = false;
  }
  bool Seen[4] = {false, false, false, false};
  // Ok in the condition stops at the first bad section, so Reason keeps that section's message.
  for (size_t Index = 0; Ok && Index < File.Sections.size(); Index++)
    Ok = ReadDriverSection(File.Sections[Index], Driver, Seen, &Reason);
  if (Ok && !Seen[0]) {
    Reason = "no PE32 section";
    Ok = false;
  }
  if (!Ok) *Error = FilePrefix(File) + Reason;
  return Ok;
}

const char *DriverSourceName(DriverSource Source) {
  switch (Source) {
  case DriverSource::Image:
    return "image";
  case DriverSource::FfsFile:
    return "ffs";
  case DriverSource::Volume:
    break;
  }
  // Stands after the switch so that every path returns a value.
  return "fv";
}

// The contents win over the name: a volume signature is recognised whatever the path. Only then
// does the ending count, compared case-sensitively, and anything else is taken as a bare image.
DriverSource GuessDriverSource(const std::vector<uint8_t> &Bytes, const std::string &Path) {
  const size_t SignatureAt = OFFSET_OF(EFI_FIRMWARE_VOLUME_HEADER, Signature);
  // The size test keeps the signature read within short or empty input.
  if (Bytes.size() >= SignatureAt + sizeof(UINT32) &&
      ReadAt<UINT32>(Bytes.data() + SignatureAt) == EFI_FVH_SIGNATURE)
    return DriverSource::Volume;
  const std::string Ending = ".ffs";
  if (Path.size() >= Ending.size() &&
      Path.compare(Path.size() - Ending.size(), Ending.size(), Ending) == 0)
    return DriverSource::FfsFile;
  return DriverSource::Image;
}

// Source decides how Bytes is read; nothing is guessed here. A bare image is taken over unparsed,
// leaving the other fields of Driver at their defaults.
bool ReadDriverInput(const std::vector<uint8_t> &Bytes, DriverSource Source, DriverFile *Driver,
                     std::string *Error) {
  *Driver = DriverFile();
  if (Source == DriverSource::Image) {
    Driver->Image = Bytes;
    return true;
  }
  if (Source == DriverSource::FfsFile) {
    FileView File;
    return ReadLoneFfsFile(Bytes.data(), Bytes.size(), &File, Error) &&
           ReadDriverFile(File, Driver, Error);
  }
  VolumeView Volume;
  if (!ReadFirmwareVolume(Bytes.data(), Bytes.size(), &Volume, Error)) return false;
  const FileView *Found = nullptr;
  size_t Drivers = 0;
  for (const FileView &File : Volume.Files) {
    // Files of other types may be in the volume and are passed over, but more than one driver is
    // an error because nothing here could choose between them.
    if (File.Deleted || File.Type != EFI_FV_FILETYPE_DRIVER) continue;
    Drivers++;
    Found = &File;
  }
  if (Drivers != 1) {
    *Error = Drivers == 0 ? "no DXE driver file in the volume"
                          : std::to_string(Drivers) + " DXE driver files in the volume, not one";
    return false;
  }
  // Found points into Volume.Files, which is no longer changed and lives until this call has
  // returned.
  return ReadDriverFile(*Found, Driver, Error);
}

} // namespace sim
