#include "qemu/harness/report.h"

#include "devicepath/device_path_to_text.h"
#include "driver/driver.h"
#include "platform/firmware_names.h"

namespace harness {

namespace {

constexpr UINTN PolicySize = sizeof(BOARD_USB_POLICY);

VOID GuidValue(JsonWriter &Json, const EFI_GUID &Guid) {
  const char *Known = KnownGuidName(Guid);
  if (Known != nullptr) {
    Json.String(Known);
    return;
  }
  char Text[37];
  FormatGuid(Guid, Text);
  Json.String(Text);
}

VOID PhaseValue(JsonWriter &Json, const RunRecord &Run, UINT8 Phase) {
  if (Phase < Run.PhaseCount) {
    Json.String(Run.Phases[Phase]);
  } else {
    Json.Null();
  }
}

BOOLEAN InImage(const RunRecord &Run, UINT64 Address) {
  const UINT64 Base = reinterpret_cast<UINT64>(Run.ImageBase);
  return Run.ImageBase != nullptr && Address >= Base && Address - Base < Run.ImageSize;
}

VOID CodeAddress(JsonWriter &Json, const RunRecord &Run, UINT64 Address) {
  Json.BeginObject();
  Json.Key("address");
  Json.Uint(Address);
  Json.Key("image_offset");
  if (InImage(Run, Address)) {
    Json.Uint(Address - reinterpret_cast<UINT64>(Run.ImageBase));
  } else {
    Json.Null();
  }
  Json.EndObject();
}

const char *OwnerName(const RunRecord &Run, EFI_HANDLE Owner) {
  if (Owner == nullptr) return "none";
  return Owner == Run.DriverHandle ? "driver image" : "other image";
}

const char *GcdTypeName(EFI_GCD_MEMORY_TYPE Type) {
  const char *Name = FirmwareGcdTypeName(Type);
  return Name ? Name : "unknown type";
}

const char *PoolTypeName(UINT32 Type) {
  const char *Name = FirmwarePoolTypeName(Type);
  return Name ? Name : "OEM/OS type";
}

VOID WriteSummary(JsonWriter &Json, const RunRecord &Run) {
  Json.Key("image");
  Json.BeginObject();
  Json.Key("path");
  Json.String("\\BoardPolicyDxe.efi");
  Json.Key("base");
  Json.Uint(reinterpret_cast<UINT64>(Run.ImageBase));
  Json.Key("handle");
  Json.Uint(reinterpret_cast<UINT64>(Run.DriverHandle));
  Json.Key("size");
  Json.Uint(Run.ImageSize);
  Json.EndObject();
  Json.Key("board");
  Json.String16(Run.Setup.Board, Run.Setup.BoardUnits);
  Json.Key("setup");
  if (Run.Setup.NoSetup) {
    Json.Null();
  } else {
    Json.Uint(Run.SetupSize);
  }
  Json.Key("dxe_services");
  Json.Bool(!Run.Setup.WithoutDxeServices);
  Json.Key("fail_allocation");
  if (Run.Setup.FailAllocation != 0) {
    Json.Uint(Run.Setup.FailAllocation);
  } else {
    Json.Null();
  }
  Json.Key("fail_calls");
  Json.BeginArray();
  for (UINTN Index = 0; Index < Run.Setup.FailCallCount; Index++) {
    const CallFault &Fault = Run.Setup.FailCalls[Index];
    Json.BeginObject();
    Json.Key("service");
    Json.String(platform::ServiceName(Fault.Id));
    Json.Key("n");
    Json.Uint(Fault.N);
    Json.Key("status");
    Json.String(StatusName(Fault.Status));
    Json.Key("value");
    Json.Uint(Fault.Status);
    Json.EndObject();
  }
  Json.EndArray();
  Json.Key("protocols");
  Json.BeginArray();
  static constexpr const char *When[] = {"before entry", "after entry", "never"};
  for (UINT8 Protocol = 0; Protocol < BootProtocolCount; Protocol++) {
    Json.BeginObject();
    Json.Key("name");
    Json.String(BootProtocolName(static_cast<BootProtocol>(Protocol)));
    Json.Key("installed");
    Json.String(When[static_cast<UINT8>(Run.Setup.Arrivals[Protocol])]);
    Json.EndObject();
  }
  Json.EndArray();
  Json.Key("phases");
  Json.BeginArray();
  for (UINTN Phase = 0; Phase < Run.PhaseCount; Phase++)
    Json.String(Run.Phases[Phase]);
  Json.EndArray();
  Json.Key("allocations_from_entry");
  Json.Uint(Run.PoolRequests);
  Json.Key("fail_allocation_reached");
  if (Run.Setup.FailAllocation != 0) {
    Json.Bool(Run.PoolRequests >= Run.Setup.FailAllocation);
  } else {
    Json.Null();
  }
  // U-Boot starts the bare image the harness hands it.
  Json.Key("dispatch");
  Json.BeginObject();
  Json.Key("source");
  Json.String("image");
  Json.Key("dispatched");
  Json.Bool(TRUE);
  Json.Key("reason");
  Json.String("a bare image: started at once, no DEPEX");
  Json.EndObject();
  Json.Key("entry");
  Json.BeginObject();
  Json.Key("run");
  Json.Bool(TRUE);
  Json.Key("status");
  Json.String(StatusName(Run.EntryStatus));
  Json.Key("value");
  Json.Uint(Run.EntryStatus);
  Json.Key("image_unloaded");
  Json.Bool(Run.ImageUnloaded);
  Json.EndObject();
}

VOID WriteStatusCodes(JsonWriter &Json, const RunRecord &Run) {
  Json.Key("status_codes");
  Json.BeginArray();
  for (UINTN Index = 0; Index < Run.StatusCodeCount; Index++) {
    const StatusCodeRecord &Code = Run.StatusCodes[Index];
    Json.BeginObject();
    Json.Key("type");
    Json.Uint(Code.Type);
    Json.Key("value");
    Json.Uint(Code.Value);
    Json.Key("instance");
    Json.Uint(Code.Instance);
    Json.Key("caller_id");
    if (Code.HasCallerId) {
      GuidValue(Json, Code.CallerId);
    } else {
      Json.Null();
    }
    Json.Key("data");
    if (Code.DataPointer == 0) {
      Json.Null();
    } else {
      Json.HexBytes(Code.Data, Code.DataSize);
    }
    Json.EndObject();
  }
  Json.EndArray();
}

VOID WriteEvents(JsonWriter &Json, const RunRecord &Run) {
  Json.Key("events");
  Json.BeginArray();
  for (UINTN Index = 0; Index < Run.EventCount; Index++) {
    const EventRecord &Event = Run.Events[Index];
    Json.BeginObject();
    Json.Key("serial");
    Json.Uint(Index + 1);
    Json.Key("created_by");
    Json.String(Event.CreatedBy);
    Json.Key("type");
    Json.Uint(Event.Type);
    Json.Key("tpl");
    Json.Uint(Event.Tpl);
    Json.Key("notify");
    CodeAddress(Json, Run, reinterpret_cast<UINT64>(Event.Notify));
    Json.Key("context");
    Json.Uint(reinterpret_cast<UINT64>(Event.Context));
    Json.Key("group");
    if (Event.HasGroup) {
      GuidValue(Json, Event.Group);
    } else {
      Json.Null();
    }
    Json.Key("signals");
    Json.Uint(Event.Signals);
    Json.Key("notifies");
    Json.Uint(Event.Notifies);
    Json.Key("pending");
    Json.Bool(Event.Pending);
    Json.Key("closed");
    Json.Bool(Event.Closed);
    Json.Key("created_during");
    PhaseValue(Json, Run, Event.CreatedDuring);
    Json.Key("closed_during");
    if (Event.Closed) {
      PhaseValue(Json, Run, Event.ClosedDuring);
    } else {
      Json.Null();
    }
    Json.EndObject();
  }
  Json.EndArray();
}

VOID WriteRegistrations(JsonWriter &Json, const RunRecord &Run) {
  Json.Key("registrations");
  Json.BeginArray();
  for (UINTN Index = 0; Index < Run.RegistrationCount; Index++) {
    const RegistrationRecord &Entry = Run.Registrations[Index];
    Json.BeginObject();
    Json.Key("serial");
    Json.Uint(Index + 1);
    Json.Key("protocol");
    GuidValue(Json, Entry.Protocol);
    Json.Key("event");
    Json.Uint(Entry.Event + 1);
    Json.Key("registered_during");
    PhaseValue(Json, Run, Entry.RegisteredDuring);
    Json.Key("signals");
    Json.Uint(Entry.Signals);
    Json.Key("removed");
    Json.Bool(Entry.Removed);
    Json.EndObject();
  }
  Json.EndArray();
}

VOID WriteDispatches(JsonWriter &Json, const RunRecord &Run) {
  Json.Key("dispatches");
  Json.BeginArray();
  for (UINTN Index = 0; Index < Run.DispatchCount; Index++) {
    const DispatchRecord &Dispatch = Run.Dispatches[Index];
    Json.BeginObject();
    Json.Key("event");
    Json.Uint(Dispatch.Event + 1);
    Json.Key("tpl");
    Json.Uint(Dispatch.Tpl);
    Json.Key("notify");
    CodeAddress(Json, Run, reinterpret_cast<UINT64>(Run.Events[Dispatch.Event].Notify));
    Json.Key("during");
    PhaseValue(Json, Run, Dispatch.During);
    Json.EndObject();
  }
  Json.EndArray();
}

// The entry's successful AllocatePool of the record's size: the policy record.
UINT64 PolicyAddress(const RunRecord &Run) {
  for (UINTN Index = 0; Index < Run.CallCount; Index++) {
    const CallRecord &Call = Run.Calls[Index];
    if (Call.Phase != 0) break;
    if (AsciiLength(Call.Service) == 12 && SameBytes(Call.Service, "AllocatePool", 12) &&
        Call.ArgCount > 1 && Call.Args[1].Value == PolicySize && !EFI_ERROR(Call.Status) &&
        Call.OutputCount != 0)
      return Call.Outputs[0];
  }
  return 0;
}

VOID WritePolicy(JsonWriter &Json, const RunRecord &Run, UINT64 Address) {
  Json.Key("policy");
  Json.BeginObject();
  Json.Key("allocated");
  Json.Bool(Address != 0);
  if (Address == 0) {
    Json.EndObject();
    return;
  }
  Json.Key("address");
  Json.Uint(Address);
  const BOOLEAN Live = LiveBlock(Run, Address) != nullptr;
  Json.Key("live");
  Json.Bool(Live);
  if (Live) {
    const BOARD_USB_POLICY *Record = reinterpret_cast<const BOARD_USB_POLICY *>(Address);
    Json.Key("byte_16");
    Json.Uint(Record->DefaultsOnly);
    Json.Key("port_enable");
    Json.BeginArray();
    for (UINTN Port = 0; Port < PolicyPortCount; Port++)
      Json.Uint(Record->PortEnable[Port]);
    Json.EndArray();
    Json.Key("default_policy");
    Json.Uint(Record->DefaultPolicy);
  }
  Json.EndObject();
}

VOID WriteDisablePorts(JsonWriter &Json, const RunRecord &Run) {
  Json.Key("disable_ports");
  Json.BeginArray();
  for (UINTN Index = 0; Index < Run.DisablePortsCount; Index++) {
    const DisablePortsRecord &Call = Run.DisablePorts[Index];
    Json.BeginObject();
    Json.Key("this");
    Json.Uint(Call.This);
    Json.Key("reserved");
    Json.Uint(Call.Reserved);
    Json.Key("mask_a");
    Json.Uint(Call.MaskA);
    Json.Key("mask_b");
    Json.Uint(Call.MaskB);
    Json.EndObject();
  }
  Json.EndArray();
}

VOID WriteGcd(JsonWriter &Json, const RunRecord &Run) {
  Json.Key("gcd");
  Json.BeginArray();
  for (UINTN Index = 0; Index < Run.GcdAfterEntryCount; Index++) {
    const GcdEntry &D = Run.GcdAfterEntry[Index];
    Json.BeginObject();
    Json.Key("base");
    Json.Uint(D.BaseAddress);
    Json.Key("length");
    Json.Uint(D.Length);
    Json.Key("type");
    Json.String(GcdTypeName(D.GcdMemoryType));
    Json.Key("type_value");
    Json.Uint(D.GcdMemoryType);
    Json.Key("capabilities");
    Json.Uint(D.Capabilities);
    Json.Key("attributes");
    Json.Uint(D.Attributes);
    Json.Key("owner");
    Json.String(OwnerName(Run, D.ImageHandle));
    Json.EndObject();
  }
  Json.EndArray();
  Json.Key("gcd_windows");
  Json.BeginArray();
  for (UINTN Row = 0; Row < RuntimeMmioCount; Row++) {
    const RUNTIME_MMIO_ENTRY &Window = mRuntimeMmioTable[Row];
    Json.BeginObject();
    Json.Key("row");
    Json.Uint(Row);
    Json.Key("base");
    Json.Uint(Window.BaseAddress);
    Json.Key("length");
    Json.Uint(Window.Length);
    for (UINTN Index = 0; Index < Run.GcdAfterEntryCount; Index++) {
      const GcdEntry &D = Run.GcdAfterEntry[Index];
      if (Window.BaseAddress < D.BaseAddress || Window.BaseAddress >= D.End()) continue;
      Json.Key("type");
      Json.String(GcdTypeName(D.GcdMemoryType));
      Json.Key("attributes");
      Json.Uint(D.Attributes);
      Json.Key("owner");
      Json.String(OwnerName(Run, D.ImageHandle));
      Json.Key("whole");
      Json.Bool(Window.BaseAddress + Window.Length <= D.End());
    }
    Json.EndObject();
  }
  Json.EndArray();
}

// A device path inside its pool block: nodes of at least 4 bytes, up to the
// end-of-entire-path node. Returns its size, 0 when it has none.
UINTN DevicePathSize(const UINT8 *Path, UINTN BlockSize) {
  UINTN Offset = 0;
  while (Offset + 4 <= BlockSize) {
    const UINT16 Length = static_cast<UINT16>(Path[Offset + 2] | (Path[Offset + 3] << 8));
    if (Length < 4 || Offset + Length > BlockSize) return 0;
    const BOOLEAN End = Path[Offset] == 0x7F && Path[Offset + 1] == 0xFF;
    Offset += Length;
    if (End) return Offset;
  }
  return 0;
}

VOID WriteNodes(JsonWriter &Json, const UINT8 *Path, UINTN Size) {
  Json.BeginArray();
  UINTN Offset = 0;
  while (Offset + 4 <= Size) {
    const UINT16 Length = static_cast<UINT16>(Path[Offset + 2] | (Path[Offset + 3] << 8));
    if (Length < 4 || Offset + Length > Size) break;
    Json.BeginObject();
    Json.Key("type");
    Json.Uint(Path[Offset]);
    Json.Key("subtype");
    Json.Uint(Path[Offset + 1]);
    Json.Key("length");
    Json.Uint(Length);
    Json.Key("bytes");
    Json.HexBytes(Path + Offset, Length);
    Json.EndObject();
    Offset += Length;
  }
  Json.EndArray();
}

struct Problems {
  static constexpr UINTN Capacity = 8;
  TextBuffer Lines[Capacity];
  UINTN Count = 0;
  VOID Add(const char *Text, UINTN Record = ~0ULL, const char *Rest = nullptr) {
    if (Count == Capacity) return;
    TextBuffer &Line = Lines[Count++];
    Line.Clear();
    if (Record != ~0ULL) {
      Line.Append("record ");
      Line.AppendDecimal(Record);
    }
    Line.Append(Text);
    if (Rest != nullptr) Line.Append(Rest);
  }
};

VOID WriteRecord(JsonWriter &Json, const RunRecord &Run, UINTN Index, UINT64 Address,
                 Problems &Found) {
  Json.BeginObject();
  Json.Key("address");
  Json.Uint(Address);
  const PoolRecord *Block = LiveBlock(Run, Address);
  if (Block == nullptr || Block->Size < sizeof(CONTROLLER_RECORD)) {
    Found.Add(" is not a live 24-byte pool block", Index);
    Json.Key("kind");
    Json.Uint(0);
    Json.Key("reserved");
    Json.Uint(0);
    Json.Key("device_path");
    Json.Uint(0);
    Json.Key("device_path_valid");
    Json.Bool(FALSE);
    Json.EndObject();
    return;
  }
  const CONTROLLER_RECORD *Record = reinterpret_cast<const CONTROLLER_RECORD *>(Address);
  const UINT64 PathAddress = reinterpret_cast<UINT64>(Record->DevicePath);
  const PoolRecord *PathBlock = LiveBlock(Run, PathAddress);
  UINTN PathSize = 0;
  if (PathAddress != 0 && PathBlock == nullptr) {
    Found.Add(": its device path is not a live pool block", Index);
  } else if (PathBlock != nullptr) {
    PathSize = DevicePathSize(reinterpret_cast<const UINT8 *>(PathAddress), PathBlock->Size);
    if (PathSize == 0) Found.Add(": its device path has no end node inside its block", Index);
  }
  Json.Key("kind");
  Json.Uint(Record->Kind);
  Json.Key("reserved");
  Json.Uint(Record->Reserved);
  Json.Key("device_path");
  Json.Uint(PathAddress);
  Json.Key("device_path_valid");
  Json.Bool(PathSize != 0);
  if (PathSize != 0) {
    const UINT8 *Path = reinterpret_cast<const UINT8 *>(PathAddress);
    Json.Key("device_path_size");
    Json.Uint(PathSize);
    Json.Key("device_path_hex");
    Json.HexBytes(Path, PathSize);
    Json.Key("path_text");
    CHAR16 *Text = DevicePathToText(Path, PathSize);
    if (Text != nullptr) {
      Json.String16(Text, Text16Length(Text, ~0ULL));
      BootServices->FreePool(Text);
    } else {
      Json.String("");
    }
    Json.Key("nodes");
    WriteNodes(Json, Path, PathSize);
  }
  Json.EndObject();
}

BOOLEAN ControllerListUntouched(const CONTROLLER_LIST_PROTOCOL &Block) {
  for (UINT8 Offset = 0; Offset < 8; Offset++) {
    if (Block.Untouched0[Offset] != (ControllerListPatternBase | Offset)) return FALSE;
    if (Offset < 7 && Block.Untouched1[Offset] != (ControllerListPatternBase | (Offset + 9)))
      return FALSE;
  }
  return TRUE;
}

VOID WriteControllerList(JsonWriter &Json, const RunRecord &Run) {
  Json.Key("controller_list");
  Json.BeginObject();
  Json.Key("installed");
  Json.Bool(Run.ControllerList != nullptr);
  if (Run.ControllerList == nullptr) {
    Json.EndObject();
    return;
  }
  const CONTROLLER_LIST_PROTOCOL &Block = *Run.ControllerList;
  const UINT64 List = reinterpret_cast<UINT64>(Block.ControllerList);
  const BOOLEAN Written =
      Block.ControllerCount != ControllerListGarbageCount || List != ControllerListGarbagePointer;
  Json.Key("written");
  Json.Bool(Written);
  Json.Key("other_bytes_untouched");
  Json.Bool(ControllerListUntouched(Block));
  if (!Written) {
    Json.EndObject();
    return;
  }
  Json.Key("controller_count");
  Json.Uint(Block.ControllerCount);
  Json.Key("list");
  Json.Uint(List);
  Json.Key("records");
  Json.BeginArray();
  Problems Found;
  const PoolRecord *ListBlock = LiveBlock(Run, List);
  if (List == ControllerListGarbagePointer) {
    Found.Add("ControllerList was never written");
  } else if (Block.ControllerCount != 0 &&
             (ListBlock == nullptr ||
              ListBlock->Size < Block.ControllerCount * sizeof(CONTROLLER_RECORD *))) {
    Found.Add("ControllerList is not a live pool block of ControllerCount entries");
  } else {
    for (UINTN Index = 0; Index < Block.ControllerCount; Index++)
      WriteRecord(Json, Run, Index, reinterpret_cast<UINT64>(Block.ControllerList[Index]), Found);
  }
  Json.EndArray();
  Json.Key("problems");
  Json.BeginArray();
  for (UINTN Index = 0; Index < Found.Count; Index++)
    Json.String(Found.Lines[Index].Text);
  Json.EndArray();
  Json.EndObject();
}

BOOLEAN SameName(const char *A, const char *B) {
  const UINTN Length = AsciiLength(A);
  return Length == AsciiLength(B) && SameBytes(A, B, Length);
}

// What each live block is, as far as the run tells.
const char *BlockRole(const RunRecord &Run, UINT64 Address, UINT64 Policy, TextBuffer *Text) {
  if (Address == Policy) return "policy record";
  if (Run.ControllerList == nullptr) return nullptr;
  const CONTROLLER_LIST_PROTOCOL &Block = *Run.ControllerList;
  const UINT64 List = reinterpret_cast<UINT64>(Block.ControllerList);
  if (List == ControllerListGarbagePointer || List == 0) return nullptr;
  if (Address == List) return "controller list, passed to the producer";
  const PoolRecord *ListBlock = LiveBlock(Run, List);
  if (ListBlock == nullptr) return nullptr;
  for (UINTN Index = 0; Index < Block.ControllerCount; Index++) {
    if (ListBlock->Size < (Index + 1) * sizeof(CONTROLLER_RECORD *)) break;
    const UINT64 Record = reinterpret_cast<UINT64>(Block.ControllerList[Index]);
    const PoolRecord *RecordBlock = LiveBlock(Run, Record);
    Text->Clear();
    if (Address == Record) {
      Text->Append("controller record ");
      Text->AppendDecimal(Index);
      Text->Append(", passed to the producer");
      return Text->Text;
    }
    if (RecordBlock == nullptr || RecordBlock->Size < sizeof(CONTROLLER_RECORD)) continue;
    if (Address == reinterpret_cast<UINT64>(Block.ControllerList[Index]->DevicePath)) {
      Text->Append("device path ");
      Text->AppendDecimal(Index);
      Text->Append(", passed to the producer");
      return Text->Text;
    }
  }
  return nullptr;
}

VOID WritePool(JsonWriter &Json, const RunRecord &Run, UINT64 Policy) {
  Json.Key("pool");
  Json.BeginObject();
  Json.Key("by_type");
  Json.BeginArray();
  for (UINT32 Type = 0; Type < 16; Type++) {
    UINT64 Count = 0, Bytes = 0;
    for (UINTN Index = 0; Index < Run.PoolCount; Index++) {
      if (!Run.Pool[Index].Live || Run.Pool[Index].Type != Type) continue;
      Count++;
      Bytes += Run.Pool[Index].Size;
    }
    if (Count == 0) continue;
    Json.BeginObject();
    Json.Key("type");
    Json.String(PoolTypeName(Type));
    Json.Key("type_value");
    Json.Uint(Type);
    Json.Key("count");
    Json.Uint(Count);
    Json.Key("bytes");
    Json.Uint(Bytes);
    Json.EndObject();
  }
  Json.EndArray();
  Json.Key("blocks");
  Json.BeginArray();
  for (UINTN Index = 0; Index < Run.PoolCount; Index++) {
    const PoolRecord &Block = Run.Pool[Index];
    if (!Block.Live) continue;
    Json.BeginObject();
    Json.Key("address");
    Json.Uint(Block.Address);
    Json.Key("size");
    Json.Uint(Block.Size);
    Json.Key("type");
    Json.String(PoolTypeName(Block.Type));
    Json.Key("serial");
    Json.Uint(Block.Serial);
    Json.Key("allocated_during");
    PhaseValue(Json, Run, Block.AllocatedDuring);
    Json.Key("role");
    TextBuffer Text;
    const char *Role = BlockRole(Run, Block.Address, Policy, &Text);
    if (Role != nullptr) {
      Json.String(Role);
    } else {
      Json.Null();
    }
    Json.EndObject();
  }
  Json.EndArray();
  UINT64 Failed = 0;
  for (UINTN Index = 0; Index < Run.CallCount; Index++) {
    const CallRecord &Call = Run.Calls[Index];
    if (SameName(Call.Service, "AllocatePool") && EFI_ERROR(Call.Status)) Failed++;
  }
  Json.Key("failed_allocations");
  Json.Uint(Failed);
  Json.EndObject();
}

VOID WriteCallSummary(JsonWriter &Json, const RunRecord &Run) {
  Json.Key("calls");
  Json.BeginArray();
  for (UINTN Phase = 0; Phase < Run.PhaseCount; Phase++) {
    UINT64 Total = 0;
    for (UINTN Index = 0; Index < Run.CallCount; Index++)
      Total += Run.Calls[Index].Phase == Phase;
    Json.BeginObject();
    Json.Key("phase");
    Json.String(Run.Phases[Phase]);
    Json.Key("total");
    Json.Uint(Total);
    Json.Key("services");
    Json.BeginArray();
    // Services in the order of their first call in the phase.
    for (UINTN Index = 0; Index < Run.CallCount; Index++) {
      const CallRecord &Call = Run.Calls[Index];
      if (Call.Phase != Phase) continue;
      BOOLEAN Seen = FALSE;
      UINT64 Count = 0;
      for (UINTN Other = 0; Other < Run.CallCount; Other++) {
        if (Run.Calls[Other].Phase != Phase || !SameName(Run.Calls[Other].Service, Call.Service))
          continue;
        if (Other < Index) Seen = TRUE;
        Count++;
      }
      if (Seen) continue;
      Json.BeginObject();
      Json.Key("service");
      Json.String(Call.Service);
      Json.Key("count");
      Json.Uint(Count);
      Json.EndObject();
    }
    Json.EndArray();
    Json.EndObject();
  }
  Json.EndArray();
}

// dxesim's form: the value, and the GUID or text read through it.
VOID WriteArg(JsonWriter &Json, const ArgRecord &Arg) {
  Json.BeginObject();
  Json.Key("value");
  Json.Uint(Arg.Value);
  if (Arg.HasGuid) {
    Json.Key("guid");
    GuidValue(Json, Arg.Guid);
  }
  if (Arg.HasText) {
    Json.Key("text");
    Json.String16(Arg.Text, Arg.TextUnits);
  }
  Json.EndObject();
}

VOID WriteCallLog(JsonWriter &Json, const RunRecord &Run) {
  Json.Key("call_log");
  Json.BeginArray();
  for (UINTN Index = 0; Index < Run.CallCount; Index++) {
    const CallRecord &Call = Run.Calls[Index];
    Json.BeginObject();
    Json.Key("service");
    Json.String(Call.Service);
    Json.Key("phase");
    PhaseValue(Json, Run, Call.Phase);
    Json.Key("tpl");
    Json.Uint(Call.Tpl);
    Json.Key("depth");
    Json.Uint(Call.Depth);
    Json.Key("args");
    Json.BeginArray();
    for (UINTN Arg = 0; Arg < Call.ArgCount; Arg++)
      WriteArg(Json, Call.Args[Arg]);
    Json.EndArray();
    Json.Key("outputs");
    Json.BeginArray();
    for (UINTN Output = 0; Output < Call.OutputCount; Output++)
      Json.Uint(Call.Outputs[Output]);
    Json.EndArray();
    Json.Key("status");
    Json.Uint(Call.Status);
    Json.EndObject();
  }
  Json.EndArray();
}

} // namespace

BOOLEAN WriteReport(const RunRecord &Run, JsonSink Sink) {
  JsonWriter Json(Sink);
  Json.BeginObject();
  WriteSummary(Json, Run);
  WriteStatusCodes(Json, Run);
  WriteEvents(Json, Run);
  WriteRegistrations(Json, Run);
  WriteDispatches(Json, Run);
  const UINT64 Policy = PolicyAddress(Run);
  WritePool(Json, Run, Policy);
  WritePolicy(Json, Run, Policy);
  WriteDisablePorts(Json, Run);
  WriteGcd(Json, Run);
  WriteControllerList(Json, Run);
  WriteCallSummary(Json, Run);
  Json.Key("errors");
  Json.BeginArray();
  for (UINTN Index = 0; Index < Run.ErrorCount; Index++)
    Json.String(Run.Errors[Index].Text);
  Json.EndArray();
  WriteCallLog(Json, Run);
  Json.Key("injected_faults");
  Json.BeginArray();
  for (UINTN Index = 0; Index < Run.CallCount; Index++) {
    const CallRecord &Call = Run.Calls[Index];
    if (!Call.Injected) continue;
    Json.BeginObject();
    Json.Key("service");
    Json.String(Call.Service);
    Json.Key("n");
    Json.Uint(Call.ServiceSerial);
    Json.Key("status");
    Json.String(StatusName(Call.Status));
    Json.Key("during");
    PhaseValue(Json, Run, Call.Phase);
    Json.EndObject();
  }
  Json.EndArray();
  Json.EndObject();
  return Json.Finish();
}

} // namespace harness
