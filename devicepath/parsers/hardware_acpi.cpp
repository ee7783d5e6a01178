#include "devicepath/parsers/hardware_acpi.h"

#include "base/memory.h"
#include "base/text_parse.h"
#include "devicepath/node_fields.h"
#include "devicepath/parsers/eisa_id.h"
#include "devicepath/parsers/hardware_acpi_layouts.h"
#include "devicepath/parsers/node_layout.h"
#include "devicepath/parsers/param_text.h"
#include "devicepath/parsers/variable_node.h"

// Not inlined: one copy serves the six fixed-HID keywords.
__attribute__((noinline)) EFI_DEVICE_PATH_PROTOCOL *AcpiHidNodeFromText(CHAR16 *ParamText,
                                                                        UINT32 EisaProductId) {
  EFI_DEVICE_PATH_PROTOCOL *Node = NodeFromLayout(ParamText, mAcpiHidLayout);
  if (Node == nullptr) return nullptr;
  StoreU32(Node, OFFSET_OF(ACPI_HID_DEVICE_PATH, HID), (EisaProductId << 16) | PnpEisaLetters);
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *HardwarePathNodeFromText(CHAR16 *ParamText) {
  return TypedNodeFromText(HARDWARE_DEVICE_PATH, ParamText);
}

EFI_DEVICE_PATH_PROTOCOL *PciNodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mPciLayout);
}

EFI_DEVICE_PATH_PROTOCOL *PcCardNodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mPcCardLayout);
}

EFI_DEVICE_PATH_PROTOCOL *MemoryMappedNodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mMemoryMappedLayout);
}

EFI_DEVICE_PATH_PROTOCOL *VenHwNodeFromText(CHAR16 *ParamText) {
  return VendorNodeFromText(ParamText, HARDWARE_DEVICE_PATH, HW_VENDOR_DP);
}

EFI_DEVICE_PATH_PROTOCOL *CtrlNodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mCtrlLayout);
}

EFI_DEVICE_PATH_PROTOCOL *BMCNodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mBMCLayout);
}

EFI_DEVICE_PATH_PROTOCOL *AcpiPathNodeFromText(CHAR16 *ParamText) {
  return TypedNodeFromText(ACPI_DEVICE_PATH, ParamText);
}

EFI_DEVICE_PATH_PROTOCOL *AcpiNodeFromText(CHAR16 *ParamText) {
  return NodeFromLayout(ParamText, mAcpiLayout);
}

EFI_DEVICE_PATH_PROTOCOL *PciRootNodeFromText(CHAR16 *ParamText) {
  return AcpiHidNodeFromText(ParamText, mFixedHidProducts[0]);
}
EFI_DEVICE_PATH_PROTOCOL *PcieRootNodeFromText(CHAR16 *ParamText) {
  return AcpiHidNodeFromText(ParamText, mFixedHidProducts[1]);
}
EFI_DEVICE_PATH_PROTOCOL *FloppyNodeFromText(CHAR16 *ParamText) {
  return AcpiHidNodeFromText(ParamText, mFixedHidProducts[2]);
}
EFI_DEVICE_PATH_PROTOCOL *KeyboardNodeFromText(CHAR16 *ParamText) {
  return AcpiHidNodeFromText(ParamText, mFixedHidProducts[3]);
}
EFI_DEVICE_PATH_PROTOCOL *SerialNodeFromText(CHAR16 *ParamText) {
  return AcpiHidNodeFromText(ParamText, mFixedHidProducts[4]);
}
EFI_DEVICE_PATH_PROTOCOL *ParallelPortNodeFromText(CHAR16 *ParamText) {
  return AcpiHidNodeFromText(ParamText, mFixedHidProducts[5]);
}

