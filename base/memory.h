// Raw memory and pool helpers. Every allocation is EfiBootServicesData pool;
// PoolFree gives it back.
#pragma once

#include "uefi/boot_services.h"

VOID *ZeroBuffer(VOID *Buffer, UINTN Length);
// Overlap-safe move.
VOID *CopyBuffer(VOID *Destination, const VOID *Source, UINTN Length);
VOID *PoolAlloc(UINTN Size);
VOID *PoolAllocCopy(UINTN Size, const VOID *Source);
// Takes over OldBuffer only on success; on failure it stays the caller's.
VOID *PoolRealloc(UINTN OldSize, UINTN NewSize, VOID *OldBuffer);

// Every pool allocation that PoolAlloc saw fail. A conversion that finds it
// moved while it ran had memory run out, which it tells apart from input
// that gives no node; nested conversions each compare their own start.
extern UINTN gPoolAllocationFailures;

// A caller's buffer that stands in for the pool while gPoolScratch points at
// it: PoolAlloc carves 8-byte aligned blocks from it, PoolFree gives nothing
// back, and the caller takes it back whole. Used up, it gives null and says
// so in Exhausted; the pool failure count stays as it was.
struct POOL_SCRATCH {
  UINT8 *Next;
  UINT8 *End;
  BOOLEAN Exhausted;
};
extern POOL_SCRATCH *gPoolScratch;

// FreePool's status is dropped: a buffer we allocated comes back whole. The
// pointer is taken by reference so that the call reads the table before the
// pointer, the order a direct BootServices->FreePool call compiles to.
template <typename Type> inline VOID PoolFree(Type *const &Buffer) {
  if (gPoolScratch == nullptr) BootServices->FreePool(Buffer);
}
