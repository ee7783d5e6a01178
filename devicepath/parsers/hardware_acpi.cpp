#include "devicepath/parsers/hardware_acpi.h"

#include "base/memory.h"
#include "base/text_parse.h"
#include "devicepath/node_fields.h"
#include "devicepath/parsers/node_layout.h"
#include "devicepath/parsers/param_text.h"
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
// Three string terminators follow the 16 fixed bytes.
constexpr UINTN MaxAcpiStringChars = MaxNodeLength - 19;

// A node of a fixed part and DataSize bytes converted from hex DataText; null
// when it would not fit a 16-bit length. Data that does not convert stays zero.
static EFI_DEVICE_PATH_PROTOCOL *NodeWithHexData(UINT8 Type, UINT8 SubType, UINTN FixedSize,
                                                 const CHAR16 *DataText, UINTN DataSize) {
  if (DataSize > MaxNodeLength - FixedSize) return nullptr;
  EFI_DEVICE_PATH_PROTOCOL *Node =
      NewDeviceNode(Type, SubType, static_cast<UINT16>(FixedSize + DataSize));
  if (Node == nullptr) return nullptr;
  ParseHexBytes(DataText, 2 * DataSize, NodeBytes(Node) + FixedSize, DataSize);
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *TypedNodeFromText(UINT8 Type, CHAR16 *ParamText) {
  CHAR16 *SubText = NextParam(&ParamText);
  CHAR16 *DataText = NextParam(&ParamText);
  UINT8 SubType = static_cast<UINT8>(ParseUintAuto(SubText));
  return NodeWithHexData(Type, SubType, 4, DataText, TextLength(DataText) / 2);
}

EFI_DEVICE_PATH_PROTOCOL *VendorNodeFromText(CHAR16 *ParamText, UINT8 Type, UINT8 SubType) {
  CHAR16 *GuidText = NextParam(&ParamText);
  CHAR16 *DataText = NextParam(&ParamText);
  // An odd count rounds up: the last pair takes in the terminator and fails,
  // leaving the data zero while the length still counts it.
  EFI_DEVICE_PATH_PROTOCOL *Node =
      NodeWithHexData(Type, SubType, 20, DataText, (TextLength(DataText) + 1) / 2);
  if (Node == nullptr) return nullptr;
  StoreGuidText(Node, 4, GuidText);
  return Node;
}

UINT32 ParseEisaId(const CHAR16 *Text) {
  // Five bits per letter. A text too short for the three letters counts its
  // missing letters and its product number as 0, and is not read past its
  // terminator.
  UINT32 Letters = 0;
  UINTN Count = 0;
  for (; Count < 3 && Text[Count] != 0; Count++)
    Letters = (Letters << 5) + (Text[Count] & 0x1F);
  UINTN Product = 0;
  if (Count == 3) {
    ParseHex(Text + 3, nullptr, &Product);
  } else {
    Letters <<= 5 * (3 - Count);
  }
  return Letters + (static_cast<UINT32>(Product) << 16);
}

// Not inlined: one copy serves the six fixed-HID keywords.
__attribute__((noinline)) EFI_DEVICE_PATH_PROTOCOL *AcpiHidNodeFromText(CHAR16 *ParamText,
                                                                        UINT32 EisaProductId) {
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

// The extended ACPI node: the HID, UID and CID, then the HID, UID and CID
// strings in that order, each closed by a zero byte. Null when the strings
// do not fit.
static EFI_DEVICE_PATH_PROTOCOL *NewAcpiExtendedNode(const UINT32 (&Ids)[3],
                                                     const CHAR16 *const (&Strings)[3]) {
  UINTN Lengths[3];
  UINTN Total = 0;
  for (UINTN Index = 0; Index < 3; Index++) {
    Lengths[Index] = TextLength(Strings[Index]);
    Total += Lengths[Index];
  }
  if (Total > MaxAcpiStringChars) return nullptr;
  EFI_DEVICE_PATH_PROTOCOL *Node =
      NewDeviceNode(ACPI_DEVICE_PATH, ACPI_EXTENDED_DP, static_cast<UINT16>(19 + Total));
  if (Node == nullptr) return nullptr;
  UINTN Offset = 4;
  for (UINT32 Id : Ids) {
    StoreU32(Node, Offset, Id);
    Offset += 4;
  }
  for (UINTN Index = 0; Index < 3; Index++) {
    StoreNarrowText(Node, Offset, Strings[Index], Lengths[Index]);
    Offset += Lengths[Index] + 1;
  }
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *AcpiExNodeFromText(CHAR16 *ParamText) {
  CHAR16 *Params[6]; // HID, CID, UID, HIDSTR, CIDSTR, UIDSTR
  TakeParams(&ParamText, Params, 6);
  UINT32 Ids[3] = {ParseEisaId(Params[0]), static_cast<UINT32>(ParseUintAuto(Params[2])),
                   ParseEisaId(Params[1])};
  const CHAR16 *Strings[3] = {Params[3], Params[5], Params[4]};
  return NewAcpiExtendedNode(Ids, Strings);
}

EFI_DEVICE_PATH_PROTOCOL *AcpiExpNodeFromText(CHAR16 *ParamText) {
  CHAR16 *Params[3]; // HID, CID, UIDSTR
  TakeParams(&ParamText, Params, 3);
  // A CID written as 0 means none; the UID is 0.
  const CHAR16 *CidText = Params[1];
  UINT32 Cid = (CidText[0] == 0 || CidText[0] == u'0') ? 0 : ParseEisaId(CidText);
  UINT32 Ids[3] = {ParseEisaId(Params[0]), 0, Cid};
  const CHAR16 *Strings[3] = {u"", Params[2], u""};
  return NewAcpiExtendedNode(Ids, Strings);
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
