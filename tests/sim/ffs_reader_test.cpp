// The reader of FFS files, sections and volumes: what it finds in the
// writer's output, and a table of damaged inputs that it must refuse, each
// with its one-line reason.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/driver_file.h"
#include "sim/ffs_reader.h"
#include "sim/firmware.h"
#include "tests/testing/ffs_bytes.h"
#include "tools/ffs_writer.h"
#include "uefi/arch_protocols.h"

namespace {

using testing_env::Bytes;
using testing_env::Get;
using testing_env::Put;
using testing_env::ResealFile;
using testing_env::ResealVolume;
using testing_env::SetSize24;

constexpr size_t FileAt = 72; // the first file of a writer's volume
constexpr size_t FirstSection = sizeof(EFI_FFS_FILE_HEADER);

Bytes Image() {
  Bytes Image(3001, 0x11);
  Image[0] = 'M';
  Image[1] = 'Z';
  return Image;
}

Bytes DriverFfs() {
  return fvtools::BoardPolicyFfs(Image());
}

Bytes Section(EFI_SECTION_TYPE Type, Bytes Body) {
  return fvtools::BuildSection(Type, Body);
}

const EFI_GUID OtherName = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

std::string RefusalOfFile(const Bytes &File) {
  sim::FileView View;
  std::string Error;
  if (sim::ReadLoneFfsFile(File.data(), File.size(), &View, &Error)) return "accepted";
  EXPECT_EQ(Error.find('\n'), std::string::npos);
  return Error;
}

std::string RefusalOfVolume(const Bytes &Volume) {
  sim::VolumeView View;
  std::string Error;
  if (sim::ReadFirmwareVolume(Volume.data(), Volume.size(), &View, &Error)) return "accepted";
  EXPECT_EQ(Error.find('\n'), std::string::npos);
  return Error;
}

TEST(FfsReader, ReadsTheDriverFileAndItsSections) {
  const Bytes File = DriverFfs();
  sim::FileView View;
  std::string Error;
  ASSERT_TRUE(sim::ReadLoneFfsFile(File.data(), File.size(), &View, &Error)) << Error;
  EXPECT_TRUE(sim::SameGuid(View.Name, gBoardPolicyDxeFileGuid));
  EXPECT_EQ(View.Type, EFI_FV_FILETYPE_DRIVER);
  EXPECT_TRUE(View.ErasePolarity);
  EXPECT_FALSE(View.Deleted);
  EXPECT_EQ(View.Size, File.size());
  ASSERT_EQ(View.Sections.size(), 4u);
  const EFI_SECTION_TYPE Types[] = {EFI_SECTION_DXE_DEPEX, EFI_SECTION_PE32,
                                    EFI_SECTION_USER_INTERFACE, EFI_SECTION_VERSION};
  for (size_t I = 0; I < 4; I++) {
    EXPECT_EQ(View.Sections[I].Type, Types[I]);
    EXPECT_EQ(View.Sections[I].Offset % 4, 0u);
  }
  sim::DriverFile Driver;
  ASSERT_TRUE(sim::ReadDriverFile(View, &Driver, &Error)) << Error;
  EXPECT_EQ(Driver.Image, Image());
  EXPECT_TRUE(Driver.HasDepex);
  EXPECT_EQ(sim::FormatDepex(Driver.Expression),
            "PUSH gPcdProtocolGuid PUSH gEfiVariableArchProtocolGuid AND PUSH "
            "gEfiCpuArchProtocolGuid AND END");
  EXPECT_EQ(Driver.UiName, u"BoardPolicyDxe");
  EXPECT_TRUE(Driver.HasVersion);
  EXPECT_EQ(Driver.BuildNumber, 1);
  EXPECT_EQ(Driver.Version, u"1.0");
}

TEST(FfsReader, LoneFileOfEitherPolarity) {
  for (bool Polarity : {true, false}) {
    fvtools::FileOptions Options;
    Options.ErasePolarity = Polarity;
    Options.ComputedChecksum = !Polarity;
    const Bytes File = fvtools::BuildFfsFile(OtherName, EFI_FV_FILETYPE_FREEFORM,
                                             {Section(EFI_SECTION_RAW, {1, 2, 3})}, Options);
    sim::FileView View;
    std::string Error;
    ASSERT_TRUE(sim::ReadLoneFfsFile(File.data(), File.size(), &View, &Error)) << Error;
    EXPECT_EQ(View.ErasePolarity, Polarity);
    ASSERT_EQ(View.Sections.size(), 1u);
    EXPECT_EQ(View.Sections[0].BodySize, 3u);
  }
}

// Edits a header field and keeps the header checksum right, so that only the
// edited rule is broken.
template <typename Edit> Bytes EditedFile(Edit Change, bool Reseal = true) {
  Bytes File = DriverFfs();
  Change(File);
  if (Reseal) ResealFile(File);
  return File;
}

void SetFileSize(Bytes &File, uint32_t Size) {
  EFI_FFS_FILE_HEADER H = Get<EFI_FFS_FILE_HEADER>(File);
  SetSize24(H.Size, Size);
  Put(File, H);
}

void SetSectionSize(Bytes &File, size_t Offset, uint32_t Size) {
  EFI_COMMON_SECTION_HEADER H = Get<EFI_COMMON_SECTION_HEADER>(File, Offset);
  SetSize24(H.Size, Size);
  Put(File, H, Offset);
}

TEST(FfsReader, DamagedFilesAreRefused) {
  const size_t Size = DriverFfs().size();
  struct Case {
    std::string Reason;
    Bytes File;
  } Cases[] = {
      {"header checksum wrong",
       EditedFile([](Bytes &F) { F[OFFSET_OF(EFI_FFS_FILE_HEADER, IntegrityCheck)] ^= 1; }, false)},
      {"header checksum wrong", EditedFile([](Bytes &F) { F[3] ^= 0x40; }, false)},
      {"file checksum 0x55 without FFS_ATTRIB_CHECKSUM, not 0xAA",
       EditedFile([](Bytes &F) { F[OFFSET_OF(EFI_FFS_FILE_HEADER, IntegrityCheck) + 1] = 0x55; })},
      {"file checksum wrong", EditedFile([](Bytes &F) {
         F[OFFSET_OF(EFI_FFS_FILE_HEADER, Attributes)] = FFS_ATTRIB_CHECKSUM;
       })},
      {"past its container", EditedFile([&](Bytes &F) { SetFileSize(F, Size + 1); })},
      {"below its header", EditedFile([](Bytes &F) { SetFileSize(F, 23); })},
      {"size " + std::to_string(Size) + " but " + std::to_string(Size + 1) + " bytes given",
       EditedFile([](Bytes &F) { F.push_back(0); }, false)},
      {"past its container", EditedFile([](Bytes &F) { F.pop_back(); }, false)},
      {"file header cut short", Bytes(23, 0xFF)},
      {"not complete",
       EditedFile([](Bytes &F) { F[OFFSET_OF(EFI_FFS_FILE_HEADER, State)] = 0xFC; }, false)},
      {"fits neither erase polarity",
       EditedFile([](Bytes &F) { F[OFFSET_OF(EFI_FFS_FILE_HEADER, State)] = 0x78; }, false)},
      {"marked deleted",
       EditedFile([](Bytes &F) { F[OFFSET_OF(EFI_FFS_FILE_HEADER, State)] = 0xE8; }, false)},
      {"unknown file type 0x30",
       EditedFile([](Bytes &F) { F[OFFSET_OF(EFI_FFS_FILE_HEADER, Type)] = 0x30; })},
      {"section at file offset 24: size 100000 past the file end",
       EditedFile([](Bytes &F) { SetSectionSize(F, FirstSection, 100000); })},
      {"section at file offset 24: size 3 below its header",
       EditedFile([](Bytes &F) { SetSectionSize(F, FirstSection, 3); })},
      {"section at file offset 24: unknown section type 0x30",
       EditedFile([](Bytes &F) { F[FirstSection + 3] = 0x30; })},
      {"section at file offset 24: extended header cut short",
       [] {
         Bytes F = fvtools::BuildFfsFile(OtherName, EFI_FV_FILETYPE_FREEFORM,
                                         {Bytes{0xFF, 0xFF, 0xFF, 0x19}});
         return F;
       }()},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Reason);
    const std::string Error = RefusalOfFile(Each.File);
    EXPECT_NE(Error.find(Each.Reason), std::string::npos) << Error;
  }
}

