// Our declarations of the UEFI and PI interfaces that the driver reaches, and
// the driver-wide references to them. Only what is used is declared typed; the
// other members of each table keep their place as opaque pointers.
#pragma once

#include "base/base_types.h"

typedef UINTN EFI_STATUS;
typedef VOID *EFI_HANDLE;
typedef VOID *EFI_EVENT;
typedef UINTN EFI_TPL;
typedef UINT64 EFI_PHYSICAL_ADDRESS;

#define EFI_ERROR_BIT 0x8000000000000000ULL
#define EFI_ERROR(Status) (((EFI_STATUS)(Status)&EFI_ERROR_BIT) != 0)

constexpr EFI_STATUS EFI_SUCCESS = 0;
constexpr EFI_STATUS EFI_LOAD_ERROR = EFI_ERROR_BIT | 1;
constexpr EFI_STATUS EFI_INVALID_PARAMETER = EFI_ERROR_BIT | 2;
constexpr EFI_STATUS EFI_UNSUPPORTED = EFI_ERROR_BIT | 3;
constexpr EFI_STATUS EFI_BAD_BUFFER_SIZE = EFI_ERROR_BIT | 4;
constexpr EFI_STATUS EFI_BUFFER_TOO_SMALL = EFI_ERROR_BIT | 5;
constexpr EFI_STATUS EFI_NOT_READY = EFI_ERROR_BIT | 6;
constexpr EFI_STATUS EFI_DEVICE_ERROR = EFI_ERROR_BIT | 7;
constexpr EFI_STATUS EFI_OUT_OF_RESOURCES = EFI_ERROR_BIT | 9;
constexpr EFI_STATUS EFI_NOT_FOUND = EFI_ERROR_BIT | 14;
constexpr EFI_STATUS EFI_ACCESS_DENIED = EFI_ERROR_BIT | 15;
// A warning-class code with the error bit: 0xA000000000000002.
constexpr EFI_STATUS EFI_NOT_AVAILABLE_YET = 0xA000000000000002ULL;

struct EFI_GUID {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
};
static_assert(sizeof(EFI_GUID) == 16, "EFI_GUID layout");

BOOLEAN GuidEqual(const EFI_GUID *A, const EFI_GUID *B);

struct EFI_TABLE_HEADER {
  UINT64 Signature;
  UINT32 Revision;
  UINT32 HeaderSize;
  UINT32 CRC32;
  UINT32 Reserved;
};
static_assert(sizeof(EFI_TABLE_HEADER) == 24, "EFI_TABLE_HEADER layout");

// Pool types, TPLs and event types that the driver uses.
constexpr UINT32 EfiBootServicesData = 4;
constexpr EFI_TPL TPL_APPLICATION = 4;
constexpr EFI_TPL TPL_CALLBACK = 8;
constexpr EFI_TPL TPL_NOTIFY = 16;
constexpr EFI_TPL TPL_HIGH_LEVEL = 31;
constexpr UINT32 EVT_NOTIFY_SIGNAL = 0x00000200;
constexpr UINT32 EFI_NATIVE_INTERFACE = 0;

typedef VOID(EFIAPI *EFI_EVENT_NOTIFY)(EFI_EVENT Event, VOID *Context);

struct EFI_BOOT_SERVICES {
  EFI_TABLE_HEADER Hdr;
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
  EFI_STATUS(EFIAPI *InstallProtocolInterface)
  (EFI_HANDLE *Handle, const EFI_GUID *Protocol, UINT32 InterfaceType, VOID *Interface);
  VOID *ReinstallProtocolInterface;
  EFI_STATUS(EFIAPI *UninstallProtocolInterface)
  (EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *Interface);
  VOID *HandleProtocol;
  VOID *Reserved;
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
  EFI_STATUS(EFIAPI *LocateProtocol)
  (const EFI_GUID *Protocol, VOID *Registration, VOID **Interface);
  VOID *InstallMultipleProtocolInterfaces;
  VOID *UninstallMultipleProtocolInterfaces;
  VOID *CalculateCrc32;
  VOID *CopyMem;
  VOID *SetMem;
  EFI_STATUS(EFIAPI *CreateEventEx)
  (UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, const VOID *NotifyContext,
   const EFI_GUID *EventGroup, EFI_EVENT *Event);
};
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
static_assert(sizeof(EFI_BOOT_SERVICES) == 376, "boot services layout");

