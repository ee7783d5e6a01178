// The contract between the harness and the runner that starts it in U-Boot:
//
// 1. Load options. The harness's LoadOptions (UTF-16, from U-Boot's bootargs)
//    are a dxesim option list, separated by spaces; "--opt VALUE" and
//    "--opt=VALUE" both work:
//      --board NAME, --without P, --late P (P: pcd, status-code, port-disable,
//      controller-list, awaited, variable-arch, cpu-arch), --setup FILE (a file on the boot
//      volume),
//      --setup-byte OFFSET=VALUE, --no-setup, --gcd-preset-type BASE=TYPE,
//      --gcd-preset-owned BASE, --gcd-hole-no-uc, --no-dxe-services, and
//      --fail-alloc N (the N-th pool allocation from the entry on fails with
//      EFI_OUT_OF_RESOURCES and never reaches the firmware), --fail-call
//      SERVICE:N[:STATUS] (the N-th call of SERVICE fails with STATUS, a
//      number or an EFI_* name, default EFI_OUT_OF_RESOURCES, as dxesim
//      fails it), --pci-io-reinstall, --pci-io-multiple N (1 to 64) and
//      --pci-io-tpl TPL (application, callback, notify, high-level or 4..31):
//      how the PCI I/O event brings PCI I/O, as dxesim plays it.
//    Numbers as dxesim reads them (0x.. hex, 0.. octal, decimal). Anything else
//    gives the failure marker, a reason and a reset.
// 2. Files. The driver is \BoardPolicyDxe.efi on the FAT volume the harness
//    was loaded from (its LoadedImage DeviceHandle), else on the first simple
//    file system that holds it; --setup files are found the same way (a name
//    relative to the volume's root, e.g. setup100.bin).
// 3. Console framing over ConOut, with the markers of console_markers.h:
//    the begin line, the JSON document (line breaks between tokens, lines
//    under 200 characters), the end line, the done line, then
//    ResetSystem(EfiResetCold). Any harness failure: the failure marker, a
//    one-line reason and the reset.
// 4. The JSON has the sections, keys and value conventions of dxesim --json
//    for what both can know (report.cpp): pointers as numbers, GUIDs by
//    dxesim's names, phases by dxesim's names, notify functions with their
//    image_offset. "image" holds only path, base, handle and size. The
//    "call_log" is every call the driver made, in order, as dxesim's:
//    {service, phase, tpl, depth, args: [{value, guid?, text?}], outputs:
//    [values], status}. The firmware's own Exit at the end of StartImage is
//    not the driver's and is not logged.
#include "qemu/harness/scenario_options.h"

#include "driver/driver.h"
#include "platform/services.h"

namespace harness {

namespace {

struct Word {
  const CHAR16 *Text;
  UINTN Units;

  BOOLEAN Is(const char *Ascii) const {
    UINTN Index = 0;
    for (; Index < Units; Index++) {
      if (Ascii[Index] == 0 || Ascii[Index] != Text[Index]) return FALSE;
    }
    return Ascii[Index] == 0;
  }
};

class Words {
public:
  Words(const CHAR16 *Text, UINTN Units) : Text_(Text), Units_(Text16Length(Text, Units)) {}

