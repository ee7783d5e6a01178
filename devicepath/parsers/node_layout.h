// Fixed-length nodes whose parameters each become one field: a constant
// layout names the node and, for each parameter in text order, how it is
// converted and where it is stored. One interpreter serves every such parser,
// so a parser is its layout and a call.
//
// As bytes: the node type in the low three bits of the first byte and the
// field count above them, the subtype, the length, then the fields. A field
// is its code (conversion, flags and, without FieldSizeByte, the log2 of its
// size), its offset and, with FieldSizeByte, its size. A keyword field is
// followed by its value list, a constant field by its bytes.
#pragma once

#include "devicepath/device_path.h"
#include "devicepath/parsers/param_text.h"

// How one parameter becomes its field.
enum NODE_FIELD_CONVERT : UINT8 {
  FieldAuto,               // ParseUintAuto, the low Size bytes
  FieldWildcard,           // as FieldAuto, but an omitted parameter is all ones (matches any)
  FieldBigEndian64,        // ParseUint64Auto, 8 bytes most significant first
  FieldHex64,              // ParseHex64, 8 bytes
  FieldEisaId,             // ParseEisaId, 4 bytes
  FieldKeyword,            // KeywordValue of the list after the field, the low Size bytes
  FieldLetter,             // as FieldKeyword, but only the text's first character is matched
  FieldGuid,               // ParseGuid, 16 bytes, written only when the text is a GUID
  FieldIpv4,               // ParseIpv4Address, 4 bytes, written only when the text is an address
  FieldIpv6,               // ParseIpv6Address, 16 bytes, written only when the text is an address
  FieldHexBytes,           // ParseHexBytes over 2 * Size characters, written only when all are hex
  FieldFixed,              // no parameter is read: the byte Size itself is stored
  FieldConstant,           // no parameter is read: the Size bytes after the field are stored
  FieldAuto64 = FieldAuto, // ParseUint64Auto reads what ParseUintAuto reads
};

// Field code bits above the conversion.
constexpr UINT8 FieldConvertMask = 0x0F;
constexpr UINT8 FieldSizeShift = 4; // two bits: log2 of the size, without FieldSizeByte
constexpr UINT8 FieldSizeByte = 0x40;
// The field and the one after it are stored only when both parameters are
// given; else the node keeps zeros there and from there on.
constexpr UINT8 FieldBothGiven = 0x80;

// The field whose code is at Field, as the layout bytes hold it: Next is the
// byte after its size (where a keyword list or constant bytes follow).
struct LAYOUT_FIELD_READ {
  UINT8 Code;
  UINT8 Convert;
  UINT8 Offset;
  UINTN Size;
  const UINT8 *Next;
};
constexpr LAYOUT_FIELD_READ ReadLayoutField(const UINT8 *Field) {
  LAYOUT_FIELD_READ Read = {Field[0], static_cast<UINT8>(Field[0] & FieldConvertMask), Field[1], 1,
                            Field + 2};
  if ((Read.Code & FieldSizeByte) != 0) {
    Read.Size = *Read.Next++;
  } else {
    Read.Size <<= (Read.Code >> FieldSizeShift) & 3;
  }
  return Read;
}

// One field as the helpers below give it, and as a NODE_LAYOUT holds it:
// always with its size byte. In a packed layout it takes two bytes, its size
// in its code; a NODE_LONG_FIELD, whose size is no power of two or no size at
// all, keeps its three.
struct NODE_FIELD {
  UINT8 Convert;
  UINT8 Offset;
  UINT8 Size;
};
struct NODE_LONG_FIELD : NODE_FIELD {};

constexpr NODE_FIELD LayoutField(UINT8 Convert, UINT8 Offset, UINT8 Size) {
  return {static_cast<UINT8>(Convert | FieldSizeByte), Offset, Size};
}
constexpr NODE_LONG_FIELD LongLayoutField(UINT8 Convert, UINT8 Offset, UINT8 Size) {
  return {LayoutField(Convert, Offset, Size)};
}
// Not constexpr: a field helper given a field of the wrong size stops the
// compiler.
inline UINT8 FieldOfWrongSize() {
  return 0;
}
constexpr UINT8 SizeMustBe(UINT8 Size, UINT8 Expected) {
  return Size == Expected ? Size : FieldOfWrongSize();
}

// Offset and size of a node struct's field, as the helpers below take them:
// AutoField(FIELD(PCI_DEVICE_PATH, Device)).
#define FIELD(NODE, Member) OFFSET_OF(NODE, Member), sizeof(NODE::Member)

