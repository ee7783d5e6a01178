// Our declarations of the PI firmware storage formats (firmware volume, FFS
// file, file sections) and of the DXE dependency expression, with the GUIDs
// of the file systems.
// Host code only reads and writes these layouts; the image never includes this
// header.
#pragma once

#include "uefi/guid.h"

#pragma pack(push, 1)

// ---- Firmware volume ----

constexpr UINT32 EFI_FVH_SIGNATURE = 0x4856465F; // "_FVH"
constexpr UINT8 EFI_FVH_REVISION = 0x02;

typedef UINT32 EFI_FVB_ATTRIBUTES_2;
// The CAP bits tell which settings the volume can take, the STATUS bits which setting is in force
// now.
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_READ_DISABLED_CAP = 0x00000001;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_READ_ENABLED_CAP = 0x00000002;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_READ_STATUS = 0x00000004;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_WRITE_DISABLED_CAP = 0x00000008;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_WRITE_ENABLED_CAP = 0x00000010;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_WRITE_STATUS = 0x00000020;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_LOCK_CAP = 0x00000040;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_LOCK_STATUS = 0x00000080;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_STICKY_WRITE = 0x00000200;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_MEMORY_MAPPED = 0x00000400;
// When set, erased bytes read as 0xFF instead of 0x00, so free space is 0xFF and file State bytes
// are stored inverted.
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_ERASE_POLARITY = 0x00000800;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_READ_LOCK_CAP = 0x00001000;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_READ_LOCK_STATUS = 0x00002000;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_WRITE_LOCK_CAP = 0x00004000;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_WRITE_LOCK_STATUS = 0x00008000;
// Mask first, then shift: Attributes of 0x00030000 give 3, hence an alignment of 1 << 3 = 8 bytes.
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_ALIGNMENT = 0x001F0000; // log2 of the alignment
// A bit count, not a flag, although it shares the attribute type; never OR it into Attributes.
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_ALIGNMENT_SHIFT = 16;

// One run of equal blocks: {16, 0x1000} covers 0x10000 bytes. The runs together add up to
// FvLength.
struct EFI_FV_BLOCK_MAP_ENTRY {
  UINT32 NumBlocks;
  UINT32 Length;
};
static_assert(sizeof(EFI_FV_BLOCK_MAP_ENTRY) == 8, "block map entry layout");

// The block map follows the header: entries closed by one of {0, 0}.
struct EFI_FIRMWARE_VOLUME_HEADER {
  UINT8 ZeroVector[16];
  EFI_GUID FileSystemGuid;
  UINT64 FvLength;
  // Stored low byte first, so memory reads 5F 46 56 48. A scan that finds these bytes must step
  // back 40 to reach the start of the volume.
  UINT32 Signature;
  EFI_FVB_ATTRIBUTES_2 Attributes;
  // With one block map entry and the terminator this is 56 + 8 + 8 = 72, so it is always larger
  // than the size of this struct.
  UINT16 HeaderLength; // block map and its terminator included
  // Compute it last, with this field counted as 0: if the other words sum to 0x1234, store 0x10000
  // - 0x1234 = 0xEDCC. The sum runs over HeaderLength bytes, so a changed block map also changes
  // it.
  UINT16 Checksum;     // the 16-bit words of the header sum to 0
  // Counted from the start of the volume; 0 means that there is no extended header.
  UINT16 ExtHeaderOffset;
  UINT8 Reserved[1];
  UINT8 Revision;
};
static_assert(OFFSET_OF(EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid) == 16, "FV header layout");
static_assert(OFFSET_OF(EFI_FIRMWARE_VOLUME_HEADER, FvLength) == 32, "FV header layout");
static_assert(OFFSET_OF(EFI_FIRMWARE_VOLUME_HEADER, Signature) == 40, "FV header layout");
static_assert(OFFSET_OF(EFI_FIRMWARE_VOLUME_HEADER, Attributes) == 44, "FV header layout");
static_assert(OFFSET_OF(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength) == 48, "FV header layout");
static_assert(OFFSET_OF(EFI_FIRMWARE_VOLUME_HEADER, Checksum) == 50, "FV header layout");
static_assert(OFFSET_OF(EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset) == 52, "FV header layout");
static_assert(OFFSET_OF(EFI_FIRMWARE_VOLUME_HEADER, Revision) == 55, "FV header layout");
static_assert(sizeof(EFI_FIRMWARE_VOLUME_HEADER) == 56, "FV header layout");

