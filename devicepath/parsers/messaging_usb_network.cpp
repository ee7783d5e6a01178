#include "devicepath/parsers/messaging_usb_network.h"

#include "base/memory.h"
#include "base/text_parse.h"
#include "devicepath/node_fields.h"
#include "devicepath/parsers/messaging_usb_network_layouts.h"
#include "devicepath/parsers/node_layout.h"
#include "devicepath/parsers/param_text.h"
#include "devicepath/parsers/variable_node.h"

// Not inlined: one copy serves the sixteen class keywords.
SHARED_COPY EFI_DEVICE_PATH_PROTOCOL *UsbClassNodeFromText(CHAR16 *ParamText,
                                                           USB_CLASS_PRESET Preset) {
  return NodeFromLayout(ParamText, UsbClassLayout(Preset));
}

// Each keyword with its preset.
EFI_DEVICE_PATH_PROTOCOL *UsbClassKeywordNodeFromText(CHAR16 *P) {
  return UsbClassNodeFromText(P, mUsbClassPresets[0]);
}
EFI_DEVICE_PATH_PROTOCOL *UsbAudioNodeFromText(CHAR16 *P) {
  return UsbClassNodeFromText(P, mUsbClassPresets[1]);
}
EFI_DEVICE_PATH_PROTOCOL *UsbCDCControlNodeFromText(CHAR16 *P) {
  return UsbClassNodeFromText(P, mUsbClassPresets[2]);
}
EFI_DEVICE_PATH_PROTOCOL *UsbHIDNodeFromText(CHAR16 *P) {
  return UsbClassNodeFromText(P, mUsbClassPresets[3]);
}
EFI_DEVICE_PATH_PROTOCOL *UsbImageNodeFromText(CHAR16 *P) {
  return UsbClassNodeFromText(P, mUsbClassPresets[4]);
}
EFI_DEVICE_PATH_PROTOCOL *UsbPrinterNodeFromText(CHAR16 *P) {
  return UsbClassNodeFromText(P, mUsbClassPresets[5]);
}
EFI_DEVICE_PATH_PROTOCOL *UsbMassStorageNodeFromText(CHAR16 *P) {
  return UsbClassNodeFromText(P, mUsbClassPresets[6]);
}
EFI_DEVICE_PATH_PROTOCOL *UsbHubNodeFromText(CHAR16 *P) {
  return UsbClassNodeFromText(P, mUsbClassPresets[7]);
}
EFI_DEVICE_PATH_PROTOCOL *UsbCDCDataNodeFromText(CHAR16 *P) {
  return UsbClassNodeFromText(P, mUsbClassPresets[8]);
}
EFI_DEVICE_PATH_PROTOCOL *UsbSmartCardNodeFromText(CHAR16 *P) {
  return UsbClassNodeFromText(P, mUsbClassPresets[9]);
}
EFI_DEVICE_PATH_PROTOCOL *UsbVideoNodeFromText(CHAR16 *P) {
  return UsbClassNodeFromText(P, mUsbClassPresets[10]);
}
EFI_DEVICE_PATH_PROTOCOL *UsbDiagnosticNodeFromText(CHAR16 *P) {
  return UsbClassNodeFromText(P, mUsbClassPresets[11]);
}
EFI_DEVICE_PATH_PROTOCOL *UsbWirelessNodeFromText(CHAR16 *P) {
  return UsbClassNodeFromText(P, mUsbClassPresets[12]);
}
EFI_DEVICE_PATH_PROTOCOL *UsbDeviceFirmwareUpdateNodeFromText(CHAR16 *P) {
  return UsbClassNodeFromText(P, mUsbClassPresets[13]);
}
EFI_DEVICE_PATH_PROTOCOL *UsbIrdaBridgeNodeFromText(CHAR16 *P) {
  return UsbClassNodeFromText(P, mUsbClassPresets[14]);
}
EFI_DEVICE_PATH_PROTOCOL *UsbTestAndMeasurementNodeFromText(CHAR16 *P) {
  return UsbClassNodeFromText(P, mUsbClassPresets[15]);
}

EFI_DEVICE_PATH_PROTOCOL *UsbWwidNodeFromText(CHAR16 *ParamText) {
  CHAR16 *Params[4]; // vendor id, product id, interface, serial number
  TakeParams(&ParamText, Params, 4);
  CHAR16 *Serial = Params[3];
  UINTN SerialLength = TextLength(Serial);
  if (SerialLength >= 2 && Serial[0] == u'"' && Serial[SerialLength - 1] == u'"') {
    Serial[SerialLength - 1] = 0;
    Serial++;
    SerialLength -= 2;
  }
  // No node for a serial too long for a 16-bit length.
  UINTN SerialSize = SerialLength * sizeof(CHAR16);
  using WWID = USB_WWID_DEVICE_PATH;
  EFI_DEVICE_PATH_PROTOCOL *Node =
      VariableNode(NodeShape(MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP, sizeof(WWID)), SerialSize);
  if (Node == nullptr) return nullptr;
  StoreU16(Node, OFFSET_OF(WWID, InterfaceNumber), ParseUintAuto(Params[2]));
  StoreU16(Node, OFFSET_OF(WWID, VendorId), ParseUintAuto(Params[0]));
  StoreU16(Node, OFFSET_OF(WWID, ProductId), ParseUintAuto(Params[1]));
  CopyBuffer(NodeBytes(Node) + sizeof(WWID), Serial, SerialSize);
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *UnitNodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mUnitLayout);
}