constexpr NODE_FIELD AutoField(UINT8 Offset, UINT8 Size) {
  return LayoutField(FieldAuto, Offset, Size);
}
constexpr NODE_FIELD WildcardField(UINT8 Offset, UINT8 Size) {
  return LayoutField(FieldWildcard, Offset, Size);
}
constexpr NODE_FIELD Auto64Field(UINT8 Offset, UINT8 Size) {
  return LayoutField(FieldAuto64, Offset, SizeMustBe(Size, 8));
}
constexpr NODE_FIELD BigEndian64Field(UINT8 Offset, UINT8 Size) {
  return LayoutField(FieldBigEndian64, Offset, SizeMustBe(Size, 8));
}
constexpr NODE_FIELD Hex64Field(UINT8 Offset, UINT8 Size) {
  return LayoutField(FieldHex64, Offset, SizeMustBe(Size, 8));
}
constexpr NODE_FIELD EisaIdField(UINT8 Offset, UINT8 Size) {
  return LayoutField(FieldEisaId, Offset, SizeMustBe(Size, 4));
}
constexpr NODE_FIELD GuidField(UINT8 Offset, UINT8 Size) {
  return LayoutField(FieldGuid, Offset, SizeMustBe(Size, 16));
}
constexpr NODE_FIELD Ipv4Field(UINT8 Offset, UINT8 Size) {
  return LayoutField(FieldIpv4, Offset, SizeMustBe(Size, 4));
}
constexpr NODE_FIELD Ipv6Field(UINT8 Offset, UINT8 Size) {
  return LayoutField(FieldIpv6, Offset, SizeMustBe(Size, 16));
}
constexpr NODE_LONG_FIELD HexBytesField(UINT8 Offset, UINT8 Size) {
  return LongLayoutField(FieldHexBytes, Offset, Size);
}
constexpr NODE_LONG_FIELD FixedField(UINT8 Offset, UINT8 Size, UINT8 Value) {
  SizeMustBe(Size, 1);
  return LongLayoutField(FieldFixed, Offset, Value);
}
// Field and the field after it, only when both their parameters are given.
constexpr NODE_FIELD BothGiven(NODE_FIELD Field) {
  return {static_cast<UINT8>(Field.Convert | FieldBothGiven), Field.Offset, Field.Size};
}

// A field with the bytes that follow it in the layout.
template <typename FIELD, UINTN Count> struct NODE_FIELD_WITH_BYTES {
  FIELD Field;
  UINT8 Bytes[Count];
};

// A field of a keyword value list (see KeywordValues), which follows it in the
// layout, its closing byte included.
template <UINTN Count>
constexpr NODE_FIELD_WITH_BYTES<NODE_FIELD, Count> KeywordField(UINT8 Offset, UINT8 Size,
                                                                const KEYWORD_LIST<Count> &List) {
  NODE_FIELD_WITH_BYTES<NODE_FIELD, Count> Field = {LayoutField(FieldKeyword, Offset, Size), {}};
  for (UINTN Index = 0; Index < Count; Index++)
    Field.Bytes[Index] = static_cast<UINT8>(List.Bytes[Index]);
  return Field;
}
// By the first character alone: KeywordValues(Keyword("D", 0), Keyword("N", 1)).
template <UINTN Count>
constexpr NODE_FIELD_WITH_BYTES<NODE_FIELD, Count> LetterField(UINT8 Offset, UINT8 Size,
                                                               const KEYWORD_LIST<Count> &List) {
  NODE_FIELD_WITH_BYTES<NODE_FIELD, Count> Field = KeywordField(Offset, SizeMustBe(Size, 1), List);
  Field.Field.Convert = FieldLetter | FieldSizeByte;
  return Field;
}
// A GUID that the node always holds.
constexpr NODE_FIELD_WITH_BYTES<NODE_LONG_FIELD, 16> ConstantGuidField(UINT8 Offset, UINT8 Size,
                                                                       const EFI_GUID &Guid) {
  NODE_FIELD_WITH_BYTES<NODE_LONG_FIELD, 16> Field = {
      LongLayoutField(FieldConstant, Offset, SizeMustBe(Size, 16)), {}};
  for (UINTN Index = 0; Index < 4; Index++)
    Field.Bytes[Index] = static_cast<UINT8>(Guid.Data1 >> (8 * Index));
  for (UINTN Index = 0; Index < 2; Index++) {
    Field.Bytes[4 + Index] = static_cast<UINT8>(Guid.Data2 >> (8 * Index));
    Field.Bytes[6 + Index] = static_cast<UINT8>(Guid.Data3 >> (8 * Index));
  }
  for (UINTN Index = 0; Index < 8; Index++)
    Field.Bytes[8 + Index] = Guid.Data4[Index];
  return Field;
}

// Not constexpr: a packed field whose size is no power of two up to 8 stops
// the compiler.
inline UINT8 NotAFieldSize() {
  return 0;
}
constexpr UINT8 SizeCode(const NODE_FIELD &Field) {
  UINT8 Convert = Field.Convert & FieldConvertMask;
  if (Convert == FieldGuid || Convert == FieldIpv4 || Convert == FieldIpv6) return 0;
  UINT8 Log2 = Field.Size == 1   ? 0
               : Field.Size == 2 ? 1
               : Field.Size == 4 ? 2
               : Field.Size == 8 ? 3
                                 : NotAFieldSize();
  return static_cast<UINT8>(Log2 << FieldSizeShift);
}

