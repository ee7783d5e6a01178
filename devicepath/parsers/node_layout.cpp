#include "devicepath/parsers/node_layout.h"

#include "base/text_parse.h"
#include "devicepath/node_fields.h"
#include "devicepath/parsers/hardware_acpi.h"
#include "devicepath/parsers/param_text.h"
#include "devicepath/text_to_device_path.h"

// Converts the next parameter as Field says and stores it.
static VOID StoreLayoutField(UINT8 *Bytes, const UINT8 *Field, CHAR16 **Cursor) {
  UINT8 Convert = Field[0];
  UINT8 *Target = Bytes + Field[1];
  UINTN Size = Field[2];
  if (Convert == FieldFixed) {
    *Target = static_cast<UINT8>(Size);
    return;
  }
  CHAR16 *Text = NextParam(Cursor);
  UINT64 Value;
  switch (Convert) {
  case FieldGuid:
    StoreGuidText(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Bytes), Field[1], Text);
    return;
  case FieldHexBytes:
    ParseHexBytes(Text, 2 * Size, Target, Size);
    return;
  case FieldBigEndian64:
    StoreBigEndian64(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Bytes), Field[1], Auto64(Text));
    return;
  case FieldAuto64:
    Value = Auto64(Text);
    break;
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
  // Little-endian, cut to the field.
  for (UINTN Index = 0; Index < Size; Index++)
    Target[Index] = static_cast<UINT8>(Value >> (8 * Index));
}

EFI_DEVICE_PATH_PROTOCOL *NodeFromLayoutBytesAt(CHAR16 **Cursor, const UINT8 *Layout) {
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(Layout[0], Layout[1], Layout[2]);
  if (Node == nullptr) return nullptr;
  const UINT8 *Field = Layout + 4;
  for (UINTN Index = 0; Index < Layout[3]; Index++, Field += sizeof(NODE_FIELD)) {
    StoreLayoutField(NodeBytes(Node), Field, Cursor);
  }
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *NodeFromLayoutBytes(CHAR16 *ParamText, const UINT8 *Layout) {
  return NodeFromLayoutBytesAt(&ParamText, Layout);
}
