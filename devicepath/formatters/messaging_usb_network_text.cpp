// Texts of the messaging (type 3) nodes from UsbClass to BluetoothLE.
#include "devicepath/formatters/node_text.h"
#include "devicepath/parsers/messaging_usb_network.h"
#include "devicepath/parsers/messaging_usb_network_layouts.h"

namespace {

// The class keyword whose preset the node's class and subclass fit, the
// generic UsbClass where none does.
BOOLEAN PutUsbClassText(TEXT_OUT *Out, const UINT8 *Node, UINTN Length, const NODE_TEXT_ROW *) {
  using USB_CLASS = USB_CLASS_DEVICE_PATH;
  if (Length != sizeof(USB_CLASS)) return FALSE;
  // Preset 0 is the fallback, so the search begins at 1 and Chosen stays 0 when no other preset
  // fits.
  UINTN Chosen = 0;
  // The first fit wins, so the order of the presets decides when two share a class. A preset with
  // SubClassFromText fits any subclass; the others also need their own fixed subclass.
  for (UINTN Index = 1; Index < sizeof(mUsbClassPresets) / sizeof(mUsbClassPresets[0]); Index++) {
    const USB_CLASS_PRESET &Preset = mUsbClassPresets[Index];
    if (Preset.FixedClass == Node[OFFSET_OF(USB_CLASS, DeviceClass)] &&
        (Preset.SubClassFromText ||
         Preset.FixedSubClass == Node[OFFSET_OF(USB_CLASS, DeviceSubClass)])) {
      Chosen = Index;
      break;
    }
  }
  // The layout depends on the preset, so it is built here and is read only during the call below.
  // Chosen also serves as a row offset in the parser table: the presets and the rows from
  // UsbClassKeywordNodeFromText onwards must keep the same order, or the wrong keyword is written.
  NODE_LAYOUT<5> Layout = UsbClassLayout(mUsbClassPresets[Chosen]);
  if (!PutLayoutText(Out, ParserKeyword(UsbClassKeywordNodeFromText, Chosen),
                     reinterpret_cast<const UINT8 *>(&Layout), Node, Length)) {
    return FALSE;
  }
  // PutLayoutText leaves the parenthesis open, even on success.
  PutChar(Out, u')');
  return TRUE;
}

// UsbWwid(vendor,product,interface,"serial"): the quotes keep the serial as
// written, quotes of its own included.
BOOLEAN PutUsbWwidText(TEXT_OUT *Out, const UINT8 *Node, UINTN Length, const NODE_TEXT_ROW *) {
  using WWID = USB_WWID_DEVICE_PATH;
  // The serial is made of 2-byte characters, so an odd length would leave half a character at the
  // end.
  if (Length < sizeof(WWID) || Length % 2 != 0) return FALSE;
  PutAscii(Out, "UsbWwid(");
  PutHexNumber(Out, ReadLittleEndian(Node + OFFSET_OF(WWID, VendorId), 2));
  PutChar(Out, u',');
  PutHexNumber(Out, ReadLittleEndian(Node + OFFSET_OF(WWID, ProductId), 2));
  PutChar(Out, u',');
  PutHexNumber(Out, ReadLittleEndian(Node + OFFSET_OF(WWID, InterfaceNumber), 2));
  // A node without a serial ends after the interface number, with neither a comma nor empty
  // quotes.
  if (Length > sizeof(WWID)) {
    PutAscii(Out, ",\"");
    // The serial has no terminator: its length comes from the node's length alone, and a zero
    // character would be passed on like any other.
    for (UINTN Offset = sizeof(WWID); Offset < Length; Offset += 2)
      PutChar(Out, static_cast<CHAR16>(ReadLittleEndian(Node + Offset, 2)));
    PutChar(Out, u'"');
  }
  PutChar(Out, u')');
  return TRUE;
}

// iSCSI(name,tag,LUN,header digest,data digest,authentication,protocol).
BOOLEAN PutIscsiText(TEXT_OUT *Out, const UINT8 *Node, UINTN Length, const NODE_TEXT_ROW *) {
  // The login option bits that the text can express. A node with any other bit set is refused,
  // since that bit would be lost on the way back.
  constexpr UINT16 Known = ISCSI_LOGIN_OPTION_HEADER_DIGEST_CRC32C |
                           ISCSI_LOGIN_OPTION_DATA_DIGEST_CRC32C |
                           ISCSI_LOGIN_OPTION_AUTHMETHOD_NON | ISCSI_LOGIN_OPTION_CHAP_UNI;
  using ISCSI = ISCSI_DEVICE_PATH;
  if (Length < sizeof(ISCSI) || Node[Length - 1] != 0) return FALSE;
  UINT16 Options = static_cast<UINT16>(ReadLittleEndian(Node + OFFSET_OF(ISCSI, LoginOption), 2));
  UINT16 Protocol =
      static_cast<UINT16>(ReadLittleEndian(Node + OFFSET_OF(ISCSI, NetworkProtocol), 2));
  // Both bits clear means CHAP_BI and one bit set selects a keyword. Both set matches no text, so
  // that pair is refused below, before anything is written.
  UINT16 Method = Options & (ISCSI_LOGIN_OPTION_AUTHMETHOD_NON | ISCSI_LOGIN_OPTION_CHAP_UNI);
  if ((Options & ~Known) != 0 || Protocol > 1 ||
      Method == (ISCSI_LOGIN_OPTION_AUTHMETHOD_NON | ISCSI_LOGIN_OPTION_CHAP_UNI)) {
    return FALSE;
  }
  PutAscii(Out, "iSCSI(");
  PutNarrowText(Out, Node + OFFSET_OF(ISCSI, TargetName), Length - sizeof(ISCSI));
  PutChar(Out, u',');
  PutHexNumber(Out, ReadLittleEndian(Node + OFFSET_OF(ISCSI, TargetPortalGroupTag), 2));
  PutChar(Out, u',');
  // The LUN is read in byte order, unlike the little-endian fields around it: bytes 00 4C 00 00 00
  // 00 00 00 give 0x4C000000000000.
  PutHexNumber(Out, ReadBigEndian(Node + OFFSET_OF(ISCSI, Lun), 8));
  PutAscii(Out, (Options & ISCSI_LOGIN_OPTION_HEADER_DIGEST_CRC32C) != 0 ? ",CRC32C," : ",None,");
  PutAscii(Out, (Options & ISCSI_LOGIN_OPTION_DATA_DIGEST_CRC32C) != 0 ? "CRC32C," : "None,");
  // Any method that is no keyword sets no bit.
  if (Method == 0) {
    PutAscii(Out, "CHAP_BI");
  } else {
    // Exactly one method bit is set here, so the comparison yields the list index: 0 for
    // AUTHMETHOD_NON, 1 for CHAP_UNI.
    PutKeyword(Out, IndexKeyword(mIscsiAuthMethods.Bytes, Method == ISCSI_LOGIN_OPTION_CHAP_UNI));
  }
  PutAscii(Out, Protocol == 0 ? ",TCP)" : ",UDP)");
  return TRUE;
}

// Dns(address,...): all IPv4 or all IPv6, as the flag says.
BOOLEAN PutDnsText(TEXT_OUT *Out, const UINT8 *Node, UINTN Length, const NODE_TEXT_ROW *) {
  constexpr UINTN First = sizeof(DNS_DEVICE_PATH);
  // At least one address is required, and the rest of the node must divide into whole slots. IPv4
  // and IPv6 addresses take slots of the same size.
  if (Length < First + DnsAddressSlotSize || (Length - First) % DnsAddressSlotSize != 0) {
    return FALSE;
  }
  UINT8 IsIpv6 = Node[OFFSET_OF(DNS_DEVICE_PATH, IsIPv6)];
  // The text shows the flag only through the form of its addresses, so a value other than 0 or 1
  // could not be read back.
  if (IsIpv6 > 1) return FALSE;
  PutAscii(Out, "Dns(");
  for (UINTN Offset = First; Offset < Length; Offset += DnsAddressSlotSize) {
    if (Offset != First) PutChar(Out, u',');
    if (IsIpv6 != 0) {
      PutIpv6(Out, Node + Offset);
    } else {
      PutIpv4(Out, Node + Offset);
    }
  }
  PutChar(Out, u')');
  return TRUE;
}

// Uri(text): everything after the 4-byte header is the URI. Length must be at least 4, because the
// unsigned subtraction would wrap below that; at exactly 4 the URI is empty.
BOOLEAN PutUriText(TEXT_OUT *Out, const UINT8 *Node, UINTN Length, const NODE_TEXT_ROW *) {
  PutAscii(Out, "Uri(");
  PutNarrowText(Out, Node + 4, Length - 4);
  PutChar(Out, u')');
  return TRUE;
}

// Wi-Fi(SSID): the SSID runs to the first zero byte of its field.
BOOLEAN PutWiFiText(TEXT_OUT *Out, const UINT8 *Node, UINTN Length, const NODE_TEXT_ROW *) {
  if (Length != sizeof(WIFI_DEVICE_PATH)) return FALSE;
  const UINT8 *Ssid = Node + OFFSET_OF(WIFI_DEVICE_PATH, SSId);
  UINTN Count = 0;
  // The bound is tested before the byte is read, because an SSID that fills its field has no zero
  // byte to stop at.
  while (Count < WiFiSsidSize && Ssid[Count] != 0)
    Count++;
  PutAscii(Out, "Wi-Fi(");
  PutNarrowText(Out, Ssid, Count);
  PutChar(Out, u')');
  return TRUE;
}

} // namespace

// The writer rows pass no keyword, as their writers spell it themselves, and WriterRow marks their
// text as not known to be exact.
const NODE_TEXT_ROW mMessagingUsbNetworkTextRows[] = {
    WriterRow(MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP, PutUsbClassText),
    WriterRow(MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP, PutUsbWwidText),
    LayoutRow(u"Unit", mUnitLayout),
    WriterRow(MESSAGING_DEVICE_PATH, MSG_ISCSI_DP, PutIscsiText),
    // VLAN ids in decimal.
    LayoutRow(u"Vlan", mVlanLayout, nullptr, 0x01),
    WriterRow(MESSAGING_DEVICE_PATH, MSG_DNS_DP, PutDnsText),
    WriterRow(MESSAGING_DEVICE_PATH, MSG_URI_DP, PutUriText),
    LayoutRow(u"Bluetooth", mBluetoothLayout),
    WriterRow(MESSAGING_DEVICE_PATH, MSG_WIFI_DP, PutWiFiText),
    LayoutRow(u"BluetoothLE", mBluetoothLELayout),
    {},
};
