// Subtypes, fixed vendor GUIDs and field layouts of the messaging nodes from Msg
// to Uart: what their parsers read, and what the text direction writes back.
#pragma once

#include "devicepath/device_path.h"
#include "devicepath/parsers/node_layout.h"

#include "devicepath/parsers/param_text.h"

// Holds the binary format of the messaging nodes next to the text grammar that fills it. Packed
// structs fix the bytes, static_asserts pin their sizes and offsets, and each NodeLayout lists
// type, subtype and fields in the order of the text parameters. Keyword lists turn words into
// stored values: KeywordValues reads other text as a number, while KeywordValuesOr falls back to a
// given value. Where a parser computes a field itself, as with the SAS topology or the NVMe
// EUI-64, the layout leaves that field out. Changing the order of a layout changes the accepted
// text; changing a struct changes the node.
constexpr UINT8 MSG_ATAPI_DP = 0x01;
constexpr UINT8 MSG_SCSI_DP = 0x02;
constexpr UINT8 MSG_FIBRECHANNEL_DP = 0x03;
constexpr UINT8 MSG_1394_DP = 0x04;
constexpr UINT8 MSG_USB_DP = 0x05;
constexpr UINT8 MSG_I2O_DP = 0x06;
constexpr UINT8 MSG_INFINIBAND_DP = 0x09;
// Shared by VenMsg, the terminal types, DebugPort, UartFlowCtrl and SAS. For nodes of this subtype
// only the GUID after the header says how the rest is to be read.
constexpr UINT8 MSG_VENDOR_DP = 0x0A;
constexpr UINT8 MSG_MAC_ADDR_DP = 0x0B;
constexpr UINT8 MSG_IPv4_DP = 0x0C;
constexpr UINT8 MSG_IPv6_DP = 0x0D;
constexpr UINT8 MSG_UART_DP = 0x0E;
constexpr UINT8 MSG_FIBRECHANNELEX_DP = 0x15;
// A separate subtype is what lets SASEX_DEVICE_PATH do without the vendor GUID that
// SAS_DEVICE_PATH carries.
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
// Written by mUartFlowCtrlLayout as a constant field, so it uses up no text parameter.
constexpr EFI_GUID mUartFlowControlGuid = {
    0x37499A9D, 0x542F, 0x4C89, {0xA0, 0x26, 0x35, 0xDA, 0x14, 0x20, 0x94, 0xE4}};
// Not part of mSASLayout; SASNodeFromText stores it after the layout has run.
constexpr EFI_GUID mSasGuid = {
    0xD487DDB4, 0x008B, 0x11D9, {0xAF, 0xDC, 0x00, 0x10, 0x83, 0xFF, 0xCA, 0x4D}};
constexpr EFI_GUID mDebugPortGuid = {
    0xEBA4E8D2, 0x3858, 0x41EC, {0xA2, 0x81, 0x26, 0x47, 0xBA, 0x96, 0x60, 0xD0}};

// "UDP" 17, "TCP" 6, any other text the number it reads as.
inline constexpr auto mNetworkProtocols = KeywordValues(Keyword("UDP", 17), Keyword("TCP", 6));

