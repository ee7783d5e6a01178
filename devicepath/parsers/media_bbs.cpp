#include "devicepath/parsers/media_bbs.h"

#include "base/text_parse.h"
#include "devicepath/node_fields.h"
#include "devicepath/parsers/hardware_acpi.h"
#include "devicepath/parsers/node_layout.h"
#include "devicepath/parsers/param_text.h"
#include "devicepath/text_to_device_path.h"

namespace {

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

// The RAM disk variants with a fixed disk type read no fourth parameter.
__attribute__((noinline)) EFI_DEVICE_PATH_PROTOCOL *FixedRamDiskNode(CHAR16 *ParamText,
                                                                     const EFI_GUID *DiskType) {
  // Start, end, instance.
  static constexpr auto Layout = NodeLayout(MEDIA_DEVICE_PATH, MEDIA_RAM_DISK_DP, 38,
                                            Auto64Field(4), Auto64Field(12), AutoField(36, 2));
  EFI_DEVICE_PATH_PROTOCOL *Node = NodeFromLayout(ParamText, Layout);
  if (Node == nullptr) return nullptr;
  StoreGuid(Node, 20, DiskType);
  return Node;
}

// BBS device types 1 to 6, in order. The list starts with a keyword that no
// parameter can hold (parameters end at commas), so the types count from 1.
UINT16 BbsDeviceType(const CHAR16 *Text) {
  return static_cast<UINT16>(KeywordOrAuto(",\0Floppy\0HD\0CDROM\0PCMCIA\0USB\0Network\0", Text));
}

} // namespace

EFI_DEVICE_PATH_PROTOCOL *MediaPathNodeFromText(CHAR16 *ParamText) {
  return TypedNodeFromText(MEDIA_DEVICE_PATH, ParamText);
}

EFI_DEVICE_PATH_PROTOCOL *HdNodeFromText(CHAR16 *ParamText) {
  CHAR16 *Params[5]; // partition, format, signature, start, size
  TakeParams(&ParamText, Params, 5);
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, 42);
  if (Node == nullptr) return nullptr;
  StoreU32(Node, 4, ParseUintAuto(Params[0]));
  // "MBR" and "GPT" give both the partition format and the signature type:
  // 1 and 1 for MBR, 2 and 2 for GPT.
  static_assert(MBR_TYPE_PCAT == 1 && SIGNATURE_TYPE_MBR == 1, "MBR types");
  static_assert(MBR_TYPE_EFI_PARTITION_TABLE_HEADER == 2 && SIGNATURE_TYPE_GUID == 2, "GPT types");
  UINTN Format = KeywordIndex("MBR\0GPT\0", Params[1]);
  if (Format == NoKeyword) {
    StoreU8(Node, 41, ParseUintAuto(Params[1]));
  } else {
    StoreU8(Node, 40, Format + 1);
    StoreU8(Node, 41, Format + 1);
    if (Format == 0) {
      StoreU32(Node, 24, ParseUintAuto(Params[2]));
    } else {
      StoreGuidText(Node, 24, Params[2]);
    }
  }
  StoreU64(Node, 8, Auto64(Params[3]));
  StoreU64(Node, 16, Auto64(Params[4]));
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *CdromNodeFromText(CHAR16 *ParamText) {
  // Boot entry, start, size.
  static constexpr auto Layout = NodeLayout(MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, 24, AutoField(4, 4),
                                            Auto64Field(8), Auto64Field(16));
  return NodeFromLayout(ParamText, Layout);
}

EFI_DEVICE_PATH_PROTOCOL *VenMediaNodeFromText(CHAR16 *ParamText) {
  return VendorNodeFromText(ParamText, MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP);
}

EFI_DEVICE_PATH_PROTOCOL *MediaNodeFromText(CHAR16 *ParamText) {
  // Protocol GUID.
  static constexpr auto Layout = NodeLayout(MEDIA_DEVICE_PATH, MEDIA_PROTOCOL_DP, 20, GuidField(4));
  return NodeFromLayout(ParamText, Layout);
}

