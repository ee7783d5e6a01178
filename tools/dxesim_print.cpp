// The readable form of the report: one section per kind of effect.
#include <ostream>

#include "tools/dxesim.h"
#include "tools/text_format.h"

namespace dxesim {
namespace {

using json = nlohmann::ordered_json;

// Digits is a minimum width, so short values are padded with zeros and long ones are never cut: 5
// with two digits gives 0x05, 0x1A20 stays 0x1A20.
std::string H(const json &Value, int Digits = 0) {
  return Hex(Value.get<uint64_t>(), Digits);
}

// IfNull stands in for JSON null only. A value that is neither null nor a string makes get throw.
std::string Text(const json &Value, const std::string &IfNull = "none") {
  return Value.is_null() ? IfNull : Value.get<std::string>();
}

// A null location prints as "?". An address with an offset prints as, for example, image+0x1A20,
// which can be looked up in the image whatever its load base; one without an offset prints as the
// bare address.
std::string Code(const json &Where) {
  if (Where.is_null()) return "?";
  if (!Where["image_offset"].is_null()) return "image+" + H(Where["image_offset"]);
  return H(Where["address"]) + " (outside the image)";
}

void Section(std::ostream &Out, const std::string &Title) {
  Out << "\n== " << Title << "\n";
}

// The printers read through const references, where nlohmann's operator[] must not be given a
// missing key. A field without a value therefore has to be present as null, and a new field must
// be written by the report before it is read here.
void PrintHeader(const json &R, std::ostream &Out) {
  const json &Image = R["image"];
  Out << "dxesim: " << Text(Image["path"]) << " on board \"" << Text(R["board"]) << "\"\n";
  Out << "image: base " << H(Image["base"]) << ", " << H(Image["size"]) << " bytes, subsystem "
      << Image["subsystem"].get<unsigned>() << ", " << Image["relocations"].get<size_t>()
      << " relocations applied\n";
  for (const json &Note : Image["notes"])
    Out << "image note: " << Note.get<std::string>() << "\n";
  // A null size means there is no Setup variable, which is told apart from a variable of 0 bytes.
  Out << "setup: "
      << (R["setup"].is_null() ? std::string("no Setup variable")
                               : std::to_string(R["setup"].get<size_t>()) + " bytes")
      << "; DXE services " << (R["dxe_services"].get<bool>() ? "present" : "absent");
  // The two conditions exclude each other and print nothing when no failure was asked for.
  // fail_allocation_reached is read only once fail_allocation is known not to be null.
  if (!R["fail_allocation"].is_null() && R["fail_allocation_reached"].get<bool>())
    Out << "; allocation " << R["fail_allocation"].get<uint64_t>() << " from the entry fails";
  if (!R["fail_allocation"].is_null() && !R["fail_allocation_reached"].get<bool>())
    Out << "; allocation " << R["fail_allocation"].get<uint64_t>()
        << " from the entry was to fail, but the run made only "
        << R["allocations_from_entry"].get<uint64_t>();
  // These are the failures asked for, whether or not the calls were made; PrintInjected shows
  // those that took place.
  for (const json &F : R["fail_calls"])
    Out << "; " << F["service"].get<std::string>() << " #" << F["n"].get<uint64_t>()
        << " fails with " << F["status"].get<std::string>();
  // The newline ends the setup line, which the optional parts above may have extended.
  Out << "\nprotocols:";
  for (const json &P : R["protocols"])
    Out << " " << P["name"].get<std::string>() << " " << P["installed"].get<std::string>() << ";";
  Out << "\nphases:";
  for (const json &P : R["phases"])
    Out << " [" << P.get<std::string>() << "]";
  Out << "\n";
}

void PrintDispatch(const json &R, std::ostream &Out) {
  const json &D = R["dispatch"];
  // An image given directly did not go through the dispatcher, so the section is left out before
  // any of the fields below is read.
  if (D["source"].get<std::string>() == "image") return;
  Section(Out, "Dispatch");
  Out << "  file " << D["file"].get<std::string>() << " \"" << D["ui_name"].get<std::string>()
      << "\"";
  // version and build_number are null together when the file has no version, so one test covers
  // both.
  if (!D["version"].is_null())
    Out << " version " << D["version"].get<std::string>() << " build "
        << D["build_number"].get<unsigned>();
  Out << " (from the " << (D["source"].get<std::string>() == "fv" ? "volume" : "FFS file")
      << ")\n  DEPEX" << (D["depex_implied"].get<bool>() ? " (none in the file; implied)" : "")
      << ": " << D["depex"].get<std::string>() << "\n";
  // One line for each time the DEPEX was evaluated, in order, naming the GUIDs that were still
  // missing at that moment.
  for (const json &C : D["checks"]) {
    Out << "  after [" << C["after"].get<std::string>()
        << "]: " << (C["holds"].get<bool>() ? "holds" : "does not hold");
    if (!C["missing"].empty()) {
      Out << ", missing";
      for (const json &G : C["missing"])
        Out << " " << G.get<std::string>();
    }
    Out << "\n";
  }
  // dispatched_after is null for a driver that was never dispatched, and get on null would throw,
  // so it is read in this branch only.
  if (D["dispatched"].get<bool>())
    Out << "  dispatched after [" << D["dispatched_after"].get<std::string>()
        << "]: " << D["reason"].get<std::string>() << "\n";
  else
    Out << "  never dispatched: " << D["reason"].get<std::string>() << "\n";
}

void PrintEntry(const json &R, std::ostream &Out) {
  Section(Out, "Entry");
  // Without a run there is no status worth showing, so the section ends here.
  if (!R["entry"]["run"].get<bool>()) {
    Out << "  not run: the driver was never dispatched\n";
    return;
  }
  // The status is shown by name and as the full 64-bit value, 16 digits, where the error bit at
  // the top can be seen.
  Out << "  status " << R["entry"]["status"].get<std::string>() << " ("
      << H(R["entry"]["value"], 16) << ")\n";
  if (R["entry"]["image_unloaded"].get<bool>())
    Out << "  the entry failed: the image is unloaded, its pages unmapped\n";
}

void PrintStatusCodes(const json &R, std::ostream &Out) {
  Section(Out, "Status codes reported");
  if (R["status_codes"].empty()) Out << "  none\n";
  // A caller-id or data of null prints as "none"; type and value are padded to eight digits, the
  // width of 32 bits.
  for (const json &S : R["status_codes"])
    Out << "  type " << H(S["type"], 8) << " value " << H(S["value"], 8) << " instance "
        << S["instance"].get<uint32_t>() << " caller-id " << Text(S["caller_id"]) << " data "
        << Text(S["data"]) << "\n";
}

void PrintEvents(const json &R, std::ostream &Out) {
  Section(Out, "Events");
  if (R["events"].empty()) Out << "  none\n";
  // Each event takes two lines: what it is, then its life from creation to closing. A phase that
  // could not be found prints as "?".
  for (const json &E : R["events"]) {
    Out << "  #" << E["serial"].get<uint64_t>() << " " << E["created_by"].get<std::string>()
        << " type " << H(E["type"], 8) << " TPL " << E["tpl"].get<uint64_t>() << " notify "
        << Code(E["notify"]);
    // Only events created with a group have one; for the others the field is null and the word is
    // left out.
    if (!E["group"].is_null()) Out << " group " << E["group"].get<std::string>();
    Out << "\n     created in [" << Text(E["created_during"], "?") << "], signalled "
        << E["signals"].get<uint64_t>() << ", notified " << E["notifies"].get<uint64_t>()
        << (E["pending"].get<bool>() ? ", notify pending" : "") << ", "
        << (E["closed"].get<bool>() ? "closed in [" + Text(E["closed_during"], "?") + "]"
                                    : std::string("open"))
        << "\n";
  }
  Section(Out, "Protocol notifications");
  if (R["registrations"].empty()) Out << "  none\n";
  // An event is named by its serial number, the same number as in the Events section, so the two
  // lists can be matched. Null, an event that was not found, prints as "?".
  for (const json &N : R["registrations"])
    Out << "  " << N["protocol"].get<std::string>() << " -> event #"
        << (N["event"].is_null() ? std::string("?") : std::to_string(N["event"].get<uint64_t>()))
        << ", registered in [" << Text(N["registered_during"], "?") << "], signalled "
        << N["signals"].get<uint64_t>() << ", "
        << (N["removed"].get<bool>() ? "removed (event closed)" : "still registered") << "\n";
  Section(Out, "Notify functions run");
  if (R["dispatches"].empty()) Out << "  none\n";
  // One line for each run of a notify function, so an event notified three times appears three
  // times.
  for (const json &D : R["dispatches"])
    Out << "  " << Code(D["notify"]) << " of event #"
        << (D["event"].is_null() ? std::string("?") : std::to_string(D["event"].get<uint64_t>()))
        << " at TPL " << D["tpl"].get<uint64_t>() << " in [" << Text(D["during"], "?") << "]\n";
}

void PrintPool(const json &R, std::ostream &Out) {
  const json &Pool = R["pool"];
  Section(Out, "Pool left allocated");
  if (Pool["blocks"].empty()) Out << "  none\n";
  // Totals by memory type come first, then the single blocks, indented further. With no blocks
  // left, "none" stands above.
  for (const json &T : Pool["by_type"])
    Out << "  " << T["type"].get<std::string>() << ": " << T["count"].get<uint64_t>() << " blocks, "
        << T["bytes"].get<uint64_t>() << " bytes\n";
  // The role is an optional remark; a null role adds nothing after the phase.
  for (const json &B : Pool["blocks"])
    Out << "    " << H(B["address"]) << " " << B["size"].get<uint64_t>() << " bytes "
        << B["type"].get<std::string>() << ", allocated in [" << Text(B["allocated_during"], "?")
        << "]" << (B["role"].is_null() ? "" : ": " + B["role"].get<std::string>()) << "\n";
  // Printed only when some allocation failed, so an ordinary run has no such line.
  if (Pool["failed_allocations"].get<uint64_t>() != 0)
    Out << "  failed allocations: " << Pool["failed_allocations"].get<uint64_t>() << "\n";
}

void PrintPolicy(const json &R, std::ostream &Out) {
  const json &P = R["policy"];
  Section(Out, "USB policy record (bytes the driver writes)");
  // The checks go from the outside in: a record never allocated has no address to print, and one
  // freed since has an address but no bytes to show.
  if (!P["allocated"].get<bool>()) {
    Out << "  not allocated\n";
    return;
  }
  if (!P["live"].get<bool>()) {
    Out << "  " << H(P["address"]) << " is no longer allocated\n";
    return;
  }
  Out << "  at " << H(P["address"]) << "\n  byte 16: " << H(P["byte_16"], 2)
      << "\n  PortEnable[0..7] (bytes 23..30):";
  // Each port is one byte, so eight values follow on the same line, from byte 23 to byte 30.
  for (const json &Port : P["port_enable"])
    Out << " " << H(Port, 2);
  Out << "\n  DefaultPolicy (byte 49): " << H(P["default_policy"], 2) << "\n";
}

void PrintDisablePorts(const json &R, std::ostream &Out) {
  Section(Out, "DisablePorts calls");
  if (R["disable_ports"].empty()) Out << "  none\n";
  // One line for each call in order, with both masks at eight digits so that their bits line up.
  for (const json &D : R["disable_ports"])
    Out << "  MaskA " << H(D["mask_a"], 8) << " MaskB " << H(D["mask_b"], 8) << " (second argument "
        << D["reserved"].get<uint64_t>() << ", This " << H(D["this"]) << ")\n";
}

void PrintGcd(const json &R, std::ostream &Out) {
  // The map's moment depends on the entry: when the driver was never dispatched there is no "after
  // the entry", and the title says so.
  Section(Out, "GCD map " + Hex(GcdReportBase) + ".." + Hex(GcdReportEnd) +
                   (R["entry"]["run"].get<bool>() ? " after the entry" : " at the end of the run"));
  Out << "  base        length     type            capabilities        attributes          "
         "owner\n";
  for (const json &D : R["gcd"]) {
    std::string Type = D["type"].get<std::string>();
    // Cut or padded to 15 characters to keep the columns under the heading; a longer type name
    // loses its end.
    Type.resize(15, ' ');
    Out << "  " << H(D["base"], 8) << "  " << H(D["length"], 8) << " " << Type << " "
        << H(D["capabilities"], 16) << "  " << H(D["attributes"], 16) << "  "
        << D["owner"].get<std::string>() << "\n";
  }
  Out << "  the driver's windows:\n";
  for (const json &W : R["gcd_windows"]) {
    // Rows below 10 get a second space, so that the addresses of rows 9 and 10 start in the same
    // column.
    Out << "    row " << W["row"].get<uint64_t>() << (W["row"].get<uint64_t>() < 10 ? "  " : " ")
        << H(W["base"], 8) << " " << H(W["length"], 5) << ": ";
    // Here a missing key, not a null, marks a window the map does not cover; contains must be
    // asked before the fields below are read.
    if (!W.contains("type")) {
      Out << "not in the map\n";
      continue;
    }
    // whole is false when the entry found covers just the beginning of the window, so the type and
    // attributes shown hold for that part alone.
    Out << W["type"].get<std::string>() << ", attributes " << H(W["attributes"], 16) << ", "
        << W["owner"].get<std::string>() << (W["whole"].get<bool>() ? "" : " (first part only)")
        << "\n";
  }
}

void PrintControllerList(const json &R, std::ostream &Out) {
  const json &C = R["controller_list"];
  Section(Out, "Controller list");
  if (!C["installed"].get<bool>()) {
    Out << "  CONTROLLER_LIST_PROTOCOL never installed\n";
    return;
  }
  // Stands before the written test, because a driver can disturb the interface without writing the
  // list.
  Out << "  other interface bytes untouched: "
      << (C["other_bytes_untouched"].get<bool>() ? "yes" : "NO") << "\n";
  // The count, list pointer and records mean nothing until the driver has written them.
  if (!C["written"].get<bool>()) {
    Out << "  not written by the driver\n";
    return;
  }
  Out << "  ControllerCount " << C["controller_count"].get<unsigned>() << ", ControllerList "
      << H(C["list"]) << "\n";
  // Records are numbered from 0 in the order of the list.
  size_t Index = 0;
  for (const json &Rec : C["records"]) {
    Out << "  record " << Index++ << " at " << H(Rec["address"]) << ": Kind " << H(Rec["kind"], 2)
        << ", Reserved " << H(Rec["reserved"], 16) << ", DevicePath " << H(Rec["device_path"])
        << "\n";
    // Size, bytes, text and nodes are read only for a valid path; for a bad one the line above,
    // with its address, is all that is printed.
    if (!Rec["device_path_valid"].get<bool>()) continue;
    Out << "    path (" << Rec["device_path_size"].get<size_t>()
        << " bytes): " << Rec["device_path_hex"].get<std::string>() << "\n";
    Out << "    text: " << Rec["path_text"].get<std::string>() << "\n";
    for (const json &N : Rec["nodes"])
      Out << "      node type " << H(N["type"], 2) << " subtype " << H(N["subtype"], 2)
          << " length " << N["length"].get<unsigned>() << ": " << N["bytes"].get<std::string>()
          << "\n";
  }
  for (const json &Problem : C["problems"])
    Out << "  problem: " << Problem.get<std::string>() << "\n";
}

void PrintCalls(const json &R, std::ostream &Out) {
  Section(Out, "Calls through the tables");
  // One line for each phase, with the total before the colon and then the count by service, as in
  // "[entry] 5: AllocatePool x3 CreateEvent x2".
  for (const json &P : R["calls"]) {
    Out << "  [" << P["phase"].get<std::string>() << "] " << P["total"].get<size_t>() << ":";
    for (const json &S : P["services"])
      Out << " " << S["service"].get<std::string>() << " x" << S["count"].get<size_t>();
    Out << "\n";
  }
}

void PrintInjected(const json &R, std::ostream &Out) {
  // Unlike the other sections this one disappears when nothing was asked for. When a failure was
  // asked for but its call never came, it says so.
  if (R["fail_calls"].empty()) return;
  Section(Out, "Calls failed by --fail-call");
  if (R["injected_faults"].empty()) Out << "  none: no such call was made\n";
  for (const json &F : R["injected_faults"])
    Out << "  " << F["service"].get<std::string>() << " #" << F["n"].get<uint64_t>() << " -> "
        << F["status"].get<std::string>() << " in [" << Text(F["during"], "?") << "]\n";
}

void PrintErrors(const json &R, std::ostream &Out) {
  Section(Out, "Simulator errors");
  if (R["errors"].empty()) Out << "  none\n";
  for (const json &E : R["errors"])
    Out << "  " << E.get<std::string>() << "\n";
}

} // namespace

// The text is escaped before the newline is added, so a line break inside an argument or file name
// cannot split the message, while the final one stays real.
std::string MessageLine(const std::string &Text) {
  return "dxesim: " + devpath::EscapeForLine(Text) + "\n";
}

// The sections only read the document and share no state, so their order here is simply the order
// in the output. PrintHeader must stay first: it starts without the blank line that Section puts
// before each title.
void PrintReport(const json &Report, std::ostream &Out) {
  PrintHeader(Report, Out);
  PrintDispatch(Report, Out);
  PrintEntry(Report, Out);
  PrintStatusCodes(Report, Out);
  PrintEvents(Report, Out);
  PrintPool(Report, Out);
  PrintPolicy(Report, Out);
  PrintDisablePorts(Report, Out);
  PrintGcd(Report, Out);
  PrintControllerList(Report, Out);
  PrintCalls(Report, Out);
  PrintInjected(Report, Out);
  PrintErrors(Report, Out);
}

} // namespace dxesim
