#include "devicepath/text_to_device_path.h"

#include "base/memory.h"
#include "base/text_parse.h"
#include "devicepath/device_path_node_check.h"
#include "devicepath/node_fields.h"
#include "devicepath/parsers/hardware_acpi.h"
#include "devicepath/parsers/media_bbs.h"
#include "devicepath/parsers/messaging.h"
#include "devicepath/parsers/messaging_usb_network.h"

// Each family header lists its own rows, so the families grow without
// touching this table.
// clang-format off
#define NODE_PARSER_ROW(Keyword, Parser) {Keyword, Parser},
const DEVICE_NODE_PARSER mNodeParserTable[] = {
    HARDWARE_ACPI_NODE_PARSERS(NODE_PARSER_ROW) MESSAGING_NODE_PARSERS(NODE_PARSER_ROW)
    MESSAGING_USB_NETWORK_NODE_PARSERS(NODE_PARSER_ROW) MEDIA_BBS_NODE_PARSERS(NODE_PARSER_ROW)
    {nullptr, nullptr}};
#undef NODE_PARSER_ROW
// clang-format on

// The longest name whose node length (header, name, terminator) fits 16 bits.
constexpr UINTN MaxFilePathChars = (0xFFFF - 4) / sizeof(CHAR16) - 1;

__attribute__((noinline)) static CHAR16 *CopyText(const CHAR16 *Text) {
  UINTN Size = (TextLength(Text) + 1) * sizeof(CHAR16);
  return static_cast<CHAR16 *>(PoolAllocCopy(Size, Text));
}

static VOID FreeIfAny(VOID *Buffer) {
  if (Buffer != nullptr) BootServices->FreePool(Buffer);
}

CHAR16 *NextParam(CHAR16 **List) {
  CHAR16 *Param = *List;
  CHAR16 *Cursor = Param;
  while (*Cursor != 0 && *Cursor != u',')
    Cursor++;
  if (*Cursor == u',') {
    *Cursor = 0;
    Cursor++;
  }
  *List = Cursor;
  return Param;
}

EFI_DEVICE_PATH_PROTOCOL *FilePathNodeFromText(const CHAR16 *TextDeviceNode) {
  if (TextDeviceNode == nullptr) return nullptr;
  UINTN Count = BoundedStrLen(TextDeviceNode, MaxFilePathChars + 1);
  // Its length would not fit the node's 16-bit Length field.
  if (Count > MaxFilePathChars) return nullptr;
  UINTN NameSize = (Count + 1) * sizeof(CHAR16);
  EFI_DEVICE_PATH_PROTOCOL *Node =
      NewDeviceNode(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, static_cast<UINT16>(4 + NameSize));
  if (Node == nullptr) return nullptr;
  // The node is zero-filled, so the terminator is already in place.
  CopyBuffer(NodeBytes(Node) + 4, TextDeviceNode, Count * sizeof(CHAR16));
  return Node;
}

// The parameter text of Row in NodeText as a new writable copy, or null when
// the row does not match (or the copy cannot be made).
static CHAR16 *ParamTextForRow(const DEVICE_NODE_PARSER *Row, const CHAR16 *NodeText) {
  UINTN Index = 0;
  for (; Row->Keyword[Index] != 0; Index++) {
    if (NodeText[Index] != Row->Keyword[Index]) return nullptr;
  }
  if (NodeText[Index] != u'(') return nullptr;
  const CHAR16 *Params = NodeText + Index + 1;
  UINTN Count = 0;
  while (Params[Count] != u')') {
    if (Params[Count] == 0) return nullptr;
    Count++;
  }
  CHAR16 *ParamText = static_cast<CHAR16 *>(PoolAllocCopy((Count + 1) * sizeof(CHAR16), Params));
  if (ParamText == nullptr) return nullptr;
  ParamText[Count] = 0;
  return ParamText;
}

EFI_DEVICE_PATH_PROTOCOL *TextToDeviceNode(const CHAR16 *TextDeviceNode) {
  if (TextDeviceNode == nullptr || TextDeviceNode[0] == 0) return nullptr;
  CHAR16 *NodeText = CopyText(TextDeviceNode);
  if (NodeText == nullptr) return nullptr;
  EFI_DEVICE_PATH_PROTOCOL *Node = nullptr;
  const DEVICE_NODE_PARSER *Row = mNodeParserTable;
  for (; Row->Keyword != nullptr; Row++) {
    CHAR16 *ParamText = ParamTextForRow(Row, NodeText);
    if (ParamText == nullptr) continue;
    Node = Row->Parser(ParamText);
    BootServices->FreePool(ParamText);
    break;
  }
  if (Row->Keyword == nullptr) Node = FilePathNodeFromText(NodeText);
  BootServices->FreePool(NodeText);
  return Node;
}

static BOOLEAN IsSeparator(CHAR16 Char) {
  return Char == u'/' || Char == u',' || Char == u'(' || Char == u')';
}

