/*
 * Turns the command line into a filled Options record, or into a message and an exit status. CLI11
 * stores the image path, the JSON flag, two raw limit texts and, through a ScenarioReader, the
 * scenario. Only after a successful parse is the scenario finished, the image name checked, the
 * Setup data loaded and patched, and the limits converted; the Setup step needs the finished
 * scenario. The helpers refuse input by throwing BadArgument, which ParseCommandLine turns into
 * one line on standard error and status 2.
 */
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <iostream>
#include <string>

#include "sim/bounded_read.h"
#include "tools/dxesim.h"
#include "tools/dxesim_scenario.h"
#include "tools/text_format.h"
#include "tools/version.h"

namespace dxesim {
namespace {

// The limits are dxesim's own options: numbers read as the scenario's are,
// with the text quoted as given (the line's escaping shows its bytes).
uint64_t ParseNumber(const std::string &Text, const std::string &What) {
  const std::u16string Wide(Text.begin(), Text.end()); // a byte past ASCII is no digit either way
  uint64_t Value = 0;
  // Value counts only for Number. A number above 2^64-1 gets a message of its own; NotANumber
  // leaves the switch for the throw below.
  switch (platform::ReadNumberText(platform::OptionText{Wide.data(), Wide.size()}, &Value)) {
  case platform::NumberRead::Number:
    return Value;
  case platform::NumberRead::OutOfRange:
    throw BadArgument(What + " '" + Text + "' is out of range (at most 2^64-1)");
  case platform::NumberRead::NotANumber:
    break;
  }
  throw BadArgument(What + " '" + Text + "' is not a number");
}

// 1 MiB, 1048576 bytes: the bound handed to ReadBoundedFile.
constexpr size_t MaxSetupFileSize = 1u << 20;

std::vector<uint8_t> ReadSetupFile(const std::string &Path) {
  std::vector<uint8_t> Bytes;
  std::string Error;
  // A failed read becomes a BadArgument with the reader's own text, so it ends with status 2 like
  // a bad option.
  if (!sim::ReadBoundedFile(Path, MaxSetupFileSize, "Setup file", &Bytes, &Error))
    throw BadArgument(Error);
  return Bytes;
}

// "dxesim --without pcd status-code" takes status-code for the image.
void CheckImageIsNoProtocol(const std::string &ImagePath) {
  platform::BootProtocol Protocol;
  // Refused only when the name is a boot protocol and no such file exists: a file really called
  // status-code in the working directory is still taken as the image.
  if (platform::FindBootProtocol(ImagePath.data(), ImagePath.size(), &Protocol) &&
      access(ImagePath.c_str(), F_OK) != 0)
    throw BadArgument("'" + ImagePath +
                      "' is taken for the image: --without and --late take one "
                      "protocol each, so repeat the option");
}

const char *const ExitCodes =
    "Exit status:\n"
    "  0  the run finished (whatever the entry returned)\n"
    "  1  the run finished and the simulator found errors\n"
    "  2  bad arguments; an image or Setup file refused, unreadable or too large;\n"
    "     a write error on standard output\n"
    "  3  the run was stopped: a fault of the image or the simulator, a sanitizer\n"
    "     report, a system call of the image, the time, memory or call limit, or\n"
    "     any other end of the run; one line on standard error says where";

// The Setup data the scenario asks for: the --setup file's or the default,
// with the --setup-byte patches; none for --no-setup.
void LoadSetupData(Options *Opts) {
  const platform::Scenario &Scenario = Opts->Scenario;
  if (Scenario.NoSetup) return;
  // Zero units means no file was named. The scenario holds the path as UTF-16 with a count, so it
  // is cut to that count and converted before the file is opened.
  Opts->SetupData = Scenario.SetupFileUnits == 0
                        ? sim::DefaultSetupData()
                        : ReadSetupFile(devpath::Utf16ToUtf8(
                              std::u16string(Scenario.SetupFile, Scenario.SetupFileUnits)));
  platform::TextBuffer Error;
  Error.Clear();
  // The patches change the loaded bytes in place, so the data must be there first; the size goes
  // along because a file need not be as long as the default data.
  if (!platform::ApplySetupPatches(Scenario, Opts->SetupData.data(), Opts->SetupData.size(),
                                   &Error))
    throw BadArgument(Error.Text);
}

// Kept as text until the whole line is parsed, so that ParseNumber and its messages apply instead
// of CLI11's. An empty text leaves the default in force.
struct RawLimits {
  std::string TimeLimit, MemoryLimit;
};

void ConvertLimits(const RawLimits &Raw, Options *Opts) {
  if (!Raw.TimeLimit.empty()) {
    const uint64_t Seconds = ParseNumber(Raw.TimeLimit, "--time-limit");
    // The range is checked on the 64-bit value before it is narrowed: 4294967297 would become 1 in
    // a 32-bit unsigned, but is refused here.
    if (Seconds == 0 || Seconds > 3600) throw BadArgument("--time-limit takes 1 to 3600 seconds");
    Opts->TimeLimitSeconds = static_cast<unsigned>(Seconds);
  }
  if (!Raw.MemoryLimit.empty()) {
    const uint64_t MiB = ParseNumber(Raw.MemoryLimit, "--memory-limit");
    if (MiB < MinMemoryLimitMiB || MiB > MaxMemoryLimitMiB)
      throw BadArgument("--memory-limit takes " + std::to_string(MinMemoryLimitMiB) + " to " +
                        std::to_string(MaxMemoryLimitMiB) + " MiB");
    Opts->MemoryLimitMiB = static_cast<unsigned>(MiB);
  }
}

// The image beside an installed dxesim (PREFIX/bin and PREFIX/share/boardpolicy),
// else the one its build made.
std::string DefaultImage() {
  char Self[4096];
  // readlink writes no terminating null, so the string is built from the returned length. A
  // failure gives -1 and leads to the build's image.
  const ssize_t Size = readlink("/proc/self/exe", Self, sizeof(Self) - 1);
  if (Size > 0) {
    std::string Path(Self, static_cast<size_t>(Size));
    // From /opt/bp/bin/dxesim the first erase leaves /opt/bp/bin and the second, which keeps the
    // slash, /opt/bp/.
    Path.erase(Path.find_last_of('/'));     // PREFIX/bin
    Path.erase(Path.find_last_of('/') + 1); // PREFIX/
    Path += "share/boardpolicy/BoardPolicyDxe.efi";
    if (access(Path.c_str(), R_OK) == 0) return Path;
  }
  return BP_DEFAULT_IMAGE;
}

} // namespace

// With Stop false the result is 0 and Opts is ready for a run. With Stop true the result is the
// exit status, and Opts may be only partly filled.
int ParseCommandLine(int Argc, char **Argv, Options *Opts, bool *Stop) {
  *Stop = false;
  RawLimits Raw;
  // The options are registered with this reader's address, so it must live until FinishScenario
  // has run.
  platform::ScenarioReader Reader(&Opts->Scenario);
  // Set before the option is bound, so that a path on the command line replaces the default.
  Opts->ImagePath = DefaultImage();
  CLI::App App("Runs the board policy driver image in the simulated DXE firmware, then the "
               "boot events after its entry (PCI I/O, AWAITED_PROTOCOL, ready-to-boot), and "
               "reports every effect.",
               "dxesim");
  App.footer(ExitCodes);
  App.set_version_flag("--version", "dxesim " BP_TOOLS_VERSION);
  App.add_option("image", Opts->ImagePath,
                 "PE32+ driver image, or its FFS file (.ffs) or a firmware volume holding it, "
                 "which the DXE dispatcher starts when the file's DEPEX holds (default: the "
                 "build's image)");
  AddScenarioOptions(App, &Reader);
  App.add_flag("--json", Opts->Json, "machine-readable report, same content");
  App.add_option("--time-limit", Raw.TimeLimit,
                 "stop an image that runs longer than SECONDS, 1 to 3600 (default 10)")
      ->type_name("SECONDS");
  App.add_option("--memory-limit", Raw.MemoryLimit,
                 "stop a run whose memory grows by more than MiB, " +
                     std::to_string(MinMemoryLimitMiB) + " to " +
                     std::to_string(MaxMemoryLimitMiB) + " (default " +
                     std::to_string(DefaultMemoryLimitMiB) + ")")
      ->type_name("MiB");
  // CLI11 derives CallForHelp and CallForVersion from ParseError, so their handlers must come
  // first; otherwise --help would end as an error with status 2.
  try {
    App.parse(Argc, Argv);
    FinishScenario(Reader);
    CheckImageIsNoProtocol(Opts->ImagePath);
    LoadSetupData(Opts);
    ConvertLimits(Raw, Opts);
  } catch (const CLI::CallForHelp &Help) {
    *Stop = true;
    return App.exit(Help);
  } catch (const CLI::CallForVersion &Version) {
    *Stop = true;
    return App.exit(Version);
  } catch (const CLI::ParseError &Error) {
    // App.exit would return CLI11's own error codes; the documented status for bad arguments is 2.
    std::cerr << MessageLine(Error.what());
    *Stop = true;
    return 2;
  } catch (const BadArgument &Error) {
    std::cerr << MessageLine(Error.what());
    *Stop = true;
    return 2;
  }
  return 0;
}

} // namespace dxesim
