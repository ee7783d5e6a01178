// create: a boot entry for a partition and a loader, or for a whole path text.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>

#include "base/memory.h"
#include "devicepath/text_to_device_path.h"
#include "sim/bounded_read.h"
#include "tools/devpath_boot_commands.h"
#include "tools/devpath_boot_disk.h"
#include "tools/devpath_nodes.h"
#include "tools/devpath_text_check.h"
#include "tools/text_format.h"

namespace devpath {
namespace {

// The limit handed to ReadBoundedFile. The message beside that call spells it out as 64 KiB, so
// the two must change together.
constexpr size_t OptionalFileCap = 64 * 1024;

// A text read from the command line becomes a path only when every node
// gives the node it names; a name that is no keyword is warned about, and
// refused with --strict.
bool PathFromText(const std::string &What, const std::string &Utf8, bool Strict,
                  std::vector<uint8_t> &Bytes, int &Status) {
  std::u16string Text;
  std::string Error;
  if (!Utf8ToUtf16(Utf8, Text, Error)) {
    Status = Refuse(BootUsage, What + ": " + Error);
    return false;
  }
  // Every odd name is printed before --strict refuses, so one run shows them all.
  const std::vector<NonKeywordNode> Odd = NonKeywordNodes(Text);
  for (const NonKeywordNode &Node : Odd)
    std::cerr << "devpath boot: " << (Strict ? "" : "warning: ") << What << ": "
              << NonKeywordLine(Node) << '\n';
  if (Strict && !Odd.empty()) {
    Status = BootRefused;
    return false;
  }
  // Path is null both when a node would be lost and when the text does not convert, so one refusal
  // below covers both.
  const std::vector<LostNode> Lost = LostNodes(Text);
  EFI_DEVICE_PATH_PROTOCOL *Path = Lost.empty() ? TextToDevicePath(Text.c_str()) : nullptr;
  if (Path == nullptr) {
    Status = Refuse(BootRefused, What + " \"" + EscapeForLine(Utf8) + "\": gives no device path");
    return false;
  }
  const uint8_t *Start = reinterpret_cast<const uint8_t *>(Path);
  // The copy takes in the end-of-path node, which DiskPath counts on when it inserts in front of
  // it. Bytes is replaced, not appended to.
  Bytes.assign(Start, Start + DevicePathSize(Path));
  PoolFree(Path);
  return true;
}

// The loader as one file path node: absolute, in '\' form.
bool LoaderNode(const std::string &Loader, std::vector<uint8_t> &Node, int &Status) {
  std::u16string Name;
  std::string Error;
  // A lone "\" names no file, hence at least 2 characters. "EFI\A.EFI" fails for its missing
  // leading "\", and "\EFI/A.EFI" for its "/".
  if (Loader.size() < 2 || Loader[0] != '\\' || Loader.find('/') != std::string::npos) {
    Status = Refuse(BootUsage,
                    "--loader \"" + EscapeForLine(Loader) +
                        "\": not an absolute path in \\ form, such as \\EFI\\BOOT\\BOOTX64.EFI");
    return false;
  }
  if (!Utf8ToUtf16(Loader, Name, Error)) {
    Status = Refuse(BootUsage, "--loader: " + Error);
    return false;
  }
  EFI_DEVICE_PATH_PROTOCOL *File = FilePathNodeFromText(Name.c_str());
  if (File == nullptr) {
    Status = Refuse(BootUsage, "--loader: too long for a file path node");
    return false;
  }
  // Only the node is copied, with no end-of-path node after it, because DiskPath puts it inside a
  // longer path.
  const uint8_t *Start = reinterpret_cast<const uint8_t *>(File);
  Node.assign(Start, Start + NodeLength(File));
  PoolFree(File);
  return true;
}

// [PREFIX/]HD(...)/LOADER
bool DiskPath(const CreateRequest &Request, std::vector<uint8_t> &Bytes, int &Status) {
  // Part 0 stands for "not given", as partitions are numbered from 1.
  if (Request.Disk.empty() || Request.Part == 0 || Request.Loader.empty()) {
    Status = Refuse(BootUsage, "create: give --disk, --part and --loader, or --path");
    return false;
  }
  // The loader is checked before the disk is opened, so a mistyped one is reported without reading
  // the disk.
  std::vector<uint8_t> File;
  if (!LoaderNode(Request.Loader, File, Status)) return false;
  DiskPartition Partition;
  std::string Reason;
  if (!ReadPartition(Request.Disk, Request.Part, Request.SectorSize, Partition, Reason)) {
    Status = Refuse(BootRefused, EscapeForLine(Reason));
    return false;
  }
  std::vector<uint8_t> Hd;
  if (!HardDriveNode(Partition, Hd)) {
    Status = Refuse(BootRefused, Request.Disk + ": partition GUID \"" +
                                     EscapeForLine(Partition.Guid) + "\" does not parse");
    return false;
  }
  // A path of nothing but its end node, which is what no prefix amounts to. With a prefix,
  // PathFromText replaces it by the prefix's nodes and their end node; in both cases the last 4
  // bytes are the end node.
  Bytes = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, END_DEVICE_PATH_LENGTH, 0};
  if (!Request.Prefix.empty() &&
      !PathFromText("--prefix", Request.Prefix, Request.Strict, Bytes, Status))
    return false;
  // Before the prefix's end-of-path node: the partition, then the loader.
  Bytes.insert(Bytes.end() - END_DEVICE_PATH_LENGTH, Hd.begin(), Hd.end());
  // The end node is still last after the first insert, so the loader lands behind the partition:
  // prefix, HD, loader, end.
  Bytes.insert(Bytes.end() - END_DEVICE_PATH_LENGTH, File.begin(), File.end());
  return true;
}

// Returns true with Data left empty when no optional data was asked for. Status is set only when
// the result is false.
bool OptionalData(const CreateRequest &Request, std::vector<uint8_t> &Data, int &Status) {
  // The three tests add up as 0 or 1 each: --optional-data with --optional-file gives 2 and is
  // refused. The text counts through its flag, so an empty --optional-text still counts as given.
  const int Given =
      !Request.OptionalData.empty() + Request.HasOptionalText + !Request.OptionalFile.empty();
  std::string Reason;
  if (Given > 1) {
    Status = Refuse(BootUsage, "give one of --optional-data, --optional-text, --optional-file");
  } else if (!Request.OptionalData.empty()) {
    if (ParseHexText(Request.OptionalData, Data, Reason)) return true;
    Status = Refuse(BootUsage, "--optional-data: " + Reason);
  } else if (Request.HasOptionalText) {
    std::u16string Text;
    if (Utf8ToUtf16(Request.OptionalText, Text, Reason)) {
      // Each UTF-16 unit is stored low byte first, so "A" becomes 41 00, and the whole text ends
      // in a 2-byte zero.
      for (char16_t Unit : Text) {
        Data.push_back(static_cast<uint8_t>(Unit));
        Data.push_back(static_cast<uint8_t>(Unit >> 8));
      }
      Data.insert(Data.end(), {0, 0});
      return true;
    }
    Status = Refuse(BootUsage, "--optional-text: " + Reason);
  } else if (!Request.OptionalFile.empty()) {
    if (sim::ReadBoundedFile(Request.OptionalFile, OptionalFileCap,
                             "optional data file (64 KiB at most)", &Data, &Reason))
      return true;
    Status = Refuse(BootUsage, EscapeForLine(Reason));
  } else {
    return true;
  }
  return false;
}

// The lowest number with no entry: with 0000, 0001 and 0003 present it gives 0002. An entry that
// cannot be parsed still holds its number, since it is in the state too.
bool FirstFree(const BootState &State, uint16_t &Number) {
  // Candidate is wider than an entry number because a uint16_t would wrap from 0xFFFF to 0 and the
  // loop would not end when all numbers are taken.
  for (uint32_t Candidate = 0; Candidate <= 0xFFFF; Candidate++) {
    if (State.Find(static_cast<uint16_t>(Candidate)) == nullptr) {
      Number = static_cast<uint16_t>(Candidate);
      return true;
    }
  }
  return false;
}

// Prints the entry as built in memory, without reading the variable back.
void PrintCreated(const BootEntry &Entry, bool Json) {
  if (!Json) {
    std::cout << EntryLine(Entry, false) << '\n';
    return;
  }
  std::cout << nlohmann::json{{"number", NumberText(Entry.Number)},
                              {"description", EscapeForLine(Entry.Option.Description)},
                              {"path", EscapeForLine(Entry.PathText)},
                              {"active", (Entry.Option.Attributes & LOAD_OPTION_ACTIVE) != 0}}
                   .dump()
            << '\n';
}

} // namespace

