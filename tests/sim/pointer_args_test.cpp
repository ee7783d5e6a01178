// The pointers an image passes are checked against each service's
// declaration before the service, or the call log, reads through them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "platform/service_args.h"
#include "sim/protocol_installs.h"
#include "tests/sim/sim_fixture.h"
#include "uefi/arch_protocols.h"
#include "uefi/status_code_protocol.h"

namespace {

using sim_test::SimTest;

// Upper-case digits after a lower-case 0x, the form in which the refusal messages print an
// address. 24 characters are enough for the prefix, 16 digits and the terminator.
std::string Hex(const void *Pointer) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%llX",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(Pointer)));
  return Text;
}

// Supplies deliberately misaligned pointers into memory the fixture owns, so that a service which
// wrongly writes through one changes a known pattern instead of unrelated data.
class SimPointerArgs : public SimTest {
protected:
  SimPointerArgs() {
    std::memset(Slot, Fill, sizeof(Slot));
    // The GUID at the odd address is a real one. Its contents cannot be the reason for a refusal;
    // only its alignment can.
    std::memcpy(GuidSlot + 1, &gAwaitedProtocolGuid, sizeof(EFI_GUID));
    // These have to come before the test body, since the ReportStatusCode and DisablePorts cases
    // locate their protocols and call through what they find.
    Fw.Board().InstallAwaited();
    Fw.Board().InstallVariableArch();
    Fw.Board().InstallStatusCode();
    Fw.Board().InstallPortDisable();
  }
  // Slot is 16-byte aligned, so Slot + 1 is misaligned for every T with an alignment above 1. The
  // result is only for passing to a service and must not be dereferenced here.
  template <typename T> T *Odd() { return reinterpret_cast<T *>(Slot + 1); }
  // Checks the whole buffer and not just the bytes at Slot + 1, so a write that was rounded down
  // to an aligned address is noticed too.
  bool SlotUntouched() const {
    for (uint8_t Byte : Slot)
      if (Byte != Fill) return false;
    return true;
  }
  // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value. After
  // a failed lookup the caller gets null.
  template <typename T> T *Interface(const EFI_GUID &Guid) {
    void *Found = nullptr;
    EXPECT_EQ(Bs->LocateProtocol(&Guid, nullptr, &Found), EFI_SUCCESS);
    return static_cast<T *>(Found);
  }

  // Not zero, so that a service storing a null pointer or a zero size leaves a visible change.
  static constexpr uint8_t Fill = 0xA5;
  alignas(16) uint8_t Slot[96];
  // One byte longer than a GUID to leave room for the shift to offset 1.
  alignas(8) uint8_t GuidSlot[sizeof(EFI_GUID) + 1] = {};
  EFI_DXE_SERVICES *Ds = Fw.DxeServices();
};

// Service and Arg are both the start of the expected error text and, for Service, the name
// expected in the call log, so they must be spelled exactly as the simulator prints them.
struct PointerCase {
  const char *Service;
  const char *Arg;
  const char *Refusal; // after "Service: Arg"; "@" stands for the address
  std::function<EFI_STATUS()> Call;
};

