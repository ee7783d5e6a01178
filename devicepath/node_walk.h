// The one walk over the nodes of a binary path held in a bounded buffer.
#pragma once

#include "devicepath/device_path.h"

// The nodes of the path at Path, in order, as a range-for loop takes them:
//   for (const EFI_DEVICE_PATH_PROTOCOL *Node : DeviceNodes(Path, Size))
// Each node given lies whole inside the Size bytes and is at least a header
// long; the walk stops before the first that is not. It does not stop at an
// end node: a caller that wants only one instance, or one path of several,
// breaks there.
class DEVICE_NODE_RANGE {
public:
  class ITERATOR {
  public:
    ITERATOR(const UINT8 *Node, const UINT8 *End) : Node_(Node), End_(End) { SkipPartial(); }
    const EFI_DEVICE_PATH_PROTOCOL *operator*() const {
      return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Node_);
    }
    ITERATOR &operator++() {
      Node_ += NodeLength(**this);
      SkipPartial();
      return *this;
    }
    BOOLEAN operator!=(const ITERATOR &Other) const { return Node_ != Other.Node_; }

  private:
    // A node cut off by the bound, or shorter than its header, ends the walk.
    VOID SkipPartial() {
      UINTN Left = static_cast<UINTN>(End_ - Node_);
      if (Left < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
        Node_ = End_;
        return;
      }
      UINT16 Length = NodeLength(**this);
      if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Length > Left) Node_ = End_;
    }
    const UINT8 *Node_;
    const UINT8 *End_;
  };

  DEVICE_NODE_RANGE(const VOID *Path, UINTN Size)
      : Begin_(static_cast<const UINT8 *>(Path)), End_(Begin_ + Size) {}
  ITERATOR begin() const { return ITERATOR(Begin_, End_); }
  ITERATOR end() const { return ITERATOR(End_, End_); }

private:
  const UINT8 *Begin_;
  const UINT8 *End_;
};

inline DEVICE_NODE_RANGE DeviceNodes(const VOID *Path, UINTN Size) {
  return DEVICE_NODE_RANGE(Path, Size);
}

// Bytes from Path to Node, a node that a walk over Path gave.
inline UINTN NodeOffset(const VOID *Path, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return static_cast<UINTN>(reinterpret_cast<const UINT8 *>(Node) -
                            static_cast<const UINT8 *>(Path));
}
