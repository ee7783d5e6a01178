// Builders of the nodes of a fixed part and a variable one, which every
// family uses: raw data nodes, vendor nodes and nodes that end in a text.
#pragma once

#include "devicepath/device_path.h"

// Largest node: its length is 16 bits.
constexpr UINTN MaxNodeLength = 0xFFFF;

// What a node of a fixed part and a variable one is, besides its variable
// part. Four bytes: passed in a register.
struct NODE_SHAPE {
  UINT8 Type;
  UINT8 SubType;
  UINT8 FixedLength; // header included
  UINT8 TextOffset;  // of the text in a node of one text
};
static_assert(sizeof(NODE_SHAPE) == 4, "a node shape fits a register");

constexpr NODE_SHAPE NodeShape(UINT8 Type, UINT8 SubType, UINT8 FixedLength, UINT8 TextOffset = 0) {
  return {Type, SubType, FixedLength, TextOffset};
}
// The node of Shape with VariableLength more bytes, all zero; null when that
// does not fit a 16-bit length or can't be allocated.
EFI_DEVICE_PATH_PROTOCOL *VariableNode(NODE_SHAPE Shape, UINTN VariableLength);

// The node of Shape whose variable part is Text, one byte per character (a
// terminator, where the node has one, counts in the fixed part); null also
// when the text is too long for a 16-bit length.
EFI_DEVICE_PATH_PROTOCOL *NarrowTextNode(NODE_SHAPE Shape, const CHAR16 *Text);

// The raw data node of Type whose subtype and data come from the text
// (HardwarePath, AcpiPath, Msg, MediaPath, BbsPath).
EFI_DEVICE_PATH_PROTOCOL *TypedNodeFromText(UINT8 Type, CHAR16 *ParamText);
// The vendor node of Type and SubType: a GUID, then data (VenHw, VenMsg, VenMedia).
EFI_DEVICE_PATH_PROTOCOL *VendorNodeFromText(CHAR16 *ParamText, UINT8 Type, UINT8 SubType);
// The raw data node whose type, subtype and data all come from the text.
EFI_DEVICE_PATH_PROTOCOL *PathNodeFromText(CHAR16 *ParamText);
