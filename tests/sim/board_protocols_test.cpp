/*
 * Checks the protocols the simulated board can provide by using them as a driver would: the board
 * installs one, the test locates it through the boot services and calls it, then reads back what
 * the board or the call log recorded. The controller list runs the other way: the test fills the
 * block with pool memory in the driver's place, and the board adopts it and reports what is wrong.
 * The firmware, the service tables and the journal of notifies come from the shared fixture. A
 * protocol has to be installed before it is looked up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/sim/sim_fixture.h"

namespace {

using sim_test::NotifyContext;
using sim_test::SimTest;

class SimProducers : public SimTest {
protected:
  // Looks a protocol up through the boot services, as a driver does, and gives null when that
  // fails. T is not checked against the GUID, so the caller has to pair them rightly.
  template <typename T> T *Locate(const EFI_GUID &Guid) {
    void *Interface = nullptr;
    if (EFI_ERROR(Bs->LocateProtocol(&Guid, nullptr, &Interface))) return nullptr;
    return static_cast<T *>(Interface);
  }
};

TEST_F(SimProducers, PcdGivesTheBoardNameForTokenOneOnly) {
  Fw.Board().InstallPcd();
  PCD_PROTOCOL *Pcd = Locate<PCD_PROTOCOL>(gPcdProtocolGuid);
  ASSERT_NE(Pcd, nullptr);
  EXPECT_EQ(Pcd->GetPtr(1), nullptr) << "no name set yet";
  Fw.Board().SetBoardName(u"Kelvra");
  const CHAR16 *Name = static_cast<const CHAR16 *>(Pcd->GetPtr(1));
  ASSERT_NE(Name, nullptr);
  EXPECT_EQ(std::u16string(Name), u"Kelvra");
  // Kept before the name is changed, to compare with the log entry of this call at the end.
  const uint64_t Given = reinterpret_cast<uint64_t>(Name);
  EXPECT_EQ(Pcd->GetPtr(2), nullptr);
  EXPECT_EQ(Pcd->Get32(1), 0u);
  EXPECT_EQ(Pcd->GetSize(1), 0u);
  // An empty name is not the same as no name: GetPtr gives a pointer to a bare terminator here,
  // and null only before a name is set or after SetBoardNameNull.
  Fw.Board().SetBoardName(u"");
  Name = static_cast<const CHAR16 *>(Pcd->GetPtr(1));
  ASSERT_NE(Name, nullptr);
  EXPECT_EQ(Name[0], 0);
  Fw.Board().SetBoardNameNull();
  EXPECT_EQ(Pcd->GetPtr(1), nullptr);
  std::vector<sim::LoggedCall> Calls = Fw.CallLog().CallsOf("GetPtr");
  // The five are token 1 with no name, with Kelvra, then token 2, then token 1 with the empty name
  // and with the null one. Index 1 is thus the Kelvra call and index 4 the last. GetPtr returns a
  // pointer and no status, so the log keeps that pointer in Status.
  ASSERT_EQ(Calls.size(), 5u);
  EXPECT_EQ(Calls[1].Arg(0), 1u);
  EXPECT_EQ(Calls[1].Status, Given) << "the pointer it gave";
  EXPECT_EQ(Calls[4].Status, 0u);
  EXPECT_EQ(Fw.CallLog().CallCount("Get32"), 1u);
}

TEST_F(SimProducers, StatusCodeReportsAreRecorded) {
  Fw.Board().InstallStatusCode();
  EFI_STATUS_CODE_PROTOCOL *Sc =
      Locate<EFI_STATUS_CODE_PROTOCOL>(gEfiStatusCodeRuntimeProtocolGuid);
  ASSERT_NE(Sc, nullptr);
  EXPECT_EQ(Sc->ReportStatusCode(EFI_PROGRESS_CODE, 0x00061008, 0, nullptr, nullptr), EFI_SUCCESS);
  // A data block: HeaderSize 20, Size 4, type GUID, then 4 bytes.
  uint8_t Data[24] = {20, 0, 4, 0};
  // The GUID fills bytes 4 to 19, right after the two 16-bit sizes, so the first payload byte is
  // at 20.
  std::memcpy(Data + 4, &gPcdProtocolGuid, 16);
  Data[20] = 0xAB;
  // Set between the two reports: the first has already returned EFI_SUCCESS, and the second must
  // return this error.
  Fw.Board().SetStatusCodeResult(EFI_DEVICE_ERROR);
  EXPECT_EQ(Sc->ReportStatusCode(2, 7, 3, &gAwaitedProtocolGuid,
                                 reinterpret_cast<EFI_STATUS_CODE_DATA *>(Data)),
            EFI_DEVICE_ERROR);
  const std::vector<sim::ReportedStatusCode> &Codes = Fw.Board().StatusCodes();
  // The report answered with EFI_DEVICE_ERROR is recorded too; the chosen result changes only what
  // the caller gets back.
  ASSERT_EQ(Codes.size(), 2u);
  EXPECT_EQ(Codes[0].Type, EFI_PROGRESS_CODE);
  EXPECT_EQ(Codes[0].Value, 0x00061008u);
  EXPECT_FALSE(Codes[0].HasCallerId);
  EXPECT_EQ(Codes[0].DataPointer, 0u);
  EXPECT_EQ(Codes[1].Instance, 3u);
  EXPECT_TRUE(Codes[1].HasCallerId);
  EXPECT_TRUE(sim::SameGuid(Codes[1].CallerId, gAwaitedProtocolGuid));
  // The whole block is copied, header and payload: 20 + 4 = 24 bytes.
  EXPECT_EQ(Codes[1].Data, std::vector<uint8_t>(Data, Data + 24));
}

TEST_F(SimProducers, PortDisableRecordsItsCallsAndFlagsOtherMembers) {
  Fw.Board().InstallPortDisable();
  PORT_DISABLE_PROTOCOL *Pd = Locate<PORT_DISABLE_PROTOCOL>(gPortDisableProtocolGuid);
  // The interface found by GUID must be the board's own object, so the calls below end up in the
  // list the board keeps.
  ASSERT_EQ(Pd, Fw.Board().PortDisableInterface());
  EXPECT_EQ(Pd->DisablePorts(Pd, 0, 0x12, 0x80000001u), EFI_SUCCESS);
  ASSERT_EQ(Fw.Board().DisablePortsCalls().size(), 1u);
  const sim::DisablePortsCall &Call = Fw.Board().DisablePortsCalls()[0];
  EXPECT_EQ(Call.This, reinterpret_cast<uint64_t>(Pd));
  EXPECT_EQ(Call.Reserved, 0u);
  EXPECT_EQ(Call.MaskA, 0x12u);
  EXPECT_EQ(Call.MaskB, 0x80000001u);
  // A proper DisablePorts call adds no error, so the single one counted below comes from the other
  // member.
  EXPECT_TRUE(Fw.Errors().empty());
  // The slot is called through a cast because the protocol gives it no signature of its own. The
  // board answers with EFI_UNSUPPORTED and an error naming the slot, so a driver that strays to
  // another member is noticed.
  auto Other = reinterpret_cast<EFI_STATUS(EFIAPI *)(PORT_DISABLE_PROTOCOL *)>(Pd->Function[3]);
  EXPECT_EQ(Other(Pd), EFI_UNSUPPORTED);
  ASSERT_EQ(Fw.Errors().size(), 1u);
  EXPECT_NE(Fw.Errors()[0].find("Function[3]"), std::string::npos);
}

TEST_F(SimProducers, ControllerListBlockStartsWithAPattern) {
  Fw.Board().InstallControllerList();
  CONTROLLER_LIST_PROTOCOL *List = Locate<CONTROLLER_LIST_PROTOCOL>(gControllerListProtocolGuid);
  ASSERT_EQ(List, Fw.Board().ControllerListInterface());
  // The two questions are separate: Untouched watches the parts a driver must leave alone, Written
  // whether the list has been filled in. A fresh block is untouched and not written.
  EXPECT_TRUE(Fw.Board().ControllerListUntouched());
  EXPECT_FALSE(Fw.Board().ControllerListWritten());
  std::vector<uint8_t> Bytes = Fw.Board().ControllerListBytes();
  // The first 16 bytes run from 0xC0 to 0xCF. A pattern, unlike zeros, also shows a stray write of
  // 0.
  EXPECT_EQ(Bytes[0], 0xC0);
  EXPECT_EQ(Bytes[15], 0xCF);
  List->Untouched1[2] = 0; // a stray write past the count
  EXPECT_FALSE(Fw.Board().ControllerListUntouched());
  // Adoption looks at the pattern as well, so the damage makes it fail even though no list was
  // handed over.
  sim::AdoptedControllerList Adopted = Fw.Board().AdoptControllerList();
  EXPECT_FALSE(Adopted.Ok);
  EXPECT_FALSE(Adopted.Problems.empty());
}

TEST_F(SimProducers, AdoptingTakesTheListRecordsAndPaths) {
  Fw.Board().InstallControllerList();
  CONTROLLER_LIST_PROTOCOL *Block = Fw.Board().ControllerListInterface();
  // What the driver hands over: one record with a 12-byte path (ACPI + end).
  const uint8_t Path[] = {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A,
                          0x00, 0x00, 0x00, 0x00, 0x7F, 0xFF, 0x04, 0x00};
  void *PathBlock = nullptr, *Record = nullptr, *ListBlock = nullptr;
  // Path, record and list each get a pool block of their own, as adoption takes over all three and
  // the pool is counted afterwards.
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, sizeof(Path), &PathBlock), EFI_SUCCESS);
  std::memcpy(PathBlock, Path, sizeof(Path));
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, sizeof(CONTROLLER_RECORD), &Record), EFI_SUCCESS);
  CONTROLLER_RECORD *R = static_cast<CONTROLLER_RECORD *>(Record);
  R->Kind = ControllerRecordKind;
  R->DevicePath = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(PathBlock);
  R->Reserved = 0;
  // The list is an array of record pointers; with a single record it is one pointer long.
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, sizeof(void *), &ListBlock), EFI_SUCCESS);
  static_cast<CONTROLLER_RECORD **>(ListBlock)[0] = R;
  Block->ControllerCount = 1;
  Block->ControllerList = static_cast<CONTROLLER_RECORD **>(ListBlock);
  EXPECT_TRUE(Fw.Board().ControllerListWritten());
  // Count and list pointer are the two fields meant to be filled in, so setting them leaves the
  // pattern intact.
  EXPECT_TRUE(Fw.Board().ControllerListUntouched());

  sim::AdoptedControllerList Adopted = Fw.Board().AdoptControllerList();
  EXPECT_TRUE(Adopted.Ok) << (Adopted.Problems.empty() ? "" : Adopted.Problems[0]);
  ASSERT_EQ(Adopted.Records.size(), 1u);
  EXPECT_EQ(Adopted.Records[0].Kind, ControllerRecordKind);
  EXPECT_EQ(Adopted.Records[0].Reserved, 0u);
  EXPECT_TRUE(Adopted.Records[0].DevicePathValid);
  // The path comes back whole, all 16 bytes, with its end node.
  EXPECT_EQ(Adopted.Records[0].DevicePath, std::vector<uint8_t>(Path, Path + sizeof(Path)));
  EXPECT_EQ(Fw.Pool().LiveCount(), 0u) << "the producer owns them now";
  // Adopting again still gives the record, although its blocks have already left the pool.
  EXPECT_EQ(Fw.Board().AdoptControllerList().Records.size(), 1u);
}

TEST_F(SimProducers, AdoptionReportsAPathWithoutEndNode) {
  Fw.Board().InstallControllerList();
  CONTROLLER_LIST_PROTOCOL *Block = Fw.Board().ControllerListInterface();
  // The block stops right after this 6-byte node, so a walk along the path finds no end node
  // inside the memory allocated.
  const uint8_t Path[] = {0x01, 0x01, 0x06, 0x00, 0x01, 0x08}; // a PCI node, no end
  void *PathBlock = nullptr, *Record = nullptr, *ListBlock = nullptr;
  Bs->AllocatePool(EfiBootServicesData, sizeof(Path), &PathBlock);
  std::memcpy(PathBlock, Path, sizeof(Path));
  Bs->AllocatePool(EfiBootServicesData, sizeof(CONTROLLER_RECORD), &Record);
  static_cast<CONTROLLER_RECORD *>(Record)->DevicePath =
      static_cast<EFI_DEVICE_PATH_PROTOCOL *>(PathBlock);
  Bs->AllocatePool(EfiBootServicesData, sizeof(void *), &ListBlock);
  static_cast<CONTROLLER_RECORD **>(ListBlock)[0] = static_cast<CONTROLLER_RECORD *>(Record);
  Block->ControllerCount = 1;
  Block->ControllerList = static_cast<CONTROLLER_RECORD **>(ListBlock);
  sim::AdoptedControllerList Adopted = Fw.Board().AdoptControllerList();
  EXPECT_FALSE(Adopted.Ok);
  // The record is still returned, with its path marked invalid, so a report can say which one is
  // bad.
  ASSERT_EQ(Adopted.Records.size(), 1u);
  EXPECT_FALSE(Adopted.Records[0].DevicePathValid);
}

TEST_F(SimProducers, DummyProtocolsSignalTheirRegistrations) {
  NotifyContext Cb = Named("pci");
  EFI_EVENT Event = MakeEvent(Cb, TPL_CALLBACK);
  void *Registration = nullptr;
  // Registered before any install, so each of the two installs below must signal the event once.
  ASSERT_EQ(Bs->RegisterProtocolNotify(&gEfiPciIoProtocolGuid, Event, &Registration), EFI_SUCCESS);
  EFI_HANDLE First = Fw.Board().InstallPciIo();
  EFI_HANDLE Second = Fw.Board().InstallPciIo();
  EXPECT_NE(First, Second);
  // One journal entry for each install: a second instance on another handle signals again.
  EXPECT_EQ(Journal.size(), 2u);
  Fw.Board().InstallAwaited();
  EXPECT_NE(Fw.Protocols().Find(gAwaitedProtocolGuid), nullptr);
  // Still 2, because the event is registered for the PCI I/O GUID and installing another protocol
  // must not signal it.
  EXPECT_EQ(Journal.size(), 2u);
}

} // namespace
