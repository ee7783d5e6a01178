// Subtypes, RAM disk type GUIDs and field layouts of the media, BBS and SATA
// nodes: what their parsers read, and what the text direction writes back.
#pragma once

#include "devicepath/device_path.h"
#include "devicepath/parsers/node_layout.h"

// Describes media, BBS and SATA nodes in two ways: packed structs give the bytes of a node in
// memory, and NodeLayout constants give the text parameters that fill it. A layout names the node
// type, the subtype and then its fields in text order, which may differ from the order in memory.
// The static_asserts pin sizes and offsets, so an accidental change to a struct stops the build
// instead of changing the binary format. HD and BBS have a struct and a keyword list but no
// NodeLayout here.
constexpr UINT8 MEDIA_HARDDRIVE_DP = 0x01;
constexpr UINT8 MEDIA_CDROM_DP = 0x02;
constexpr UINT8 MEDIA_VENDOR_DP = 0x03;
constexpr UINT8 MEDIA_PROTOCOL_DP = 0x05;
// Volume and file nodes are both 20 bytes of header and GUID, so only the subtype tells them
// apart. The file has the lower number, the reverse of the Fv, FvFile order in the parser table.
constexpr UINT8 MEDIA_PIWG_FW_FILE_DP = 0x06;
constexpr UINT8 MEDIA_PIWG_FW_VOL_DP = 0x07;
constexpr UINT8 MEDIA_RELATIVE_OFFSET_RANGE_DP = 0x08;
constexpr UINT8 MEDIA_RAM_DISK_DP = 0x09;
// A subtype has meaning only within its node type: this 0x01 belongs to type 5 and does not clash
// with the hard drive's 0x01 under type 4.
constexpr UINT8 BBS_BBS_DP = 0x01;
// Goes with MESSAGING_DEVICE_PATH, not with the media type of the subtypes above.
constexpr UINT8 MSG_SATA_DP = 0x12;

// The type and signature values run in step: MBR has 1 and 1, GPT has 2 and 2. Each is one more
// than the format's index in mHdFormats, where MBR is 0 and GPT is 1.
constexpr UINT8 MBR_TYPE_PCAT = 0x01;
constexpr UINT8 MBR_TYPE_EFI_PARTITION_TABLE_HEADER = 0x02;
constexpr UINT8 SIGNATURE_TYPE_MBR = 0x01;
constexpr UINT8 SIGNATURE_TYPE_GUID = 0x02;

// RAM disk types of the UEFI specification.
constexpr EFI_GUID gEfiVirtualDiskGuid = {
    0x77AB535A, 0x45FC, 0x624B, {0x55, 0x60, 0xF7, 0xB2, 0x81, 0xD1, 0xF9, 0x6E}};
constexpr EFI_GUID gEfiVirtualCdGuid = {
    0x3D5ABD30, 0x4175, 0x87CE, {0x6D, 0x64, 0xD2, 0xAD, 0xE5, 0x23, 0xC4, 0xBB}};
constexpr EFI_GUID gEfiPersistentVirtualDiskGuid = {
    0x5CEA02C9, 0x4D07, 0x69D3, {0x26, 0x9F, 0x44, 0x96, 0xFB, 0xE0, 0x96, 0xF9}};
constexpr EFI_GUID gEfiPersistentVirtualCdGuid = {
    0x08018188, 0x42CD, 0xBB48, {0x10, 0x0F, 0x53, 0x87, 0xD5, 0x3D, 0xED, 0x3D}};

