// Texts of the hardware (type 1) and ACPI (type 2) nodes.
#include "devicepath/formatters/node_text.h"
#include "devicepath/parsers/hardware_acpi.h"
#include "devicepath/parsers/hardware_acpi_layouts.h"

// Row->Keyword(GUID[,data]) of a vendor node of any family.
BOOLEAN PutVendorNodeText(TEXT_OUT *Out, const UINT8 *Node, UINTN Length,
                          const NODE_TEXT_ROW *Row) {
  if (Length < sizeof(VENDOR_DEVICE_PATH)) return FALSE;
  PutText(Out, Row->Keyword);
  PutChar(Out, u'(');
  PutVendorParams(Out, Node, Length);
  PutChar(Out, u')');
  return TRUE;
}

// PciRoot(UID) and the other keywords of a fixed PNP id.
static BOOLEAN PutFixedHidText(TEXT_OUT *Out, const UINT8 *Node, UINTN Length,
                               const NODE_TEXT_ROW *) {
  if (Length != sizeof(ACPI_HID_DEVICE_PATH)) return FALSE;
  UINT32 Hid =
      static_cast<UINT32>(ReadLittleEndian(Node + OFFSET_OF(ACPI_HID_DEVICE_PATH, HID), 4));
  if ((Hid & 0xFFFF) != PnpEisaLetters) return FALSE;
  for (UINTN Index = 0; Index < sizeof(mFixedHidProducts) / sizeof(mFixedHidProducts[0]); Index++) {
    if (Hid >> 16 != mFixedHidProducts[Index]) continue;
    if (!PutLayoutText(Out, ParserKeyword(PciRootNodeFromText, Index), mAcpiHidLayout.Bytes, Node,
                       Length)) {
      return FALSE;
    }
    PutChar(Out, u')');
    return TRUE;
  }
  return FALSE;
}

// The HID, UID and CID strings of an extended ACPI node, which fill it after
// its fixed fields, each closed by a zero byte. FALSE when they do not.
static BOOLEAN SplitAcpiStrings(const UINT8 *Node, UINTN Length, const UINT8 *Strings[3],
                                UINTN Counts[3]) {
  UINTN Offset = sizeof(ACPI_EXTENDED_HID_DEVICE_PATH);
  for (UINTN Index = 0; Index < 3; Index++) {
    Strings[Index] = Node + Offset;
    while (Offset < Length && Node[Offset] != 0)
      Offset++;
    if (Offset == Length) return FALSE;
    Counts[Index] = static_cast<UINTN>(Node + Offset - Strings[Index]);
    Offset++;
  }
  return Offset == Length;
}

// AcpiExp(HID,CID,UIDSTR) when the node has no UID and no HID or CID string,
// else AcpiEx(HID,CID,UID,HIDSTR,CIDSTR,UIDSTR).
static BOOLEAN PutAcpiExtendedText(TEXT_OUT *Out, const UINT8 *Node, UINTN Length,
                                   const NODE_TEXT_ROW *) {
  const UINT8 *Strings[3]; // HID, UID, CID strings, in node order
  UINTN Counts[3];
  if (Length < sizeof(ACPI_EXTENDED_HID_DEVICE_PATH) + 3 ||
      !SplitAcpiStrings(Node, Length, Strings, Counts)) {
    return FALSE;
  }
  UINT32 Uid = static_cast<UINT32>(
      ReadLittleEndian(Node + OFFSET_OF(ACPI_EXTENDED_HID_DEVICE_PATH, UID), 4));
  UINT32 Cid = static_cast<UINT32>(
      ReadLittleEndian(Node + OFFSET_OF(ACPI_EXTENDED_HID_DEVICE_PATH, CID), 4));
  BOOLEAN Expanded = Uid == 0 && Counts[0] == 0 && Counts[2] == 0;
  PutAscii(Out, Expanded ? "AcpiExp(" : "AcpiEx(");
  PutEisaId(Out, static_cast<UINT32>(
                     ReadLittleEndian(Node + OFFSET_OF(ACPI_EXTENDED_HID_DEVICE_PATH, HID), 4)));
  PutChar(Out, u',');
  // AcpiExp reads a CID beginning with the digit 0 as none.
  if (Expanded && Cid == 0) {
    PutChar(Out, u'0');
  } else {
    PutEisaId(Out, Cid);
  }
  PutChar(Out, u',');
  if (!Expanded) {
    PutHexNumber(Out, Uid);
    PutChar(Out, u',');
    PutNarrowText(Out, Strings[0], Counts[0]);
    PutChar(Out, u',');
    PutNarrowText(Out, Strings[2], Counts[2]);
    PutChar(Out, u',');
  }
  PutNarrowText(Out, Strings[1], Counts[1]);
  PutChar(Out, u')');
  return TRUE;
}

// AcpiAdr(ADR,...): one or more 32-bit values.
static BOOLEAN PutAcpiAdrText(TEXT_OUT *Out, const UINT8 *Node, UINTN Length,
                              const NODE_TEXT_ROW *) {
  if (Length < 8 || Length % 4 != 0) return FALSE;
  PutAscii(Out, "AcpiAdr(");
  for (UINTN Offset = 4; Offset < Length; Offset += 4) {
    if (Offset != 4) PutChar(Out, u',');
    PutHexNumber(Out, ReadLittleEndian(Node + Offset, 4));
  }
  PutChar(Out, u')');
  return TRUE;
}

const NODE_TEXT_ROW mHardwareAcpiTextRows[] = {
    LayoutRow(u"Pci", mPciLayout),
    LayoutRow(u"PcCard", mPcCardLayout),
    LayoutRow(u"MemoryMapped", mMemoryMappedLayout),
    VendorRow(HARDWARE_DEVICE_PATH, HW_VENDOR_DP, u"VenHw"),
    LayoutRow(u"Ctrl", mCtrlLayout),
    LayoutRow(u"BMC", mBMCLayout),
    WriterRow(ACPI_DEVICE_PATH, ACPI_DP, PutFixedHidText),
    LayoutRow(u"Acpi", mAcpiLayout),
    WriterRow(ACPI_DEVICE_PATH, ACPI_EXTENDED_DP, PutAcpiExtendedText),
    WriterRow(ACPI_DEVICE_PATH, ACPI_ADR_DP, PutAcpiAdrText),
    {},
};
