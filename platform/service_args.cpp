/*
 * Describes the arguments of each listed service in a constant table and answers lookups by
 * service and argument position. Small constexpr builders make the entries, taking the alignment
 * from a C++ type, so that a row states just the name, the kind and whether null is refused. The
 * table is indexed directly by the Service enumerator, which works because a compile-time check
 * ties each row's position to its Id. ArgOf finds the end of a row through DeclaredCount and, for
 * the variadic services, carries on with two shared declarations that alternate without end.
 */
#include "platform/service_args.h"

#include "driver/firmware_services.h"

namespace platform {

namespace {

// Short names for the last column of the table. They state what a null argument means for the
// check, not whether the service does anything with it.
constexpr ArgNull Null = ArgNull::Allowed;
constexpr ArgNull NonNull = ArgNull::Refused;

// Alignment 1 and null allowed mean that no value can break this declaration. That suits handles
// and contexts too: they are pointers in C, but the service does not read through them.
constexpr ArgDecl Val(const char *Name) {
  return {Name, ArgKind::Value, 1, ArgNull::Allowed};
}
// T is there for its alignment alone and need not be the parameter's real type. Ptr<UINT8>
// therefore accepts any address, as for the Data of GetVariable, while Ptr<UINT32> needs a
// multiple of 4.
template <typename T> constexpr ArgDecl Ptr(const char *Name, ArgNull IfNull) {
  return {Name, ArgKind::Pointer, alignof(T), IfNull};
}
constexpr ArgDecl Guid(const char *Name, ArgNull IfNull) {
  return {Name, ArgKind::Guid, alignof(EFI_GUID), IfNull};
}
// For strings that are complete on entry. The VariableName of GetNextVariableName is a buffer the
// service also writes, and is declared with Ptr instead.
constexpr ArgDecl Text(const char *Name, ArgNull IfNull) {
  return {Name, ArgKind::Text, alignof(CHAR16), IfNull};
}
// For parameters whose value on entry matters, which is why null is refused without a choice.
// BufferSize of LocateHandle is one, as the caller states its room there; NoHandles of
// LocateHandleBuffer is output only and uses Ptr. The assertion keeps the 64-bit read on entry
// from running past a narrower object.
template <typename T> constexpr ArgDecl Pointee(const char *Name) {
  static_assert(sizeof(T) == sizeof(UINT64), "logged as 64 bits");
  return {Name, ArgKind::Pointee, alignof(T), ArgNull::Refused};
}

// Records the simulator declares no type for, by their widest field.
using TimeRecord = UINT32;             // EFI_TIME
using MemoryDescriptorRecord = UINT64; // EFI_MEMORY_DESCRIPTOR
using IoDescriptorRecord = UINT64;     // EFI_GCD_IO_SPACE_DESCRIPTOR
using StatusCodeDataRecord = EFI_GUID; // EFI_STATUS_CODE_DATA: two UINT16 sizes, then a GUID
using VolumeHeaderRecord = UINT64;     // EFI_FIRMWARE_VOLUME_HEADER
using ResetTypeRecord = UINT32;        // EFI_RESET_TYPE

// Keeps the rows short: S(Stall) becomes Service::Stall. It is undefined right after the table so
// that the one-letter name does not leak into later code.
#define S(Id) Service::Id
// Rows must stand in the order of the service list, since ArgsOf uses the enumerator as the index.
// Arguments left out of a row keep their default null Name, which marks the end; {} declares none.
// AllocateMemorySpace and AllocateIoSpace fill all seven places and so have no end mark. An eighth
// argument would not compile until MaxServiceArgs is raised. A trailing true sets GuidPairs, for
// the two services that take a variable list of protocols.
constexpr ServiceArgs Table[] = {
    // Boot services.
    {S(RaiseTPL), {Val("NewTpl")}},
    {S(RestoreTPL), {Val("OldTpl")}},
    {S(AllocatePages),
     {Val("Type"), Val("MemoryType"), Val("Pages"), Pointee<EFI_PHYSICAL_ADDRESS>("Memory")}},
    {S(FreePages), {Val("Memory"), Val("Pages")}},
    {S(GetMemoryMap),
     {Pointee<UINTN>("MemoryMapSize"), Ptr<MemoryDescriptorRecord>("MemoryMap", Null),
      Ptr<UINTN>("MapKey", NonNull), Ptr<UINTN>("DescriptorSize", NonNull),
      Ptr<UINT32>("DescriptorVersion", NonNull)}},
    {S(AllocatePool), {Val("PoolType"), Val("Size"), Ptr<VOID *>("Buffer", NonNull)}},
    // What AllocatePool gives is 8-byte aligned, so nothing else can be freed.
    {S(FreePool), {Ptr<UINT64>("Buffer", NonNull)}},
    {S(CreateEvent),
     {Val("Type"), Val("NotifyTpl"), Val("NotifyFunction"), Val("NotifyContext"),
      Ptr<EFI_EVENT>("Event", NonNull)}},
    {S(SetTimer), {Val("Event"), Val("Type"), Val("TriggerTime")}},
    {S(WaitForEvent),
     {Val("NumberOfEvents"), Ptr<EFI_EVENT>("Event", NonNull), Ptr<UINTN>("Index", NonNull)}},
    {S(SignalEvent), {Val("Event")}},
    {S(CloseEvent), {Val("Event")}},
    {S(CheckEvent), {Val("Event")}},
    {S(InstallProtocolInterface),
     {Ptr<EFI_HANDLE>("Handle", NonNull), Guid("Protocol", NonNull), Val("InterfaceType"),
      Val("Interface")}},
    {S(ReinstallProtocolInterface),
     {Val("Handle"), Guid("Protocol", NonNull), Val("OldInterface"), Val("NewInterface")}},
    {S(UninstallProtocolInterface), {Val("Handle"), Guid("Protocol", NonNull), Val("Interface")}},
    {S(HandleProtocol),
     {Val("Handle"), Guid("Protocol", NonNull), Ptr<VOID *>("Interface", NonNull)}},
    {S(Reserved), {}},
    {S(RegisterProtocolNotify),
     {Guid("Protocol", NonNull), Val("Event"), Ptr<VOID *>("Registration", NonNull)}},
    {S(LocateHandle),
     {Val("SearchType"), Guid("Protocol", Null), Val("SearchKey"), Pointee<UINTN>("BufferSize"),
      Ptr<EFI_HANDLE>("Buffer", Null)}},
    {S(LocateDevicePath),
     {Guid("Protocol", NonNull), Pointee<VOID *>("DevicePath"),
      Ptr<EFI_HANDLE>("Device", NonNull)}},
    {S(InstallConfigurationTable), {Guid("Guid", NonNull), Val("Table")}},
    {S(LoadImage),
     {Val("BootPolicy"), Val("ParentImageHandle"), Ptr<UINT8>("DevicePath", Null),
      Ptr<UINT8>("SourceBuffer", Null), Val("SourceSize"),
      Ptr<EFI_HANDLE>("ImageHandle", NonNull)}},
    {S(StartImage),
     {Val("ImageHandle"), Ptr<UINTN>("ExitDataSize", Null), Ptr<CHAR16 *>("ExitData", Null)}},
    {S(Exit), {Val("ImageHandle"), Val("ExitStatus"), Val("ExitDataSize"), Text("ExitData", Null)}},
    {S(UnloadImage), {Val("ImageHandle")}},
    {S(ExitBootServices), {Val("ImageHandle"), Val("MapKey")}},
    {S(GetNextMonotonicCount), {Ptr<UINT64>("Count", NonNull)}},
    {S(Stall), {Val("Microseconds")}},
    {S(SetWatchdogTimer),
     {Val("Timeout"), Val("WatchdogCode"), Val("DataSize"), Text("WatchdogData", Null)}},
    {S(ConnectController),
     {Val("ControllerHandle"), Ptr<EFI_HANDLE>("DriverImageHandle", Null),
      Ptr<UINT8>("RemainingDevicePath", Null), Val("Recursive")}},
    {S(DisconnectController),
     {Val("ControllerHandle"), Val("DriverImageHandle"), Val("ChildHandle")}},
    // Interface may be null for a test of the protocol's presence.
    {S(OpenProtocol),
     {Val("Handle"), Guid("Protocol", NonNull), Ptr<VOID *>("Interface", Null), Val("AgentHandle"),
      Val("ControllerHandle"), Val("Attributes")}},
    {S(CloseProtocol),
     {Val("Handle"), Guid("Protocol", NonNull), Val("AgentHandle"), Val("ControllerHandle")}},
    {S(OpenProtocolInformation),
     {Val("Handle"), Guid("Protocol", NonNull), Ptr<VOID *>("EntryBuffer", NonNull),
      Ptr<UINTN>("EntryCount", NonNull)}},
    {S(ProtocolsPerHandle),
     {Val("Handle"), Ptr<EFI_GUID **>("ProtocolBuffer", NonNull),
      Ptr<UINTN>("ProtocolBufferCount", NonNull)}},
    {S(LocateHandleBuffer),
     {Val("SearchType"), Guid("Protocol", Null), Val("SearchKey"), Ptr<UINTN>("NoHandles", NonNull),
      Ptr<EFI_HANDLE *>("Buffer", NonNull)}},
    {S(LocateProtocol),
     {Guid("Protocol", NonNull), Val("Registration"), Ptr<VOID *>("Interface", NonNull)}},
    {S(InstallMultipleProtocolInterfaces), {Ptr<EFI_HANDLE>("Handle", NonNull)}, true},
    {S(UninstallMultipleProtocolInterfaces), {Val("Handle")}, true},
    {S(CalculateCrc32),
     {Ptr<UINT8>("Data", NonNull), Val("DataSize"), Ptr<UINT32>("Crc32", NonNull)}},
    {S(CopyMem), {Ptr<UINT8>("Destination", Null), Ptr<UINT8>("Source", Null), Val("Length")}},
    {S(SetMem), {Ptr<UINT8>("Buffer", Null), Val("Size"), Val("Value")}},
    {S(CreateEventEx),
     {Val("Type"), Val("NotifyTpl"), Val("NotifyFunction"), Val("NotifyContext"),
      Guid("EventGroup", Null), Ptr<EFI_EVENT>("Event", NonNull)}},

    // Runtime services.
    {S(GetTime), {Ptr<TimeRecord>("Time", NonNull), Ptr<UINT32>("Capabilities", Null)}},
    {S(SetTime), {Ptr<TimeRecord>("Time", NonNull)}},
    {S(GetWakeupTime),
     {Ptr<BOOLEAN>("Enabled", NonNull), Ptr<BOOLEAN>("Pending", NonNull),
      Ptr<TimeRecord>("Time", NonNull)}},
    {S(SetWakeupTime), {Val("Enable"), Ptr<TimeRecord>("Time", Null)}},
    {S(SetVirtualAddressMap),
     {Val("MemoryMapSize"), Val("DescriptorSize"), Val("DescriptorVersion"),
      Ptr<MemoryDescriptorRecord>("VirtualMap", NonNull)}},
    {S(ConvertPointer), {Val("DebugDisposition"), Pointee<VOID *>("Address")}},
    {S(GetVariable),
     {Text("VariableName", NonNull), Guid("VendorGuid", NonNull), Ptr<UINT32>("Attributes", Null),
      Pointee<UINTN>("DataSize"), Ptr<UINT8>("Data", Null)}},
    {S(GetNextVariableName),
     {Pointee<UINTN>("VariableNameSize"), Ptr<CHAR16>("VariableName", NonNull),
      Guid("VendorGuid", NonNull)}},
    {S(SetVariable),
     {Text("VariableName", NonNull), Guid("VendorGuid", NonNull), Val("Attributes"),
      Val("DataSize"), Ptr<UINT8>("Data", Null)}},
    {S(GetNextHighMonotonicCount), {Ptr<UINT32>("HighCount", NonNull)}},
    {S(ResetSystem),
     {Val("ResetType"), Val("ResetStatus"), Val("DataSize"), Ptr<UINT8>("ResetData", Null)}},
    {S(UpdateCapsule),
     {Ptr<VOID *>("CapsuleHeaderArray", NonNull), Val("CapsuleCount"), Val("ScatterGatherList")}},
    {S(QueryCapsuleCapabilities),
     {Ptr<VOID *>("CapsuleHeaderArray", NonNull), Val("CapsuleCount"),
      Ptr<UINT64>("MaximumCapsuleSize", NonNull), Ptr<ResetTypeRecord>("ResetType", NonNull)}},
    {S(QueryVariableInfo),
     {Val("Attributes"), Ptr<UINT64>("MaximumVariableStorageSize", NonNull),
      Ptr<UINT64>("RemainingVariableStorageSize", NonNull),
      Ptr<UINT64>("MaximumVariableSize", NonNull)}},

    // DXE services.
    {S(AddMemorySpace),
     {Val("GcdMemoryType"), Val("BaseAddress"), Val("Length"), Val("Capabilities")}},
    {S(AllocateMemorySpace),
     {Val("GcdAllocateType"), Val("GcdMemoryType"), Val("Alignment"), Val("Length"),
      Pointee<EFI_PHYSICAL_ADDRESS>("BaseAddress"), Val("ImageHandle"), Val("DeviceHandle")}},
    {S(FreeMemorySpace), {Val("BaseAddress"), Val("Length")}},
    {S(RemoveMemorySpace), {Val("BaseAddress"), Val("Length")}},
    {S(GetMemorySpaceDescriptor),
     {Val("BaseAddress"), Ptr<EFI_GCD_MEMORY_SPACE_DESCRIPTOR>("Descriptor", NonNull)}},
    {S(SetMemorySpaceAttributes), {Val("BaseAddress"), Val("Length"), Val("Attributes")}},
    {S(GetMemorySpaceMap),
     {Ptr<UINTN>("NumberOfDescriptors", NonNull), Ptr<VOID *>("MemorySpaceMap", NonNull)}},
    {S(AddIoSpace), {Val("GcdIoType"), Val("BaseAddress"), Val("Length")}},
    {S(AllocateIoSpace),
     {Val("GcdAllocateType"), Val("GcdIoType"), Val("Alignment"), Val("Length"),
      Pointee<EFI_PHYSICAL_ADDRESS>("BaseAddress"), Val("ImageHandle"), Val("DeviceHandle")}},
    {S(FreeIoSpace), {Val("BaseAddress"), Val("Length")}},
    {S(RemoveIoSpace), {Val("BaseAddress"), Val("Length")}},
    {S(GetIoSpaceDescriptor), {Val("BaseAddress"), Ptr<IoDescriptorRecord>("Descriptor", NonNull)}},
    {S(GetIoSpaceMap),
     {Ptr<UINTN>("NumberOfDescriptors", NonNull), Ptr<VOID *>("IoSpaceMap", NonNull)}},
    {S(Dispatch), {}},
    {S(Schedule), {Val("FirmwareVolumeHandle"), Guid("FileName", NonNull)}},
    {S(Trust), {Val("FirmwareVolumeHandle"), Guid("FileName", NonNull)}},
    {S(ProcessFirmwareVolume),
     {Ptr<VolumeHeaderRecord>("FirmwareVolumeHeader", NonNull), Val("Size"),
      Ptr<EFI_HANDLE>("FirmwareVolumeHandle", NonNull)}},
    {S(SetMemorySpaceCapabilities), {Val("BaseAddress"), Val("Length"), Val("Capabilities")}},

    // PCD protocol.
    {S(SetSku), {Val("SkuId")}},
    {S(Get8), {Val("TokenNumber")}},
    {S(Get16), {Val("TokenNumber")}},
    {S(Get32), {Val("TokenNumber")}},
    {S(Get64), {Val("TokenNumber")}},
    {S(GetPtr), {Val("TokenNumber")}},
    {S(GetBool), {Val("TokenNumber")}},
    {S(GetSize), {Val("TokenNumber")}},

    // Status code protocol.
    {S(ReportStatusCode),
     {Val("Type"), Val("Value"), Val("Instance"), Guid("CallerId", Null),
      Ptr<StatusCodeDataRecord>("Data", Null)}},

    // Port-disable protocol.
    {S(PortDisableFunction0), {}},
    {S(PortDisableFunction1), {}},
    {S(PortDisableFunction2), {}},
    {S(PortDisableFunction3), {}},
    {S(PortDisableFunction4), {}},
    {S(PortDisableFunction5), {}},
    {S(DisablePorts),
     {Ptr<PORT_DISABLE_PROTOCOL>("This", NonNull), Val("Reserved"), Val("MaskA"), Val("MaskB")}},
};
#undef S

// Row 0 must be enumerator 0, row 1 enumerator 1 and so on. A swapped, repeated or skipped row
// breaks this at the first place where position and Id differ.
constexpr bool InListOrder() {
  for (UINTN Index = 0; Index < sizeof(Table) / sizeof(Table[0]); Index++)
    if (static_cast<UINTN>(Table[Index].Id) != Index) return false;
  // The loop alone would accept a table whose last rows are absent, as the rows before them still
  // match; comparing the length catches that.
  return sizeof(Table) / sizeof(Table[0]) == ServiceCount;
}
// ArgsOf has no check of its own at run time and relies on this one. A service added to the list
// without a row here stops the build.
static_assert(InListOrder(), "one declaration for each listed service, in list order");

// Gives 0 for Dispatch, 1 for RaiseTPL and 7 for AllocateMemorySpace. Counting stops at the first
// null Name, so an unnamed argument in the middle of a row would hide those after it.
constexpr UINTN DeclaredCount(const ServiceArgs &Args) {
  UINTN Count = 0;
  // The bound comes first: a full row has no null Name, and the other order would read one element
  // past the array.
  while (Count < MaxServiceArgs && Args.Args[Count].Name != nullptr)
    Count++;
  return Count;
}

// Null is allowed because a null GUID is how the caller ends the list of pairs. Both pair
// declarations are namespace constants, so ArgOf can hand out their addresses.
constexpr ArgDecl PairGuid = {"Protocol", ArgKind::Guid, alignof(EFI_GUID), ArgNull::Allowed};
// The interface pointer is only passed along, so it has no alignment to meet and may be null.
constexpr ArgDecl PairInterface = {"Interface", ArgKind::Value, 1, ArgNull::Allowed};

} // namespace

// Id must be a listed service: Unlisted has no row, and nothing here tests for it. The reference
// stays valid for the whole run, as the table is constant and static.
const ServiceArgs &ArgsOf(Service Id) {
  return Table[static_cast<UINTN>(Id)];
}

// For a service with GuidPairs this does not give null at any index, so a caller walking the
// arguments has to stop at the null GUID itself.
const ArgDecl *ArgOf(Service Id, UINTN Index) {
  // Must come before ArgsOf, which would index the table with a value that has no row.
  if (Id == Service::Unlisted) return nullptr;
  const ServiceArgs &Args = ArgsOf(Id);
  const UINTN Declared = DeclaredCount(Args);
  if (Index < Declared) return &Args.Args[Index];
  if (!Args.GuidPairs) return nullptr;
  // Index is at least Declared here, so the subtraction cannot wrap.
  // InstallMultipleProtocolInterfaces declares only Handle: index 1 gives (1 - 1) % 2 = 0, a GUID,
  // index 2 an interface and index 3 a GUID again.
  return (Index - Declared) % 2 == 0 ? &PairGuid : &PairInterface;
}

} // namespace platform