#pragma pack(push, 1)
// Packing matters even though the 64-bit fields fall on multiples of 8: a compiler that aligns
// UINT64 to 8 bytes would otherwise round the size from 42 up to 48.
struct HARDDRIVE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 PartitionNumber;
  UINT64 PartitionStart;
  UINT64 PartitionSize;
  UINT8 Signature[16]; // MBR: a UINT32 at its start; GPT: the partition GUID
  UINT8 MBRType;
  UINT8 SignatureType;
};
// The description is zero-terminated; String holds the terminator of an
// empty one, so the struct's size is the node's fixed length.
struct BBS_BBS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 DeviceType;
  UINT16 StatusFlag;
  CHAR8 String[1];
};
// Packing puts the two addresses at offsets 4 and 12, off their natural alignment, so do not take
// a plain UINT64 pointer to them.
struct MEDIA_RAM_DISK_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT64 StartingAddr;
  UINT64 EndingAddr;
  EFI_GUID TypeGuid;
  UINT16 Instance;
};
struct CDROM_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 BootEntry;
  UINT64 PartitionStart;
  UINT64 PartitionSize;
};
struct MEDIA_PROTOCOL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Protocol;
};
struct MEDIA_FW_VOL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID FvName;
};
struct MEDIA_FW_VOL_FILEPATH_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID FvFileName;
};
struct MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Has no field in mOffsetLayout, so no text parameter sets it. It places the two offsets at 8
  // and 16.
  UINT32 Reserved;
  UINT64 StartingOffset;
  UINT64 EndingOffset;
};
struct SATA_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 HBAPortNumber;
  UINT16 PortMultiplierPortNumber;
  UINT16 Lun;
};
#pragma pack(pop)
// The size is the sum 4 + 4 + 8 + 8 + 16 + 1 + 1 = 42, with no padding at the end.
static_assert(sizeof(HARDDRIVE_DEVICE_PATH) == 42 &&
                  OFFSET_OF(HARDDRIVE_DEVICE_PATH, PartitionStart) == 8 &&
                  OFFSET_OF(HARDDRIVE_DEVICE_PATH, PartitionSize) == 16 &&
                  OFFSET_OF(HARDDRIVE_DEVICE_PATH, Signature) == 24 &&
                  OFFSET_OF(HARDDRIVE_DEVICE_PATH, MBRType) == 40 &&
                  OFFSET_OF(HARDDRIVE_DEVICE_PATH, SignatureType) == 41,
              "HD");
// These 9 bytes are the same 9 that MaxBbsDescriptionLength subtracts as a literal, so a change to
// the struct has to be carried over there.
static_assert(sizeof(BBS_BBS_DEVICE_PATH) == 9 && OFFSET_OF(BBS_BBS_DEVICE_PATH, StatusFlag) == 6 &&
                  OFFSET_OF(BBS_BBS_DEVICE_PATH, String) == 8,
              "BBS");
static_assert(sizeof(MEDIA_RAM_DISK_DEVICE_PATH) == 38 &&
                  OFFSET_OF(MEDIA_RAM_DISK_DEVICE_PATH, EndingAddr) == 12 &&
                  OFFSET_OF(MEDIA_RAM_DISK_DEVICE_PATH, TypeGuid) == 20 &&
                  OFFSET_OF(MEDIA_RAM_DISK_DEVICE_PATH, Instance) == 36,
              "RamDisk");
static_assert(sizeof(CDROM_DEVICE_PATH) == 24 &&
                  OFFSET_OF(CDROM_DEVICE_PATH, PartitionStart) == 8 &&
                  OFFSET_OF(CDROM_DEVICE_PATH, PartitionSize) == 16,
              "CDROM");
// The three structs have one shape, a 4-byte header and a 16-byte GUID, and differ only in field
// name and subtype.
static_assert(sizeof(MEDIA_PROTOCOL_DEVICE_PATH) == 20 && sizeof(MEDIA_FW_VOL_DEVICE_PATH) == 20 &&
                  sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) == 20,
              "Media, Fv, FvFile");
static_assert(sizeof(MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH) == 24 &&
                  OFFSET_OF(MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH, StartingOffset) == 8 &&
                  OFFSET_OF(MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH, EndingOffset) == 16,
              "Offset");
static_assert(sizeof(SATA_DEVICE_PATH) == 10 && OFFSET_OF(SATA_DEVICE_PATH, Lun) == 8, "Sata");