TEST(FfsReader, DriverFilesNeedOnePe32AndWellFormedSections) {
  const Bytes Pe = Section(EFI_SECTION_PE32, Image());
  const Bytes Depex = Section(EFI_SECTION_DXE_DEPEX, {EFI_DEP_TRUE, EFI_DEP_END});
  struct Case {
    const char *Reason;
    EFI_FV_FILETYPE Type;
    std::vector<Bytes> Sections;
  } Cases[] = {
      {"no PE32 section", EFI_FV_FILETYPE_DRIVER, {Depex}},
      {"two PE32 sections", EFI_FV_FILETYPE_DRIVER, {Pe, Pe}},
      {"two DXE_DEPEX sections", EFI_FV_FILETYPE_DRIVER, {Depex, Pe, Depex}},
      {"DXE_DEPEX section: no END",
       EFI_FV_FILETYPE_DRIVER,
       {Section(EFI_SECTION_DXE_DEPEX, {EFI_DEP_TRUE}), Pe}},
      {"DXE_DEPEX section: 1 bytes after END",
       EFI_FV_FILETYPE_DRIVER,
       {Section(EFI_SECTION_DXE_DEPEX, {EFI_DEP_TRUE, EFI_DEP_END, 0}), Pe}},
      {"USER_INTERFACE section: string is not null-terminated",
       EFI_FV_FILETYPE_DRIVER,
       {Pe, Section(EFI_SECTION_USER_INTERFACE, {'A', 0})}},
      {"USER_INTERFACE section: string has a null before its end",
       EFI_FV_FILETYPE_DRIVER,
       {Pe, Section(EFI_SECTION_USER_INTERFACE, {0, 0, 'A', 0, 0, 0})}},
      {"two USER_INTERFACE sections",
       EFI_FV_FILETYPE_DRIVER,
       {Pe, Section(EFI_SECTION_USER_INTERFACE, {0, 0}),
        Section(EFI_SECTION_USER_INTERFACE, {0, 0})}},
      {"VERSION section: body cut short",
       EFI_FV_FILETYPE_DRIVER,
       {Pe, Section(EFI_SECTION_VERSION, {1})}},
      {"COMPRESSION section: encapsulation",
       EFI_FV_FILETYPE_DRIVER,
       {Section(EFI_SECTION_COMPRESSION, Bytes(9, 0))}},
      {"TE section: only a PE32 image", EFI_FV_FILETYPE_DRIVER, {Section(EFI_SECTION_TE, Image())}},
      {"type 0x09 (APPLICATION) is not a DXE driver", EFI_FV_FILETYPE_APPLICATION, {Pe}},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Reason);
    const Bytes File = fvtools::BuildFfsFile(OtherName, Each.Type, Each.Sections);
    sim::FileView View;
    std::string Error;
    ASSERT_TRUE(sim::ReadLoneFfsFile(File.data(), File.size(), &View, &Error)) << Error;
    sim::DriverFile Driver;
    EXPECT_FALSE(sim::ReadDriverFile(View, &Driver, &Error));
    EXPECT_NE(Error.find(Each.Reason), std::string::npos) << Error;
  }
  // Sections the dispatcher has no use for are passed over.
  const Bytes Extra = fvtools::BuildFfsFile(
      OtherName, EFI_FV_FILETYPE_DRIVER,
      {Section(EFI_SECTION_RAW, {1, 2, 3}), Pe, Section(EFI_SECTION_PEI_DEPEX, {EFI_DEP_END})});
  sim::FileView View;
  sim::DriverFile Driver;
  std::string Error;
  ASSERT_TRUE(sim::ReadLoneFfsFile(Extra.data(), Extra.size(), &View, &Error)) << Error;
  EXPECT_TRUE(sim::ReadDriverFile(View, &Driver, &Error)) << Error;
  EXPECT_FALSE(Driver.HasDepex);
  EXPECT_EQ(Driver.Image, Image());
}

