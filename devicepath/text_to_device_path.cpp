#include "devicepath/text_to_device_path.h"

#include "base/memory.h"
#include "base/text_parse.h"
#include "devicepath/device_path_node_check.h"
#include "devicepath/node_fields.h"
#include "devicepath/parsers/hardware_acpi.h"
#include "devicepath/parsers/media_bbs.h"
#include "devicepath/parsers/messaging.h"
#include "devicepath/parsers/messaging_usb_network.h"
#include "devicepath/parsers/param_text.h"

// Each family header lists its own rows, so the families grow without
// touching this table.
#define ALL_NODE_PARSERS(ROW)                                                                      \
  HARDWARE_ACPI_NODE_PARSERS(ROW)                                                                  \
  MESSAGING_NODE_PARSERS(ROW) MESSAGING_USB_NETWORK_NODE_PARSERS(ROW) MEDIA_BBS_NODE_PARSERS(ROW)

#define NODE_KEYWORD(Keyword, Parser) Keyword,
constexpr const CHAR16 *mKeywords[] = {ALL_NODE_PARSERS(NODE_KEYWORD)};
#undef NODE_KEYWORD

constexpr UINTN KeywordLength(const CHAR16 *Keyword) {
  UINTN Length = 0;
  while (Keyword[Length] != 0)
    Length++;
  return Length;
}

// A keyword that ends a longer one ("Path" in "HardwarePath", "Media" in
// "VenMedia") is kept as the tail of the longest such keyword rather than
// as a text of its own. Only the constant evaluation reads mKeywords.
constexpr const CHAR16 *StoredKeyword(const CHAR16 *Keyword) {
  UINTN Length = KeywordLength(Keyword);
  const CHAR16 *Stored = Keyword;
  UINTN StoredLength = Length;
  for (const CHAR16 *Other : mKeywords) {
    UINTN OtherLength = KeywordLength(Other);
    if (OtherLength <= StoredLength) continue;
    UINTN Index = 0;
    while (Index < Length && Other[OtherLength - Length + Index] == Keyword[Index])
      Index++;
    if (Index < Length) continue;
    Stored = Other + (OtherLength - Length);
    StoredLength = OtherLength;
  }
  return Stored;
}

#define NODE_PARSER_ROW(Keyword, Parser) {StoredKeyword(Keyword), Parser},
constexpr DEVICE_NODE_PARSER mNodeParserTable[] = {
    ALL_NODE_PARSERS(NODE_PARSER_ROW){nullptr, nullptr}};
#undef NODE_PARSER_ROW

// The longest name whose node length (header, name, terminator) fits 16 bits.
constexpr UINTN MaxFilePathChars = (0xFFFF - 4) / sizeof(CHAR16) - 1;

// One copy of the call through the boot services table for the whole file.
SHARED_COPY static VOID Release(VOID *Buffer) {
  PoolFree(Buffer);
}

EFI_DEVICE_PATH_PROTOCOL *FilePathNodeFromText(const CHAR16 *TextDeviceNode) {
  if (TextDeviceNode == nullptr) return nullptr;
  UINTN Count = TextLength(TextDeviceNode);
  // Its length would not fit the node's 16-bit Length field.
  if (Count > MaxFilePathChars) return nullptr;
  UINTN NameSize = Count * sizeof(CHAR16);
  // The header, the name and its terminator.
  EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(
      MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, static_cast<UINT16>(4 + NameSize + sizeof(CHAR16)));
  // The node is zero-filled, so the terminator is already in place.
  if (Node != nullptr) CopyBuffer(NodeBytes(Node) + 4, TextDeviceNode, NameSize);
  return Node;
}

// The node that the row whose keyword starts NodeText (writable) gives, or
// the file path node of the whole text when no row matches. A keyword must
// be followed by '(', so at most one row can match: when its parameter text
// has no ')', the text is a file path. The parameter text is ended in place
// at the ')' and handed to the parser as it stands, which may write into it.
static EFI_DEVICE_PATH_PROTOCOL *NodeFromNodeText(CHAR16 *NodeText) {
  for (const DEVICE_NODE_PARSER *Row = mNodeParserTable; Row->Keyword != nullptr; Row++) {
    const CHAR16 *Keyword = Row->Keyword;
    CHAR16 *Params = NodeText;
    while (*Keyword != 0 && *Keyword == *Params) {
      Keyword++;
      Params++;
    }
    if (*Keyword != 0 || *Params != u'(') continue;
    Params++;
    CHAR16 *Close = Params;
    while (*Close != 0 && *Close != u')')
      Close++;
    if (*Close == 0) break;
    *Close = 0;
    return Row->Parser(Params);
  }
  return FilePathNodeFromText(NodeText);
}

// TRUE when an allocation failed since the count stood at Before.
static BOOLEAN AllocationFailedSince(UINTN Before) {
  return gPoolAllocationFailures != Before;
}

// An allocation that fails anywhere in the conversion, the parser's own
// included, fails it: the node a parser made of what was left is no answer.
EFI_DEVICE_PATH_PROTOCOL *TextToDeviceNode(const CHAR16 *TextDeviceNode) {
  if (TextDeviceNode == nullptr || TextDeviceNode[0] == 0) return nullptr;
  UINTN Failures = gPoolAllocationFailures;
  CHAR16 *NodeText = CopyText(TextDeviceNode);
  if (NodeText == nullptr) return nullptr;
  EFI_DEVICE_PATH_PROTOCOL *Node = NodeFromNodeText(NodeText);
  Release(NodeText);
  if (Node != nullptr && AllocationFailedSince(Failures)) {
    Release(Node);
    return nullptr;
  }
  return Node;
}

