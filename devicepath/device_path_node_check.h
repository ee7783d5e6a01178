// The check that the path walk makes of each node, shared with the text
// conversion, which builds its path in place and must accept exactly the
// nodes that a valid path may hold.
#pragma once

#include "devicepath/device_path.h"

// Node is any node but the end of the entire path, and *Total the length of
// the nodes before it. FALSE where the path would be invalid there; else the
// node's Length is added to *Total.
BOOLEAN AddValidNodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node, UINTN *Total);