TEST(FfsReader, ReadsAVolumeOfSeveralFiles) {
  fvtools::FileOptions Checked;
  Checked.ComputedChecksum = true;
  const Bytes Pad = fvtools::BuildFfsFile(OtherName, EFI_FV_FILETYPE_FFS_PAD, {});
  const Bytes Raw = fvtools::BuildFfsFile(OtherName, EFI_FV_FILETYPE_RAW, {{9, 9, 9}}, Checked);
  const Bytes Volume = fvtools::BuildFirmwareVolume({Pad, DriverFfs(), Raw});
  sim::VolumeView View;
  std::string Error;
  ASSERT_TRUE(sim::ReadFirmwareVolume(Volume.data(), Volume.size(), &View, &Error)) << Error;
  EXPECT_TRUE(View.ErasePolarity);
  EXPECT_EQ(View.Length, Volume.size());
  ASSERT_EQ(View.BlockMap.size(), 1u);
  EXPECT_EQ(View.FirstFile, FileAt);
  ASSERT_EQ(View.Files.size(), 3u);
  for (const sim::FileView &File : View.Files)
    EXPECT_EQ(File.Offset % 8, 0u);
  EXPECT_EQ(View.Files[1].Type, EFI_FV_FILETYPE_DRIVER);
  EXPECT_TRUE(View.Files[2].Sections.empty()) << "a raw file has no sections";
  EXPECT_EQ(View.FreeSpace, (View.Files[2].Offset + Raw.size() + 7) & ~size_t{7});

  sim::DriverFile Driver;
  ASSERT_TRUE(sim::ReadDriverInput(Volume, sim::DriverSource::Volume, &Driver, &Error)) << Error;
  EXPECT_TRUE(sim::SameGuid(Driver.Name, gBoardPolicyDxeFileGuid));
  EXPECT_EQ(Driver.Image, Image());
}

