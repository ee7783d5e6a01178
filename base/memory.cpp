#include "base/memory.h"

UINTN gPoolAllocationFailures;
POOL_SCRATCH *gPoolScratch;

// The compiler's own copy and fill: inlined on the host, the runtime's
// string instructions in the image. The pool helpers share one copy. An
// empty range may come with a null pointer, which the builtins do not take.
SHARED_COPY VOID *ZeroBuffer(VOID *Buffer, UINTN Length) {
  if (Length == 0) return Buffer;
  return __builtin_memset(Buffer, 0, Length);
}

SHARED_COPY VOID *CopyBuffer(VOID *Destination, const VOID *Source, UINTN Length) {
  if (Length == 0) return Destination;
  return __builtin_memmove(Destination, Source, Length);
}

static VOID *ScratchAlloc(POOL_SCRATCH *Scratch, UINTN Size) {
  UINTN Rounded = (Size + 7) & ~static_cast<UINTN>(7);
  if (Rounded < Size || Rounded > static_cast<UINTN>(Scratch->End - Scratch->Next)) {
    Scratch->Exhausted = TRUE;
    return nullptr;
  }
  VOID *Block = Scratch->Next;
  Scratch->Next += Rounded;
  return Block;
}

SHARED_COPY VOID *PoolAlloc(UINTN Size) {
  if (gPoolScratch != nullptr) return ScratchAlloc(gPoolScratch, Size);
  VOID *Buffer = nullptr;
  if (!EFI_ERROR(BootServices->AllocatePool(EfiBootServicesData, Size, &Buffer))) return Buffer;
  gPoolAllocationFailures++;
  return nullptr;
}

VOID *PoolAllocCopy(UINTN Size, const VOID *Source) {
  VOID *Buffer = PoolAlloc(Size);
  if (Buffer == nullptr) return nullptr;
  return CopyBuffer(Buffer, Source, Size);
}

// What the old buffer does not cover is zeroed; nothing is written twice.
VOID *PoolRealloc(UINTN OldSize, UINTN NewSize, VOID *OldBuffer) {
  VOID *Buffer = PoolAlloc(NewSize);
  if (Buffer == nullptr) return nullptr;
  UINTN Kept = OldBuffer == nullptr ? 0 : OldSize < NewSize ? OldSize : NewSize;
  if (Kept != 0) CopyBuffer(Buffer, OldBuffer, Kept);
  ZeroBuffer(static_cast<UINT8 *>(Buffer) + Kept, NewSize - Kept);
  if (OldBuffer != nullptr) PoolFree(OldBuffer);
  return Buffer;
}
