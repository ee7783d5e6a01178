// Each service the driver can call, at its highest allowed TPL and one level
// above: the first is quiet, the second a simulator error naming the service.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/protocol_installs.h"
#include "sim/tpl_rules.h"
#include "tests/sim/sim_fixture.h"

namespace {

using sim_test::NotifyContext;
using sim_test::SimTest;

constexpr EFI_GUID TestGuid = {
    0x0BADCAFE, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78}};

// An EVT_NOTIFY_SIGNAL event must have a notify function; this one satisfies that without any
// effect.
VOID EFIAPI Nothing(EFI_EVENT, VOID *) {}

// Highest is written out by hand for each service and compared with the simulator's own rule, so
// changing a limit means changing both. Call takes the firmware as an argument because the test
// makes a new one for each TPL it tries.
struct TplCase {
  platform::Service Id;
  EFI_TPL Highest;
  std::function<void(sim::Firmware &)> Call; // one call of Id through the tables
};

// The calls are as small as they can be and some pass null for an event or a handle. Their status
// is dropped: only the TPL errors they leave behind matter.
std::vector<TplCase> Cases() {
  // Static because the lambdas use them after this function has returned; as statics they also
  // need no capture.
  static int Interface = 0, Other = 0;
  return {
      {platform::Service::AllocatePool, TPL_NOTIFY,
       [](sim::Firmware &Fw) {
         void *Buffer = nullptr;
         Fw.BootServices()->AllocatePool(EfiBootServicesData, 8, &Buffer);
         // Given back through the pool and not by FreePool, which has a limit of its own: above
         // it, that call would add a second error where the test expects exactly one.
         Fw.Pool().Release(Buffer);
       }},
      {platform::Service::FreePool, TPL_NOTIFY,
       [](sim::Firmware &Fw) { Fw.BootServices()->FreePool(nullptr); }},
      {platform::Service::CreateEvent, TPL_NOTIFY,
       [](sim::Firmware &Fw) {
         // The event is not closed here, since CloseEvent would be a second service under test;
         // the firmware is dropped after the call.
         EFI_EVENT Event = nullptr;
         Fw.BootServices()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Nothing, nullptr, &Event);
       }},
      {platform::Service::CreateEventEx, TPL_NOTIFY,
       [](sim::Firmware &Fw) {
         EFI_EVENT Event = nullptr;
         Fw.BootServices()->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Nothing, nullptr,
                                          &gEfiEventReadyToBootGuid, &Event);
       }},
      {platform::Service::CloseEvent, TPL_NOTIFY,
       [](sim::Firmware &Fw) { Fw.BootServices()->CloseEvent(nullptr); }},
      {platform::Service::SignalEvent, TPL_NOTIFY,
       [](sim::Firmware &Fw) { Fw.BootServices()->SignalEvent(nullptr); }},
      {platform::Service::RegisterProtocolNotify, TPL_NOTIFY,
       [](sim::Firmware &Fw) {
         void *Registration = nullptr;
         Fw.BootServices()->RegisterProtocolNotify(&TestGuid, nullptr, &Registration);
       }},
      {platform::Service::LocateProtocol, TPL_NOTIFY,
       [](sim::Firmware &Fw) {
         void *Found = nullptr;
         Fw.BootServices()->LocateProtocol(&TestGuid, nullptr, &Found);
       }},
      {platform::Service::InstallProtocolInterface, TPL_NOTIFY,
       [](sim::Firmware &Fw) {
         EFI_HANDLE Handle = nullptr;
         Fw.BootServices()->InstallProtocolInterface(&Handle, &TestGuid, EFI_NATIVE_INTERFACE,
                                                     &Interface);
       }},
      {platform::Service::ReinstallProtocolInterface, TPL_NOTIFY,
       [](sim::Firmware &Fw) {
         sim::Reinstall(Fw.BootServices())(nullptr, &TestGuid, &Interface, &Other);
       }},
      {platform::Service::InstallMultipleProtocolInterfaces, TPL_NOTIFY,
       [](sim::Firmware &Fw) {
         EFI_HANDLE Handle = nullptr;
         sim::InstallMultiple(Fw.BootServices())(&Handle, &TestGuid, &Interface, nullptr);
       }},
      {platform::Service::GetVariable, TPL_CALLBACK,
       [](sim::Firmware &Fw) {
         // Size 0 lets the call go without a data buffer.
         UINTN Size = 0;
         Fw.RuntimeServices()->GetVariable(u"Setup", &gSetupVariableGuid, nullptr, &Size, nullptr);
       }},
      {platform::Service::SetVariable, TPL_CALLBACK,
       [](sim::Firmware &Fw) {
         // No attributes and size 0 are UEFI's form for deleting a variable, so no data has to be
         // supplied.
         Fw.RuntimeServices()->SetVariable(u"Setup", &gSetupVariableGuid, 0, 0, nullptr);
       }},
      {platform::Service::AddMemorySpace, TPL_NOTIFY,
       [](sim::Firmware &Fw) {
         Fw.DxeServices()->AddMemorySpace(EfiGcdMemoryTypeMemoryMappedIo, 0x10000, 0x1000, 0);
       }},
      {platform::Service::GetMemorySpaceDescriptor, TPL_NOTIFY,
       [](sim::Firmware &Fw) {
         EFI_GCD_MEMORY_SPACE_DESCRIPTOR Descriptor;
         Fw.DxeServices()->GetMemorySpaceDescriptor(0x10000, &Descriptor);
       }},
      {platform::Service::AllocateMemorySpace, TPL_NOTIFY,
       [](sim::Firmware &Fw) {
         // With EfiGcdAllocateAddress the base is an input, the exact address asked for, so it
         // must be set before the call.
         EFI_PHYSICAL_ADDRESS Base = 0x20000;
         Fw.DxeServices()->AllocateMemorySpace(EfiGcdAllocateAddress,
                                               EfiGcdMemoryTypeMemoryMappedIo, 0, 0x1000, &Base,
                                               Fw.Protocols().ImageHandle(), nullptr);
       }},
      {platform::Service::SetMemorySpaceAttributes, TPL_NOTIFY,
       [](sim::Firmware &Fw) { Fw.DxeServices()->SetMemorySpaceAttributes(0x30000, 0x1000, 1); }},
  };
}

