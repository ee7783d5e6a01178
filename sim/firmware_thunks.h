// Inside the simulator only: the EFIAPI table entries, each logging its call,
// applying injected faults and forwarding to the active Firmware.
#pragma once

#include <vector>

#include "sim/firmware.h"

namespace sim {

CallArg ValueArg(uint64_t Value);
CallArg PointerArg(const void *Pointer);
// What the log keeps of a checked GUID or text argument, read through its
// pointer once the pointer has passed its check (platform/service_args.h).
void GuidArg(CallArg *Arg);
void TextArg(CallArg *Arg);

// Tables whose unused entries get "unexpected service" thunks.
enum ThunkTable { BootTable, RuntimeTable, DxeTable, PortDisableTable };

struct FirmwareThunks {
  static Firmware &Fw(); // the active Firmware; aborts when there is none

  // One table call in the log, from entry to return.
  class Call {
  public:
    // Caller defaults to the return address of the thunk that makes the Call,
    // that is the image's call site.
    Call(Service Id, std::vector<CallArg> Args, const void *Caller = __builtin_return_address(0));
    // A service outside platform/service_list.h, logged by this name; no fault or
    // rule reaches it.
    Call(const char *Name, std::vector<CallArg> Args,
         const void *Caller = __builtin_return_address(0));
    ~Call() {
      if (!Ended_) F.Log_.End(Index_, 0);
    }
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;
    Firmware &F;
    // True: return FaultStatus() without running the service (an injected
    // fault, or an argument refused before it is read).
    bool Injected() const { return Injected_; }
    // An argument was refused: nothing may be written through any of them.
    bool Refused() const { return Refused_; }
    NODISCARD EFI_STATUS FaultStatus() const { return FaultStatus_; }
    void Output(uint64_t Value) { F.Log_.AddOutput(Index_, Value); }
    NODISCARD EFI_STATUS Return(EFI_STATUS Status) {
      F.Log_.End(Index_, Status);
      Ended_ = true;
      return Status;
    }

  private:
    void Begin(Service Id, const char *Name, std::vector<CallArg> Args);
    size_t Index_ = 0;
    bool Injected_ = false;
    bool Refused_ = false;
    bool Ended_ = false;
    EFI_STATUS FaultStatus_ = 0;
  };

  NODISCARD static EFI_STATUS Unexpected(ThunkTable Table, size_t Slot);
  static void FillUnexpected(ThunkTable Table, void *Entries, size_t Count);

  // Boot services (events.cpp, protocol_database.cpp, firmware.cpp).
  static EFI_TPL EFIAPI RaiseTPL(EFI_TPL NewTpl);
  static VOID EFIAPI RestoreTPL(EFI_TPL OldTpl);
  NODISCARD static EFI_STATUS EFIAPI AllocatePool(UINT32 PoolType, UINTN Size, VOID **Buffer);
  NODISCARD static EFI_STATUS EFIAPI FreePool(VOID *Buffer);
  NODISCARD static EFI_STATUS EFIAPI CreateEvent(UINT32 Type, EFI_TPL NotifyTpl,
                                                 EFI_EVENT_NOTIFY NotifyFunction,
                                                 VOID *NotifyContext, EFI_EVENT *Event);
  NODISCARD static EFI_STATUS EFIAPI CreateEventEx(UINT32 Type, EFI_TPL NotifyTpl,
                                                   EFI_EVENT_NOTIFY NotifyFunction,
                                                   const VOID *NotifyContext,
                                                   const EFI_GUID *EventGroup, EFI_EVENT *Event);
  NODISCARD static EFI_STATUS EFIAPI SignalEvent(EFI_EVENT Event);
  NODISCARD static EFI_STATUS EFIAPI CloseEvent(EFI_EVENT Event);
  NODISCARD static EFI_STATUS EFIAPI InstallProtocolInterface(EFI_HANDLE *Handle,
                                                              const EFI_GUID *Protocol,
                                                              UINT32 InterfaceType,
                                                              VOID *Interface);
  NODISCARD static EFI_STATUS EFIAPI UninstallProtocolInterface(EFI_HANDLE Handle,
                                                                const EFI_GUID *Protocol,
                                                                VOID *Interface);
  NODISCARD static EFI_STATUS EFIAPI RegisterProtocolNotify(const EFI_GUID *Protocol,
                                                            EFI_EVENT Event, VOID **Registration);
  NODISCARD static EFI_STATUS EFIAPI LocateProtocol(const EFI_GUID *Protocol, VOID *Registration,
                                                    VOID **Interface);
  // (protocol_installs.cpp)
  NODISCARD static EFI_STATUS EFIAPI ReinstallProtocolInterface(EFI_HANDLE Handle,
                                                                const EFI_GUID *Protocol,
                                                                VOID *OldInterface,
                                                                VOID *NewInterface);
  NODISCARD static EFI_STATUS EFIAPI InstallMultipleProtocolInterfaces(EFI_HANDLE *Handle, ...);