TEST(FfsReader, VolumeNeedsExactlyOneDriverFileForTheDispatcher) {
  const Bytes Raw = fvtools::BuildFfsFile(OtherName, EFI_FV_FILETYPE_RAW, {});
  Bytes Second = fvtools::BuildFfsFile(OtherName, EFI_FV_FILETYPE_DRIVER,
                                       {Section(EFI_SECTION_PE32, Image())});
  const struct {
    std::vector<Bytes> Files;
    const char *Reason;
  } Cases[] = {
      {{Raw}, "no DXE driver file in the volume"},
      {{DriverFfs(), Second}, "2 DXE driver files in the volume, not one"},
  };
  for (const auto &Each : Cases) {
    SCOPED_TRACE(Each.Reason);
    sim::DriverFile Driver;
    std::string Error;
    EXPECT_FALSE(sim::ReadDriverInput(fvtools::BuildFirmwareVolume(Each.Files),
                                      sim::DriverSource::Volume, &Driver, &Error));
    EXPECT_NE(Error.find(Each.Reason), std::string::npos) << Error;
  }
  // A deleted copy does not count, nor does it clash by name.
  Bytes Deleted = DriverFfs();
  Deleted[OFFSET_OF(EFI_FFS_FILE_HEADER, State)] = 0xE8;
  sim::DriverFile Driver;
  std::string Error;
  EXPECT_TRUE(sim::ReadDriverInput(fvtools::BuildFirmwareVolume({Deleted, DriverFfs()}),
                                   sim::DriverSource::Volume, &Driver, &Error))
      << Error;
}

template <typename Edit> Bytes EditedVolume(Edit Change, bool Reseal = true) {
  Bytes Volume = fvtools::BuildFirmwareVolume({DriverFfs()});
  Change(Volume);
  if (Reseal) ResealVolume(Volume);
  return Volume;
}

template <typename T> void Field(Bytes &Volume, size_t Offset, T Value) {
  Put(Volume, Value, Offset);
}