  BOOLEAN Next(Word *Out) {
    while (At_ < Units_ && IsSpace(Text_[At_]))
      At_++;
    if (At_ == Units_) return FALSE;
    UINTN Start = At_;
    while (At_ < Units_ && !IsSpace(Text_[At_]))
      At_++;
    *Out = Word{Text_ + Start, At_ - Start};
    return TRUE;
  }

private:
  static BOOLEAN IsSpace(CHAR16 Unit) { return Unit == u' ' || Unit == u'\t'; }
  const CHAR16 *Text_;
  UINTN Units_;
  UINTN At_ = 0;
};

constexpr const char *GcdTypeNames[] = {"nonexistent", "reserved",      "system-memory", "mmio",
                                        "persistent",  "more-reliable", "unaccepted"};
static_assert(sizeof(GcdTypeNames) / sizeof(GcdTypeNames[0]) == 7, "one name per GCD type");

BOOLEAN Fail(TextBuffer *Error, const char *Reason, const Word *About = nullptr) {
  Error->Clear();
  Error->Append(Reason);
  if (About != nullptr) {
    Error->Append(" '");
    Error->AppendText16(About->Text, About->Units);
    Error->Append("'");
  }
  return FALSE;
}

BOOLEAN SplitPair(const Word &Pair, Word *Left, Word *Right) {
  for (UINTN Index = 0; Index < Pair.Units; Index++) {
    if (Pair.Text[Index] != u'=') continue;
    if (Index == 0 || Index + 1 == Pair.Units) return FALSE;
    *Left = Word{Pair.Text, Index};
    *Right = Word{Pair.Text + Index + 1, Pair.Units - Index - 1};
    return TRUE;
  }
  return FALSE;
}

BOOLEAN ParseWindowBase(const Word &Text, UINT64 *Base, TextBuffer *Error) {
  if (!ParseNumber(Text.Text, Text.Units, Base)) return Fail(Error, "not a number:", &Text);
  for (const RUNTIME_MMIO_ENTRY &Row : mRuntimeMmioTable) {
    if (Row.BaseAddress == *Base) return TRUE;
  }
  return Fail(Error, "not the base of an MMIO window:", &Text);
}

BOOLEAN ParseGcdType(const Word &Text, EFI_GCD_MEMORY_TYPE *Type, TextBuffer *Error) {
  for (EFI_GCD_MEMORY_TYPE Candidate = 0; Candidate < 7; Candidate++) {
    if (Text.Is(GcdTypeNames[Candidate])) {
      *Type = Candidate;
      return TRUE;
    }
  }
  UINT64 Value;
  if (!ParseNumber(Text.Text, Text.Units, &Value)) return Fail(Error, "not a GCD type:", &Text);
  if (Value >= 7) return Fail(Error, "not a PI GCD memory type:", &Text);
  *Type = static_cast<EFI_GCD_MEMORY_TYPE>(Value);
  return TRUE;
}

// A status by its dxesim name.
BOOLEAN ParseStatusName(const Word &Text, EFI_STATUS *Status) {
  for (UINT64 Code = 0; Code < 64; Code++) {
    const EFI_STATUS Candidates[] = {Code, EFI_ERROR_BIT | Code, EFI_NOT_AVAILABLE_YET};
    for (EFI_STATUS Candidate : Candidates) {
      const char *Name = StatusName(Candidate);
      if (Name[0] == 'E' && Text.Is(Name)) {
        *Status = Candidate;
        return TRUE;
      }
    }
  }
  return FALSE;
}

BOOLEAN ParseCallFault(const Word &Text, CallFault *Fault, TextBuffer *Error) {
  Word Parts[3];
  UINTN Count = 0, Start = 0;
  for (UINTN Index = 0; Index <= Text.Units; Index++) {
    if (Index < Text.Units && Text.Text[Index] != u':') continue;
    if (Count == 3) return Fail(Error, "--fail-call wants SERVICE:N[:STATUS]:", &Text);
    Parts[Count++] = Word{Text.Text + Start, Index - Start};
    Start = Index + 1;
  }
  if (Count < 2) return Fail(Error, "--fail-call wants SERVICE:N[:STATUS]:", &Text);
  platform::Service Id;
  if (!platform::FindService(Parts[0].Text, Parts[0].Units, &Id))
    return Fail(Error, "--fail-call: unknown service", &Parts[0]);
  Fault->Id = Id;
  if (!ParseNumber(Parts[1].Text, Parts[1].Units, &Fault->N))
    return Fail(Error, "--fail-call call number is not a number:", &Parts[1]);
  if (Fault->N == 0) return Fail(Error, "--fail-call counts calls from 1");
  Fault->Status = EFI_OUT_OF_RESOURCES;
  if (Count == 3 && !ParseStatusName(Parts[2], &Fault->Status) &&
      !ParseNumber(Parts[2].Text, Parts[2].Units, &Fault->Status))
    return Fail(Error, "--fail-call status is not a number:", &Parts[2]);
  return TRUE;
}

// A TPL by its dxesim name or as a number from TPL_APPLICATION to TPL_HIGH_LEVEL.
BOOLEAN ParseTpl(const Word &Text, EFI_TPL *Tpl, TextBuffer *Error) {
  static constexpr struct {
    const char *Name;
    EFI_TPL Tpl;
  } Names[] = {{"application", TPL_APPLICATION},
               {"callback", TPL_CALLBACK},
               {"notify", TPL_NOTIFY},
               {"high-level", TPL_HIGH_LEVEL}};
  for (const auto &Name : Names) {
    if (!Text.Is(Name.Name)) continue;
    *Tpl = Name.Tpl;
    return TRUE;
  }
  if (!ParseNumber(Text.Text, Text.Units, Tpl)) return Fail(Error, "TPL is not a number:", &Text);
  if (*Tpl < TPL_APPLICATION || *Tpl > TPL_HIGH_LEVEL)
    return Fail(Error, "TPL is outside 4..31:", &Text);
  return TRUE;
}

constexpr const char PciIoWaysExclusive[] = "--pci-io-reinstall excludes --pci-io-multiple";

BOOLEAN ParsePciIoCount(const Word &Text, Scenario *Out, TextBuffer *Error) {
  UINT64 Count;
  if (!ParseNumber(Text.Text, Text.Units, &Count))
    return Fail(Error, "--pci-io-multiple is not a number:", &Text);
  if (Count == 0 || Count > MaxPciIoInstances)
    return Fail(Error, "--pci-io-multiple takes 1 to 64 instances");
  if (Out->PciIoHow == PciIoWay::Reinstall) return Fail(Error, PciIoWaysExclusive);
  Out->PciIoHow = PciIoWay::InstallMultiple;
  Out->PciIoCount = Count;
  return TRUE;
}

BOOLEAN SetArrival(const Word &Name, Arrival When, Scenario *Out, BOOLEAN *Named,
                   TextBuffer *Error) {
  for (UINT8 Protocol = 0; Protocol < BootProtocolCount; Protocol++) {
    if (!Name.Is(BootProtocolName(static_cast<BootProtocol>(Protocol)))) continue;
    if (Named[Protocol] && Out->Arrivals[Protocol] != When)
      return Fail(Error, "--without and --late both name", &Name);
    Named[Protocol] = TRUE;
    Out->Arrivals[Protocol] = When;
    return TRUE;
  }
  return Fail(Error, "unknown protocol", &Name);
}

BOOLEAN CopyName(const Word &Value, CHAR16 *Target, UINTN *Units, TextBuffer *Error) {
  if (Value.Units > Scenario::NameCapacity) return Fail(Error, "name too long:", &Value);
  CopyBytes(Target, Value.Text, Value.Units * sizeof(CHAR16));
  Target[Value.Units] = 0;
  *Units = Value.Units;
  return TRUE;
}

// The options that take a value.
BOOLEAN ApplyValue(const Word &Option, const Word &Value, Scenario *Out, BOOLEAN *Named,
                   TextBuffer *Error) {
  if (Option.Is("--board")) return CopyName(Value, Out->Board, &Out->BoardUnits, Error);
  if (Option.Is("--without")) return SetArrival(Value, Arrival::Never, Out, Named, Error);
  if (Option.Is("--late")) return SetArrival(Value, Arrival::AfterEntry, Out, Named, Error);
  if (Option.Is("--setup")) return CopyName(Value, Out->SetupFile, &Out->SetupFileUnits, Error);
  Word Left, Right;
  if (Option.Is("--setup-byte")) {
    if (!SplitPair(Value, &Left, &Right)) return Fail(Error, "--setup-byte wants A=B:", &Value);
    if (Out->PatchCount == Scenario::MaxPatches) return Fail(Error, "too many --setup-byte");
    SetupBytePatch &Patch = Out->Patches[Out->PatchCount++];
    if (!ParseNumber(Left.Text, Left.Units, &Patch.Offset))
      return Fail(Error, "Setup offset is not a number:", &Left);
    if (!ParseNumber(Right.Text, Right.Units, &Patch.Value))
      return Fail(Error, "Setup byte value is not a number:", &Right);
    if (Patch.Value > 0xFF) return Fail(Error, "Setup byte value does not fit a byte:", &Right);
    return TRUE;
  }
  if (Option.Is("--gcd-preset-type")) {
    if (!SplitPair(Value, &Left, &Right))
      return Fail(Error, "--gcd-preset-type wants A=B:", &Value);
    if (Out->Gcd.TypeCount == platform::GcdPresets::MaxPresets)
      return Fail(Error, "too many GCD presets");
    platform::GcdTypePreset &Preset = Out->Gcd.Types[Out->Gcd.TypeCount++];
    return ParseWindowBase(Left, &Preset.Base, Error) && ParseGcdType(Right, &Preset.Type, Error);
  }
  if (Option.Is("--fail-alloc")) {
    if (!ParseNumber(Value.Text, Value.Units, &Out->FailAllocation))
      return Fail(Error, "--fail-alloc is not a number:", &Value);
    if (Out->FailAllocation == 0) return Fail(Error, "--fail-alloc counts from 1");
    return TRUE;
  }
  if (Option.Is("--fail-call")) {
    if (Out->FailCallCount == Scenario::MaxFaults) return Fail(Error, "too many --fail-call");
    return ParseCallFault(Value, &Out->FailCalls[Out->FailCallCount++], Error);
  }
  if (Option.Is("--gcd-preset-owned")) {
    if (Out->Gcd.OwnedCount == platform::GcdPresets::MaxPresets)
      return Fail(Error, "too many GCD presets");
    return ParseWindowBase(Value, &Out->Gcd.Owned[Out->Gcd.OwnedCount++], Error);
  }
  if (Option.Is("--pci-io-multiple")) return ParsePciIoCount(Value, Out, Error);
  if (Option.Is("--pci-io-tpl")) return ParseTpl(Value, &Out->PciIoTpl, Error);
  return Fail(Error, "unknown option", &Option);
}

constexpr const char *ValueOptions[] = {
    "--board",           "--without",          "--late",       "--setup",     "--setup-byte",
    "--gcd-preset-type", "--gcd-preset-owned", "--fail-alloc", "--fail-call", "--pci-io-multiple",
    "--pci-io-tpl"};
// The options with a value that may be given once; dxesim refuses a second.
constexpr const char *SingleOptions[] = {"--board", "--setup", "--fail-alloc", "--pci-io-multiple",
                                         "--pci-io-tpl"};
constexpr UINTN SingleOptionCount = sizeof(SingleOptions) / sizeof(SingleOptions[0]);

BOOLEAN TakesValue(const Word &Option) {
  for (const char *Name : ValueOptions) {
    if (Option.Is(Name)) return TRUE;
  }
  return FALSE;
}

// FALSE when a single option comes a second time.
BOOLEAN FirstTimeGiven(const Word &Option, BOOLEAN *Given) {
  for (UINTN Index = 0; Index < SingleOptionCount; Index++) {
    if (!Option.Is(SingleOptions[Index])) continue;
    if (Given[Index]) return FALSE;
    Given[Index] = TRUE;
  }
  return TRUE;
}

BOOLEAN ApplyFlag(const Word &Option, Scenario *Out, TextBuffer *Error) {
  if (Option.Is("--no-setup")) {
    Out->NoSetup = TRUE;
  } else if (Option.Is("--gcd-hole-no-uc")) {
    Out->Gcd.HoleWithoutUc = TRUE;
  } else if (Option.Is("--no-dxe-services")) {
    Out->WithoutDxeServices = TRUE;
  } else if (Option.Is("--pci-io-reinstall")) {
    if (Out->PciIoHow == PciIoWay::InstallMultiple) return Fail(Error, PciIoWaysExclusive);
    Out->PciIoHow = PciIoWay::Reinstall;
  } else {
    return Fail(Error, "unknown option", &Option);
  }
  return TRUE;
}

// "--opt=VALUE" splits at its first '='.
BOOLEAN SplitInline(const Word &Item, Word *Option, Word *Value) {
  for (UINTN Index = 2; Index < Item.Units; Index++) {
    if (Item.Text[Index] != u'=') continue;
    *Option = Word{Item.Text, Index};
    *Value = Word{Item.Text + Index + 1, Item.Units - Index - 1};
    return TRUE;
  }
  return FALSE;
}

} // namespace

BOOLEAN ParseScenario(const CHAR16 *Text, UINTN Units, Scenario *Out, TextBuffer *Error) {
  platform::DefaultScenario(Out);
  BOOLEAN Named[BootProtocolCount] = {};
  BOOLEAN Given[SingleOptionCount] = {};
  Words List(Text, Units);
  Word Item;
  while (List.Next(&Item)) {
    Word Option = Item, Value;
    BOOLEAN Inline = SplitInline(Item, &Option, &Value);
    if (!TakesValue(Option)) {
      if (Inline) return Fail(Error, "option takes no value:", &Item);
      if (!ApplyFlag(Option, Out, Error)) return FALSE;
      continue;
    }
    if (!Inline && !List.Next(&Value)) return Fail(Error, "option wants a value:", &Option);
    if (!FirstTimeGiven(Option, Given)) return Fail(Error, "option given twice:", &Option);
    if (!ApplyValue(Option, Value, Out, Named, Error)) return FALSE;
  }
  if (Out->NoSetup && (Out->SetupFileUnits != 0 || Out->PatchCount != 0))
    return Fail(Error, "--no-setup excludes --setup and --setup-byte");
  return TRUE;
}

BOOLEAN ApplySetupPatches(const Scenario &Setup, UINT8 *Data, UINTN Size, TextBuffer *Error) {
  for (UINTN Index = 0; Index < Setup.PatchCount; Index++) {
    const SetupBytePatch &Patch = Setup.Patches[Index];
    if (Patch.Offset >= Size) {
      Error->Clear();
      Error->Append("Setup offset ");
      Error->AppendDecimal(Patch.Offset);
      Error->Append(" is past the Setup data");
      return FALSE;
    }
    Data[Patch.Offset] = static_cast<UINT8>(Patch.Value);
  }
  return TRUE;
}

} // namespace harness
