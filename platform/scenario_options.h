// The scenario option grammar, one table and one reader for both firmwares:
// dxesim hands each option of its command line to the reader, the harness its
// load options as a whole list. Names, values and reasons are the same.
#pragma once

#include "platform/scenario.h"
#include "platform/scenario_values.h"
#include "platform/text_buffer.h"

namespace platform {

enum class ScenarioOptionId : UINT8 {
  Board,
  Without,
  Late,
  Setup,
  SetupByte,
  NoSetup,
  GcdPresetType,
  GcdPresetOwned,
  GcdHoleNoUc,
  NoDxeServices,
  FailAlloc,
  FailCall,
  PciIoReinstall,
  PciIoMultiple,
  PciIoTpl,
};

struct ScenarioOption {
  ScenarioOptionId Id;
  const char *Name;      // "--board"
  const char *ValueName; // the value in help, "NAME"; null for a flag
  BOOLEAN Repeatable;    // a value that may come more than once; a flag may always
  const char *Help;
};

inline constexpr ScenarioOption ScenarioOptions[] = {
    {ScenarioOptionId::Board, "--board", "NAME", FALSE,
     "board name served by PCD token 1 (default Kelvra; at most 64 UTF-16 code units)"},
    {ScenarioOptionId::Without, "--without", "PROTOCOL", TRUE,
     "never install PROTOCOL: port-disable, controller-list, awaited, status-code, pcd, "
     "variable-arch, cpu-arch (repeatable)"},
    {ScenarioOptionId::Late, "--late", "PROTOCOL", TRUE,
     "install PROTOCOL only after the entry has returned, or for a firmware file after the "
     "dispatcher's first look (repeatable)"},
    {ScenarioOptionId::Setup, "--setup", "FILE", FALSE,
     "file whose bytes replace the Setup variable's data"},
    {ScenarioOptionId::SetupByte, "--setup-byte", "OFFSET=VALUE", TRUE,
     "patch one Setup byte (repeatable, at most 32 times)"},
    {ScenarioOptionId::NoSetup, "--no-setup", nullptr, TRUE, "no Setup variable at all"},
    {ScenarioOptionId::GcdPresetType, "--gcd-preset-type", "BASE=TYPE", TRUE,
     "the window at BASE is already in the GCD map as TYPE (number or nonexistent, reserved, "
     "system-memory, mmio, persistent, more-reliable, unaccepted)"},
    {ScenarioOptionId::GcdPresetOwned, "--gcd-preset-owned", "BASE", TRUE,
     "the window at BASE is already allocated by another image"},
    {ScenarioOptionId::GcdHoleNoUc, "--gcd-hole-no-uc", nullptr, TRUE,
     "the hole 0xFEDD0000..0xFEDD4000 is MMIO with UC in its capabilities, not its attributes"},
    {ScenarioOptionId::NoDxeServices, "--no-dxe-services", nullptr, TRUE,
     "no DXE services table in the configuration table"},
    {ScenarioOptionId::FailAlloc, "--fail-alloc", "N", FALSE,
     "fail the N-th pool allocation counted from the entry on (N from 1)"},
    {ScenarioOptionId::FailCall, "--fail-call", "SERVICE:N[:STATUS]", TRUE,
     "the N-th call of SERVICE (as UEFI spells it, e.g. RegisterProtocolNotify) fails with "
     "STATUS, a number or an EFI_* name (default EFI_OUT_OF_RESOURCES); repeatable, at most 16 "
     "times"},
    {ScenarioOptionId::PciIoReinstall, "--pci-io-reinstall", nullptr, TRUE,
     "a PCI I/O instance is there before the entry; the PCI I/O event reinstalls it "
     "(ReinstallProtocolInterface)"},
    {ScenarioOptionId::PciIoMultiple, "--pci-io-multiple", "N", FALSE,
     "the PCI I/O event installs N instances, each by InstallMultipleProtocolInterfaces"},
    {ScenarioOptionId::PciIoTpl, "--pci-io-tpl", "TPL", FALSE,
     "the PCI I/O event's installs run at TPL (application, callback, notify, high-level or a "
     "number; default application)"},
};
constexpr UINTN ScenarioOptionCount = sizeof(ScenarioOptions) / sizeof(ScenarioOptions[0]);
constexpr BOOLEAN EachOptionAtItsId() {
  for (UINTN Index = 0; Index < ScenarioOptionCount; Index++) {
    if (static_cast<UINTN>(ScenarioOptions[Index].Id) != Index) return FALSE;
  }
  return TRUE;
}
static_assert(EachOptionAtItsId(), "the table is indexed by ScenarioOptionId");

// The option Units code units of Name spell, or null.
const ScenarioOption *FindScenarioOption(const CHAR16 *Name, UINTN Units);

// Reads one option list into a Scenario, option by option in the order given.
class ScenarioReader {
public:
  explicit ScenarioReader(Scenario *Out); // starts from DefaultScenario
  // Applies Option with its Value (ignored for a flag); FALSE with a one-line
  // reason in *Error.
  BOOLEAN Apply(const ScenarioOption &Option, OptionText Value, TextBuffer *Error);
  // The rules between options, once the list is read.
  BOOLEAN Finish(TextBuffer *Error) const;

private:
  BOOLEAN SetArrival(const ScenarioOption &Option, OptionText Name, Arrival When,
                     TextBuffer *Error);
  BOOLEAN AddPatch(OptionText Value, TextBuffer *Error);
  BOOLEAN AddGcdType(OptionText Value, TextBuffer *Error);
  BOOLEAN AddCallFault(OptionText Value, TextBuffer *Error);
  BOOLEAN SetPciIoCount(OptionText Value, TextBuffer *Error);
  BOOLEAN ApplyFlag(ScenarioOptionId Id, TextBuffer *Error);

  Scenario *Out_;
  BOOLEAN Named_[BootProtocolCount];
  BOOLEAN Given_[ScenarioOptionCount];
};

// A whole option list, words apart by spaces or tabs, "--opt VALUE" or
// "--opt=VALUE": Units code units of Text, a terminator ends it early.
BOOLEAN ParseScenarioOptions(const CHAR16 *Text, UINTN Units, Scenario *Out, TextBuffer *Error);

// Applies the --setup-byte patches to Size bytes of Data; refused, it writes
// none of them.
BOOLEAN ApplySetupPatches(const Scenario &Setup, UINT8 *Data, UINTN Size, TextBuffer *Error);

} // namespace platform
