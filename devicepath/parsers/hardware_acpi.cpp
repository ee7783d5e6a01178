#include "devicepath/parsers/hardware_acpi.h"

#include "base/memory.h"
#include "base/text_parse.h"
#include "devicepath/node_fields.h"
#include "devicepath/parsers/node_layout.h"
#include "devicepath/text_to_device_path.h"

constexpr UINT8 HW_PCI_DP = 0x01;
constexpr UINT8 HW_PCCARD_DP = 0x02;
constexpr UINT8 HW_MEMMAP_DP = 0x03;
constexpr UINT8 HW_VENDOR_DP = 0x04;
constexpr UINT8 HW_CONTROLLER_DP = 0x05;
constexpr UINT8 HW_BMC_DP = 0x06;
constexpr UINT8 ACPI_DP = 0x01;
constexpr UINT8 ACPI_EXTENDED_DP = 0x02;
constexpr UINT8 ACPI_ADR_DP = 0x03;

// Compressed form of the EISA letters "PNP".
constexpr UINT32 PnpEisaLetters = 0x41D0;

// Largest variable parts that still fit a 16-bit node length after the fixed part.
constexpr UINTN MaxNodeLength = 0xFFFF;
constexpr UINTN MaxTypedNodeData = MaxNodeLength - 4;
constexpr UINTN MaxVendorNodeData = MaxNodeLength - 20;
// Three string terminators follow the 16 fixed bytes.
constexpr UINTN MaxAcpiStringChars = MaxNodeLength - 19;

