// Texts of the messaging (type 3) nodes from Msg to Uart.
#include "devicepath/formatters/node_text.h"
#include "devicepath/parsers/messaging_layouts.h"

namespace {

BOOLEAN IsGuid(const UINT8 *Bytes, const EFI_GUID &Guid) {
  const UINT8 *Expected = reinterpret_cast<const UINT8 *>(&Guid);
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) {
    if (Bytes[Index] != Expected[Index]) return FALSE;
  }
  return TRUE;
}

// VenPcAnsi() and the other vendor nodes of a fixed GUID and no data.
BOOLEAN PutFixedVendorText(TEXT_OUT *Out, const UINT8 *Node, UINTN Length,
                           const NODE_TEXT_ROW *Row) {
  const EFI_GUID &Vendor = *static_cast<const EFI_GUID *>(Row->Context);
  if (Length != sizeof(VENDOR_DEVICE_PATH) ||
      !IsGuid(Node + OFFSET_OF(VENDOR_DEVICE_PATH, Guid), Vendor)) {
    return FALSE;
  }
  PutText(Out, Row->Keyword);
  PutAscii(Out, "()");
  return TRUE;
}

// The SAS topology parameters: device kind, and for a SATA or SAS device its
// location, connection and drive bay. Whatever the parser's rule builds
// back; any other value is written as a number. Returns the number of
// parameters written.
UINTN PutSasTopology(TEXT_OUT *Out, UINT16 Topology) {
  PutChar(Out, u',');
  UINT16 Bay = Topology & 0x0F;
  if (Topology == 0) {
    PutKeyword(Out, IndexKeyword(mSasDeviceKinds.Bytes, 0));
    return 1;
  }
  // Bay 0 gives 0x0001 alone in the low nibble and bits 8 to 15; a bay
  // number 0x0002 and the bay less one there.
  if ((Bay != 1 && Bay != 2) || (Bay == 1 && (Topology >> 8) != 0)) {
    PutHexNumber(Out, Topology);
    return 1;
  }
  PutKeyword(Out, IndexKeyword(mSasDeviceKinds.Bytes, (Topology & 0x10) != 0 ? 1 : 2));
  PutChar(Out, u',');
  PutKeyword(Out, IndexKeyword(mSasLocations.Bytes, Topology >> 5 & 1));
  PutChar(Out, u',');
  UINTN Connection = Topology >> 6 & 3;
  if (Connection < 2) {
    PutKeyword(Out, IndexKeyword(mSasConnections.Bytes, Connection));
  } else {
    PutDecimal(Out, Connection);
  }
  PutChar(Out, u',');
  PutHexNumber(Out, Bay == 1 ? 0 : (Topology >> 8) + 1);
  return 4;
}

// After the SAS layout: the topology, then the reserved value when it is set
// (its parameter is the eighth).
BOOLEAN PutSasRest(TEXT_OUT *Out, const UINT8 *Node, UINTN, const NODE_TEXT_ROW *) {
  if (!IsGuid(Node + OFFSET_OF(SAS_DEVICE_PATH, Guid), mSasGuid)) return FALSE;
  UINTN Written = PutSasTopology(Out, static_cast<UINT16>(ReadLittleEndian(
                                          Node + OFFSET_OF(SAS_DEVICE_PATH, DeviceTopology), 2)));
  UINT32 Reserved =
      static_cast<UINT32>(ReadLittleEndian(Node + OFFSET_OF(SAS_DEVICE_PATH, Reserved), 4));
  if (Reserved == 0) return TRUE;
  // The topology takes four parameters, written or not.
  for (; Written < 4; Written++)
    PutChar(Out, u',');
  PutChar(Out, u',');
  PutHexNumber(Out, Reserved);
  return TRUE;
}

BOOLEAN PutSasExRest(TEXT_OUT *Out, const UINT8 *Node, UINTN, const NODE_TEXT_ROW *) {
  PutSasTopology(Out, static_cast<UINT16>(ReadLittleEndian(
                          Node + OFFSET_OF(SASEX_DEVICE_PATH, DeviceTopology), 2)));
  return TRUE;
}

// After the NVMe layout: the EUI-64 as eight '-'-separated groups, its last
// byte first.
BOOLEAN PutNvmeRest(TEXT_OUT *Out, const UINT8 *Node, UINTN, const NODE_TEXT_ROW *) {
  constexpr UINTN Last = sizeof(NVME_NAMESPACE_DEVICE_PATH) - 1;
  static_assert(Last == OFFSET_OF(NVME_NAMESPACE_DEVICE_PATH, NamespaceUuid) + 7, "EUI-64 last");
  PutChar(Out, u',');
  for (UINTN Group = 0; Group < 8; Group++) {
    if (Group != 0) PutChar(Out, u'-');
    PutHexDigits(Out, Node[Last - Group], 2);
  }
  return TRUE;
}

// MAC(address,type).
BOOLEAN PutMacText(TEXT_OUT *Out, const UINT8 *Node, UINTN Length, const NODE_TEXT_ROW *) {
  using MAC = MAC_ADDR_DEVICE_PATH;
  if (Length != sizeof(MAC)) return FALSE;
  UINT8 InterfaceType = Node[OFFSET_OF(MAC, IfType)];
  PutAscii(Out, "MAC(");
  PutHexBytes(Out, Node + OFFSET_OF(MAC, MacAddress), MacAddressSize(InterfaceType));
  PutChar(Out, u',');
  PutHexNumber(Out, InterfaceType);
  PutChar(Out, u')');
  return TRUE;
}

} // namespace

const NODE_TEXT_ROW mMessagingTextRows[] = {
    LayoutRow(u"Ata", mAtaLayout),
    LayoutRow(u"Scsi", mScsiLayout),
    LayoutRow(u"Fibre", mFibreLayout),
    LayoutRow(u"FibreEx", mFibreExLayout),
    LayoutRow(u"I1394", mI1394Layout),
    LayoutRow(u"USB", mUSBLayout),
    LayoutRow(u"I2O", mI2OLayout),
    LayoutRow(u"Infiniband", mInfinibandLayout),
    WriterRow(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, PutFixedVendorText, u"VenPcAnsi", &mPcAnsiGuid),
    WriterRow(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, PutFixedVendorText, u"VenVt100", &mVt100Guid),
    WriterRow(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, PutFixedVendorText, u"VenVt100Plus",
              &mVt100PlusGuid),
    WriterRow(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, PutFixedVendorText, u"VenUtf8", &mVtUtf8Guid),
    WriterRow(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, PutFixedVendorText, u"DebugPort",
              &mDebugPortGuid),
    LayoutRow(u"UartFlowCtrl", mUartFlowCtrlLayout, nullptr, 0, "None"),
    LayoutRow(u"SAS", mSASLayout, PutSasRest),
    VendorRow(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, u"VenMsg"),
    LayoutRow(u"SasEx", mSasExLayout, PutSasExRest),
    LayoutRow(u"NVMe", mNVMeLayout, PutNvmeRest),
    LayoutRow(u"UFS", mUFSLayout),
    LayoutRow(u"SD", mSDLayout),
    LayoutRow(u"eMMC", mEMMCLayout),
    WriterRow(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, PutMacText),
    LayoutRow(u"IPv4", mIPv4Layout, nullptr, 0, "DHCP"),
    LayoutRow(u"IPv6", mIPv6Layout, nullptr, 0, "StatefulAutoConfigure"),
    // Baud rate and data bits in decimal.
    LayoutRow(u"Uart", mUartLayout, nullptr, 0x03),
    {},
};
