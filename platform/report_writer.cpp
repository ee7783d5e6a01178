/*
 * Prints the record of one run as a single JSON object. WriteReport opens the object and calls one
 * section writer after another, so the order of those calls is the order of the keys. The section
 * writers share no state but the JsonWriter and read what they need from the RunRecord, the
 * Scenario and the hooks. Driver memory such as the policy record is read only after its address
 * is matched to a live pool block. Errors in the JSON structure are gathered by the writer and
 * come back as the result of Finish.
 */
#include "platform/report_writer.h"

#include "base/memory.h"
#include "devicepath/device_path_to_text.h"
#include "devicepath/node_walk.h"
#include "driver/driver.h"
#include "platform/controller_list_block.h"
#include "platform/firmware_names.h"
#include "platform/text_buffer.h"

namespace platform {

namespace {

// Used twice: PolicyAddress finds the allocation by this exact size, and WritePolicy wants a live
// block at least this large before it reads the record.
constexpr UINT64 PolicySize = sizeof(BOARD_USB_POLICY);

VOID GuidValue(JsonWriter &Json, const EFI_GUID &Guid) {
  if (const char *Known = FirmwareGuidName(Guid)) {
    Json.String(Known);
    return;
  }
  // A GUID in text form has 36 characters, plus the terminator.
  char Text[37];
  FormatFirmwareGuid(Guid, Text);
  Json.String(Text);
}

VOID PhaseValue(JsonWriter &Json, const RunRecord &Run, UINTN Phase) {
  // A phase outside the list prints as null. EventItem relies on this when it passes NoPhase for
  // an event that is still open.
  if (Phase < Run.Phases.Count) {
    Json.String(Run.Phases.Items[Phase]);
  } else {
    Json.Null();
  }
}

VOID StringOrNull(JsonWriter &Json, const char *Text) {
  if (Text != nullptr) {
    Json.String(Text);
  } else {
    Json.Null();
  }
}

VOID CodeAddress(JsonWriter &Json, const RunRecord &Run, UINT64 Address) {
  const UINT64 Base = reinterpret_cast<UINT64>(Run.Image.Base);
  Json.BeginObject();
  Json.UintField("address", Address);
  Json.Key("image_offset");
  // The lower bound is tested first so the subtraction cannot wrap, and comparing the offset
  // avoids a Base + Size that could overflow. With a base of 0x10000 and a size of 0x3000, address
  // 0x12FFF gives offset 12287 and 0x13000 gives null.
  if (Run.Image.Base != nullptr && Address >= Base && Address - Base < Run.Image.Size) {
    Json.Uint(Address - Base);
  } else {
    Json.Null();
  }
  Json.EndObject();
}

const char *OwnerName(const RunRecord &Run, EFI_HANDLE Owner) {
  // Tested first, so that an entry without an owner is not taken for the driver's when the image
  // handle is null too.
  if (Owner == nullptr) return "none";
  return Owner == Run.Image.Handle ? "driver image" : "other image";
}

// A type's name, or for a type without one the prefix and its number.
VOID TypeValue(JsonWriter &Json, const char *Name, const char *Prefix, UINT64 Type, BOOLEAN InHex) {
  // Writes exactly one string on either path, as the caller has already written the key. The local
  // buffer is enough because the text is streamed out before String returns.
  if (Name != nullptr) return Json.String(Name);
  TextBuffer Text;
  Text.Clear();
  Text.Append(Prefix);
  if (InHex) {
    Text.AppendHex(Type);
  } else {
    Text.AppendDecimal(Type);
  }
  Json.String(Text.Text);
}

VOID GcdTypeValue(JsonWriter &Json, EFI_GCD_MEMORY_TYPE Type) {
  TypeValue(Json, FirmwareGcdTypeName(Type), "type ", Type, FALSE);
}

VOID PoolTypeValue(JsonWriter &Json, UINT32 Type) {
  TypeValue(Json, FirmwarePoolTypeName(Type), "OEM/OS type ", Type, TRUE);
}

const char *CallName(const CallRecord &Call) {
  // A listed service is named by its Id; only an unlisted one uses the name in its record. The
  // result is never null, so it can go straight to SameText and String.
  if (Call.Id != Service::Unlisted) return ServiceName(Call.Id);
  return Call.Name != nullptr ? Call.Name : "?";
}

BOOLEAN SameText(const char *A, const char *B) {
  // Stops at the first difference or at the end of A. Comparing the two characters there also
  // settles unequal lengths: "ab" and "abc" stop at the terminator against 'c' and differ.
  for (; *A != 0 && *A == *B; A++, B++) {
  }
  return *A == *B;
}

BOOLEAN ReadCall(const RunRecord &Run, UINTN Index, CallRecord *Out) {
  // Records are fetched one at a time through the run's callback into the caller's record. FALSE
  // means the end of the log or a failed read, and the loops that use this as their condition stop
  // on either.
  return Index < Run.Calls.Count && Run.Calls.Read(Run.Calls.Context, Index, Out);
}

UINTN EntryPhase(const RunRecord &Run) {
  // The phase is found by its name, and the first match counts. PolicyAddress gives up when there
  // is none.
  for (UINTN Phase = 0; Phase < Run.Phases.Count; Phase++) {
    if (SameText(Run.Phases.Items[Phase], EntryPhaseName)) return Phase;
  }
  return NoPhase;
}

// ---- The scenario and the entry ----

VOID WriteImage(JsonWriter &Json, const RunRecord &Run, const ReportHooks &Hooks) {
  Json.Key("image");
  Json.BeginObject();
  Json.StringField("path", Run.Image.Path);
  Json.UintField("base", reinterpret_cast<UINT64>(Run.Image.Base));
  Json.UintField("handle", reinterpret_cast<UINT64>(Run.Image.Handle));
  Json.UintField("size", Run.Image.Size);
  // The hook runs while the image object is open, so it must add whole key and value pairs and
  // close whatever it opens.
  if (Hooks.ImageExtras != nullptr) Hooks.ImageExtras(Hooks.Context, Json);
  Json.EndObject();
}

VOID WriteFailCalls(JsonWriter &Json, const Scenario &Setup) {
  Json.Key("fail_calls");
  Json.BeginArray();
  for (UINTN Index = 0; Index < Setup.FailCallCount; Index++) {
    const CallFault &Fault = Setup.FailCalls[Index];
    Json.BeginObject();
    Json.StringField("service", ServiceName(Fault.Id));
    Json.UintField("n", Fault.N);
    // The status is given twice, as text for people and as a number under "value"; the entry and
    // its result follow the same pattern.
    Json.StringField("status", FirmwareStatusText(Fault.Status));
    Json.UintField("value", Fault.Status);
    Json.EndObject();
  }
  Json.EndArray();
}

VOID WriteSummary(JsonWriter &Json, const RunRecord &Run, const Scenario &Setup) {
  Json.Key("board");
  Json.String16(Run.Board, Run.BoardUnits);
  Json.Key("setup");
  if (Setup.NoSetup) {
    Json.Null();
  } else {
    Json.Uint(Run.SetupSize);
  }
  Json.BoolField("dxe_services", !Setup.WithoutDxeServices);
  Json.Key("fail_allocation");
  // Zero means that no allocation was chosen to fail, so it prints as null and not as a number.
  if (Setup.FailAllocation != 0) {
    Json.Uint(Setup.FailAllocation);
  } else {
    Json.Null();
  }
  WriteFailCalls(Json, Setup);
  Json.Key("protocols");
  Json.BeginArray();
  // Indexed by the numeric value of what ArrivalOf returns, so the order and number of these texts
  // must follow that enum.
  static constexpr const char *When[] = {"before entry", "after entry", "never"};
  for (BootProtocol Protocol : AllBootProtocols) {
    Json.BeginObject();
    Json.StringField("name", BootProtocolName(Protocol));
    Json.StringField("installed", When[static_cast<UINT8>(Setup.ArrivalOf(Protocol))]);
    Json.EndObject();
  }
  Json.EndArray();
  Json.Key("phases");
  Json.BeginArray();
  for (UINTN Phase = 0; Phase < Run.Phases.Count; Phase++)
    Json.String(Run.Phases.Items[Phase]);
  Json.EndArray();
  // A --fail-alloc past the run's last allocation failed nothing: say so.
  Json.UintField("allocations_from_entry", Run.PoolRequests);
  Json.Key("fail_allocation_reached");
  // With FailAllocation at 5, four requests give false and five give true. Null keeps "none was
  // asked for" apart from "not reached".
  if (Setup.FailAllocation != 0) {
    Json.Bool(Run.PoolRequests >= Setup.FailAllocation);
  } else {
    Json.Null();
  }
}

VOID WriteDispatch(JsonWriter &Json, const ReportHooks &Hooks) {
  Json.Key("dispatch");
  // The key is already written, so the hook must write exactly one value, as the object below does
  // for a run without the hook.
  if (Hooks.Dispatch != nullptr) return Hooks.Dispatch(Hooks.Context, Json);
  Json.BeginObject();
  Json.StringField("source", "image");
  Json.BoolField("dispatched", TRUE);
  Json.StringField("reason", "a bare image: started at once, no DEPEX");
  Json.EndObject();
}

VOID WriteEntry(JsonWriter &Json, const RunRecord &Run) {
  Json.Key("entry");
  Json.BeginObject();
  Json.BoolField("run", Run.Entry.Ran);
  Json.Key("status");
  // An entry that did not run has null for both status and value, and "image_unloaded" is left out
  // altogether, so a reader must treat that key as optional.
  if (Run.Entry.Ran) {
    Json.String(FirmwareStatusText(Run.Entry.Status));
  } else {
    Json.Null();
  }
  Json.Key("value");
  if (Run.Entry.Ran) {
    Json.Uint(Run.Entry.Status);
    Json.BoolField("image_unloaded", Run.Entry.ImageUnloaded);
  } else {
    Json.Null();
  }
  Json.EndObject();
}

// ---- Platform protocol calls, events and notifications ----

// A section of one object per record.
template <typename T>
VOID WriteList(JsonWriter &Json, const char *Name, const RunRecord &Run, Span<T> Items,
               VOID (*Item)(JsonWriter &Json, const RunRecord &Run, const T &Record, UINTN Index)) {
  // Item is called with its object already open and writes only the fields. It also gets the
  // index, from which the events and registrations derive their serials.
  Json.Key(Name);
  Json.BeginArray();
  for (UINTN Index = 0; Index < Items.Count; Index++) {
    Json.BeginObject();
    Item(Json, Run, Items.Items[Index], Index);
    Json.EndObject();
  }
  Json.EndArray();
}

VOID GuidOrNull(JsonWriter &Json, BOOLEAN Present, const EFI_GUID &Guid) {
  if (Present) {
    GuidValue(Json, Guid);
  } else {
    Json.Null();
  }
}

VOID StatusCodeItem(JsonWriter &Json, const RunRecord &, const StatusCodeRecord &Code, UINTN) {
  Json.UintField("type", Code.Type);
  Json.UintField("value", Code.Value);
  Json.UintField("instance", Code.Instance);
  Json.Key("caller_id");
  GuidOrNull(Json, Code.HasCallerId, Code.CallerId);
  Json.Key("data");
  // Keeps two cases apart: no data pointer gives null, while a pointer with a size of zero gives
  // an empty string.
  if (Code.DataPointer == 0) {
    Json.Null();
  } else {
    Json.HexBytes(Code.Data, Code.DataSize);
  }
}

VOID EventItem(JsonWriter &Json, const RunRecord &Run, const EventRecord &Event, UINTN Index) {
  // Serials start at 1, so the event at index 0 is serial 1. EventSerial adds the same 1, which
  // lets registrations and dispatches refer to entries of this list; change both together.
  Json.UintField("serial", Index + 1);
  Json.StringField("created_by", ServiceName(Event.CreatedBy));
  Json.UintField("type", Event.Type);
  Json.UintField("tpl", Event.Tpl);
  Json.Key("notify");
  CodeAddress(Json, Run, reinterpret_cast<UINT64>(Event.Notify));
  Json.UintField("context", reinterpret_cast<UINT64>(Event.Context));
  Json.Key("group");
  GuidOrNull(Json, Event.HasGroup, Event.Group);
  Json.UintField("signals", Event.Signals);
  Json.UintField("notifies", Event.Notifies);
  Json.BoolField("pending", Event.Pending);
  Json.BoolField("closed", Event.Closed);
  Json.Key("created_during");
  PhaseValue(Json, Run, Event.CreatedDuring);
  Json.Key("closed_during");
  // ClosedDuring is used only for a closed event; an open one prints null here.
  PhaseValue(Json, Run, Event.Closed ? Event.ClosedDuring : NoPhase);
}

VOID EventSerial(JsonWriter &Json, const RunRecord &Run, UINTN Event) {
  // An index outside the event list stands for no known event and prints as null.
  if (Event < Run.Events.Count) {
    Json.Uint(Event + 1);
  } else {
    Json.Null();
  }
}

VOID RegistrationItem(JsonWriter &Json, const RunRecord &Run, const RegistrationRecord &Entry,
                      UINTN Index) {
  Json.UintField("serial", Index + 1);
  Json.Key("protocol");
  GuidValue(Json, Entry.Protocol);
  Json.Key("event");
  EventSerial(Json, Run, Entry.Event);
  Json.Key("registered_during");
  PhaseValue(Json, Run, Entry.RegisteredDuring);
  Json.UintField("signals", Entry.Signals);
  Json.BoolField("removed", Entry.Removed);
}

VOID DispatchItem(JsonWriter &Json, const RunRecord &Run, const DispatchRecord &Dispatch, UINTN) {
  Json.Key("event");
  EventSerial(Json, Run, Dispatch.Event);
  Json.UintField("tpl", Dispatch.Tpl);
  Json.Key("notify");
  // The index is checked before it is used to fetch the notify function, since a dispatch may
  // carry one that is outside the list.
  if (Dispatch.Event < Run.Events.Count) {
    CodeAddress(Json, Run, reinterpret_cast<UINT64>(Run.Events.Items[Dispatch.Event].Notify));
  } else {
    Json.Null();
  }
  Json.Key("during");
  PhaseValue(Json, Run, Dispatch.During);
}

VOID DisablePortsItem(JsonWriter &Json, const RunRecord &, const DisablePortsRecord &Call, UINTN) {
  Json.UintField("this", Call.This);
  Json.UintField("reserved", Call.Reserved);
  Json.UintField("mask_a", Call.MaskA);
  Json.UintField("mask_b", Call.MaskB);
}

// ---- The controller list, read through the live pool blocks ----

BOOLEAN RunLiveBlock(const VOID *Context, UINT64 Address, UINT64 *Size) {
  // Adapts LiveBlock to the callback form the list reader takes: Context is the RunRecord, and
  // *Size is set only when a live block starts at Address.
  const PoolRecord *Block = LiveBlock(*static_cast<const RunRecord *>(Context), Address);
  if (Block == nullptr) return FALSE;
  *Size = Block->Size;
  return TRUE;
}

// The list read with Context and the callbacks given, against the run's live blocks.
VOID ReadList(const RunRecord &Run, VOID *Context, VOID (*List)(VOID *, UINT64),
              VOID (*Record)(VOID *, const ControllerEntry &),
              VOID (*Problem)(VOID *, const char *)) {
  // Without a written list none of the callbacks run, so callers need no check of their own;
  // FindRoles then ends with the policy record at most.
  if (Run.ControllerList == nullptr || !ControllerListWritten(*Run.ControllerList)) return;
  // Every address the reader asks about is answered from the run's own pool records.
  const LiveBlockLookup Live = {&Run, RunLiveBlock};
  ReadControllerList(*Run.ControllerList, Live, {Context, List, Record, Problem});
}

VOID WriteNodes(JsonWriter &Json, const UINT8 *Path, UINTN Size) {
  Json.BeginArray();
  for (const EFI_DEVICE_PATH_PROTOCOL *Node : DeviceNodes(Path, Size)) {
    Json.BeginObject();
    Json.UintField("type", Node->Type);
    Json.UintField("subtype", Node->SubType);
    Json.UintField("length", NodeLength(Node));
    Json.Key("bytes");
    // The bytes start at the node's header, so the first four repeat the type, the subtype and the
    // two length bytes shown above.
    Json.HexBytes(reinterpret_cast<const UINT8 *>(Node), NodeLength(Node));
    Json.EndObject();
  }
  Json.EndArray();
}

VOID WritePath(JsonWriter &Json, const UINT8 *Path, UINTN Size) {
  Json.UintField("device_path_size", Size);
  Json.Key("device_path_hex");
  Json.HexBytes(Path, Size);
  Json.Key("path_text");
  // The text belongs to this function and is freed with PoolFree once it is written. When there is
  // none, an empty string stands in, because the key before it needs a value.
  CHAR16 *Text = DevicePathToText(Path, Size);
  if (Text != nullptr) {
    // String16 takes a count of units and not a terminated string, so the length is counted first.
    UINTN Units = 0;
    while (Text[Units] != 0)
      Units++;
    Json.String16(Text, Units);
    PoolFree(Text);
  } else {
    Json.String("");
  }
  Json.Key("nodes");
  WriteNodes(Json, Path, Size);
}

// The records as they are read; the problems after them, the first few.
struct ListWriting {
  static constexpr UINTN Capacity = 8;
  JsonWriter &Json;
  TextBuffer Problems[Capacity];
  UINTN ProblemCount;
};

VOID WriteRecord(VOID *Context, const ControllerEntry &Entry) {
  JsonWriter &Json = static_cast<ListWriting *>(Context)->Json;
  const CONTROLLER_RECORD *Record = Entry.Record;
  Json.BeginObject();
  Json.UintField("address", Entry.Address);
  // A record that could not be reached prints kind and reserved as 0, the same as a record that
  // holds zeros there.
  Json.UintField("kind", Record ? Record->Kind : 0);
  Json.UintField("reserved", Record ? Record->Reserved : 0);
  Json.UintField("device_path", Entry.PathAddress);
  // A PathSize of 0 marks a path that must not be read: its address is still shown, but the bytes,
  // text and nodes are left out.
  Json.BoolField("device_path_valid", Entry.PathSize != 0);
  if (Entry.PathSize != 0)
    WritePath(Json, reinterpret_cast<const UINT8 *>(Entry.PathAddress), Entry.PathSize);
  Json.EndObject();
}

VOID AddProblem(VOID *Context, const char *Line) {
  ListWriting &Writing = *static_cast<ListWriting *>(Context);
  // The ninth problem and those after it are dropped, so a full list of eight may not be complete.
  if (Writing.ProblemCount == ListWriting::Capacity) return;
  TextBuffer &Text = Writing.Problems[Writing.ProblemCount++];
  Text.Clear();
  Text.Append(Line);
}

VOID WriteControllerList(JsonWriter &Json, const RunRecord &Run) {
  const CONTROLLER_LIST_PROTOCOL *Block = Run.ControllerList;
  Json.Key("controller_list");
  Json.BeginObject();
  Json.BoolField("installed", Block != nullptr);
  // Each early return closes the object first, so every path leaves the document balanced. The
  // keys grow with what is known: "installed" alone, then the two checks, then the list itself.
  if (Block == nullptr) return Json.EndObject();
  const BOOLEAN Written = ControllerListWritten(*Block);
  Json.BoolField("written", Written);
  Json.BoolField("other_bytes_untouched", ControllerListUntouched(*Block));
  if (!Written) return Json.EndObject();
  Json.UintField("controller_count", Block->ControllerCount);
  Json.UintField("list", reinterpret_cast<UINT64>(Block->ControllerList));
  Json.Key("records");
  Json.BeginArray();
  // Records go straight into the open array while problems are kept back, because a problem
  // written during the read would land among the records.
  ListWriting Writing = {Json, {}, 0};
  ReadList(Run, &Writing, nullptr, WriteRecord, AddProblem);
  Json.EndArray();
  Json.Key("problems");
  Json.BeginArray();
  for (UINTN Index = 0; Index < Writing.ProblemCount; Index++)
    Json.String(Writing.Problems[Index].Text);
  Json.EndArray();
  Json.EndObject();
}

// ---- The pool and the policy record ----

// What the blocks are, as far as the run tells: the policy record, and what
// the driver handed the producer in a readable list. Found once, then looked
// up for each block.
struct Roles {
  enum Kind : UINT8 { Policy, List, Record, Path };
  struct Entry {
    UINT64 Address;
    Kind What;
    UINT8 Index;
  };
  // Add relies on this size. The policy record and the list take one entry each, and a controller
  // takes two, its record and its path, so 512 entries serve 255 controllers.
  Entry Entries[2 + 2 * 255];
  UINTN Count = 0;
  VOID Add(UINT64 Address, Kind What, UINTN Index = 0) {
    // A zero address is skipped, as it names no block; this is how a policy record that was never
    // allocated stays out.
    if (Address != 0) Entries[Count++] = {Address, What, static_cast<UINT8>(Index)};
  }
};

VOID ListRole(VOID *Context, UINT64 Address) {
  static_cast<Roles *>(Context)->Add(Address, Roles::List);
}

VOID RecordRoles(VOID *Context, const ControllerEntry &Entry) {
  Roles &Found = *static_cast<Roles *>(Context);
  Found.Add(Entry.Address, Roles::Record, Entry.Index);
  Found.Add(Entry.PathAddress, Roles::Path, Entry.Index);
}

// Roles of the list and what it holds only when the list is readable.
VOID FindRoles(const RunRecord &Run, UINT64 Policy, Roles *Found) {
  Found->Add(Policy, Roles::Policy);
  // Problems are not collected here, since WriteControllerList reads the list again and reports
  // them.
  ReadList(Run, Found, ListRole, RecordRoles, nullptr);
}

// The first role found for Address wins: the policy record before the list.
const char *BlockRole(const Roles &Found, UINT64 Address, TextBuffer *Text) {
  // Only a block's start address matches, not a pointer into its middle. The result may point into
  // Text, so Text must outlive it and another call may overwrite it.
  for (UINTN Index = 0; Index < Found.Count; Index++) {
    const Roles::Entry &Entry = Found.Entries[Index];
    if (Entry.Address != Address) continue;
    if (Entry.What == Roles::Policy) return "policy record";
    if (Entry.What == Roles::List) return "controller list, passed to the producer";
    Text->Clear();
    Text->Append(Entry.What == Roles::Record ? "controller record " : "device path ");
    Text->AppendDecimal(Entry.Index);
    Text->Append(", passed to the producer");
    return Text->Text;
  }
  return nullptr;
}

VOID WriteByType(JsonWriter &Json, const RunRecord &Run) {
  Json.Key("by_type");
  Json.BeginArray();
  // Types in ascending order: each round takes the least type above the last.
  BOOLEAN First = TRUE;
  // First is needed because 0 is a valid pool type, which a plain "above Last" test would skip in
  // the first round. Live blocks of types 4, 0 and 4 give 0 with a count of 1, then 4 with a count
  // of 2, then a round that finds nothing and ends the loop.
  UINT32 Last = 0;
  for (;;) {
    BOOLEAN Found = FALSE;
    UINT32 Type = 0;
    for (UINTN Index = 0; Index < Run.Pool.Count; Index++) {
      const PoolRecord &Block = Run.Pool.Items[Index];
      if (!Block.Live || (!First && Block.Type <= Last)) continue;
      if (!Found || Block.Type < Type) Type = Block.Type;
      Found = TRUE;
    }
    if (!Found) break;
    UINT64 Count = 0, Bytes = 0;
    // The type is known now, so a second pass adds up its live blocks. This way no table of types
    // is needed, at the cost of two passes over the pool for each type.
    for (UINTN Index = 0; Index < Run.Pool.Count; Index++) {
      const PoolRecord &Block = Run.Pool.Items[Index];
      if (!Block.Live || Block.Type != Type) continue;
      Count++;
      Bytes += Block.Size;
    }
    Json.BeginObject();
    Json.Key("type");
    PoolTypeValue(Json, Type);
    Json.UintField("type_value", Type);
    Json.UintField("count", Count);
    Json.UintField("bytes", Bytes);
    Json.EndObject();
    First = FALSE;
    Last = Type;
  }
  Json.EndArray();
}

// Every AllocatePool call that failed, however it was refused: the pool's
// own refusals, --fail-alloc and --fail-call alike.
UINT64 FailedAllocations(const RunRecord &Run) {
  UINT64 Failed = 0;
  CallRecord Call;
  // Each comparison adds 0 or 1. The whole log is read, so failures outside the entry phase count
  // as well.
  for (UINTN Index = 0; ReadCall(Run, Index, &Call); Index++)
    Failed += Call.Id == Service::AllocatePool && EFI_ERROR(Call.Status);
  return Failed;
}

VOID WritePool(JsonWriter &Json, const RunRecord &Run, UINT64 Policy) {
  // The roles are gathered once before the loop, so the controller list is not read again for each
  // block.
  Roles Found;
  FindRoles(Run, Policy, &Found);
  Json.Key("pool");
  Json.BeginObject();
  WriteByType(Json, Run);
  Json.Key("blocks");
  Json.BeginArray();
  for (UINTN Index = 0; Index < Run.Pool.Count; Index++) {
    const PoolRecord &Block = Run.Pool.Items[Index];
    // Freed blocks remain in the pool records but are not reported.
    if (!Block.Live) continue;
    Json.BeginObject();
    Json.UintField("address", Block.Address);
    Json.UintField("size", Block.Size);
    Json.Key("type");
    PoolTypeValue(Json, Block.Type);
    Json.UintField("serial", Block.Serial);
    Json.Key("allocated_during");
    PhaseValue(Json, Run, Block.AllocatedDuring);
    Json.Key("role");
    // Holds the role's text for this block until StringOrNull has written it.
    TextBuffer Text;
    StringOrNull(Json, BlockRole(Found, Block.Address, &Text));
    Json.EndObject();
  }
  Json.EndArray();
  Json.UintField("failed_allocations", FailedAllocations(Run));
  Json.EndObject();
}

VOID WritePolicy(JsonWriter &Json, const RunRecord &Run, UINT64 Address) {
  Json.Key("policy");
  Json.BeginObject();
  // A zero address means PolicyAddress found no matching allocation; the section then has this one
  // key.
  Json.BoolField("allocated", Address != 0);
  if (Address == 0) return Json.EndObject();
  Json.UintField("address", Address);
  // The address comes from the call log, and the driver may have freed the block since. The record
  // is read only if a live block still starts there and is large enough for all of it.
  const BOOLEAN Live = LiveBlock(Run, Address, PolicySize) != nullptr;
  Json.BoolField("live", Live);
  if (Live) {
    const BOARD_USB_POLICY *Record = reinterpret_cast<const BOARD_USB_POLICY *>(Address);
    Json.UintField("byte_16", Record->DefaultsOnly);
    Json.Key("port_enable");
    Json.BeginArray();
    for (UINTN Port = 0; Port < PolicyPortCount; Port++)
      Json.Uint(Record->PortEnable[Port]);
    Json.EndArray();
    Json.UintField("default_policy", Record->DefaultPolicy);
  }
  Json.EndObject();
}

// ---- The GCD map after the entry ----

VOID GcdItem(JsonWriter &Json, const RunRecord &Run, const GcdDescriptor &D, UINTN) {
  Json.UintField("base", D.BaseAddress);
  Json.UintField("length", D.Length);
  Json.Key("type");
  // The name comes with its number in the next field, so a type without a known name can still be
  // told apart.
  GcdTypeValue(Json, D.GcdMemoryType);
  Json.UintField("type_value", D.GcdMemoryType);
  Json.UintField("capabilities", D.Capabilities);
  Json.UintField("attributes", D.Attributes);
  Json.StringField("owner", OwnerName(Run, D.ImageHandle));
}

// Each window of the driver's table, as the map holds it after the entry.
VOID WriteGcdWindows(JsonWriter &Json, const RunRecord &Run) {
  Json.Key("gcd_windows");
  Json.BeginArray();
  for (UINTN Row = 0; Row < RuntimeMmioCount; Row++) {
    const RUNTIME_MMIO_ENTRY &Window = mRuntimeMmioTable[Row];
    Json.BeginObject();
    Json.UintField("row", Row);
    Json.UintField("base", Window.BaseAddress);
    Json.UintField("length", Window.Length);
    // The descriptor that holds the window's base; keys once, the last one holding it.
    const GcdDescriptor *Holder = nullptr;
    for (UINTN Index = 0; Index < Run.GcdAfterEntry.Count; Index++) {
      const GcdDescriptor &D = Run.GcdAfterEntry.Items[Index];
      if (Window.BaseAddress >= D.BaseAddress && Window.BaseAddress < D.End()) Holder = &D;
    }
    // A window whose base no descriptor holds shows only its row, base and length.
    if (Holder != nullptr) {
      Json.Key("type");
      GcdTypeValue(Json, Holder->GcdMemoryType);
      Json.UintField("attributes", Holder->Attributes);
      Json.StringField("owner", OwnerName(Run, Holder->ImageHandle));
      // False when the window runs past the end of its holder. A window at 0x2000 of length 0x2000
      // in a descriptor that ends at 0x3000 is not whole, and the type, attributes and owner above
      // then speak only for its first part.
      Json.BoolField("whole", Window.BaseAddress + Window.Length <= Holder->End());
    }
    Json.EndObject();
  }
  Json.EndArray();
}

// ---- The calls ----

// Counts of one phase's calls per listed service; unlisted names are counted
// by looking again.
struct PhaseCounts {
  // Both arrays are indexed by the number of a listed service; Service::Unlisted must not be used
  // as an index, and WritePhaseServices tests for it first.
  UINT64 Count[ServiceCount];
  BOOLEAN Written[ServiceCount];
};

UINT64 CountUnlisted(const RunRecord &Run, UINTN From, UINTN To, const char *Name,
                     BOOLEAN *SeenBefore, UINTN At) {
  UINT64 Count = 0;
  CallRecord Other;
  *SeenBefore = FALSE;
  // Walks the whole range and not just up to At, so the count is complete when the name is first
  // met. For calls X, Y, X the first X gets a count of 2 and SeenBefore false; the last X gets
  // SeenBefore true, and the caller skips it.
  for (UINTN Index = From; Index < To && ReadCall(Run, Index, &Other); Index++) {
    // Compares through CallName, so calls without a name are all counted together as "?".
    if (Other.Id != Service::Unlisted || !SameText(CallName(Other), Name)) continue;
    Count++;
    if (Index < At) *SeenBefore = TRUE;
  }
  return Count;
}

VOID WriteServiceCount(JsonWriter &Json, const char *Name, UINT64 Count) {
  Json.BeginObject();
  Json.StringField("service", Name);
  Json.UintField("count", Count);
  Json.EndObject();
}

// Services in the order of their first call in the phase, calls From..To.
VOID WritePhaseServices(JsonWriter &Json, const RunRecord &Run, UINTN From, UINTN To) {
  PhaseCounts Counts = {};
  CallRecord Call;
  // The first pass only counts, because a service is written at its first call and its total must
  // be known by then.
  for (UINTN Index = From; Index < To && ReadCall(Run, Index, &Call); Index++) {
    if (Call.Id != Service::Unlisted) Counts.Count[static_cast<UINTN>(Call.Id)]++;
  }
  Json.BeginArray();
  for (UINTN Index = From; Index < To && ReadCall(Run, Index, &Call); Index++) {
    if (Call.Id == Service::Unlisted) {
      const char *Name = CallName(Call);
      BOOLEAN Seen;
      const UINT64 Count = CountUnlisted(Run, From, To, Name, &Seen, Index);
      if (!Seen) WriteServiceCount(Json, Name, Count);
      continue;
    }
    const UINTN Id = static_cast<UINTN>(Call.Id);
    // Later calls of a service already written add nothing, as its total covered them.
    if (Counts.Written[Id]) continue;
    Counts.Written[Id] = TRUE;
    WriteServiceCount(Json, ServiceName(Call.Id), Counts.Count[Id]);
  }
  Json.EndArray();
}

VOID WriteCallSummary(JsonWriter &Json, const RunRecord &Run) {
  Json.Key("calls");
  Json.BeginArray();
  // Runs on through all phases and is never set back, so the log is walked once here. Calls of
  // phases none, 0, 0 and 2 give phase 0 a total of 2, phase 1 a total of 0 and phase 2 a total of
  // 1.
  UINTN Cursor = 0;
  CallRecord Call;
  for (UINTN Phase = 0; Phase < Run.Phases.Count; Phase++) {
    // Calls are in phase order; any made before the first phase belong to none.
    while (ReadCall(Run, Cursor, &Call) && Call.Phase != Phase &&
           (Call.Phase == NoPhase || Call.Phase < Phase))
      Cursor++;
    // From and Cursor enclose the calls of this phase. A phase without calls has them equal and is
    // still listed, with a total of 0 and no services.
    const UINTN From = Cursor;
    while (ReadCall(Run, Cursor, &Call) && Call.Phase == Phase)
      Cursor++;
    Json.BeginObject();
    Json.StringField("phase", Run.Phases.Items[Phase]);
    Json.UintField("total", Cursor - From);
    Json.Key("services");
    WritePhaseServices(Json, Run, From, Cursor);
    Json.EndObject();
  }
  Json.EndArray();
}

VOID WriteArg(JsonWriter &Json, const ArgRecord &Arg) {
  Json.BeginObject();
  // The raw value is always there; the GUID and the text are added only when the record holds
  // them.
  Json.UintField("value", Arg.Value);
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

// A section of one object per call, or per call a fault failed.
VOID WriteCalls(JsonWriter &Json, const char *Name, const RunRecord &Run, BOOLEAN InjectedOnly,
                VOID (*Item)(JsonWriter &Json, const RunRecord &Run, const CallRecord &Call)) {
  Json.Key(Name);
  Json.BeginArray();
  CallRecord Call;
  for (UINTN Index = 0; ReadCall(Run, Index, &Call); Index++) {
    // Without InjectedOnly the whole log is written; with it, only the calls marked as injected.
    if (InjectedOnly && !Call.Injected) continue;
    Json.BeginObject();
    Item(Json, Run, Call);
    Json.EndObject();
  }
  Json.EndArray();
}

// What a call was given and what it gave back.
VOID LoggedCallItem(JsonWriter &Json, const RunRecord &Run, const CallRecord &Call) {
  Json.StringField("service", CallName(Call));
  Json.Key("phase");
  PhaseValue(Json, Run, Call.Phase);
  Json.UintField("tpl", Call.Tpl);
  Json.UintField("depth", Call.Depth);
  Json.Key("args");
  Json.BeginArray();
  for (UINTN Arg = 0; Arg < Call.ArgCount; Arg++)
    WriteArg(Json, Call.Args[Arg]);
  Json.EndArray();
  Json.Key("outputs");
  Json.BeginArray();
  // Outputs are bare numbers in the order of the record, and a call that gave nothing back has an
  // empty array.
  for (UINTN Output = 0; Output < Call.OutputCount; Output++)
    Json.Uint(Call.Outputs[Output]);
  Json.EndArray();
  Json.UintField("status", Call.Status);
}

// Where a fault failed a call.
VOID InjectedItem(JsonWriter &Json, const RunRecord &Run, const CallRecord &Call) {
  Json.StringField("service", CallName(Call));
  // This number comes from the service's own serial and not from the call's place in the log.
  Json.UintField("n", Call.ServiceSerial);
  Json.StringField("status", FirmwareStatusText(Call.Status));
  Json.Key("during");
  PhaseValue(Json, Run, Call.Phase);
}

} // namespace

// Address must be the exact start of a block. Freed records are passed over, so an address that
// was used again finds its present block. A live block smaller than Size ends the search with
// nullptr, which callers treat like no block at all.
const PoolRecord *LiveBlock(const RunRecord &Run, UINT64 Address, UINT64 Size) {
  if (Address == 0) return nullptr;
  for (UINTN Index = 0; Index < Run.Pool.Count; Index++) {
    const PoolRecord &Block = Run.Pool.Items[Index];
    if (Block.Live && Block.Address == Address) return Block.Size >= Size ? &Block : nullptr;
  }
  return nullptr;
}

// Finds the policy record by its traces in the call log: the first successful AllocatePool call of
// the entry phase that asks for exactly PolicySize bytes. It returns the address handed out, even
// if the block was freed later, or 0 when no call matches.
UINT64 PolicyAddress(const RunRecord &Run) {
  const UINTN Entry = EntryPhase(Run);
  if (Entry == NoPhase) return 0;
  CallRecord Call;
  for (UINTN Index = 0; ReadCall(Run, Index, &Call); Index++) {
    // Calls are in phase order, so nothing after the entry phase can match. Calls that belong to
    // no phase do not end the search.
    if (Call.Phase != NoPhase && Call.Phase > Entry) break;
    if (Call.Phase != Entry || Call.Id != Service::AllocatePool) continue;
    // The second argument of AllocatePool is the size. The count is tested first, so a record with
    // fewer arguments is skipped and its missing one is not read.
    if (Call.ArgCount < 2 || Call.Args[1].Value != PolicySize) continue;
    // A failed call handed out no block, and without an output there is no address to return.
    if (EFI_ERROR(Call.Status) || Call.OutputCount == 0) continue;
    return Call.Outputs[0];
  }
  return 0;
}

BOOLEAN WriteReport(const RunRecord &Run, const Scenario &Setup, const ReportHooks &Hooks,
                    JsonSink Sink) {
  // The sections below must each leave the writer at the depth where they found it; one bracket
  // too few or too many makes Finish return false.
  JsonWriter Json(Sink);
  Json.BeginObject();
  WriteImage(Json, Run, Hooks);
  WriteSummary(Json, Run, Setup);
  WriteDispatch(Json, Hooks);
  WriteEntry(Json, Run);
  WriteList(Json, "status_codes", Run, Run.StatusCodes, StatusCodeItem);
  WriteList(Json, "events", Run, Run.Events, EventItem);
  WriteList(Json, "registrations", Run, Run.Registrations, RegistrationItem);
  WriteList(Json, "dispatches", Run, Run.Dispatches, DispatchItem);
  // Looked up once for the two sections that follow, so the role shown in the pool and the policy
  // section speak of the same block.
  const UINT64 Policy = PolicyAddress(Run);
  WritePool(Json, Run, Policy);
  WritePolicy(Json, Run, Policy);
  WriteList(Json, "disable_ports", Run, Run.DisablePorts, DisablePortsItem);
  WriteList(Json, "gcd", Run, Run.GcdAfterEntry, GcdItem);
  WriteGcdWindows(Json, Run);
  WriteControllerList(Json, Run);
  WriteCallSummary(Json, Run);
  WriteCalls(Json, "call_log", Run, FALSE, LoggedCallItem);
  WriteCalls(Json, "injected_faults", Run, TRUE, InjectedItem);
  Json.Key("errors");
  Json.BeginArray();
  for (UINTN Index = 0; Index < Run.Errors.Count; Index++)
    Json.String(Run.Errors.Items[Index]);
  Json.EndArray();
  Json.EndObject();
  // Finish also writes the closing line break, so it must come last. The result speaks of the form
  // of the document and not of how the run went.
  return Json.Finish();
}

} // namespace platform