struct EFI_RUNTIME_SERVICES {
  EFI_TABLE_HEADER Hdr;
  VOID *GetTime;
  VOID *SetTime;
  VOID *GetWakeupTime;
  VOID *SetWakeupTime;
  VOID *SetVirtualAddressMap;
  VOID *ConvertPointer;
  EFI_STATUS(EFIAPI *GetVariable)
  (const CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN *DataSize,
   VOID *Data);
  VOID *GetNextVariableName;
  EFI_STATUS(EFIAPI *SetVariable)
  (const CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize,
   const VOID *Data);
  VOID *GetNextHighMonotonicCount;
  VOID *ResetSystem;
  VOID *UpdateCapsule;
  VOID *QueryCapsuleCapabilities;
  VOID *QueryVariableInfo;
};
static_assert(OFFSET_OF(EFI_RUNTIME_SERVICES, GetVariable) == 72, "runtime services layout");
static_assert(OFFSET_OF(EFI_RUNTIME_SERVICES, SetVariable) == 88, "runtime services layout");
static_assert(sizeof(EFI_RUNTIME_SERVICES) == 136, "runtime services layout");

struct EFI_CONFIGURATION_TABLE {
  EFI_GUID VendorGuid;
  VOID *VendorTable;
};
static_assert(sizeof(EFI_CONFIGURATION_TABLE) == 24, "configuration table layout");

struct EFI_SYSTEM_TABLE {
  EFI_TABLE_HEADER Hdr;
  CHAR16 *FirmwareVendor;
  UINT32 FirmwareRevision;
  EFI_HANDLE ConsoleInHandle;
  VOID *ConIn;
  EFI_HANDLE ConsoleOutHandle;
  VOID *ConOut;
  EFI_HANDLE StandardErrorHandle;
  VOID *StdErr;
  EFI_RUNTIME_SERVICES *RuntimeServices;
  EFI_BOOT_SERVICES *BootServices;
  UINTN NumberOfTableEntries;
  EFI_CONFIGURATION_TABLE *ConfigurationTable;
};
static_assert(OFFSET_OF(EFI_SYSTEM_TABLE, RuntimeServices) == 88, "system table layout");
static_assert(OFFSET_OF(EFI_SYSTEM_TABLE, BootServices) == 96, "system table layout");
static_assert(OFFSET_OF(EFI_SYSTEM_TABLE, NumberOfTableEntries) == 104, "system table layout");
static_assert(OFFSET_OF(EFI_SYSTEM_TABLE, ConfigurationTable) == 112, "system table layout");
static_assert(sizeof(EFI_SYSTEM_TABLE) == 120, "system table layout");

typedef EFI_STATUS(EFIAPI *EFI_IMAGE_ENTRY_POINT)(EFI_HANDLE ImageHandle,
                                                  EFI_SYSTEM_TABLE *SystemTable);

// PI global coherency domain.
typedef UINT32 EFI_GCD_MEMORY_TYPE;
constexpr EFI_GCD_MEMORY_TYPE EfiGcdMemoryTypeNonExistent = 0;
constexpr EFI_GCD_MEMORY_TYPE EfiGcdMemoryTypeReserved = 1;
constexpr EFI_GCD_MEMORY_TYPE EfiGcdMemoryTypeSystemMemory = 2;
constexpr EFI_GCD_MEMORY_TYPE EfiGcdMemoryTypeMemoryMappedIo = 3;
typedef UINT32 EFI_GCD_ALLOCATE_TYPE;
constexpr EFI_GCD_ALLOCATE_TYPE EfiGcdAllocateAddress = 2;

constexpr UINT64 EFI_MEMORY_UC = 0x0000000000000001ULL;
constexpr UINT64 EFI_MEMORY_WC = 0x0000000000000002ULL;
constexpr UINT64 EFI_MEMORY_WT = 0x0000000000000004ULL;
constexpr UINT64 EFI_MEMORY_WB = 0x0000000000000008ULL;
constexpr UINT64 EFI_MEMORY_WP = 0x0000000000001000ULL;
constexpr UINT64 EFI_MEMORY_RUNTIME = 0x8000000000000000ULL;

struct EFI_GCD_MEMORY_SPACE_DESCRIPTOR {
  EFI_PHYSICAL_ADDRESS BaseAddress;
  UINT64 Length;
  UINT64 Capabilities;
  UINT64 Attributes;
  EFI_GCD_MEMORY_TYPE GcdMemoryType;
  EFI_HANDLE ImageHandle;
  EFI_HANDLE DeviceHandle;
};
static_assert(OFFSET_OF(EFI_GCD_MEMORY_SPACE_DESCRIPTOR, GcdMemoryType) == 32, "GCD layout");
static_assert(OFFSET_OF(EFI_GCD_MEMORY_SPACE_DESCRIPTOR, ImageHandle) == 40, "GCD layout");
static_assert(sizeof(EFI_GCD_MEMORY_SPACE_DESCRIPTOR) == 56, "GCD layout");