// The RAM disk keywords of a fixed disk type.
inline constexpr auto mFixedRamDiskLayout = NodeLayout<MEDIA_RAM_DISK_DEVICE_PATH>(
    MEDIA_DEVICE_PATH, MEDIA_RAM_DISK_DP,
    Auto64Field(FIELD(MEDIA_RAM_DISK_DEVICE_PATH, StartingAddr)),
    Auto64Field(FIELD(MEDIA_RAM_DISK_DEVICE_PATH, EndingAddr)),
    AutoField(FIELD(MEDIA_RAM_DISK_DEVICE_PATH, Instance)));
// Text order equals memory order here: parameters 1, 16 and 32 give boot entry 1, partition start
// 16 and partition size 32.
inline constexpr auto mCdromLayout = NodeLayout<CDROM_DEVICE_PATH>(
    MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, AutoField(FIELD(CDROM_DEVICE_PATH, BootEntry)),
    Auto64Field(FIELD(CDROM_DEVICE_PATH, PartitionStart)),
    Auto64Field(FIELD(CDROM_DEVICE_PATH, PartitionSize)));
inline constexpr auto mMediaLayout = NodeLayout<MEDIA_PROTOCOL_DEVICE_PATH>(
    MEDIA_DEVICE_PATH, MEDIA_PROTOCOL_DP, GuidField(FIELD(MEDIA_PROTOCOL_DEVICE_PATH, Protocol)));
inline constexpr auto mFvLayout = NodeLayout<MEDIA_FW_VOL_DEVICE_PATH>(
    MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP, GuidField(FIELD(MEDIA_FW_VOL_DEVICE_PATH, FvName)));
inline constexpr auto mFvFileLayout = NodeLayout<MEDIA_FW_VOL_FILEPATH_DEVICE_PATH>(
    MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP,
    GuidField(FIELD(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH, FvFileName)));
inline constexpr auto mOffsetLayout = NodeLayout<MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH>(
    MEDIA_DEVICE_PATH, MEDIA_RELATIVE_OFFSET_RANGE_DP,
    Auto64Field(FIELD(MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH, StartingOffset)),
    Auto64Field(FIELD(MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH, EndingOffset)));
// The order of these fields is the grammar of the text, not the order in memory: the type GUID is
// the fourth parameter but lies at offset 20, before Instance at 36. The first three parameters
// match mFixedRamDiskLayout, so moving the GUID forward would make the RAM disk keywords read
// differently from each other.
inline constexpr auto mRamDiskLayout = NodeLayout<MEDIA_RAM_DISK_DEVICE_PATH>(
    MEDIA_DEVICE_PATH, MEDIA_RAM_DISK_DP,
    Auto64Field(FIELD(MEDIA_RAM_DISK_DEVICE_PATH, StartingAddr)),
    Auto64Field(FIELD(MEDIA_RAM_DISK_DEVICE_PATH, EndingAddr)),
    AutoField(FIELD(MEDIA_RAM_DISK_DEVICE_PATH, Instance)),
    GuidField(FIELD(MEDIA_RAM_DISK_DEVICE_PATH, TypeGuid)));
// An omitted port multiplier is none: 0xFFFF.
inline constexpr auto mSataLayout = NodeLayout<SATA_DEVICE_PATH>(
    MESSAGING_DEVICE_PATH, MSG_SATA_DP, AutoField(FIELD(SATA_DEVICE_PATH, HBAPortNumber)),
    WildcardField(FIELD(SATA_DEVICE_PATH, PortMultiplierPortNumber)),
    AutoField(FIELD(SATA_DEVICE_PATH, Lun)));

// BBS device types; any other text is the type's number.
inline constexpr auto mBbsDeviceTypes =
    KeywordValues(Keyword("Floppy", 1), Keyword("HD", 2), Keyword("CDROM", 3), Keyword("PCMCIA", 4),
                  Keyword("USB", 5), Keyword("Network", 6));
// Partition formats: MBR, then GPT.
inline constexpr auto mHdFormats = KeywordNames("MBR", "GPT");
