#include "tools/devpath_nodes.h"

#include <cstring>

#include "base/memory.h"
#include "devicepath/text_to_device_path.h"
#include "tools/text_format.h"

namespace devpath {
namespace {

constexpr const char *FilePath = FilePathKeyword;

// A file path node named by the keyword's whole text: the converter could
// not copy the parameters and fell back to a file path.
bool IsFallback(const EFI_DEVICE_PATH_PROTOCOL *Node, const std::u16string &NodeText) {
  if (Node->Type != MEDIA_DEVICE_PATH || Node->SubType != MEDIA_FILEPATH_DP) return false;
  const size_t NameSize = (NodeText.size() + 1) * sizeof(CHAR16);
  return NodeLength(Node) == 4 + NameSize &&
         std::memcmp(reinterpret_cast<const uint8_t *>(Node) + 4, NodeText.c_str(), NameSize) == 0;
}

} // namespace

// A row's keyword followed by '(' and a later ')'; anything else is a file path.
std::string KeywordOf(const CHAR16 *NodeText) {
  const std::u16string Text(NodeText);
  for (const DEVICE_NODE_PARSER *Row = mNodeParserTable; Row->Keyword != nullptr; Row++) {
    const std::u16string Keyword(Row->Keyword);
    if (Text.compare(0, Keyword.size(), Keyword) == 0 && Text.size() > Keyword.size() &&
        Text[Keyword.size()] == u'(' && Text.find(u')', Keyword.size()) != std::u16string::npos)
      return Utf16ToUtf8(Keyword);
  }
  return FilePath;
}

void ForEachNodeText(const std::u16string &Text,
                     const std::function<void(size_t Position, char16_t *NodeText)> &Visit) {
  std::u16string Copy = Text; // the splitter writes terminators into it
  CHAR16 *Cursor = Copy.data();
  CHAR16 End;
  for (size_t Position = 1;; Position++) {
    CHAR16 *NodeText = NextNodeText(&Cursor, &End);
    if (NodeText == nullptr) return;
    Visit(Position, NodeText);
  }
}

std::vector<LostNode> LostNodes(const std::u16string &Text) {
  std::vector<LostNode> Lost;
  ForEachNodeText(Text, [&Lost](size_t Position, CHAR16 *NodeText) {
    const std::string Keyword = KeywordOf(NodeText);
    EFI_DEVICE_PATH_PROTOCOL *Node = TextToDeviceNode(NodeText);
    if (Node == nullptr || (Keyword != FilePath && IsFallback(Node, NodeText)))
      Lost.push_back({Position, Keyword});
    if (Node != nullptr) PoolFree(Node);
  });
  return Lost;
}

} // namespace devpath
