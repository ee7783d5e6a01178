// list and show.
#include <nlohmann/json.hpp>

#include <iostream>

#include "tools/devpath_boot_commands.h"
#include "tools/text_format.h"

namespace devpath {
namespace {

// The optional data as UCS-2 text: printable units, at most one terminator
// at the very end.
bool OptionalText(const std::vector<uint8_t> &Data, std::u16string &Text) {
  // Text takes whole 2-byte units, so empty data and an odd length are no text.
  if (Data.size() < 2 || Data.size() % 2 != 0) return false;
  Text.clear();
  for (size_t Index = 0; Index < Data.size(); Index += 2) {
    const char16_t Unit = char16_t(Data[Index] | Data[Index + 1] << 8);
    // A zero is accepted only as the last unit: 41 00 00 00 gives "A". An earlier zero falls under
    // the control character test below and makes the data no text.
    if (Unit == 0 && Index + 2 == Data.size()) break;
    // Refuses control characters and surrogates, since UCS-2 has no pairs. Text may be partly
    // filled by then, so callers use it only when the result is true.
    if (Unit < 0x20 || (Unit >= 0x7F && Unit < 0xA0) || (Unit >= 0xD800 && Unit <= 0xDFFF))
      return false;
    Text.push_back(Unit);
  }
  // A lone terminator leaves no text to show, so 00 00 gives false.
  return !Text.empty();
}

std::string DataHex(const BootEntry &Entry) {
  const std::vector<uint8_t> &Data = Entry.Option.OptionalData;
  return HexString(Data.data(), Data.size(), "", true);
}

nlohmann::json EntryJson(const BootEntry &Entry) {
  nlohmann::json Object = {{"number", NumberText(Entry.Number)}};
  // Nothing else of an unreadable entry was parsed, so the object holds just its number and the
  // problem.
  if (!Entry.Readable) {
    Object["unreadable"] = EscapeForLine(Entry.Problem);
    return Object;
  }
  Object["attributes"] = Entry.Option.Attributes;
  Object["active"] = (Entry.Option.Attributes & LOAD_OPTION_ACTIVE) != 0;
  Object["description"] = EscapeForLine(Entry.Option.Description);
  Object["path"] = EscapeForLine(Entry.PathText);
  Object["optional_data"] = DataHex(Entry);
  std::u16string Text;
  // The hex form is present for each readable entry; the text is added only when the data passes
  // as text, so a reader of the JSON must allow for its absence.
  if (OptionalText(Entry.Option.OptionalData, Text)) Object["optional_text"] = EscapeForLine(Text);
  return Object;
}

// Keeps the key in the output with null when the variable is missing or unreadable.
nlohmann::json NumberJson(const std::optional<uint16_t> &Number) {
  return Number ? nlohmann::json(NumberText(*Number)) : nlohmann::json(nullptr);
}

nlohmann::json StateJson(const BootState &State) {
  // BootOrder stays null both when it is missing and when it is unreadable; the problems array
  // tells the two apart. One that exists but holds no numbers becomes [].
  nlohmann::json Order = nullptr;
  if (State.HasOrder && State.OrderReadable) {
    Order = nlohmann::json::array();
    for (uint16_t Number : State.Order)
      Order.push_back(NumberText(Number));
  }
  nlohmann::json Entries = nlohmann::json::array();
  for (const BootEntry &Entry : State.Entries)
    Entries.push_back(EntryJson(Entry));
  nlohmann::json Problems = nlohmann::json::array();
  for (const std::string &Problem : State.Problems)
    Problems.push_back(EscapeForLine(Problem));
  return {{"BootCurrent", NumberJson(State.Current)},
          {"BootNext", NumberJson(State.Next)},
          {"Timeout", State.Timeout ? nlohmann::json(*State.Timeout) : nlohmann::json(nullptr)},
          {"BootOrder", Order},
          {"entries", Entries},
          {"problems", Problems}};
}

// A missing or unreadable variable gets no line here. The unreadable ones are reported afterwards
// by ProblemStatus.
void PrintHead(const BootState &State) {
  if (State.Current) std::cout << "BootCurrent: " << NumberText(*State.Current) << '\n';
  if (State.Next) std::cout << "BootNext: " << NumberText(*State.Next) << '\n';
  if (State.Timeout) std::cout << "Timeout: " << *State.Timeout << " seconds\n";
  if (!State.HasOrder || !State.OrderReadable) return;
  std::cout << "BootOrder: ";
  for (size_t Index = 0; Index < State.Order.size(); Index++)
    std::cout << (Index ? "," : "") << NumberText(State.Order[Index]);
  std::cout << '\n';
}

// Unreadable variables are listed as such, and make the status 1.
int ProblemStatus(const BootState &State) {
  // Refuse is called here for its line on stderr; the status is worked out below, once all
  // problems are printed.
  for (const std::string &Problem : State.Problems)
    Refuse(BootRefused, EscapeForLine(Problem));
  return State.Problems.empty() ? BootDone : BootRefused;
}

} // namespace

std::string EntryLine(const BootEntry &Entry, bool Verbose) {
  const std::string Name = BootName(Entry.Number);
  if (!Entry.Readable) return Name + "  (unreadable)";
  const bool Active = (Entry.Option.Attributes & LOAD_OPTION_ACTIVE) != 0;
  // The mark is two characters wide either way, "* " or two spaces, so the descriptions line up.
  // Escaping keeps text stored in the entry from breaking the one-line form.
  std::string Line = Name + (Active ? "* " : "  ") + EscapeForLine(Entry.Option.Description) +
                     "\t" + EscapeForLine(Entry.PathText);
  if (!Verbose) return Line;
  Line += "\tattributes " + AttributeText(Entry.Option.Attributes) + "\toptional data ";
  Line += Entry.Option.OptionalData.empty() ? "(none)" : DataHex(Entry);
  std::u16string Text;
  if (OptionalText(Entry.Option.OptionalData, Text))
    Line += " (text \"" + EscapeForLine(Text) + "\")";
  return Line;
}

// The listing goes to stdout and the problems to stderr, so JSON output stays parsable. One
// unreadable variable makes the status nonzero although everything else is still listed.
int ListEntries(const BootState &State, bool Verbose, bool Json) {
  if (Json) {
    std::cout << StateJson(State).dump() << '\n';
  } else {
    PrintHead(State);
    for (const BootEntry &Entry : State.Entries)
      std::cout << EntryLine(Entry, Verbose) << '\n';
  }
  return ProblemStatus(State);
}

int ShowEntry(const EfivarStore &Store, const BootState &State, uint16_t Number, bool Json) {
  const BootEntry *Entry = State.Find(Number);
  if (Entry == nullptr) return Refuse(BootRefused, "no entry " + BootName(Number));
  if (!Entry->Readable) return Refuse(BootRefused, EscapeForLine(Entry->Problem));
  // JSON comes from the state already read. The text form below reads the variable again, because
  // DecodeLoadOption works on the raw bytes.
  if (Json) {
    std::cout << EntryJson(*Entry).dump() << '\n';
    return BootDone;
  }
  Variable Value;
  std::string Reason;
  std::vector<std::string> Lines;
  // Whichever of the two calls fails, its message is expected in Reason. Lines are printed only
  // after the whole entry has decoded, so a failure prints no half entry.
  if (Store.Read(BootName(Number), Value, Reason) != ReadResult::Found ||
      !DecodeLoadOption(Value.Data, Lines, Reason))
    return Refuse(BootRefused, EscapeForLine(Reason));
  for (const std::string &Line : Lines)
    std::cout << Line << '\n';
  return BootDone;
}

} // namespace devpath
