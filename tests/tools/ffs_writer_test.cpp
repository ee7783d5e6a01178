// The writer of the driver's FFS file and firmware volume, read back field by
// field through our layouts, and the build's files as the writer makes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/firmware_services.h"
#include "platform/driver_file.h"
#include "tests/testing/ffs_bytes.h"
#include "tests/testing/pool_environment.h"
#include "tools/ffs_writer.h"
#include "uefi/pi_firmware_volume.h"

namespace {

using testing_env::Bytes;
using testing_env::ByteSum;
using testing_env::Get;
using testing_env::HexBytes;
using testing_env::Size24;

// The three GUIDs in their stored byte order, from their registry form:
// 11B34006-D85B-4D0A-A290-D5A571310EF7, 1E5668E2-8481-11D4-BCF1-0080C73C8881,
// 26BACCB1-6F42-11D4-BCE7-0080C73C8881.
const char *const DriverDepexHex = "02 06 40 B3 11 5B D8 0A 4D A2 90 D5 A5 71 31 0E F7"
                                   "02 E2 68 56 1E 81 84 D4 11 BC F1 00 80 C7 3C 88 81"
                                   "03"
                                   "02 B1 CC BA 26 42 6F D4 11 BC E7 00 80 C7 3C 88 81"
                                   "03 08";

// One section as found in a file. Offset is that of its header, counted from the start of the
// file, and Body leaves out the 4-byte common header.
struct SectionSeen {
  uint8_t Type;
  size_t Offset;
  Bytes Body;
};

// Walks the sections of a file by their headers, checking the padding.
std::vector<SectionSeen> WalkSections(const Bytes &File) {
  std::vector<SectionSeen> Seen;
  // The first section follows the file header directly. That header is 24 bytes, a multiple of 4,
  // so alignment counted from the file's start and from the first section is the same.
  size_t Offset = sizeof(EFI_FFS_FILE_HEADER);
  while (Offset < File.size()) {
    EXPECT_EQ(Offset % 4, 0u);
    const EFI_COMMON_SECTION_HEADER H = Get<EFI_COMMON_SECTION_HEADER>(File, Offset);
    const size_t Size = Size24(H.Size);
    // A size below that of the header would not move the walk forward, and one past the end would
    // make the range copied below invalid. Either one records a failure and ends the walk with the
    // sections found so far.
    if (Size < sizeof(H) || Offset + Size > File.size()) {
      ADD_FAILURE() << "section at " << Offset << " of size " << Size;
      break;
    }
    Seen.push_back(
        {H.Type, Offset, Bytes(File.begin() + Offset + sizeof(H), File.begin() + Offset + Size)});
    // Rounds up to the next multiple of 4. The driver's first section starts at 24 and takes 4 +
    // 54 bytes, so it ends at 82 and the next starts at 84, with bytes 82 and 83 checked as zero.
    const size_t Next = (Offset + Size + 3) & ~size_t{3};
    // The bound on File.size() is for the last section, which has no padding after it.
    for (size_t Pad = Offset + Size; Pad < Next && Pad < File.size(); Pad++)
      EXPECT_EQ(File[Pad], 0) << "padding at " << Pad;
    Offset = Next;
  }
  return Seen;
}

// Size must be at least 2 for the two letters written at the front. The factor 7 is odd, so the
// pattern repeats after 256 bytes and not sooner, and shifted or lost bytes show up in a
// comparison.
Bytes SampleImage(size_t Size) {
  Bytes Image(Size);
  for (size_t I = 0; I < Size; I++)
    Image[I] = static_cast<uint8_t>(I * 7 + 1);
  Image[0] = 'M';
  Image[1] = 'Z';
  return Image;
}

TEST(FfsWriter, DriverFileHeaderSectionsAndDepex) {
  // Odd image sizes put the later sections off a 4-byte boundary unless padded.
  for (size_t ImageSize : {size_t{15872}, size_t{4097}, size_t{4098}, size_t{4099}}) {
    // The four sizes leave the remainders 0, 1, 2 and 3 when divided by 4, so each possible amount
    // of padding after the image section occurs once.
    SCOPED_TRACE(ImageSize);
    const Bytes Image = SampleImage(ImageSize);
    const Bytes File = fvtools::BoardPolicyFfs(Image);
    ASSERT_GE(File.size(), sizeof(EFI_FFS_FILE_HEADER));
    const EFI_FFS_FILE_HEADER H = Get<EFI_FFS_FILE_HEADER>(File);
    EXPECT_EQ(std::memcmp(&H.Name, &gBoardPolicyDxeFileGuid, sizeof(EFI_GUID)), 0);
    EXPECT_EQ(H.Type, 0x07);
    EXPECT_EQ(H.Attributes, 0);
    EXPECT_EQ(Size24(H.Size), File.size());
    EXPECT_EQ(H.State, 0xF8) << "header construction, header valid, data valid; erased to 1";
    // 0xAA is the fixed value for a file whose attributes do not ask for a data checksum, as here,
    // where Attributes is 0.
    EXPECT_EQ(H.IntegrityCheck.File, 0xAA);
    // The header checksum is defined with State and the file checksum taken as zero, so both are
    // subtracted from the byte sum. Storing the result in a uint8_t reduces it modulo 256.
    const uint8_t Sum = ByteSum(File.data(), sizeof(H)) - H.State - H.IntegrityCheck.File;
    EXPECT_EQ(Sum, 0) << "header checksum";

    const std::vector<SectionSeen> Sections = WalkSections(File);
    ASSERT_EQ(Sections.size(), 4u);
    EXPECT_EQ(Sections[0].Type, 0x13);
    EXPECT_EQ(Sections[0].Body, HexBytes(DriverDepexHex));
    EXPECT_EQ(Sections[1].Type, 0x10);
    EXPECT_EQ(Sections[1].Body, Image);
    EXPECT_EQ(Sections[2].Type, 0x15);
    EXPECT_EQ(Sections[2].Body, HexBytes("42 00 6F 00 61 00 72 00 64 00 50 00 6F 00 6C 00 69 00 63"
                                         " 00 79 00 44 00 78 00 65 00 00 00"));
    EXPECT_EQ(Sections[3].Type, 0x14);
    EXPECT_EQ(Sections[3].Body, HexBytes("01 00 31 00 2E 00 30 00 00 00"));
    // The file ends with its last section.
    EXPECT_EQ(Sections[3].Offset + 4 + Sections[3].Body.size(), File.size());
  }
}

TEST(FfsWriter, ComputedChecksumCoversTheData) {
  fvtools::FileOptions Options;
  Options.ComputedChecksum = true;
  const Bytes File =
      fvtools::BuildFfsFile(gBoardPolicyDxeFileGuid, EFI_FV_FILETYPE_FREEFORM,
                            {fvtools::BuildSection(EFI_SECTION_RAW, SampleImage(301))}, Options);
  const EFI_FFS_FILE_HEADER H = Get<EFI_FFS_FILE_HEADER>(File);
  EXPECT_EQ(H.Attributes, FFS_ATTRIB_CHECKSUM);
  // The stored checksum is the complement that brings the byte sum of everything after the header
  // to 0 modulo 256. The exact 0x100 holds because the sum of this data is not itself zero.
  EXPECT_EQ(ByteSum(File.data() + sizeof(H), File.size() - sizeof(H)) + H.IntegrityCheck.File,
            0x100);
  // The operands are promoted to int, so without the cast a multiple of 256 would not compare
  // equal to 0.
  EXPECT_EQ(static_cast<uint8_t>(ByteSum(File.data(), sizeof(H)) - H.State - H.IntegrityCheck.File),
            0);
}

TEST(FfsWriter, PolarityZeroWritesTheStateBitsSet) {
  fvtools::FileOptions Options;
  Options.ErasePolarity = false;
  const Bytes File =
      fvtools::BuildFfsFile(gBoardPolicyDxeFileGuid, EFI_FV_FILETYPE_RAW, {}, Options);
  EXPECT_EQ(File.size(), sizeof(EFI_FFS_FILE_HEADER));
  // The same three state bits as 0xF8 in the driver's file, stored without inversion: 0x07 is its
  // complement. With no sections, the file is the header alone.
  EXPECT_EQ(Get<EFI_FFS_FILE_HEADER>(File).State, 0x07);
}

TEST(FfsWriter, SectionsOf16MiBUseTheExtendedHeaderAndFilesCannot) {
  const Bytes Body(0x1000000, 0x5A);
  const Bytes Section = fvtools::BuildSection(EFI_SECTION_RAW, Body);
  const EFI_COMMON_SECTION_HEADER2 H = Get<EFI_COMMON_SECTION_HEADER2>(Section);
  // All ones in the 24-bit size mark the extended header, whose real size is in the 32-bit field
  // after it. The section is 0x1000000 + 8 bytes: 4 for the common header and 4 for that field.
  EXPECT_EQ(Size24(H.Common.Size), 0xFFFFFFu);
  EXPECT_EQ(H.Common.Type, EFI_SECTION_RAW);
  EXPECT_EQ(H.ExtendedSize, Body.size() + 8);
  EXPECT_EQ(Section.size(), Body.size() + 8);
  // One byte short of the marker still fits the small header.
  const Bytes Small = fvtools::BuildSection(EFI_SECTION_RAW, Bytes(0xFFFFFE - 4));
  EXPECT_EQ(Size24(Get<EFI_COMMON_SECTION_HEADER>(Small).Size), 0xFFFFFEu);
  EXPECT_TRUE(
      fvtools::BuildFfsFile(gBoardPolicyDxeFileGuid, EFI_FV_FILETYPE_RAW, {Section}).empty())
      << "a file over 24 bits needs the large header, which FFS2 volumes do not carry";
}

TEST(FfsWriter, VolumeHeaderBlockMapAndFreeSpace) {
  const Bytes First = fvtools::BoardPolicyFfs(SampleImage(5000));
  // The first 16 bytes of the sample pattern serve as a file name that differs from the driver's.
  // The file has no sections, so it is 24 bytes long.
  const Bytes Second =
      fvtools::BuildFfsFile(testing_env::Get<EFI_GUID>(SampleImage(16)), EFI_FV_FILETYPE_RAW, {});
  const Bytes Volume = fvtools::BuildFirmwareVolume({First, Second}, 0x1000);
  const EFI_FIRMWARE_VOLUME_HEADER H = Get<EFI_FIRMWARE_VOLUME_HEADER>(Volume);
  for (uint8_t Byte : H.ZeroVector)
    EXPECT_EQ(Byte, 0);
  EXPECT_EQ(Bytes(reinterpret_cast<const uint8_t *>(&H.FileSystemGuid),
                  reinterpret_cast<const uint8_t *>(&H.FileSystemGuid) + 16),
            HexBytes("78 E5 8C 8C 3D 8A 1C 4F 99 35 89 61 85 C3 2D D3"));
  EXPECT_EQ(H.Signature, 0x4856465Fu);
  EXPECT_EQ(H.Revision, 2);
  EXPECT_NE(H.Attributes & EFI_FVB2_ERASE_POLARITY, 0u);
  // 56 bytes of fixed fields and two block map entries of 8 bytes, the second being the zero
  // terminator. The entries are therefore read at 56 and 64, and the first file starts at 72.
  EXPECT_EQ(H.HeaderLength, 72);
  EXPECT_EQ(H.ExtHeaderOffset, 0);
  EXPECT_EQ(H.FvLength, Volume.size());
  EXPECT_EQ(Volume.size() % 0x1000, 0u);
  EXPECT_EQ(testing_env::WordSum(Volume.data(), H.HeaderLength), 0);
  const EFI_FV_BLOCK_MAP_ENTRY Map = Get<EFI_FV_BLOCK_MAP_ENTRY>(Volume, 56);
  const EFI_FV_BLOCK_MAP_ENTRY End = Get<EFI_FV_BLOCK_MAP_ENTRY>(Volume, 64);
  EXPECT_EQ(Map.Length, 0x1000u);
  EXPECT_EQ(uint64_t{Map.NumBlocks} * Map.Length, Volume.size());
  EXPECT_EQ(End.NumBlocks | End.Length, 0u);

  // The files 8-byte aligned, as written; everything else erased.
  const size_t SecondAt = (72 + First.size() + 7) & ~size_t{7};
  // For this 5000-byte image the first file is 5138 bytes long and ends at 5210, so the second
  // starts at 5216, after six erased bytes.
  EXPECT_EQ(Bytes(Volume.begin() + 72, Volume.begin() + 72 + First.size()), First);
  EXPECT_EQ(Bytes(Volume.begin() + SecondAt, Volume.begin() + SecondAt + Second.size()), Second);
  for (size_t I = 72 + First.size(); I < SecondAt; I++)
    EXPECT_EQ(Volume[I], 0xFF) << I;
  // ASSERT, unlike the EXPECT for the short gap above, stops at the first wrong byte, so a badly
  // filled volume does not print thousands of failures.
  for (size_t I = SecondAt + Second.size(); I < Volume.size(); I++)
    ASSERT_EQ(Volume[I], 0xFF) << I;
}

TEST(FfsWriter, BuildOutputsAreTheWritersFilesOfTheImage) {
  // Read from the paths the build passes in. An empty image stops the test here, as comparing
  // files made from no data would show nothing.
  const Bytes Image = testing_env::ReadBytes(BP_IMAGE_PATH);
  ASSERT_FALSE(Image.empty());
  const Bytes File = testing_env::ReadBytes(BP_FFS_PATH);
  EXPECT_EQ(File, fvtools::BoardPolicyFfs(Image));
  // The volume is built from the file as read from disk, with the writer's default block size, so
  // this checks the volume step separately from the file step above.
  EXPECT_EQ(testing_env::ReadBytes(BP_FV_PATH), fvtools::BuildFirmwareVolume({File}));
}

} // namespace
