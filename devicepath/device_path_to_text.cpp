#include "devicepath/device_path_to_text.h"

#include "base/memory.h"
#include "devicepath/device_path_node_check.h"
#include "devicepath/formatters/node_text.h"
#include "devicepath/formatters/text_out.h"
#include "devicepath/node_walk.h"
#include "devicepath/text_to_device_path.h"

UINTN BoundedDevicePathSize(const VOID *Buffer, UINTN Size, DEVICE_PATH_FAULT *Fault,
                            UINTN *FaultOffset) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Buffer);
  DEVICE_PATH_FAULT Found = PathFaultPastBuffer;
  UINTN Offset = 0;
  while (Bytes != nullptr && Size - Offset >= sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    const EFI_DEVICE_PATH_PROTOCOL *Node =
        reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Bytes + Offset);
    UINT16 Length = NodeLength(Node);
    if (IsEndEntire(Node)) {
      if (Length == END_DEVICE_PATH_LENGTH) return Offset + END_DEVICE_PATH_LENGTH;
      Found = PathFaultEndLength;
      break;
    }
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      Found = PathFaultShortNode;
      break;
    }
    if (Length > Size - Offset) break;
    UINTN Total = Offset;
    // Within the buffer, only an unterminated file path name is left to fail.
    if (!AddValidNodeLength(Node, &Total)) {
      Found = PathFaultUnterminatedName;
      break;
    }
    Offset = Total;
  }
  if (Fault != nullptr) *Fault = Found;
  if (FaultOffset != nullptr) *FaultOffset = Offset;
  return 0;
}

// A text that fits one line and survives UTF-8: no control character (below
// 0x20, or 0x7F) and no surrogate code unit without its partner.
static BOOLEAN IsLineSafeText(const CHAR16 *Text) {
  for (; *Text != 0; Text++) {
    if (*Text >= 0x20 && *Text < 0x7F) continue;
    if (*Text < 0x20 || *Text == 0x7F) return FALSE;
    if (*Text >= 0xD800 && *Text <= 0xDBFF && Text[1] >= 0xDC00 && Text[1] <= 0xDFFF) {
      Text++;
    } else if (*Text >= 0xD800 && *Text <= 0xDFFF) {
      return FALSE;
    }
  }
  return TRUE;
}

static BOOLEAN SameNode(const EFI_DEVICE_PATH_PROTOCOL *Back, const UINT8 *Node, UINTN Length) {
  return Back != nullptr && NodeLength(Back) == Length && __builtin_memcmp(Back, Node, Length) == 0;
}

// Room for converting back a node of any common kind: the copy of its text
// and the node. A larger one is converted back on the pool.
constexpr UINTN CheckScratchSize = 1024;

// What TextToDeviceNode gives for Text. Every keyword row wants a '(' right
// after its keyword, so a text without one matches none and is the file
// path of itself, which is made at once instead of after trying every row.
static EFI_DEVICE_PATH_PROTOCOL *NodeOfText(const CHAR16 *Text) {
  for (const CHAR16 *Char = Text; *Char != 0; Char++) {
    if (*Char == u'(') return TextToDeviceNode(Text);
  }
  return FilePathNodeFromText(Text);
}

// TextToDeviceNode gives back the node from Text. It runs in a scratch
// buffer on the stack, so the check of a node allocates nothing from the
// pool; only when that is too small does it run again on the pool, where a
// failed allocation fails the whole text (Out->Failed), never the one form.
static BOOLEAN ConvertsBackTo(TEXT_OUT *Out, const CHAR16 *Text, const UINT8 *Node, UINTN Length) {
  UINT64 Room[CheckScratchSize / sizeof(UINT64)];
  POOL_SCRATCH Scratch = {reinterpret_cast<UINT8 *>(Room),
                          reinterpret_cast<UINT8 *>(Room) + sizeof(Room), FALSE};
  POOL_SCRATCH *Outer = gPoolScratch;
  gPoolScratch = &Scratch;
  EFI_DEVICE_PATH_PROTOCOL *Back = NodeOfText(Text);
  gPoolScratch = Outer;
  if (!Scratch.Exhausted) return SameNode(Back, Node, Length);
  UINTN Failures = gPoolAllocationFailures;
  Back = NodeOfText(Text);
  BOOLEAN Same = SameNode(Back, Node, Length);
  if (Back != nullptr) PoolFree(Back);
  if (gPoolAllocationFailures != Failures) Out->Failed = TRUE;
  return Same;
}

