// The dispatcher for one driver file over the simulator's protocol database:
// it says yes once, the first time the DEPEX holds, and explains every no.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/firmware_services.h"
#include "platform/driver_file.h"
#include "sim/dispatcher.h"
#include "sim/firmware.h"
#include "uefi/arch_protocols.h"
#include "uefi/pi_firmware_volume.h"

namespace {

sim::Depex Parse(const std::vector<uint8_t> &Body) {
  sim::Depex Expression;
  std::string Error;
  EXPECT_TRUE(sim::ParseDepex(Body.data(), Body.size(), &Expression, &Error)) << Error;
  return Expression;
}

// Builds a body that starts with an opcode carrying a GUID: the opcode, the GUID's 16 bytes in
// memory, then Tail, which has to supply END.
std::vector<uint8_t> WithGuid(EFI_DEP_OPCODE Opcode, const EFI_GUID &Guid,
                              std::vector<uint8_t> Tail) {
  std::vector<uint8_t> Body = {Opcode};
  const uint8_t *Raw = reinterpret_cast<const uint8_t *>(&Guid);
  Body.insert(Body.end(), Raw, Raw + sizeof(Guid));
  Body.insert(Body.end(), Tail.begin(), Tail.end());
  return Body;
}

TEST(SimDispatcher, DispatchesOnceWhenTheProtocolArrives) {
  sim::Firmware Fw;
  const sim::Depex Expression = Parse(WithGuid(EFI_DEP_PUSH, gPcdProtocolGuid, {EFI_DEP_END}));
  sim::DriverDispatcher Dispatcher(Fw, &Expression);
  EXPECT_FALSE(Dispatcher.Check("start"));
  EXPECT_EQ(Dispatcher.Reason(), "the DEPEX is FALSE: missing gPcdProtocolGuid");
  // An unrelated protocol arrives first, to show that a new check alone does not dispatch the
  // driver.
  Fw.Board().InstallAwaited();
  EXPECT_FALSE(Dispatcher.Check("awaited"));
  Fw.Board().InstallPcd();
  EXPECT_TRUE(Dispatcher.Check("pcd"));
  EXPECT_TRUE(Dispatcher.Dispatched());
  EXPECT_EQ(Dispatcher.DispatchedAfter(), "pcd");
  EXPECT_EQ(Dispatcher.Reason(), "the DEPEX holds: gPcdProtocolGuid installed");
  EXPECT_FALSE(Dispatcher.Check("later")) << "a driver is started once";
  // Four calls were made but three are recorded: start, awaited and pcd. The call after the
  // dispatch returns false and leaves no entry.
  ASSERT_EQ(Dispatcher.Checks().size(), 3u);
  EXPECT_EQ(Dispatcher.Checks()[1].Moment, "awaited");
}

TEST(SimDispatcher, NoDepexMeansTheArchitecturalProtocols) {
  sim::FirmwareOptions Options;
  Options.CpuArch = false;
  sim::Firmware Fw(Options);
  // A null expression makes the dispatcher supply its own, which pushes both architectural
  // protocols and joins them with AND. The reason below names only the CPU one, so the variable
  // protocol is already installed in this firmware.
  sim::DriverDispatcher Dispatcher(Fw, nullptr);
  EXPECT_TRUE(Dispatcher.Implied());
  EXPECT_EQ(sim::FormatDepex(Dispatcher.Expression()),
            "PUSH gEfiVariableArchProtocolGuid PUSH gEfiCpuArchProtocolGuid AND END");
  EXPECT_FALSE(Dispatcher.Check("start"));
  EXPECT_EQ(Dispatcher.Reason(), "the DEPEX is FALSE: missing gEfiCpuArchProtocolGuid");
  Fw.Board().InstallCpuArch();
  EXPECT_TRUE(Dispatcher.Check("cpu"));
}

TEST(SimDispatcher, ScheduleOnRequestAndOrderingNeverDispatchALoneDriver) {
  sim::Firmware Fw;
  const struct {
    std::vector<uint8_t> Body;
    const char *Reason;
  } Cases[] = {
      {{EFI_DEP_SOR, EFI_DEP_TRUE, EFI_DEP_END},
       "SOR: held until Schedule() is called for the file, and nothing calls it"},
      {WithGuid(EFI_DEP_BEFORE, gBoardPolicyDxeFileGuid, {EFI_DEP_END}),
       "BEFORE gBoardPolicyDxeFileGuid: that file is not dispatched here"},
      {WithGuid(EFI_DEP_AFTER, gAwaitedProtocolGuid, {EFI_DEP_END}),
       "AFTER gAwaitedProtocolGuid: that file is not dispatched here"},
      {{EFI_DEP_FALSE, EFI_DEP_END}, "the DEPEX is FALSE with every protocol it names installed"},
  };
  // The rows share one firmware, so the awaited protocol is already installed when the second row
  // starts. No row may depend on its absence.
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Reason);
    const sim::Depex Expression = Parse(Case.Body);
    sim::DriverDispatcher Dispatcher(Fw, &Expression);
    EXPECT_FALSE(Dispatcher.Check("start"));
    // For the AFTER row this installs a protocol with the very GUID the expression names. The
    // driver must still be held, because AFTER waits for a file of that name and not for a
    // protocol.
    Fw.Board().InstallAwaited();
    EXPECT_FALSE(Dispatcher.Check("awaited"));
    // This is the reason from the latest check. The FALSE row names no protocol, so there is
    // nothing missing to list and the text says so instead.
    EXPECT_EQ(Dispatcher.Reason(), Case.Reason);
  }
}

} // namespace