struct EFI_DXE_SERVICES {
  EFI_TABLE_HEADER Hdr;
  EFI_STATUS(EFIAPI *AddMemorySpace)
  (EFI_GCD_MEMORY_TYPE GcdMemoryType, EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length,
   UINT64 Capabilities);
  EFI_STATUS(EFIAPI *AllocateMemorySpace)
  (EFI_GCD_ALLOCATE_TYPE GcdAllocateType, EFI_GCD_MEMORY_TYPE GcdMemoryType, UINTN Alignment,
   UINT64 Length, EFI_PHYSICAL_ADDRESS *BaseAddress, EFI_HANDLE ImageHandle,
   EFI_HANDLE DeviceHandle);
  EFI_STATUS(EFIAPI *FreeMemorySpace)(EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length);
  EFI_STATUS(EFIAPI *RemoveMemorySpace)(EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length);
  EFI_STATUS(EFIAPI *GetMemorySpaceDescriptor)
  (EFI_PHYSICAL_ADDRESS BaseAddress, EFI_GCD_MEMORY_SPACE_DESCRIPTOR *Descriptor);
  EFI_STATUS(EFIAPI *SetMemorySpaceAttributes)
  (EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length, UINT64 Attributes);
  VOID *GetMemorySpaceMap;
  VOID *AddIoSpace;
  VOID *AllocateIoSpace;
  VOID *FreeIoSpace;
  VOID *RemoveIoSpace;
  VOID *GetIoSpaceDescriptor;
  VOID *GetIoSpaceMap;
  VOID *Dispatch;
  VOID *Schedule;
  VOID *Trust;
  VOID *ProcessFirmwareVolume;
  VOID *SetMemorySpaceCapabilities;
};
static_assert(OFFSET_OF(EFI_DXE_SERVICES, AddMemorySpace) == 24, "DXE services layout");
static_assert(OFFSET_OF(EFI_DXE_SERVICES, AllocateMemorySpace) == 32, "DXE services layout");
static_assert(OFFSET_OF(EFI_DXE_SERVICES, GetMemorySpaceDescriptor) == 56, "layout");
static_assert(OFFSET_OF(EFI_DXE_SERVICES, SetMemorySpaceAttributes) == 64, "layout");
static_assert(sizeof(EFI_DXE_SERVICES) == 168, "DXE services layout");

// PCD protocol: the driver calls only GetPtr, the sixth member.
struct PCD_PROTOCOL {
  VOID(EFIAPI *SetSku)(UINTN SkuId);
  UINT8(EFIAPI *Get8)(UINTN TokenNumber);
  UINT16(EFIAPI *Get16)(UINTN TokenNumber);
  UINT32(EFIAPI *Get32)(UINTN TokenNumber);
  UINT64(EFIAPI *Get64)(UINTN TokenNumber);
  VOID *(EFIAPI *GetPtr)(UINTN TokenNumber);
  BOOLEAN(EFIAPI *GetBool)(UINTN TokenNumber);
  UINTN(EFIAPI *GetSize)(UINTN TokenNumber);
};
static_assert(OFFSET_OF(PCD_PROTOCOL, GetPtr) == 40, "PCD protocol layout");
constexpr UINTN PcdTokenBoardName = 1;

// Status code runtime protocol; ReportStatusCode takes no interface argument.
typedef UINT32 EFI_STATUS_CODE_TYPE;
typedef UINT32 EFI_STATUS_CODE_VALUE;
constexpr EFI_STATUS_CODE_TYPE EFI_PROGRESS_CODE = 0x00000001;
struct EFI_STATUS_CODE_DATA;
struct EFI_STATUS_CODE_PROTOCOL {
  EFI_STATUS(EFIAPI *ReportStatusCode)
  (EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
   const EFI_GUID *CallerId, EFI_STATUS_CODE_DATA *Data);
};

// Platform protocols, known only by GUID.
struct PORT_DISABLE_PROTOCOL;
typedef EFI_STATUS(EFIAPI *PORT_DISABLE_PORTS)(PORT_DISABLE_PROTOCOL *This, UINTN Reserved,
                                               UINT32 MaskA, UINT32 MaskB);