// The text from Start to the end of Out is one node text of a path: the
// converter's own splitter takes all of it as one node text, with no
// separator skipped before it; and TextToDeviceNode gives back the node. It
// is also line-safe (see IsLineSafeText).
static BOOLEAN IsExactNodeText(TEXT_OUT *Out, UINTN Start, const UINT8 *Node, UINTN Length) {
  if (!TextOutTerminate(Out)) return FALSE;
  CHAR16 *Text = Out->Chars + Start;
  if (!IsLineSafeText(Text)) return FALSE;
  // The splitter ends a node text in place; the text is dropped if it does.
  CHAR16 *Cursor = Text;
  CHAR16 End;
  if (NextNodeText(&Cursor, &End) != Text || End != 0) return FALSE;
  return ConvertsBackTo(Out, Text, Node, Length);
}

// Generic form: the family keyword with the subtype, or Path with the type
// too, and the data after the header as hex. It holds any node exactly.
static VOID PutGenericNodeText(TEXT_OUT *Out, const UINT8 *Node, UINTN Length) {
  static const CHAR8 *const Families[] = {"Path(", "HardwarePath(", "AcpiPath(",
                                          "Msg(",  "MediaPath(",    "BbsPath("};
  UINT8 Type = Node[0];
  PutAscii(Out, Type < 6 ? Families[Type] : Families[0]);
  if (Type == 0 || Type >= 6) {
    PutHexNumber(Out, Type);
    PutChar(Out, u',');
  }
  PutHexNumber(Out, Node[1]);
  if (Length > 4) {
    PutChar(Out, u',');
    PutHexBytes(Out, Node + 4, Length - 4);
  }
  PutChar(Out, u')');
}

static const NODE_TEXT_ROW *const mTextRowLists[] = {
    mHardwareAcpiTextRows, mMessagingTextRows, mMessagingUsbNetworkTextRows, mMediaBbsTextRows};

// One row's text of the node; FALSE when the row cannot express it.
static BOOLEAN PutRowText(TEXT_OUT *Out, const NODE_TEXT_ROW *Row, const UINT8 *Node,
                          UINTN Length) {
  if (Row->Layout == nullptr) return Row->Writer(Out, Node, Length, Row);
  if (!PutLayoutText(Out, Row->Keyword, Row->Layout, Node, Length, Row->DecimalFields,
                     Row->DefaultName)) {
    return FALSE;
  }
  if (Row->Writer != nullptr && !Row->Writer(Out, Node, Length, Row)) return FALSE;
  PutChar(Out, u')');
  return TRUE;
}

constexpr UINTN TextRowListCount = sizeof(mTextRowLists) / sizeof(mTextRowLists[0]);
static_assert(TextRowListCount < 16, "a list index fits the first text row's four bits");

static BOOLEAN IsLastRow(const NODE_TEXT_ROW *Row) {
  return Row->Writer == nullptr && Row->Layout == nullptr;
}

// Where the rows of each node kind of a type below 8 (every row's) begin:
// list * 4096 + row of the first one in list order, or NoTextRow. Built on
// the first conversion; a scan from there meets the same rows in the same
// order as one from the start.
constexpr UINT16 NoTextRow = 0xFFFF;
static UINT16 mFirstTextRow[8][256];
static BOOLEAN mFirstTextRowsBuilt;

