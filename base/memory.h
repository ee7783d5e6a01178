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
// FreePool's status is dropped: a buffer we allocated comes back whole. The
// pointer is taken by reference so that the call reads the table before the
// pointer, the order a direct BootServices->FreePool call compiles to.
template <typename Type> inline VOID PoolFree(Type *const &Buffer) {
  BootServices->FreePool(Buffer);
}
