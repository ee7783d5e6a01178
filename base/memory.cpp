#include "base/memory.h"

// Plain byte loops: nothing here is tuned for speed, and the image stays small.
// The pool helpers share one copy.
SHARED_COPY VOID *ZeroBuffer(VOID *Buffer, UINTN Length) {
  UINT8 *Byte = static_cast<UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Length; Index++)
    Byte[Index] = 0;
  return Buffer;
}

SHARED_COPY VOID *CopyBuffer(VOID *Destination, const VOID *Source, UINTN Length) {
  UINT8 *Target = static_cast<UINT8 *>(Destination);
  const UINT8 *From = static_cast<const UINT8 *>(Source);
  UINTN TargetAddress = reinterpret_cast<UINTN>(Target);
  UINTN SourceAddress = reinterpret_cast<UINTN>(From);
  if (TargetAddress <= SourceAddress || TargetAddress - SourceAddress >= Length) {
    for (UINTN Index = 0; Index < Length; Index++)
      Target[Index] = From[Index];
    return Destination;
  }
  // The destination overlaps the upper part of the source: descending.
  for (UINTN Index = Length; Index > 0; Index--)
    Target[Index - 1] = From[Index - 1];
  return Destination;
}

SHARED_COPY VOID *PoolAlloc(UINTN Size) {
  VOID *Buffer = nullptr;
  if (EFI_ERROR(BootServices->AllocatePool(EfiBootServicesData, Size, &Buffer))) return nullptr;
  return Buffer;
}

VOID *PoolAllocCopy(UINTN Size, const VOID *Source) {
  VOID *Buffer = PoolAlloc(Size);
  if (Buffer == nullptr) return nullptr;
  return CopyBuffer(Buffer, Source, Size);
}

VOID *PoolRealloc(UINTN OldSize, UINTN NewSize, VOID *OldBuffer) {
  VOID *Buffer = PoolAlloc(NewSize);
  if (Buffer == nullptr) return nullptr;
  ZeroBuffer(Buffer, NewSize);
  if (OldBuffer != nullptr) {
    CopyBuffer(Buffer, OldBuffer, OldSize < NewSize ? OldSize : NewSize);
    PoolFree(OldBuffer);
  }
  return Buffer;
}
