/*
 * Marks a controller-list block with known garbage, then tells from the block what the driver
 * wrote into it. ReadControllerList goes from the block to the list, to each record and on to its
 * device path, and asks the caller's Live lookup about each pointer before reading through it.
 * Findings go to the visitor's callbacks. A bad record or path is reported and the walk goes on,
 * while an unreadable list ends it.
 */
#include "platform/controller_list_block.h"

#include "devicepath/node_walk.h"
#include "platform/text_buffer.h"

namespace platform {

VOID FillControllerListPattern(CONTROLLER_LIST_PROTOCOL *Block) {
  for (UINT8 Offset = 0; Offset < 8; Offset++) {
    Block->Untouched0[Offset] = ControllerListPatternBase | Offset;
    // Untouched1 has seven bytes and starts at byte 9, just past the count: index 0 holds 0xC9,
    // index 6 holds 0xCF.
    if (Offset < 7) Block->Untouched1[Offset] = ControllerListPatternBase | (Offset + 9);
  }
  Block->ControllerCount = ControllerListGarbageCount;
  Block->ControllerList = reinterpret_cast<CONTROLLER_RECORD **>(ControllerListGarbagePointer);
}

BOOLEAN ControllerListWritten(const CONTROLLER_LIST_PROTOCOL &Block) {
  return Block.ControllerCount != ControllerListGarbageCount ||
         reinterpret_cast<UINT64>(Block.ControllerList) != ControllerListGarbagePointer;
}

BOOLEAN ControllerListUntouched(const CONTROLLER_LIST_PROTOCOL &Block) {
  for (UINT8 Offset = 0; Offset < 8; Offset++) {
    if (Block.Untouched0[Offset] != (ControllerListPatternBase | Offset)) return FALSE;
    if (Offset < 7 && Block.Untouched1[Offset] != (ControllerListPatternBase | (Offset + 9)))
      return FALSE;
  }
  return TRUE;
}

namespace {

// All ones, because 0 is a real record index.
constexpr UINTN NoRecord = ~static_cast<UINTN>(0);

struct Reading {
  const LiveBlockLookup &Live;
  const ControllerListVisitor &Visit;

  VOID Report(const char *Text, UINTN Record = NoRecord) const {
    if (Visit.Problem == nullptr) return;
    TextBuffer Line;
    Line.Clear();
    if (Record != NoRecord) {
      Line.Append("record ");
      Line.AppendDecimal(Record);
    }
    Line.Append(Text);
    Visit.Problem(Visit.Context, Line.Text);
  }

  BOOLEAN IsLive(UINT64 Address, UINT64 *Size) const {
    *Size = 0;
    return Address != 0 && Live.Find(Live.Context, Address, Size);
  }

  BOOLEAN LiveOfAtLeast(UINT64 Address, UINT64 Size) const {
    // IsLive sets Found even when it fails, so it is never read unset.
    UINT64 Found;
    return IsLive(Address, &Found) && Found >= Size;
  }

  VOID Record(UINTN Index, UINT64 Address) const;
};

// The path's size up to its end-of-entire-path node, inside its block; 0 when none.
UINTN TerminatedSize(const VOID *Path, UINT64 BlockSize) {
  for (const EFI_DEVICE_PATH_PROTOCOL *Node : DeviceNodes(Path, BlockSize)) {
    // A lone 4-byte end node gives 0 + 4 = 4, which leaves 0 free to mean that no end node was
    // found.
    if (IsEndEntire(Node)) return NodeOffset(Path, Node) + NodeLength(Node);
  }
  return 0;
}

VOID Reading::Record(UINTN Index, UINT64 Address) const {
  // Starts as a failed reading: a dead record still reaches Visit.Record, with a null Record and a
  // PathAddress of 0, so the path checks below add no second report.
  ControllerEntry Entry = {Index, Address, nullptr, 0, FALSE, 0};
  if (!LiveOfAtLeast(Address, sizeof(CONTROLLER_RECORD))) {
    Report(" is not a live 24-byte pool block", Index);
  } else {
    Entry.Record = reinterpret_cast<const CONTROLLER_RECORD *>(Address);
    Entry.PathAddress = reinterpret_cast<UINT64>(Entry.Record->DevicePath);
  }
  // A null path is a conversion that gave nothing, published as such.
  UINT64 PathBlock;
  Entry.PathLive = IsLive(Entry.PathAddress, &PathBlock);
  if (Entry.PathLive) {
    Entry.PathSize = TerminatedSize(reinterpret_cast<const VOID *>(Entry.PathAddress), PathBlock);
    if (Entry.PathSize == 0) Report(": its device path has no end node inside its block", Index);
  } else if (Entry.PathAddress != 0) {
    Report(": its device path is not a live pool block", Index);
  }
  if (Visit.Record != nullptr) Visit.Record(Visit.Context, Entry);
}

} // namespace

BOOLEAN ReadControllerList(const CONTROLLER_LIST_PROTOCOL &Block, const LiveBlockLookup &Live,
                           const ControllerListVisitor &Visit) {
  const Reading Read = {Live, Visit};
  const UINT64 List = reinterpret_cast<UINT64>(Block.ControllerList);
  // Tested before the liveness lookup so that an unwritten pointer gets its own message.
  if (List == ControllerListGarbagePointer) {
    Read.Report("ControllerList was never written");
    return FALSE;
  }
  const UINTN Count = Block.ControllerCount;
  // A list of no records is still handed over, as a pool block of 0 bytes.
  if (Count != 0 && !Read.LiveOfAtLeast(List, Count * sizeof(CONTROLLER_RECORD *))) {
    Read.Report("ControllerList is not a live pool block of ControllerCount entries");
    return FALSE;
  }
  if (Visit.List != nullptr && List != 0) Visit.List(Visit.Context, List);
  // With a Count of 0 the loop never touches ControllerList, which may then be null.
  for (UINTN Index = 0; Index < Count; Index++)
    Read.Record(Index, reinterpret_cast<UINT64>(Block.ControllerList[Index]));
  return TRUE;
}

} // namespace platform