#pragma pack(push, 1)
struct ATAPI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 PrimarySecondary;
  UINT8 SlaveMaster;
  UINT16 Lun;
};
struct SCSI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 Pun; // target
  UINT16 Lun;
};
struct FIBRECHANNEL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // No layout field refers to it. It fills offsets 4 to 7, so that the 64-bit numbers start at 8.
  UINT32 Reserved;
  // A little-endian integer, unlike the byte array of the FibreEx node. The name
  // 0x0102030405060708 lies in memory as 08 07 06 up to 01 here, and as 01 02 03 up to 08 there.
  UINT64 WWN;
  UINT64 Lun;
};
// Both most significant byte first.
struct FIBRECHANNELEX_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 Reserved;
  // A byte array rather than a UINT64 because the order is the reverse of a little-endian integer;
  // BigEndian64Field does the conversion.
  UINT8 WWN[8];
  UINT8 Lun[8];
};
struct F1394_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 Reserved;
  // A 64-bit number and not an EFI_GUID, hence Hex64Field in the layout where other nodes have
  // GuidField.
  UINT64 Guid;
};
struct USB_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 ParentPortNumber;
  UINT8 InterfaceNumber;
};
struct I2O_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 Tid;
};
struct INFINIBAND_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 ResourceFlags;
  // Declared as raw bytes, but filled by GuidField, so the text gives these 16 bytes in the form
  // of a GUID.
  UINT8 PortGid[16];
  UINT64 ServiceId;
  UINT64 TargetPortId;
  UINT64 DeviceId;
};
struct UART_FLOW_CONTROL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;
  UINT32 FlowControlMap;
};
// Memory order and text order differ widely: RelativeTargetPort is the third parameter but the
// last field, and Reserved is the eighth parameter but lies at offset 20, before the address.
struct SAS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;
  UINT32 Reserved;
  UINT64 SasAddress;
  UINT64 Lun;
  // Built by SasTopology: the low bits are 1 without and 2 with a drive bay, bit 4 marks SATA, bit
  // 5 an external device, bits 6 and 7 the connection, and bits 8 to 15 the bay less one.
  // NoTopology stores 0, and a kind given as a number is stored as it stands.
  UINT16 DeviceTopology;
  UINT16 RelativeTargetPort;
};
// SAS address and LUN most significant byte first.
struct SASEX_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 SasAddress[8];
  UINT8 Lun[8];
  // Has the same bit layout as in SAS_DEVICE_PATH, since both parsers call SasTopology.
  UINT16 DeviceTopology;
  UINT16 RelativeTargetPort;
};
struct NVME_NAMESPACE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 NamespaceId;
  // Stored one byte at a time from the top down, so that read as a little-endian number the first
  // group of the text is the high byte.
  UINT64 NamespaceUuid; // the EUI-64
};
struct UFS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Target and LUN are one byte each here, against two bytes each in the SCSI node.
  UINT8 Pun; // target
  UINT8 Lun;
};
struct SD_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 SlotNumber;
};
struct EMMC_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 SlotNumber;
};
// The text does not follow this order: it names the remote address first, then protocol, origin
// and local address, then gateway and mask. Offsets must therefore come from the struct and never
// from a field's position in the layout.
struct IPv4_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_IPv4_ADDRESS LocalIpAddress;
  EFI_IPv4_ADDRESS RemoteIpAddress;
  // Neither port has a field in mIPv4Layout, so no text parameter sets them.
  UINT16 LocalPort;
  UINT16 RemotePort;
  UINT16 Protocol;
  // Static gives 1 and any other text gives 0, as the layout supplies 0 as its fallback.
  UINT8 StaticIpAddress;
  EFI_IPv4_ADDRESS GatewayIpAddress;
  EFI_IPv4_ADDRESS SubnetMask;
};
struct IPv6_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_IPv6_ADDRESS LocalIpAddress;
  EFI_IPv6_ADDRESS RemoteIpAddress;
  // As with IPv4, the ports have no place in the text.
  UINT16 LocalPort;
  UINT16 RemotePort;
  UINT16 Protocol;
  // Here Static is 0, the opposite of the IPv4 flag. StatelessAutoConfigure is 1, and any other
  // text gives 2.
  UINT8 IpAddressOrigin;
  // In the text it comes before the gateway, as it does in memory, and it is the field wrapped in
  // BothGiven.
  UINT8 PrefixLength;
  EFI_IPv6_ADDRESS GatewayIpAddress;
};
struct MAC_ADDR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // The field has its full 32 bytes whatever the interface type; a six-byte address uses only the
  // start of it.
  EFI_MAC_ADDRESS MacAddress;
  UINT8 IfType;
};
struct UART_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Not reachable from the text. It fills offsets 4 to 7 and so puts BaudRate at 8.
  UINT32 Reserved;
  UINT64 BaudRate;
  UINT8 DataBits;
  // D, N, E, O, M and S store 0 to 5 in that order, and other text is read as a number.
  UINT8 Parity;
  // Holds a code and not a count: 1 stores 1, but 1.5 stores 2 and 2 stores 3.
  UINT8 StopBits;
};
#pragma pack(pop)
// 4 header bytes and 32 address bytes put IfType at 36, and its one byte makes 37.
static_assert(sizeof(MAC_ADDR_DEVICE_PATH) == 37 && OFFSET_OF(MAC_ADDR_DEVICE_PATH, IfType) == 36,
              "MAC");
