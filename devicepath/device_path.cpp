#include "devicepath/device_path.h"

#include "base/memory.h"
#include "devicepath/device_path_node_check.h"

constexpr UINTN MaxUintn = ~static_cast<UINTN>(0);
constexpr UINT16 MinNodeLength = 4;

const EFI_DEVICE_PATH_PROTOCOL mEndDevicePath = {
    END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {END_DEVICE_PATH_LENGTH, 0}};

static BOOLEAN IsFilePathNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Type == MEDIA_DEVICE_PATH && Node->SubType == MEDIA_FILEPATH_DP;
}

// The name of a file path node must end in a zero CHAR16 inside the node.
static BOOLEAN LastChar16IsZero(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Node);
  UINT16 Length = NodeLength(Node);
  return Bytes[Length - 2] == 0 && Bytes[Length - 1] == 0;
}

EFI_DEVICE_PATH_PROTOCOL *NewDeviceNode(UINT8 Type, UINT8 SubType, UINT16 Length) {
  if (Length < MinNodeLength) return nullptr;
  EFI_DEVICE_PATH_PROTOCOL *Node = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(PoolAlloc(Length));
  if (Node == nullptr) return nullptr;
  ZeroBuffer(Node, Length);
  Node->Type = Type;
  Node->SubType = SubType;
  SetNodeLength(Node, Length);
  return Node;
}

BOOLEAN AddValidNodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node, UINTN *Total) {
  UINT16 Length = NodeLength(Node);
  if (Length < MinNodeLength) return FALSE;
  if (Length > MaxUintn - *Total) return FALSE;
  // No room left for an end node.
  if (*Total + Length > MaxUintn - END_DEVICE_PATH_LENGTH) return FALSE;
  if (IsFilePathNode(Node) && !LastChar16IsZero(Node)) return FALSE;
  *Total += Length;
  return TRUE;
}

BOOLEAN IsDevicePathValid(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (DevicePath == nullptr) return FALSE;
  UINTN Total = 0;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = DevicePath;; Node = NextNode(Node)) {
    if (IsEndEntire(Node)) return NodeLength(Node) == END_DEVICE_PATH_LENGTH;
    if (!AddValidNodeLength(Node, &Total)) return FALSE;
  }
}

UINTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (!IsDevicePathValid(DevicePath)) return 0;
  const EFI_DEVICE_PATH_PROTOCOL *Node = DevicePath;
  while (!IsEndEntire(Node))
    Node = NextNode(Node);
  return static_cast<UINTN>(reinterpret_cast<const UINT8 *>(Node) -
                            reinterpret_cast<const UINT8 *>(DevicePath)) +
         NodeLength(Node);
}

static EFI_DEVICE_PATH_PROTOCOL *CopyDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  UINTN Size = DevicePathSize(DevicePath);
  if (Size == 0) return nullptr;
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(PoolAllocCopy(Size, DevicePath));
}

EFI_DEVICE_PATH_PROTOCOL *AppendDevicePath(const EFI_DEVICE_PATH_PROTOCOL *FirstPath,
                                           const EFI_DEVICE_PATH_PROTOCOL *SecondPath) {
  if (FirstPath == nullptr) {
    return CopyDevicePath(SecondPath != nullptr ? SecondPath : &mEndDevicePath);
  }
  if (SecondPath == nullptr) return CopyDevicePath(FirstPath);
  UINTN FirstSize = DevicePathSize(FirstPath);
  UINTN SecondSize = DevicePathSize(SecondPath);
  if (FirstSize == 0 || SecondSize == 0) return nullptr;
  UINT8 *Path = static_cast<UINT8 *>(PoolAlloc(FirstSize + SecondSize - END_DEVICE_PATH_LENGTH));
  if (Path == nullptr) return nullptr;
  CopyBuffer(Path, FirstPath, FirstSize);
  // The second path's nodes go over the first path's end node.
  CopyBuffer(Path + FirstSize - END_DEVICE_PATH_LENGTH, SecondPath, SecondSize);
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path);
}

EFI_DEVICE_PATH_PROTOCOL *AppendDeviceNode(const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                           const EFI_DEVICE_PATH_PROTOCOL *DeviceNode) {
  if (DeviceNode == nullptr) return AppendDevicePath(DevicePath, nullptr);
  UINT16 Length = NodeLength(DeviceNode);
  // A shorter node would not even hold its own header: nothing past it is read.
  if (Length < MinNodeLength) return nullptr;
  UINT8 *NodePath =
      static_cast<UINT8 *>(PoolAlloc(static_cast<UINTN>(Length) + END_DEVICE_PATH_LENGTH));
  if (NodePath == nullptr) return nullptr;
  CopyBuffer(NodePath, DeviceNode, Length);
  CopyBuffer(NodePath + Length, &mEndDevicePath, END_DEVICE_PATH_LENGTH);
  EFI_DEVICE_PATH_PROTOCOL *Path =
      AppendDevicePath(DevicePath, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(NodePath));
  BootServices->FreePool(NodePath);
  return Path;
}
