#include "base/memory.h"
#include "devicepath/text_to_device_path.h"
#include "driver/driver.h"

const CONTROLLER_PATH_ENTRY mControllerPathTable[ControllerPathCount] = {
    {u"Kelvra", u"PciRoot(0x0)/Pci(0x8,0x1)/Pci(0x0,0x3)"},
    {u"Kelvra", u"PciRoot(0x0)/Pci(0x8,0x1)/Pci(0x0,0x4)"},
};

// Paths that could not be handed over would otherwise be lost for the rest of boot.
static VOID FreePaths(EFI_DEVICE_PATH_PROTOCOL **Paths, UINTN From, UINTN Count) {
  for (UINTN Index = From; Index < Count; Index++) {
    if (Paths[Index] != nullptr) BootServices->FreePool(Paths[Index]);
  }
}

static VOID FillControllerList(const CHAR16 *Board, CONTROLLER_LIST_PROTOCOL *List) {
  EFI_DEVICE_PATH_PROTOCOL *Paths[ControllerPathCount];
  UINT8 Count = 0;
  for (const CONTROLLER_PATH_ENTRY &Row : mControllerPathTable) {
    if (Board != nullptr && StrEqual(Row.Board, Board)) Paths[Count++] = TextToDevicePath(Row.PathText);
  }
  CONTROLLER_RECORD **Records =
      static_cast<CONTROLLER_RECORD **>(PoolAlloc(Count * sizeof(CONTROLLER_RECORD *)));
  UINT8 Published = 0;
  if (Records != nullptr) {
    for (; Published < Count; Published++) {
      CONTROLLER_RECORD *Record = static_cast<CONTROLLER_RECORD *>(PoolAlloc(sizeof(CONTROLLER_RECORD)));
      if (Record == nullptr) break;
      Record->Kind = ControllerRecordKind;
      Record->DevicePath = Paths[Published];
      Record->Reserved = 0;
      Records[Published] = Record;
    }
  }
  FreePaths(Paths, Published, Count);
  List->ControllerList = Records;
  List->ControllerCount = Published;
}

VOID EFIAPI PublishControllerPaths(EFI_EVENT Event, VOID *) {
  const CHAR16 *Board = GetBoardName();
  VOID *Interface = nullptr;
  if (!EFI_ERROR(BootServices->LocateProtocol(&gControllerListProtocolGuid, nullptr, &Interface)) &&
      Interface != nullptr) {
    FillControllerList(Board, static_cast<CONTROLLER_LIST_PROTOCOL *>(Interface));
  }
  // A notification acts at most once, found or not.
  if (Event != nullptr) BootServices->CloseEvent(Event);
}
