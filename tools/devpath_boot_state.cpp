/*
 * Reads the boot manager's variables into a BootState and carries out changes as plans of write
 * and remove steps. ReadBootState collects the single numbers and BootOrder, then parses each
 * entry; a variable it cannot use becomes a line in Problems instead of ending the read. The
 * commands look entries up with Find, build steps with WriteStep and RemoveStep, and hand them to
 * ApplyPlan, the one function here that changes the store. ApplyPlan stops at the first failing
 * step without undoing earlier ones, so callers must order the steps with that in mind.
 */
#include "tools/devpath_boot_state.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "tools/text_format.h"

namespace devpath {
namespace {

// Stricter than std::isxdigit, which takes lowercase too.
bool IsUpperHex(char Char) {
  return (Char >= '0' && Char <= '9') || (Char >= 'A' && Char <= 'F');
}

// "Boot" and four uppercase hex digits, the only names of boot entries.
bool EntryNumber(const std::string &Name, uint16_t &Number) {
  // BootNext is also 8 characters starting with "Boot", so the digits have to be tested as well.
  // After that test stoul cannot throw, and the value fits 16 bits.
  if (Name.size() != 8 || Name.compare(0, 4, "Boot") != 0) return false;
  if (!std::all_of(Name.begin() + 4, Name.end(), IsUpperHex)) return false;
  Number = static_cast<uint16_t>(std::stoul(Name.substr(4), nullptr, 16));
  return true;
}

// Reads pairs of bytes, low byte first: 01 00 02 00 gives 0001 and 0002. A single last byte would
// be dropped silently, so both callers check the length first.
std::vector<uint16_t> Numbers(const std::vector<uint8_t> &Data) {
  std::vector<uint16_t> List;
  for (size_t Index = 0; Index + 1 < Data.size(); Index += 2)
    List.push_back(static_cast<uint16_t>(Data[Index] | Data[Index + 1] << 8));
  return List;
}

// A 2-byte variable (BootNext, BootCurrent, Timeout), when present and sound.
std::optional<uint16_t> ReadNumber(const EfivarStore &Store, const std::string &Name,
                                   std::vector<std::string> &Problems) {
  Variable Value;
  std::string Reason;
  switch (Store.Read(Name, Value, Reason)) {
  // A missing variable is normal and leaves no problem line, unlike one that cannot be read or has
  // the wrong size.
  case ReadResult::Missing:
    return std::nullopt;
  case ReadResult::Unreadable:
    Problems.push_back(Reason);
    return std::nullopt;
  case ReadResult::Found:
    break;
  }
  if (Value.Data.size() != 2) {
    Problems.push_back(Name + ": " + std::to_string(Value.Data.size()) +
                       " bytes of data, not one 2-byte number");
    return std::nullopt;
  }
  return Numbers(Value.Data)[0];
}

void ReadOrder(const EfivarStore &Store, BootState &State) {
  Variable Value;
  std::string Reason;
  ReadResult Result = Store.Read("BootOrder", Value, Reason);
  // An unreadable BootOrder still counts as present.
  State.HasOrder = Result != ReadResult::Missing;
  // From here an empty Reason means a usable order. It is cleared for a missing variable too,
  // whose empty Value gives an empty Order with OrderReadable untouched.
  if (Result == ReadResult::Found && Value.Data.size() % 2 != 0)
    Reason = "BootOrder: " + std::to_string(Value.Data.size()) + " bytes of data, an odd length";
  else if (Result != ReadResult::Unreadable)
    Reason.clear();
  if (Reason.empty()) {
    State.Order = Numbers(Value.Data);
    return;
  }
  State.OrderReadable = false;
  State.OrderProblem = Reason;
  State.Problems.push_back(Reason);
}

BootEntry ReadEntry(const EfivarStore &Store, uint16_t Number) {
  BootEntry Entry;
  Entry.Number = Number;
  Variable Value;
  // The read puts its message straight into Entry.Problem. The entry is returned even so, keeping
  // its number taken and letting the list show it.
  if (Store.Read(BootName(Number), Value, Entry.Problem) != ReadResult::Found) return Entry;
  std::string Reason;
  Entry.Readable = ParseLoadOption(Value.Data, Entry.Option, Reason, &Entry.PathText);
  if (!Entry.Readable) Entry.Problem = BootName(Number) + ": not a load option: " + Reason;
  return Entry;
}

nlohmann::json StepJson(const PlanStep &Step) {
  nlohmann::json Object = {{"variable", Step.Name}, {"action", Step.Remove ? "delete" : "write"}};
  if (!Step.Remove) {
    Object["attributes"] = Step.Value.Attributes;
    Object["data"] = HexString(Step.Value.Data.data(), Step.Value.Data.size(), "", true);
  }
  return Object;
}

std::string StepLine(const PlanStep &Step) {
  if (Step.Remove) return "delete " + Step.Name;
  char Attributes[16];
  // "0x", 8 digits and the final zero take 11 of the 16 characters.
  std::snprintf(Attributes, sizeof(Attributes), "0x%08X", Step.Value.Attributes);
  return "write " + Step.Name + " attributes " + Attributes + " data " +
         HexString(Step.Value.Data.data(), Step.Value.Data.size(), "", true);
}

} // namespace

// Returns a pointer into Entries, or null when there is no such entry. Adding to Entries may move
// them and leave the pointer dangling.
const BootEntry *BootState::Find(uint16_t Number) const {
  for (const BootEntry &Entry : Entries)
    if (Entry.Number == Number) return &Entry;
  return nullptr;
}

std::string NumberText(uint16_t Number) {
  char Text[8];
  std::snprintf(Text, sizeof(Text), "%04X", Number);
  return Text;
}

std::string BootName(uint16_t Number) {
  return "Boot" + NumberText(Number);
}

// Looser than the names of variables: lowercase and short forms are accepted, so "1a" becomes
// 0x001A, which BootName writes as Boot001A. The limit of 4 digits keeps the value within 16 bits.
bool ParseNumber(const std::string &Text, uint16_t &Number, std::string &Reason) {
  if (Text.empty() || Text.size() > 4 ||
      !std::all_of(Text.begin(), Text.end(), [](char C) { return std::isxdigit(C) != 0; })) {
    Reason = "\"" + EscapeForLine(Text) + "\": not a boot entry number (1 to 4 hex digits)";
    return false;
  }
  Number = static_cast<uint16_t>(std::stoul(Text, nullptr, 16));
  return true;
}

bool ReadBootState(const EfivarStore &Store, BootState &State, std::string &Reason) {
  std::vector<std::string> Names;
  // The only failure that ends the read: without the names there is no way to tell which entries
  // exist.
  if (!Store.Names(Names, Reason)) return false;
  State.Current = ReadNumber(Store, "BootCurrent", State.Problems);
  State.Next = ReadNumber(Store, "BootNext", State.Problems);
  State.Timeout = ReadNumber(Store, "Timeout", State.Problems);
  ReadOrder(Store, State);
  std::vector<uint16_t> Present;
  for (const std::string &Name : Names) {
    uint16_t Number;
    if (EntryNumber(Name, Number)) Present.push_back(Number);
  }
  // Entries come in BootOrder's order first, without repeats or numbers that have no variable,
  // then the remaining ones as Names gave them. With 0000, 0001 and 0002 present and order
  // 0002,0005,0002,0000, the result is 0002, 0000, 0001.
  std::vector<uint16_t> Listed;
  for (uint16_t Number : State.Order)
    if (std::count(Present.begin(), Present.end(), Number) != 0 &&
        std::count(Listed.begin(), Listed.end(), Number) == 0)
      Listed.push_back(Number);
  for (uint16_t Number : Present)
    if (std::count(Listed.begin(), Listed.end(), Number) == 0) Listed.push_back(Number);
  for (uint16_t Number : Listed) {
    State.Entries.push_back(ReadEntry(Store, Number));
    if (!State.Entries.back().Readable) State.Problems.push_back(State.Entries.back().Problem);
  }
  return true;
}

// The reverse of Numbers, low byte first: 0x0102 becomes 02 01.
std::vector<uint8_t> NumberBytes(const std::vector<uint16_t> &List) {
  std::vector<uint8_t> Bytes;
  for (uint16_t Number : List) {
    Bytes.push_back(static_cast<uint8_t>(Number));
    Bytes.push_back(static_cast<uint8_t>(Number >> 8));
  }
  return Bytes;
}

PlanStep WriteStep(const std::string &Name, const std::vector<uint8_t> &Data) {
  return {Name, false, {BootVariableAttributes, Data}};
}

PlanStep RemoveStep(const std::string &Name) {
  return {Name, true, {}};
}

// Prints and hands the status back, so a caller can refuse in one return statement. Line is
// printed as it comes; escaping is left to the caller.
int Refuse(int Status, const std::string &Line) {
  std::cerr << "devpath boot: " << Line << '\n';
  return Status;
}

int ApplyPlan(const EfivarStore &Store, const std::vector<PlanStep> &Plan, bool DryRun, bool Json) {
  // Returns before any Write or Remove. Text prints a line per step and so nothing for an empty
  // plan, while JSON collects the steps into one object.
  if (DryRun) {
    nlohmann::json Steps = nlohmann::json::array();
    for (const PlanStep &Step : Plan) {
      if (Json)
        Steps.push_back(StepJson(Step));
      else
        std::cout << "would " << StepLine(Step) << '\n';
    }
    if (Json) std::cout << nlohmann::json{{"dry_run", true}, {"steps", Steps}}.dump() << '\n';
    return BootDone;
  }
  // Names the steps already applied, so a failure can say what has changed. If create writes
  // Boot0002 and then fails on BootOrder, the message ends in "; changed before it: Boot0002".
  std::string Done;
  for (const PlanStep &Step : Plan) {
    std::string Reason;
    bool Applied =
        Step.Remove ? Store.Remove(Step.Name, Reason) : Store.Write(Step.Name, Step.Value, Reason);
    if (!Applied)
      return Refuse(BootRefused, Reason + (Done.empty() ? "; nothing was changed"
                                                        : "; changed before it: " + Done));
    Done += (Done.empty() ? "" : ", ") + Step.Name;
  }
  return BootDone;
}

} // namespace devpath
