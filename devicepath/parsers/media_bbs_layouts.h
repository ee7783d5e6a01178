// Subtypes, RAM disk type GUIDs and field layouts of the media, BBS and SATA
// nodes: what their parsers read, and what the text direction writes back.
#pragma once

#include "devicepath/device_path.h"
#include "devicepath/parsers/node_layout.h"

constexpr UINT8 MEDIA_HARDDRIVE_DP = 0x01;
constexpr UINT8 MEDIA_CDROM_DP = 0x02;
constexpr UINT8 MEDIA_VENDOR_DP = 0x03;
constexpr UINT8 MEDIA_PROTOCOL_DP = 0x05;
constexpr UINT8 MEDIA_PIWG_FW_FILE_DP = 0x06;
constexpr UINT8 MEDIA_PIWG_FW_VOL_DP = 0x07;
constexpr UINT8 MEDIA_RELATIVE_OFFSET_RANGE_DP = 0x08;
constexpr UINT8 MEDIA_RAM_DISK_DP = 0x09;
constexpr UINT8 BBS_BBS_DP = 0x01;
constexpr UINT8 MSG_SATA_DP = 0x12;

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

// Start, end, instance.
inline constexpr auto mFixedRamDiskLayout = NodeLayout(
    MEDIA_DEVICE_PATH, MEDIA_RAM_DISK_DP, 38, Auto64Field(4), Auto64Field(12), AutoField(36, 2));
// Boot entry, start, size.
inline constexpr auto mCdromLayout = NodeLayout(MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, 24,
                                                AutoField(4, 4), Auto64Field(8), Auto64Field(16));
// Protocol GUID.
inline constexpr auto mMediaLayout =
    NodeLayout(MEDIA_DEVICE_PATH, MEDIA_PROTOCOL_DP, 20, GuidField(4));
// Firmware volume GUID.
inline constexpr auto mFvLayout =
    NodeLayout(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP, 20, GuidField(4));
// Firmware file GUID.
inline constexpr auto mFvFileLayout =
    NodeLayout(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, 20, GuidField(4));
// Start, end.
inline constexpr auto mOffsetLayout = NodeLayout(MEDIA_DEVICE_PATH, MEDIA_RELATIVE_OFFSET_RANGE_DP,
                                                 24, Auto64Field(8), Auto64Field(16));
// Start, end, instance, disk type GUID.
inline constexpr auto mRamDiskLayout =
    NodeLayout(MEDIA_DEVICE_PATH, MEDIA_RAM_DISK_DP, 38, Auto64Field(4), Auto64Field(12),
               AutoField(36, 2), GuidField(20));
// Port, port multiplier (none when omitted: the UEFI specification's 0xFFFF), LUN.
inline constexpr auto mSataLayout = NodeLayout(
    MESSAGING_DEVICE_PATH, MSG_SATA_DP, 10, AutoField(4, 2), WildcardField(6, 2), AutoField(8, 2));

// BBS device types 1 to 6, in order. The list starts with a keyword that no
// parameter can hold (parameters end at commas), so the types count from 1.
// Keyword lists as literals, which the compiler merges with the others.
#define BBS_DEVICE_TYPES ",\0Floppy\0HD\0CDROM\0PCMCIA\0USB\0Network\0"
// Partition formats: MBR, then GPT.
#define HD_FORMATS "MBR\0GPT\0"
