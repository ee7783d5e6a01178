// Subtypes, fixed vendor GUIDs and field layouts of the messaging nodes from Msg
// to Uart: what their parsers read, and what the text direction writes back.
#pragma once

#include "devicepath/device_path.h"
#include "devicepath/parsers/node_layout.h"

#include "devicepath/parsers/param_text.h"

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

// Controller, drive, LUN.
inline constexpr auto mAtaLayout = NodeLayout(MESSAGING_DEVICE_PATH, MSG_ATAPI_DP, 8,
                                              KeywordField(4, 1,
                                                           "Primary\0"
                                                           "Secondary\1"),
                                              KeywordField(5, 1,
                                                           "Master\0"
                                                           "Slave\1"),
                                              AutoField(6, 2));
// Target, LUN.
inline constexpr auto mScsiLayout =
    NodeLayout(MESSAGING_DEVICE_PATH, MSG_SCSI_DP, 8, AutoField(4, 2), AutoField(6, 2));
// WWN, LUN.
inline constexpr auto mFibreLayout =
    NodeLayout(MESSAGING_DEVICE_PATH, MSG_FIBRECHANNEL_DP, 24, Auto64Field(8), Auto64Field(16));
// WWN, LUN, both most significant byte first.
inline constexpr auto mFibreExLayout = NodeLayout(MESSAGING_DEVICE_PATH, MSG_FIBRECHANNELEX_DP, 24,
                                                  BigEndian64Field(8), BigEndian64Field(16));
// GUID, always hexadecimal.
inline constexpr auto mI1394Layout =
    NodeLayout(MESSAGING_DEVICE_PATH, MSG_1394_DP, 16, Hex64Field(8));
// Parent port, interface.
inline constexpr auto mUSBLayout =
    NodeLayout(MESSAGING_DEVICE_PATH, MSG_USB_DP, 6, AutoField(4, 1), AutoField(5, 1));
// Target id.
inline constexpr auto mI2OLayout =
    NodeLayout(MESSAGING_DEVICE_PATH, MSG_I2O_DP, 8, AutoField(4, 4));
// Flags, port GID, service id, target port id, device id.
inline constexpr auto mInfinibandLayout =
    NodeLayout(MESSAGING_DEVICE_PATH, MSG_INFINIBAND_DP, 48, AutoField(4, 4), GuidField(8),
               Auto64Field(24), Auto64Field(32), Auto64Field(40));
// Flow control: any text but the two keywords gives 0.
inline constexpr auto mUartFlowCtrlLayout =
    NodeLayout(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, 24, ConstantGuidField(4, mUartFlowControlGuid),
               KeywordField(20, 4,
                            "Hardware\1"
                            "XonXoff\2",
                            0));
// SAS address, LUN, relative target port; then the topology and the reserved value.
inline constexpr auto mSASLayout = NodeLayout(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, 44,
                                              Auto64Field(24), Auto64Field(32), AutoField(42, 2));
// SAS address and LUN, most significant byte first, relative target port; then the topology.
inline constexpr auto mSasExLayout =
    NodeLayout(MESSAGING_DEVICE_PATH, MSG_SASEX_DP, 24, BigEndian64Field(4), BigEndian64Field(12),
               AutoField(22, 2));
// Namespace id; then the EUI-64.
inline constexpr auto mNVMeLayout =
    NodeLayout(MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, 16, AutoField(4, 4));
// Target, LUN.
inline constexpr auto mUFSLayout =
    NodeLayout(MESSAGING_DEVICE_PATH, MSG_UFS_DP, 6, AutoField(4, 1), AutoField(5, 1));
// Slot.
inline constexpr auto mSDLayout = NodeLayout(MESSAGING_DEVICE_PATH, MSG_SD_DP, 5, AutoField(4, 1));
// Slot.
inline constexpr auto mEMMCLayout =
    NodeLayout(MESSAGING_DEVICE_PATH, MSG_EMMC_DP, 5, AutoField(4, 1));
// Remote address, protocol, address type, local address; the gateway and
// the subnet mask only together.
inline constexpr auto mIPv4Layout =
    NodeLayout(MESSAGING_DEVICE_PATH, MSG_IPv4_DP, 27, Ipv4Field(8),
               KeywordListField(16, 2, mNetworkProtocols), KeywordField(18, 1, "Static\1", 0),
               Ipv4Field(4), BothGiven(Ipv4Field(19)), Ipv4Field(23));
// Remote address, protocol, address origin, local address; the prefix
// length and the gateway only together, the gateway first in the node.
inline constexpr auto mIPv6Layout =
    NodeLayout(MESSAGING_DEVICE_PATH, MSG_IPv6_DP, 60, Ipv6Field(20),
               KeywordListField(40, 2, mNetworkProtocols),
               KeywordField(42, 1,
                            "Static\0"
                            "StatelessAutoConfigure\1",
                            2),
               Ipv6Field(4), BothGiven(AutoField(43, 1)), Ipv6Field(44));
// Baud rate, data bits, parity by its first character, stop bits.
inline constexpr auto mUartLayout = NodeLayout(MESSAGING_DEVICE_PATH, MSG_UART_DP, 19,
                                               AutoField(8, 8), KeywordField(16, 1, "DEFAULT\x08"),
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

// The SAS device kinds, locations and connections, each list in value order.
// Keyword lists as literals, which the compiler merges with the others.
#define SAS_DEVICE_KINDS "NoTopology\0SATA\0SAS\0"
#define SAS_LOCATIONS "Internal\0External\0"
#define SAS_CONNECTIONS "Direct\0Expanded\0"
