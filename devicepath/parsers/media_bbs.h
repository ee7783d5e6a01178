// Media (type 4), BIOS boot specification (type 5) and SATA node parsers.
#pragma once

#include "devicepath/device_path.h"

// Declares one parser for each text keyword of the media, BIOS boot specification and SATA nodes.
// They share one signature, so a single table can hold them: parameter text in, as a writable
// string, and a device path node out. MEDIA_BBS_NODE_PARSERS pairs each keyword with its parser
// and leaves the shape of an entry to the ROW macro passed in. A new keyword therefore needs both
// a declaration and a row here.
EFI_DEVICE_PATH_PROTOCOL *MediaPathNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *HdNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *CdromNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *VenMediaNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *MediaNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *FvNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *FvFileNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *OffsetNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *RamDiskNodeFromText(CHAR16 *ParamText);
// The keyword itself fixes the disk type for this parser and the three after it, which is why
// mFixedRamDiskLayout has no type GUID parameter.
EFI_DEVICE_PATH_PROTOCOL *VirtualDiskNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *VirtualCDNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *PersistentVirtualDiskNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *PersistentVirtualCDNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *BbsPathNodeFromText(CHAR16 *ParamText);
// The node grows with its description. Its fixed part is 9 bytes with the terminator already
// counted, so the limit below is 65535 - 9 = 65526 characters, which gives a node length of
// exactly 65535.
EFI_DEVICE_PATH_PROTOCOL *BbsNodeFromText(CHAR16 *ParamText);
// By type this is a messaging node, as mSataLayout shows, although it is listed with this family.
EFI_DEVICE_PATH_PROTOCOL *SataNodeFromText(CHAR16 *ParamText);

// Longest BBS description whose node length still fits 16 bits.
constexpr UINTN MaxBbsDescriptionLength = 0xFFFF - 9;

// Rows of the node parser table for this family, in table order.
#define MEDIA_BBS_NODE_PARSERS(ROW)                                                                \
  ROW(u"MediaPath", MediaPathNodeFromText)                                                         \
  ROW(u"HD", HdNodeFromText)                                                                       \
  ROW(u"CDROM", CdromNodeFromText)                                                                 \
  ROW(u"VenMedia", VenMediaNodeFromText)                                                           \
  ROW(u"Media", MediaNodeFromText)                                                                 \
  ROW(u"Fv", FvNodeFromText)                                                                       \
  ROW(u"FvFile", FvFileNodeFromText)                                                               \
  ROW(u"Offset", OffsetNodeFromText)                                                               \
  ROW(u"RamDisk", RamDiskNodeFromText)                                                             \
  ROW(u"VirtualDisk", VirtualDiskNodeFromText)                                                     \
  ROW(u"VirtualCD", VirtualCDNodeFromText)                                                         \
  ROW(u"PersistentVirtualDisk", PersistentVirtualDiskNodeFromText)                                 \
  ROW(u"PersistentVirtualCD", PersistentVirtualCDNodeFromText)                                     \
  ROW(u"BbsPath", BbsPathNodeFromText)                                                             \
  ROW(u"BBS", BbsNodeFromText)                                                                     \
  ROW(u"Sata", SataNodeFromText)