// Each served service's pointers, misaligned by one byte, and null where the
// rules refuse it: refused, logged as refused, and nothing written.
TEST_F(SimPointerArgs, BadPointersAreRefusedBeforeAnyUse) {
  // The address differs from run to run, so it is filled in when a case is checked.
  const char *Aligned8 = " at @ is not 8-byte aligned";
  const char *Aligned4 = " at @ is not 4-byte aligned";
  const char *Aligned2 = " at @ is not 2-byte aligned";
  const char *IsNull = " is null";
  alignas(8) EFI_GUID Guid = gAwaitedProtocolGuid;
  UINTN Size = 0;
  EFI_HANDLE Handle = nullptr;
  void *Out = nullptr;
  // The lambdas capture the locals above by reference and run only in the loop below, while those
  // are still alive. Apart from the pointer under test the arguments are meant to pass, because a
  // second complaint would break the count of one new error per case.
  const PointerCase Cases[] = {
      {"AllocatePool", "Buffer", Aligned8,
       [&] { return Bs->AllocatePool(EfiBootServicesData, 8, Odd<VOID *>()); }},
      {"AllocatePool", "Buffer", IsNull,
       [&] { return Bs->AllocatePool(EfiBootServicesData, 8, nullptr); }},
      {"FreePool", "Buffer", Aligned8, [&] { return Bs->FreePool(Odd<VOID>()); }},
      {"FreePool", "Buffer", IsNull, [&] { return Bs->FreePool(nullptr); }},
      {"CreateEvent", "Event", Aligned8,
       [&] {
         return Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, sim_test::RecordingNotify, nullptr,
                                Odd<EFI_EVENT>());
       }},
      {"CreateEvent", "Event", IsNull,
       [&] {
         return Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, sim_test::RecordingNotify, nullptr,
                                nullptr);
       }},
      {"CreateEventEx", "Event", Aligned8,
       [&] {
         return Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, sim_test::RecordingNotify,
                                  nullptr, &Guid, Odd<EFI_EVENT>());
       }},
      {"InstallProtocolInterface", "Handle", Aligned8,
       [&] {
         return Bs->InstallProtocolInterface(Odd<EFI_HANDLE>(), &Guid, EFI_NATIVE_INTERFACE, &Size);
       }},
      {"RegisterProtocolNotify", "Registration", Aligned8,
       [&] {
         // The event is made while the arguments are evaluated, before the service is entered, so
         // RegisterProtocolNotify is still the last call in the log.
         sim_test::NotifyContext Context = Named("notify");
         return Bs->RegisterProtocolNotify(&Guid, MakeEvent(Context, TPL_CALLBACK), Odd<VOID *>());
       }},
      {"LocateProtocol", "Interface", Aligned8,
       [&] { return Bs->LocateProtocol(&Guid, nullptr, Odd<VOID *>()); }},
      {"LocateProtocol", "Interface", IsNull,
       [&] { return Bs->LocateProtocol(&Guid, nullptr, nullptr); }},
      {"LocateProtocol", "Protocol", IsNull,
       [&] { return Bs->LocateProtocol(nullptr, nullptr, &Out); }},
      {"InstallMultipleProtocolInterfaces", "Handle", Aligned8,
       [&] { return sim::InstallMultiple(Bs)(Odd<EFI_HANDLE>(), &Guid, &Size, nullptr); }},
      {"InstallMultipleProtocolInterfaces", "Protocol", Aligned4,
       [&] {
         // Uses the misaligned copy of the GUID. A GUID's widest member is 32 bits, so the rule
         // here is 4-byte alignment, not 8. The trailing null ends the variadic list.
         return sim::InstallMultiple(Bs)(&Handle, reinterpret_cast<EFI_GUID *>(GuidSlot + 1), &Size,
                                         nullptr);
       }},
      {"GetVariable", "DataSize", Aligned8,
       [&] {
         // The service takes a non-const name, so the literal's const has to be cast away.
         return Rt->GetVariable(const_cast<CHAR16 *>(u"Setup"), &Guid, nullptr, Odd<UINTN>(),
                                nullptr);
       }},
      {"GetVariable", "DataSize", IsNull,
       [&] {
         return Rt->GetVariable(const_cast<CHAR16 *>(u"Setup"), &Guid, nullptr, nullptr, nullptr);
       }},
      {"GetVariable", "Attributes", Aligned4,
       [&] {
         return Rt->GetVariable(const_cast<CHAR16 *>(u"Setup"), &Guid, Odd<UINT32>(), &Size,
                                nullptr);
       }},
      {"GetVariable", "VariableName", Aligned2,
       [&] { return Rt->GetVariable(Odd<CHAR16>(), &Guid, nullptr, &Size, nullptr); }},
      {"SetVariable", "VariableName", Aligned2,
       [&] {
         return Rt->SetVariable(Odd<CHAR16>(), &Guid, sim::EFI_VARIABLE_BOOTSERVICE_ACCESS, 0,
                                nullptr);
       }},
      {"AllocateMemorySpace", "BaseAddress", Aligned8,
       [&] {
         return Ds->AllocateMemorySpace(EfiGcdAllocateAddress, EfiGcdMemoryTypeMemoryMappedIo, 0,
                                        0x1000, Odd<EFI_PHYSICAL_ADDRESS>(), &Guid, nullptr);
       }},
      {"AllocateMemorySpace", "BaseAddress", IsNull,
       [&] {
         return Ds->AllocateMemorySpace(EfiGcdAllocateAddress, EfiGcdMemoryTypeMemoryMappedIo, 0,
                                        0x1000, nullptr, &Guid, nullptr);
       }},
      {"GetMemorySpaceDescriptor", "Descriptor", Aligned8,
       [&] { return Ds->GetMemorySpaceDescriptor(0, Odd<EFI_GCD_MEMORY_SPACE_DESCRIPTOR>()); }},
      {"GetMemorySpaceDescriptor", "Descriptor", IsNull,
       [&] { return Ds->GetMemorySpaceDescriptor(0, nullptr); }},
      {"ReportStatusCode", "Data", Aligned4,
       [&] {
         // The lookup comes first and is a service call of its own; the report that follows is
         // what ends up last in the log.
         return Interface<EFI_STATUS_CODE_PROTOCOL>(gEfiStatusCodeRuntimeProtocolGuid)
             ->ReportStatusCode(1, 2, 0, nullptr, Odd<EFI_STATUS_CODE_DATA>());
       }},
      {"DisablePorts", "This", Aligned8,
       [&] {
         PORT_DISABLE_PROTOCOL *Ports = Interface<PORT_DISABLE_PROTOCOL>(gPortDisableProtocolGuid);
         // The call goes through the genuine interface, and only the This argument is bad. The
         // refusal must therefore come from the argument check and not from a broken function
         // pointer.
         return Ports->DisablePorts(Odd<PORT_DISABLE_PROTOCOL>(), 0, 1, 2);
       }},
  };
  for (const PointerCase &C : Cases) {
    SCOPED_TRACE(std::string(C.Service) + " " + C.Arg + C.Refusal);
    // Refilled for each case so that a stray write is blamed only on the case that made it.
    std::memset(Slot, Fill, sizeof(Slot));
    const size_t ErrorsBefore = Fw.Errors().size();
    EXPECT_EQ(C.Call(), EFI_INVALID_PARAMETER);
    // Exactly one new error: a service that refused the pointer and then carried on into a second
    // complaint would fail here.
    ASSERT_EQ(Fw.Errors().size(), ErrorsBefore + 1) << Fw.Errors().back();
    std::string Refusal = C.Refusal;
    const size_t At = Refusal.find('@');
    // The null refusals contain no "@" and stay as they are, for example "FreePool: Buffer is
    // null".
    if (At != std::string::npos) {
      // A misaligned Protocol argument points into GuidSlot and the other misaligned ones into
      // Slot, so the address to expect depends on the argument's name. The null Protocol case
      // never gets this far.
      const bool GuidArg = std::string(C.Arg) == "Protocol";
      Refusal.replace(At, 1, Hex(GuidArg ? static_cast<void *>(GuidSlot + 1) : Odd<void>()));
    }
    EXPECT_EQ(Fw.Errors().back(), std::string(C.Service) + ": " + C.Arg + Refusal);
    const sim::LoggedCall &Logged = Fw.CallLog().Calls().back();
    EXPECT_EQ(Logged.Service, C.Service);
    EXPECT_EQ(Logged.Status, EFI_INVALID_PARAMETER);
    // A refused call must not log outputs, since recording them would mean reading through the
    // pointer that was just refused.
    EXPECT_TRUE(Logged.Outputs.empty());
    EXPECT_TRUE(SlotUntouched());
  }
  // Some cases passed these two as valid output pointers next to a bad argument, so they also show
  // that a refusal leaves the good outputs alone.
  EXPECT_EQ(Handle, nullptr);
  EXPECT_EQ(Out, nullptr);
}

