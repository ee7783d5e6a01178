// Node texts that look like a keyword node, Name(...), but name no keyword:
// the converter makes each a file path node holding the whole text, which
// is rarely what a text pasted from another tool meant.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace devpath {

struct NonKeywordNode {
  size_t Position;      // from 1, in the order of the text's node texts
  std::string NodeText; // UTF-8, as written
  std::string Standard; // the standard text for a known spelling, or empty
};

std::vector<NonKeywordNode> NonKeywordNodes(const std::u16string &Text);

// One line for stderr: the node, what it becomes and, when known, the
// standard text.
std::string NonKeywordLine(const NonKeywordNode &Node);

} // namespace devpath