// Scans one node text from Start. Returns the character that ended it (the
// ',' or '/' at depth 0, or the terminator), or null when the text ends
// with the parentheses unbalanced.
static CHAR16 *EndOfNodeText(CHAR16 *Start) {
  INTN Depth = 0;
  CHAR16 *Cursor = Start;
  for (; *Cursor != 0; Cursor++) {
    if ((*Cursor == u',' || *Cursor == u'/') && Depth == 0) return Cursor;
    if (*Cursor == u'(') Depth++;
    if (*Cursor == u')') Depth--;
  }
  return Depth == 0 ? Cursor : nullptr;
}

// The path under construction: its nodes, without the end node, in a buffer
// that grows geometrically, so that a path of n nodes costs O(n) copying.
struct PATH_BUFFER {
  UINT8 *Bytes;
  UINTN Size; // node bytes, also the running total of the node checks
  UINTN Capacity;
};

constexpr UINTN InitialPathCapacity = 64;

// Appends Node as AppendDeviceNode would: FALSE where that gives null (a
// node that makes the path invalid, or no memory to grow the buffer). Only
// the new node is checked: the nodes before it passed the same check.
static BOOLEAN AppendToPath(PATH_BUFFER *Path, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  // Alone before its own end node, an end of the entire path is the whole
  // path: appending it adds nothing.
  if (IsEndEntire(Node)) return NodeLength(Node) == END_DEVICE_PATH_LENGTH;
  UINTN Size = Path->Size;
  if (!AddValidNodeLength(Node, &Size)) return FALSE;
  UINTN Needed = Size + END_DEVICE_PATH_LENGTH;
  if (Needed > Path->Capacity) {
    // Should the doubling wrap, it falls below Needed and Needed is taken.
    UINTN Capacity = 2 * Path->Capacity;
    if (Capacity < Needed) Capacity = Needed;
    VOID *Bytes = PoolRealloc(Path->Size, Capacity, Path->Bytes);
    if (Bytes == nullptr) return FALSE;
    Path->Bytes = static_cast<UINT8 *>(Bytes);
    Path->Capacity = Capacity;
  }
  CopyBuffer(Path->Bytes + Path->Size, Node, NodeLength(Node));
  Path->Size = Size;
  return TRUE;
}

// The finished path in a block of its own size; the buffer is released.
static EFI_DEVICE_PATH_PROTOCOL *FinishPath(PATH_BUFFER *Path) {
  CopyBuffer(Path->Bytes + Path->Size, &mEndDevicePath, END_DEVICE_PATH_LENGTH);
  UINTN Size = Path->Size + END_DEVICE_PATH_LENGTH;
  VOID *Result = Path->Bytes;
  if (Size != Path->Capacity) {
    Result = PoolAllocCopy(Size, Path->Bytes);
    BootServices->FreePool(Path->Bytes);
  }
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Result);
}

// The result is byte for byte that of appending each node with
// AppendDeviceNode, but the path is built once in place instead of being
// copied and checked whole at every node. Failures: a node that cannot be
// appended, or any allocation of the path buffer or of the working copy of
// the text that fails, releases everything and gives null; an allocation
// that fails inside TextToDeviceNode only loses that node.
EFI_DEVICE_PATH_PROTOCOL *TextToDevicePath(const CHAR16 *TextDevicePath) {
  if (TextDevicePath == nullptr || TextDevicePath[0] == 0) return nullptr;
  PATH_BUFFER Path = {static_cast<UINT8 *>(PoolAlloc(InitialPathCapacity)), 0, InitialPathCapacity};
  if (Path.Bytes == nullptr) return nullptr;
  CHAR16 *Text = CopyText(TextDevicePath);
  BOOLEAN Ok = Text != nullptr;
  EFI_DEVICE_PATH_PROTOCOL EndOfInstance = mEndDevicePath;
  EndOfInstance.SubType = END_INSTANCE_DEVICE_PATH_SUBTYPE;
  for (CHAR16 *Cursor = Text; Ok && *Cursor != 0;) {
    while (IsSeparator(*Cursor))
      Cursor++;
    CHAR16 *NodeText = Cursor;
    CHAR16 *End = EndOfNodeText(NodeText);
    // Unbalanced parentheses: the nodes before this one are the result.
    if (End == nullptr) break;
    BOOLEAN ClosesInstance = *End == u',';
    Cursor = End;
    if (*End != 0) {
      *End = 0;
      Cursor++;
    }
    EFI_DEVICE_PATH_PROTOCOL *Node = TextToDeviceNode(NodeText);
    // A null node adds nothing.
    if (Node != nullptr) {
      Ok = AppendToPath(&Path, Node);
      BootServices->FreePool(Node);
    }
    if (Ok && ClosesInstance) Ok = AppendToPath(&Path, &EndOfInstance);
  }
  FreeIfAny(Text);
  if (Ok) return FinishPath(&Path);
  BootServices->FreePool(Path.Bytes);
  return nullptr;
}
