// Field stores shared by the node parsers. Node fields are packed after the
// header with no alignment, so every store goes through __builtin_memcpy.
// The one-instruction stores are inline; those with a loop have one copy.
#pragma once

#include "devicepath/device_path.h"

inline UINT8 *NodeBytes(EFI_DEVICE_PATH_PROTOCOL *Node) {
  return reinterpret_cast<UINT8 *>(Node);
}

inline VOID StoreU8(EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Offset, UINT64 Value) {
  NodeBytes(Node)[Offset] = static_cast<UINT8>(Value);
}
inline VOID StoreU16(EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Offset, UINT64 Value) {
  UINT16 Field = static_cast<UINT16>(Value);
  __builtin_memcpy(NodeBytes(Node) + Offset, &Field, 2);
}
inline VOID StoreU32(EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Offset, UINT64 Value) {
  UINT32 Field = static_cast<UINT32>(Value);
  __builtin_memcpy(NodeBytes(Node) + Offset, &Field, 4);
}
inline VOID StoreU64(EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Offset, UINT64 Value) {
  __builtin_memcpy(NodeBytes(Node) + Offset, &Value, 8);
}
// Most significant byte first.
VOID StoreBigEndian64(EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Offset, UINT64 Value);
inline VOID StoreGuid(EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Offset, const EFI_GUID *Guid) {
  __builtin_memcpy(NodeBytes(Node) + Offset, Guid, sizeof(EFI_GUID));
}
// The GUID that Text gives; a text that is no GUID leaves the field as it is.
VOID StoreGuidText(EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Offset, const CHAR16 *Text);
// One byte per character: the low 8 bits of each CHAR16.
VOID StoreNarrowText(EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Offset, const CHAR16 *Text, UINTN Count);
