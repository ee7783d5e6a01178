/*
 * Builds a device path node by walking a byte layout and the parameter text side by side. The
 * layout's head sizes the node; then each field moves the layout pointer on and, unless its value
 * is built in, takes one parameter from the cursor. Fields must therefore stand in text order,
 * whatever their offsets.
 */
#include "devicepath/parsers/node_layout.h"

#include "base/memory.h"
#include "base/text_parse.h"
#include "devicepath/node_fields.h"
#include "devicepath/parsers/eisa_id.h"
#include "devicepath/parsers/param_text.h"

// Converts the next parameter as Field says and stores it. Returns the next
// field, or null when the node takes no more fields.
static const UINT8 *StoreLayoutField(EFI_DEVICE_PATH_PROTOCOL *Node, const UINT8 *Field,
                                     CHAR16 **Cursor) {
  LAYOUT_FIELD_READ Read = ReadLayoutField(Field);
  UINT8 Code = Read.Code;
  UINT8 Convert = Read.Convert;
  UINT8 *Target = NodeBytes(Node) + Read.Offset;
  UINTN Size = Read.Size;
  const UINT8 *Next = Read.Next;
  // Both built-in kinds return before NextParam, so they use up no parameter.
  if (Convert == FieldFixed) {
    *Target = static_cast<UINT8>(Size);
    return Next;
  }
  if (Convert == FieldConstant) {
    CopyBuffer(Target, Next, Size);
    return Next + Size;
  }
  CHAR16 *Text = NextParam(Cursor);
  if ((Code & FieldBothGiven) != 0) {
    CHAR16 Following = **Cursor;
    // The cursor now stands at the following parameter, so an end or a comma there means it is
    // empty. Null ends the caller's loop.
    if (Text[0] == 0 || Following == 0 || Following == u',') return nullptr;
  }
  UINT64 Value;
  // A text that does not convert writes nothing: the field stays zero.
  switch (Convert) {
  case FieldGuid:
    StoreGuidText(Node, Field[1], Text);
    return Next;
  case FieldHexBytes:
    (VOID) ParseHexBytes(Text, 2 * Size, Target, Size);
    return Next;
  case FieldIpv4:
    (VOID) ParseIpv4Address(Text, reinterpret_cast<EFI_IPv4_ADDRESS *>(Target));
    return Next;
  case FieldIpv6:
    (VOID) ParseIpv6Address(Text, reinterpret_cast<EFI_IPv6_ADDRESS *>(Target));
    return Next;
  case FieldKeyword:
  case FieldLetter: {
    const CHAR8 *List = reinterpret_cast<const CHAR8 *>(Next);
    // Moves List past the value list, where the next field begins.
    Value = KeywordValue(&List, Text, Convert == FieldLetter);
    Next = reinterpret_cast<const UINT8 *>(List);
    break;
  }
  case FieldHex64:
    Value = ParseHex64(Text);
    break;
  case FieldEisaId:
    Value = ParseEisaId(Text);
    break;
  case FieldWildcard:
    if (Text[0] == 0) {
      Value = ~0ULL;
      break;
    }
    [[fallthrough]];
  default:
    Value = ParseUintAuto(Text);
    break;
  }
  // Little-endian, cut to the field; most significant byte first 8 bytes.
  if (Convert == FieldBigEndian64) Value = __builtin_bswap64(Value);
  // 0x1234 in two bytes is stored as 34 12; an all-ones wildcard becomes 0xFFFF.
  for (; Size != 0; Size--, Value >>= 8)
    *Target++ = static_cast<UINT8>(Value);
  return Next;
}

// The first byte packs type and count: type 3 with one field is 3 | 1 << 3 = 0x0B.
EFI_DEVICE_PATH_PROTOCOL *NodeFromLayoutBytesAt(CHAR16 **Cursor, const UINT8 *Layout) {
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(Layout[0] & 7, Layout[1], Layout[2]);
  if (Node == nullptr) return nullptr;
  const UINT8 *Field = Layout + 3;
  for (UINTN Count = Layout[0] >> 3; Count != 0 && Field != nullptr; Count--)
    Field = StoreLayoutField(Node, Field, Cursor);
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *NodeFromLayoutBytes(CHAR16 *ParamText, const UINT8 *Layout) {
  return NodeFromLayoutBytesAt(&ParamText, Layout);
}
