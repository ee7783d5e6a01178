/*
 * Runs the boot entry commands: parses one subcommand, opens the variable directory, reads the
 * boot state and hands both to the function that does the work. The subcommands share one
 * Arguments value, which the parser fills through references and Dispatch then reads, picking the
 * function by the subcommand's name. The state is read once, before the command starts. The status
 * comes back as a return value, after a last check that standard output took what was written.
 */
#include "tools/devpath_boot.h"

#include <CLI/CLI.hpp>

#include <iostream>

#include "sim/pool.h"
#include "tools/devpath_boot_commands.h"
#include "tools/standard_streams.h"

namespace devpath {
namespace {

const char *const Description =
    "Lists and changes the boot manager's entries in an efivarfs directory: BootCurrent,\n"
    "BootNext, Timeout, BootOrder and every Boot####, with their paths in the standard text.";

const char *const Footer =
    "The directory is --efivars DIR, else $EFIVARFS_PATH, else /sys/firmware/efi/efivars.\n"
    "Every variable is written whole in one write, attributes 0x07 first; in a plain\n"
    "directory as a new file renamed over the old. A change of several variables writes\n"
    "the entry before BootOrder and removes references before the entry.\n"
    "\n"
    "Exit status: 0 done, 1 refused (a missing entry, a variable that cannot be read, a\n"
    "refused write) or an unreadable variable listed, 2 usage error or no directory.";

// One value serves all the subcommands, as a run parses just one. Number holds an entry number, or
// the seconds for timeout, and stays text until Dispatch knows which.
struct Arguments {
  std::string Dir;
  std::string Number;
  std::string List;
  bool Verbose = false;
  bool Json = false;
  bool DryRun = false;
  bool Clear = false;
  CreateRequest Create;
};

// Adds the options the subcommands have in common. The parser keeps references into Args, so Args
// has to outlive the parse. A command added with Writes false has no --dry-run and refuses it as a
// usage error.
CLI::App *Command(CLI::App &App, const char *Name, const char *About, Arguments &Args,
                  bool Writes) {
  CLI::App *Sub = App.add_subcommand(Name, About);
  Sub->add_option("--efivars", Args.Dir, "the efivarfs directory")->type_name("DIR");
  Sub->add_flag("--json", Args.Json, "print JSON");
  if (Writes) Sub->add_flag("--dry-run", Args.DryRun, "print what would be written, write nothing");
  return Sub;
}

void AddCreateOptions(CLI::App *Create, CreateRequest &Request) {
  Create->add_option("--disk", Request.Disk, "block device or disk image")->type_name("DISK");
  Create->add_option("--part", Request.Part, "partition number")->type_name("N");
  Create
      ->add_option("--sector-size", Request.SectorSize,
                   "the disk's block size (default: its own; for an image 512, else 4096)")
      ->type_name("BYTES")
      ->check(CLI::IsMember({512, 1024, 2048, 4096}));
  Create->add_option("--loader", Request.Loader, "the loader's path, \\EFI\\...")
      ->type_name("PATH");
  Create->add_option("--label", Request.Label, "the entry's description")
      ->type_name("TEXT")
      ->required();
  Create->add_option("--path", Request.Path, "a whole device path text in place of the disk")
      ->type_name("TEXT");
  Create->add_option("--prefix", Request.Prefix, "a controller path before the HD() node")
      ->type_name("TEXT");
  Create->add_option("--optional-data", Request.OptionalData, "optional data, hex")
      ->type_name("HEX");
  // The callback records that the option was given at all, which tells an explicit empty text from
  // an absent option.
  Create
      ->add_option("--optional-text", Request.OptionalText, "optional data, UCS-2 text, terminated")
      ->type_name("TEXT")
      ->each([&Request](const std::string &) { Request.HasOptionalText = true; });
  Create
      ->add_option("--optional-file", Request.OptionalFile,
                   "optional data from FILE (64 KiB at most)")
      ->type_name("FILE");
  Create->add_flag("--inactive", Request.Inactive, "without LOAD_OPTION_ACTIVE");
  Create->add_flag("--no-order", Request.NoOrder, "leave BootOrder as it is");
  Create->add_flag("--strict", Request.Strict, "a node name that is no keyword is an error");
}

// The order of the tests counts. timeout and next come before ParseNumber, because the first keeps
// seconds in Number and the second may come with --clear and no number. What reaches the last line
// is taken as activate or deactivate, so a new command needs its own test above it.
int Dispatch(const std::string &Name, const Arguments &Args, const EfivarStore &Store,
             const BootState &State) {
  const Output How{Args.Json, Args.DryRun};
  if (Name == "list") return ListEntries(State, Args.Verbose, Args.Json);
  if (Name == "create") return CreateEntry(Store, State, Args.Create, How);
  if (Name == "order") return SetOrder(Store, State, Args.List, How);
  if (Name == "next") return SetNext(Store, State, Args.Number, Args.Clear, How);
  if (Name == "timeout") return SetTimeout(Store, Args.Number, How);
  uint16_t Number;
  std::string Reason;
  if (!ParseNumber(Args.Number, Number, Reason)) return Refuse(BootUsage, Name + ": " + Reason);
  if (Name == "show") return ShowEntry(Store, State, Number, Args.Json);
  if (Name == "delete") return DeleteEntry(Store, State, Number, How);
  return SetActive(Store, State, Number, Name == "activate", How);
}

int Run(const std::string &Name, const Arguments &Args) {
  // Declared first, so that it outlives the store and the state.
  sim::ScopedPoolServices Services;
  EfivarStore Store;
  std::string Reason;
  // A directory that can't be opened, or a state that can't be read, ends in BootUsage before any
  // command runs.
  if (!Store.Open(EfivarStore::Choose(Args.Dir), Reason)) return Refuse(BootUsage, Reason);
  BootState State;
  if (!ReadBootState(Store, State, Reason)) return Refuse(BootUsage, Reason);
  int Status = Dispatch(Name, Args, Store, State);
  // Store and State are still alive here, so pool memory held by either would count as left in
  // use. A pool error replaces the command's own status, even a success.
  if (Services.Pool().LiveCount() != 0 || !Services.Pool().Errors().empty()) {
    std::cerr << "devpath boot: internal error: pool left in use or a bad free\n";
    return 3;
  }
  return Status;
}

} // namespace

int RunBootCommand(int argc, char **argv) {
  CLI::App App(Description, "devpath boot");
  App.footer(Footer);
  // Exactly one subcommand has to be given, which is what makes front() below valid.
  App.require_subcommand(1);
  Arguments Args;
  CLI::App *List = Command(App, "list", "list the entries in BootOrder order", Args, false);
  List->add_flag("-v,--verbose", Args.Verbose, "add the attributes and the optional data");
  Command(App, "show", "one entry in four lines", Args, false)
      ->add_option("NNNN", Args.Number)
      ->required();
  AddCreateOptions(Command(App, "create", "a new entry, first in BootOrder", Args, true),
                   Args.Create);
  Command(App, "delete", "an entry, and its number in BootOrder and BootNext", Args, true)
      ->add_option("NNNN", Args.Number)
      ->required();
  Command(App, "order", "set BootOrder", Args, true)
      ->add_option("LIST", Args.List, "NNNN,NNNN,...")
      ->required();
  CLI::App *Next = Command(App, "next", "set or clear BootNext", Args, true);
  // Not required, unlike NNNN in the other commands, since --clear goes without a number; SetNext
  // receives both values.
  Next->add_option("NNNN", Args.Number);
  Next->add_flag("--clear", Args.Clear, "remove BootNext");
  Command(App, "timeout", "set Timeout", Args, true)
      ->add_option("SECONDS", Args.Number)
      ->required();
  Command(App, "activate", "set LOAD_OPTION_ACTIVE", Args, true)
      ->add_option("NNNN", Args.Number)
      ->required();
  Command(App, "deactivate", "clear LOAD_OPTION_ACTIVE", Args, true)
      ->add_option("NNNN", Args.Number)
      ->required();
  try {
    // A help request arrives as an exception derived from ParseError, so its handler has to stand
    // first.
    App.parse(argc, argv);
  } catch (const CLI::CallForHelp &Help) {
    App.exit(Help);
    return tools::StandardOutputWritten() ? BootDone : BootUsage;
  } catch (const CLI::ParseError &Error) {
    App.exit(Error);
    return BootUsage;
  }
  const std::string Name = App.get_subcommands().front()->get_name();
  const int Status = Run(Name, Args);
  if (tools::StandardOutputWritten()) return Status;
  std::cerr << "devpath boot: cannot write to standard output\n";
  // Lost output gives at least BootUsage, while the internal error's 3 stays.
  return std::max(Status, BootUsage);
}

} // namespace devpath
