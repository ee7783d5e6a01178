#include "devicepath/parsers/messaging.h"

#include "base/text_parse.h"
#include "devicepath/node_fields.h"
#include "devicepath/parsers/hardware_acpi.h"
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

// A keyword value of a parameter; matched against the whole text, case-sensitively.
struct TEXT_VALUE {
  const CHAR16 *Text;
  UINT64 Value;
};

constexpr TEXT_VALUE mAtaControllerValues[] = {{u"Primary", 0}, {u"Secondary", 1}};
constexpr TEXT_VALUE mAtaDriveValues[] = {{u"Master", 0}, {u"Slave", 1}};
constexpr TEXT_VALUE mFlowControlValues[] = {{u"XonXoff", 2}, {u"Hardware", 1}};
constexpr TEXT_VALUE mSasLocationValues[] = {{u"External", 1}, {u"Internal", 0}};
constexpr TEXT_VALUE mSasConnectionValues[] = {{u"Expanded", 1}, {u"Direct", 0}};
constexpr TEXT_VALUE mNetworkProtocolValues[] = {{u"UDP", 17}, {u"TCP", 6}};
constexpr TEXT_VALUE mIpv6OriginValues[] = {{u"Static", 0}, {u"StatelessAutoConfigure", 1}};
constexpr TEXT_VALUE mUartStopBitsValues[] = {{u"D", 0}, {u"1", 1}, {u"1.5", 2}, {u"2", 3}};

template <UINTN Count>
BOOLEAN LookUpValue(const TEXT_VALUE (&Values)[Count], const CHAR16 *Text, UINT64 *Value) {
  for (const TEXT_VALUE &Entry : Values) {
    if (StrEqual(Entry.Text, Text)) {
      *Value = Entry.Value;
      return TRUE;
    }
  }
  return FALSE;
}

// A keyword value, or else the number the text reads as.
template <UINTN Count> UINT64 ValueOrAuto(const TEXT_VALUE (&Values)[Count], const CHAR16 *Text) {
  UINT64 Value;
  if (LookUpValue(Values, Text, &Value)) return Value;
  return ParseUintAuto(Text);
}

UINT64 Auto64(const CHAR16 *Text) {
  UINT64 Value = 0;
  ParseUint64Auto(Text, &Value);
  return Value;
}

EFI_DEVICE_PATH_PROTOCOL *FixedVendorNode(const EFI_GUID *Guid, UINT16 Length) {
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, Length);
  if (Node == nullptr) return nullptr;
  StoreGuid(Node, 4, Guid);
  return Node;
}

// The SAS and SasEx parameters, converted. The location, connection and bay
// are taken in their turn even when the device kind leaves them unconverted.
struct SAS_FIELDS {
  UINT64 Address;
  UINT64 Lun;
  UINT16 TargetPort;
  UINT16 Topology;
};

UINT16 SasTopology(const CHAR16 *Kind, const CHAR16 *Location, const CHAR16 *Connection,
                   const CHAR16 *Bay) {
  if (StrEqual(Kind, u"NoTopology")) return 0;
  BOOLEAN IsSata = StrEqual(Kind, u"SATA");
  if (!IsSata && !StrEqual(Kind, u"SAS")) return static_cast<UINT16>(ParseUintAuto(Kind));

  UINT16 BayNumber = static_cast<UINT16>(ParseUintAuto(Bay));
  UINT16 Topology = 0x0001;
  if (BayNumber != 0) Topology = static_cast<UINT16>(0x0002 | ((BayNumber - 1) & 0xFF) << 8);
  if (IsSata) Topology |= 0x0010;
  Topology |= static_cast<UINT16>((ValueOrAuto(mSasLocationValues, Location) & 1) << 5);
  Topology |= static_cast<UINT16>((ValueOrAuto(mSasConnectionValues, Connection) & 3) << 6);
  return Topology;
}

