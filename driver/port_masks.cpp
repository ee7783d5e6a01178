#include "driver/driver.h"

// Where each read port lands in the two masks of the board's port layout.
struct PORT_MASK_BITS {
  UINT8 Port; // PortEnable index
  UINT8 BitA; // bit in MaskA
  UINT8 BitB; // bit in MaskB
};

static constexpr PORT_MASK_BITS mPortMaskTable[] = {
    {0, 0x01, 0x01},
    {1, 0x02, 0x02},
    {6, 0x04, 0x10},
    {7, 0x08, 0x20},
};

VOID ApplyPortDisableMasks() {
  UINT32 MaskA = 0;
  UINT32 MaskB = 0;
  for (const PORT_MASK_BITS &Row : mPortMaskTable) {
    if (mBoardUsbPolicy[PolicyPortEnable + Row.Port] == 0) {
      MaskA |= Row.BitA;
      MaskB |= Row.BitB;
    }
  }
  if (MaskA == 0) return;
  VOID *Interface = nullptr;
  if (EFI_ERROR(BootServices->LocateProtocol(&gPortDisableProtocolGuid, nullptr, &Interface)) ||
      Interface == nullptr) {
    return;
  }
  PORT_DISABLE_PROTOCOL *PortDisable = static_cast<PORT_DISABLE_PROTOCOL *>(Interface);
  PortDisable->DisablePorts(PortDisable, 0, MaskA, MaskB);
}