EFI_DEVICE_PATH_PROTOCOL *TypedNodeFromText(UINT8 Type, CHAR16 *ParamText) {
  CHAR16 *SubText = NextParam(&ParamText);
  CHAR16 *DataText = NextParam(&ParamText);
  UINTN DataSize = TextLength(DataText) / 2;
  if (DataSize > MaxTypedNodeData) return nullptr;
  UINT8 SubType = static_cast<UINT8>(ParseUintAuto(SubText));
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(Type, SubType, static_cast<UINT16>(4 + DataSize));
  if (Node == nullptr) return nullptr;
  ParseHexBytes(DataText, 2 * DataSize, NodeBytes(Node) + 4, DataSize);
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *VendorNodeFromText(CHAR16 *ParamText, UINT8 Type, UINT8 SubType) {
  CHAR16 *GuidText = NextParam(&ParamText);
  CHAR16 *DataText = NextParam(&ParamText);
  // An odd count rounds up: the last pair takes in the terminator and fails,
  // leaving the data zero while the length still counts it.
  UINTN DataSize = (TextLength(DataText) + 1) / 2;
  if (DataSize > MaxVendorNodeData) return nullptr;
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(Type, SubType, static_cast<UINT16>(20 + DataSize));
  if (Node == nullptr) return nullptr;
  // ParseGuid writes only on success, so a bad GUID leaves zero bytes.
  EFI_GUID Guid = {};
  ParseGuid(GuidText, &Guid);
  StoreGuid(Node, 4, &Guid);
  ParseHexBytes(DataText, 2 * DataSize, NodeBytes(Node) + 20, DataSize);
  return Node;
}

UINT32 ParseEisaId(const CHAR16 *Text) {
  // A text too short for the three letters counts its missing letters and
  // its product number as 0, and is not read past its terminator.
  UINT32 Letters[3] = {0, 0, 0};
  UINTN Count = 0;
  for (; Count < 3 && Text[Count] != 0; Count++)
    Letters[Count] = Text[Count] & 0x1F;
  UINTN Product = 0;
  if (Count == 3) ParseHex(Text + 3, nullptr, &Product);
  return (Letters[0] << 10) + (Letters[1] << 5) + Letters[2] + (static_cast<UINT32>(Product) << 16);
}

EFI_DEVICE_PATH_PROTOCOL *AcpiHidNodeFromText(CHAR16 *ParamText, UINT32 EisaProductId) {
  // UID.
  static constexpr auto Layout = NodeLayout(ACPI_DEVICE_PATH, ACPI_DP, 12, AutoField(8, 4));
  EFI_DEVICE_PATH_PROTOCOL *Node = NodeFromLayout(ParamText, Layout);
  if (Node == nullptr) return nullptr;
  StoreU32(Node, 4, (EisaProductId << 16) | PnpEisaLetters);
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *PathNodeFromText(CHAR16 *ParamText) {
  CHAR16 *TypeText = NextParam(&ParamText);
  return TypedNodeFromText(static_cast<UINT8>(ParseUintAuto(TypeText)), ParamText);
}

EFI_DEVICE_PATH_PROTOCOL *HardwarePathNodeFromText(CHAR16 *ParamText) {
  return TypedNodeFromText(HARDWARE_DEVICE_PATH, ParamText);
}

EFI_DEVICE_PATH_PROTOCOL *PciNodeFromText(CHAR16 *ParamText) {
  // Device, Function.
  static constexpr auto Layout =
      NodeLayout(HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, AutoField(5, 1), AutoField(4, 1));
  return NodeFromLayout(ParamText, Layout);
}

EFI_DEVICE_PATH_PROTOCOL *PcCardNodeFromText(CHAR16 *ParamText) {
  // Function number.
  static constexpr auto Layout = NodeLayout(HARDWARE_DEVICE_PATH, HW_PCCARD_DP, 5, AutoField(4, 1));
  return NodeFromLayout(ParamText, Layout);
}

EFI_DEVICE_PATH_PROTOCOL *MemoryMappedNodeFromText(CHAR16 *ParamText) {
  // Memory type, start address, end address.
  static constexpr auto Layout = NodeLayout(HARDWARE_DEVICE_PATH, HW_MEMMAP_DP, 24, AutoField(4, 4),
                                            Auto64Field(8), Auto64Field(16));
  return NodeFromLayout(ParamText, Layout);
}

EFI_DEVICE_PATH_PROTOCOL *VenHwNodeFromText(CHAR16 *ParamText) {
  return VendorNodeFromText(ParamText, HARDWARE_DEVICE_PATH, HW_VENDOR_DP);
}

EFI_DEVICE_PATH_PROTOCOL *CtrlNodeFromText(CHAR16 *ParamText) {
  // Controller number.
  static constexpr auto Layout =
      NodeLayout(HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP, 8, AutoField(4, 4));
  return NodeFromLayout(ParamText, Layout);
}

EFI_DEVICE_PATH_PROTOCOL *BMCNodeFromText(CHAR16 *ParamText) {
  // Interface type, base address (always hexadecimal).
  static constexpr auto Layout =
      NodeLayout(HARDWARE_DEVICE_PATH, HW_BMC_DP, 13, AutoField(4, 1), Hex64Field(5));
  return NodeFromLayout(ParamText, Layout);
}

EFI_DEVICE_PATH_PROTOCOL *AcpiPathNodeFromText(CHAR16 *ParamText) {
  return TypedNodeFromText(ACPI_DEVICE_PATH, ParamText);
}

EFI_DEVICE_PATH_PROTOCOL *AcpiNodeFromText(CHAR16 *ParamText) {
  // HID, UID.
  static constexpr auto Layout =
      NodeLayout(ACPI_DEVICE_PATH, ACPI_DP, 12, EisaIdField(4), AutoField(8, 4));
  return NodeFromLayout(ParamText, Layout);
}

EFI_DEVICE_PATH_PROTOCOL *PciRootNodeFromText(CHAR16 *ParamText) {
  return AcpiHidNodeFromText(ParamText, 0x0A03);
}
EFI_DEVICE_PATH_PROTOCOL *PcieRootNodeFromText(CHAR16 *ParamText) {
  return AcpiHidNodeFromText(ParamText, 0x0A08);
}
EFI_DEVICE_PATH_PROTOCOL *FloppyNodeFromText(CHAR16 *ParamText) {
  return AcpiHidNodeFromText(ParamText, 0x0604);
}
EFI_DEVICE_PATH_PROTOCOL *KeyboardNodeFromText(CHAR16 *ParamText) {
  return AcpiHidNodeFromText(ParamText, 0x0301);
}
EFI_DEVICE_PATH_PROTOCOL *SerialNodeFromText(CHAR16 *ParamText) {
  return AcpiHidNodeFromText(ParamText, 0x0501);
}
EFI_DEVICE_PATH_PROTOCOL *ParallelPortNodeFromText(CHAR16 *ParamText) {
  return AcpiHidNodeFromText(ParamText, 0x0401);
}

struct ACPI_EXTENDED_IDS {
  UINT32 Hid;
  UINT32 Uid;
  UINT32 Cid;
};

// The extended ACPI node: the three ids, then the HID, UID and CID strings in
// that order, each closed by a zero byte. Null when the strings do not fit.
static EFI_DEVICE_PATH_PROTOCOL *NewAcpiExtendedNode(const ACPI_EXTENDED_IDS &Ids,
                                                     const CHAR16 *HidStr, const CHAR16 *UidStr,
                                                     const CHAR16 *CidStr) {
  UINTN HidLength = TextLength(HidStr);
  UINTN UidLength = TextLength(UidStr);
  UINTN CidLength = TextLength(CidStr);
  if (HidLength + UidLength + CidLength > MaxAcpiStringChars) return nullptr;
  UINT16 Length = static_cast<UINT16>(19 + HidLength + UidLength + CidLength);
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(ACPI_DEVICE_PATH, ACPI_EXTENDED_DP, Length);
  if (Node == nullptr) return nullptr;
  StoreU32(Node, 4, Ids.Hid);
  StoreU32(Node, 8, Ids.Uid);
  StoreU32(Node, 12, Ids.Cid);
  UINTN Offset = 16;
  StoreNarrowText(Node, Offset, HidStr, HidLength);
  Offset += HidLength + 1;
  StoreNarrowText(Node, Offset, UidStr, UidLength);
  Offset += UidLength + 1;
  StoreNarrowText(Node, Offset, CidStr, CidLength);
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *AcpiExNodeFromText(CHAR16 *ParamText) {
  CHAR16 *HidText = NextParam(&ParamText);
  CHAR16 *CidText = NextParam(&ParamText);
  CHAR16 *UidText = NextParam(&ParamText);
  CHAR16 *HidStr = NextParam(&ParamText);
  CHAR16 *CidStr = NextParam(&ParamText);
  CHAR16 *UidStr = NextParam(&ParamText);
  ACPI_EXTENDED_IDS Ids;
  Ids.Hid = ParseEisaId(HidText);
  Ids.Uid = static_cast<UINT32>(ParseUintAuto(UidText));
  Ids.Cid = ParseEisaId(CidText);
  return NewAcpiExtendedNode(Ids, HidStr, UidStr, CidStr);
}

EFI_DEVICE_PATH_PROTOCOL *AcpiExpNodeFromText(CHAR16 *ParamText) {
  CHAR16 *HidText = NextParam(&ParamText);
  CHAR16 *CidText = NextParam(&ParamText);
  CHAR16 *UidStr = NextParam(&ParamText);
  ACPI_EXTENDED_IDS Ids;
  Ids.Hid = ParseEisaId(HidText);
  Ids.Uid = 0;
  // A CID written as 0 means none.
  Ids.Cid = (CidText[0] == 0 || CidText[0] == u'0') ? 0 : ParseEisaId(CidText);
  return NewAcpiExtendedNode(Ids, u"", UidStr, u"");
}

// One more ADR slot; on failure the node is released and null returned.
static EFI_DEVICE_PATH_PROTOCOL *GrowAdrNode(EFI_DEVICE_PATH_PROTOCOL *Node) {
  UINTN Length = NodeLength(Node);
  EFI_DEVICE_PATH_PROTOCOL *Grown = nullptr;
  if (Length + 4 <= MaxNodeLength) {
    Grown = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(PoolRealloc(Length, Length + 4, Node));
  }
  if (Grown == nullptr) {
    BootServices->FreePool(Node);
    return nullptr;
  }
  SetNodeLength(Grown, static_cast<UINT16>(Length + 4));
  return Grown;
}

EFI_DEVICE_PATH_PROTOCOL *AcpiAdrNodeFromText(CHAR16 *ParamText) {
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(ACPI_DEVICE_PATH, ACPI_ADR_DP, 8);
  if (Node == nullptr) return nullptr;
  // The first empty value ends the list.
  for (UINTN Index = 0;; Index++) {
    CHAR16 *AdrText = NextParam(&ParamText);
    if (AdrText[0] == 0) break;
    if (Index > 0) {
      Node = GrowAdrNode(Node);
      if (Node == nullptr) return nullptr;
    }
    StoreU32(Node, 4 + 4 * Index, ParseUintAuto(AdrText));
  }
  return Node;
}