  // Runtime services (variables.cpp).
  NODISCARD static EFI_STATUS EFIAPI GetVariable(const CHAR16 *VariableName,
                                                 const EFI_GUID *VendorGuid, UINT32 *Attributes,
                                                 UINTN *DataSize, VOID *Data);
  NODISCARD static EFI_STATUS EFIAPI SetVariable(const CHAR16 *VariableName,
                                                 const EFI_GUID *VendorGuid, UINT32 Attributes,
                                                 UINTN DataSize, const VOID *Data);

  // DXE services (gcd_services.cpp).
  NODISCARD static EFI_STATUS EFIAPI AddMemorySpace(EFI_GCD_MEMORY_TYPE GcdMemoryType,
                                                    EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length,
                                                    UINT64 Capabilities);
  NODISCARD static EFI_STATUS EFIAPI AllocateMemorySpace(EFI_GCD_ALLOCATE_TYPE GcdAllocateType,
                                                         EFI_GCD_MEMORY_TYPE GcdMemoryType,
                                                         UINTN Alignment, UINT64 Length,
                                                         EFI_PHYSICAL_ADDRESS *BaseAddress,
                                                         EFI_HANDLE ImageHandle,
                                                         EFI_HANDLE DeviceHandle);
  NODISCARD static EFI_STATUS EFIAPI FreeMemorySpace(EFI_PHYSICAL_ADDRESS BaseAddress,
                                                     UINT64 Length);
  NODISCARD static EFI_STATUS EFIAPI RemoveMemorySpace(EFI_PHYSICAL_ADDRESS BaseAddress,
                                                       UINT64 Length);
  NODISCARD static EFI_STATUS EFIAPI GetMemorySpaceDescriptor(
      EFI_PHYSICAL_ADDRESS BaseAddress, EFI_GCD_MEMORY_SPACE_DESCRIPTOR *Descriptor);
  NODISCARD static EFI_STATUS EFIAPI SetMemorySpaceAttributes(EFI_PHYSICAL_ADDRESS BaseAddress,
                                                              UINT64 Length, UINT64 Attributes);

  // Protocol producers (board_protocols.cpp).
  static VOID EFIAPI PcdSetSku(UINTN SkuId);
  static UINT8 EFIAPI PcdGet8(UINTN TokenNumber);
  static UINT16 EFIAPI PcdGet16(UINTN TokenNumber);
  static UINT32 EFIAPI PcdGet32(UINTN TokenNumber);
  static UINT64 EFIAPI PcdGet64(UINTN TokenNumber);
  static VOID *EFIAPI PcdGetPtr(UINTN TokenNumber);
  static BOOLEAN EFIAPI PcdGetBool(UINTN TokenNumber);
  static UINTN EFIAPI PcdGetSize(UINTN TokenNumber);
  NODISCARD static EFI_STATUS EFIAPI ReportStatusCode(EFI_STATUS_CODE_TYPE Type,
                                                      EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                                      const EFI_GUID *CallerId,
                                                      EFI_STATUS_CODE_DATA *Data);
  NODISCARD static EFI_STATUS EFIAPI DisablePorts(PORT_DISABLE_PROTOCOL *This, UINTN Reserved,
                                                  UINT32 MaskA, UINT32 MaskB);

  static void FillBootServices(EFI_BOOT_SERVICES *Table);
  static void FillRuntimeServices(EFI_RUNTIME_SERVICES *Table);
  static void FillDxeServices(EFI_DXE_SERVICES *Table);
  static void FillPcd(PCD_PROTOCOL *Table);
  static void FillPortDisable(PORT_DISABLE_PROTOCOL *Table);
};

} // namespace sim