// '(', ')', ',' and '/' are 0x28, 0x29, 0x2C and 0x2F: bits 0, 1, 4 and 7
// of a mask over 0x28..0x2F.
static BOOLEAN IsSeparator(CHAR16 Char) {
  UINT32 Offset = static_cast<UINT32>(Char) - u'(';
  return Offset < 8 && ((0x93u >> Offset) & 1) != 0;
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
// the new node is checked: the nodes before it passed the same check. On
// FALSE the path is left to be released, not used.
static BOOLEAN AppendToPath(PATH_BUFFER *Path, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  // Alone before its own end node, an end of the entire path is the whole
  // path: appending it adds nothing.
  if (IsEndEntire(Node)) return NodeLength(Node) == END_DEVICE_PATH_LENGTH;
  UINTN OldSize = Path->Size;
  if (!AddValidNodeLength(Node, &Path->Size)) return FALSE;
  UINTN Needed = Path->Size + END_DEVICE_PATH_LENGTH;
  if (Needed > Path->Capacity) {
    // Should the doubling wrap, it falls below Needed and Needed is taken.
    Path->Capacity *= 2;
    if (Path->Capacity < Needed) Path->Capacity = Needed;
    VOID *Bytes = PoolRealloc(OldSize, Path->Capacity, Path->Bytes);
    if (Bytes == nullptr) return FALSE;
    Path->Bytes = static_cast<UINT8 *>(Bytes);
  }
  CopyBuffer(Path->Bytes + OldSize, Node, NodeLength(Node));
  return TRUE;
}

// Clang inlines it into the converter, so the image keeps a single copy; the
// host compiler may keep the call.
#if defined(__clang__)
#define NODE_SPLITTER_INLINE __attribute__((always_inline))
#else
#define NODE_SPLITTER_INLINE
#endif

NODE_SPLITTER_INLINE CHAR16 *NextNodeText(CHAR16 **Cursor, CHAR16 *End) {
  CHAR16 *Next = *Cursor;
  while (IsSeparator(*Next))
    Next++;
  if (*Next == 0) return nullptr;
  CHAR16 *NodeText = Next;
  // The node text ends at a ',' or '/' outside parentheses; the depth is
  // signed, so a ')' too many keeps the next separator inside.
  INTN Depth = 0;
  for (;; Next++) {
    *End = *Next;
    if (*End == 0) break;
    if (*End == u'(')
      Depth++;
    else if (*End == u')')
      Depth--;
    else if (Depth == 0 && (*End == u',' || *End == u'/'))
      break;
  }
  if (Depth != 0) return nullptr;
  if (*End != 0) *Next++ = 0;
  *Cursor = Next;
  return NodeText;
}

// Splits Text (writable) into node texts and appends their nodes to Path,
// each parsed where it lies. FALSE when a node cannot be appended or an
// allocation failed; unbalanced parentheses end the text, and the nodes
// before them are the result.
static BOOLEAN AppendNodesOfText(PATH_BUFFER *Path, CHAR16 *Text, UINTN Failures) {
  const EFI_DEVICE_PATH_PROTOCOL EndOfInstance = {
      END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, {END_DEVICE_PATH_LENGTH, 0}};
  CHAR16 End;
  for (CHAR16 *Cursor = Text;;) {
    CHAR16 *NodeText = NextNodeText(&Cursor, &End);
    if (NodeText == nullptr) return TRUE;
    EFI_DEVICE_PATH_PROTOCOL *Node = NodeFromNodeText(NodeText);
    if (AllocationFailedSince(Failures)) {
      if (Node != nullptr) Release(Node);
      return FALSE;
    }
    // A null node (parameters that give none) adds nothing.
    if (Node != nullptr) {
      BOOLEAN Appended = AppendToPath(Path, Node);
      Release(Node);
      if (!Appended) return FALSE;
    }
    if (End == u',' && !AppendToPath(Path, &EndOfInstance)) return FALSE;
  }
}

// The result is byte for byte that of appending each node with
// AppendDeviceNode, but the path is built once in place instead of being
// copied and checked whole at every node. Failures: a node that cannot be
// appended, or any allocation that fails (the path buffer, the working copy
// of the text, a node or anything a parser allocates), releases everything
// and gives null. A node text that simply gives no node only loses that node.
EFI_DEVICE_PATH_PROTOCOL *TextToDevicePath(const CHAR16 *TextDevicePath) {
  if (TextDevicePath == nullptr || TextDevicePath[0] == 0) return nullptr;
  UINTN Failures = gPoolAllocationFailures;
  PATH_BUFFER Path = {static_cast<UINT8 *>(PoolAlloc(InitialPathCapacity)), 0, InitialPathCapacity};
  if (Path.Bytes == nullptr) return nullptr;
  CHAR16 *Text = CopyText(TextDevicePath);
  BOOLEAN Converted = FALSE;
  if (Text != nullptr) {
    Converted = AppendNodesOfText(&Path, Text, Failures);
    Release(Text);
  }
  VOID *Result = nullptr;
  if (Converted) {
    __builtin_memcpy(Path.Bytes + Path.Size, &mEndDevicePath, END_DEVICE_PATH_LENGTH);
    UINTN Size = Path.Size + END_DEVICE_PATH_LENGTH;
    // The finished path goes in a block of its own size.
    if (Size == Path.Capacity) return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.Bytes);
    Result = PoolAllocCopy(Size, Path.Bytes);
  }
  Release(Path.Bytes);
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Result);
}
