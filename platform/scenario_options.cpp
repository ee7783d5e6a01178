/*
 * Turns option text into a Scenario and patches Setup data from the result. ParseScenarioOptions
 * cuts the text into words, looks each option up in the ScenarioOptions table and hands it with
 * its value to a ScenarioReader, which writes straight into the caller's Scenario. Apply runs once
 * per option in the order given, then Finish checks what depends on the whole list. The first
 * refusal ends the parse with its reason in Error and leaves the Scenario partly filled.
 * ApplySetupPatches comes after that, once the Setup data and its size are known.
 */
#include "platform/scenario_options.h"

#include "platform/ascii_name.h"

namespace platform {

namespace {

// "Reason (at most N)", as the Scenario's fixed tables bind both firmwares.
BOOLEAN RefuseOverCapacity(TextBuffer *Error, const char *Reason, UINTN Capacity) {
  Refuse(Error, Reason);
  Error->Append(" (at most ");
  Error->AppendDecimal(Capacity);
  Error->Append(")");
  return FALSE;
}

// Target must have room for Capacity + 1 units, the last for the terminator. The length is checked
// before anything is written, so a refused value leaves Target and Units as they were: a board
// name of 64 units fits, one of 65 is refused.
BOOLEAN CopyName(OptionText Value, const char *Option, UINTN Capacity, CHAR16 *Target, UINTN *Units,
                 TextBuffer *Error) {
  if (Value.Units > Capacity) {
    Refuse(Error, Option);
    Error->Append(" takes at most ");
    Error->AppendDecimal(Capacity);
    Error->Append(" UTF-16 code units");
    return FALSE;
  }
  for (UINTN Index = 0; Index < Value.Units; Index++)
    Target[Index] = Value.Text[Index];
  Target[Value.Units] = 0;
  *Units = Value.Units;
  return TRUE;
}

constexpr const char PciIoWaysExclusive[] = "--pci-io-reinstall excludes --pci-io-multiple";

// The words of an option list, apart by spaces or tabs.
class Words {
public:
  // Fixes the length once, at the terminator or at Units, whichever comes first, so Next needs to
  // test only one bound.
  Words(const CHAR16 *Text, UINTN Units) : Text_(Text), Units_(0) {
    while (Units_ < Units && Text[Units_] != 0)
      Units_++;
  }

