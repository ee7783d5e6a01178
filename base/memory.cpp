#include "base/memory.h"

// Word steps go through __builtin_memcpy so that no alignment is assumed.
static inline void StoreWord(UINT8 *Target, UINT64 Value) { __builtin_memcpy(Target, &Value, 8); }
static inline UINT64 LoadWord(const UINT8 *Source) {
  UINT64 Value;
  __builtin_memcpy(&Value, Source, 8);
  return Value;
}

VOID *ZeroBuffer(VOID *Buffer, UINTN Length) {
  UINT8 *Byte = static_cast<UINT8 *>(Buffer);
  for (UINTN Words = Length / 8; Words > 0; Words--, Byte += 8) StoreWord(Byte, 0);
  for (UINTN Rest = Length % 8; Rest > 0; Rest--) *Byte++ = 0;
  return Buffer;
}

VOID *CopyBuffer(VOID *Destination, const VOID *Source, UINTN Length) {
  if (Length == 0) return Destination;
  UINT8 *Target = static_cast<UINT8 *>(Destination);
  const UINT8 *From = static_cast<const UINT8 *>(Source);
  UINTN TargetAddress = reinterpret_cast<UINTN>(Target);
  UINTN SourceAddress = reinterpret_cast<UINTN>(From);
  UINTN Last = SourceAddress + Length - 1;
  if (SourceAddress >= TargetAddress || TargetAddress > Last) {
    UINTN Index = 0;
    for (; Index + 8 <= Length; Index += 8) StoreWord(Target + Index, LoadWord(From + Index));
    for (; Index < Length; Index++) Target[Index] = From[Index];
    return Destination;
  }
  // The destination overlaps the upper part of the source: bytes, descending.
  for (UINTN Index = Length; Index > 0; Index--) Target[Index - 1] = From[Index - 1];
  return Destination;
}

VOID *PoolAlloc(UINTN Size) {
  VOID *Buffer = nullptr;
  if (EFI_ERROR(BootServices->AllocatePool(EfiBootServicesData, Size, &Buffer))) return nullptr;
  return Buffer;
}

VOID *PoolAllocCopy(UINTN Size, const VOID *Source) {
  VOID *Buffer = PoolAlloc(Size);
  if (Buffer == nullptr) return nullptr;
  if (Size != 0) CopyBuffer(Buffer, Source, Size);
  return Buffer;
}

VOID *PoolRealloc(UINTN OldSize, UINTN NewSize, VOID *OldBuffer) {
  VOID *Buffer = PoolAlloc(NewSize);
  if (Buffer == nullptr) return nullptr;
  if (NewSize != 0) ZeroBuffer(Buffer, NewSize);
  if (OldBuffer != nullptr) {
    UINTN Count = OldSize < NewSize ? OldSize : NewSize;
    if (Count != 0) CopyBuffer(Buffer, OldBuffer, Count);
    BootServices->FreePool(OldBuffer);
  }
  return Buffer;
}
