/*
 * Turns the parameter text of media, BBS and SATA keywords into binary device path nodes. Where a
 * table can describe the fields, the parser just hands its layout to NodeFromLayout. Hard drive
 * and BBS nodes are built by hand, because one parameter decides how another is stored or how long
 * the node is. Those two split the text with TakeParams, obtain the node, and then store the
 * fields, returning null if there was no node.
 */
#include "devicepath/parsers/media_bbs.h"

#include "base/text_parse.h"
#include "devicepath/node_fields.h"
#include "devicepath/parsers/media_bbs_layouts.h"
#include "devicepath/parsers/node_layout.h"
#include "devicepath/parsers/param_text.h"
#include "devicepath/parsers/variable_node.h"

namespace {

// The RAM disk variants with a fixed disk type read no fourth parameter.
SHARED_COPY EFI_DEVICE_PATH_PROTOCOL *FixedRamDiskNode(CHAR16 *ParamText,
                                                       const EFI_GUID *DiskType) {
  // The node must exist before its type GUID can be stored, so the layout runs first and the GUID
  // is added to the result.
  EFI_DEVICE_PATH_PROTOCOL *Node = NodeFromLayout(ParamText, mFixedRamDiskLayout);
  if (Node == nullptr) return nullptr;
  StoreGuid(Node, OFFSET_OF(MEDIA_RAM_DISK_DEVICE_PATH, TypeGuid), DiskType);
  return Node;
}

// A BBS device type keyword, or the number the text reads as.
UINT16 BbsDeviceType(const CHAR16 *Text) {
  return static_cast<UINT16>(KeywordValueOf(mBbsDeviceTypes.Bytes, Text));
}

} // namespace

// The subtype is left to the text; only the type is set here.
EFI_DEVICE_PATH_PROTOCOL *MediaPathNodeFromText(CHAR16 *ParamText) {
  return TypedNodeFromText(MEDIA_DEVICE_PATH, ParamText);
}

EFI_DEVICE_PATH_PROTOCOL *HdNodeFromText(CHAR16 *ParamText) {
  using HD = HARDDRIVE_DEVICE_PATH;
  CHAR16 *Params[5]; // partition, format, signature, start, size
  TakeParams(&ParamText, Params, 5);
  // The size is fixed, so the signature area is the same for both formats and simply used to a
  // different extent.
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, sizeof(HD));
  if (Node == nullptr) return nullptr;
  StoreU32(Node, OFFSET_OF(HD, PartitionNumber), ParseUintAuto(Params[0]));
  // "MBR" and "GPT" give both the partition format and the signature type:
  // 1 and 1 for MBR, 2 and 2 for GPT.
  static_assert(MBR_TYPE_PCAT == 1 && SIGNATURE_TYPE_MBR == 1, "MBR types");
  static_assert(MBR_TYPE_EFI_PARTITION_TABLE_HEADER == 2 && SIGNATURE_TYPE_GUID == 2, "GPT types");
  // The result is a position in mHdFormats, MBR at 0 and GPT at 1. Adding 1 gives the stored
  // values, so the table's order must not change.
  UINTN Format = KeywordIndex(mHdFormats.Bytes, Params[1]);
  if (Format == NoKeyword) {
    // A format that is no keyword is read as a number and sets the signature type alone; the
    // signature text is then ignored and MBRType is not written.
    StoreU8(Node, OFFSET_OF(HD, SignatureType), ParseUintAuto(Params[1]));
  } else {
    StoreU8(Node, OFFSET_OF(HD, MBRType), Format + 1);
    StoreU8(Node, OFFSET_OF(HD, SignatureType), Format + 1);
    if (Format == 0) {
      // An MBR signature fills just the first 4 bytes of the field, whereas a GUID takes 16.
      StoreU32(Node, OFFSET_OF(HD, Signature), ParseUintAuto(Params[2]));
    } else {
      StoreGuidText(Node, OFFSET_OF(HD, Signature), Params[2]);
    }
  }
  StoreU64(Node, OFFSET_OF(HD, PartitionStart), Auto64(Params[3]));
  StoreU64(Node, OFFSET_OF(HD, PartitionSize), Auto64(Params[4]));
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *CdromNodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mCdromLayout);
}

EFI_DEVICE_PATH_PROTOCOL *VenMediaNodeFromText(CHAR16 *ParamText) {
  return VendorNodeFromText(ParamText, MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP);
}

EFI_DEVICE_PATH_PROTOCOL *MediaNodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mMediaLayout);
}

EFI_DEVICE_PATH_PROTOCOL *FvNodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mFvLayout);
}

EFI_DEVICE_PATH_PROTOCOL *FvFileNodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mFvFileLayout);
}

EFI_DEVICE_PATH_PROTOCOL *OffsetNodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mOffsetLayout);
}

// Here the disk type GUID is itself a parameter; the four parsers below supply a fixed one through
// FixedRamDiskNode and differ in nothing else.
EFI_DEVICE_PATH_PROTOCOL *RamDiskNodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mRamDiskLayout);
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
  using BBS = BBS_BBS_DEVICE_PATH;
  // Ties the limit to the struct: a description of the greatest length makes a node of exactly
  // 0xFFFF bytes, the most a 16-bit length can hold. Changing the struct without the limit fails
  // the build.
  static_assert(MaxBbsDescriptionLength == 0xFFFF - sizeof(BBS), "BBS fixed length");
  // The description comes second in the text but is handled first, since its length sets the
  // node's size: sizeof(BBS) plus one byte per character. It is written from the offset of String
  // on.
  EFI_DEVICE_PATH_PROTOCOL *Node = NarrowTextNode(
      NodeShape(BBS_DEVICE_PATH, BBS_BBS_DP, sizeof(BBS), OFFSET_OF(BBS, String)), Params[1]);
  if (Node == nullptr) return nullptr;
  // Both values are cut to 16 bits on storing, so a number such as 0x10002 ends up as 2.
  StoreU16(Node, OFFSET_OF(BBS, DeviceType), BbsDeviceType(Params[0]));
  StoreU16(Node, OFFSET_OF(BBS, StatusFlag), ParseUintAuto(Params[2]));
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *SataNodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mSataLayout);
}
