// The firmware storage reader over arbitrary bytes, read as a volume, as a
// lone FFS file and as a DEPEX. A refusal gives one line; whatever is
// accepted must keep every promise the layouts make (sizes inside their
// containers, alignment, sums), a DEPEX must encode back to its bytes and
// evaluate as a tree-walking reference does, and a driver file must give
// the sections it was read from.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sim/depex.h"
#include "sim/ffs_reader.h"
#include "sim/firmware.h"

namespace {

void CheckRefusal(const std::string &Error) {
  FUZZ_CHECK(!Error.empty());
  FUZZ_CHECK(Error.find('\n') == std::string::npos);
}

// The reference: the expression as a tree, walked from its last value back.
bool TreeValue(const std::vector<sim::DepexOp> &Ops, size_t *At,
               const sim::ProtocolPresence &Present) {
  // At counts the operators not yet consumed, so running out here means an operator lacked an
  // operand in an expression the parser had accepted.
  FUZZ_CHECK(*At > 0);
  const sim::DepexOp &Op = Ops[--*At];
  switch (Op.Opcode) {
  case EFI_DEP_PUSH:
    return Present(Op.Guid);
  case EFI_DEP_TRUE:
    return true;
  case EFI_DEP_FALSE:
    return false;
  case EFI_DEP_NOT:
    return !TreeValue(Ops, At, Present);
  case EFI_DEP_AND:
  case EFI_DEP_OR: {
    // Walking backwards meets the right operand first. Both operands go into locals before they
    // are combined, because a short-circuit would leave one subtree unread and At pointing into
    // it. For PUSH A, PUSH B, NOT, AND, END the walk starts with At 4, reads AND at 3, NOT and B
    // at 2 and 1, then A at 0.
    const bool Right = TreeValue(Ops, At, Present);
    const bool Left = TreeValue(Ops, At, Present);
    return Op.Opcode == EFI_DEP_AND ? Left && Right : Left || Right;
  }
  default:
    FUZZ_CHECK(false && "no value from this opcode");
    return false;
  }
}

void CheckDepex(const uint8_t *Data, size_t Size, uint8_t Seed) {
  sim::Depex Expression;
  std::string Error;
  if (!sim::ParseDepex(Data, Size, &Expression, &Error)) {
    CheckRefusal(Error);
    return;
  }
  FUZZ_CHECK(sim::EncodeDepex(Expression) == std::vector<uint8_t>(Data, Data + Size));
  FUZZ_CHECK(!Expression.Ops.empty() && Expression.Ops.back().Opcode == EFI_DEP_END);
  FUZZ_CHECK(!sim::FormatDepex(Expression).empty());
  // The answer depends on three low bits only, so a GUID gets the same answer in each evaluation,
  // and a Seed with its low bit flipped inverts them all. With Data1 odd, Data4[7] even and Seed 0
  // the protocol is present; with Seed 1 it is absent.
  const sim::ProtocolPresence Present = [Seed](const EFI_GUID &Guid) {
    return ((Guid.Data1 ^ Guid.Data4[7] ^ Seed) & 1) != 0;
  };
  const EFI_DEP_OPCODE First = Expression.Ops.front().Opcode;
  const sim::DepexVerdict Verdict = sim::EvaluateDepex(Expression, Present);
  // These opcodes name a file and yield no value, so the check must return before TreeValue, which
  // aborts on them.
  if (First == EFI_DEP_BEFORE || First == EFI_DEP_AFTER) {
    FUZZ_CHECK(Expression.Ops.size() == 2);
    FUZZ_CHECK(Verdict.Outcome == sim::DepexOutcome::AwaitsFile);
    return;
  }
  size_t At = Expression.Ops.size() - 1; // before END
  const bool Value = TreeValue(Expression.Ops, &At, Present);
  // The walk must use up the whole expression. A leading SOR is no operand and stays behind at
  // index 0, hence one operator left in that case.
  FUZZ_CHECK(At == (First == EFI_DEP_SOR ? 1u : 0u));
  if (First == EFI_DEP_SOR) {
    FUZZ_CHECK(Verdict.Outcome == sim::DepexOutcome::AwaitsSchedule);
    const sim::DepexVerdict Scheduled = sim::EvaluateDepex(Expression, Present, true);
    // SOR holds the driver back whatever its expression says; only with the third argument true
    // does the value decide the outcome.
    FUZZ_CHECK((Scheduled.Outcome == sim::DepexOutcome::Holds) == Value);
  } else {
    FUZZ_CHECK((Verdict.Outcome == sim::DepexOutcome::Holds) == Value);
  }
  // The listed GUIDs can be put to Present again because its answer rests on the GUID and Seed
  // alone.
  for (const EFI_GUID &Guid : Verdict.Missing)
    FUZZ_CHECK(!Present(Guid));
  for (const EFI_GUID &Guid : Verdict.Present)
    FUZZ_CHECK(Present(Guid));
}

// Start is the first header byte and Container the bytes from there to the end of the enclosing
// data. The size checks come first, since the sums and sections below read up to File.Size.
void CheckFile(const uint8_t *Start, size_t Container, const sim::FileView &File, uint8_t Seed) {
  FUZZ_CHECK(File.Size >= File.HeaderSize && File.Size <= Container);
  FUZZ_CHECK(File.Data == Start + File.HeaderSize && File.DataSize == File.Size - File.HeaderSize);
  // The header sums to 0 with its file checksum and state counted as 0.
  const uint8_t Header =
      static_cast<uint8_t>(sim::Sum8(Start, File.HeaderSize) - Start[17] - Start[23]);
  FUZZ_CHECK(Header == 0);
  // The data and header byte 17 cancel out modulo 256: data summing to 0x30 needs 0xD0 there.
  // Without the attribute the byte is a constant and the data is not summed.
  if (File.Attributes & FFS_ATTRIB_CHECKSUM)
    FUZZ_CHECK(static_cast<uint8_t>(sim::Sum8(File.Data, File.DataSize) + Start[17]) == 0);
  else
    FUZZ_CHECK(Start[17] == FFS_FIXED_CHECKSUM);
  // End is where the previous section stopped. A section may start later, because of alignment
  // padding, but never earlier, which rules out overlap.
  size_t End = File.HeaderSize;
  for (const sim::SectionView &S : File.Sections) {
    FUZZ_CHECK(S.Offset % SectionAlignment == 0 && S.Offset >= End);
    FUZZ_CHECK(S.Size >= S.HeaderSize && S.Offset + S.Size <= File.Size);
    FUZZ_CHECK(S.Body == Start + S.Offset + S.HeaderSize && S.BodySize == S.Size - S.HeaderSize);
    FUZZ_CHECK(sim::SectionTypeName(S.Type) != nullptr);
    End = S.Offset + S.Size;
    if (S.Type == EFI_SECTION_DXE_DEPEX) CheckDepex(S.Body, S.BodySize, Seed);
  }
  sim::DriverFile Driver;
  std::string Error;
  // A well-formed file need not be a usable driver, so a refusal is a valid result here as long as
  // its message is.
  if (!sim::ReadDriverFile(File, &Driver, &Error)) {
    CheckRefusal(Error);
    return;
  }
  FUZZ_CHECK(File.Type == EFI_FV_FILETYPE_DRIVER && !File.Deleted);
  size_t Images = 0;
  for (const sim::SectionView &S : File.Sections) {
    if (S.Type != EFI_SECTION_PE32) continue;
    Images++;
    FUZZ_CHECK(Driver.Image == std::vector<uint8_t>(S.Body, S.Body + S.BodySize));
  }
  // Exactly one PE32 section may exist, otherwise it would be unclear which one Driver.Image came
  // from.
  FUZZ_CHECK(Images == 1);
}

void CheckVolume(const uint8_t *Data, size_t Size, uint8_t Seed) {
  sim::VolumeView Volume;
  std::string Error;
  if (!sim::ReadFirmwareVolume(Data, Size, &Volume, &Error)) {
    CheckRefusal(Error);
    return;
  }
  FUZZ_CHECK(Volume.Length == Size);
  FUZZ_CHECK(Volume.HeaderLength <= Size && sim::Sum16(Data, Volume.HeaderLength) == 0);
  uint64_t Covered = 0;
  // Widening before the multiplication keeps large maps from wrapping: 0x10000 blocks of 0x10000
  // bytes would come to 0 in 32 bits.
  for (const EFI_FV_BLOCK_MAP_ENTRY &Entry : Volume.BlockMap)
    Covered += uint64_t{Entry.NumBlocks} * Entry.Length;
  FUZZ_CHECK(Covered == Size);
  FUZZ_CHECK(Volume.FirstFile >= Volume.HeaderLength && Volume.FirstFile % FileAlignment == 0);
  size_t End = Volume.FirstFile;
  for (const sim::FileView &File : Volume.Files) {
    FUZZ_CHECK(File.Offset % FileAlignment == 0 && File.Offset >= End);
    FUZZ_CHECK(File.ErasePolarity == Volume.ErasePolarity);
    // The container shrinks to what remains after the file's offset, so a file cannot claim bytes
    // past the volume's end.
    CheckFile(Data + File.Offset, Size - File.Offset, File, Seed);
    End = File.Offset + File.Size;
  }
  // From FreeSpace to the end each byte must have the erased value, which follows the volume's
  // polarity.
  FUZZ_CHECK(Volume.FreeSpace >= End && Volume.FreeSpace <= Size);
  const uint8_t Erased = Volume.ErasePolarity ? 0xFF : 0x00;
  for (size_t At = Volume.FreeSpace; At < Size; At++)
    FUZZ_CHECK(Data[At] == Erased);
  sim::DriverFile Driver;
  if (!sim::ReadDriverInput(std::vector<uint8_t>(Data, Data + Size), sim::DriverSource::Volume,
                            &Driver, &Error))
    CheckRefusal(Error);
}

void CheckLoneFile(const uint8_t *Data, size_t Size, uint8_t Seed) {
  sim::FileView File;
  std::string Error;
  if (!sim::ReadLoneFfsFile(Data, Size, &File, &Error)) {
    CheckRefusal(Error);
    return;
  }
  // A lone file has no container to leave room in, so its size must equal the input's exactly.
  FUZZ_CHECK(File.Size == Size && !File.Deleted);
  CheckFile(Data, Size, File, Seed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // An exactly sized copy, so that any read past the end is caught.
  std::unique_ptr<uint8_t[]> Copy(new uint8_t[Size ? Size : 1]);
  if (Size) std::memcpy(Copy.get(), Data, Size);
  // The last byte doubles as the seed for the protocol answers, so the fuzzer can vary them
  // without a separate input field.
  const uint8_t Seed = Size ? Data[Size - 1] : 0;
  CheckVolume(Copy.get(), Size, Seed);
  CheckLoneFile(Copy.get(), Size, Seed);
  CheckDepex(Copy.get(), Size, Seed);
  return 0;
}
