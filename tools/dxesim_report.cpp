// The report as data: everything the run changed, gathered from the
// simulator's records into one JSON document that both outputs print.
#include <cstdio>
#include <map>

#include "devicepath/device_path_to_text.h"
#include "devicepath/node_walk.h"
#include "driver/driver.h"
#include "platform/firmware_names.h"
#include "sim/policy_record.h"
#include "sim/pool.h"
#include "tools/dxesim.h"
#include "tools/text_format.h"

namespace dxesim {

using json = nlohmann::ordered_json;

std::string Hex(uint64_t Value, int Digits) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%0*llX", Digits, static_cast<unsigned long long>(Value));
  return Text;
}

std::string StatusName(EFI_STATUS Status) {
  if (const char *Name = FirmwareStatusName(Status)) return Name;
  return EFI_ERROR(Status) ? "unknown error" : "unknown warning";
}

namespace {

std::string GuidName(const EFI_GUID &Guid) {
  const char *Known = sim::KnownGuidName(Guid);
  return Known ? Known : sim::FormatGuid(Guid);
}

std::string PoolTypeName(uint32_t Type) {
  if (const char *Name = FirmwarePoolTypeName(Type)) return Name;
  return "OEM/OS type " + Hex(Type);
}

std::string GcdTypeName(EFI_GCD_MEMORY_TYPE Type) {
  if (const char *Name = FirmwareGcdTypeName(Type)) return Name;
  return "type " + std::to_string(Type);
}

// The boot phase the simulator tagged a call or a dispatch with; null before the first.
json PhaseName(const std::string &Phase) {
  return Phase.empty() ? json(nullptr) : json(Phase);
}

json PhaseOfCall(const sim::Firmware &Fw, size_t CallIndex) {
  return PhaseName(Fw.CallLog().Calls()[CallIndex].Phase);
}

// The index of the last successful call of Service that gave Value as its
// first output: a pool address may have served an earlier, freed block.
long FindCallByOutput(const sim::Firmware &Fw, const std::string &Service, uint64_t Value) {
  const std::vector<sim::CallRecord> &Calls = Fw.CallLog().Calls();
  for (size_t I = Calls.size(); I-- > 0;) {
    const sim::CallRecord &C = Calls[I];
    if (C.Service == Service && !EFI_ERROR(C.Status) && !C.Outputs.empty() && C.Outputs[0] == Value)
      return static_cast<long>(I);
  }
  return -1;
}

json CodeAddress(const sim::LoadedImage &Image, const void *Address) {
  json Where = {{"address", reinterpret_cast<uint64_t>(Address)}};
  if (Image.Contains(Address))
    Where["image_offset"] =
        static_cast<uint64_t>(static_cast<const uint8_t *>(Address) - Image.Base());
  else
    Where["image_offset"] = nullptr;
  return Where;
}

json EventsReport(const sim::Firmware &Fw, const RunRecord &Run) {
  json Events = json::array();
  for (const sim::EventRecord *E : Fw.Events().All()) {
    const uint64_t Handle = reinterpret_cast<uint64_t>(E->Handle);
    json Item = {{"serial", E->Serial},
                 {"created_by", E->CreatedBy},
                 {"type", E->Type},
                 {"tpl", E->Tpl},
                 {"notify", CodeAddress(*Run.Image, reinterpret_cast<const void *>(E->Notify))},
                 {"context", reinterpret_cast<uint64_t>(E->Context)},
                 {"group", E->HasGroup ? json(GuidName(E->Group)) : json(nullptr)},
                 {"signals", E->Signals},
                 {"notifies", E->Notifies},
                 {"pending", E->Pending},
                 {"closed", E->Closed}};
    const long Created = FindCallByOutput(Fw, E->CreatedBy, Handle);
    Item["created_during"] = Created < 0 ? json(nullptr) : PhaseOfCall(Fw, Created);
    Item["closed_during"] = nullptr;
    for (size_t I = 0; I < Fw.CallLog().Calls().size(); ++I) {
      const sim::CallRecord &C = Fw.CallLog().Calls()[I];
      if (C.Service == "CloseEvent" && C.Arg(0) == Handle && C.Returned && !EFI_ERROR(C.Status)) {
        Item["closed_during"] = PhaseOfCall(Fw, I);
        break;
      }
    }
    Events.push_back(Item);
  }
  return Events;
}

json RegistrationsReport(const sim::Firmware &Fw) {
  json List = json::array();
  for (const sim::RegistrationRecord *R : Fw.Protocols().Registrations()) {
    const sim::EventRecord *Event = Fw.Events().Find(R->Event);
    const long Made =
        FindCallByOutput(Fw, "RegisterProtocolNotify", reinterpret_cast<uint64_t>(R->Key));
    List.push_back({{"serial", R->Serial},
                    {"protocol", GuidName(R->Protocol)},
                    {"event", Event ? json(Event->Serial) : json(nullptr)},
                    {"registered_during", Made < 0 ? json(nullptr) : PhaseOfCall(Fw, Made)},
                    {"signals", R->Signals},
                    {"removed", R->Removed}});
  }
  return List;
}

json DispatchesReport(const sim::Firmware &Fw, const RunRecord &Run) {
  json List = json::array();
  for (const sim::DispatchRecord &D : Fw.Events().Dispatches()) {
    const sim::EventRecord *Event = Fw.Events().Find(D.Event);
    List.push_back(
        {{"event", Event ? json(Event->Serial) : json(nullptr)},
         {"tpl", D.Tpl},
         {"notify", Event ? CodeAddress(*Run.Image, reinterpret_cast<const void *>(Event->Notify))
                          : json(nullptr)},
         {"during", PhaseName(D.Phase)}});
  }
  return List;
}

json StatusCodesReport(const sim::Firmware &Fw) {
  json List = json::array();
  for (const sim::StatusCodeRecord &S : Fw.Board().StatusCodes()) {
    List.push_back(
        {{"type", S.Type},
         {"value", S.Value},
         {"instance", S.Instance},
         {"caller_id", S.HasCallerId ? json(GuidName(S.CallerId)) : json(nullptr)},
         {"data", S.DataPointer == 0 ? json(nullptr)
                                     : json(devpath::HexString(S.Data.data(), S.Data.size()))}});
  }
  return List;
}

uint64_t PolicyAddress(const sim::Firmware &Fw) {
  return reinterpret_cast<uint64_t>(sim::PolicyRecordOf(Fw));
}

json PolicyReport(const sim::Firmware &Fw, uint64_t Address) {
  if (Address == 0) return {{"allocated", false}};
  const BOARD_USB_POLICY *Record = reinterpret_cast<const BOARD_USB_POLICY *>(Address);
  if (!Fw.Pool().IsLive(Record))
    return {{"allocated", true}, {"address", Address}, {"live", false}};
  json Ports = json::array();
  for (uint8_t Enable : Record->PortEnable)
    Ports.push_back(Enable);
  return {{"allocated", true},    {"address", Address},
          {"live", true},         {"byte_16", Record->DefaultsOnly},
          {"port_enable", Ports}, {"default_policy", Record->DefaultPolicy}};
}

json DisablePortsReport(const sim::Firmware &Fw) {
  json List = json::array();
  for (const sim::DisablePortsRecord &D : Fw.Board().DisablePortsCalls())
    List.push_back(
        {{"this", D.This}, {"reserved", D.Reserved}, {"mask_a", D.MaskA}, {"mask_b", D.MaskB}});
  return List;
}

json GcdReport(const sim::Firmware &Fw, const RunRecord &Run) {
  json List = json::array();
  for (const sim::GcdDescriptor &D : Run.GcdAfterEntry) {
    std::string Owner = "none";
    if (D.ImageHandle == Fw.Protocols().ImageHandle())
      Owner = "driver image";
    else if (D.ImageHandle != nullptr)
      Owner = "other image";
    List.push_back({{"base", D.BaseAddress},
                    {"length", D.Length},
                    {"type", GcdTypeName(D.GcdMemoryType)},
                    {"type_value", D.GcdMemoryType},
                    {"capabilities", D.Capabilities},
                    {"attributes", D.Attributes},
                    {"owner", Owner}});
  }
  return List;
}

// Each window of the driver's table, as the map holds it after the entry.
json GcdWindowsReport(const sim::Firmware &Fw, const RunRecord &Run) {
  json List = json::array();
  for (size_t Row = 0; Row < RuntimeMmioCount; Row++) {
    const RUNTIME_MMIO_ENTRY &Window = mRuntimeMmioTable[Row];
    json Entry = {{"row", Row}, {"base", Window.BaseAddress}, {"length", Window.Length}};
    for (const sim::GcdDescriptor &D : Run.GcdAfterEntry) {
      if (Window.BaseAddress < D.BaseAddress || Window.BaseAddress >= D.BaseAddress + D.Length)
        continue;
      Entry["type"] = GcdTypeName(D.GcdMemoryType);
      Entry["attributes"] = D.Attributes;
      Entry["owner"] = D.ImageHandle == Fw.Protocols().ImageHandle() ? "driver image"
                       : D.ImageHandle != nullptr                    ? "other image"
                                                                     : "none";
      Entry["whole"] = Window.BaseAddress + Window.Length <= D.BaseAddress + D.Length;
    }
    List.push_back(Entry);
  }
  return List;
}

json DevicePathNodes(const std::vector<uint8_t> &Path) {
  json Nodes = json::array();
  for (const EFI_DEVICE_PATH_PROTOCOL *Node : DeviceNodes(Path.data(), Path.size())) {
    const uint16_t Length = NodeLength(Node);
    Nodes.push_back(
        {{"type", Node->Type},
         {"subtype", Node->SubType},
         {"length", Length},
         {"bytes", devpath::HexString(reinterpret_cast<const uint8_t *>(Node), Length)}});
  }
  return Nodes;
}

// The path's text, converted on a pool of its own so that the firmware's
// pool accounting stays the driver's; empty when refused.
std::string DevicePathText(const std::vector<uint8_t> &Path) {
  sim::ScopedPoolServices Pool;
  CHAR16 *Text = DevicePathToText(Path.data(), Path.size());
  if (Text == nullptr) return "";
  std::string Utf8 = devpath::Utf16ToUtf8(Text);
  BootServices->FreePool(Text);
  return Utf8;
}

json ControllerListReport(sim::Firmware &Fw, sim::AdoptedControllerList *Adopted) {
  if (Fw.Board().ControllerListInterface(0) == nullptr) return {{"installed", false}};
  json Report = {{"installed", true},
                 {"written", Fw.Board().ControllerListWritten(0)},
                 {"other_bytes_untouched", Fw.Board().ControllerListUntouched(0)}};
  if (!Fw.Board().ControllerListWritten(0)) return Report;
  *Adopted = Fw.Board().AdoptControllerList(0);
  Report["controller_count"] = Adopted->Count;
  Report["list"] = Adopted->ListAddress;
  json Records = json::array();
  for (const sim::AdoptedController &R : Adopted->Records) {
    json Item = {{"address", R.Address},
                 {"kind", R.Kind},
                 {"reserved", R.Reserved},
                 {"device_path", R.DevicePathAddress},
                 {"device_path_valid", R.DevicePathValid}};
    if (R.DevicePathValid) {
      Item["device_path_size"] = R.DevicePath.size();
      Item["device_path_hex"] = devpath::HexString(R.DevicePath.data(), R.DevicePath.size());
      Item["path_text"] = DevicePathText(R.DevicePath);
      Item["nodes"] = DevicePathNodes(R.DevicePath);
    }
    Records.push_back(Item);
  }
  Report["records"] = Records;
  Report["problems"] = Adopted->Problems;
  return Report;
}

// What each live block is, as far as the run tells.
std::map<uint64_t, std::string> BlockRoles(uint64_t Policy,
                                           const sim::AdoptedControllerList &Adopted) {
  std::map<uint64_t, std::string> Roles;
  if (Policy) Roles[Policy] = "policy record";
  if (Adopted.ListAddress) Roles[Adopted.ListAddress] = "controller list, passed to the producer";
  for (size_t I = 0; I < Adopted.Records.size(); ++I) {
    const sim::AdoptedController &R = Adopted.Records[I];
    if (R.Address)
      Roles[R.Address] = "controller record " + std::to_string(I) + ", passed to the producer";
    if (R.DevicePathAddress)
      Roles[R.DevicePathAddress] = "device path " + std::to_string(I) + ", passed to the producer";
  }
  return Roles;
}

json PoolReport(const sim::Firmware &Fw, const std::vector<sim::PoolBlock> &Blocks,
                const std::map<uint64_t, std::string> &Roles) {
  std::map<uint32_t, std::pair<uint64_t, uint64_t>> ByType;
  json List = json::array();
  for (const sim::PoolBlock &B : Blocks) {
    const uint64_t Address = reinterpret_cast<uint64_t>(B.Address);
    ByType[B.Type].first += 1;
    ByType[B.Type].second += B.Size;
    auto Role = Roles.find(Address);
    const long Made = FindCallByOutput(Fw, "AllocatePool", Address);
    List.push_back({{"address", Address},
                    {"size", B.Size},
                    {"type", PoolTypeName(B.Type)},
                    {"serial", B.Serial},
                    {"allocated_during", Made < 0 ? json(nullptr) : PhaseOfCall(Fw, Made)},
                    {"role", Role == Roles.end() ? json(nullptr) : json(Role->second)}});
  }
  json Types = json::array();
  for (const auto &Entry : ByType)
    Types.push_back({{"type", PoolTypeName(Entry.first)},
                     {"type_value", Entry.first},
                     {"count", Entry.second.first},
                     {"bytes", Entry.second.second}});
  return {
      {"by_type", Types}, {"blocks", List}, {"failed_allocations", Fw.Pool().FailedAllocations()}};
}

json CallsReport(const sim::Firmware &Fw) {
  json List = json::array();
  size_t From = 0;
  for (const sim::PhaseRecord &Phase : Fw.CallLog().Phases()) {
    json Services = json::array();
    std::map<std::string, size_t> Index;
    for (size_t I = From; I < From + Phase.Calls; ++I) {
      const std::string &Name = Fw.CallLog().Calls()[I].Service;
      auto Found = Index.find(Name);
      if (Found == Index.end()) {
        Index[Name] = Services.size();
        Services.push_back({{"service", Name}, {"count", 1}});
      } else {
        Services[Found->second]["count"] = Services[Found->second]["count"].get<size_t>() + 1;
      }
    }
    From += Phase.Calls;
    List.push_back({{"phase", Phase.Name}, {"total", Phase.Calls}, {"services", Services}});
  }
  return List;
}

// Every logged call in order, with what it was given and what it gave back:
// the form another firmware's recording is compared against.
json CallLogReport(const sim::Firmware &Fw) {
  json List = json::array();
  for (size_t I = 0; I < Fw.CallLog().Calls().size(); ++I) {
    const sim::CallRecord &C = Fw.CallLog().Calls()[I];
    json Args = json::array();
    for (const sim::CallArg &A : C.Args) {
      json Arg = {{"value", A.Value}};
      if (A.HasGuid) Arg["guid"] = GuidName(A.Guid);
      if (A.HasText) Arg["text"] = devpath::Utf16ToUtf8(A.Text);
      Args.push_back(Arg);
    }
    List.push_back({{"service", C.Service},
                    {"phase", PhaseOfCall(Fw, I)},
                    {"tpl", C.Tpl},
                    {"depth", C.Depth},
                    {"args", Args},
                    {"outputs", C.Outputs},
                    {"status", C.Status}});
  }
  return List;
}

json FailCallsSummary(const Options &Opts) {
  json List = json::array();
  for (UINTN Index = 0; Index < Opts.Scenario.FailCallCount; Index++) {
    const platform::CallFault &Fault = Opts.Scenario.FailCalls[Index];
    List.push_back({{"service", platform::ServiceName(Fault.Id)},
                    {"n", Fault.N},
                    {"status", StatusName(Fault.Status)},
                    {"value", Fault.Status}});
  }
  return List;
}

// The calls that an injected fault failed, where they ran.
json InjectedReport(const sim::Firmware &Fw) {
  json List = json::array();
  for (size_t I = 0; I < Fw.CallLog().Calls().size(); ++I) {
    const sim::CallRecord &C = Fw.CallLog().Calls()[I];
    if (!C.Injected) continue;
    List.push_back({{"service", C.Service},
                    {"n", C.ServiceSerial},
                    {"status", StatusName(C.Status)},
                    {"during", PhaseOfCall(Fw, I)}});
  }
  return List;
}

json VerdictReport(const sim::DepexVerdict &Verdict) {
  json Missing = json::array();
  for (const EFI_GUID &Guid : Verdict.Missing)
    Missing.push_back(GuidName(Guid));
  return {{"holds", Verdict.Outcome == sim::DepexOutcome::Holds}, {"missing", Missing}};
}

// How the driver came to run: at once for a bare image, else when the
// dispatcher found its DEPEX true, or never.
json DispatchReport(const RunRecord &Run) {
  json Report = {{"source", sim::DriverSourceName(Run.Source)}};
  if (Run.Dispatcher == nullptr) {
    Report["dispatched"] = true;
    Report["reason"] = "a bare image: started at once, no DEPEX";
    return Report;
  }
  const sim::DriverFile &File = *Run.Driver;
  const sim::DriverDispatcher &D = *Run.Dispatcher;
  Report["file"] = sim::FormatGuid(File.Name);
  Report["ui_name"] = devpath::EscapeForLine(File.UiName);
  Report["version"] = File.HasVersion ? json(devpath::EscapeForLine(File.Version)) : json(nullptr);
  Report["build_number"] = File.HasVersion ? json(File.BuildNumber) : json(nullptr);
  Report["depex"] = sim::FormatDepex(D.Expression());
  Report["depex_implied"] = D.Implied();
  json Checks = json::array();
  for (const sim::DispatchCheck &C : D.Checks()) {
    json Item = VerdictReport(C.Verdict);
    Item["after"] = C.Moment;
    Checks.push_back(Item);
  }
  Report["checks"] = Checks;
  Report["dispatched"] = D.Dispatched();
  Report["dispatched_after"] = D.Dispatched() ? json(D.DispatchedAfter()) : json(nullptr);
  Report["reason"] = D.Reason();
  Report["missing"] =
      D.Checks().empty() ? json::array() : VerdictReport(D.Checks().back().Verdict)["missing"];
  return Report;
}

json RunSummary(const sim::Firmware &Fw, const RunRecord &Run) {
  const Options &Opts = *Run.Opts;
  json Protocols = json::array();
  for (sim::BootProtocol P : sim::AllBootProtocols) {
    const sim::Arrival When = Opts.Scenario.ArrivalOf(P);
    Protocols.push_back({{"name", sim::BootProtocolName(P)},
                         {"installed", When == sim::Arrival::BeforeEntry  ? "before entry"
                                       : When == sim::Arrival::AfterEntry ? "after entry"
                                                                          : "never"}});
  }
  json Phases = json::array();
  for (const sim::PhaseRecord &P : Fw.CallLog().Phases())
    Phases.push_back(P.Name);
  const sim::ImageInfo &Info = Run.Image->Info();
  json Notes = json::array(); // they quote section names, bytes of the image
  for (const std::string &Note : Info.Notes)
    Notes.push_back(devpath::EscapeForLine(Note));
  return {{"image",
           {{"path", devpath::EscapeForLine(Opts.ImagePath)},
            {"base", reinterpret_cast<uint64_t>(Run.Image->Base())},
            {"handle", reinterpret_cast<uint64_t>(Run.ImageHandle)},
            {"size", Run.Image->Size()},
            {"machine", Info.Machine},
            {"subsystem", Info.Subsystem},
            {"relocations", Run.Image->RelocationsApplied()},
            {"notes", Notes}}},
          {"board",
           devpath::EscapeForLine(std::u16string(Opts.Scenario.Board, Opts.Scenario.BoardUnits))},
          {"setup", Opts.Scenario.NoSetup ? json(nullptr) : json(Opts.SetupData.size())},
          {"dxe_services", !Opts.Scenario.WithoutDxeServices},
          {"fail_allocation",
           Opts.Scenario.FailAllocation ? json(Opts.Scenario.FailAllocation) : json(nullptr)},
          {"fail_calls", FailCallsSummary(Opts)},
          {"protocols", Protocols},
          {"phases", Phases}};
}

} // namespace

