// Binary device path nodes and paths. Every node and path returned is a new
// pool allocation owned by the caller; inputs are never modified.
#pragma once

#include "uefi/device_path_protocol.h"
#include "uefi/guid.h"
#include "uefi/status.h"

extern const EFI_DEVICE_PATH_PROTOCOL mEndDevicePath;

// Unaligned access to the Length field.
inline UINT16 NodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  UINT16 Length; // both targets are little-endian
  __builtin_memcpy(&Length, Node->Length, sizeof(Length));
  return Length;
}
inline VOID SetNodeLength(EFI_DEVICE_PATH_PROTOCOL *Node, UINT16 Length) {
  Node->Length[0] = static_cast<UINT8>(Length);
  Node->Length[1] = static_cast<UINT8>(Length >> 8);
}
inline const EFI_DEVICE_PATH_PROTOCOL *NextNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const UINT8 *>(Node) +
                                                            NodeLength(Node));
}
inline BOOLEAN IsEndEntire(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

EFI_DEVICE_PATH_PROTOCOL *NewDeviceNode(UINT8 Type, UINT8 SubType, UINT16 Length);
UINTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
BOOLEAN IsDevicePathValid(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
EFI_DEVICE_PATH_PROTOCOL *AppendDevicePath(const EFI_DEVICE_PATH_PROTOCOL *FirstPath,
                                           const EFI_DEVICE_PATH_PROTOCOL *SecondPath);
EFI_DEVICE_PATH_PROTOCOL *AppendDeviceNode(const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                           const EFI_DEVICE_PATH_PROTOCOL *DeviceNode);