// An injected fault does not write through a pointer that was refused.
TEST_F(SimPointerArgs, AFaultedCallWritesNothingThroughARefusedPointer) {
  // The injected status is EFI_NOT_FOUND while the call is expected to return
  // EFI_INVALID_PARAMETER, which shows that the pointer check takes precedence over the fault.
  Fw.CallLog().FailCall(platform::Service::LocateProtocol, 1, EFI_NOT_FOUND);
  EXPECT_EQ(Bs->LocateProtocol(&gAwaitedProtocolGuid, nullptr, Odd<VOID *>()),
            EFI_INVALID_PARAMETER);
  EXPECT_TRUE(SlotUntouched());
}

// In/out values are logged by what they hold on entry once they pass, and
// a passing pointer of any kind is served as before.
TEST_F(SimPointerArgs, CheckedPointersAreLoggedAndServed) {
  alignas(8) EFI_PHYSICAL_ADDRESS Base = 0xFED00000;
  // The range has to be in the memory map before AllocateMemorySpace can claim it at a fixed
  // address.
  ASSERT_EQ(Ds->AddMemorySpace(EfiGcdMemoryTypeMemoryMappedIo, Base, 0x1000, EFI_MEMORY_UC),
            EFI_SUCCESS);
  // Any non-null value serves as the image handle here, and the address of a local is one.
  EFI_HANDLE Image = &Base;
  EXPECT_EQ(Ds->AllocateMemorySpace(EfiGcdAllocateAddress, EfiGcdMemoryTypeMemoryMappedIo, 0,
                                    0x1000, &Base, Image, nullptr),
            EFI_SUCCESS);
  const sim::LoggedCall &Allocate = Fw.CallLog().Calls().back();
  // Arguments count from 0, so this is BaseAddress. The log holds the value it pointed to,
  // 0xFED00000, and not the address of Base.
  EXPECT_EQ(Allocate.Arg(4), 0xFED00000u);
  // The buffer is null and the variable does not exist, so the 3 serves only as a recognisable
  // value to find in the log.
  UINTN Size = 3;
  EXPECT_EQ(Rt->GetVariable(const_cast<CHAR16 *>(u"Missing"), &gAwaitedProtocolGuid, nullptr, &Size,
                            nullptr),
            EFI_NOT_FOUND);
  const sim::LoggedCall &Get = Fw.CallLog().Calls().back();
  EXPECT_EQ(Get.Arg(3), 3u);
  EXPECT_EQ(Get.Text(0), u"Missing");
  ASSERT_NE(Get.Guid(1), nullptr);
  EXPECT_TRUE(sim::SameGuid(*Get.Guid(1), gAwaitedProtocolGuid));
  // EFI_NOT_FOUND is an ordinary answer, so it must not be recorded as an error.
  EXPECT_TRUE(Fw.Errors().empty()) << Fw.Errors().front();
}