static_assert(sizeof(ATAPI_DEVICE_PATH) == 8 && OFFSET_OF(ATAPI_DEVICE_PATH, Lun) == 6, "Ata");
static_assert(sizeof(SCSI_DEVICE_PATH) == 8 && OFFSET_OF(SCSI_DEVICE_PATH, Lun) == 6, "Scsi");
static_assert(sizeof(FIBRECHANNEL_DEVICE_PATH) == 24 &&
                  OFFSET_OF(FIBRECHANNEL_DEVICE_PATH, WWN) == 8 &&
                  OFFSET_OF(FIBRECHANNEL_DEVICE_PATH, Lun) == 16,
              "Fibre");
static_assert(sizeof(FIBRECHANNELEX_DEVICE_PATH) == 24 &&
                  OFFSET_OF(FIBRECHANNELEX_DEVICE_PATH, WWN) == 8 &&
                  OFFSET_OF(FIBRECHANNELEX_DEVICE_PATH, Lun) == 16,
              "FibreEx");
static_assert(sizeof(F1394_DEVICE_PATH) == 16 && OFFSET_OF(F1394_DEVICE_PATH, Guid) == 8, "I1394");
static_assert(sizeof(USB_DEVICE_PATH) == 6 && OFFSET_OF(USB_DEVICE_PATH, InterfaceNumber) == 5,
              "USB");
static_assert(sizeof(I2O_DEVICE_PATH) == 8, "I2O");
static_assert(sizeof(INFINIBAND_DEVICE_PATH) == 48 &&
                  OFFSET_OF(INFINIBAND_DEVICE_PATH, PortGid) == 8 &&
                  OFFSET_OF(INFINIBAND_DEVICE_PATH, ServiceId) == 24 &&
                  OFFSET_OF(INFINIBAND_DEVICE_PATH, TargetPortId) == 32 &&
                  OFFSET_OF(INFINIBAND_DEVICE_PATH, DeviceId) == 40,
              "Infiniband");
static_assert(sizeof(UART_FLOW_CONTROL_DEVICE_PATH) == 24 &&
                  OFFSET_OF(UART_FLOW_CONTROL_DEVICE_PATH, FlowControlMap) == 20,
              "UartFlowCtrl");
// The sum is 4 + 16 + 4 + 8 + 8 + 2 + 2 = 44. The GUID and the reserved word together take 20
// bytes, which is what SasEx saves with its 24.
static_assert(sizeof(SAS_DEVICE_PATH) == 44 && OFFSET_OF(SAS_DEVICE_PATH, SasAddress) == 24 &&
                  OFFSET_OF(SAS_DEVICE_PATH, Lun) == 32 &&
                  OFFSET_OF(SAS_DEVICE_PATH, DeviceTopology) == 40 &&
                  OFFSET_OF(SAS_DEVICE_PATH, RelativeTargetPort) == 42,
              "SAS");
static_assert(sizeof(SASEX_DEVICE_PATH) == 24 && OFFSET_OF(SASEX_DEVICE_PATH, Lun) == 12 &&
                  OFFSET_OF(SASEX_DEVICE_PATH, DeviceTopology) == 20 &&
                  OFFSET_OF(SASEX_DEVICE_PATH, RelativeTargetPort) == 22,
              "SasEx");
static_assert(sizeof(NVME_NAMESPACE_DEVICE_PATH) == 16 &&
                  OFFSET_OF(NVME_NAMESPACE_DEVICE_PATH, NamespaceUuid) == 8,
              "NVMe");
