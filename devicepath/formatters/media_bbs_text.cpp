// Texts of the media (type 4), BBS (type 5) and SATA nodes.
#include "devicepath/formatters/node_text.h"
#include "devicepath/parsers/media_bbs_layouts.h"

namespace {

BOOLEAN AllZero(const UINT8 *Bytes, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Bytes[Index] != 0) return FALSE;
  }
  return TRUE;
}

// HD(partition,format,signature,start,size): MBR and GPT set both the
// partition format and the signature type; any other signature type is a
// number, with no partition format and no signature.
BOOLEAN PutHdText(TEXT_OUT *Out, const UINT8 *Node, UINTN Length, const NODE_TEXT_ROW *) {
  using HD = HARDDRIVE_DEVICE_PATH;
  if (Length != sizeof(HD)) return FALSE;
  UINT8 Format = Node[OFFSET_OF(HD, MBRType)];
  UINT8 SignatureType = Node[OFFSET_OF(HD, SignatureType)];
  const UINT8 *Signature = Node + OFFSET_OF(HD, Signature);
  if (Format != 0 && (Format > 2 || SignatureType != Format)) return FALSE;
  PutAscii(Out, "HD(");
  PutDecimal(Out, ReadLittleEndian(Node + OFFSET_OF(HD, PartitionNumber), 4));
  PutChar(Out, u',');
  if (Format == 0) {
    if (!AllZero(Signature, sizeof(HD::Signature))) return FALSE;
    PutHexNumber(Out, SignatureType);
    PutAscii(Out, ",0");
  } else {
    PutKeyword(Out, IndexKeyword(mHdFormats.Bytes, Format - 1));
    PutChar(Out, u',');
    if (Format == 1) {
      // ParseUintAuto reads the signature: hex must say so.
      PutAscii(Out, "0x");
      PutHexDigits(Out, ReadLittleEndian(Signature, 4), 8);
    } else {
      PutGuid(Out, Signature);
    }
  }
  PutChar(Out, u',');
  PutHexNumber(Out, ReadLittleEndian(Node + OFFSET_OF(HD, PartitionStart), 8));
  PutChar(Out, u',');
  PutHexNumber(Out, ReadLittleEndian(Node + OFFSET_OF(HD, PartitionSize), 8));
  PutChar(Out, u')');
  return TRUE;
}

// After the RAM disk layout of the fixed variants: the disk type they fix.
BOOLEAN IsRamDiskType(TEXT_OUT *, const UINT8 *Node, UINTN, const NODE_TEXT_ROW *Row) {
  const UINT8 *Expected = static_cast<const UINT8 *>(Row->Context);
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) {
    if (Node[OFFSET_OF(MEDIA_RAM_DISK_DEVICE_PATH, TypeGuid) + Index] != Expected[Index])
      return FALSE;
  }
  return TRUE;
}

// The path name itself; the parser keeps every CHAR16 of a node text that
// has no keyword.
BOOLEAN PutFilePathText(TEXT_OUT *Out, const UINT8 *Node, UINTN Length, const NODE_TEXT_ROW *) {
  if (Length < 6 || Length % 2 != 0) return FALSE;
  for (UINTN Offset = 4; Offset + 2 < Length; Offset += 2)
    PutChar(Out, static_cast<CHAR16>(ReadLittleEndian(Node + Offset, 2)));
  return TRUE;
}

// BBS(device type,description,status flag).
BOOLEAN PutBbsText(TEXT_OUT *Out, const UINT8 *Node, UINTN Length, const NODE_TEXT_ROW *) {
  using BBS = BBS_BBS_DEVICE_PATH;
  if (Length < sizeof(BBS) || Node[Length - 1] != 0) return FALSE;
  UINT16 DeviceType = static_cast<UINT16>(ReadLittleEndian(Node + OFFSET_OF(BBS, DeviceType), 2));
  PutAscii(Out, "BBS(");
  const CHAR8 *Name = ValueKeyword(mBbsDeviceTypes.Bytes, DeviceType);
  if (Name != nullptr) {
    PutKeyword(Out, Name);
  } else {
    PutHexNumber(Out, DeviceType);
  }
  PutChar(Out, u',');
  PutNarrowText(Out, Node + OFFSET_OF(BBS, String), Length - sizeof(BBS));
  PutChar(Out, u',');
  PutHexNumber(Out, ReadLittleEndian(Node + OFFSET_OF(BBS, StatusFlag), 2));
  PutChar(Out, u')');
  return TRUE;
}

} // namespace

const NODE_TEXT_ROW mMediaBbsTextRows[] = {
    WriterRow(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, PutHdText),
    LayoutRow(u"CDROM", mCdromLayout),
    VendorRow(MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, u"VenMedia"),
    WriterRow(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, PutFilePathText),
    LayoutRow(u"Media", mMediaLayout),
    LayoutRow(u"Fv", mFvLayout),
    LayoutRow(u"FvFile", mFvFileLayout),
    LayoutRow(u"Offset", mOffsetLayout),
    LayoutRow(u"VirtualDisk", mFixedRamDiskLayout, IsRamDiskType, 0, nullptr, &gEfiVirtualDiskGuid),
    LayoutRow(u"VirtualCD", mFixedRamDiskLayout, IsRamDiskType, 0, nullptr, &gEfiVirtualCdGuid),
    LayoutRow(u"PersistentVirtualDisk", mFixedRamDiskLayout, IsRamDiskType, 0, nullptr,
              &gEfiPersistentVirtualDiskGuid),
    LayoutRow(u"PersistentVirtualCD", mFixedRamDiskLayout, IsRamDiskType, 0, nullptr,
              &gEfiPersistentVirtualCdGuid),
    LayoutRow(u"RamDisk", mRamDiskLayout),
    WriterRow(BBS_DEVICE_PATH, BBS_BBS_DP, PutBbsText),
    LayoutRow(u"Sata", mSataLayout),
    {},
};
