// Hardware (type 1) and ACPI (type 2) node parsers.
#pragma once

#include "devicepath/device_path.h"
#include "devicepath/parsers/variable_node.h" // PathNodeFromText

// ParamText holds just the UID; the HID is stored after the layout has built the node, with
// EisaProductId in the high half and the PNP letters in the low one: 0x0A03 gives 0x0A0341D0. Null
// when there is no node.
EFI_DEVICE_PATH_PROTOCOL *AcpiHidNodeFromText(CHAR16 *ParamText, UINT32 EisaProductId);

// Fixes the node type alone; the subtype has to come from the text.
EFI_DEVICE_PATH_PROTOCOL *HardwarePathNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *PciNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *PcCardNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *MemoryMappedNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *VenHwNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *CtrlNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *BMCNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *AcpiPathNodeFromText(CHAR16 *ParamText);
// Takes the HID from the text, so "PNP0A03" with UID 0 makes the same node as PciRoot with UID 0.
EFI_DEVICE_PATH_PROTOCOL *AcpiNodeFromText(CHAR16 *ParamText);
// This and the next five differ just in their index into mFixedHidProducts, so reordering that
// array changes which device each keyword names.
EFI_DEVICE_PATH_PROTOCOL *PciRootNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *PcieRootNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *FloppyNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *KeyboardNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *SerialNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *ParallelPortNodeFromText(CHAR16 *ParamText);
// The text gives the CID before the UID and the CID string before the UID string; the node holds
// both pairs the other way round. Its length is 19 bytes plus the characters of the three strings.
EFI_DEVICE_PATH_PROTOCOL *AcpiExNodeFromText(CHAR16 *ParamText);
// Takes HID, CID and UID string, and stores a numeric UID read from an empty text. A CID of "0" is
// caught before ParseEisaId, which would take the digit for a letter and give 0x4000.
EFI_DEVICE_PATH_PROTOCOL *AcpiExpNodeFromText(CHAR16 *ParamText);
// Starts with an 8-byte node, room for one value, and grows by 4 bytes for each further one: three
// values make 16 bytes. Growth that fails or would pass MaxNodeLength frees the node and returns
// null, so a shortened list is never handed back.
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