static_assert(sizeof(UFS_DEVICE_PATH) == 6 && sizeof(SD_DEVICE_PATH) == 5 &&
                  sizeof(EMMC_DEVICE_PATH) == 5,
              "UFS, SD, eMMC");
// The one-byte flag at 18 leaves the gateway at the odd offset 19; the size is 4 + 4 + 4 + 2 + 2 +
// 2 + 1 + 4 + 4 = 27.
static_assert(sizeof(IPv4_DEVICE_PATH) == 27 && OFFSET_OF(IPv4_DEVICE_PATH, Protocol) == 16 &&
                  OFFSET_OF(IPv4_DEVICE_PATH, StaticIpAddress) == 18 &&
                  OFFSET_OF(IPv4_DEVICE_PATH, GatewayIpAddress) == 19 &&
                  OFFSET_OF(IPv4_DEVICE_PATH, SubnetMask) == 23,
              "IPv4");
// Two one-byte fields at 42 and 43 bring the gateway to 44, and its 16 bytes end the node at 60.
static_assert(sizeof(IPv6_DEVICE_PATH) == 60 &&
                  OFFSET_OF(IPv6_DEVICE_PATH, RemoteIpAddress) == 20 &&
                  OFFSET_OF(IPv6_DEVICE_PATH, Protocol) == 40 &&
                  OFFSET_OF(IPv6_DEVICE_PATH, PrefixLength) == 43 &&
                  OFFSET_OF(IPv6_DEVICE_PATH, GatewayIpAddress) == 44,
              "IPv6");
// The three one-byte settings follow the 64-bit rate at 16, 17 and 18. Without packing, the size
// of 19 would be rounded up.
static_assert(sizeof(UART_DEVICE_PATH) == 19 && OFFSET_OF(UART_DEVICE_PATH, BaudRate) == 8 &&
                  OFFSET_OF(UART_DEVICE_PATH, StopBits) == 18,
              "Uart");

// Ethernet (0) and IEEE 802 (1) addresses are six bytes; others fill the field.
inline constexpr UINTN MacAddressSize(UINT8 InterfaceType) {
  // Type 1 gives 6 and type 2 gives 32. MACNodeFromText asks for twice as many hex digits.
  return InterfaceType <= 1 ? 6 : sizeof(EFI_MAC_ADDRESS);
}

// Secondary, Slave, 0 stores 1, 1 and 0. Since other text is read as a number, 1 works as well as
// Secondary.
inline constexpr auto mAtaLayout = NodeLayout<ATAPI_DEVICE_PATH>(
    MESSAGING_DEVICE_PATH, MSG_ATAPI_DP,
    KeywordField(FIELD(ATAPI_DEVICE_PATH, PrimarySecondary),
                 KeywordValues(Keyword("Primary", 0), Keyword("Secondary", 1))),
    KeywordField(FIELD(ATAPI_DEVICE_PATH, SlaveMaster),
                 KeywordValues(Keyword("Master", 0), Keyword("Slave", 1))),
    AutoField(FIELD(ATAPI_DEVICE_PATH, Lun)));
inline constexpr auto mScsiLayout = NodeLayout<SCSI_DEVICE_PATH>(
    MESSAGING_DEVICE_PATH, MSG_SCSI_DP, AutoField(FIELD(SCSI_DEVICE_PATH, Pun)),
    AutoField(FIELD(SCSI_DEVICE_PATH, Lun)));
// The two numbers are the only parameters; the reserved word between header and name is skipped.
inline constexpr auto mFibreLayout = NodeLayout<FIBRECHANNEL_DEVICE_PATH>(
    MESSAGING_DEVICE_PATH, MSG_FIBRECHANNEL_DP, Auto64Field(FIELD(FIBRECHANNEL_DEVICE_PATH, WWN)),
    Auto64Field(FIELD(FIBRECHANNEL_DEVICE_PATH, Lun)));
