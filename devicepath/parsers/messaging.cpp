#include "devicepath/parsers/messaging.h"

#include "base/text_parse.h"
#include "devicepath/node_fields.h"
#include "devicepath/parsers/hardware_acpi.h"
#include "devicepath/parsers/node_layout.h"
#include "devicepath/parsers/param_text.h"
#include "devicepath/text_to_device_path.h"

namespace {

constexpr UINT8 MSG_ATAPI_DP = 0x01;
constexpr UINT8 MSG_SCSI_DP = 0x02;
constexpr UINT8 MSG_FIBRECHANNEL_DP = 0x03;
constexpr UINT8 MSG_1394_DP = 0x04;
constexpr UINT8 MSG_USB_DP = 0x05;
constexpr UINT8 MSG_I2O_DP = 0x06;
constexpr UINT8 MSG_INFINIBAND_DP = 0x09;
constexpr UINT8 MSG_VENDOR_DP = 0x0A;
constexpr UINT8 MSG_MAC_ADDR_DP = 0x0B;
constexpr UINT8 MSG_IPv4_DP = 0x0C;
constexpr UINT8 MSG_IPv6_DP = 0x0D;
constexpr UINT8 MSG_UART_DP = 0x0E;
constexpr UINT8 MSG_FIBRECHANNELEX_DP = 0x15;
constexpr UINT8 MSG_SASEX_DP = 0x16;
constexpr UINT8 MSG_NVME_NAMESPACE_DP = 0x17;
constexpr UINT8 MSG_UFS_DP = 0x19;
constexpr UINT8 MSG_SD_DP = 0x1A;
constexpr UINT8 MSG_EMMC_DP = 0x1D;

// Vendor GUIDs of the fixed-vendor messaging nodes.
constexpr EFI_GUID mPcAnsiGuid = {
    0xE0C14753, 0xF9BE, 0x11D2, {0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
constexpr EFI_GUID mVt100Guid = {
    0xDFA66065, 0xB419, 0x11D3, {0x9A, 0x2D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
constexpr EFI_GUID mVt100PlusGuid = {
    0x7BAEC70B, 0x57E0, 0x4C76, {0x8E, 0x87, 0x2F, 0x9E, 0x28, 0x08, 0x83, 0x43}};
constexpr EFI_GUID mVtUtf8Guid = {
    0xAD15A0D6, 0x8BEC, 0x4ACF, {0xA0, 0x73, 0xD0, 0x1D, 0xE7, 0x7E, 0x2D, 0x88}};
constexpr EFI_GUID mUartFlowControlGuid = {
    0x37499A9D, 0x542F, 0x4C89, {0xA0, 0x26, 0x35, 0xDA, 0x14, 0x20, 0x94, 0xE4}};
constexpr EFI_GUID mSasGuid = {
    0xD487DDB4, 0x008B, 0x11D9, {0xAF, 0xDC, 0x00, 0x10, 0x83, 0xFF, 0xCA, 0x4D}};
constexpr EFI_GUID mDebugPortGuid = {
    0xEBA4E8D2, 0x3858, 0x41EC, {0xA2, 0x81, 0x26, 0x47, 0xBA, 0x96, 0x60, 0xD0}};

// "UDP" 17, "TCP" 6, any other text the number it reads as.
constexpr CHAR8 mNetworkProtocols[] = {'U', 'D', 'P', 17, 'T', 'C', 'P', 6, KeywordNumber};

// One copy for every fixed-GUID keyword.
__attribute__((noinline)) EFI_DEVICE_PATH_PROTOCOL *FixedVendorNode(const EFI_GUID *Guid,
                                                                    UINT16 Length) {
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, Length);
  if (Node == nullptr) return nullptr;
  StoreGuid(Node, 4, Guid);
  return Node;
}

// The SAS parameters 4 to 7: device kind, location, connection and drive bay.
// All four are taken in their turn even when the kind leaves the others unread.
UINT16 SasTopology(CHAR16 **Cursor) {
  CHAR16 *Params[4];
  TakeParams(Cursor, Params, 4);
  UINTN Kind = KeywordIndex("NoTopology\0SATA\0SAS\0", Params[0]);
  if (Kind == 0) return 0;
  if (Kind == NoKeyword) return static_cast<UINT16>(ParseUintAuto(Params[0]));

  UINTN BayNumber = ParseUintAuto(Params[3]) & 0xFFFF;
  UINTN Topology = BayNumber == 0 ? 0x0001 : 0x0002 | ((BayNumber - 1) & 0xFF) << 8;
  if (Kind == 1) Topology |= 0x0010; // SATA
  Topology |= (KeywordOrAuto("Internal\0External\0", Params[1]) & 1) << 5;
  Topology |= (KeywordOrAuto("Direct\0Expanded\0", Params[2]) & 3) << 6;
  return static_cast<UINT16>(Topology);
}

// An EUI-64 of up to eight '-'-separated hex groups, the first group stored
// last: read as a little-endian UINT64, the first group is its high byte.
// Each group is cut off in place so that a group is parsed on its own.
VOID StoreEui64Groups(EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Offset, CHAR16 *Text) {
  for (UINTN Group = 0; Group < 8 && *Text != 0; Group++) {
    CHAR16 *Start = Text;
    while (*Text != 0 && *Text != u'-')
      Text++;
    if (*Text == u'-') *Text++ = 0;
    StoreU8(Node, Offset + 7 - Group, ParseHex64(Start));
  }
}

} // namespace

UINTN ParseNetworkProtocol(const CHAR16 *Text) {
  const CHAR8 *List = mNetworkProtocols;
  return KeywordValue(&List, Text, FALSE);
}

EFI_DEVICE_PATH_PROTOCOL *MsgNodeFromText(CHAR16 *ParamText) {
  return TypedNodeFromText(MESSAGING_DEVICE_PATH, ParamText);
}

EFI_DEVICE_PATH_PROTOCOL *AtaNodeFromText(CHAR16 *ParamText) {
  // Controller, drive, LUN.
  static constexpr auto Layout = NodeLayout(MESSAGING_DEVICE_PATH, MSG_ATAPI_DP, 8,
                                            KeywordField(4, 1,
                                                         "Primary\0"
                                                         "Secondary\1"),
                                            KeywordField(5, 1,
                                                         "Master\0"
                                                         "Slave\1"),
                                            AutoField(6, 2));
  return NodeFromLayout(ParamText, Layout);
}

EFI_DEVICE_PATH_PROTOCOL *ScsiNodeFromText(CHAR16 *ParamText) {
  // Target, LUN.
  static constexpr auto Layout =
      NodeLayout(MESSAGING_DEVICE_PATH, MSG_SCSI_DP, 8, AutoField(4, 2), AutoField(6, 2));
  return NodeFromLayout(ParamText, Layout);
}

EFI_DEVICE_PATH_PROTOCOL *FibreNodeFromText(CHAR16 *ParamText) {
  // WWN, LUN.
  static constexpr auto Layout =
      NodeLayout(MESSAGING_DEVICE_PATH, MSG_FIBRECHANNEL_DP, 24, Auto64Field(8), Auto64Field(16));
  return NodeFromLayout(ParamText, Layout);
}

EFI_DEVICE_PATH_PROTOCOL *FibreExNodeFromText(CHAR16 *ParamText) {
  // WWN, LUN, both most significant byte first.
  static constexpr auto Layout = NodeLayout(MESSAGING_DEVICE_PATH, MSG_FIBRECHANNELEX_DP, 24,
                                            BigEndian64Field(8), BigEndian64Field(16));
  return NodeFromLayout(ParamText, Layout);
}

EFI_DEVICE_PATH_PROTOCOL *I1394NodeFromText(CHAR16 *ParamText) {
  // GUID, always hexadecimal.
  static constexpr auto Layout = NodeLayout(MESSAGING_DEVICE_PATH, MSG_1394_DP, 16, Hex64Field(8));
  return NodeFromLayout(ParamText, Layout);
}

EFI_DEVICE_PATH_PROTOCOL *USBNodeFromText(CHAR16 *ParamText) {
  // Parent port, interface.
  static constexpr auto Layout =
      NodeLayout(MESSAGING_DEVICE_PATH, MSG_USB_DP, 6, AutoField(4, 1), AutoField(5, 1));
  return NodeFromLayout(ParamText, Layout);
}

EFI_DEVICE_PATH_PROTOCOL *I2ONodeFromText(CHAR16 *ParamText) {
  // Target id.
  static constexpr auto Layout = NodeLayout(MESSAGING_DEVICE_PATH, MSG_I2O_DP, 8, AutoField(4, 4));
  return NodeFromLayout(ParamText, Layout);
}

EFI_DEVICE_PATH_PROTOCOL *InfinibandNodeFromText(CHAR16 *ParamText) {
  // Flags, port GID, service id, target port id, device id.
  static constexpr auto Layout =
      NodeLayout(MESSAGING_DEVICE_PATH, MSG_INFINIBAND_DP, 48, AutoField(4, 4), GuidField(8),
                 Auto64Field(24), Auto64Field(32), Auto64Field(40));
  return NodeFromLayout(ParamText, Layout);
}

EFI_DEVICE_PATH_PROTOCOL *VenMsgNodeFromText(CHAR16 *ParamText) {
  return VendorNodeFromText(ParamText, MESSAGING_DEVICE_PATH, MSG_VENDOR_DP);
}

EFI_DEVICE_PATH_PROTOCOL *VenPcAnsiNodeFromText(CHAR16 *) {
  return FixedVendorNode(&mPcAnsiGuid, 20);
}
EFI_DEVICE_PATH_PROTOCOL *VenVt100NodeFromText(CHAR16 *) {
  return FixedVendorNode(&mVt100Guid, 20);
}
EFI_DEVICE_PATH_PROTOCOL *VenVt100PlusNodeFromText(CHAR16 *) {
  return FixedVendorNode(&mVt100PlusGuid, 20);
}
EFI_DEVICE_PATH_PROTOCOL *VenUtf8NodeFromText(CHAR16 *) {
  return FixedVendorNode(&mVtUtf8Guid, 20);
}
EFI_DEVICE_PATH_PROTOCOL *DebugPortNodeFromText(CHAR16 *) {
  return FixedVendorNode(&mDebugPortGuid, 20);
}

EFI_DEVICE_PATH_PROTOCOL *UartFlowCtrlNodeFromText(CHAR16 *ParamText) {
  // Flow control: any text but the two keywords gives 0.
  static constexpr auto Layout = NodeLayout(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, 24,
                                            ConstantGuidField(4, mUartFlowControlGuid),
                                            KeywordField(20, 4,
                                                         "Hardware\1"
                                                         "XonXoff\2",
                                                         0));
  return NodeFromLayout(ParamText, Layout);
}

EFI_DEVICE_PATH_PROTOCOL *SASNodeFromText(CHAR16 *ParamText) {
  // SAS address, LUN, relative target port; then the topology and the reserved value.
  static constexpr auto Layout = NodeLayout(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, 44,
                                            Auto64Field(24), Auto64Field(32), AutoField(42, 2));
  EFI_DEVICE_PATH_PROTOCOL *Node = NodeFromLayout(&ParamText, Layout);
  if (Node == nullptr) return nullptr;
  StoreGuid(Node, 4, &mSasGuid);
  StoreU16(Node, 40, SasTopology(&ParamText));
  StoreU32(Node, 20, ParseUintAuto(NextParam(&ParamText)));
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *SasExNodeFromText(CHAR16 *ParamText) {
  // SAS address and LUN, most significant byte first, relative target port; then the topology.
  static constexpr auto Layout =
      NodeLayout(MESSAGING_DEVICE_PATH, MSG_SASEX_DP, 24, BigEndian64Field(4), BigEndian64Field(12),
                 AutoField(22, 2));
  EFI_DEVICE_PATH_PROTOCOL *Node = NodeFromLayout(&ParamText, Layout);
  if (Node == nullptr) return nullptr;
  StoreU16(Node, 20, SasTopology(&ParamText));
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *NVMeNodeFromText(CHAR16 *ParamText) {
  // Namespace id; then the EUI-64.
  static constexpr auto Layout =
      NodeLayout(MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, 16, AutoField(4, 4));
  EFI_DEVICE_PATH_PROTOCOL *Node = NodeFromLayout(&ParamText, Layout);
  if (Node == nullptr) return nullptr;
  StoreEui64Groups(Node, 8, NextParam(&ParamText));
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *UFSNodeFromText(CHAR16 *ParamText) {
  // Target, LUN.
  static constexpr auto Layout =
      NodeLayout(MESSAGING_DEVICE_PATH, MSG_UFS_DP, 6, AutoField(4, 1), AutoField(5, 1));
  return NodeFromLayout(ParamText, Layout);
}

EFI_DEVICE_PATH_PROTOCOL *SDNodeFromText(CHAR16 *ParamText) {
  // Slot.
  static constexpr auto Layout = NodeLayout(MESSAGING_DEVICE_PATH, MSG_SD_DP, 5, AutoField(4, 1));
  return NodeFromLayout(ParamText, Layout);
}
EFI_DEVICE_PATH_PROTOCOL *EMMCNodeFromText(CHAR16 *ParamText) {
  // Slot.
  static constexpr auto Layout = NodeLayout(MESSAGING_DEVICE_PATH, MSG_EMMC_DP, 5, AutoField(4, 1));
  return NodeFromLayout(ParamText, Layout);
}

EFI_DEVICE_PATH_PROTOCOL *MACNodeFromText(CHAR16 *ParamText) {
  CHAR16 *AddressText = NextParam(&ParamText);
  CHAR16 *TypeText = NextParam(&ParamText);
  UINT8 InterfaceType = static_cast<UINT8>(ParseUintAuto(TypeText));
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, 37);
  if (Node == nullptr) return nullptr;
  StoreU8(Node, 36, InterfaceType);
  // Ethernet (0) and IEEE 802 (1) addresses are six bytes; others fill the field.
  UINTN AddressSize = InterfaceType <= 1 ? 6 : 32;
  ParseHexBytes(AddressText, 2 * AddressSize, NodeBytes(Node) + 4, AddressSize);
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *IPv4NodeFromText(CHAR16 *ParamText) {
  // Remote address, protocol, address type, local address; the gateway and
  // the subnet mask only together.
  static constexpr auto Layout =
      NodeLayout(MESSAGING_DEVICE_PATH, MSG_IPv4_DP, 27, Ipv4Field(8),
                 KeywordListField(16, 2, mNetworkProtocols), KeywordField(18, 1, "Static\1", 0),
                 Ipv4Field(4), BothGiven(Ipv4Field(19)), Ipv4Field(23));
  return NodeFromLayout(ParamText, Layout);
}

EFI_DEVICE_PATH_PROTOCOL *IPv6NodeFromText(CHAR16 *ParamText) {
  // Remote address, protocol, address origin, local address; the prefix
  // length and the gateway only together, the gateway first in the node.
  static constexpr auto Layout =
      NodeLayout(MESSAGING_DEVICE_PATH, MSG_IPv6_DP, 60, Ipv6Field(20),
                 KeywordListField(40, 2, mNetworkProtocols),
                 KeywordField(42, 1,
                              "Static\0"
                              "StatelessAutoConfigure\1",
                              2),
                 Ipv6Field(4), BothGiven(AutoField(43, 1)), Ipv6Field(44));
  return NodeFromLayout(ParamText, Layout);
}

EFI_DEVICE_PATH_PROTOCOL *UartNodeFromText(CHAR16 *ParamText) {
  // Baud rate, data bits, parity by its first character, stop bits.
  static constexpr auto Layout = NodeLayout(MESSAGING_DEVICE_PATH, MSG_UART_DP, 19, AutoField(8, 8),
                                            KeywordField(16, 1, "DEFAULT\x08"),
                                            LetterField(17, "D\0"
                                                            "N\1"
                                                            "E\2"
                                                            "O\3"
                                                            "M\4"
                                                            "S\5"),
                                            KeywordField(18, 1,
                                                         "D\0"
                                                         "1\1"
                                                         "1.5\2"
                                                         "2\3"));
  EFI_DEVICE_PATH_PROTOCOL *Node = NodeFromLayout(ParamText, Layout);
  // The first parameter still starts the text.
  if (Node != nullptr && IsKeyword("DEFAULT", ParamText)) StoreU32(Node, 8, 115200);
  return Node;
}
