#include "driver/driver.h"

BOARD_USB_POLICY *mBoardUsbPolicy = nullptr;

static constexpr CHAR16 mSetupVariableName[] = u"Setup";
static constexpr UINTN SetupBufferSize = 613;
// One Setup byte decides every USB port of a board: stored Setup data relies on it.
static constexpr UINTN SetupUsbEnableOffset = 510;

// Writes the board's ports from Setup when the hook's board is the current one.
// Ports has bit k set for PortEnable[k]. The parameters sit where the hooks
// receive Policy and SetupData, so each hook is a jump with two registers set.
SHARED_COPY static VOID ApplyBoardPorts(const CHAR16 *HookBoard, BOARD_USB_POLICY *Policy,
                                        const UINT8 *SetupData, UINT8 Ports) {
  const CHAR16 *Board = GetBoardName();
  if (Board == nullptr || SetupData == nullptr || !StrEqual(Board, HookBoard)) return;
  Policy->DefaultPolicy = 0;
  for (UINTN Port = 0; Port < PolicyPortCount; Port++, Ports >>= 1) {
    if ((Ports & 1) != 0) Policy->PortEnable[Port] = SetupData[SetupUsbEnableOffset];
  }
}

static VOID PelquinUsbPolicyHook(EFI_RUNTIME_SERVICES *, BOARD_USB_POLICY *Policy,
                                 const UINT8 *SetupData, UINTN) {
  ApplyBoardPorts(u"Pelquin", Policy, SetupData, 0x0F); // ports 0..3
}

static VOID MarovelinUsbPolicyHook(EFI_RUNTIME_SERVICES *, BOARD_USB_POLICY *Policy,
                                   const UINT8 *SetupData, UINTN) {
  ApplyBoardPorts(u"Marovelin", Policy, SetupData, 0xFF); // ports 0..7
}

static VOID DorimelUsbPolicyHook(EFI_RUNTIME_SERVICES *, BOARD_USB_POLICY *Policy,
                                 const UINT8 *SetupData, UINTN) {
  ApplyBoardPorts(u"Dorimel", Policy, SetupData, 0x0F); // ports 0..3
}

static VOID KelvraUsbPolicyHook(EFI_RUNTIME_SERVICES *, BOARD_USB_POLICY *Policy,
                                const UINT8 *SetupData, UINTN) {
  ApplyBoardPorts(u"Kelvra", Policy, SetupData, 0xC3); // ports 0, 1, 6, 7
}

VOID EmptyBoardPolicyHook(EFI_RUNTIME_SERVICES *, BOARD_USB_POLICY *, const UINT8 *, UINTN) {}

const BOARD_POLICY_HOOK mBoardPolicyHooks[] = {
    PelquinUsbPolicyHook,
    MarovelinUsbPolicyHook,
    DorimelUsbPolicyHook,
    KelvraUsbPolicyHook,
    EmptyBoardPolicyHook,
    EmptyBoardPolicyHook,
    nullptr,
};

static VOID WritePolicyDefaults(BOARD_USB_POLICY *Policy) {
  Policy->DefaultPolicy = 1;
  Policy->DefaultsOnly = 0;
  for (UINTN Port = 0; Port < PolicyPortCount; Port++)
    Policy->PortEnable[Port] = 1;
}

VOID ApplySetupToPolicy() {
  UINT8 Buffer[SetupBufferSize];
  UINTN DataSize = sizeof(Buffer);
  EFI_STATUS Status = RuntimeServices->GetVariable(mSetupVariableName, &gSetupVariableGuid, nullptr,
                                                   &DataSize, Buffer);
  WritePolicyDefaults(mBoardUsbPolicy);
  // A variable too short to hold the USB byte counts as missing: nothing is
  // read beyond the data it holds.
  const UINT8 *SetupData =
      (!EFI_ERROR(Status) && DataSize > SetupUsbEnableOffset) ? Buffer : nullptr;
  for (const BOARD_POLICY_HOOK *Hook = mBoardPolicyHooks; *Hook != nullptr; Hook++) {
    (*Hook)(RuntimeServices, mBoardUsbPolicy, SetupData, 0);
  }
}
