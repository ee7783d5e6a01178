// Conversion of binary device paths into their UEFI text form, the reverse of
// TextToDevicePath: for every valid path, the text converts back to the very
// same bytes.
#pragma once

#include "devicepath/device_path.h"

// Why a buffer holds no valid device path.
enum DEVICE_PATH_FAULT : UINT8 {
  PathFaultNone,
  PathFaultShortNode,        // a node Length below 4
  PathFaultPastBuffer,       // a node (or its header) runs past the buffer
  PathFaultUnterminatedName, // a file path node whose last CHAR16 is not zero
  PathFaultEndLength,        // an end-of-entire-path node whose Length is not 4
};

// The size of the valid device path at the start of Buffer, read within
// Size bytes only, end-of-entire-path node included; 0 when there is none,
// and then Fault and FaultOffset (either may be null) say why and at which
// node. Bytes after the end node are not looked at.
UINTN BoundedDevicePathSize(const VOID *Buffer, UINTN Size, DEVICE_PATH_FAULT *Fault,
                            UINTN *FaultOffset);

// The text of the device path at the start of Buffer (Size bytes at most
// read): a new pool text owned by the caller, released with PoolFree. Null
// for a buffer that holds no valid path, or when the pool has no room. The
// path of the end node alone is "/", the shortest text that gives it.
CHAR16 *DevicePathToText(const VOID *Buffer, UINTN Size);

// The text of one node that is not an end-of-entire-path node, Length bytes
// (at least 4) at Node, appended to the text. It converts back to the node
// byte for byte with TextToDeviceNode and stands alone as one node text of a
// path. The specific keyword where one fits, else the generic form of its
// type.
struct TEXT_OUT;
VOID PutNodeText(TEXT_OUT *Out, const UINT8 *Node, UINTN Length);
