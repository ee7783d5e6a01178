#include "devicepath/node_fields.h"

#include "base/text_parse.h"

VOID StoreBigEndian64(EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Offset, UINT64 Value) {
  for (UINTN Index = 0; Index < 8; Index++) {
    NodeBytes(Node)[Offset + Index] = static_cast<UINT8>(Value >> (56 - 8 * Index));
  }
}

// Parsed into a local first: the field may be unaligned, and ParseGuid
// writes nothing on failure.
VOID StoreGuidText(EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Offset, const CHAR16 *Text) {
  EFI_GUID Guid;
  if (ParseGuid(Text, &Guid) == EFI_SUCCESS) StoreGuid(Node, Offset, &Guid);
}

VOID StoreNarrowText(EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Offset, const CHAR16 *Text,
                     UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++) {
    NodeBytes(Node)[Offset + Index] = static_cast<UINT8>(Text[Index]);
  }
}
