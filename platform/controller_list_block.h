// The controller-list block as both producers install it, and what the
// report reads from it: whether the driver wrote it, and whether it left the
// other bytes alone.
#pragma once

#include "driver/firmware_services.h"

namespace platform {

// Before the driver writes it, bytes 0..7 and 9..15 hold 0xC0 | offset, the
// count and the list pointer hold garbage.
constexpr UINT8 ControllerListPatternBase = 0xC0;
constexpr UINT8 ControllerListGarbageCount = 0xEE;
constexpr UINT64 ControllerListGarbagePointer = 0xBAADF00DBAADF00DULL;

VOID FillControllerListPattern(CONTROLLER_LIST_PROTOCOL *Block);
BOOLEAN ControllerListWritten(const CONTROLLER_LIST_PROTOCOL &Block);   // count or list changed
BOOLEAN ControllerListUntouched(const CONTROLLER_LIST_PROTOCOL &Block); // bytes 0..7, 9..15

} // namespace platform
