// Builders of the nodes of a fixed part and a variable one, which every
// family uses: raw data nodes, vendor nodes and nodes that end in a text.
#pragma once

#include "devicepath/device_path.h"

// Largest node: its length is 16 bits.
constexpr UINTN MaxNodeLength = 0xFFFF;

// A node shape packs, a byte each from the low end, the type, the subtype,
// the length of the fixed part and, for a node of one text, the text's offset.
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

// The raw data node of Type whose subtype and data come from the text
// (HardwarePath, AcpiPath, Msg, MediaPath, BbsPath).
EFI_DEVICE_PATH_PROTOCOL *TypedNodeFromText(UINT8 Type, CHAR16 *ParamText);
// The vendor node of Type and SubType: a GUID, then data (VenHw, VenMsg, VenMedia).
EFI_DEVICE_PATH_PROTOCOL *VendorNodeFromText(CHAR16 *ParamText, UINT8 Type, UINT8 SubType);
// The raw data node whose type, subtype and data all come from the text.
EFI_DEVICE_PATH_PROTOCOL *PathNodeFromText(CHAR16 *ParamText);
