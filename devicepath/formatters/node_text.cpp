/*
 * Writes a node's text by walking the byte-coded layout of its keyword, one field after another.
 * PutLayoutText matches the node's header, then PutLayoutField writes each parameter and returns
 * the address of the next field, or null when the text cannot express the node. Keyword lists are
 * packed bytes in which the byte that ends a keyword is also its value, so the list helpers pass a
 * cursor along from one closing byte to the next. Nothing is kept between calls, and a failure
 * leaves the partial text in Out for the caller to drop.
 */
#include "devicepath/formatters/node_text.h"

#include "devicepath/parsers/node_layout.h"
#include "devicepath/parsers/param_text.h"
#include "devicepath/text_to_device_path.h"

// The cast matters where CHAR8 is signed: a byte of 0x80 or more would be negative and would pass
// for a closing byte.
static BOOLEAN ClosesKeyword(CHAR8 Byte) {
  return static_cast<UINT8>(Byte) < 0x20;
}

VOID PutKeyword(TEXT_OUT *Out, const CHAR8 *Keyword) {
  for (; !ClosesKeyword(*Keyword); Keyword++)
    PutChar(Out, static_cast<UINT8>(*Keyword));
}

// Walks a list's keywords; List is left at the byte that closes the list.
static const CHAR8 *NextKeyword(const CHAR8 **List) {
  const CHAR8 *Keyword = *List;
  // An empty keyword ends the list. Callers must therefore step over each closing byte before the
  // next call, or the list seems to end early.
  if (ClosesKeyword(*Keyword)) return nullptr;
  while (!ClosesKeyword(**List))
    (*List)++;
  return Keyword;
}

// After NextKeyword, List points at the closing byte, which is compared as the value. Values of
// 0x20 and above can never match, and comparing in 64 bits keeps 0x101 from matching 1.
const CHAR8 *ValueKeyword(const CHAR8 *List, UINT64 Value) {
  for (const CHAR8 *Keyword; (Keyword = NextKeyword(&List)) != nullptr; List++) {
    if (static_cast<UINT8>(*List) == Value) return Keyword;
  }
  return nullptr;
}

// Counts positions and ignores the closing bytes' values. An index past the end gives null, which
// PutKeyword does not accept.
const CHAR8 *IndexKeyword(const CHAR8 *Keywords, UINTN Index) {
  for (const CHAR8 *Keyword; (Keyword = NextKeyword(&Keywords)) != nullptr; Keywords++) {
    if (Index-- == 0) return Keyword;
  }
  return nullptr;
}

// The byte after a value list's closing byte; *Default is that closing byte.
static const UINT8 *SkipValueList(const UINT8 *List, UINT8 *Default) {
  const CHAR8 *Cursor = reinterpret_cast<const CHAR8 *>(List);
  // Stops on the byte that closes the whole list, which doubles as the field's default.
  while (NextKeyword(&Cursor) != nullptr)
    Cursor++;
  *Default = static_cast<UINT8>(*Cursor);
  return reinterpret_cast<const UINT8 *>(Cursor + 1);
}

// The low 16 bits hold three 5-bit letters, A being 1, with the first letter highest; the high 16
// bits are the product number. For example, 0x0A0341D0 has letters 16, 14, 16 and product 0x0A03,
// giving PNP0A03.
VOID PutEisaId(TEXT_OUT *Out, UINT32 Id) {
  // Bit 15 belongs to no letter, so an id that has it set can only be written as a number.
  BOOLEAN Spelled = (Id & 0x8000) == 0;
  for (UINTN Shift = 0; Shift <= 10; Shift += 5) {
    UINT32 Letter = (Id >> Shift) & 0x1F;
    if (Letter == 0 || Letter > 26) Spelled = FALSE;
  }
  if (!Spelled) {
    PutHexNumber(Out, Id);
    return;
  }
  // Shift is unsigned, so the loop must leave at 0 before the subtraction wraps.
  for (UINTN Shift = 10;; Shift -= 5) {
    PutChar(Out, static_cast<CHAR16>(u'A' - 1 + ((Id >> Shift) & 0x1F)));
    if (Shift == 0) break;
  }
  PutHexDigits(Out, Id >> 16, 4);
}

VOID PutVendorParams(TEXT_OUT *Out, const UINT8 *Node, UINTN Length) {
  PutGuid(Out, Node + OFFSET_OF(VENDOR_DEVICE_PATH, Guid));
  if (Length == sizeof(VENDOR_DEVICE_PATH)) return;
  PutChar(Out, u',');
  PutHexBytes(Out, Node + sizeof(VENDOR_DEVICE_PATH), Length - sizeof(VENDOR_DEVICE_PATH));
}

