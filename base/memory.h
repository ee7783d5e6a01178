// Raw memory and pool helpers. Every allocation is EfiBootServicesData pool;
// release is the boot services' FreePool.
#pragma once

#include "driver/firmware_services.h"

VOID *ZeroBuffer(VOID *Buffer, UINTN Length);
// Overlap-safe move.
VOID *CopyBuffer(VOID *Destination, const VOID *Source, UINTN Length);
VOID *PoolAlloc(UINTN Size);
VOID *PoolAllocCopy(UINTN Size, const VOID *Source);
// Takes over OldBuffer only on success; on failure it stays the caller's.
VOID *PoolRealloc(UINTN OldSize, UINTN NewSize, VOID *OldBuffer);
