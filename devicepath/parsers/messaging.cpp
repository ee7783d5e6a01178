/*
 * Turns the parameter text of messaging keywords into device path nodes. Most parsers hand their
 * text and a constant layout to NodeFromLayout and are done. SAS, SasEx and NVMe pass the address
 * of their text pointer instead: the layout takes the leading parameters, and the parser goes on
 * from where the pointer stopped, so the order of calls must follow the order of the text. The
 * fixed-GUID keywords ignore their text. A parser that stores fields itself first returns nullptr
 * if there is no node to store into.
 */
#include "devicepath/parsers/messaging.h"

#include "base/text_parse.h"
#include "devicepath/node_fields.h"
#include "devicepath/parsers/messaging_layouts.h"
#include "devicepath/parsers/node_layout.h"
#include "devicepath/parsers/param_text.h"
#include "devicepath/parsers/variable_node.h"

namespace {

// One copy for every fixed-GUID keyword.
SHARED_COPY EFI_DEVICE_PATH_PROTOCOL *FixedVendorNode(const EFI_GUID *Guid, UINT16 Length) {
  // Each caller passes the bare VENDOR_DEVICE_PATH size, so the node has no vendor data and the
  // GUID alone tells these keywords apart.
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, Length);
  if (Node == nullptr) return nullptr;
  StoreGuid(Node, OFFSET_OF(VENDOR_DEVICE_PATH, Guid), Guid);
  return Node;
}

// The SAS parameters 4 to 7: device kind, location, connection and drive bay.
// All four are taken in their turn even when the kind leaves the others unread.
UINT16 SasTopology(CHAR16 **Cursor) {
  CHAR16 *Params[4];
  // Taking the four together leaves the cursor past the drive bay on the early returns too.
  // SASNodeFromText relies on that to find its eighth parameter.
  TakeParams(Cursor, Params, 4);
  UINTN Kind = KeywordIndex(mSasDeviceKinds.Bytes, Params[0]);
  if (Kind == 0) return 0;
  // A kind that is none of the three names is taken as the finished topology number, cut to 16
  // bits; location, connection and bay then have no effect.
  if (Kind == NoKeyword) return static_cast<UINT16>(ParseUintAuto(Params[0]));

  UINTN BayNumber = ParseUintAuto(Params[3]) & 0xFFFF;
  // The low bits are 1 without a bay and 2 with one, in which case bits 8 to 15 hold the bay
  // number less one. Bay 5 gives 0x0002 | 0x0400 = 0x0402, and bay 256 gives 0xFF02.
  UINTN Topology = BayNumber == 0 ? 0x0001 : 0x0002 | ((BayNumber - 1) & 0xFF) << 8;
  if (Kind == 1) Topology |= 0x0010; // SATA
  // The masks keep a numeric parameter within its own bits: bit 5 for the location, bits 6 and 7
  // for the connection. SATA, External, Expanded, bay 5 comes to 0x0402 | 0x10 | 0x20 | 0x40 =
  // 0x0472.
  Topology |= (KeywordValueOf(mSasLocations.Bytes, Params[1]) & 1) << 5;
  Topology |= (KeywordValueOf(mSasConnections.Bytes, Params[2]) & 3) << 6;
  return static_cast<UINT16>(Topology);
}

// An EUI-64 of up to eight '-'-separated hex groups, the first group stored
// last: read as a little-endian UINT64, the first group is its high byte.
// Each group is cut off in place so that a group is parsed on its own.
VOID StoreEui64Groups(EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Offset, CHAR16 *Text) {
  // Text after the eighth group is ignored, which also keeps the offset below from going under the
  // start of the field.
  for (UINTN Group = 0; Group < 8 && *Text != 0; Group++) {
    CHAR16 *Start = Text;
    while (*Text != 0 && *Text != u'-')
      Text++;
    // Steps past the separator only if there is one. At the end of the text the pointer stays on
    // the terminator, and that ends the outer loop.
    if (*Text == u'-') *Text++ = 0;
    // For 01-02-03-04-05-06-07-08 the 01 lands at Offset + 7 and the 08 at Offset. With fewer
    // groups the low bytes are not written.
    StoreU8(Node, Offset + 7 - Group, ParseHex64(Start));
  }
}

} // namespace

UINTN ParseNetworkProtocol(const CHAR16 *Text) {
  // KeywordValue wants the address of a list pointer, which the constant array cannot supply,
  // hence the local variable.
  const CHAR8 *List = mNetworkProtocols.Bytes;
  return KeywordValue(&List, Text, FALSE);
}

EFI_DEVICE_PATH_PROTOCOL *MsgNodeFromText(CHAR16 *ParamText) {
  // Only the type is fixed here, so the subtype has to come from the text.
  return TypedNodeFromText(MESSAGING_DEVICE_PATH, ParamText);
}

EFI_DEVICE_PATH_PROTOCOL *AtaNodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mAtaLayout);
}

EFI_DEVICE_PATH_PROTOCOL *ScsiNodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mScsiLayout);
}

EFI_DEVICE_PATH_PROTOCOL *FibreNodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mFibreLayout);
}

EFI_DEVICE_PATH_PROTOCOL *FibreExNodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mFibreExLayout);
}

EFI_DEVICE_PATH_PROTOCOL *I1394NodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mI1394Layout);
}

EFI_DEVICE_PATH_PROTOCOL *USBNodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mUSBLayout);
}

EFI_DEVICE_PATH_PROTOCOL *I2ONodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mI2OLayout);
}

EFI_DEVICE_PATH_PROTOCOL *InfinibandNodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mInfinibandLayout);
}

