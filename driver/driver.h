// The driver's start-up sequence and the operations it calls, each defined in
// the file of its own concern.
#pragma once

#include "driver/firmware_services.h"

struct EFI_DEVICE_PATH_PROTOCOL;

extern "C" NODISCARD EFI_STATUS EFIAPI BoardPolicyImageEntry(EFI_HANDLE ImageHandle,
                                                             EFI_SYSTEM_TABLE *Table);
NODISCARD EFI_STATUS BoardPolicyEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *Table);
NODISCARD EFI_STATUS ReportDriverProgress();

// The USB port policy record. The pool does not zero it, and the bytes the
// driver leaves alone keep whatever the pool gave.
constexpr UINTN PolicyPortCount = 8;
#pragma pack(push, 1)
struct BOARD_USB_POLICY {
  UINT8 Untouched0[16];
  UINT8 DefaultsOnly; // written 0 by the defaults, read by nobody
  UINT8 Untouched1[6];
  UINT8 PortEnable[PolicyPortCount]; // per USB port: 0 switches it off
  UINT8 Untouched2[18];
  UINT8 DefaultPolicy; // 1 while the defaults stand, 0 once a board hook took Setup
  UINT8 Untouched3[115];
};
#pragma pack(pop)
static_assert(OFFSET_OF(BOARD_USB_POLICY, DefaultsOnly) == 16, "USB policy layout");
static_assert(OFFSET_OF(BOARD_USB_POLICY, PortEnable) == 23, "USB policy layout");
static_assert(OFFSET_OF(BOARD_USB_POLICY, DefaultPolicy) == 49, "USB policy layout");
static_assert(sizeof(BOARD_USB_POLICY) == 165, "USB policy layout");
constexpr UINTN BoardUsbPolicySize = sizeof(BOARD_USB_POLICY);
extern BOARD_USB_POLICY *mBoardUsbPolicy;

typedef VOID (*BOARD_POLICY_HOOK)(EFI_RUNTIME_SERVICES *Runtime, BOARD_USB_POLICY *Policy,
                                  const UINT8 *SetupData, UINTN Reserved);
extern const BOARD_POLICY_HOOK mBoardPolicyHooks[];
VOID ApplySetupToPolicy();
VOID EmptyBoardPolicyHook(EFI_RUNTIME_SERVICES *Runtime, BOARD_USB_POLICY *Policy,
                          const UINT8 *SetupData, UINTN Reserved);

VOID ApplyPortDisableMasks();

struct RUNTIME_MMIO_ENTRY {
  UINT64 BaseAddress;
  UINT64 Length;
  UINT64 GcdType;
  UINT64 Attributes;
};
static_assert(sizeof(RUNTIME_MMIO_ENTRY) == 32, "MMIO table row");
constexpr UINTN RuntimeMmioCount = 12;
extern RUNTIME_MMIO_ENTRY mRuntimeMmioTable[RuntimeMmioCount];
NODISCARD EFI_STATUS RegisterRuntimeMmio(EFI_HANDLE ImageHandle);

// Closes *Event when it is open and forgets it.
VOID CloseDriverEvent(EFI_EVENT *Event);
NODISCARD EFI_STATUS NotifyOnProtocol(const EFI_GUID *Guid, EFI_EVENT_NOTIFY NotifyFunction,
                                      EFI_EVENT *Event, VOID **Registration);
VOID EFIAPI OnPciIoArrival(EFI_EVENT Event, VOID *Context);
VOID EFIAPI OnAwaitedProtocol(EFI_EVENT Event, VOID *Context);
VOID EFIAPI OnReadyToBoot(EFI_EVENT Event, VOID *Context);
extern EFI_EVENT mPciIoEvent;
extern VOID *mPciIoRegistration;
extern EFI_EVENT mReadyToBootEvent;
extern EFI_EVENT mSecondReadyToBootEvent;
extern EFI_EVENT mControllerListEvent;
extern VOID *mControllerListRegistration;
extern EFI_EVENT mAwaitedEvent;
extern VOID *mAwaitedRegistration;

struct CONTROLLER_PATH_ENTRY {
  const CHAR16 *Board;
  const CHAR16 *PathText;
};
constexpr UINTN ControllerPathCount = 2;
extern const CONTROLLER_PATH_ENTRY mControllerPathTable[ControllerPathCount];
VOID EFIAPI PublishControllerPaths(EFI_EVENT Event, VOID *Context);
