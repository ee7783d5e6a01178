// A driver entry that fails unloads its image: nothing it left behind may
// lead back into its pages. The lingering test image leaves a PCI I/O
// notification, a ready-to-boot event and a protocol with its interface in
// the image; calling any of them would fault on the inaccessible pages.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/boot_setup.h"
#include "sim/image_unload.h"
#include "tests/testing/driver_harness.h"

namespace {

const std::string LingeringImage = std::string(BP_TEST_IMAGE_DIR) + "/lingering_driver.efi";
constexpr EFI_GUID LingeringProtocolGuid = {
    0x5EC0DE00, 0x7A11, 0x4E55, {0x8B, 0x0D, 0x1E, 0xF7, 0xBE, 0x41, 0x4D, 0x00}};

std::string Offset(const sim::LoadedImage &Image, const void *Address) {
  char Text[32];
  std::snprintf(
      Text, sizeof(Text), "image+0x%llX",
      static_cast<unsigned long long>(static_cast<const uint8_t *>(Address) - Image.Base()));
  return Text;
}

bool InCode(const sim::LoadedImage &Image, const void *Address) {
  const uint64_t Rva = static_cast<const uint8_t *>(Address) - Image.Base();
  for (const sim::ImageSection &S : Image.Sections()) {
    if ((S.Characteristics & sim::SectionExecute) != 0 && Rva >= S.VirtualAddress &&
        Rva < S.VirtualAddress + S.VirtualSize)
      return true;
  }
  return false;
}

TEST(SimImageUnload, NothingLeftByAFailedEntryIsCalled) {
  std::string Error;
  std::unique_ptr<sim::LoadedImage> Image = sim::LoadedImage::LoadFile(LingeringImage, &Error);
  ASSERT_TRUE(Image) << Error;
  sim::Firmware Fw;
  ASSERT_EQ(Image->Entry()(Fw.Protocols().ImageHandle(), Fw.SystemTable()), EFI_DEVICE_ERROR);
  ASSERT_EQ(Fw.Events().Open().size(), 2u);
  void *Interface = nullptr;
  ASSERT_EQ(Fw.BootServices()->LocateProtocol(&LingeringProtocolGuid, nullptr, &Interface),
            EFI_SUCCESS);
  ASSERT_TRUE(Image->Contains(Interface));

  sim::UnloadFailedImage(Fw, *Image, Fw.Protocols().ImageHandle(), "lingering_driver.efi");
  EXPECT_TRUE(Image->Unloaded());
  ASSERT_EQ(Fw.FirmwareErrors().size(), 1u);
  EXPECT_EQ(Fw.FirmwareErrors()[0], "protocol " + sim::FormatGuid(LingeringProtocolGuid) +
                                        " left installed by the unloaded image "
                                        "lingering_driver.efi: its interface is at " +
                                        Offset(*Image, Interface) + "; taken out");
  EXPECT_EQ(Fw.BootServices()->LocateProtocol(&LingeringProtocolGuid, nullptr, &Interface),
            EFI_NOT_FOUND);

  // Each signal of an event whose notify lies in the image is refused.
  const sim::EventState *PciIo = Fw.Events().All().at(0);
  const sim::EventState *Ready = Fw.Events().All().at(1);
  const void *PciIoNotify = reinterpret_cast<const void *>(PciIo->Notify);
  const void *ReadyNotify = reinterpret_cast<const void *>(Ready->Notify);
  EXPECT_TRUE(InCode(*Image, PciIoNotify));
  sim::PlayBootEvent(Fw, sim::BootEvent::FirstPciIo);
  sim::PlayBootEvent(Fw, sim::BootEvent::ReadyToBoot);
  sim::PlayBootEvent(Fw, sim::BootEvent::FirstPciIo);
  const std::vector<std::string> Expected = {
      Fw.FirmwareErrors()[0],
      "event #1 (CreateEvent) was signalled, but its notify function at " +
          Offset(*Image, PciIoNotify) +
          " lies in the unloaded image lingering_driver.efi: not called",
      "event #2 (CreateEventEx) was signalled, but its notify function at " +
          Offset(*Image, ReadyNotify) +
          " lies in the unloaded image lingering_driver.efi: not called",
      "event #1 (CreateEvent) was signalled, but its notify function at " +
          Offset(*Image, PciIoNotify) +
          " lies in the unloaded image lingering_driver.efi: not called",
  };
  EXPECT_EQ(Fw.FirmwareErrors(), Expected);
  EXPECT_TRUE(Fw.Events().Dispatches().empty());
  EXPECT_EQ(PciIo->Notifies + Ready->Notifies, 0u);
  EXPECT_EQ(Fw.Events().CurrentTpl(), TPL_APPLICATION);
}

// The driver itself, failing at its last step: the harness unloads it, and
// since it closed everything it made, the boot that follows is quiet.
TEST(SimImageUnload, FailedDriverEntryLeavesNothingToRefuse) {
  testing_env::DriverRun Run;
  Run.Late(sim::BootProtocol::ControllerList);
  Run.Fw().CallLog().FailCall(platform::Service::RegisterProtocolNotify, 2, EFI_OUT_OF_RESOURCES);
  ASSERT_EQ(Run.Run(), EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(Run.Image().Unloaded());
  Run.PlayBootEvents();
  EXPECT_TRUE(Run.Fw().Events().Dispatches().empty());
  EXPECT_TRUE(Run.Fw().Events().Open().empty());
  EXPECT_EQ(Run.Fw().Pool().LiveCount(), 0u);
  EXPECT_TRUE(Run.Fw().Errors().empty()) << Run.Fw().Errors()[0];
}

} // namespace