TEST(FfsReader, DamagedVolumesAreRefused) {
  using H = EFI_FIRMWARE_VOLUME_HEADER;
  const size_t FileSizeAt = FileAt + OFFSET_OF(EFI_FFS_FILE_HEADER, Size);
  struct Case {
    const char *Reason;
    Bytes Volume;
  } Cases[] = {
      {"volume header cut short", Bytes(55, 0)},
      {"volume header checksum wrong",
       EditedVolume([](Bytes &V) { V[OFFSET_OF(H, Checksum)] ^= 1; }, false)},
      {"volume header checksum wrong", EditedVolume([](Bytes &V) { V[60] ^= 1; }, false)},
      {"no volume signature",
       EditedVolume([](Bytes &V) { Field<UINT32>(V, OFFSET_OF(H, Signature), 0x4856465E); })},
      {"revision 1, not 2", EditedVolume([](Bytes &V) { V[OFFSET_OF(H, Revision)] = 1; })},
      {"is not FFS2 or FFS3", EditedVolume([](Bytes &V) { V[OFFSET_OF(H, FileSystemGuid)] ^= 1; })},
      {"volume length 4097 but 4096 bytes given",
       EditedVolume([](Bytes &V) { Field<UINT64>(V, OFFSET_OF(H, FvLength), 4097); })},
      {"volume length 4096 but 4095 bytes given", EditedVolume([](Bytes &V) { V.pop_back(); })},
      {"header length 71 impossible",
       EditedVolume([](Bytes &V) { Field<UINT16>(V, OFFSET_OF(H, HeaderLength), 71); }, false)},
      {"header length 56 impossible",
       EditedVolume([](Bytes &V) { Field<UINT16>(V, OFFSET_OF(H, HeaderLength), 56); })},
      {"does not end at the block map terminator",
       EditedVolume([](Bytes &V) { Field<UINT16>(V, OFFSET_OF(H, HeaderLength), 80); })},
      {"block map covers 1024 bytes, the volume is 4096",
       EditedVolume([](Bytes &V) { Field<UINT64>(V, 56, 1024ULL << 32 | 1); })},
      {"block map covers more than the volume's 4096 bytes",
       EditedVolume([](Bytes &V) { Field<UINT32>(V, 56, 0x80000); })},
      {"block map entry 0 has 0 blocks of 4096 bytes",
       EditedVolume([](Bytes &V) { Field<UINT32>(V, 56, 0); })},
      {"block map has no terminator", EditedVolume([](Bytes &V) {
         Field<UINT64>(V, 56, 2048ULL << 32 | 1);
         Field<UINT64>(V, 64, 2048ULL << 32 | 1);
       })},
      {"extended header offset 16380 outside the volume",
       EditedVolume([](Bytes &V) { Field<UINT16>(V, OFFSET_OF(H, ExtHeaderOffset), 16380); })},
      {"at volume offset 72: file size 20000 past its container (4024 bytes)",
       EditedVolume([&](Bytes &V) {
         V[FileSizeAt] = 20000 & 0xFF;
         V[FileSizeAt + 1] = 20000 >> 8;
         ResealFile(V, FileAt);
       })},
      {"header checksum wrong", EditedVolume([](Bytes &V) { V[FileAt] ^= 1; })},
      {"reserved bits written",
       EditedVolume([](Bytes &V) { V[FileAt + OFFSET_OF(EFI_FFS_FILE_HEADER, State)] = 0x38; })},
      {"holds bytes other than 0xFF", EditedVolume([](Bytes &V) { V[V.size() - 1] = 0xFE; })},
      {"twice in the volume", fvtools::BuildFirmwareVolume({DriverFfs(), DriverFfs()})},
      // Data at offset 96 is 16-byte aligned but not 128-byte aligned.
      {"data at volume offset 96 is not 128-byte aligned as its attributes ask",
       EditedVolume([](Bytes &V) {
         V[FileAt + OFFSET_OF(EFI_FFS_FILE_HEADER, Attributes)] = 2 << 3;
         ResealFile(V, FileAt);
       })},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Reason);
    const std::string Error = RefusalOfVolume(Each.Volume);
    EXPECT_NE(Error.find(Each.Reason), std::string::npos) << Error;
  }
}

