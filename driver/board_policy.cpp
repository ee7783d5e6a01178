#include "driver/driver.h"

BOARD_USB_POLICY *mBoardUsbPolicy = nullptr;

static constexpr CHAR16 mSetupVariableName[] = u"Setup";
static constexpr UINTN SetupBufferSize = 613;
// One Setup byte decides every USB port of a board: stored Setup data relies on it.
static constexpr UINTN SetupUsbEnableOffset = 510;

// Writes the board's ports from Setup when the hook's board is the current one.
static VOID ApplyBoardPorts(const CHAR16 *HookBoard, const UINT8 *Ports, UINTN PortCount,
                            BOARD_USB_POLICY *Policy, const UINT8 *SetupData) {
  const CHAR16 *Board = GetBoardName();
  if (Board == nullptr || !StrEqual(Board, HookBoard) || SetupData == nullptr) return;
  Policy[PolicyDefaultPolicy] = 0;
  for (UINTN Index = 0; Index < PortCount; Index++) {
    Policy[PolicyPortEnable + Ports[Index]] = SetupData[SetupUsbEnableOffset];
  }
}

static constexpr UINT8 mPelquinPorts[] = {0, 1, 2, 3};
static constexpr UINT8 mMarovelinPorts[] = {0, 1, 2, 3, 4, 5, 6, 7};
static constexpr UINT8 mDorimelPorts[] = {0, 1, 2, 3};
static constexpr UINT8 mKelvraPorts[] = {0, 1, 6, 7};

static VOID PelquinUsbPolicyHook(EFI_RUNTIME_SERVICES *, BOARD_USB_POLICY *Policy,
                                 const UINT8 *SetupData, UINTN) {
  ApplyBoardPorts(u"Pelquin", mPelquinPorts, sizeof(mPelquinPorts), Policy, SetupData);
}

static VOID MarovelinUsbPolicyHook(EFI_RUNTIME_SERVICES *, BOARD_USB_POLICY *Policy,
                                   const UINT8 *SetupData, UINTN) {
  ApplyBoardPorts(u"Marovelin", mMarovelinPorts, sizeof(mMarovelinPorts), Policy, SetupData);
}

static VOID DorimelUsbPolicyHook(EFI_RUNTIME_SERVICES *, BOARD_USB_POLICY *Policy,
                                 const UINT8 *SetupData, UINTN) {
  ApplyBoardPorts(u"Dorimel", mDorimelPorts, sizeof(mDorimelPorts), Policy, SetupData);
}

static VOID KelvraUsbPolicyHook(EFI_RUNTIME_SERVICES *, BOARD_USB_POLICY *Policy,
                                const UINT8 *SetupData, UINTN) {
  ApplyBoardPorts(u"Kelvra", mKelvraPorts, sizeof(mKelvraPorts), Policy, SetupData);
}

VOID EmptyBoardPolicyHook(EFI_RUNTIME_SERVICES *, BOARD_USB_POLICY *, const UINT8 *, UINTN) {}

const BOARD_POLICY_HOOK mBoardPolicyHooks[] = {
    PelquinUsbPolicyHook, MarovelinUsbPolicyHook, DorimelUsbPolicyHook,
    KelvraUsbPolicyHook,  EmptyBoardPolicyHook,   EmptyBoardPolicyHook,
    nullptr,
};

static VOID WritePolicyDefaults(BOARD_USB_POLICY *Policy) {
  Policy[PolicyDefaultPolicy] = 1;
  Policy[PolicyDefaultsOnlyByte] = 0;
  for (UINTN Port = 0; Port < PolicyPortCount; Port++) Policy[PolicyPortEnable + Port] = 1;
}

VOID ApplySetupToPolicy() {
  UINT8 Buffer[SetupBufferSize];
  UINTN DataSize = sizeof(Buffer);
  EFI_STATUS Status =
      RuntimeServices->GetVariable(mSetupVariableName, &gSetupVariableGuid, nullptr, &DataSize, Buffer);
  WritePolicyDefaults(mBoardUsbPolicy);
  // A variable too short to hold the USB byte counts as missing: nothing is
  // read beyond the data it holds.
  const UINT8 *SetupData = (!EFI_ERROR(Status) && DataSize > SetupUsbEnableOffset) ? Buffer : nullptr;
  for (const BOARD_POLICY_HOOK *Hook = mBoardPolicyHooks; *Hook != nullptr; Hook++) {
    (*Hook)(RuntimeServices, mBoardUsbPolicy, SetupData, 0);
  }
}
