// The boot services table. Only what is used is typed; the other members
// keep their place as opaque pointers.
#pragma once

#include "uefi/guid.h"
#include "uefi/status.h"
#include "uefi/table_header.h"

// Pool types, TPLs and event types that the driver uses.
constexpr UINT32 EfiBootServicesData = 4;
// Task priority levels: a notification runs only while the current level is below its own, so code
// raised to TPL_NOTIFY holds off callbacks at TPL_CALLBACK.
constexpr EFI_TPL TPL_APPLICATION = 4;
constexpr EFI_TPL TPL_CALLBACK = 8;
constexpr EFI_TPL TPL_NOTIFY = 16;
constexpr EFI_TPL TPL_HIGH_LEVEL = 31;
// The notify function is queued when the event is signalled, not when something waits on it.
constexpr UINT32 EVT_NOTIFY_SIGNAL = 0x00000200;
constexpr UINT32 EFI_NATIVE_INTERFACE = 0;

// Context is the pointer given when the event was created, so what it points to must live as long
// as the event.
typedef VOID(EFIAPI *EFI_EVENT_NOTIFY)(EFI_EVENT Event, VOID *Context);

// The firmware fills this table, so the order of members is the interface: one added or dropped
// would shift every later call to the wrong service.
struct EFI_BOOT_SERVICES {
  EFI_TABLE_HEADER Hdr;
  // Returns the level in force before, which the caller must hand to RestoreTPL.
  EFI_TPL(EFIAPI *RaiseTPL)(EFI_TPL NewTpl);
  VOID(EFIAPI *RestoreTPL)(EFI_TPL OldTpl);
  VOID *AllocatePages;
  VOID *FreePages;
  VOID *GetMemoryMap;
  EFI_STATUS(EFIAPI *AllocatePool)(UINT32 PoolType, UINTN Size, VOID **Buffer);
  EFI_STATUS(EFIAPI *FreePool)(VOID *Buffer);
  EFI_STATUS(EFIAPI *CreateEvent)
  (UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, VOID *NotifyContext,
   EFI_EVENT *Event);
  VOID *SetTimer;
  VOID *WaitForEvent;
  EFI_STATUS(EFIAPI *SignalEvent)(EFI_EVENT Event);
  EFI_STATUS(EFIAPI *CloseEvent)(EFI_EVENT Event);
  VOID *CheckEvent;
  // Handle is passed by address: if it points to a null handle, the firmware creates one and
  // stores it there. Uninstalling takes the handle itself.
  EFI_STATUS(EFIAPI *InstallProtocolInterface)
  (EFI_HANDLE *Handle, const EFI_GUID *Protocol, UINT32 InterfaceType, VOID *Interface);
  VOID *ReinstallProtocolInterface;
  EFI_STATUS(EFIAPI *UninstallProtocolInterface)
  (EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *Interface);
  VOID *HandleProtocol;
  VOID *Reserved;
  // Signals Event for installations from now on; an interface already present must be looked for
  // separately.
  EFI_STATUS(EFIAPI *RegisterProtocolNotify)
  (const EFI_GUID *Protocol, EFI_EVENT Event, VOID **Registration);
  VOID *LocateHandle;
  VOID *LocateDevicePath;
  VOID *InstallConfigurationTable;
  VOID *LoadImage;
  VOID *StartImage;
  VOID *Exit;
  VOID *UnloadImage;
  VOID *ExitBootServices;
  VOID *GetNextMonotonicCount;
  VOID *Stall;
  VOID *SetWatchdogTimer;
  VOID *ConnectController;
  VOID *DisconnectController;
  VOID *OpenProtocol;
  VOID *CloseProtocol;
  VOID *OpenProtocolInformation;
  VOID *ProtocolsPerHandle;
  VOID *LocateHandleBuffer;
  // With a null Registration this finds the first instance of Protocol.
  EFI_STATUS(EFIAPI *LocateProtocol)
  (const EFI_GUID *Protocol, VOID *Registration, VOID **Interface);
  VOID *InstallMultipleProtocolInterfaces;
  VOID *UninstallMultipleProtocolInterfaces;
  VOID *CalculateCrc32;
  VOID *CopyMem;
  VOID *SetMem;
  // EventGroup ties the event to others signalled together; null makes a plain event.
  EFI_STATUS(EFIAPI *CreateEventEx)
  (UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, const VOID *NotifyContext,
   const EFI_GUID *EventGroup, EFI_EVENT *Event);
};
// Offsets follow from the 24-byte header and eight bytes a member: AllocatePool has five members
// before it, so 24 + 5 * 8 = 64.
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, RaiseTPL) == 24, "boot services layout");
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, AllocatePool) == 64, "boot services layout");
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, FreePool) == 72, "boot services layout");
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, CreateEvent) == 80, "boot services layout");
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, SignalEvent) == 104, "boot services layout");
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, CloseEvent) == 112, "boot services layout");
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, InstallProtocolInterface) == 128, "layout");
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, RegisterProtocolNotify) == 168, "layout");
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, LocateProtocol) == 320, "boot services layout");
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, CreateEventEx) == 368, "boot services layout");
// 44 members after the header: 24 + 44 * 8 = 376.
static_assert(sizeof(EFI_BOOT_SERVICES) == 376, "boot services layout");

// Recorded by the image entry before anything else runs; the pool helpers
// reach AllocatePool and FreePool through it.
extern EFI_BOOT_SERVICES *BootServices;