// Each declared pointer has an alignment a type can have, and a variadic
// service's pairs alternate GUID and interface past its declared parameters.
TEST(SimServiceArgs, EveryListedServiceIsDeclared) {
  // Goes through the enumeration by number, so a service added to it is checked without a change
  // here.
  for (size_t Index = 0; Index < platform::ServiceCount; Index++) {
    const platform::Service Id = static_cast<platform::Service>(Index);
    SCOPED_TRACE(platform::ServiceName(Id));
    // A null declaration ends an ordinary service's list. The second bound is needed for the
    // variadic service, which still answers for argument 63, as checked below.
    for (size_t Arg = 0; platform::ArgOf(Id, Arg) != nullptr && Arg < platform::MaxServiceArgs;
         Arg++) {
      const platform::ArgDecl &Decl = *platform::ArgOf(Id, Arg);
      EXPECT_NE(Decl.Name, nullptr);
      // Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, but 6 & 5 is 4.
      // Zero would pass that test too, so it is ruled out first.
      const bool PowerOfTwo = Decl.Align != 0 && (Decl.Align & (Decl.Align - 1)) == 0;
      EXPECT_TRUE(PowerOfTwo) << Decl.Name;
    }
  }
  const platform::Service Multiple = platform::Service::InstallMultipleProtocolInterfaces;
  ASSERT_NE(platform::ArgOf(Multiple, 1), nullptr);
  // Argument 0 is the handle, so from there on odd positions are GUIDs and even ones interfaces.
  // Position 63 is odd and far past the declared parameters, so it shows that the pattern repeats.
  EXPECT_EQ(platform::ArgOf(Multiple, 1)->Kind, platform::ArgKind::Guid);
  EXPECT_EQ(platform::ArgOf(Multiple, 2)->Kind, platform::ArgKind::Value);
  EXPECT_EQ(platform::ArgOf(Multiple, 63)->Kind, platform::ArgKind::Guid);
  // LocateProtocol takes three arguments, at 0 to 2, so index 3 is the first with no declaration.
  EXPECT_EQ(platform::ArgOf(platform::Service::LocateProtocol, 3), nullptr);
  EXPECT_EQ(platform::ArgOf(platform::Service::Unlisted, 0), nullptr);
}

} // namespace
