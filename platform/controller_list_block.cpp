#include "platform/controller_list_block.h"

namespace platform {

VOID FillControllerListPattern(CONTROLLER_LIST_PROTOCOL *Block) {
  for (UINT8 Offset = 0; Offset < 8; Offset++) {
    Block->Untouched0[Offset] = ControllerListPatternBase | Offset;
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

} // namespace platform
