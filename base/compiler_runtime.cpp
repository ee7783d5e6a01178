// The few C functions that the compiler emits calls to even when freestanding
// (struct copies, zeroed aggregates, GUID compares). Linked into the image only:
// in a host binary they would replace the C library's.
#include "uefi/base_types.h"

extern "C" {

void *memcpy(void *Destination, const void *Source, UINTN Length) {
  UINT8 *Target = static_cast<UINT8 *>(Destination);
  const UINT8 *From = static_cast<const UINT8 *>(Source);
  for (UINTN Index = 0; Index < Length; Index++)
    Target[Index] = From[Index];
  return Destination;
}

void *memmove(void *Destination, const void *Source, UINTN Length) {
  UINT8 *Target = static_cast<UINT8 *>(Destination);
  const UINT8 *From = static_cast<const UINT8 *>(Source);
  if (Target < From) {
    for (UINTN Index = 0; Index < Length; Index++)
      Target[Index] = From[Index];
  } else {
    for (UINTN Index = Length; Index > 0; Index--)
      Target[Index - 1] = From[Index - 1];
  }
  return Destination;
}

void *memset(void *Destination, int Value, UINTN Length) {
  UINT8 *Target = static_cast<UINT8 *>(Destination);
  for (UINTN Index = 0; Index < Length; Index++)
    Target[Index] = static_cast<UINT8>(Value);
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