// Writes one field's parameter; returns the next field, or null when the
// node cannot be written so.
static const UINT8 *PutLayoutField(TEXT_OUT *Out, const UINT8 *Field, const UINT8 *Node,
                                   BOOLEAN *First, BOOLEAN Decimal, const CHAR8 *DefaultName) {
  LAYOUT_FIELD_READ Read = ReadLayoutField(Field);
  UINT8 Convert = Read.Convert;
  const UINT8 *Bytes = Node + Read.Offset;
  const UINT8 *Next = Read.Next;
  // For FieldFixed this is the byte value that the node must hold, not a width.
  UINTN Size = Read.Size;
  // No parameter for these: the node must hold what the layout stores.
  if (Convert == FieldFixed) return *Bytes == Size ? Next : nullptr;
  if (Convert == FieldConstant) {
    for (UINTN Index = 0; Index < Size; Index++) {
      if (Bytes[Index] != Next[Index]) return nullptr;
    }
    // The constant's bytes follow the field's entry in the layout and must be skipped to reach the
    // next field.
    return Next + Size;
  }
  // Reached only by fields that have a parameter, so fixed and constant fields add no comma.
  if (!*First) PutChar(Out, u',');
  *First = FALSE;
  switch (Convert) {
  case FieldGuid:
    PutGuid(Out, Bytes);
    return Next;
  case FieldHexBytes:
    PutHexBytes(Out, Bytes, Size);
    return Next;
  case FieldIpv4:
    PutIpv4(Out, Bytes);
    return Next;
  case FieldIpv6:
    PutIpv6(Out, Bytes);
    return Next;
  case FieldEisaId:
    PutEisaId(Out, static_cast<UINT32>(ReadLittleEndian(Bytes, 4)));
    return Next;
  case FieldBigEndian64:
    PutHexNumber(Out, ReadBigEndian(Bytes, 8));
    return Next;
  default:
    break;
  }
  UINT64 Value = ReadLittleEndian(Bytes, Size);
  if (Convert == FieldKeyword || Convert == FieldLetter) {
    UINT8 Default;
    const CHAR8 *List = reinterpret_cast<const CHAR8 *>(Next);
    Next = SkipValueList(Next, &Default);
    // The list has been skipped already, since even a decimal field must get past it to find the
    // next one.
    const CHAR8 *Keyword = Decimal ? nullptr : ValueKeyword(List, Value);
    if (Keyword != nullptr) {
      // A letter field matches the first character alone.
      if (Convert == FieldLetter) {
        PutChar(Out, static_cast<UINT8>(*Keyword));
      } else {
        PutKeyword(Out, Keyword);
      }
      return Next;
    }
    if (Default != KeywordNumber) {
      // Any text that is no keyword gives the default; nothing else is left.
      if (Value != Default) return nullptr;
      // Without a DefaultName the parameter stays empty, its comma already written.
      if (DefaultName != nullptr) PutAscii(Out, DefaultName);
      return Next;
    }
  }
  if (Decimal) {
    PutDecimal(Out, Value);
  } else {
    PutHexNumber(Out, Value);
  }
  return Next;
}

BOOLEAN PutLayoutText(TEXT_OUT *Out, const CHAR16 *Keyword, const UINT8 *Layout, const UINT8 *Node,
                      UINTN Length, UINT8 DecimalFields, const CHAR8 *DefaultName) {
  // Layout byte 0 packs the type in its low 3 bits and the field count above them: 0x12 is type 2
  // with 2 fields. Bytes 1 and 2 are the subtype and the exact node length.
  if (Node[0] != (Layout[0] & 7) || Node[1] != Layout[1] || Length != Layout[2]) return FALSE;
  PutText(Out, Keyword);
  PutChar(Out, u'(');
  BOOLEAN First = TRUE;
  const UINT8 *Field = Layout + 3;
  for (UINTN Index = 0; Index < static_cast<UINTN>(Layout[0] >> 3); Index++) {
    // DecimalFields covers the first 8 fields; for later ones the shift yields 0, so they are
    // never forced to decimal.
    Field =
        PutLayoutField(Out, Field, Node, &First, (DecimalFields >> Index & 1) != 0, DefaultName);
    if (Field == nullptr) return FALSE;
  }
  return TRUE;
}

// Finds the first row with this parser, then steps RowsAfter rows on, which serves a parser whose
// keywords stand in consecutive rows. The offset is not checked against the table's end.
const CHAR16 *ParserKeyword(EFI_DEVICE_PATH_PROTOCOL *(*Parser)(CHAR16 *), UINTN RowsAfter) {
  for (const DEVICE_NODE_PARSER *Row = mNodeParserTable; Row->Keyword != nullptr; Row++) {
    if (Row->Parser == Parser) return Row[RowsAfter].Keyword;
  }
  return nullptr;
}