  // The word handed out is a view into the caller's text, not a copy, and has no terminator of its
  // own. Trailing blanks yield no empty word.
  BOOLEAN Next(OptionText *Out) {
    while (At_ < Units_ && IsSpace(Text_[At_]))
      At_++;
    if (At_ == Units_) return FALSE;
    const UINTN Start = At_;
    while (At_ < Units_ && !IsSpace(Text_[At_]))
      At_++;
    *Out = OptionText{Text_ + Start, At_ - Start};
    return TRUE;
  }

private:
  static BOOLEAN IsSpace(CHAR16 Unit) { return Unit == u' ' || Unit == u'\t'; }
  const CHAR16 *Text_;
  UINTN Units_;
  UINTN At_ = 0;
};

// "--opt=VALUE" splits at its first '='.
BOOLEAN SplitInline(OptionText Word, OptionText *Name, OptionText *Value) {
  // Starts past the two leading dashes. Only the first '=' splits, so "--setup-byte=5=7" gives the
  // name "--setup-byte" and the value "5=7", which SplitPair then takes apart.
  for (UINTN Index = 2; Index < Word.Units; Index++) {
    if (Word.Text[Index] != u'=') continue;
    *Name = OptionText{Word.Text, Index};
    *Value = OptionText{Word.Text + Index + 1, Word.Units - Index - 1};
    return TRUE;
  }
  // Name and Value stay untouched here; the caller has preset them for a word without '='.
  return FALSE;
}

BOOLEAN RefuseOption(TextBuffer *Error, const char *Option, const char *Reason) {
  Refuse(Error, Option);
  Error->Append(Reason);
  return FALSE;
}

} // namespace

const ScenarioOption *FindScenarioOption(const CHAR16 *Name, UINTN Units) {
  for (const ScenarioOption &Option : ScenarioOptions) {
    if (SpellsName(Name, Units, Option.Name)) return &Option;
  }
  return nullptr;
}

// Named_ and Given_ start all FALSE and remember what this list has said, so each option list
// needs a reader of its own.
ScenarioReader::ScenarioReader(Scenario *Out) : Out_(Out), Named_(), Given_() {
  DefaultScenario(Out);
}

BOOLEAN ScenarioReader::Apply(const ScenarioOption &Option, OptionText Value, TextBuffer *Error) {
  const UINTN Index = static_cast<UINTN>(Option.Id);
  // Flags leave before the Given_ check, which is why repeating one is harmless.
  if (Option.ValueName == nullptr) return ApplyFlag(Option.Id, Error);
  if (Given_[Index] && !Option.Repeatable) {
    Refuse(Error, Option.Name);
    Error->Append(" given twice");
    return FALSE;
  }
  // Set before the value is read, so an option whose value is refused still counts as given.
  Given_[Index] = TRUE;
  switch (Option.Id) {
  case ScenarioOptionId::Board:
    return CopyName(Value, Option.Name, Scenario::NameCapacity, Out_->Board, &Out_->BoardUnits,
                    Error);
  case ScenarioOptionId::Without:
    return SetArrival(Option, Value, Arrival::Never, Error);
  case ScenarioOptionId::Late:
    return SetArrival(Option, Value, Arrival::AfterEntry, Error);
  case ScenarioOptionId::Setup:
    return CopyName(Value, Option.Name, Scenario::SetupFileCapacity, Out_->SetupFile,
                    &Out_->SetupFileUnits, Error);
  case ScenarioOptionId::SetupByte:
    return AddPatch(Value, Error);
  case ScenarioOptionId::GcdPresetType:
    return AddGcdType(Value, Error);
  case ScenarioOptionId::GcdPresetOwned:
    // The count is also the index of the next free slot, so a full table must be refused before
    // that slot is addressed.
    if (Out_->Gcd.OwnedCount == GcdPresets::MaxPresets)
      return RefuseOverCapacity(Error, "too many GCD presets", GcdPresets::MaxPresets);
    if (!ReadWindowBase(Value, Option.Name, &Out_->Gcd.Owned[Out_->Gcd.OwnedCount], Error))
      return FALSE;
    // Counted only after the base was read: a refused value may leave something in the slot, but
    // it stays outside the count.
    Out_->Gcd.OwnedCount++;
    return TRUE;
  case ScenarioOptionId::FailAlloc:
    if (!ReadNumber(Value, Option.Name, &Out_->FailAllocation, Error)) return FALSE;
    // Zero in FailAllocation means that no allocation fails, so it cannot be accepted as a call
    // number.
    if (Out_->FailAllocation == 0) return Refuse(Error, "--fail-alloc counts from 1");
    return TRUE;
  case ScenarioOptionId::FailCall:
    return AddCallFault(Value, Error);
  case ScenarioOptionId::PciIoMultiple:
    return SetPciIoCount(Value, Error);
  case ScenarioOptionId::PciIoTpl:
    return ReadTpl(Value, &Out_->PciIoTpl, Error);
  default:
    break;
  }
  return Refuse(Error, "unknown option", &Value);
}

BOOLEAN ScenarioReader::ApplyFlag(ScenarioOptionId Id, TextBuffer *Error) {
  switch (Id) {
  case ScenarioOptionId::NoSetup:
    Out_->NoSetup = TRUE;
    return TRUE;
  case ScenarioOptionId::GcdHoleNoUc:
    Out_->Gcd.HoleWithoutUc = TRUE;
    return TRUE;
  case ScenarioOptionId::NoDxeServices:
    Out_->WithoutDxeServices = TRUE;
    return TRUE;
  case ScenarioOptionId::PciIoReinstall:
    // SetPciIoCount makes the same check from its side, so the two options exclude each other in
    // either order.
    if (Out_->PciIoHow == PciIoWay::InstallMultiple) return Refuse(Error, PciIoWaysExclusive);
    Out_->PciIoHow = PciIoWay::Reinstall;
    return TRUE;
  default:
    break;
  }
  return Refuse(Error, "not a flag");
}

BOOLEAN ScenarioReader::SetArrival(const ScenarioOption &Option, OptionText Name, Arrival When,
                                   TextBuffer *Error) {
  BootProtocol Protocol;
  if (!FindBootProtocol(Name.Text, Name.Units, &Protocol)) {
    Refuse(Error, Option.Name);
    Error->Append(": unknown protocol '");
    Error->AppendText16(Name.Text, Name.Units);
    Error->Append("' (");
    for (UINTN Index = 0; Index < BootProtocolCount; Index++) {
      if (Index != 0) Error->Append(", ");
      Error->Append(BootProtocolName(AllBootProtocols[Index]));
    }
    Error->Append(")");
    return FALSE;
  }
  const UINTN Index = IndexOf(Protocol);
  // Named_ tells an arrival the list asked for from the default BeforeEntry. "--late pcd" twice
  // passes, since both ask for the same arrival; "--without pcd --late pcd" is refused.
  if (Named_[Index] && Out_->Arrivals[Index] != When)
    return Refuse(Error, "--without and --late both name", &Name);
  Named_[Index] = TRUE;
  Out_->Arrivals[Index] = When;
  return TRUE;
}

BOOLEAN ScenarioReader::AddPatch(OptionText Value, TextBuffer *Error) {
  OptionText Offset, Byte;
  if (!SplitPair(Value, &Offset, &Byte))
    return Refuse(Error, "--setup-byte wants A=B, got", &Value);
  if (Out_->PatchCount == Scenario::MaxPatches)
    return RefuseOverCapacity(Error, "too many --setup-byte", Scenario::MaxPatches);
  // Filled in place and counted only at the end, so a refusal on the way adds no patch. The offset
  // is not compared with the Setup size here; ApplySetupPatches does that when it has the data.
  SetupBytePatch &Patch = Out_->Patches[Out_->PatchCount];
  if (!ReadNumber(Offset, "Setup offset", &Patch.Offset, Error)) return FALSE;
  if (!ReadNumber(Byte, "Setup byte value", &Patch.Value, Error)) return FALSE;
  // The value is read as 64 bits, so the range is checked here: 255 passes, 256 is refused.
  // ApplySetupPatches relies on this when it narrows the value to a byte.
  if (Patch.Value > 0xFF) {
    Refuse(Error, "Setup byte value", &Byte);
    Error->Append(" does not fit a byte");
    return FALSE;
  }
  Out_->PatchCount++;
  return TRUE;
}

BOOLEAN ScenarioReader::AddGcdType(OptionText Value, TextBuffer *Error) {
  OptionText Base, Type;
  if (!SplitPair(Value, &Base, &Type))
    return Refuse(Error, "--gcd-preset-type wants A=B, got", &Value);
  if (Out_->Gcd.TypeCount == GcdPresets::MaxPresets)
    return RefuseOverCapacity(Error, "too many GCD presets", GcdPresets::MaxPresets);
  // As with the patches, the entry counts only once both its base and its type have been read.
  GcdTypePreset &Preset = Out_->Gcd.Types[Out_->Gcd.TypeCount];
  if (!ReadWindowBase(Base, "--gcd-preset-type", &Preset.Base, Error)) return FALSE;
  if (!ReadGcdType(Type, &Preset.Type, Error)) return FALSE;
  Out_->Gcd.TypeCount++;
  return TRUE;
}

// SERVICE:N[:STATUS]
BOOLEAN ScenarioReader::AddCallFault(OptionText Value, TextBuffer *Error) {
  OptionText Parts[3];
  UINTN Count = 0, Start = 0;
  // Runs one step past the last unit so that the end of the text closes the last part as a colon
  // would. "RegisterProtocolNotify:2" has 24 units: the colon at 22 closes the service name, and
  // Index 24 closes "2".
  for (UINTN Index = 0; Index <= Value.Units; Index++) {
    if (Index < Value.Units && Value.Text[Index] != u':') continue;
    // Tested before the store, since a fourth part would land outside Parts.
    if (Count == 3) return Refuse(Error, "--fail-call wants SERVICE:N[:STATUS], got", &Value);
    Parts[Count++] = OptionText{Value.Text + Start, Index - Start};
    Start = Index + 1;
  }
  if (Count < 2) return Refuse(Error, "--fail-call wants SERVICE:N[:STATUS], got", &Value);
  if (Out_->FailCallCount == Scenario::MaxFaults)
    return RefuseOverCapacity(Error, "too many --fail-call", Scenario::MaxFaults);
  CallFault &Fault = Out_->FailCalls[Out_->FailCallCount];
  if (!FindService(Parts[0].Text, Parts[0].Units, &Fault.Id)) {
    Refuse(Error, "--fail-call: unknown service", &Parts[0]);
    Error->Append(" (a boot, runtime, DXE or protocol service as UEFI spells it)");
    return FALSE;
  }
  if (!ReadNumber(Parts[1], "--fail-call call number", &Fault.N, Error)) return FALSE;
  if (Fault.N == 0) return Refuse(Error, "--fail-call counts calls from 1");
  // Stands when the STATUS part is absent; "SERVICE:N:" does have a third part, an empty one,
  // which goes to ReadStatus.
  Fault.Status = EFI_OUT_OF_RESOURCES;
  if (Count == 3 && !ReadStatus(Parts[2], "--fail-call status", &Fault.Status, Error)) return FALSE;
  Out_->FailCallCount++;
  return TRUE;
}

BOOLEAN ScenarioReader::SetPciIoCount(OptionText Value, TextBuffer *Error) {
  // Read into a local first, so a count out of range or a clash with --pci-io-reinstall leaves the
  // Scenario's PCI I/O fields alone.
  UINT64 Count;
  if (!ReadNumber(Value, "--pci-io-multiple", &Count, Error)) return FALSE;
  if (Count == 0 || Count > MaxPciIoInstances)
    return Refuse(Error, "--pci-io-multiple takes 1 to 64 instances");
  if (Out_->PciIoHow == PciIoWay::Reinstall) return Refuse(Error, PciIoWaysExclusive);
  Out_->PciIoHow = PciIoWay::InstallMultiple;
  Out_->PciIoCount = Count;
  return TRUE;
}

// These options may come in any order, so their clash can be judged only after the last one. An
// empty --setup value leaves SetupFileUnits at 0 and counts as no file.
BOOLEAN ScenarioReader::Finish(TextBuffer *Error) const {
  if (Out_->NoSetup && (Out_->SetupFileUnits != 0 || Out_->PatchCount != 0))
    return Refuse(Error, "--no-setup excludes --setup and --setup-byte");
  return TRUE;
}

// A value word of its own is no option: "--board --late pcd" lacks the board,
// as a command line does.
BOOLEAN ParseScenarioOptions(const CHAR16 *Text, UINTN Units, Scenario *Out, TextBuffer *Error) {
  // The constructor resets *Out to the defaults, so nothing the caller put there before survives.
  ScenarioReader Reader(Out);
  Words List(Text, Units);
  OptionText Word;
  while (List.Next(&Word)) {
    // Name starts as the whole word because SplitInline changes it only when it finds an '='.
    OptionText Name = Word, Value{nullptr, 0};
    const BOOLEAN Inline = SplitInline(Word, &Name, &Value);
    const ScenarioOption *Option = FindScenarioOption(Name.Text, Name.Units);
    if (Option == nullptr) return Refuse(Error, "unknown option", &Name);
    if (Option->ValueName == nullptr && Inline)
      return RefuseOption(Error, Option->Name, " takes no value");
    // The next word is the value whatever it spells, as dxesim's command line takes it.
    if (Option->ValueName != nullptr && !Inline && !List.Next(&Value))
      return RefuseOption(Error, Option->Name, " wants a value");
    if (!Reader.Apply(*Option, Value, Error)) return FALSE;
  }
  return Reader.Finish(Error);
}

BOOLEAN ApplySetupPatches(const Scenario &Setup, UINT8 *Data, UINTN Size, TextBuffer *Error) {
  // Every offset is checked before the first write, so one bad patch leaves Data whole. With a
  // Size of 0 any patch is refused; with no patches Data is not touched.
  for (UINTN Index = 0; Index < Setup.PatchCount; Index++) {
    const SetupBytePatch &Patch = Setup.Patches[Index];
    if (Patch.Offset < Size) continue;
    Error->Clear();
    Error->Append("Setup offset ");
    Error->AppendDecimal(Patch.Offset);
    Error->Append(" is past the ");
    Error->AppendDecimal(Size);
    Error->Append("-byte Setup data");
    return FALSE;
  }
  // Patches go in list order, so of two at the same offset the later one wins.
  for (UINTN Index = 0; Index < Setup.PatchCount; Index++)
    Data[Setup.Patches[Index].Offset] = static_cast<UINT8>(Setup.Patches[Index].Value);
  return TRUE;
}

} // namespace platform