struct EFI_FIRMWARE_VOLUME_EXT_HEADER {
  EFI_GUID FvName;
  // Counts this header and the extension entries after it, so 20 means no entries. The first file
  // follows at the next multiple of 8.
  UINT32 ExtHeaderSize;
};
static_assert(OFFSET_OF(EFI_FIRMWARE_VOLUME_EXT_HEADER, ExtHeaderSize) == 16, "FV ext header");
static_assert(sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) == 20, "FV ext header layout");

// ---- FFS file ----

typedef UINT8 EFI_FV_FILETYPE;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_RAW = 0x01;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_FREEFORM = 0x02;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_SECURITY_CORE = 0x03;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_PEI_CORE = 0x04;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_DXE_CORE = 0x05;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_PEIM = 0x06;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_DRIVER = 0x07;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER = 0x08;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_APPLICATION = 0x09;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_MM = 0x0A;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE = 0x0B;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_COMBINED_MM_DXE = 0x0C;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_MM_CORE = 0x0D;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_MM_STANDALONE = 0x0E;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_MM_CORE_STANDALONE = 0x0F;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_OEM_MIN = 0xC0;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_OEM_MAX = 0xDF;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_DEBUG_MIN = 0xE0;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_DEBUG_MAX = 0xEF;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_FFS_PAD = 0xF0;
// Same value as EFI_FV_FILETYPE_FFS_PAD, so a switch cannot have a case for both.
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_FFS_MIN = 0xF0;

typedef UINT8 EFI_FFS_FILE_ATTRIBUTES;
// Selects EFI_FFS_FILE_HEADER2: the size comes from ExtendedSize and the data starts at offset 32
// instead of 24.
constexpr EFI_FFS_FILE_ATTRIBUTES FFS_ATTRIB_LARGE_FILE = 0x01;
// Switches the three FFS_ATTRIB_DATA_ALIGNMENT bits to a second set of larger alignments.
constexpr EFI_FFS_FILE_ATTRIBUTES FFS_ATTRIB_DATA_ALIGNMENT_2 = 0x02;
constexpr EFI_FFS_FILE_ATTRIBUTES FFS_ATTRIB_FIXED = 0x04;
// Bits 3 to 5 hold an index into a fixed list of alignments, not a log2: index 1, stored as 0x08,
// means 16 bytes.
constexpr EFI_FFS_FILE_ATTRIBUTES FFS_ATTRIB_DATA_ALIGNMENT = 0x38;
constexpr EFI_FFS_FILE_ATTRIBUTES FFS_ATTRIB_CHECKSUM = 0x40;

// The file checksum of a file without FFS_ATTRIB_CHECKSUM.
constexpr UINT8 FFS_FIXED_CHECKSUM = 0xAA;

// State bits as written with erase polarity 0; a volume of polarity 1 stores
// them inverted. The highest bit set tells the state.
typedef UINT8 EFI_FFS_FILE_STATE;
// Bits are added and earlier ones stay, so flash needs no erase between states: 0x01, then 0x03,
// then 0x07 once the data is valid. With polarity 1 that last value is stored as 0xF8.
constexpr EFI_FFS_FILE_STATE EFI_FILE_HEADER_CONSTRUCTION = 0x01;
constexpr EFI_FFS_FILE_STATE EFI_FILE_HEADER_VALID = 0x02;
constexpr EFI_FFS_FILE_STATE EFI_FILE_DATA_VALID = 0x04;
constexpr EFI_FFS_FILE_STATE EFI_FILE_MARKED_FOR_UPDATE = 0x08;
constexpr EFI_FFS_FILE_STATE EFI_FILE_DELETED = 0x10;
constexpr EFI_FFS_FILE_STATE EFI_FILE_HEADER_INVALID = 0x20;

