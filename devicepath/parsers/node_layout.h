// Fixed-length nodes whose parameters each become one field: a constant
// layout names the node and, for each parameter in text order, how it is
// converted and where it is stored. One interpreter serves every such parser,
// so a parser is its layout and a call.
#pragma once

#include "devicepath/device_path.h"

// How one parameter becomes its field.
enum NODE_FIELD_CONVERT : UINT8 {
  FieldAuto,        // ParseUintAuto, the low Size bytes
  FieldWildcard,    // as FieldAuto, but an omitted parameter is all ones (matches any)
  FieldAuto64,      // ParseUint64Auto, 8 bytes
  FieldBigEndian64, // ParseUint64Auto, 8 bytes most significant first
  FieldHex64,       // ParseHex64, 8 bytes
  FieldEisaId,      // ParseEisaId, 4 bytes
  FieldGuid,        // ParseGuid, 16 bytes, written only when the text is a GUID
  FieldHexBytes,    // ParseHexBytes over 2 * Size characters, written only when all are hex
  FieldFixed,       // no parameter is read: the byte Size itself is stored
};

struct NODE_FIELD {
  UINT8 Convert;
  UINT8 Offset;
  UINT8 Size;
};

template <UINTN Count> struct NODE_LAYOUT {
  UINT8 Type;
  UINT8 SubType;
  UINT8 Length;
  UINT8 FieldCount;
  NODE_FIELD Fields[Count];
};

template <typename... FIELDS>
constexpr NODE_LAYOUT<sizeof...(FIELDS)> NodeLayout(UINT8 Type, UINT8 SubType, UINT8 Length,
                                                    FIELDS... Fields) {
  static_assert(sizeof(NODE_LAYOUT<sizeof...(FIELDS)>) == 4 + 3 * sizeof...(FIELDS),
                "layouts are read as bytes");
  return {Type, SubType, Length, static_cast<UINT8>(sizeof...(FIELDS)), {Fields...}};
}

constexpr NODE_FIELD AutoField(UINT8 Offset, UINT8 Size) {
  return {FieldAuto, Offset, Size};
}
constexpr NODE_FIELD WildcardField(UINT8 Offset, UINT8 Size) {
  return {FieldWildcard, Offset, Size};
}
constexpr NODE_FIELD Auto64Field(UINT8 Offset) {
  return {FieldAuto64, Offset, 8};
}
constexpr NODE_FIELD BigEndian64Field(UINT8 Offset) {
  return {FieldBigEndian64, Offset, 8};
}
constexpr NODE_FIELD Hex64Field(UINT8 Offset) {
  return {FieldHex64, Offset, 8};
}
constexpr NODE_FIELD EisaIdField(UINT8 Offset) {
  return {FieldEisaId, Offset, 4};
}
constexpr NODE_FIELD GuidField(UINT8 Offset) {
  return {FieldGuid, Offset, 16};
}
constexpr NODE_FIELD HexBytesField(UINT8 Offset, UINT8 Size) {
  return {FieldHexBytes, Offset, Size};
}
constexpr NODE_FIELD FixedField(UINT8 Offset, UINT8 Value) {
  return {FieldFixed, Offset, Value};
}

// The node of a layout given as its bytes; null when it can't be allocated.
// The cursor form leaves the cursor after the layout's parameters, for a
// parser that reads more of them itself.
EFI_DEVICE_PATH_PROTOCOL *NodeFromLayoutBytes(CHAR16 *ParamText, const UINT8 *Layout);
EFI_DEVICE_PATH_PROTOCOL *NodeFromLayoutBytesAt(CHAR16 **Cursor, const UINT8 *Layout);

template <UINTN Count>
inline EFI_DEVICE_PATH_PROTOCOL *NodeFromLayout(CHAR16 *ParamText,
                                                const NODE_LAYOUT<Count> &Layout) {
  return NodeFromLayoutBytes(ParamText, reinterpret_cast<const UINT8 *>(&Layout));
}
template <UINTN Count>
inline EFI_DEVICE_PATH_PROTOCOL *NodeFromLayout(CHAR16 **Cursor, const NODE_LAYOUT<Count> &Layout) {
  return NodeFromLayoutBytesAt(Cursor, reinterpret_cast<const UINT8 *>(&Layout));
}
