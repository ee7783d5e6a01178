// The driver on a firmware whose variable or CPU architectural protocol is
// not there yet: GetVariable gives EFI_NOT_AVAILABLE_YET and the USB ports
// silently stay on; every cache attribute is refused, so each window takes
// the driver's one retry, which a firmware without the CPU protocol refuses
// as well.
#include <gtest/gtest.h>

#include <vector>

#include "driver/driver.h"
#include "driver/firmware_services.h"
#include "sim/boot_setup.h"
#include "sim/firmware.h"
#include "tests/driver/scenario_checks.h"
#include "tests/testing/driver_harness.h"
#include "uefi/arch_protocols.h"

namespace {

using testing_env::DriverRun;

constexpr uint64_t RtUc = EFI_MEMORY_RUNTIME | EFI_MEMORY_UC;
const std::vector<uint8_t> PortsOn = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1};

void ExpectRestOfTheEntry(DriverRun &Run) {
  EXPECT_EQ(Run.EntryStatus(), EFI_SUCCESS);
  EXPECT_EQ(Run.Fw().Board().StatusCodes().size(), 1u);
  EXPECT_TRUE(Run.Fw().Board().ControllerListWritten(0));
  EXPECT_TRUE(Run.Fw().Errors().empty());
}

TEST(ArchProtocolScenario, WithoutVariableProtocolSetupIsNotReadAndPortsStayOn) {
  for (sim::Arrival When : {sim::Arrival::Never, sim::Arrival::AfterEntry}) {
    SCOPED_TRACE(When == sim::Arrival::Never ? "never" : "late");
    DriverRun Run;
    Run.SetSetupByte(510, 0); // read, it would switch ports off
    Run.Setup().Arrivals[sim::BootProtocol::VariableArch] = When;
    ASSERT_EQ(Run.Run(), EFI_SUCCESS);
    const std::vector<sim::LoggedCall> Reads = Run.EntryCallsOf("GetVariable");
    ASSERT_EQ(Reads.size(), 1u);
    EXPECT_EQ(Reads[0].Status, EFI_NOT_AVAILABLE_YET);
    EXPECT_FALSE(Reads[0].Injected) << "the firmware's own rule, not a fault";
    EXPECT_EQ(Run.PolicyWrittenBytes(), PortsOn);
    EXPECT_TRUE(Run.Fw().Board().DisablePortsCalls().empty());
    ExpectRestOfTheEntry(Run);
  }
  // With the protocol there the same Setup switches ports off.
  DriverRun Normal;
  Normal.SetSetupByte(510, 0);
  ASSERT_EQ(Normal.Run(), EFI_SUCCESS);
  EXPECT_EQ(Normal.EntryCallsOf("GetVariable").at(0).Status, EFI_SUCCESS);
  EXPECT_EQ(Normal.Fw().Board().DisablePortsCalls().size(), 1u);
}

struct AttributeCall {
  uint64_t Base, Length, Attributes;
  EFI_STATUS Status;
  bool operator==(const AttributeCall &O) const {
    return Base == O.Base && Length == O.Length && Attributes == O.Attributes && Status == O.Status;
  }
};

std::ostream &operator<<(std::ostream &Out, const AttributeCall &C) {
  return Out << std::hex << "(0x" << C.Base << ", 0x" << C.Length << ", 0x" << C.Attributes
             << ") -> 0x" << C.Status;
}

std::vector<AttributeCall> AttributeCalls(const DriverRun &Run) {
  std::vector<AttributeCall> Calls;
  for (const sim::LoggedCall &C : Run.EntryCallsOf("SetMemorySpaceAttributes"))
    Calls.push_back({C.Arg(0), C.Arg(1), C.Arg(2), C.Status});
  return Calls;
}

// The span walk (three pieces: the first range, the hole, which cannot take UC
// at all, the second range), then per window the first try and, when it
// fails, the retry.
std::vector<AttributeCall> ExpectedCalls(EFI_STATUS Status) {
  const bool Retry = EFI_ERROR(Status);
  std::vector<AttributeCall> Calls = {{0xFEDC2000, 0xE000, EFI_MEMORY_UC, Status},
                                      {0xFEDD0000, 0x4000, EFI_MEMORY_UC, EFI_UNSUPPORTED},
                                      {0xFEDD4000, 0x2000, EFI_MEMORY_UC, Status}};
  for (const RUNTIME_MMIO_ENTRY &Row : mRuntimeMmioTable) {
    Calls.push_back({Row.BaseAddress, Row.Length, RtUc, Status});
    // Every row asks for UC, so the retry keeps it and is refused too.
    if (Retry) Calls.push_back({Row.BaseAddress, Row.Length, RtUc, Status});
  }
  return Calls;
}

TEST(ArchProtocolScenario, WithoutCpuProtocolEachWindowIsRetriedOnceAndStaysUnattributed) {
  for (sim::Arrival When : {sim::Arrival::Never, sim::Arrival::AfterEntry}) {
    SCOPED_TRACE(When == sim::Arrival::Never ? "never" : "late");
    DriverRun Run;
    Run.Setup().Arrivals[sim::BootProtocol::CpuArch] = When;
    ASSERT_EQ(Run.Run(), EFI_SUCCESS);
    EXPECT_EQ(AttributeCalls(Run), ExpectedCalls(EFI_NOT_AVAILABLE_YET));
    for (const RUNTIME_MMIO_ENTRY &Row : mRuntimeMmioTable) {
      const sim::GcdDescriptor *D = Run.Fw().Gcd().Find(Row.BaseAddress);
      ASSERT_NE(D, nullptr);
      EXPECT_EQ(D->GcdMemoryType, EfiGcdMemoryTypeMemoryMappedIo);
      EXPECT_EQ(D->ImageHandle, Run.Fw().Protocols().ImageHandle()) << "allocated all the same";
      EXPECT_EQ(D->Attributes, 0u) << "no attribute took";
    }
    // Nothing in the driver comes back for them once the protocol arrives.
    EXPECT_EQ(Run.Fw().Protocols().Has(gEfiCpuArchProtocolGuid), When == sim::Arrival::AfterEntry);
    ExpectRestOfTheEntry(Run);
  }
  DriverRun Normal;
  ASSERT_EQ(Normal.Run(), EFI_SUCCESS);
  EXPECT_EQ(AttributeCalls(Normal), ExpectedCalls(EFI_SUCCESS));
  EXPECT_EQ(Normal.Fw().Gcd().Find(0xFEDD5000)->Attributes, RtUc);
}

} // namespace