VOID ReadSasFields(CHAR16 **Cursor, SAS_FIELDS *Fields) {
  CHAR16 *AddressText = NextParam(Cursor);
  CHAR16 *LunText = NextParam(Cursor);
  CHAR16 *PortText = NextParam(Cursor);
  CHAR16 *KindText = NextParam(Cursor);
  CHAR16 *LocationText = NextParam(Cursor);
  CHAR16 *ConnectionText = NextParam(Cursor);
  CHAR16 *BayText = NextParam(Cursor);
  Fields->Address = Auto64(AddressText);
  Fields->Lun = Auto64(LunText);
  Fields->TargetPort = static_cast<UINT16>(ParseUintAuto(PortText));
  Fields->Topology = SasTopology(KindText, LocationText, ConnectionText, BayText);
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
    UINTN Value = 0;
    ParseHex(Start, nullptr, &Value);
    StoreU8(Node, Offset + 7 - Group, Value);
  }
}

// Both given, or neither is stored.
BOOLEAN BothGiven(const CHAR16 *First, const CHAR16 *Second) {
  return *First != 0 && *Second != 0;
}

} // namespace

UINTN ParseNetworkProtocol(const CHAR16 *Text) {
  return ValueOrAuto(mNetworkProtocolValues, Text);
}

EFI_DEVICE_PATH_PROTOCOL *MsgNodeFromText(CHAR16 *ParamText) {
  return TypedNodeFromText(MESSAGING_DEVICE_PATH, ParamText);
}