static VOID BuildFirstTextRows() {
  for (UINTN Type = 0; Type < 8; Type++) {
    for (UINTN SubType = 0; SubType < 256; SubType++)
      mFirstTextRow[Type][SubType] = NoTextRow;
  }
  for (UINTN List = TextRowListCount; List-- != 0;) {
    UINTN Count = 0;
    while (!IsLastRow(&mTextRowLists[List][Count]))
      Count++;
    while (Count-- != 0) {
      const NODE_TEXT_ROW &Row = mTextRowLists[List][Count];
      if (Row.Type < 8)
        mFirstTextRow[Row.Type][Row.SubType] = static_cast<UINT16>(List << 12 | Count);
    }
  }
  mFirstTextRowsBuilt = TRUE;
}

// The list and row where the scan for a node of this kind starts; FALSE when
// no row is of its kind. A type of 8 or more is scanned from the start.
static BOOLEAN FirstTextRow(UINT8 Type, UINT8 SubType, UINTN *List, UINTN *Row) {
  *List = 0;
  *Row = 0;
  if (Type >= 8) return TRUE;
  if (!mFirstTextRowsBuilt) BuildFirstTextRows();
  UINT16 First = mFirstTextRow[Type][SubType];
  if (First == NoTextRow) return FALSE;
  *List = First >> 12;
  *Row = First & 0xFFF;
  return TRUE;
}

VOID PutNodeText(TEXT_OUT *Out, const UINT8 *Node, UINTN Length) {
  UINTN Start = Out->Length;
  UINTN List;
  UINTN First;
  if (!FirstTextRow(Node[0], Node[1], &List, &First)) List = TextRowListCount;
  for (; List < TextRowListCount; List++, First = 0) {
    for (const NODE_TEXT_ROW *Row = mTextRowLists[List] + First; !IsLastRow(Row); Row++) {
      if (Row->Type != Node[0] || Row->SubType != Node[1]) continue;
      if (PutRowText(Out, Row, Node, Length) &&
          (Row->TextIsExact || IsExactNodeText(Out, Start, Node, Length))) {
        return;
      }
      // Dropped: the next row, or the generic form, writes the node instead.
      if (Out->Failed) return;
      Out->Length = Start;
    }
  }
  PutGenericNodeText(Out, Node, Length);
}

static BOOLEAN IsEndOfInstance(const UINT8 *Node, UINTN Length) {
  return Node[0] == END_DEVICE_PATH_TYPE && Node[1] == END_INSTANCE_DEVICE_PATH_SUBTYPE &&
         Length == END_DEVICE_PATH_LENGTH;
}

CHAR16 *DevicePathToText(const VOID *Buffer, UINTN Size) {
  UINTN PathSize = BoundedDevicePathSize(Buffer, Size, nullptr, nullptr);
  if (PathSize == 0) return nullptr;
  TEXT_OUT Out;
  TextOutStart(&Out);
  // A ',' after a node text closes an instance; elsewhere (first, or after
  // another ',') it would be skipped, so the end-of-instance node is written
  // as a node text of its own.
  BOOLEAN AfterNodeText = FALSE;
  // All nodes but the closing end node.
  for (const EFI_DEVICE_PATH_PROTOCOL *PathNode :
       DeviceNodes(Buffer, PathSize - END_DEVICE_PATH_LENGTH)) {
    if (Out.Failed) break;
    const UINT8 *Node = reinterpret_cast<const UINT8 *>(PathNode);
    UINTN Length = NodeLength(PathNode);
    if (AfterNodeText && IsEndOfInstance(Node, Length)) {
      PutChar(&Out, u',');
      AfterNodeText = FALSE;
      continue;
    }
    if (Out.Length != 0 && AfterNodeText) PutChar(&Out, u'/');
    PutNodeText(&Out, Node, Length);
    AfterNodeText = TRUE;
  }
  if (Out.Length == 0) PutChar(&Out, u'/');
  if (!TextOutTerminate(&Out)) {
    if (Out.Chars != nullptr) PoolFree(Out.Chars);
    return nullptr;
  }
  return Out.Chars;
}
