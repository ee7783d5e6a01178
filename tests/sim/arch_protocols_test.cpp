// The two architectural protocols whose absence the simulated services show:
// without the variable one the variable services are placeholders giving
// EFI_NOT_AVAILABLE_YET; without the CPU one no cache attribute can be set.
#include <gtest/gtest.h>

#include <vector>

#include "driver/firmware_services.h"
#include "sim/boot_setup.h"
#include "sim/firmware.h"
#include "tests/testing/gcd_span.h"
#include "uefi/arch_protocols.h"

namespace {

// Covers every attribute tried in the cache test, so a refusal there comes from the absent CPU
// protocol and not from the capability check.
constexpr uint64_t Caps = 0x800000000000100DULL | EFI_MEMORY_WC;
constexpr uint64_t Base = 0xFEDC2000;
constexpr uint64_t Length = 0x2000;

// The arguments name what is missing while the options name what is present, hence the negation:
// Without(true, false) leaves out the variable protocol and keeps the CPU one.
sim::FirmwareOptions Without(bool Variable, bool Cpu) {
  sim::FirmwareOptions Options;
  Options.VariableArch = !Variable;
  Options.CpuArch = !Cpu;
  return Options;
}

TEST(SimArchProtocols, PresentFromTheStartByDefault) {
  sim::Firmware Fw;
  EXPECT_TRUE(Fw.Protocols().Has(gEfiVariableArchProtocolGuid));
  EXPECT_TRUE(Fw.Protocols().Has(gEfiCpuArchProtocolGuid));
  void *Interface = nullptr;
  EXPECT_EQ(Fw.BootServices()->LocateProtocol(&gEfiCpuArchProtocolGuid, nullptr, &Interface),
            EFI_SUCCESS);
  sim::Firmware Bare(Without(true, true));
  EXPECT_FALSE(Bare.Protocols().Has(gEfiVariableArchProtocolGuid));
  EXPECT_FALSE(Bare.Protocols().Has(gEfiCpuArchProtocolGuid));
  // With both held back the list is empty, so no other protocol is installed from the start.
  EXPECT_TRUE(Bare.Protocols().Installed().empty());
}

TEST(SimArchProtocols, VariableServicesWaitForTheVariableProtocol) {
  sim::Firmware Fw(Without(true, false));
  // The host puts the variable straight into the store, which works without the protocol. The
  // EFI_NOT_AVAILABLE_YET below therefore can't mean that the variable is absent.
  Fw.Variables().Set(u"Setup", gSetupVariableGuid, {1, 2, 3});
  EFI_RUNTIME_SERVICES *Rt = Fw.RuntimeServices();
  uint8_t Buffer[8] = {0xEE, 0xEE, 0xEE};
  UINTN Size = sizeof(Buffer);
  EXPECT_EQ(Rt->GetVariable(u"Setup", &gSetupVariableGuid, nullptr, &Size, Buffer),
            EFI_NOT_AVAILABLE_YET);
  // Size goes in and out: it must still be 8 here, and it is passed again unchanged to the call
  // that succeeds, which then brings it down to the 3 bytes stored.
  EXPECT_EQ(Size, sizeof(Buffer)) << "nothing written back";
  EXPECT_EQ(Buffer[0], 0xEE);
  const uint8_t Data[] = {9};
  EXPECT_EQ(Rt->SetVariable(u"Other", &gSetupVariableGuid, 7, 1, Data), EFI_NOT_AVAILABLE_YET);
  // The store is asked directly, because the status alone wouldn't show whether a refused write
  // had left something behind.
  EXPECT_EQ(Fw.Variables().Find(u"Other", gSetupVariableGuid), nullptr);
  EXPECT_EQ(Fw.CallLog().CallsOf("GetVariable").back().Status, EFI_NOT_AVAILABLE_YET);

  // Rt was fetched before this install and is used again after it, so a driver that kept the table
  // pointer sees the services begin to work.
  Fw.Board().InstallVariableArch();
  EXPECT_EQ(Rt->GetVariable(u"Setup", &gSetupVariableGuid, nullptr, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Size, 3u);
  EXPECT_EQ(Buffer[2], 3);
  EXPECT_EQ(Rt->SetVariable(u"Other", &gSetupVariableGuid, 7, 1, Data), EFI_SUCCESS);
}

TEST(SimArchProtocols, CacheAttributesWaitForTheCpuProtocol) {
  // WithoutCpu is the status expected while the CPU protocol is missing; once it is installed,
  // each case must succeed.
  struct Case {
    uint64_t Attributes;
    EFI_STATUS WithoutCpu;
  } Cases[] = {
      {EFI_MEMORY_UC, EFI_NOT_AVAILABLE_YET},
      {EFI_MEMORY_RUNTIME | EFI_MEMORY_UC, EFI_NOT_AVAILABLE_YET},
      {EFI_MEMORY_WC, EFI_NOT_AVAILABLE_YET},
      {EFI_MEMORY_WT, EFI_NOT_AVAILABLE_YET},
      {EFI_MEMORY_WB, EFI_NOT_AVAILABLE_YET},
      {EFI_MEMORY_WP, EFI_NOT_AVAILABLE_YET},
      {EFI_MEMORY_RUNTIME, EFI_SUCCESS}, // no cache attribute: the map alone
      {0, EFI_SUCCESS},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Attributes);
    // A new firmware for each case, since the install further down can't be carried into the next
    // one, which has to start without the protocol.
    sim::Firmware Fw(Without(false, true));
    Fw.Gcd().PresetRange(Base, Length, EfiGcdMemoryTypeMemoryMappedIo, Caps, 0);
    // Taken after the preset and before the call, so any split or changed attribute would differ
    // from it.
    const std::vector<testing_env::Span> Before = testing_env::Spans(Fw.Gcd().Descriptors());
    EFI_DXE_SERVICES *Dxe = Fw.DxeServices();
    EXPECT_EQ(Dxe->SetMemorySpaceAttributes(Base, Length, Each.Attributes), Each.WithoutCpu);
    // Only refused calls promise an unchanged map. EFI_MEMORY_RUNTIME alone succeeds without the
    // CPU protocol and does change the attributes.
    if (Each.WithoutCpu != EFI_SUCCESS) {
      EXPECT_EQ(testing_env::Spans(Fw.Gcd().Descriptors()), Before) << "the map is unchanged";
    }
    Fw.Board().InstallCpuArch();
    EXPECT_EQ(Dxe->SetMemorySpaceAttributes(Base, Length, Each.Attributes), EFI_SUCCESS);
    // The range ends with exactly the attributes asked for, EFI_MEMORY_RUNTIME included where it
    // was combined with a cache attribute.
    EXPECT_EQ(Fw.Gcd().Find(Base)->Attributes, Each.Attributes);
  }
}

TEST(SimArchProtocols, RangeAndCapabilityErrorsComeFirst) {
  sim::Firmware Fw(Without(false, true));
  // The range can do EFI_MEMORY_RUNTIME only, and the CPU protocol is missing as well, so the
  // second call below has two reasons to fail and the status tells which is checked first.
  Fw.Gcd().PresetRange(Base, Length, EfiGcdMemoryTypeMemoryMappedIo, EFI_MEMORY_RUNTIME, 0);
  EFI_DXE_SERVICES *Dxe = Fw.DxeServices();
  // Base + 1 is not page-aligned, and that is reported ahead of the missing protocol.
  EXPECT_EQ(Dxe->SetMemorySpaceAttributes(Base + 1, Length, EFI_MEMORY_UC), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Dxe->SetMemorySpaceAttributes(Base, Length, EFI_MEMORY_UC), EFI_UNSUPPORTED)
      << "UC is not among the range's capabilities";
}

TEST(SimArchProtocols, BootSetupWithdrawsOrDefersThem) {
  // A firmware that starts with both, set up for a board whose CPU protocol
  // comes late and whose variable protocol never comes.
  sim::Firmware Fw;
  sim::BootSetup Setup;
  Setup.Arrivals[sim::BootProtocol::CpuArch] = sim::Arrival::AfterEntry;
  Setup.Arrivals[sim::BootProtocol::VariableArch] = sim::Arrival::Never;
  // This has to take away protocols the firmware already has, since it was started with the
  // default options.
  sim::ApplyBeforeEntry(Fw, Setup);
  EXPECT_FALSE(Fw.Protocols().Has(gEfiCpuArchProtocolGuid));
  EXPECT_FALSE(Fw.Protocols().Has(gEfiVariableArchProtocolGuid));
  // Brings only the protocol marked AfterEntry; the one marked Never stays away.
  sim::ApplyAfterEntry(Fw, Setup);
  EXPECT_TRUE(Fw.Protocols().Has(gEfiCpuArchProtocolGuid));
  EXPECT_FALSE(Fw.Protocols().Has(gEfiVariableArchProtocolGuid));
  // The options for the same setup start the firmware without them.
  const sim::FirmwareOptions Options = sim::OptionsFor(Setup);
  EXPECT_FALSE(Options.CpuArch);
  EXPECT_FALSE(Options.VariableArch);
  EXPECT_TRUE(sim::OptionsFor(sim::BootSetup()).CpuArch);
}

} // namespace
