// The few C functions that the compiler emits calls to even when freestanding
// (struct copies, zeroed aggregates, GUID compares, and the pool helpers' copy
// and fill). Linked into the image only: in a host binary they would replace
// the C library's. Copies and fills are the string instructions, which x86-64
// runs a line at a time and which take fewer bytes than a loop.
#include "uefi/base_types.h"

extern "C" {

void *memcpy(void *Destination, const void *Source, UINTN Length) {
  void *Target = Destination;
  __asm__ volatile("rep movsb" : "+D"(Target), "+S"(Source), "+c"(Length) : : "memory");
  return Destination;
}

void *memmove(void *Destination, const void *Source, UINTN Length) {
  UINTN TargetAddress = reinterpret_cast<UINTN>(Destination);
  UINTN SourceAddress = reinterpret_cast<UINTN>(Source);
  if (TargetAddress <= SourceAddress || TargetAddress - SourceAddress >= Length) {
    return memcpy(Destination, Source, Length);
  }
  // The destination overlaps the upper part of the source: descending, from
  // the last byte, with the direction flag cleared again as the ABI wants it.
  void *Target = static_cast<UINT8 *>(Destination) + Length - 1;
  const void *From = static_cast<const UINT8 *>(Source) + Length - 1;
  __asm__ volatile("std\n\trep movsb\n\tcld" : "+D"(Target), "+S"(From), "+c"(Length) : : "memory");
  return Destination;
}

void *memset(void *Destination, int Value, UINTN Length) {
  void *Target = Destination;
  __asm__ volatile("rep stosb" : "+D"(Target), "+c"(Length) : "a"(Value) : "memory");
  return Destination;
}

int memcmp(const void *Left, const void *Right, UINTN Length) {
  const UINT8 *A = static_cast<const UINT8 *>(Left);
  const UINT8 *B = static_cast<const UINT8 *>(Right);
  for (UINTN Index = 0; Index < Length; Index++) {
    if (A[Index] != B[Index]) return A[Index] < B[Index] ? -1 : 1;
  }
  return 0;
}
}