struct EFI_FFS_INTEGRITY_CHECK {
  // Leaving File and State out lets the state advance without touching this sum. Any other header
  // byte, Size and Attributes included, must be final before it is computed.
  UINT8 Header; // makes the header sum to 0, counted with File and State as 0
  // Covers the bytes after the header: data that sums to 0x30 needs 0xD0, as 0x30 + 0xD0 = 0x100,
  // which is 0 in eight bits.
  UINT8 File;   // FFS_FIXED_CHECKSUM, or makes the file data sum to 0
};
static_assert(sizeof(EFI_FFS_INTEGRITY_CHECK) == 2, "FFS integrity check layout");

struct EFI_FFS_FILE_HEADER {
  EFI_GUID Name;
  EFI_FFS_INTEGRITY_CHECK IntegrityCheck;
  EFI_FV_FILETYPE Type;
  EFI_FFS_FILE_ATTRIBUTES Attributes;
  // Low byte first: {0x34, 0x12, 0x00} is 0x1234. Padding up to the next file is not counted.
  UINT8 Size[3]; // header included; 0 with FFS_ATTRIB_LARGE_FILE
  EFI_FFS_FILE_STATE State;
};
static_assert(OFFSET_OF(EFI_FFS_FILE_HEADER, IntegrityCheck) == 16, "FFS header layout");
static_assert(OFFSET_OF(EFI_FFS_FILE_HEADER, Type) == 18, "FFS header layout");
static_assert(OFFSET_OF(EFI_FFS_FILE_HEADER, Attributes) == 19, "FFS header layout");
static_assert(OFFSET_OF(EFI_FFS_FILE_HEADER, Size) == 20, "FFS header layout");
static_assert(OFFSET_OF(EFI_FFS_FILE_HEADER, State) == 23, "FFS header layout");
static_assert(sizeof(EFI_FFS_FILE_HEADER) == 24, "FFS header layout");

struct EFI_FFS_FILE_HEADER2 {
  EFI_FFS_FILE_HEADER Common;
  // The whole file again, with this 32-byte header included.
  UINT64 ExtendedSize;
};
static_assert(OFFSET_OF(EFI_FFS_FILE_HEADER2, ExtendedSize) == 24, "FFS header2 layout");
static_assert(sizeof(EFI_FFS_FILE_HEADER2) == 32, "FFS header2 layout");

// The largest value that fits the three Size bytes. A section stops one lower, at 0xFFFFFE,
// because there 0xFFFFFF marks the extended form.
constexpr UINT32 FfsMaxSmallSize = 0x00FFFFFF;

// ---- Sections ----

typedef UINT8 EFI_SECTION_TYPE;
// The types below 0x10 wrap other sections, so a reader has to descend into them; those from 0x10
// on are leaves.
constexpr EFI_SECTION_TYPE EFI_SECTION_COMPRESSION = 0x01;
constexpr EFI_SECTION_TYPE EFI_SECTION_GUID_DEFINED = 0x02;
constexpr EFI_SECTION_TYPE EFI_SECTION_DISPOSABLE = 0x03;
constexpr EFI_SECTION_TYPE EFI_SECTION_PE32 = 0x10;
constexpr EFI_SECTION_TYPE EFI_SECTION_PIC = 0x11;
constexpr EFI_SECTION_TYPE EFI_SECTION_TE = 0x12;
constexpr EFI_SECTION_TYPE EFI_SECTION_DXE_DEPEX = 0x13;
constexpr EFI_SECTION_TYPE EFI_SECTION_VERSION = 0x14;
constexpr EFI_SECTION_TYPE EFI_SECTION_USER_INTERFACE = 0x15;
constexpr EFI_SECTION_TYPE EFI_SECTION_COMPATIBILITY16 = 0x16;
constexpr EFI_SECTION_TYPE EFI_SECTION_FIRMWARE_VOLUME_IMAGE = 0x17;
constexpr EFI_SECTION_TYPE EFI_SECTION_FREEFORM_SUBTYPE_GUID = 0x18;
constexpr EFI_SECTION_TYPE EFI_SECTION_RAW = 0x19;
constexpr EFI_SECTION_TYPE EFI_SECTION_PEI_DEPEX = 0x1B;
constexpr EFI_SECTION_TYPE EFI_SECTION_MM_DEPEX = 0x1C;

