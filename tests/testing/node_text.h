// Converting texts in tests and reading the results back as bytes.
#pragma once

#include <string>
#include <vector>

#include "devicepath/text_to_device_path.h"
#include "tests/testing/pool_environment.h"

namespace testing_env {

// One node text through TextToDeviceNode; empty when it gives no node.
inline std::vector<uint8_t> ConvertNode(const std::u16string &Text) {
  EFI_DEVICE_PATH_PROTOCOL *Node = TextToDeviceNode(Text.c_str());
  if (Node == nullptr) return {};
  std::vector<uint8_t> Bytes = BytesOf(Node, NodeLength(Node));
  BootServices->FreePool(Node);
  return Bytes;
}

// A whole path text through TextToDevicePath; empty when it gives null.
inline std::vector<uint8_t> ConvertPath(const std::u16string &Text) {
  EFI_DEVICE_PATH_PROTOCOL *Path = TextToDevicePath(Text.c_str());
  if (Path == nullptr) return {};
  std::vector<uint8_t> Bytes = BytesOf(Path, DevicePathSize(Path));
  BootServices->FreePool(Path);
  return Bytes;
}

struct NodeCase {
  std::string Text;     // ASCII node text
  std::string Expected; // hex bytes of the whole node, "" for no node
};

} // namespace testing_env
