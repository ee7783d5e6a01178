#include "devicepath/parsers/variable_node.h"

#include "base/text_parse.h"
#include "devicepath/node_fields.h"
#include "devicepath/parsers/param_text.h"

// A raw data node: its type and subtype, unless they come from the text, and
// the length of its fixed part. Four bytes: passed in a register.
struct RAW_NODE_SHAPE {
  UINT8 Type;
  UINT8 SubType;
  UINT8 FixedLength;
  UINT8 FromText; // TypeFromText, SubTypeFromText
};
static_assert(sizeof(RAW_NODE_SHAPE) == 4, "a raw node shape fits a register");
constexpr UINT8 TypeFromText = 1;
constexpr UINT8 SubTypeFromText = 2;

// The raw data nodes: Path (type and subtype from the text), the typed nodes
// (subtype from the text) and the vendor nodes (a GUID first). One copy
// serves them all. Null when the data would not fit a 16-bit length; data
// that does not convert stays zero.
static EFI_DEVICE_PATH_PROTOCOL *HexDataNode(CHAR16 *ParamText, RAW_NODE_SHAPE Shape) {
  if ((Shape.FromText & TypeFromText) != 0)
    Shape.Type = static_cast<UINT8>(ParseUintAuto(NextParam(&ParamText)));
  CHAR16 *Lead = NextParam(&ParamText); // subtype or vendor GUID
  CHAR16 *DataText = NextParam(&ParamText);
  UINTN DataSize = TextLength(DataText);
  if ((Shape.FromText & SubTypeFromText) != 0) {
    Shape.SubType = static_cast<UINT8>(ParseUintAuto(Lead));
    Lead = nullptr;
  } else {
    // A vendor node rounds an odd count up: the last pair takes in the
    // terminator and fails, leaving the data zero while the length counts it.
    DataSize++;
  }
  DataSize /= 2;
  EFI_DEVICE_PATH_PROTOCOL *Node =
      VariableNode(NodeShape(Shape.Type, Shape.SubType, Shape.FixedLength), DataSize);
  if (Node == nullptr) return nullptr;
  // Data that does not convert stays zero.
  (VOID) ParseHexBytes(DataText, 2 * DataSize, NodeBytes(Node) + Shape.FixedLength, DataSize);
  if (Lead != nullptr) StoreGuidText(Node, OFFSET_OF(VENDOR_DEVICE_PATH, Guid), Lead);
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *TypedNodeFromText(UINT8 Type, CHAR16 *ParamText) {
  return HexDataNode(ParamText, {Type, 0, 4, SubTypeFromText});
}

EFI_DEVICE_PATH_PROTOCOL *VendorNodeFromText(CHAR16 *ParamText, UINT8 Type, UINT8 SubType) {
  return HexDataNode(ParamText, {Type, SubType, sizeof(VENDOR_DEVICE_PATH), 0});
}

// Not inlined: one copy serves every node of a variable length.
SHARED_COPY EFI_DEVICE_PATH_PROTOCOL *VariableNode(NODE_SHAPE Shape, UINTN VariableLength) {
  if (VariableLength > MaxNodeLength - Shape.FixedLength) return nullptr;
  return NewDeviceNode(Shape.Type, Shape.SubType,
                       static_cast<UINT16>(Shape.FixedLength + VariableLength));
}

EFI_DEVICE_PATH_PROTOCOL *NarrowTextNode(NODE_SHAPE Shape, const CHAR16 *Text) {
  UINTN Count = TextLength(Text);
  EFI_DEVICE_PATH_PROTOCOL *Node = VariableNode(Shape, Count);
  if (Node == nullptr) return nullptr;
  StoreNarrowText(Node, Shape.TextOffset, Text, Count);
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *PathNodeFromText(CHAR16 *ParamText) {
  return HexDataNode(ParamText, {0, 0, 4, TypeFromText | SubTypeFromText});
}
