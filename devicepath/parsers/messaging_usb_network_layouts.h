// Subtypes and field layouts of the messaging nodes from UsbClass to
// BluetoothLE: what their parsers read, and what the text direction writes back.
#pragma once

#include "devicepath/device_path.h"
#include "devicepath/parsers/node_layout.h"

constexpr UINT8 MSG_USB_CLASS_DP = 0x0F;
constexpr UINT8 MSG_USB_WWID_DP = 0x10;
constexpr UINT8 MSG_DEVICE_LOGICAL_UNIT_DP = 0x11;
constexpr UINT8 MSG_ISCSI_DP = 0x13;
constexpr UINT8 MSG_VLAN_DP = 0x14;
constexpr UINT8 MSG_URI_DP = 0x18;
constexpr UINT8 MSG_BLUETOOTH_DP = 0x1B;
constexpr UINT8 MSG_WIFI_DP = 0x1C;
constexpr UINT8 MSG_BLUETOOTH_LE_DP = 0x1E;
constexpr UINT8 MSG_DNS_DP = 0x1F;

// Longest URI whose node still fits a 16-bit length.
constexpr UINTN MaxUriLength = 0xFFFF - 4;
constexpr UINTN WiFiSsidSize = 32;
constexpr UINT8 BluetoothAddressSize = 6;

constexpr UINT16 ISCSI_LOGIN_OPTION_HEADER_DIGEST_CRC32C = 0x0002;
constexpr UINT16 ISCSI_LOGIN_OPTION_DATA_DIGEST_CRC32C = 0x0008;
constexpr UINT16 ISCSI_LOGIN_OPTION_AUTHMETHOD_NON = 0x0800;
constexpr UINT16 ISCSI_LOGIN_OPTION_CHAP_UNI = 0x1000;

// What a USB class keyword fixes and what it leaves to its parameters. A fixed
// value is read only when its flag is 0. Four bytes, passed by value in a register.
struct USB_CLASS_PRESET {
  BOOLEAN ClassFromText;
  UINT8 FixedClass;
  BOOLEAN SubClassFromText;
  UINT8 FixedSubClass;
};
static_assert(sizeof(USB_CLASS_PRESET) == 4, "USB class preset layout");

#pragma pack(push, 1)
struct DEVICE_LOGICAL_UNIT_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 Lun;
};
struct VLAN_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 VlanId;
};
struct BLUETOOTH_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 BD_ADDR[BluetoothAddressSize]; // twelve hex digits in text order
};
struct BLUETOOTH_LE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 Address[BluetoothAddressSize]; // as in Bluetooth
  UINT8 Type;
};
struct USB_CLASS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 VendorId;
  UINT16 ProductId;
  UINT8 DeviceClass;
  UINT8 DeviceSubClass;
  UINT8 DeviceProtocol;
};
// The SSID fills its field from the start; zeros pad it.
struct WIFI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 SSId[WiFiSsidSize];
};
// The serial number, CHAR16 with no terminator, follows.
struct USB_WWID_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 InterfaceNumber;
  UINT16 VendorId;
  UINT16 ProductId;
};
// The target name is zero-terminated; TargetName holds the terminator of an
// empty one, so the struct's size is the node's fixed length.
struct ISCSI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 NetworkProtocol;
  UINT16 LoginOption;
  UINT64 Lun; // most significant byte first
  UINT16 TargetPortalGroupTag;
  CHAR8 TargetName[1];
};
// The server addresses follow, each in a 16-byte slot.
struct DNS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 IsIPv6;
};
#pragma pack(pop)
constexpr UINTN DnsAddressSlotSize = sizeof(EFI_IPv6_ADDRESS);
static_assert(sizeof(USB_WWID_DEVICE_PATH) == 10 &&
                  OFFSET_OF(USB_WWID_DEVICE_PATH, VendorId) == 6 &&
                  OFFSET_OF(USB_WWID_DEVICE_PATH, ProductId) == 8,
              "UsbWwid");
static_assert(sizeof(ISCSI_DEVICE_PATH) == 19 && OFFSET_OF(ISCSI_DEVICE_PATH, LoginOption) == 6 &&
                  OFFSET_OF(ISCSI_DEVICE_PATH, Lun) == 8 &&
                  OFFSET_OF(ISCSI_DEVICE_PATH, TargetPortalGroupTag) == 16 &&
                  OFFSET_OF(ISCSI_DEVICE_PATH, TargetName) == 18,
              "iSCSI");
static_assert(sizeof(WIFI_DEVICE_PATH) == 36, "Wi-Fi");
static_assert(sizeof(DNS_DEVICE_PATH) == 5 && DnsAddressSlotSize == 16, "Dns");
static_assert(sizeof(DEVICE_LOGICAL_UNIT_DEVICE_PATH) == 5 && sizeof(VLAN_DEVICE_PATH) == 6,
              "Unit, Vlan");