struct EFI_COMMON_SECTION_HEADER {
  UINT8 Size[3]; // header included; 0xFFFFFF when ExtendedSize holds it
  EFI_SECTION_TYPE Type;
};
static_assert(OFFSET_OF(EFI_COMMON_SECTION_HEADER, Type) == 3, "section header layout");
static_assert(sizeof(EFI_COMMON_SECTION_HEADER) == 4, "section header layout");

// Used when Size is 0xFFFFFF; the section body then starts at offset 8 instead of 4.
struct EFI_COMMON_SECTION_HEADER2 {
  EFI_COMMON_SECTION_HEADER Common;
  UINT32 ExtendedSize;
};
static_assert(OFFSET_OF(EFI_COMMON_SECTION_HEADER2, ExtendedSize) == 4, "section header2 layout");
static_assert(sizeof(EFI_COMMON_SECTION_HEADER2) == 8, "section header2 layout");

// The body of a version section: the build number, then a CHAR16 string.
struct EFI_VERSION_SECTION_BODY {
  UINT16 BuildNumber;
};
// Only the fixed part is measured. A section with the string "1.0" takes 4 + 2 + 4 * 2 = 14 bytes,
// the string's terminator included.
static_assert(sizeof(EFI_VERSION_SECTION_BODY) == 2, "version section layout");

// A section of 14 bytes is followed by 2 bytes of padding, which its Size does not count, and the
// next one starts at 16.
constexpr UINT32 SectionAlignment = 4; // of each section within its file
// A file of 24 + 14 = 38 bytes puts the next header 40 bytes after its own.
constexpr UINT32 FileAlignment = 8;    // of each file within its volume

// ---- Dependency expression ----

typedef UINT8 EFI_DEP_OPCODE;
// BEFORE and AFTER order a driver relative to the file named by the GUID; either stands alone,
// followed only by END.
constexpr EFI_DEP_OPCODE EFI_DEP_BEFORE = 0x00;
constexpr EFI_DEP_OPCODE EFI_DEP_AFTER = 0x01;
// Operands come before their operator: PUSH a, PUSH b, AND, END takes 17 + 17 + 1 + 1 = 36 bytes.
// PUSH yields true once the protocol with that GUID is installed.
constexpr EFI_DEP_OPCODE EFI_DEP_PUSH = 0x02;
constexpr EFI_DEP_OPCODE EFI_DEP_AND = 0x03;
constexpr EFI_DEP_OPCODE EFI_DEP_OR = 0x04;
constexpr EFI_DEP_OPCODE EFI_DEP_NOT = 0x05;
constexpr EFI_DEP_OPCODE EFI_DEP_TRUE = 0x06;
constexpr EFI_DEP_OPCODE EFI_DEP_FALSE = 0x07;
constexpr EFI_DEP_OPCODE EFI_DEP_END = 0x08;
// Valid only as the first opcode; it holds the driver back until it is explicitly scheduled.
constexpr EFI_DEP_OPCODE EFI_DEP_SOR = 0x09;

// An opcode that carries a GUID: PUSH, BEFORE, AFTER.
struct EFI_DEP_GUID_OPERATION {
  EFI_DEP_OPCODE Opcode;
  EFI_GUID Guid;
};
// The GUID follows the opcode byte directly and is therefore unaligned; without the 1-byte
// packing, padding could slip in between.
static_assert(OFFSET_OF(EFI_DEP_GUID_OPERATION, Guid) == 1, "DEPEX operation layout");
static_assert(sizeof(EFI_DEP_GUID_OPERATION) == 17, "DEPEX operation layout");

#pragma pack(pop)

// ---- GUIDs ----

inline constexpr EFI_GUID gEfiFirmwareFileSystem2Guid = {
    0x8C8CE578, 0x8A3D, 0x4F1C, {0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3}};
// Large files belong in a volume with this GUID; the version 2 file system does not know the
// extended header.
inline constexpr EFI_GUID gEfiFirmwareFileSystem3Guid = {
    0x5473C07A, 0x3DCB, 0x4DCA, {0xBD, 0x6F, 0x1E, 0x96, 0x89, 0xE7, 0x34, 0x9A}};