EFI_DEVICE_PATH_PROTOCOL *AtaNodeFromText(CHAR16 *ParamText) {
  CHAR16 *ControllerText = NextParam(&ParamText);
  CHAR16 *DriveText = NextParam(&ParamText);
  CHAR16 *LunText = NextParam(&ParamText);
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(MESSAGING_DEVICE_PATH, MSG_ATAPI_DP, 8);
  if (Node == nullptr) return nullptr;
  StoreU8(Node, 4, ValueOrAuto(mAtaControllerValues, ControllerText));
  StoreU8(Node, 5, ValueOrAuto(mAtaDriveValues, DriveText));
  StoreU16(Node, 6, ParseUintAuto(LunText));
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *ScsiNodeFromText(CHAR16 *ParamText) {
  CHAR16 *TargetText = NextParam(&ParamText);
  CHAR16 *LunText = NextParam(&ParamText);
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(MESSAGING_DEVICE_PATH, MSG_SCSI_DP, 8);
  if (Node == nullptr) return nullptr;
  StoreU16(Node, 4, ParseUintAuto(TargetText));
  StoreU16(Node, 6, ParseUintAuto(LunText));
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *FibreNodeFromText(CHAR16 *ParamText) {
  CHAR16 *WwnText = NextParam(&ParamText);
  CHAR16 *LunText = NextParam(&ParamText);
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(MESSAGING_DEVICE_PATH, MSG_FIBRECHANNEL_DP, 24);
  if (Node == nullptr) return nullptr;
  StoreU64(Node, 8, Auto64(WwnText));
  StoreU64(Node, 16, Auto64(LunText));
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *FibreExNodeFromText(CHAR16 *ParamText) {
  CHAR16 *WwnText = NextParam(&ParamText);
  CHAR16 *LunText = NextParam(&ParamText);
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(MESSAGING_DEVICE_PATH, MSG_FIBRECHANNELEX_DP, 24);
  if (Node == nullptr) return nullptr;
  StoreBigEndian64(Node, 8, Auto64(WwnText));
  StoreBigEndian64(Node, 16, Auto64(LunText));
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *I1394NodeFromText(CHAR16 *ParamText) {
  CHAR16 *GuidText = NextParam(&ParamText);
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(MESSAGING_DEVICE_PATH, MSG_1394_DP, 16);
  if (Node == nullptr) return nullptr;
  StoreU64(Node, 8, ParseHex64(GuidText));
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *USBNodeFromText(CHAR16 *ParamText) {
  CHAR16 *PortText = NextParam(&ParamText);
  CHAR16 *InterfaceText = NextParam(&ParamText);
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(MESSAGING_DEVICE_PATH, MSG_USB_DP, 6);
  if (Node == nullptr) return nullptr;
  StoreU8(Node, 4, ParseUintAuto(PortText));
  StoreU8(Node, 5, ParseUintAuto(InterfaceText));
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *I2ONodeFromText(CHAR16 *ParamText) {
  CHAR16 *TargetText = NextParam(&ParamText);
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(MESSAGING_DEVICE_PATH, MSG_I2O_DP, 8);
  if (Node == nullptr) return nullptr;
  StoreU32(Node, 4, ParseUintAuto(TargetText));
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *InfinibandNodeFromText(CHAR16 *ParamText) {
  CHAR16 *FlagsText = NextParam(&ParamText);
  CHAR16 *GidText = NextParam(&ParamText);
  CHAR16 *ServiceText = NextParam(&ParamText);
  CHAR16 *TargetPortText = NextParam(&ParamText);
  CHAR16 *DeviceText = NextParam(&ParamText);
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(MESSAGING_DEVICE_PATH, MSG_INFINIBAND_DP, 48);
  if (Node == nullptr) return nullptr;
  StoreU32(Node, 4, ParseUintAuto(FlagsText));
  EFI_GUID PortGid = {};
  ParseGuid(GidText, &PortGid);
  StoreGuid(Node, 8, &PortGid);
  StoreU64(Node, 24, Auto64(ServiceText));
  StoreU64(Node, 32, Auto64(TargetPortText));
  StoreU64(Node, 40, Auto64(DeviceText));
  return Node;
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
  CHAR16 *FlowText = NextParam(&ParamText);
  EFI_DEVICE_PATH_PROTOCOL *Node = FixedVendorNode(&mUartFlowControlGuid, 24);
  if (Node == nullptr) return nullptr;
  UINT64 FlowControl = 0;
  LookUpValue(mFlowControlValues, FlowText, &FlowControl);
  StoreU32(Node, 20, FlowControl);
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *SASNodeFromText(CHAR16 *ParamText) {
  SAS_FIELDS Fields;
  ReadSasFields(&ParamText, &Fields);
  CHAR16 *ReservedText = NextParam(&ParamText);
  EFI_DEVICE_PATH_PROTOCOL *Node = FixedVendorNode(&mSasGuid, 44);
  if (Node == nullptr) return nullptr;
  StoreU32(Node, 20, ParseUintAuto(ReservedText));
  StoreU64(Node, 24, Fields.Address);
  StoreU64(Node, 32, Fields.Lun);
  StoreU16(Node, 40, Fields.Topology);
  StoreU16(Node, 42, Fields.TargetPort);
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *SasExNodeFromText(CHAR16 *ParamText) {
  SAS_FIELDS Fields;
  ReadSasFields(&ParamText, &Fields);
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(MESSAGING_DEVICE_PATH, MSG_SASEX_DP, 24);
  if (Node == nullptr) return nullptr;
  StoreBigEndian64(Node, 4, Fields.Address);
  StoreBigEndian64(Node, 12, Fields.Lun);
  StoreU16(Node, 20, Fields.Topology);
  StoreU16(Node, 22, Fields.TargetPort);
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *NVMeNodeFromText(CHAR16 *ParamText) {
  CHAR16 *NamespaceText = NextParam(&ParamText);
  CHAR16 *EuiText = NextParam(&ParamText);
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, 16);
  if (Node == nullptr) return nullptr;
  StoreU32(Node, 4, ParseUintAuto(NamespaceText));
  StoreEui64Groups(Node, 8, EuiText);
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *UFSNodeFromText(CHAR16 *ParamText) {
  CHAR16 *TargetText = NextParam(&ParamText);
  CHAR16 *LunText = NextParam(&ParamText);
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(MESSAGING_DEVICE_PATH, MSG_UFS_DP, 6);
  if (Node == nullptr) return nullptr;
  StoreU8(Node, 4, ParseUintAuto(TargetText));
  StoreU8(Node, 5, ParseUintAuto(LunText));
  return Node;
}

static EFI_DEVICE_PATH_PROTOCOL *SlotNodeFromText(CHAR16 *ParamText, UINT8 SubType) {
  CHAR16 *SlotText = NextParam(&ParamText);
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(MESSAGING_DEVICE_PATH, SubType, 5);
  if (Node == nullptr) return nullptr;
  StoreU8(Node, 4, ParseUintAuto(SlotText));
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *SDNodeFromText(CHAR16 *ParamText) {
  return SlotNodeFromText(ParamText, MSG_SD_DP);
}
EFI_DEVICE_PATH_PROTOCOL *EMMCNodeFromText(CHAR16 *ParamText) {
  return SlotNodeFromText(ParamText, MSG_EMMC_DP);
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
  CHAR16 *RemoteText = NextParam(&ParamText);
  CHAR16 *ProtocolText = NextParam(&ParamText);
  CHAR16 *TypeText = NextParam(&ParamText);
  CHAR16 *LocalText = NextParam(&ParamText);
  CHAR16 *GatewayText = NextParam(&ParamText);
  CHAR16 *MaskText = NextParam(&ParamText);
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(MESSAGING_DEVICE_PATH, MSG_IPv4_DP, 27);
  if (Node == nullptr) return nullptr;
  UINT8 *Bytes = NodeBytes(Node);
  ParseIpv4Address(LocalText, reinterpret_cast<EFI_IPv4_ADDRESS *>(Bytes + 4));
  ParseIpv4Address(RemoteText, reinterpret_cast<EFI_IPv4_ADDRESS *>(Bytes + 8));
  StoreU16(Node, 16, ParseNetworkProtocol(ProtocolText));
  StoreU8(Node, 18, StrEqual(TypeText, u"Static") ? 1 : 0);
  if (BothGiven(GatewayText, MaskText)) {
    ParseIpv4Address(GatewayText, reinterpret_cast<EFI_IPv4_ADDRESS *>(Bytes + 19));
    ParseIpv4Address(MaskText, reinterpret_cast<EFI_IPv4_ADDRESS *>(Bytes + 23));
  }
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *IPv6NodeFromText(CHAR16 *ParamText) {
  CHAR16 *RemoteText = NextParam(&ParamText);
  CHAR16 *ProtocolText = NextParam(&ParamText);
  CHAR16 *OriginText = NextParam(&ParamText);
  CHAR16 *LocalText = NextParam(&ParamText);
  CHAR16 *PrefixText = NextParam(&ParamText);
  CHAR16 *GatewayText = NextParam(&ParamText);
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(MESSAGING_DEVICE_PATH, MSG_IPv6_DP, 60);
  if (Node == nullptr) return nullptr;
  UINT8 *Bytes = NodeBytes(Node);
  ParseIpv6Address(LocalText, reinterpret_cast<EFI_IPv6_ADDRESS *>(Bytes + 4));
  ParseIpv6Address(RemoteText, reinterpret_cast<EFI_IPv6_ADDRESS *>(Bytes + 20));
  StoreU16(Node, 40, ParseNetworkProtocol(ProtocolText));
  UINT64 Origin = 2;
  LookUpValue(mIpv6OriginValues, OriginText, &Origin);
  StoreU8(Node, 42, Origin);
  if (BothGiven(PrefixText, GatewayText)) {
    StoreU8(Node, 43, ParseUintAuto(PrefixText));
    ParseIpv6Address(GatewayText, reinterpret_cast<EFI_IPv6_ADDRESS *>(Bytes + 44));
  }
  return Node;
}

static UINT8 UartParity(const CHAR16 *Text) {
  switch (Text[0]) {
  case u'D':
    return 0;
  case u'N':
    return 1;
  case u'E':
    return 2;
  case u'O':
    return 3;
  case u'M':
    return 4;
  case u'S':
    return 5;
  default:
    return static_cast<UINT8>(ParseUintAuto(Text));
  }
}

EFI_DEVICE_PATH_PROTOCOL *UartNodeFromText(CHAR16 *ParamText) {
  CHAR16 *BaudText = NextParam(&ParamText);
  CHAR16 *DataBitsText = NextParam(&ParamText);
  CHAR16 *ParityText = NextParam(&ParamText);
  CHAR16 *StopBitsText = NextParam(&ParamText);
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(MESSAGING_DEVICE_PATH, MSG_UART_DP, 19);
  if (Node == nullptr) return nullptr;
  StoreU64(Node, 8, StrEqual(BaudText, u"DEFAULT") ? 115200 : Auto64(BaudText));
  StoreU8(Node, 16, StrEqual(DataBitsText, u"DEFAULT") ? 8 : ParseUintAuto(DataBitsText));
  StoreU8(Node, 17, UartParity(ParityText));
  StoreU8(Node, 18, ValueOrAuto(mUartStopBitsValues, StopBitsText));
  return Node;
}