struct PORT_DISABLE_PROTOCOL {
  VOID *Function[6];
  PORT_DISABLE_PORTS DisablePorts;
};
static_assert(OFFSET_OF(PORT_DISABLE_PROTOCOL, DisablePorts) == 48, "port disable layout");

struct EFI_DEVICE_PATH_PROTOCOL;

struct CONTROLLER_RECORD {
  UINT8 Kind;                           // 0x40 for every record this driver makes
  UINT8 Unwritten[7];                   // left as the pool gave them
  EFI_DEVICE_PATH_PROTOCOL *DevicePath; // owned by the protocol's producer
  UINT64 Reserved;                      // written 0
};
static_assert(OFFSET_OF(CONTROLLER_RECORD, DevicePath) == 8, "controller record layout");
static_assert(OFFSET_OF(CONTROLLER_RECORD, Reserved) == 16, "controller record layout");
static_assert(sizeof(CONTROLLER_RECORD) == 24, "controller record layout");
constexpr UINT8 ControllerRecordKind = 0x40;

struct CONTROLLER_LIST_PROTOCOL {
  UINT8 Untouched0[8];
  UINT8 ControllerCount;
  UINT8 Untouched1[7];
  CONTROLLER_RECORD **ControllerList;
};
static_assert(OFFSET_OF(CONTROLLER_LIST_PROTOCOL, ControllerCount) == 8, "layout");
static_assert(OFFSET_OF(CONTROLLER_LIST_PROTOCOL, ControllerList) == 16, "layout");
static_assert(sizeof(CONTROLLER_LIST_PROTOCOL) == 24, "controller list layout");

// GUIDs.
inline constexpr EFI_GUID gPcdProtocolGuid = {
    0x11B34006, 0xD85B, 0x4D0A, {0xA2, 0x90, 0xD5, 0xA5, 0x71, 0x31, 0x0E, 0xF7}};
inline constexpr EFI_GUID gEfiStatusCodeRuntimeProtocolGuid = {
    0xD2B2B828, 0x0826, 0x48A7, {0xB3, 0xDF, 0x98, 0x3C, 0x00, 0x60, 0x24, 0xF0}};
inline constexpr EFI_GUID gEfiDxeServicesTableGuid = {
    0x05AD34BA, 0x6F02, 0x4214, {0x95, 0x2E, 0x4D, 0xA0, 0x39, 0x8E, 0x2B, 0xB9}};
inline constexpr EFI_GUID gEfiPciIoProtocolGuid = {
    0x4CF5B200, 0x68B8, 0x4CA5, {0x9E, 0xEC, 0xB2, 0x3E, 0x3F, 0x50, 0x02, 0x9A}};
inline constexpr EFI_GUID gEfiEventReadyToBootGuid = {
    0x7CE88FB3, 0x4BD7, 0x4679, {0x87, 0xA8, 0xA8, 0xD8, 0xDE, 0xE5, 0x0D, 0x2B}};
inline constexpr EFI_GUID gPortDisableProtocolGuid = {
    0xDB4A79AC, 0x5BBB, 0x4625, {0xA6, 0x9E, 0xFE, 0xBF, 0x9D, 0x6D, 0x95, 0xEB}};
inline constexpr EFI_GUID gControllerListProtocolGuid = {
    0x5859CB76, 0x6BEF, 0x468A, {0xBE, 0x2D, 0xB3, 0xDD, 0x1A, 0x27, 0xF0, 0x12}};
inline constexpr EFI_GUID gAwaitedProtocolGuid = {
    0x2AD8E2D2, 0x2E91, 0x4CD1, {0x95, 0xF5, 0xE7, 0x8F, 0xE5, 0xEB, 0xE3, 0x16}};
inline constexpr EFI_GUID gSetupVariableGuid = {
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};

// Driver-wide references, recorded by the image entry before anything else runs.
extern EFI_SYSTEM_TABLE *SystemTable;
extern EFI_BOOT_SERVICES *BootServices;
extern EFI_RUNTIME_SERVICES *RuntimeServices;

// Cached interface lookups: a failed lookup leaves the cache empty, so the next
// use looks again.
extern PCD_PROTOCOL *mPcd;
extern EFI_STATUS_CODE_PROTOCOL *mStatusCode;
extern EFI_DXE_SERVICES *mDxeServices;

// The board identity, PCD token 1, asked for afresh at every use; null when
// the PCD protocol is absent or gives no string.
const CHAR16 *GetBoardName();

// Exact CHAR16 comparison up to and including the terminator.
BOOLEAN StrEqual(const CHAR16 *A, const CHAR16 *B);
