// Node texts, row by row: each row names the node kind that it writes and
// how. A row with a layout writes the keyword and the layout's parameters
// from the node's fields (the very layout the keyword's parser reads), then
// any further parameters; a row without one writes the whole node text.
#pragma once

#include "devicepath/device_path.h"
#include "devicepath/formatters/text_out.h"
#include "devicepath/parsers/node_layout.h"

struct NODE_TEXT_ROW;

// Writes the text (or, after a layout, the further parameters, each with the
// ',' before it) of Node, Length bytes long. FALSE when the row cannot
// express the node; what it wrote is then dropped.
typedef BOOLEAN (*NODE_TEXT_WRITER)(TEXT_OUT *Out, const UINT8 *Node, UINTN Length,
                                    const NODE_TEXT_ROW *Row);

struct NODE_TEXT_ROW {
  UINT8 Type;
  UINT8 SubType;
  const CHAR16 *Keyword;    // with Layout: the keyword written before it
  const UINT8 *Layout;      // the keyword's parser layout, or null
  NODE_TEXT_WRITER Writer;  // further parameters, or the whole text; may be null with a layout
  UINT8 DecimalFields;      // bit i: layout field i as a decimal number, never as a keyword
  const CHAR8 *DefaultName; // a text no keyword list holds, for a keyword field's default value
  const VOID *Context;      // what the writer needs besides the node
  // The text always converts back to the node, so it is not checked: a layout
  // row that LayoutTextIsExact finds so, or a vendor row (GUID and hex data).
  // The ExactTextRows tests hold every such row.
  BOOLEAN TextIsExact;
};

// Whether a layout row writes every node that it accepts so that its parser
// gives the very node back, by the layout alone: no writer and no decimal
// field, every byte after the header in a field, and only fields whose text
// reads back as written (numbers as 0x hex, a wildcard one too, since the
// writer never leaves it empty; GUIDs, hex bytes, IPv4 addresses, fixed and
// constant bytes, which the writer only accepts as the layout stores them).
// Keyword, letter and paired fields, EISA ids and IPv6 addresses can be
// lossy and keep the check.
constexpr BOOLEAN LayoutTextIsExact(const UINT8 *Layout, NODE_TEXT_WRITER Writer,
                                    UINT8 DecimalFields) {
  if (Writer != nullptr || DecimalFields != 0) return FALSE;
  BOOLEAN Covered[256] = {};
  const UINT8 *Field = Layout + 3;
  for (UINTN Index = 0; Index < static_cast<UINTN>(Layout[0] >> 3); Index++) {
    LAYOUT_FIELD_READ Read = ReadLayoutField(Field);
    UINT8 Code = Read.Code;
    UINT8 Convert = Read.Convert;
    UINTN Offset = Read.Offset;
    const UINT8 *Next = Read.Next;
    UINTN Size = Read.Size;
    if ((Code & FieldBothGiven) != 0) return FALSE;
    if (Convert == FieldFixed) Size = 1; // the size byte is the stored value
    if (Convert == FieldConstant) Next += Size;
    BOOLEAN Number = Convert == FieldAuto || Convert == FieldWildcard ||
                     Convert == FieldBigEndian64 || Convert == FieldHex64;
    if (Number && Size > 8) return FALSE;
    if (!Number && Convert != FieldGuid && Convert != FieldHexBytes && Convert != FieldIpv4 &&
        Convert != FieldFixed && Convert != FieldConstant) {
      return FALSE;
    }
    for (UINTN Byte = Offset; Byte < Offset + Size && Byte < 256; Byte++)
      Covered[Byte] = TRUE;
    Field = Next;
  }
  for (UINTN Byte = 4; Byte < Layout[2]; Byte++) {
    if (!Covered[Byte]) return FALSE;
  }
  return TRUE;
}

template <typename LAYOUT>
constexpr NODE_TEXT_ROW LayoutRow(const CHAR16 *Keyword, const LAYOUT &Layout,
                                  NODE_TEXT_WRITER Writer = nullptr, UINT8 DecimalFields = 0,
                                  const CHAR8 *DefaultName = nullptr,
                                  const VOID *Context = nullptr) {
  return {static_cast<UINT8>(Layout.Bytes[0] & 7),
          Layout.Bytes[1],
          Keyword,
          Layout.Bytes,
          Writer,
          DecimalFields,
          DefaultName,
          Context,
          LayoutTextIsExact(Layout.Bytes, Writer, DecimalFields)};
}
constexpr NODE_TEXT_ROW WriterRow(UINT8 Type, UINT8 SubType, NODE_TEXT_WRITER Writer,
                                  const CHAR16 *Keyword = nullptr, const VOID *Context = nullptr) {
  return {Type, SubType, Keyword, nullptr, Writer, 0, nullptr, Context, FALSE};
}

// "Keyword(" and the parameters that Layout reads, from Node's fields; no
// ")". FALSE when a field cannot be written so that the layout reads it
// back: a fixed or constant field that the node does not hold, a keyword
// value that its list cannot give, a length other than the layout's.
BOOLEAN PutLayoutText(TEXT_OUT *Out, const CHAR16 *Keyword, const UINT8 *Layout, const UINT8 *Node,
                      UINTN Length, UINT8 DecimalFields = 0, const CHAR8 *DefaultName = nullptr);

// The keyword of a value list (see KeywordValue) whose value is Value, or
// null; the index-valued lists of KeywordIndex count from 0.
const CHAR8 *ValueKeyword(const CHAR8 *List, UINT64 Value);
const CHAR8 *IndexKeyword(const CHAR8 *Keywords, UINTN Index);
// A keyword of a list, up to its closing byte.
VOID PutKeyword(TEXT_OUT *Out, const CHAR8 *Keyword);

// An EISA id as the three letters and four hex digits it is made of where
// letters can spell it, else as a 0x number.
VOID PutEisaId(TEXT_OUT *Out, UINT32 Id);
// A vendor node: GUID, then its data, if any, as hex.
VOID PutVendorParams(TEXT_OUT *Out, const UINT8 *Node, UINTN Length);

// Row->Keyword(GUID[,data]): a vendor node of any family.
BOOLEAN PutVendorNodeText(TEXT_OUT *Out, const UINT8 *Node, UINTN Length, const NODE_TEXT_ROW *Row);
// Its row: GUID and hex data, which the vendor parsers read back whole.
constexpr NODE_TEXT_ROW VendorRow(UINT8 Type, UINT8 SubType, const CHAR16 *Keyword) {
  return {Type, SubType, Keyword, nullptr, PutVendorNodeText, 0, nullptr, nullptr, TRUE};
}

// Rows of each family, each list closed by a row of Type 0 and no writer.
extern const NODE_TEXT_ROW mHardwareAcpiTextRows[];
extern const NODE_TEXT_ROW mMessagingTextRows[];
extern const NODE_TEXT_ROW mMessagingUsbNetworkTextRows[];
extern const NODE_TEXT_ROW mMediaBbsTextRows[];

// The keyword of the parser table row whose parser is Parser.
const CHAR16 *ParserKeyword(EFI_DEVICE_PATH_PROTOCOL *(*Parser)(CHAR16 *), UINTN RowsAfter = 0);
