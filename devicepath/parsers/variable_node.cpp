#include "devicepath/parsers/variable_node.h"

#include "base/text_parse.h"
#include "devicepath/node_fields.h"
#include "devicepath/parsers/param_text.h"

// In the shape of a raw data node, in place of a text offset: the type, or
// the subtype, comes from the text.
constexpr UINT8 TypeFromText = 1;
constexpr UINT8 SubTypeFromText = 2;

// The raw data nodes: Path (type and subtype from the text), the typed nodes
// (subtype from the text) and the vendor nodes (a GUID first). One copy
// serves them all. Null when the data would not fit a 16-bit length; data
// that does not convert stays zero.
static EFI_DEVICE_PATH_PROTOCOL *HexDataNode(CHAR16 *ParamText, UINT32 Shape) {
  if (((Shape >> 24) & TypeFromText) != 0)
    Shape |= static_cast<UINT8>(ParseUintAuto(NextParam(&ParamText)));
  CHAR16 *Lead = NextParam(&ParamText); // subtype or vendor GUID
  CHAR16 *DataText = NextParam(&ParamText);
  UINTN DataSize = TextLength(DataText);
  if (((Shape >> 24) & SubTypeFromText) != 0) {
    Shape |= static_cast<UINT8>(ParseUintAuto(Lead)) << 8;
    Lead = nullptr;
  } else {
    // A vendor node rounds an odd count up: the last pair takes in the
    // terminator and fails, leaving the data zero while the length counts it.
    DataSize++;
  }
  DataSize /= 2;
  EFI_DEVICE_PATH_PROTOCOL *Node = VariableNode(Shape, DataSize);
  if (Node == nullptr) return nullptr;
  ParseHexBytes(DataText, 2 * DataSize, NodeBytes(Node) + ((Shape >> 16) & 0xFF), DataSize);
  if (Lead != nullptr) StoreGuidText(Node, 4, Lead);
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *TypedNodeFromText(UINT8 Type, CHAR16 *ParamText) {
  return HexDataNode(ParamText, Type | NodeShape(0, 0, 4, SubTypeFromText));
}

EFI_DEVICE_PATH_PROTOCOL *VendorNodeFromText(CHAR16 *ParamText, UINT8 Type, UINT8 SubType) {
  return HexDataNode(ParamText, NodeShape(Type, SubType, 20));
}

// Not inlined: one copy serves every node of a variable length.
__attribute__((noinline)) EFI_DEVICE_PATH_PROTOCOL *VariableNode(UINT32 Shape,
                                                                 UINTN VariableLength) {
  UINTN FixedLength = (Shape >> 16) & 0xFF;
  if (VariableLength > MaxNodeLength - FixedLength) return nullptr;
  return NewDeviceNode(static_cast<UINT8>(Shape), static_cast<UINT8>(Shape >> 8),
                       static_cast<UINT16>(FixedLength + VariableLength));
}

EFI_DEVICE_PATH_PROTOCOL *NarrowTextNode(UINT32 Shape, const CHAR16 *Text) {
  UINTN Count = TextLength(Text);
  EFI_DEVICE_PATH_PROTOCOL *Node = VariableNode(Shape, Count);
  if (Node == nullptr) return nullptr;
  StoreNarrowText(Node, Shape >> 24, Text, Count);
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *PathNodeFromText(CHAR16 *ParamText) {
  return HexDataNode(ParamText, NodeShape(0, 0, 4, TypeFromText | SubTypeFromText));
}
