#include <CLI/CLI.hpp>
#include <unistd.h>

#include <iostream>
#include <stdexcept>

#include "sim/bounded_read.h"
#include "tools/dxesim.h"
#include "tools/text_format.h"
#include "tools/version.h"

namespace dxesim {
namespace {

struct BadArgument : std::runtime_error {
  using std::runtime_error::runtime_error;
};

uint64_t ParseNumber(const std::string &Text, const std::string &What) {
  size_t Used = 0;
  uint64_t Value = 0;
  try {
    if (!Text.empty() && Text[0] != '-' && Text[0] != '+') Value = std::stoull(Text, &Used, 0);
  } catch (const std::out_of_range &) {
    throw BadArgument(What + " '" + Text + "' is out of range (at most 2^64-1)");
  } catch (const std::exception &) {
    Used = 0;
  }
  if (Used == 0 || Used != Text.size()) throw BadArgument(What + " '" + Text + "' is not a number");
  return Value;
}

// "LEFT=RIGHT" split at the first '='.
void SplitPair(const std::string &Text, const std::string &Option, std::string *Left,
               std::string *Right) {
  const size_t Equal = Text.find('=');
  if (Equal == std::string::npos || Equal == 0 || Equal + 1 == Text.size())
    throw BadArgument(Option + " wants A=B, got '" + Text + "'");
  *Left = Text.substr(0, Equal);
  *Right = Text.substr(Equal + 1);
}

const char *const GcdTypeNames[] = {"nonexistent", "reserved",      "system-memory", "mmio",
                                    "persistent",  "more-reliable", "unaccepted"};

EFI_GCD_MEMORY_TYPE ParseGcdType(const std::string &Text) {
  for (EFI_GCD_MEMORY_TYPE Type = 0; Type < platform::EfiGcdMemoryTypeMaximum; Type++) {
    if (Text == GcdTypeNames[Type]) return Type;
  }
  const uint64_t Value = ParseNumber(Text, "GCD type");
  if (Value >= platform::EfiGcdMemoryTypeMaximum)
    throw BadArgument("GCD type " + Text + " is not a PI GCD memory type");
  return static_cast<EFI_GCD_MEMORY_TYPE>(Value);
}

// A preset names a window by its base; its length comes from the driver's table.
uint64_t ParseWindowBase(const std::string &Text, const std::string &Option) {
  const uint64_t Base = ParseNumber(Text, Option + " base");
  for (const RUNTIME_MMIO_ENTRY &Row : mRuntimeMmioTable) {
    if (Row.BaseAddress == Base) return Base;
  }
  throw BadArgument(Option + ": " + Text + " is not the base of an MMIO window");
}

constexpr size_t MaxSetupFileSize = 1u << 20;

std::vector<uint8_t> ReadSetupFile(const std::string &Path) {
  std::vector<uint8_t> Bytes;
  std::string Error;
  if (!sim::ReadBoundedFile(Path, MaxSetupFileSize, "Setup file", &Bytes, &Error))
    throw BadArgument(Error);
  return Bytes;
}

// "dxesim --without pcd status-code" takes status-code for the image.
void CheckImageIsNoProtocol(const std::string &ImagePath) {
  sim::BootProtocol Protocol;
  if (sim::ParseBootProtocol(ImagePath, &Protocol) && access(ImagePath.c_str(), F_OK) != 0)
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

// SERVICE:N[:STATUS], STATUS a number or an EFI_* name.
CallFault ParseCallFault(const std::string &Text) {
  std::vector<std::string> Parts;
  size_t From = 0;
  for (size_t Colon; (Colon = Text.find(':', From)) != std::string::npos; From = Colon + 1)
    Parts.push_back(Text.substr(From, Colon - From));
  Parts.push_back(Text.substr(From));
  if (Parts.size() < 2 || Parts.size() > 3)
    throw BadArgument("--fail-call wants SERVICE:N[:STATUS], got '" + Text + "'");
  CallFault Fault{platform::Service::Unlisted, 0, EFI_OUT_OF_RESOURCES};
  if (!platform::FindService(Parts[0].data(), Parts[0].size(), &Fault.Id))
    throw BadArgument("--fail-call: unknown service '" + Parts[0] +
                      "' (a boot, runtime, DXE or protocol service as UEFI spells it)");
  Fault.N = ParseNumber(Parts[1], "--fail-call call number");
  if (Fault.N == 0) throw BadArgument("--fail-call counts calls from 1");
  if (Parts.size() == 3 && !ParseStatusName(Parts[2], &Fault.Status)) {
    Fault.Status = ParseNumber(Parts[2], "--fail-call status");
  }
  return Fault;
}

EFI_TPL ParseTpl(const std::string &Text) {
  static const std::pair<const char *, EFI_TPL> Names[] = {{"application", TPL_APPLICATION},
                                                           {"callback", TPL_CALLBACK},
                                                           {"notify", TPL_NOTIFY},
                                                           {"high-level", TPL_HIGH_LEVEL}};
  for (const auto &Name : Names) {
    if (Text == Name.first) return Name.second;
  }
  const uint64_t Value = ParseNumber(Text, "TPL");
  if (Value < TPL_APPLICATION || Value > TPL_HIGH_LEVEL)
    throw BadArgument("TPL " + Text + " is outside 4..31");
  return Value;
}

struct RawOptions {
  std::string Board = "Kelvra";
  std::vector<std::string> Without, Late, SetupBytes, GcdTypes, GcdOwned, FailCalls;
  std::string PciIoMultiple, PciIoTpl;
  bool PciIoReinstall = false;
  std::string SetupFile, FailAllocation, TimeLimit, MemoryLimit;
  bool NoSetup = false;
  bool GcdHoleWithoutUc = false;
};

void SetArrivals(const std::vector<std::string> &Names, sim::Arrival When, const char *Option,
                 sim::BootSetup *Board) {
  for (const std::string &Name : Names) {
    sim::BootProtocol Protocol;
    if (!sim::ParseBootProtocol(Name, &Protocol))
      throw BadArgument(std::string(Option) + ": unknown protocol '" + Name +
                        "' (port-disable, controller-list, awaited, status-code, pcd, "
                        "variable-arch, cpu-arch)");
    auto Known = Board->Arrivals.find(Protocol);
    if (Known != Board->Arrivals.end() && Known->second != When)
      throw BadArgument("--without and --late both name '" + Name + "'");
    Board->Arrivals[Protocol] = When;
  }
}

void ApplySetupOptions(const RawOptions &Raw, sim::BootSetup *Board) {
  if (Raw.NoSetup && (!Raw.SetupFile.empty() || !Raw.SetupBytes.empty()))
    throw BadArgument("--no-setup excludes --setup and --setup-byte");
  if (Raw.NoSetup) Board->HasSetup = false;
  if (!Raw.SetupFile.empty()) Board->Setup = ReadSetupFile(Raw.SetupFile);
  for (const std::string &Patch : Raw.SetupBytes) {
    std::string Offset, Value;
    SplitPair(Patch, "--setup-byte", &Offset, &Value);
    const uint64_t At = ParseNumber(Offset, "Setup offset");
    const uint64_t Byte = ParseNumber(Value, "Setup byte value");
    if (At >= Board->Setup.size())
      throw BadArgument("Setup offset " + Offset + " is past the " +
                        std::to_string(Board->Setup.size()) + "-byte Setup data");
    if (Byte > 0xFF) throw BadArgument("Setup byte value " + Value + " does not fit a byte");
    Board->Setup[At] = static_cast<uint8_t>(Byte);
  }
}

void ConvertPciIo(const RawOptions &Raw, sim::PciIoArrival *PciIo) {
  if (Raw.PciIoReinstall && !Raw.PciIoMultiple.empty())
    throw BadArgument("--pci-io-reinstall excludes --pci-io-multiple");
  if (Raw.PciIoReinstall) PciIo->How = sim::PciIoArrival::Way::Reinstall;
  if (!Raw.PciIoMultiple.empty()) {
    const uint64_t Count = ParseNumber(Raw.PciIoMultiple, "--pci-io-multiple");
    if (Count == 0 || Count > 64) throw BadArgument("--pci-io-multiple takes 1 to 64 instances");
    PciIo->How = sim::PciIoArrival::Way::InstallMultiple;
    PciIo->Count = static_cast<unsigned>(Count);
  }
  if (!Raw.PciIoTpl.empty()) PciIo->Tpl = ParseTpl(Raw.PciIoTpl);
}

void Convert(const RawOptions &Raw, Options *Opts) {
  std::string Error;
  if (!devpath::Utf8ToUtf16(Raw.Board, Opts->Board.BoardName, Error))
    throw BadArgument("--board: " + Error);
  CheckImageIsNoProtocol(Opts->ImagePath);
  SetArrivals(Raw.Without, sim::Arrival::Never, "--without", &Opts->Board);
  SetArrivals(Raw.Late, sim::Arrival::AfterEntry, "--late", &Opts->Board);
  ApplySetupOptions(Raw, &Opts->Board);
  if (!Raw.FailAllocation.empty()) {
    Opts->FailAllocation = ParseNumber(Raw.FailAllocation, "--fail-alloc");
    if (Opts->FailAllocation == 0) throw BadArgument("--fail-alloc counts from 1");
  }
  for (const std::string &Preset : Raw.GcdTypes) {
    std::string Base, Type;
    SplitPair(Preset, "--gcd-preset-type", &Base, &Type);
    if (Opts->Gcd.TypeCount == platform::GcdPresets::MaxPresets)
      throw BadArgument("too many GCD presets");
    Opts->Gcd.Types[Opts->Gcd.TypeCount++] = {ParseWindowBase(Base, "--gcd-preset-type"),
                                              ParseGcdType(Type)};
  }
  if (!Raw.TimeLimit.empty()) {
    const uint64_t Seconds = ParseNumber(Raw.TimeLimit, "--time-limit");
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
  for (const std::string &Base : Raw.GcdOwned) {
    if (Opts->Gcd.OwnedCount == platform::GcdPresets::MaxPresets)
      throw BadArgument("too many GCD presets");
    Opts->Gcd.Owned[Opts->Gcd.OwnedCount++] = ParseWindowBase(Base, "--gcd-preset-owned");
  }
  Opts->Gcd.HoleWithoutUc = Raw.GcdHoleWithoutUc;
  for (const std::string &Fault : Raw.FailCalls)
    Opts->FailCalls.push_back(ParseCallFault(Fault));
  ConvertPciIo(Raw, &Opts->PciIo);
}

// The image beside an installed dxesim (PREFIX/bin and PREFIX/share/boardpolicy),
// else the one its build made.
std::string DefaultImage() {
  char Self[4096];
  const ssize_t Size = readlink("/proc/self/exe", Self, sizeof(Self) - 1);
  if (Size > 0) {
    std::string Path(Self, static_cast<size_t>(Size));
    Path.erase(Path.find_last_of('/'));     // PREFIX/bin
    Path.erase(Path.find_last_of('/') + 1); // PREFIX/
    Path += "share/boardpolicy/BoardPolicyDxe.efi";
    if (access(Path.c_str(), R_OK) == 0) return Path;
  }
  return BP_DEFAULT_IMAGE;
}

} // namespace

int ParseCommandLine(int Argc, char **Argv, Options *Opts, bool *Stop) {
  *Stop = false;
  RawOptions Raw;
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
  App.add_option("--board", Raw.Board, "board name served by PCD token 1 (default Kelvra)");
  App.add_option("--without", Raw.Without,
                 "never install PROTOCOL: port-disable, controller-list, awaited, status-code, "
                 "pcd, variable-arch, cpu-arch (repeatable)")
      ->type_name("PROTOCOL")
      ->allow_extra_args(false)
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  App.add_option("--late", Raw.Late,
                 "install PROTOCOL only after the entry has returned, or for a firmware file "
                 "after the dispatcher's first look (repeatable)")
      ->type_name("PROTOCOL")
      ->allow_extra_args(false)
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  App.add_option("--fail-alloc", Raw.FailAllocation,
                 "fail the N-th pool allocation counted from the entry on (N from 1)")
      ->type_name("N");
  App.add_flag("--json", Opts->Json, "machine-readable report, same content");
  App.add_option("--setup", Raw.SetupFile, "file whose bytes replace the Setup variable's data")
      ->type_name("FILE");
  App.add_option("--setup-byte", Raw.SetupBytes, "patch one Setup byte (repeatable)")
      ->type_name("OFFSET=VALUE")
      ->allow_extra_args(false)
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  App.add_flag("--no-setup", Raw.NoSetup, "no Setup variable at all");
  App.add_option("--gcd-preset-type", Raw.GcdTypes,
                 "the window at BASE is already in the GCD map as TYPE (number or nonexistent, "
                 "reserved, system-memory, mmio, persistent, more-reliable, unaccepted)")
      ->type_name("BASE=TYPE")
      ->allow_extra_args(false)
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  App.add_option("--gcd-preset-owned", Raw.GcdOwned,
                 "the window at BASE is already allocated by another image")
      ->type_name("BASE")
      ->allow_extra_args(false)
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  App.add_flag("--gcd-hole-no-uc", Raw.GcdHoleWithoutUc,
               "the hole 0xFEDD0000..0xFEDD4000 is MMIO with UC in its capabilities, not its "
               "attributes");
  App.add_flag("--no-dxe-services", Opts->WithoutDxeServices,
               "no DXE services table in the configuration table");
  App.add_option("--time-limit", Raw.TimeLimit,
                 "stop an image that runs longer than SECONDS, 1 to 3600 (default 10)")
      ->type_name("SECONDS");
  App.add_option("--memory-limit", Raw.MemoryLimit,
                 "stop a run whose memory grows by more than MiB, " +
                     std::to_string(MinMemoryLimitMiB) + " to " +
                     std::to_string(MaxMemoryLimitMiB) + " (default " +
                     std::to_string(DefaultMemoryLimitMiB) + ")")
      ->type_name("MiB");
  App.add_option("--fail-call", Raw.FailCalls,
                 "the N-th call of SERVICE (as UEFI spells it, e.g. RegisterProtocolNotify) "
                 "fails with STATUS, a number or an EFI_* name (default EFI_OUT_OF_RESOURCES); "
                 "repeatable")
      ->type_name("SERVICE:N[:STATUS]")
      ->allow_extra_args(false);
  App.add_flag("--pci-io-reinstall", Raw.PciIoReinstall,
               "a PCI I/O instance is there before the entry; the PCI I/O event reinstalls it "
               "(ReinstallProtocolInterface)");
  App.add_option(
         "--pci-io-multiple", Raw.PciIoMultiple,
         "the PCI I/O event installs N instances, each by InstallMultipleProtocolInterfaces")
      ->type_name("N");
  App.add_option("--pci-io-tpl", Raw.PciIoTpl,
                 "the PCI I/O event's installs run at TPL (application, callback, notify, "
                 "high-level or a number; default application)")
      ->type_name("TPL");
  try {
    App.parse(Argc, Argv);
    Convert(Raw, Opts);
  } catch (const CLI::CallForHelp &Help) {
    *Stop = true;
    return App.exit(Help);
  } catch (const CLI::CallForVersion &Version) {
    *Stop = true;
    return App.exit(Version);
  } catch (const CLI::ParseError &Error) {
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