// Takes the same two parameters as Fibre but stores each most significant byte first, under a
// different subtype.
inline constexpr auto mFibreExLayout = NodeLayout<FIBRECHANNELEX_DEVICE_PATH>(
    MESSAGING_DEVICE_PATH, MSG_FIBRECHANNELEX_DP,
    BigEndian64Field(FIELD(FIBRECHANNELEX_DEVICE_PATH, WWN)),
    BigEndian64Field(FIELD(FIBRECHANNELEX_DEVICE_PATH, Lun)));
// The GUID is always hexadecimal.
inline constexpr auto mI1394Layout = NodeLayout<F1394_DEVICE_PATH>(
    MESSAGING_DEVICE_PATH, MSG_1394_DP, Hex64Field(FIELD(F1394_DEVICE_PATH, Guid)));
inline constexpr auto mUSBLayout = NodeLayout<USB_DEVICE_PATH>(
    MESSAGING_DEVICE_PATH, MSG_USB_DP, AutoField(FIELD(USB_DEVICE_PATH, ParentPortNumber)),
    AutoField(FIELD(USB_DEVICE_PATH, InterfaceNumber)));
inline constexpr auto mI2OLayout = NodeLayout<I2O_DEVICE_PATH>(
    MESSAGING_DEVICE_PATH, MSG_I2O_DP, AutoField(FIELD(I2O_DEVICE_PATH, Tid)));
// Here the text follows the order in memory: flags, port GID, service, target port and device.
inline constexpr auto mInfinibandLayout =
    NodeLayout<INFINIBAND_DEVICE_PATH>(MESSAGING_DEVICE_PATH, MSG_INFINIBAND_DP,
                                       AutoField(FIELD(INFINIBAND_DEVICE_PATH, ResourceFlags)),
                                       GuidField(FIELD(INFINIBAND_DEVICE_PATH, PortGid)),
                                       Auto64Field(FIELD(INFINIBAND_DEVICE_PATH, ServiceId)),
                                       Auto64Field(FIELD(INFINIBAND_DEVICE_PATH, TargetPortId)),
                                       Auto64Field(FIELD(INFINIBAND_DEVICE_PATH, DeviceId)));
// Any text but the two keywords gives 0.
inline constexpr auto mUartFlowCtrlLayout = NodeLayout<UART_FLOW_CONTROL_DEVICE_PATH>(
    MESSAGING_DEVICE_PATH, MSG_VENDOR_DP,
    ConstantGuidField(FIELD(UART_FLOW_CONTROL_DEVICE_PATH, Guid), mUartFlowControlGuid),
    KeywordField(FIELD(UART_FLOW_CONTROL_DEVICE_PATH, FlowControlMap),
                 KeywordValuesOr(0, Keyword("Hardware", 1), Keyword("XonXoff", 2))));
// The parser reads the topology and the reserved value itself.
inline constexpr auto mSASLayout = NodeLayout<SAS_DEVICE_PATH>(
    MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, Auto64Field(FIELD(SAS_DEVICE_PATH, SasAddress)),
    Auto64Field(FIELD(SAS_DEVICE_PATH, Lun)),
    AutoField(FIELD(SAS_DEVICE_PATH, RelativeTargetPort)));
// The parser reads the topology itself.
inline constexpr auto mSasExLayout = NodeLayout<SASEX_DEVICE_PATH>(
    MESSAGING_DEVICE_PATH, MSG_SASEX_DP, BigEndian64Field(FIELD(SASEX_DEVICE_PATH, SasAddress)),
    BigEndian64Field(FIELD(SASEX_DEVICE_PATH, Lun)),
    AutoField(FIELD(SASEX_DEVICE_PATH, RelativeTargetPort)));
// The parser reads the EUI-64 itself.
inline constexpr auto mNVMeLayout = NodeLayout<NVME_NAMESPACE_DEVICE_PATH>(
    MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP,
    AutoField(FIELD(NVME_NAMESPACE_DEVICE_PATH, NamespaceId)));
inline constexpr auto mUFSLayout = NodeLayout<UFS_DEVICE_PATH>(
    MESSAGING_DEVICE_PATH, MSG_UFS_DP, AutoField(FIELD(UFS_DEVICE_PATH, Pun)),
    AutoField(FIELD(UFS_DEVICE_PATH, Lun)));
