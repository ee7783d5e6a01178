#include "base/memory.h"
#include "devicepath/text_to_device_path.h"
#include "driver/driver.h"
#include "driver/locate_interface.h"

const CONTROLLER_PATH_ENTRY mControllerPathTable[ControllerPathCount] = {
    {u"Kelvra", u"PciRoot(0x0)/Pci(0x8,0x1)/Pci(0x0,0x3)"},
    {u"Kelvra", u"PciRoot(0x0)/Pci(0x8,0x1)/Pci(0x0,0x4)"},
};

// Records go out in table order; once one cannot be allocated no more are
// made, and the paths left without a record are freed: nobody else would.
static VOID FillControllerList(const CHAR16 *Board, CONTROLLER_LIST_PROTOCOL *List) {
  EFI_DEVICE_PATH_PROTOCOL *Paths[ControllerPathCount];
  UINTN Count = 0;
  for (const CONTROLLER_PATH_ENTRY &Row : mControllerPathTable) {
    if (Board != nullptr && StrEqual(Row.Board, Board))
      Paths[Count++] = TextToDevicePath(Row.PathText);
  }
  CONTROLLER_RECORD **Records =
      static_cast<CONTROLLER_RECORD **>(PoolAlloc(Count * sizeof(CONTROLLER_RECORD *)));
  UINTN Published = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    CONTROLLER_RECORD *Record = nullptr;
    if (Records != nullptr && Published == Index) {
      Record = static_cast<CONTROLLER_RECORD *>(PoolAlloc(sizeof(CONTROLLER_RECORD)));
    }
    if (Record == nullptr) {
      if (Paths[Index] != nullptr) PoolFree(Paths[Index]);
      continue;
    }
    Record->Kind = ControllerRecordKind;
    Record->DevicePath = Paths[Index];
    Record->Reserved = 0;
    Records[Published++] = Record;
  }
  List->ControllerList = Records;
  List->ControllerCount = static_cast<UINT8>(Published);
}

VOID EFIAPI PublishControllerPaths(EFI_EVENT Event, VOID *) {
  const CHAR16 *Board = GetBoardName();
  VOID *Interface;
  if (!EFI_ERROR(LocateInterface(&gControllerListProtocolGuid, &Interface)) &&
      Interface != nullptr) {
    FillControllerList(Board, static_cast<CONTROLLER_LIST_PROTOCOL *>(Interface));
  }
  // A notification acts at most once, found or not.
  if (Event != nullptr) BootServices->CloseEvent(Event);
}