EFI_DEVICE_PATH_PROTOCOL *FvNodeFromText(CHAR16 *ParamText) {
  // Firmware volume GUID.
  static constexpr auto Layout =
      NodeLayout(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP, 20, GuidField(4));
  return NodeFromLayout(ParamText, Layout);
}

EFI_DEVICE_PATH_PROTOCOL *FvFileNodeFromText(CHAR16 *ParamText) {
  // Firmware file GUID.
  static constexpr auto Layout =
      NodeLayout(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, 20, GuidField(4));
  return NodeFromLayout(ParamText, Layout);
}

EFI_DEVICE_PATH_PROTOCOL *OffsetNodeFromText(CHAR16 *ParamText) {
  // Start, end.
  static constexpr auto Layout = NodeLayout(MEDIA_DEVICE_PATH, MEDIA_RELATIVE_OFFSET_RANGE_DP, 24,
                                            Auto64Field(8), Auto64Field(16));
  return NodeFromLayout(ParamText, Layout);
}

EFI_DEVICE_PATH_PROTOCOL *RamDiskNodeFromText(CHAR16 *ParamText) {
  // Start, end, instance, disk type GUID.
  static constexpr auto Layout =
      NodeLayout(MEDIA_DEVICE_PATH, MEDIA_RAM_DISK_DP, 38, Auto64Field(4), Auto64Field(12),
                 AutoField(36, 2), GuidField(20));
  return NodeFromLayout(ParamText, Layout);
}

EFI_DEVICE_PATH_PROTOCOL *VirtualDiskNodeFromText(CHAR16 *ParamText) {
  return FixedRamDiskNode(ParamText, &gEfiVirtualDiskGuid);
}

EFI_DEVICE_PATH_PROTOCOL *VirtualCDNodeFromText(CHAR16 *ParamText) {
  return FixedRamDiskNode(ParamText, &gEfiVirtualCdGuid);
}

EFI_DEVICE_PATH_PROTOCOL *PersistentVirtualDiskNodeFromText(CHAR16 *ParamText) {
  return FixedRamDiskNode(ParamText, &gEfiPersistentVirtualDiskGuid);
}

EFI_DEVICE_PATH_PROTOCOL *PersistentVirtualCDNodeFromText(CHAR16 *ParamText) {
  return FixedRamDiskNode(ParamText, &gEfiPersistentVirtualCdGuid);
}

EFI_DEVICE_PATH_PROTOCOL *BbsPathNodeFromText(CHAR16 *ParamText) {
  return TypedNodeFromText(BBS_DEVICE_PATH, ParamText);
}

EFI_DEVICE_PATH_PROTOCOL *BbsNodeFromText(CHAR16 *ParamText) {
  CHAR16 *Params[3]; // device type, description, status flag
  TakeParams(&ParamText, Params, 3);
  // The zero byte after the description is part of the fixed length. A
  // longer description would wrap the 16-bit length: no node.
  static_assert(MaxBbsDescriptionLength == 0xFFFF - 9, "BBS fixed length");
  EFI_DEVICE_PATH_PROTOCOL *Node =
      NarrowTextNode(NodeShape(BBS_DEVICE_PATH, BBS_BBS_DP, 9, 8), Params[1]);
  if (Node == nullptr) return nullptr;
  StoreU16(Node, 4, BbsDeviceType(Params[0]));
  StoreU16(Node, 6, ParseUintAuto(Params[2]));
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *SataNodeFromText(CHAR16 *ParamText) {
  // Port, port multiplier (none when omitted: the UEFI specification's 0xFFFF), LUN.
  static constexpr auto Layout = NodeLayout(MESSAGING_DEVICE_PATH, MSG_SATA_DP, 10, AutoField(4, 2),
                                            WildcardField(6, 2), AutoField(8, 2));
  return NodeFromLayout(ParamText, Layout);
}
