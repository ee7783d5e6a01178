// The nodes of a device path text that the converter drops: a node text that
// gives no node (its data too long for a node's 16-bit length) adds nothing
// to the path; the library allows it, the tool reports it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "uefi/device_path_protocol.h"

namespace devpath {

struct LostNode {
  size_t Position;     // from 1, in the order of the text's node texts
  std::string Keyword; // the node's keyword, or "file path"
};

// Calls Visit with each node text of Text (numbered from 1) as the
// library's splitter cuts them.
void ForEachNodeText(const std::u16string &Text,
                     const std::function<void(size_t Position, char16_t *NodeText)> &Visit);

constexpr const char *FilePathKeyword = "file path";

// The keyword the converter takes a node text for, or FilePathKeyword.
std::string KeywordOf(const char16_t *NodeText);

// Converts Text node by node with the library's own splitter and node
// conversion, on the pool the library's BootServices give.
std::vector<LostNode> LostNodes(const std::u16string &Text);

// True when the path holds a file path node. Path is a valid path.
bool HasFilePathNode(const EFI_DEVICE_PATH_PROTOCOL *Path);

// False only when Path, converted from Text, shows no sign of a lost node:
// it has one node for each node text and instance separator. Cheap, so that
// LostNodes runs only when this says true.
bool MayHaveLostNodes(const std::u16string &Text, const EFI_DEVICE_PATH_PROTOCOL *Path);

} // namespace devpath