// All checks and encoding come before ApplyPlan, so a refusal up to that point leaves the
// variables untouched.
int CreateEntry(const EfivarStore &Store, const BootState &State, const CreateRequest &Request,
                Output How) {
  int Status = BootDone;
  BootEntry Entry;
  // Without this, EntryLine would print the new entry as unreadable.
  Entry.Readable = true;
  LoadOption &Option = Entry.Option;
  std::string Reason;
  if (!Request.Path.empty() && (!Request.Disk.empty() || Request.Part != 0 ||
                                !Request.Loader.empty() || !Request.Prefix.empty()))
    return Refuse(BootUsage, "create: --path replaces --disk, --part, --loader and --prefix");
  if (!Utf8ToUtf16(Request.Label, Option.Description, Reason))
    return Refuse(BootUsage, "--label: " + Reason);
  if (!OptionalData(Request, Option.OptionalData, Status)) return Status;
  if (Request.Path.empty()
          ? !DiskPath(Request, Option.Path, Status)
          : !PathFromText("--path", Request.Path, Request.Strict, Option.Path, Status))
    return Status;
  // The new BootOrder is built from the old one, so that must be readable. With --no-order it is
  // left alone and its state does not matter; a missing BootOrder counts as readable and empty.
  if (!Request.NoOrder && !State.OrderReadable)
    return Refuse(BootRefused, EscapeForLine(State.OrderProblem));
  if (!FirstFree(State, Entry.Number)) return Refuse(BootRefused, "no free entry number left");
  Option.Attributes = Request.Inactive ? 0 : LOAD_OPTION_ACTIVE;
  std::vector<uint8_t> Bytes;
  if (!EncodeLoadOption(Option.Attributes, Option.Description, Option.Path, Option.OptionalData,
                        Bytes, Reason))
    return Refuse(BootRefused, Reason);
  // Fills the path text that PrintCreated shows, and refuses a path that cannot be turned into
  // text while nothing has been written yet.
  if (!PathText(Option.Path.data(), Option.Path.size(), Entry.PathText, Reason))
    return Refuse(BootRefused, Reason);
  // The entry before BootOrder: an interrupted run leaves at worst an
  // unlisted entry, never a BootOrder naming a missing one.
  std::vector<PlanStep> Plan = {WriteStep(BootName(Entry.Number), Bytes)};
  if (!Request.NoOrder) {
    // The new entry goes first and the others keep their order. BootOrder may already name the
    // number, since FirstFree looks only at existing entries: with order 0000,0001 and no
    // Boot0000, the new entry is 0000 and the result is 0000,0001, not 0000,0000,0001.
    std::vector<uint16_t> Order = {Entry.Number};
    for (uint16_t Number : State.Order)
      if (Number != Entry.Number) Order.push_back(Number);
    Plan.push_back(WriteStep("BootOrder", NumberBytes(Order)));
  }
  Status = ApplyPlan(Store, Plan, How.DryRun, How.Json);
  // A dry run has already printed its steps, and no entry was created to show.
  if (Status == BootDone && !How.DryRun) PrintCreated(Entry, How.Json);
  return Status;
}

} // namespace devpath
