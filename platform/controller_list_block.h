// The controller-list block as both producers install it, and what is read
// from it: whether the driver wrote it, whether it left the other bytes
// alone, and the one reading of its list, records and device paths.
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

// One record of the list as it reads.
struct ControllerEntry {
  UINTN Index;
  UINT64 Address;                  // the record's block, as the list holds it
  const CONTROLLER_RECORD *Record; // null: not a live block of a whole record
  UINT64 PathAddress;              // the record's device path; 0 when null or no record
  BOOLEAN PathLive;                // a live pool block starts at PathAddress
  UINTN PathSize;                  // up to and including the end node; 0: no end node inside
};

// Memory is read only inside the live blocks Find finds: the report asks the
// run record's pool records, the simulator its pool.
struct LiveBlockLookup {
  const VOID *Context;
  // Whether a live pool block starts at Address (never 0), and its size.
  BOOLEAN (*Find)(const VOID *Context, UINT64 Address, UINT64 *Size);
};

// Each may be null. List is called once the list is known readable, before
// its records; Record once its record and path are read.
struct ControllerListVisitor {
  VOID *Context;
  VOID (*List)(VOID *Context, UINT64 Address); // not called for a null list
  VOID (*Record)(VOID *Context, const ControllerEntry &Entry);
  VOID (*Problem)(VOID *Context, const char *Line);
};

// Reads the list the driver wrote: TRUE when it is readable, a live block of
// ControllerCount entries or no entries at all (even a null list).
BOOLEAN ReadControllerList(const CONTROLLER_LIST_PROTOCOL &Block, const LiveBlockLookup &Live,
                           const ControllerListVisitor &Visit);

} // namespace platform