// Rebuilds the whole message, so a changed wording fails as well as a wrong number. With
// TPL_NOTIFY over a limit of TPL_CALLBACK it ends in "called at TPL 16, above its limit 8".
std::string LimitError(platform::Service Id, EFI_TPL At, EFI_TPL Highest) {
  return std::string(platform::ServiceName(Id)) + " called at TPL " + std::to_string(At) +
         ", above its limit " + std::to_string(Highest);
}

TEST(SimTplRules, EachServiceAtItsLimitAndAbove) {
  for (const TplCase &Case : Cases()) {
    SCOPED_TRACE(platform::ServiceName(Case.Id));
    EXPECT_EQ(sim::HighestTplFor(Case.Id), Case.Highest);
    // The table has two limits: TPL_CALLBACK (8) is followed by TPL_NOTIFY (16), and TPL_NOTIFY by
    // TPL_HIGH_LEVEL (31). A service with another limit needs a further case here.
    const EFI_TPL Above = Case.Highest == TPL_CALLBACK ? TPL_NOTIFY : TPL_HIGH_LEVEL;
    for (EFI_TPL At : {TPL_APPLICATION, Case.Highest, Above}) {
      SCOPED_TRACE(At);
      // A new firmware for each level, so that an error at one TPL is not counted at the next.
      sim::Firmware Fw;
      const EFI_TPL Old = Fw.BootServices()->RaiseTPL(At);
      Case.Call(Fw);
      Fw.BootServices()->RestoreTPL(Old);
      std::vector<std::string> LimitErrors;
      // The minimal calls may be faulted for their arguments too, so only the messages about the
      // limit are kept.
      for (const std::string &Error : Fw.FirmwareErrors()) {
        if (Error.find("above its limit") != std::string::npos) LimitErrors.push_back(Error);
      }
      if (At <= Case.Highest) {
        // The index is valid although the list should be empty: the streamed part is evaluated
        // only when the expectation fails, and then there is an entry.
        EXPECT_TRUE(LimitErrors.empty()) << LimitErrors[0];
      } else {
        // Comparing the whole list asks for exactly one limit error, not merely for one among
        // several.
        EXPECT_EQ(LimitErrors, std::vector<std::string>{LimitError(Case.Id, At, Case.Highest)});
      }
    }
  }
}

// A notify function runs at its event's TPL: what it may call there is
// bounded by that TPL. GetVariable from a TPL_NOTIFY notify is refused,
// from a TPL_CALLBACK one it is not.
class SimTplInNotify : public SimTest {};

TEST_F(SimTplInNotify, GetVariableFromANotifyAtTplNotifyIsAnError) {
  struct InNotify {
    EFI_TPL Tpl;
    bool Error;
  } Cases[] = {{TPL_CALLBACK, false}, {TPL_NOTIFY, true}};
  for (const InNotify &Case : Cases) {
    SCOPED_TRACE(Case.Tpl);
    NotifyContext Reader = Named("reader");
    // Action is a plain function pointer, so the lambda can capture nothing and finds the firmware
    // through Active().
    Reader.Action = [](NotifyContext *, EFI_EVENT) {
      UINTN Size = 0;
      sim::Firmware::Active()->RuntimeServices()->GetVariable(u"Setup", &gSetupVariableGuid,
                                                              nullptr, &Size, nullptr);
    };
    // Both rounds use the fixture's firmware, so the check is on the increase and not on the
    // total.
    const size_t ErrorsBefore = Fw.FirmwareErrors().size();
    EFI_EVENT Event = MakeEvent(Reader, Case.Tpl);
    // The test itself is at TPL_APPLICATION, below both events, so the notify has run by the time
    // this returns and its GetVariable call is the last one in the log.
    ASSERT_EQ(Bs->SignalEvent(Event), EFI_SUCCESS);
    // Confirms that the read was made at the notify's TPL; without this, an absent error in the
    // TPL_CALLBACK round would prove little.
    ASSERT_EQ(Fw.CallLog().CallsOf(platform::Service::GetVariable).back().Tpl, Case.Tpl);
    if (Case.Error) {
      ASSERT_EQ(Fw.FirmwareErrors().size(), ErrorsBefore + 1);
      EXPECT_EQ(Fw.FirmwareErrors().back(),
                LimitError(platform::Service::GetVariable, TPL_NOTIFY, TPL_CALLBACK));
    } else {
      // TPL_CALLBACK is the limit itself and still allowed, so the read adds no error.
      EXPECT_EQ(Fw.FirmwareErrors().size(), ErrorsBefore);
    }
  }
}

} // namespace
