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
  CHAR16 Last;
  __builtin_memcpy(&Last, reinterpret_cast<const UINT8 *>(Node) + NodeLength(Node) - 2, 2);
  return Last == 0;
}

EFI_DEVICE_PATH_PROTOCOL *NewDeviceNode(UINT8 Type, UINT8 SubType, UINT16 Length) {
  if (Length < MinNodeLength) return nullptr;
  // The header as one little-endian word: Type, SubType, Length.
  UINT32 Header = Type | (SubType << 8) | (static_cast<UINT32>(Length) << 16);
  // Growing no buffer at all gives a zero-filled one.
  VOID *Node = PoolRealloc(0, Length, nullptr);
  if (Node != nullptr) __builtin_memcpy(Node, &Header, sizeof(Header));
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Node);
}

// The path walk and the text conversion share it.
SHARED_COPY BOOLEAN AddValidNodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node, UINTN *Total) {
  UINT16 Length = NodeLength(Node);
  if (Length < MinNodeLength) return FALSE;
  if (Length > MaxUintn - *Total) return FALSE;
  // No room left for an end node.
  if (*Total + Length > MaxUintn - END_DEVICE_PATH_LENGTH) return FALSE;
  if (IsFilePathNode(Node) && !LastChar16IsZero(Node)) return FALSE;
  *Total += Length;
  return TRUE;
}

// The nodes before the end node add up to its offset.
UINTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (DevicePath == nullptr) return 0;
  UINTN Total = 0;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = DevicePath;; Node = NextNode(Node)) {
    if (IsEndEntire(Node)) {
      return NodeLength(Node) == END_DEVICE_PATH_LENGTH ? Total + END_DEVICE_PATH_LENGTH : 0;
    }
    if (!AddValidNodeLength(Node, &Total)) return 0;
  }
}

// A valid path is at least its end node, so its size is never 0.
BOOLEAN IsDevicePathValid(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  return DevicePathSize(DevicePath) != 0;
}

EFI_DEVICE_PATH_PROTOCOL *AppendDevicePath(const EFI_DEVICE_PATH_PROTOCOL *FirstPath,
                                           const EFI_DEVICE_PATH_PROTOCOL *SecondPath) {
  // A missing path is the empty one: appending it gives a copy of the other.
  if (FirstPath == nullptr) FirstPath = &mEndDevicePath;
  if (SecondPath == nullptr) SecondPath = &mEndDevicePath;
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
  __builtin_memcpy(NodePath + Length, &mEndDevicePath, END_DEVICE_PATH_LENGTH);
  EFI_DEVICE_PATH_PROTOCOL *Path =
      AppendDevicePath(DevicePath, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(NodePath));
  PoolFree(NodePath);
  return Path;
}
