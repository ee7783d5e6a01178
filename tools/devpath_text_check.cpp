#include "tools/devpath_text_check.h"

#include <cctype>

#include "devicepath/text_to_device_path.h"
#include "tools/devpath_nodes.h"
#include "tools/text_format.h"

namespace devpath {
namespace {

// Names that Linux tools print in place of the standard keyword; the file
// path node's text is its name alone, so File(NAME) maps to NAME.
struct Spelling {
  const char *Printed;
  const char *Standard;
};
constexpr Spelling OtherSpellings[] = {
    {"File", ""},
    {"FvVol", "Fv"},
    {"UartFlowControl", "UartFlowCtrl"},
};

bool IsNameChar(char16_t Unit) {
  return Unit < 0x80 && (std::isalnum(Unit) || Unit == u'-' || Unit == u'_');
}

// The length of the Name in "Name(...)", or 0 when the text has not that form.
size_t CallNameLength(const std::u16string &Text) {
  size_t Length = 0;
  while (Length < Text.size() && IsNameChar(Text[Length]))
    Length++;
  if (Length == 0 || Length >= Text.size() || Text[Length] != u'(' || Text.back() != u')') return 0;
  return Length;
}

bool SameIgnoringCase(const std::string &Left, const std::string &Right) {
  if (Left.size() != Right.size()) return false;
  for (size_t Index = 0; Index < Left.size(); Index++)
    if (std::tolower(static_cast<unsigned char>(Left[Index])) !=
        std::tolower(static_cast<unsigned char>(Right[Index])))
      return false;
  return true;
}

// The keyword that Name spells another way: a known spelling, or a keyword
// that differs in case only ("SCSI", "Ramdisk"). Null when none.
const char *StandardKeyword(const std::string &Name, std::string &Storage) {
  for (const Spelling &Row : OtherSpellings)
    if (Name == Row.Printed) return Row.Standard;
  for (const DEVICE_NODE_PARSER *Row = mNodeParserTable; Row->Keyword != nullptr; Row++) {
    Storage = Utf16ToUtf8(Row->Keyword);
    if (SameIgnoringCase(Storage, Name)) return Storage.c_str();
  }
  return nullptr;
}

std::string StandardText(const std::u16string &NodeText, size_t NameLength) {
  const std::string Name = Utf16ToUtf8(NodeText.substr(0, NameLength));
  const std::u16string Parameters =
      NodeText.substr(NameLength + 1, NodeText.size() - NameLength - 2);
  std::string Storage;
  const char *Keyword = StandardKeyword(Name, Storage);
  if (Keyword == nullptr) return "";
  if (*Keyword == 0) return Utf16ToUtf8(Parameters);
  return std::string(Keyword) + "(" + Utf16ToUtf8(Parameters) + ")";
}

} // namespace

std::vector<NonKeywordNode> NonKeywordNodes(const std::u16string &Text) {
  std::vector<NonKeywordNode> Found;
  // Only a text with a '(' can hold a node of the form Name(...).
  if (Text.find(u'(') == std::u16string::npos) return Found;
  ForEachNodeText(Text, [&Found](size_t Position, char16_t *NodeText) {
    if (KeywordOf(NodeText) != FilePathKeyword) return;
    const std::u16string Node(NodeText);
    const size_t NameLength = CallNameLength(Node);
    if (NameLength != 0)
      Found.push_back({Position, Utf16ToUtf8(Node), StandardText(Node, NameLength)});
  });
  return Found;
}

std::string NonKeywordLine(const NonKeywordNode &Node) {
  std::string Line = "node " + std::to_string(Node.Position) + " \"" +
                     EscapeForLine(Node.NodeText) +
                     "\" names no keyword and becomes a file path node of that text";
  if (!Node.Standard.empty())
    Line += "; the standard text is \"" + EscapeForLine(Node.Standard) + "\"";
  return Line;
}

} // namespace devpath