constexpr UINTN PutLayoutPiece(UINT8 *Out, const NODE_FIELD &Field) {
  Out[0] = static_cast<UINT8>((Field.Convert & ~FieldSizeByte) | SizeCode(Field));
  Out[1] = Field.Offset;
  return 2;
}
constexpr UINTN PutLayoutPiece(UINT8 *Out, const NODE_LONG_FIELD &Field) {
  Out[0] = Field.Convert;
  Out[1] = Field.Offset;
  Out[2] = Field.Size;
  return 3;
}
template <typename FIELD, UINTN Count>
constexpr UINTN PutLayoutPiece(UINT8 *Out, const NODE_FIELD_WITH_BYTES<FIELD, Count> &Piece) {
  UINTN Size = PutLayoutPiece(Out, Piece.Field);
  for (UINTN Index = 0; Index < Count; Index++)
    Out[Size + Index] = Piece.Bytes[Index];
  return Size + Count;
}

// Bytes that a piece takes in a packed layout.
template <typename PIECE> struct LAYOUT_PIECE {};
template <> struct LAYOUT_PIECE<NODE_FIELD> { static constexpr UINTN Size = 2; };
template <> struct LAYOUT_PIECE<NODE_LONG_FIELD> { static constexpr UINTN Size = 3; };
template <typename FIELD, UINTN Count> struct LAYOUT_PIECE<NODE_FIELD_WITH_BYTES<FIELD, Count>> {
  static constexpr UINTN Size = LAYOUT_PIECE<FIELD>::Size + Count;
};

// A layout with its fields one after the other, each field as long as its
// kind needs, as NodeFromLayout reads it. One of plain fields alone can be
// unpacked into its NODE_LAYOUT, to be changed before use.
template <UINTN Size, UINTN Count> struct NODE_LAYOUT_BYTES;

template <UINTN Count> struct NODE_LAYOUT {
  UINT8 TypeAndCount;
  UINT8 SubType;
  UINT8 Length;
  NODE_FIELD Fields[Count];
};

template <UINTN Size, UINTN Count> struct NODE_LAYOUT_BYTES {
  UINT8 Bytes[Size];

  constexpr operator NODE_LAYOUT<Count>() const {
    NODE_LAYOUT<Count> Layout = {Bytes[0], Bytes[1], Bytes[2], {}};
    UINTN At = 3;
    for (UINTN Index = 0; Index < Count; Index++) {
      UINT8 Code = Bytes[At];
      if ((Code & FieldSizeByte) != 0) {
        Layout.Fields[Index] = {Code, Bytes[At + 1], Bytes[At + 2]};
        At += 3;
      } else {
        UINT8 FieldSize = static_cast<UINT8>(1 << (Code >> FieldSizeShift & 3));
        Layout.Fields[Index] = {
            static_cast<UINT8>((Code & (FieldConvertMask | FieldBothGiven)) | FieldSizeByte),
            Bytes[At + 1], FieldSize};
        At += 2;
      }
    }
    return Layout;
  }
};

constexpr UINT8 LayoutHead(UINT8 Type, UINTN FieldCount) {
  return static_cast<UINT8>(Type | FieldCount << 3);
}

// The layout of NODE, a node struct whose size is the node's length.
template <typename NODE, typename... PIECES>
constexpr auto NodeLayout(UINT8 Type, UINT8 SubType, PIECES... Pieces) {
  static_assert(sizeof(NODE) < 256, "a fixed node length has eight bits");
  constexpr UINT8 Length = sizeof(NODE);
  constexpr UINTN Count = sizeof...(PIECES);
  static_assert(Count < 32, "the field count has five bits");
  static_assert(sizeof(NODE_FIELD) == 3 && sizeof(NODE_LONG_FIELD) == 3, "fields are bytes");
  NODE_LAYOUT_BYTES<(3 + ... + LAYOUT_PIECE<PIECES>::Size), Count> Layout = {};
  Layout.Bytes[0] = LayoutHead(Type, Count);
  Layout.Bytes[1] = SubType;
  Layout.Bytes[2] = Length;
  UINTN Offset = 3;
  ((Offset += PutLayoutPiece(Layout.Bytes + Offset, Pieces)), ...);
  return Layout;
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
template <UINTN Size, UINTN Count>
inline EFI_DEVICE_PATH_PROTOCOL *NodeFromLayout(CHAR16 *ParamText,
                                                const NODE_LAYOUT_BYTES<Size, Count> &Layout) {
  return NodeFromLayoutBytes(ParamText, Layout.Bytes);
}
template <UINTN Size, UINTN Count>
inline EFI_DEVICE_PATH_PROTOCOL *NodeFromLayout(CHAR16 **Cursor,
                                                const NODE_LAYOUT_BYTES<Size, Count> &Layout) {
  return NodeFromLayoutBytesAt(Cursor, Layout.Bytes);
}
