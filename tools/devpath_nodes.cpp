/*
 * Finds the node texts of a device path text that convert to no node. MayHaveLostNodes only
 * compares counts, while LostNodes converts each node text and records those that give null, under
 * the name that KeywordOf finds. Both cut the text with NextNodeText, on a copy.
 */
#include "tools/devpath_nodes.h"

#include "base/memory.h"
#include "devicepath/node_walk.h"
#include "devicepath/text_to_device_path.h"
#include "tools/text_format.h"

namespace devpath {
namespace {

constexpr const char *FilePath = FilePathKeyword;

} // namespace

bool HasFilePathNode(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  for (const EFI_DEVICE_PATH_PROTOCOL *Node : DeviceNodes(Path, DevicePathSize(Path)))
    if (Node->Type == MEDIA_DEVICE_PATH && Node->SubType == MEDIA_FILEPATH_DP) return true;
  return false;
}

bool MayHaveLostNodes(const std::u16string &Text, const EFI_DEVICE_PATH_PROTOCOL *Path) {
  std::u16string Copy = Text; // the splitter writes terminators into it
  CHAR16 *Cursor = Copy.data();
  CHAR16 End;
  size_t Expected = 1; // the end node
  // A comma ends an instance and so stands for one more node: "A/B,C" expects 1 + 1 + 2 + 1 = 5.
  while (NextNodeText(&Cursor, &End) != nullptr)
    Expected += End == u',' ? 2 : 1;
  size_t Found = 0;
  for ([[maybe_unused]] const EFI_DEVICE_PATH_PROTOCOL *Node :
       DeviceNodes(Path, DevicePathSize(Path)))
    Found++;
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
    // The whole keyword must match with '(' right after it, so a longer name that merely starts
    // with a keyword is not taken for it.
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
    // NodeText points into Copy, so Visit must not keep the pointer after it returns.
    Visit(Position, NodeText);
  }
}

std::vector<LostNode> LostNodes(const std::u16string &Text) {
  std::vector<LostNode> Lost;
  ForEachNodeText(Text, [&Lost](size_t Position, CHAR16 *NodeText) {
    EFI_DEVICE_PATH_PROTOCOL *Node = TextToDeviceNode(NodeText);
    if (Node == nullptr) Lost.push_back({Position, KeywordOf(NodeText)});
    // The node was built only to see whether it can be, so it goes back to the pool at once.
    if (Node != nullptr) PoolFree(Node);
  });
  return Lost;
}

} // namespace devpath