static_assert(sizeof(BLUETOOTH_DEVICE_PATH) == 10 && sizeof(BLUETOOTH_LE_DEVICE_PATH) == 11 &&
                  OFFSET_OF(BLUETOOTH_LE_DEVICE_PATH, Type) == 10,
              "Bluetooth, BluetoothLE");
static_assert(sizeof(USB_CLASS_DEVICE_PATH) == 11 &&
                  OFFSET_OF(USB_CLASS_DEVICE_PATH, DeviceClass) == 8 &&
                  OFFSET_OF(USB_CLASS_DEVICE_PATH, DeviceProtocol) == 10,
              "UsbClass");

inline constexpr auto mUnitLayout = NodeLayout<DEVICE_LOGICAL_UNIT_DEVICE_PATH>(
    MESSAGING_DEVICE_PATH, MSG_DEVICE_LOGICAL_UNIT_DP,
    AutoField(FIELD(DEVICE_LOGICAL_UNIT_DEVICE_PATH, Lun)));
inline constexpr auto mVlanLayout = NodeLayout<VLAN_DEVICE_PATH>(
    MESSAGING_DEVICE_PATH, MSG_VLAN_DP, AutoField(FIELD(VLAN_DEVICE_PATH, VlanId)));
inline constexpr auto mBluetoothLayout = NodeLayout<BLUETOOTH_DEVICE_PATH>(
    MESSAGING_DEVICE_PATH, MSG_BLUETOOTH_DP, HexBytesField(FIELD(BLUETOOTH_DEVICE_PATH, BD_ADDR)));
inline constexpr auto mBluetoothLELayout =
    NodeLayout<BLUETOOTH_LE_DEVICE_PATH>(MESSAGING_DEVICE_PATH, MSG_BLUETOOTH_LE_DP,
                                         HexBytesField(FIELD(BLUETOOTH_LE_DEVICE_PATH, Address)),
                                         AutoField(FIELD(BLUETOOTH_LE_DEVICE_PATH, Type)));

// Only an omitted parameter matches any device. A fixed class or subclass
// takes no parameter.
constexpr NODE_LAYOUT<5> UsbClassLayout(USB_CLASS_PRESET Preset) {
  NODE_LAYOUT<5> Layout = NodeLayout<USB_CLASS_DEVICE_PATH>(
      MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP,
      WildcardField(FIELD(USB_CLASS_DEVICE_PATH, VendorId)),
      WildcardField(FIELD(USB_CLASS_DEVICE_PATH, ProductId)),
      WildcardField(FIELD(USB_CLASS_DEVICE_PATH, DeviceClass)),
      WildcardField(FIELD(USB_CLASS_DEVICE_PATH, DeviceSubClass)),
      WildcardField(FIELD(USB_CLASS_DEVICE_PATH, DeviceProtocol)));
  if (!Preset.ClassFromText)
    Layout.Fields[2] = FixedField(FIELD(USB_CLASS_DEVICE_PATH, DeviceClass), Preset.FixedClass);
  if (!Preset.SubClassFromText)
    Layout.Fields[3] =
        FixedField(FIELD(USB_CLASS_DEVICE_PATH, DeviceSubClass), Preset.FixedSubClass);
  return Layout;
}

// The presets of the sixteen class keywords in table order, from UsbClass
// (class and subclass from the text) to UsbTestAndMeasurement; class codes
// as the USB-IF assigns them.
inline constexpr USB_CLASS_PRESET mUsbClassPresets[] = {
    {TRUE, 0, TRUE, 0},         {FALSE, 0x01, TRUE, 0},     {FALSE, 0x02, TRUE, 0},
    {FALSE, 0x03, TRUE, 0},     {FALSE, 0x06, TRUE, 0},     {FALSE, 0x07, TRUE, 0},
    {FALSE, 0x08, TRUE, 0},     {FALSE, 0x09, TRUE, 0},     {FALSE, 0x0A, TRUE, 0},
    {FALSE, 0x0B, TRUE, 0},     {FALSE, 0x0E, TRUE, 0},     {FALSE, 0xDC, TRUE, 0},
    {FALSE, 0xE0, TRUE, 0},     {FALSE, 0xFE, FALSE, 0x01}, {FALSE, 0xFE, FALSE, 0x02},
    {FALSE, 0xFE, FALSE, 0x03},
};

// iSCSI authentication methods, in the order of their login option bits.
inline constexpr auto mIscsiAuthMethods = KeywordNames("None", "CHAP_UNI");
