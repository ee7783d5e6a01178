#include "tools/devpath_nodes.h"

#include <cstring>

#include "base/memory.h"
#include "devicepath/text_to_device_path.h"
#include "tools/text_format.h"

namespace devpath {
namespace {

constexpr const char *FilePath = FilePathKeyword;

} // namespace

bool HasFilePathNode(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  for (const auto *Node = reinterpret_cast<const uint8_t *>(Path);;) {
    const auto *Header = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Node);
    if (Header->Type == END_DEVICE_PATH_TYPE && Header->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE)
      return false;
    if (Header->Type == MEDIA_DEVICE_PATH && Header->SubType == MEDIA_FILEPATH_DP) return true;
    const size_t Length = NodeLength(Header);
    if (Length < 4) return false;
    Node += Length;
  }
}

bool MayHaveLostNodes(const std::u16string &Text, const EFI_DEVICE_PATH_PROTOCOL *Path) {
  std::u16string Copy = Text; // the splitter writes terminators into it
  CHAR16 *Cursor = Copy.data();
  CHAR16 End;
  size_t Expected = 0;
  while (NextNodeText(&Cursor, &End) != nullptr)
    Expected += End == u',' ? 2 : 1;
  size_t Found = 0;
  const auto *Node = reinterpret_cast<const uint8_t *>(Path);
  for (;; Found++) {
    const auto *Header = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Node);
    const size_t Length = NodeLength(Header);
    if (Header->Type == END_DEVICE_PATH_TYPE && Header->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE)
      break;
    if (Length < 4) return true;
    Node += Length;
  }
  return Found != Expected;
}

// A row's keyword followed by '(' and a later ')'; anything else is a file
// path. Compared in place: the batch converter asks this of every node.
std::string KeywordOf(const CHAR16 *NodeText) {
  for (const DEVICE_NODE_PARSER *Row = mNodeParserTable; Row->Keyword != nullptr; Row++) {
    const CHAR16 *Keyword = Row->Keyword;
    size_t Length = 0;
    while (Keyword[Length] != 0 && NodeText[Length] == Keyword[Length])
      Length++;
    if (Keyword[Length] != 0 || NodeText[Length] != u'(') continue;
    for (const CHAR16 *Rest = NodeText + Length; *Rest != 0; Rest++)
      if (*Rest == u')') return Utf16ToUtf8(Keyword);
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
    EFI_DEVICE_PATH_PROTOCOL *Node = TextToDeviceNode(NodeText);
    if (Node == nullptr) Lost.push_back({Position, KeywordOf(NodeText)});
    if (Node != nullptr) PoolFree(Node);
  });
  return Lost;
}

} // namespace devpath