EFI_DEVICE_PATH_PROTOCOL *VenMsgNodeFromText(CHAR16 *ParamText) {
  return VendorNodeFromText(ParamText, MESSAGING_DEVICE_PATH, MSG_VENDOR_DP);
}

EFI_DEVICE_PATH_PROTOCOL *VenPcAnsiNodeFromText(CHAR16 *) {
  return FixedVendorNode(&mPcAnsiGuid, sizeof(VENDOR_DEVICE_PATH));
}
EFI_DEVICE_PATH_PROTOCOL *VenVt100NodeFromText(CHAR16 *) {
  return FixedVendorNode(&mVt100Guid, sizeof(VENDOR_DEVICE_PATH));
}
EFI_DEVICE_PATH_PROTOCOL *VenVt100PlusNodeFromText(CHAR16 *) {
  return FixedVendorNode(&mVt100PlusGuid, sizeof(VENDOR_DEVICE_PATH));
}
EFI_DEVICE_PATH_PROTOCOL *VenUtf8NodeFromText(CHAR16 *) {
  return FixedVendorNode(&mVtUtf8Guid, sizeof(VENDOR_DEVICE_PATH));
}
EFI_DEVICE_PATH_PROTOCOL *DebugPortNodeFromText(CHAR16 *) {
  return FixedVendorNode(&mDebugPortGuid, sizeof(VENDOR_DEVICE_PATH));
}

EFI_DEVICE_PATH_PROTOCOL *UartFlowCtrlNodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mUartFlowCtrlLayout);
}

EFI_DEVICE_PATH_PROTOCOL *SASNodeFromText(CHAR16 *ParamText) {
  // The layout takes address, LUN and relative target port, parameters 1 to 3, and leaves
  // ParamText at the device kind.
  EFI_DEVICE_PATH_PROTOCOL *Node = NodeFromLayout(&ParamText, mSASLayout);
  if (Node == nullptr) return nullptr;
  // mSASLayout does not write the GUID. Without this line the node would be a vendor node that
  // nothing marks as SAS.
  StoreGuid(Node, OFFSET_OF(SAS_DEVICE_PATH, Guid), &mSasGuid);
  // Must come before the reserved value is read, since both calls advance the same pointer:
  // topology is parameters 4 to 7, reserved is 8.
  StoreU16(Node, OFFSET_OF(SAS_DEVICE_PATH, DeviceTopology), SasTopology(&ParamText));
  StoreU32(Node, OFFSET_OF(SAS_DEVICE_PATH, Reserved), ParseUintAuto(NextParam(&ParamText)));
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *SasExNodeFromText(CHAR16 *ParamText) {
  EFI_DEVICE_PATH_PROTOCOL *Node = NodeFromLayout(&ParamText, mSasExLayout);
  if (Node == nullptr) return nullptr;
  // Unlike SAS this node has a subtype of its own, so there is no GUID to store, and the text ends
  // with the drive bay.
  StoreU16(Node, OFFSET_OF(SASEX_DEVICE_PATH, DeviceTopology), SasTopology(&ParamText));
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *NVMeNodeFromText(CHAR16 *ParamText) {
  EFI_DEVICE_PATH_PROTOCOL *Node = NodeFromLayout(&ParamText, mNVMeLayout);
  if (Node == nullptr) return nullptr;
  StoreEui64Groups(Node, OFFSET_OF(NVME_NAMESPACE_DEVICE_PATH, NamespaceUuid),
                   NextParam(&ParamText));
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *UFSNodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mUFSLayout);
}

EFI_DEVICE_PATH_PROTOCOL *SDNodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mSDLayout);
}
EFI_DEVICE_PATH_PROTOCOL *EMMCNodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mEMMCLayout);
}

EFI_DEVICE_PATH_PROTOCOL *MACNodeFromText(CHAR16 *ParamText) {
  using MAC = MAC_ADDR_DEVICE_PATH;
  // The address comes first in the text, but how many digits it needs depends on the type after
  // it, so both are taken before anything is parsed.
  CHAR16 *AddressText = NextParam(&ParamText);
  CHAR16 *TypeText = NextParam(&ParamText);
  UINT8 InterfaceType = static_cast<UINT8>(ParseUintAuto(TypeText));
  EFI_DEVICE_PATH_PROTOCOL *Node =
      NewDeviceNode(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, sizeof(MAC));
  if (Node == nullptr) return nullptr;
  StoreU8(Node, OFFSET_OF(MAC, IfType), InterfaceType);
  // Types 0 and 1 need 12 hex digits for 6 bytes; any other type needs 64 digits for the full
  // 32-byte field.
  UINTN AddressSize = MacAddressSize(InterfaceType);
  // A short or malformed address leaves the node's address zero.
  (VOID) ParseHexBytes(AddressText, 2 * AddressSize, NodeBytes(Node) + OFFSET_OF(MAC, MacAddress),
                       AddressSize);
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *IPv4NodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mIPv4Layout);
}

EFI_DEVICE_PATH_PROTOCOL *IPv6NodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mIPv6Layout);
}

EFI_DEVICE_PATH_PROTOCOL *UartNodeFromText(CHAR16 *ParamText) {
  // The layout reads the baud rate as a number and knows no keyword for it, so DEFAULT is handled
  // afterwards by storing 115200 over the result. ParamText is passed by value for that reason: it
  // must still point at the first parameter.
  EFI_DEVICE_PATH_PROTOCOL *Node = NodeFromLayout(ParamText, mUartLayout);
  // The first parameter still starts the text.
  if (Node != nullptr && IsKeyword("DEFAULT", ParamText))
    StoreU32(Node, OFFSET_OF(UART_DEVICE_PATH, BaudRate), 115200);
  return Node;
}