// The driver file with the large header: Size 0 and the size in ExtendedSize.
Bytes LargeDriverFfs() {
  const Bytes Small = DriverFfs();
  Bytes Large(Small.begin(), Small.begin() + sizeof(EFI_FFS_FILE_HEADER));
  Large.resize(sizeof(EFI_FFS_FILE_HEADER2));
  Large.insert(Large.end(), Small.begin() + sizeof(EFI_FFS_FILE_HEADER), Small.end());
  EFI_FFS_FILE_HEADER2 H = Get<EFI_FFS_FILE_HEADER2>(Large);
  H.Common.Attributes = FFS_ATTRIB_LARGE_FILE;
  SetSize24(H.Common.Size, 0);
  H.ExtendedSize = Large.size();
  const UINT8 State = H.Common.State;
  H.Common.State = 0;
  H.Common.IntegrityCheck.File = 0;
  H.Common.IntegrityCheck.Header = 0;
  H.Common.IntegrityCheck.Header = static_cast<UINT8>(
      0x100 - testing_env::ByteSum(reinterpret_cast<const uint8_t *>(&H), sizeof(H)));
  H.Common.IntegrityCheck.File = FFS_FIXED_CHECKSUM;
  H.Common.State = State;
  Put(Large, H);
  return Large;
}

TEST(FfsReader, LargeFilesStandAloneButNotInAnFfs2Volume) {
  const Bytes Large = LargeDriverFfs();
  sim::FileView View;
  std::string Error;
  ASSERT_TRUE(sim::ReadLoneFfsFile(Large.data(), Large.size(), &View, &Error)) << Error;
  EXPECT_EQ(View.HeaderSize, sizeof(EFI_FFS_FILE_HEADER2));
  ASSERT_EQ(View.Sections.size(), 4u);
  EXPECT_EQ(View.Sections[0].Offset, sizeof(EFI_FFS_FILE_HEADER2));
  EXPECT_NE(
      RefusalOfVolume(fvtools::BuildFirmwareVolume({Large})).find("a large file in an FFS2 volume"),
      std::string::npos);
}

TEST(FfsReader, ExtendedHeaderMovesTheFileArea) {
  // A volume header of 72 bytes, then a 20-byte extended header, then the file.
  Bytes Volume = fvtools::BuildFirmwareVolume({DriverFfs()});
  const Bytes File = DriverFfs();
  std::fill(Volume.begin() + FileAt, Volume.end(), 0xFF);
  EFI_FIRMWARE_VOLUME_EXT_HEADER Ext = {OtherName, sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER)};
  Put(Volume, Ext, FileAt);
  std::copy(File.begin(), File.end(), Volume.begin() + 96);
  Field<UINT16>(Volume, OFFSET_OF(EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset), FileAt);
  ResealVolume(Volume);
  sim::VolumeView View;
  std::string Error;
  ASSERT_TRUE(sim::ReadFirmwareVolume(Volume.data(), Volume.size(), &View, &Error)) << Error;
  EXPECT_EQ(View.FirstFile, 96u);
  ASSERT_EQ(View.Files.size(), 1u);
  EXPECT_EQ(View.Files[0].Offset, 96u);
}

TEST(FfsReader, InputKindFollowsTheSignatureThenTheName) {
  const Bytes Volume = fvtools::BuildFirmwareVolume({DriverFfs()});
  EXPECT_EQ(sim::GuessDriverSource(Volume, "x.efi"), sim::DriverSource::Volume);
  EXPECT_EQ(sim::GuessDriverSource(DriverFfs(), "dir/Board.ffs"), sim::DriverSource::FfsFile);
  EXPECT_EQ(sim::GuessDriverSource(DriverFfs(), "Board.ffs.efi"), sim::DriverSource::Image);
  EXPECT_EQ(sim::GuessDriverSource(Image(), "ffs"), sim::DriverSource::Image);
}

} // namespace