// The extended ACPI node of AcpiEx, or with IsExpanded of AcpiExp: the HID,
// UID and CID, then the HID, UID and CID strings in that order, each stored
// one byte per character and closed by a zero byte. Null when the strings do
// not fit.
static EFI_DEVICE_PATH_PROTOCOL *AcpiExtendedNode(CHAR16 *ParamText, BOOLEAN IsExpanded) {
  // AcpiEx: HID, CID, UID, HIDSTR, CIDSTR, UIDSTR. AcpiExp: HID, CID, UIDSTR.
  CHAR16 *Params[6];
  TakeParams(&ParamText, Params, IsExpanded ? 3 : 6);
  const CHAR16 *CidText = Params[1];
  UINT32 Cid = 0;
  if (IsExpanded) {
    // A CID written as 0 means none, unless it is a number written 0x...;
    // an empty one reads as 0 too. There is no UID, and the HID and CID
    // strings are empty (only ever read).
    if (CidText[0] != u'0' || IsHexNumberText(CidText)) Cid = ParseEisaId(CidText);
    CHAR16 *Empty = const_cast<CHAR16 *>(u"");
    Params[4] = Params[2];
    Params[2] = Params[3] = Params[5] = Empty;
  } else {
    Cid = ParseEisaId(CidText);
    // The node holds the UID string before the CID string.
    CHAR16 *CidString = Params[4];
    Params[4] = Params[5];
    Params[5] = CidString;
  }
  UINTN Total = 0;
  for (UINTN Index = 3; Index < 6; Index++)
    Total += TextLength(Params[Index]);
  // Three string terminators follow the fixed fields.
  EFI_DEVICE_PATH_PROTOCOL *Node = VariableNode(
      NodeShape(ACPI_DEVICE_PATH, ACPI_EXTENDED_DP, sizeof(ACPI_EXTENDED_HID_DEVICE_PATH) + 3),
      Total);
  if (Node == nullptr) return nullptr;
  StoreU32(Node, OFFSET_OF(ACPI_EXTENDED_HID_DEVICE_PATH, HID), ParseEisaId(Params[0]));
  StoreU32(Node, OFFSET_OF(ACPI_EXTENDED_HID_DEVICE_PATH, UID), ParseUintAuto(Params[2]));
  StoreU32(Node, OFFSET_OF(ACPI_EXTENDED_HID_DEVICE_PATH, CID), Cid);
  UINT8 *Out = NodeBytes(Node) + sizeof(ACPI_EXTENDED_HID_DEVICE_PATH);
  for (UINTN Index = 3; Index < 6; Index++, Out++) {
    for (const CHAR16 *Text = Params[Index]; *Text != 0; Text++)
      *Out++ = static_cast<UINT8>(*Text);
  }
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *AcpiExNodeFromText(CHAR16 *ParamText) {
  return AcpiExtendedNode(ParamText, FALSE);
}

EFI_DEVICE_PATH_PROTOCOL *AcpiExpNodeFromText(CHAR16 *ParamText) {
  return AcpiExtendedNode(ParamText, TRUE);
}

EFI_DEVICE_PATH_PROTOCOL *AcpiAdrNodeFromText(CHAR16 *ParamText) {
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(ACPI_DEVICE_PATH, ACPI_ADR_DP, 8);
  // The first empty value ends the list; each value after the first adds a
  // slot at the node's end. A node that can't grow is released.
  for (UINTN Slot = 4; Node != nullptr; Slot += 4) {
    CHAR16 *AdrText = NextParam(&ParamText);
    if (AdrText[0] == 0) break;
    if (Slot > 4) {
      VOID *Grown = nullptr;
      if (Slot + 4 <= MaxNodeLength) Grown = PoolRealloc(Slot, Slot + 4, Node);
      if (Grown == nullptr) BootServices->FreePool(Node);
      Node = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Grown);
      if (Node == nullptr) break;
      SetNodeLength(Node, static_cast<UINT16>(Slot + 4));
    }
    StoreU32(Node, Slot, ParseUintAuto(AdrText));
  }
  return Node;
}