inline constexpr auto mSDLayout = NodeLayout<SD_DEVICE_PATH>(
    MESSAGING_DEVICE_PATH, MSG_SD_DP, AutoField(FIELD(SD_DEVICE_PATH, SlotNumber)));
// Equal to the SD layout except for the subtype, 0x1D instead of 0x1A, which is what tells the two
// 5-byte nodes apart.
inline constexpr auto mEMMCLayout = NodeLayout<EMMC_DEVICE_PATH>(
    MESSAGING_DEVICE_PATH, MSG_EMMC_DP, AutoField(FIELD(EMMC_DEVICE_PATH, SlotNumber)));
// The gateway and the subnet mask only together.
inline constexpr auto mIPv4Layout = NodeLayout<IPv4_DEVICE_PATH>(
    MESSAGING_DEVICE_PATH, MSG_IPv4_DP, Ipv4Field(FIELD(IPv4_DEVICE_PATH, RemoteIpAddress)),
    KeywordField(FIELD(IPv4_DEVICE_PATH, Protocol), mNetworkProtocols),
    KeywordField(FIELD(IPv4_DEVICE_PATH, StaticIpAddress),
                 KeywordValuesOr(0, Keyword("Static", 1))),
    Ipv4Field(FIELD(IPv4_DEVICE_PATH, LocalIpAddress)),
    BothGiven(Ipv4Field(FIELD(IPv4_DEVICE_PATH, GatewayIpAddress))),
    Ipv4Field(FIELD(IPv4_DEVICE_PATH, SubnetMask)));
// The prefix length and the gateway only together.
inline constexpr auto mIPv6Layout = NodeLayout<IPv6_DEVICE_PATH>(
    MESSAGING_DEVICE_PATH, MSG_IPv6_DP, Ipv6Field(FIELD(IPv6_DEVICE_PATH, RemoteIpAddress)),
    KeywordField(FIELD(IPv6_DEVICE_PATH, Protocol), mNetworkProtocols),
    KeywordField(FIELD(IPv6_DEVICE_PATH, IpAddressOrigin),
                 KeywordValuesOr(2, Keyword("Static", 0), Keyword("StatelessAutoConfigure", 1))),
    Ipv6Field(FIELD(IPv6_DEVICE_PATH, LocalIpAddress)),
    BothGiven(AutoField(FIELD(IPv6_DEVICE_PATH, PrefixLength))),
    Ipv6Field(FIELD(IPv6_DEVICE_PATH, GatewayIpAddress)));
// The parity is matched by its first character.
inline constexpr auto mUartLayout = NodeLayout<UART_DEVICE_PATH>(
    MESSAGING_DEVICE_PATH, MSG_UART_DP, AutoField(FIELD(UART_DEVICE_PATH, BaudRate)),
    KeywordField(FIELD(UART_DEVICE_PATH, DataBits), KeywordValues(Keyword("DEFAULT", 8))),
    LetterField(FIELD(UART_DEVICE_PATH, Parity),
                KeywordValues(Keyword("D", 0), Keyword("N", 1), Keyword("E", 2), Keyword("O", 3),
                              Keyword("M", 4), Keyword("S", 5))),
    KeywordField(
        FIELD(UART_DEVICE_PATH, StopBits),
        KeywordValues(Keyword("D", 0), Keyword("1", 1), Keyword("1.5", 2), Keyword("2", 3))));

// The SAS device kinds, locations and connections, each list in value order.
inline constexpr auto mSasDeviceKinds = KeywordNames("NoTopology", "SATA", "SAS");
// These are values and not list positions like the device kinds above: other text is read as a
// number, so 1 means External. SasTopology keeps only the lowest bit and moves it to bit 5.
inline constexpr auto mSasLocations = KeywordValues(Keyword("Internal", 0), Keyword("External", 1));
// SasTopology keeps two bits of this value and moves them to bits 6 and 7, so numbers up to 3 fit
// although only 0 and 1 have names.
inline constexpr auto mSasConnections = KeywordValues(Keyword("Direct", 0), Keyword("Expanded", 1));