// The header digest, data digest and authentication parameters.
static UINT16 IscsiLoginOptions(CHAR16 *const *Params) {
  static_assert(ISCSI_LOGIN_OPTION_CHAP_UNI == ISCSI_LOGIN_OPTION_AUTHMETHOD_NON << 1,
                "authentication bits in keyword order");
  UINT16 Options = 0;
  if (IsKeyword("CRC32C", Params[0])) Options |= ISCSI_LOGIN_OPTION_HEADER_DIGEST_CRC32C;
  if (IsKeyword("CRC32C", Params[1])) Options |= ISCSI_LOGIN_OPTION_DATA_DIGEST_CRC32C;
  UINTN Method = KeywordIndex(mIscsiAuthMethods.Bytes, Params[2]);
  if (Method < 2) Options |= ISCSI_LOGIN_OPTION_AUTHMETHOD_NON << Method;
  return Options;
}

EFI_DEVICE_PATH_PROTOCOL *iSCSINodeFromText(CHAR16 *ParamText) {
  // Target name, portal group tag, LUN, header digest, data digest,
  // authentication, network protocol.
  CHAR16 *Params[7];
  TakeParams(&ParamText, Params, 7);
  // The zero byte after the name is part of the fixed length.
  using ISCSI = ISCSI_DEVICE_PATH;
  EFI_DEVICE_PATH_PROTOCOL *Node = NarrowTextNode(
      NodeShape(MESSAGING_DEVICE_PATH, MSG_ISCSI_DP, sizeof(ISCSI), OFFSET_OF(ISCSI, TargetName)),
      Params[0]);
  if (Node == nullptr) return nullptr;
  StoreU16(Node, OFFSET_OF(ISCSI, TargetPortalGroupTag), ParseUintAuto(Params[1]));
  StoreBigEndian64(Node, OFFSET_OF(ISCSI, Lun), Auto64(Params[2]));
  StoreU16(Node, OFFSET_OF(ISCSI, LoginOption), IscsiLoginOptions(Params + 3));
  CHAR16 *Protocol = Params[6];
  // 1 for any protocol but TCP; the field's high byte stays zero.
  StoreU8(Node, OFFSET_OF(ISCSI, NetworkProtocol), Protocol[0] != 0 && !IsKeyword("TCP", Protocol));
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *VlanNodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mVlanLayout);
}

// The parameters NextParam would take from the text, counted without
// splitting it: one, and one more for each ',' that has text after it.
static UINTN CountParams(const CHAR16 *ParamText) {
  if (ParamText[0] == 0) return 0;
  UINTN Count = 1;
  for (; *ParamText != 0; ParamText++) {
    if (*ParamText == u',' && ParamText[1] != 0) Count++;
  }
  return Count;
}

// The first '.' or ':' anywhere in the text decides the version of every address.
static BOOLEAN DnsUsesIpv6(const CHAR16 *ParamText) {
  for (; *ParamText != 0; ParamText++) {
    if (*ParamText == u'.') return FALSE;
    if (*ParamText == u':') return TRUE;
  }
  return FALSE;
}

EFI_DEVICE_PATH_PROTOCOL *DnsNodeFromText(CHAR16 *ParamText) {
  UINTN Count = CountParams(ParamText);
  if (Count == 0) return nullptr;
  EFI_DEVICE_PATH_PROTOCOL *Node =
      VariableNode(NodeShape(MESSAGING_DEVICE_PATH, MSG_DNS_DP, sizeof(DNS_DEVICE_PATH)),
                   DnsAddressSlotSize * Count);
  if (Node == nullptr) return nullptr;
  BOOLEAN IsIpv6 = DnsUsesIpv6(ParamText);
  StoreU8(Node, OFFSET_OF(DNS_DEVICE_PATH, IsIPv6), IsIpv6);
  for (UINTN Index = 0; Index < Count; Index++) {
    CHAR16 *AddressText = NextParam(&ParamText);
    UINT8 *Slot = NodeBytes(Node) + sizeof(DNS_DEVICE_PATH) + DnsAddressSlotSize * Index;
    // An address that does not convert leaves its slot zero.
    if (IsIpv6) {
      (VOID) ParseIpv6Address(AddressText, reinterpret_cast<EFI_IPv6_ADDRESS *>(Slot));
    } else {
      (VOID) ParseIpv4Address(AddressText, reinterpret_cast<EFI_IPv4_ADDRESS *>(Slot));
    }
  }
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *UriNodeFromText(CHAR16 *ParamText) {
  // No terminator; a longer URI is cut in place to what the length can count.
  CHAR16 *Uri = NextParam(&ParamText);
  Uri[BoundedStrLen(Uri, MaxUriLength)] = 0;
  return NarrowTextNode(NodeShape(MESSAGING_DEVICE_PATH, MSG_URI_DP, 4, 4), Uri);
}

EFI_DEVICE_PATH_PROTOCOL *BluetoothNodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mBluetoothLayout);
}

EFI_DEVICE_PATH_PROTOCOL *WiFiNodeFromText(CHAR16 *ParamText) {
  // A longer SSID is cut in place. The node's fixed part is what the SSID
  // leaves of its 32-byte field, so the node is always 36 bytes.
  CHAR16 *Ssid = NextParam(&ParamText);
  UINTN SsidLength = BoundedStrLen(Ssid, WiFiSsidSize);
  Ssid[SsidLength] = 0;
  UINT8 FixedLength = static_cast<UINT8>(sizeof(WIFI_DEVICE_PATH) - SsidLength);
  return NarrowTextNode(
      NodeShape(MESSAGING_DEVICE_PATH, MSG_WIFI_DP, FixedLength, OFFSET_OF(WIFI_DEVICE_PATH, SSId)),
      Ssid);
}

EFI_DEVICE_PATH_PROTOCOL *BluetoothLENodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mBluetoothLELayout);
}
