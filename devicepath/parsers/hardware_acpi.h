// Hardware (type 1) and ACPI (type 2) node parsers, and the shared sub-parsers
// that the other families reuse.
#pragma once

#include "devicepath/device_path.h"

EFI_DEVICE_PATH_PROTOCOL *TypedNodeFromText(UINT8 Type, CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *VendorNodeFromText(CHAR16 *ParamText, UINT8 Type, UINT8 SubType);
UINT32 ParseEisaId(const CHAR16 *Text);
EFI_DEVICE_PATH_PROTOCOL *AcpiHidNodeFromText(CHAR16 *ParamText, UINT32 EisaProductId);

// Nodes of a fixed part and a variable one. A node shape packs, a byte each
// from the low end, the type, the subtype, the length of the fixed part and,
// for a node of one text, the text's offset.
constexpr UINT32 NodeShape(UINT8 Type, UINT8 SubType, UINT8 FixedLength, UINT8 TextOffset = 0) {
  return Type | SubType << 8 | FixedLength << 16 | static_cast<UINT32>(TextOffset) << 24;
}
// The node of Shape with VariableLength more bytes, all zero; null when that
// does not fit a 16-bit length or can't be allocated.
EFI_DEVICE_PATH_PROTOCOL *VariableNode(UINT32 Shape, UINTN VariableLength);

// The node of Shape whose variable part is Text, one byte per character (a
// terminator, where the node has one, counts in the fixed part); null also
// when the text is too long for a 16-bit length.
EFI_DEVICE_PATH_PROTOCOL *NarrowTextNode(UINT32 Shape, const CHAR16 *Text);

EFI_DEVICE_PATH_PROTOCOL *PathNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *HardwarePathNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *PciNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *PcCardNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *MemoryMappedNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *VenHwNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *CtrlNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *BMCNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *AcpiPathNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *AcpiNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *PciRootNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *PcieRootNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *FloppyNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *KeyboardNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *SerialNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *ParallelPortNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *AcpiExNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *AcpiExpNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *AcpiAdrNodeFromText(CHAR16 *ParamText);

// Rows of the node parser table for this family, in table order.
#define HARDWARE_ACPI_NODE_PARSERS(ROW)                                                            \
  ROW(u"Path", PathNodeFromText)                                                                   \
  ROW(u"HardwarePath", HardwarePathNodeFromText)                                                   \
  ROW(u"Pci", PciNodeFromText)                                                                     \
  ROW(u"PcCard", PcCardNodeFromText)                                                               \
  ROW(u"MemoryMapped", MemoryMappedNodeFromText)                                                   \
  ROW(u"VenHw", VenHwNodeFromText)                                                                 \
  ROW(u"Ctrl", CtrlNodeFromText)                                                                   \
  ROW(u"BMC", BMCNodeFromText)                                                                     \
  ROW(u"AcpiPath", AcpiPathNodeFromText)                                                           \
  ROW(u"Acpi", AcpiNodeFromText)                                                                   \
  ROW(u"PciRoot", PciRootNodeFromText)                                                             \
  ROW(u"PcieRoot", PcieRootNodeFromText)                                                           \
  ROW(u"Floppy", FloppyNodeFromText)                                                               \
  ROW(u"Keyboard", KeyboardNodeFromText)                                                           \
  ROW(u"Serial", SerialNodeFromText)                                                               \
  ROW(u"ParallelPort", ParallelPortNodeFromText)                                                   \
  ROW(u"AcpiEx", AcpiExNodeFromText)                                                               \
  ROW(u"AcpiExp", AcpiExpNodeFromText)                                                             \
  ROW(u"AcpiAdr", AcpiAdrNodeFromText)
