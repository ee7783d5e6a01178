#include "devicepath/parsers/hardware_acpi.h"

#include "base/text_parse.h"
#include "devicepath/node_fields.h"
#include "devicepath/text_to_device_path.h"

// Largest data that still fits a 16-bit node length after the fixed part.
constexpr UINTN MaxTypedNodeData = 0xFFFF - 4;
constexpr UINTN MaxVendorNodeData = 0xFFFF - 20;

EFI_DEVICE_PATH_PROTOCOL *TypedNodeFromText(UINT8 Type, CHAR16 *ParamText) {
  CHAR16 *SubText = NextParam(&ParamText);
  CHAR16 *DataText = NextParam(&ParamText);
  UINTN DataSize = TextLength(DataText) / 2;
  if (DataSize > MaxTypedNodeData) return nullptr;
  UINT8 SubType = static_cast<UINT8>(ParseUintAuto(SubText));
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(Type, SubType, static_cast<UINT16>(4 + DataSize));
  if (Node == nullptr) return nullptr;
  ParseHexBytes(DataText, 2 * DataSize, NodeBytes(Node) + 4, DataSize);
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *VendorNodeFromText(CHAR16 *ParamText, UINT8 Type, UINT8 SubType) {
  CHAR16 *GuidText = NextParam(&ParamText);
  CHAR16 *DataText = NextParam(&ParamText);
  // An odd count rounds up: the last pair takes in the terminator and fails,
  // leaving the data zero while the length still counts it.
  UINTN DataSize = (TextLength(DataText) + 1) / 2;
  if (DataSize > MaxVendorNodeData) return nullptr;
  EFI_DEVICE_PATH_PROTOCOL *Node =
      NewDeviceNode(Type, SubType, static_cast<UINT16>(20 + DataSize));
  if (Node == nullptr) return nullptr;
  ParseGuid(GuidText, reinterpret_cast<EFI_GUID *>(NodeBytes(Node) + 4));
  ParseHexBytes(DataText, 2 * DataSize, NodeBytes(Node) + 20, DataSize);
  return Node;
}
