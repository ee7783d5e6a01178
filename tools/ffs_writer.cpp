/*
 * Builds firmware storage from the inside out, each layer returned as a new byte vector that the
 * next one copies in. Body builders make the payloads, BuildSection puts a header before a
 * payload, BuildFfsFile joins sections into a file, and BuildFirmwareVolume lays files into whole
 * blocks. The file and volume builders reserve zeroed header space first and fill it last, because
 * sizes and checksums depend on the finished contents. BoardPolicyFfs runs the chain up to the
 * file for the driver image.
 */
#include "tools/ffs_writer.h"
#include "platform/driver_file.h"
#include "uefi/arch_protocols.h"

#include <cstring>

namespace fvtools {
namespace {

// Stores the low 24 bits, least significant byte first: 0x012345 becomes 45 23 01. Higher bits are
// lost, so callers check the size beforehand.
void Put24(UINT8 Size[3], uint32_t Value) {
  Size[0] = static_cast<UINT8>(Value);
  Size[1] = static_cast<UINT8>(Value >> 8);
  Size[2] = static_cast<UINT8>(Value >> 16);
}

// Copies the object's memory as it stands, so T must be trivially copyable, and its layout and
// byte order are what lands in the output.
template <typename T> void Append(Bytes &Out, const T &Value) {
  const uint8_t *Raw = reinterpret_cast<const uint8_t *>(&Value);
  Out.insert(Out.end(), Raw, Raw + sizeof(T));
}

// The sum wraps modulo 256: F0 + 20 gives 10.
uint8_t Sum8(const uint8_t *Data, size_t Size) {
  uint8_t Sum = 0;
  for (size_t Index = 0; Index < Size; Index++)
    Sum = static_cast<uint8_t>(Sum + Data[Index]);
  return Sum;
}

// Alignment must not be 0. A size already aligned is left alone; size 26 with alignment 4 gains
// two bytes.
void PadTo(Bytes &Out, size_t Alignment, uint8_t Fill) {
  while (Out.size() % Alignment != 0)
    Out.push_back(Fill);
}

} // namespace

Bytes BuildSection(EFI_SECTION_TYPE Type, const Bytes &Body) {
  Bytes Out;
  const size_t Small = sizeof(EFI_COMMON_SECTION_HEADER) + Body.size();
  // The limit counts the header too. It is exclusive because the limit value itself, in the 24-bit
  // field, marks the extended form.
  if (Small < FfsMaxSmallSize) {
    EFI_COMMON_SECTION_HEADER Header;
    Put24(Header.Size, static_cast<uint32_t>(Small));
    Header.Type = Type;
    Append(Out, Header);
  } else {
    EFI_COMMON_SECTION_HEADER2 Header;
    Put24(Header.Common.Size, FfsMaxSmallSize);
    Header.Common.Type = Type;
    // Counts the longer header, not the common one that the test above used.
    Header.ExtendedSize = static_cast<UINT32>(sizeof(Header) + Body.size());
    Append(Out, Header);
  }
  Out.insert(Out.end(), Body.begin(), Body.end());
  return Out;
}

// Writes the low byte of each unit first whatever the host's order: "1.0" becomes 31 00 2E 00 30
// 00 00 00. Empty text gives just the two terminator bytes.
Bytes Ucs2Body(const std::u16string &Text) {
  Bytes Out;
  for (char16_t Unit : Text) {
    Out.push_back(static_cast<uint8_t>(Unit));
    Out.push_back(static_cast<uint8_t>(Unit >> 8));
  }
  Out.push_back(0);
  Out.push_back(0);
  return Out;
}

Bytes VersionBody(uint16_t BuildNumber, const std::u16string &Version) {
  Bytes Out;
  EFI_VERSION_SECTION_BODY Head;
  Head.BuildNumber = BuildNumber;
  Append(Out, Head);
  const Bytes Text = Ucs2Body(Version);
  Out.insert(Out.end(), Text.begin(), Text.end());
  return Out;
}

Bytes DepexBody(const DepexStep *Steps, size_t Count) {
  Bytes Out;
  for (size_t Index = 0; Index < Count; Index++) {
    // The null pointer alone selects the one-byte form; the opcode is not checked against it.
    if (Steps[Index].Guid == nullptr) {
      Out.push_back(Steps[Index].Opcode);
      continue;
    }
    EFI_DEP_GUID_OPERATION Operation;
    Operation.Opcode = Steps[Index].Opcode;
    Operation.Guid = *Steps[Index].Guid;
    Append(Out, Operation);
  }
  return Out;
}

Bytes BuildFfsFile(const EFI_GUID &Name, EFI_FV_FILETYPE Type, const std::vector<Bytes> &Sections,
                   const FileOptions &Options) {
  // The header's space is reserved before any section is added, so the padding below aligns
  // sections from the file's start. Nothing is padded after the last section, and the file size
  // ends with its last byte.
  Bytes Data(sizeof(EFI_FFS_FILE_HEADER), 0);
  for (const Bytes &Section : Sections) {
    PadTo(Data, SectionAlignment, 0);
    Data.insert(Data.end(), Section.begin(), Section.end());
  }
  if (Data.size() > FfsMaxSmallSize) return Bytes();
  EFI_FFS_FILE_HEADER Header;
  Header.Name = Name;
  Header.Type = Type;
  Header.Attributes = Options.ComputedChecksum ? FFS_ATTRIB_CHECKSUM : 0;
  Put24(Header.Size, static_cast<uint32_t>(Data.size()));
  // The header checksum counts the file checksum and the state as 0.
  Header.IntegrityCheck.Header = 0;
  Header.IntegrityCheck.File = 0;
  Header.State = 0;
  // Chosen so that the header's bytes sum to 0 modulo 256: a sum of 37 gives C9, and a sum of 0
  // gives 100, cut to 0. It must be computed before the file checksum and state get their real
  // values.
  Header.IntegrityCheck.Header =
      static_cast<UINT8>(0x100 - Sum8(reinterpret_cast<const uint8_t *>(&Header), sizeof(Header)));
  const size_t DataSize = Data.size() - sizeof(Header);
  // Covers everything after the header, including the padding between sections.
  Header.IntegrityCheck.File =
      Options.ComputedChecksum
          ? static_cast<UINT8>(0x100 - Sum8(Data.data() + sizeof(Header), DataSize))
          : FFS_FIXED_CHECKSUM;
  const EFI_FFS_FILE_STATE Complete =
      EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID;
  // With erase polarity 1 an erased bit reads 1, so a flag is set by clearing its bit: the three
  // flags make 07, stored as F8.
  Header.State = Options.ErasePolarity ? static_cast<EFI_FFS_FILE_STATE>(~Complete) : Complete;
  std::memcpy(Data.data(), &Header, sizeof(Header));
  return Data;
}

Bytes BuildFirmwareVolume(const std::vector<Bytes> &Files, uint32_t BlockSize) {
  const size_t HeaderLength =
      sizeof(EFI_FIRMWARE_VOLUME_HEADER) + 2 * sizeof(EFI_FV_BLOCK_MAP_ENTRY);
  Bytes Out(HeaderLength, 0);
  for (const Bytes &File : Files) {
    // Alignment is counted from the start of the volume, header included, and gaps look like
    // erased flash.
    PadTo(Out, FileAlignment, 0xFF);
    Out.insert(Out.end(), File.begin(), File.end());
  }
  // Rounds up to whole blocks, so FvLength equals the block count in the map times BlockSize. With
  // 0x1000 blocks, 0x1234 bytes grow to 0x2000 and the map records 2. BlockSize must not be 0.
  PadTo(Out, BlockSize, 0xFF);

  EFI_FIRMWARE_VOLUME_HEADER Header;
  std::memset(&Header, 0, sizeof(Header));
  Header.FileSystemGuid = gEfiFirmwareFileSystem2Guid;
  Header.FvLength = Out.size();
  Header.Signature = EFI_FVH_SIGNATURE;
  // Readable, writable, lockable, memory mapped, erased to 1, 8-byte aligned.
  Header.Attributes =
      EFI_FVB2_READ_DISABLED_CAP | EFI_FVB2_READ_ENABLED_CAP | EFI_FVB2_READ_STATUS |
      EFI_FVB2_WRITE_DISABLED_CAP | EFI_FVB2_WRITE_ENABLED_CAP | EFI_FVB2_WRITE_STATUS |
      EFI_FVB2_LOCK_CAP | EFI_FVB2_LOCK_STATUS | EFI_FVB2_STICKY_WRITE | EFI_FVB2_MEMORY_MAPPED |
      EFI_FVB2_ERASE_POLARITY | EFI_FVB2_READ_LOCK_CAP | EFI_FVB2_READ_LOCK_STATUS |
      EFI_FVB2_WRITE_LOCK_CAP | EFI_FVB2_WRITE_LOCK_STATUS | (3u << EFI_FVB2_ALIGNMENT_SHIFT);
  Header.HeaderLength = static_cast<UINT16>(HeaderLength);
  Header.Revision = EFI_FVH_REVISION;
  // One run of equal blocks, then the zero entry that ends the map.
  const EFI_FV_BLOCK_MAP_ENTRY Map[2] = {{static_cast<UINT32>(Out.size() / BlockSize), BlockSize},
                                         {0, 0}};
  std::memcpy(Out.data(), &Header, sizeof(Header));
  std::memcpy(Out.data() + sizeof(Header), Map, sizeof(Map));
  // Sums the header and block map as little-endian 16-bit words, which is why both were copied
  // into Out first, with Checksum still 0. A sum of 0x1234 gives 0xEDCC, bringing the total to 0;
  // the header is then copied again to carry it.
  uint16_t Sum = 0;
  for (size_t Index = 0; Index < HeaderLength; Index += 2)
    Sum = static_cast<uint16_t>(Sum + (Out[Index] | Out[Index + 1] << 8));
  Header.Checksum = static_cast<UINT16>(0x10000 - Sum);
  std::memcpy(Out.data(), &Header, sizeof(Header));
  return Out;
}

// The steps are postfix: each PUSH puts one protocol's presence on a stack and each AND joins the
// top two, so the END result is true once all three are installed.
Bytes BoardPolicyDepex() {
  static constexpr DepexStep Steps[] = {
      {EFI_DEP_PUSH, &gPcdProtocolGuid},
      {EFI_DEP_PUSH, &gEfiVariableArchProtocolGuid},
      {EFI_DEP_AND, nullptr},
      {EFI_DEP_PUSH, &gEfiCpuArchProtocolGuid},
      {EFI_DEP_AND, nullptr},
      {EFI_DEP_END, nullptr},
  };
  return DepexBody(Steps, sizeof(Steps) / sizeof(Steps[0]));
}

// The result is empty when the sections exceed the file size limit, so callers must test for that
// before using it.
Bytes BoardPolicyFfs(const Bytes &Image) {
  return BuildFfsFile(
      gBoardPolicyDxeFileGuid, EFI_FV_FILETYPE_DRIVER,
      {BuildSection(EFI_SECTION_DXE_DEPEX, BoardPolicyDepex()),
       BuildSection(EFI_SECTION_PE32, Image),
       BuildSection(EFI_SECTION_USER_INTERFACE, Ucs2Body(BoardPolicyUiName)),
       BuildSection(EFI_SECTION_VERSION, VersionBody(BoardPolicyBuildNumber, BoardPolicyVersion))});
}

} // namespace fvtools
