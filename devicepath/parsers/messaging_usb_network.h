// Messaging (type 3) node parsers from UsbClass to BluetoothLE.
#pragma once

#include "devicepath/device_path.h"
#include "devicepath/parsers/messaging_usb_network_layouts.h" // USB_CLASS_PRESET

// Builds the preset's five-field layout on each call and runs it over the text, which is split in
// place. Vendor, product, class, subclass and protocol are read in that order, but a fixed class
// or subclass reads nothing, so later parameters move up one place. An omitted parameter stores
// all ones: 0xFFFF for the vendor, 0xFF for the protocol.
EFI_DEVICE_PATH_PROTOCOL *UsbClassNodeFromText(CHAR16 *ParamText, USB_CLASS_PRESET Preset);

EFI_DEVICE_PATH_PROTOCOL *UsbClassKeywordNodeFromText(CHAR16 *ParamText);
// Class 0x01 is fixed, so the text 0x1234,0x5678,1,2 gives subclass 1 and protocol 2.
EFI_DEVICE_PATH_PROTOCOL *UsbAudioNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *UsbCDCControlNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *UsbHIDNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *UsbImageNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *UsbPrinterNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *UsbMassStorageNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *UsbHubNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *UsbCDCDataNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *UsbSmartCardNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *UsbVideoNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *UsbDiagnosticNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *UsbWirelessNodeFromText(CHAR16 *ParamText);
// Class 0xFE and subclass 0x01 are both fixed, so the third parameter is already the protocol.
EFI_DEVICE_PATH_PROTOCOL *UsbDeviceFirmwareUpdateNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *UsbIrdaBridgeNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *UsbTestAndMeasurementNodeFromText(CHAR16 *ParamText);
// The text gives vendor, product, interface, but the node stores the interface first. One pair of
// quotes around the serial is dropped; a lone quote is kept. A quoted AB adds 4 bytes to the fixed
// 10.
EFI_DEVICE_PATH_PROTOCOL *UsbWwidNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *UnitNodeFromText(CHAR16 *ParamText);
// Three parameters merge into the login options: CRC32C, CRC32C, CHAP_UNI give 0x0002 | 0x0008 |
// 0x1000 = 0x100A. An omitted network protocol counts as TCP and stores 0.
EFI_DEVICE_PATH_PROTOCOL *iSCSINodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *VlanNodeFromText(CHAR16 *ParamText);
// Parameters are counted and the address version chosen before the text is split, since both scans
// need it whole. Two IPv4 addresses give 5 + 2 * 16 = 37 bytes, each using the first 4 bytes of
// its slot. Empty text gives null, and a trailing comma adds no slot.
EFI_DEVICE_PATH_PROTOCOL *DnsNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *UriNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *BluetoothNodeFromText(CHAR16 *ParamText);
// A five-character SSID gives a fixed part of 36 - 5 = 31 bytes, and the text brings it back to
// 36.
EFI_DEVICE_PATH_PROTOCOL *WiFiNodeFromText(CHAR16 *ParamText);
// An address that is not twelve hex digits stays zero, but the type after it is still read and
// stored.
EFI_DEVICE_PATH_PROTOCOL *BluetoothLENodeFromText(CHAR16 *ParamText);

// Rows of the node parser table for this family, in table order.
#define MESSAGING_USB_NETWORK_NODE_PARSERS(ROW)                                                    \
  ROW(u"UsbClass", UsbClassKeywordNodeFromText)                                                    \
  ROW(u"UsbAudio", UsbAudioNodeFromText)                                                           \
  ROW(u"UsbCDCControl", UsbCDCControlNodeFromText)                                                 \
  ROW(u"UsbHID", UsbHIDNodeFromText)                                                               \
  ROW(u"UsbImage", UsbImageNodeFromText)                                                           \
  ROW(u"UsbPrinter", UsbPrinterNodeFromText)                                                       \
  ROW(u"UsbMassStorage", UsbMassStorageNodeFromText)                                               \
  ROW(u"UsbHub", UsbHubNodeFromText)                                                               \
  ROW(u"UsbCDCData", UsbCDCDataNodeFromText)                                                       \
  ROW(u"UsbSmartCard", UsbSmartCardNodeFromText)                                                   \
  ROW(u"UsbVideo", UsbVideoNodeFromText)                                                           \
  ROW(u"UsbDiagnostic", UsbDiagnosticNodeFromText)                                                 \
  ROW(u"UsbWireless", UsbWirelessNodeFromText)                                                     \
  ROW(u"UsbDeviceFirmwareUpdate", UsbDeviceFirmwareUpdateNodeFromText)                             \
  ROW(u"UsbIrdaBridge", UsbIrdaBridgeNodeFromText)                                                 \
  ROW(u"UsbTestAndMeasurement", UsbTestAndMeasurementNodeFromText)                                 \
  ROW(u"UsbWwid", UsbWwidNodeFromText)                                                             \
  ROW(u"Unit", UnitNodeFromText)                                                                   \
  ROW(u"iSCSI", iSCSINodeFromText)                                                                 \
  ROW(u"Vlan", VlanNodeFromText)                                                                   \
  ROW(u"Dns", DnsNodeFromText)                                                                     \
  ROW(u"Uri", UriNodeFromText)                                                                     \
  ROW(u"Bluetooth", BluetoothNodeFromText)                                                         \
  ROW(u"Wi-Fi", WiFiNodeFromText)                                                                  \
  ROW(u"BluetoothLE", BluetoothLENodeFromText)