json CollectReport(sim::Firmware &Fw, const RunRecord &Run) {
  json Report = RunSummary(Fw, Run);
  // A --fail-alloc past the run's last allocation failed nothing: say so.
  const uint64_t Allocations = Fw.Pool().Allocations() - Run.AllocationsBeforeEntry;
  Report["allocations_from_entry"] = Allocations;
  Report["fail_allocation_reached"] = Run.Opts->Scenario.FailAllocation
                                          ? json(Allocations >= Run.Opts->Scenario.FailAllocation)
                                          : json(nullptr);
  Report["dispatch"] = DispatchReport(Run);
  if (Run.EntryRan)
    Report["entry"] = {{"run", true},
                       {"status", StatusName(Run.EntryStatus)},
                       {"value", Run.EntryStatus},
                       {"image_unloaded", Run.Image->Unloaded()}};
  else
    Report["entry"] = {{"run", false}, {"status", nullptr}, {"value", nullptr}};
  Report["status_codes"] = StatusCodesReport(Fw);
  Report["events"] = EventsReport(Fw, Run);
  Report["registrations"] = RegistrationsReport(Fw);
  Report["dispatches"] = DispatchesReport(Fw, Run);
  const uint64_t Policy = PolicyAddress(Fw);
  // The pool as the driver left it, before the producer takes the list.
  const std::vector<sim::PoolBlock> Blocks = Fw.Pool().LiveBlocks();
  sim::AdoptedControllerList Adopted;
  json Controllers = ControllerListReport(Fw, &Adopted);
  Report["pool"] = PoolReport(Fw, Blocks, BlockRoles(Policy, Adopted));
  Report["policy"] = PolicyReport(Fw, Policy);
  Report["disable_ports"] = DisablePortsReport(Fw);
  Report["gcd"] = GcdReport(Fw, Run);
  Report["gcd_windows"] = GcdWindowsReport(Fw, Run);
  Report["controller_list"] = Controllers;
  Report["calls"] = CallsReport(Fw);
  Report["call_log"] = CallLogReport(Fw);
  Report["injected_faults"] = InjectedReport(Fw);
  Report["errors"] = Fw.Errors();
  return Report;
}

} // namespace dxesim
