#include "driver/driver.h"
#include "driver/locate_interface.h"

// The PortEnable entries read, by their bit in MaskA.
static constexpr UINT8 mMaskPorts[] = {0, 1, 6, 7};

VOID ApplyPortDisableMasks() {
  UINT32 MaskA = 0;
  for (UINTN Bit = 0; Bit < sizeof(mMaskPorts); Bit++) {
    // Indexed from the record's start, as the image has always compiled it.
    const UINT8 *Record = reinterpret_cast<const UINT8 *>(mBoardUsbPolicy);
    if (Record[OFFSET_OF(BOARD_USB_POLICY, PortEnable) + mMaskPorts[Bit]] == 0) MaskA |= 1u << Bit;
  }
  if (MaskA == 0) return;
  // MaskB keeps ports 0 and 1 where MaskA has them and moves ports 6 and 7
  // two bits up.
  UINT32 MaskB = (MaskA & 0x3) | ((MaskA & 0xC) << 2);
  VOID *Interface;
  if (EFI_ERROR(LocateInterface(&gPortDisableProtocolGuid, &Interface)) || Interface == nullptr) {
    return;
  }
  PORT_DISABLE_PROTOCOL *PortDisable = static_cast<PORT_DISABLE_PROTOCOL *>(Interface);
  PortDisable->DisablePorts(PortDisable, 0, MaskA, MaskB);
}
