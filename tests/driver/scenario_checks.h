// Checks shared by the scenario tests of the driver image: reading the call
// log by service and GUID, the state a run leaves behind, and the two
// controller paths of board Kelvra as bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/firmware.h"
#include "tests/testing/driver_harness.h"
#include "tests/testing/pool_environment.h"

namespace scenario {

// What the simulator's pool leaves in bytes that nobody wrote.
constexpr uint8_t PoolFill = sim::PoolFillPattern;

inline bool HasGuid(const sim::LoggedCall &Call, size_t Index, const EFI_GUID &Guid) {
  const EFI_GUID *Logged = Call.Guid(Index);
  return Logged != nullptr && sim::SameGuid(*Logged, Guid);
}

// The calls of Service whose first argument is the GUID.
inline std::vector<sim::LoggedCall> CallsFor(const std::vector<sim::LoggedCall> &Calls,
                                             const std::string &Service, const EFI_GUID &Guid) {
  std::vector<sim::LoggedCall> Found;
  for (const sim::LoggedCall &Call : Calls) {
    if (Call.Service == Service && HasGuid(Call, 0, Guid)) Found.push_back(Call);
  }
  return Found;
}

inline std::vector<sim::LoggedCall> CallsSince(const sim::Firmware &Fw, size_t From) {
  return std::vector<sim::LoggedCall>(Fw.CallLog().Calls().begin() + From,
                                      Fw.CallLog().Calls().end());
}

inline std::vector<std::string> Names(const std::vector<sim::LoggedCall> &Calls) {
  std::vector<std::string> Result;
  for (const sim::LoggedCall &Call : Calls)
    Result.push_back(Call.Service);
  return Result;
}

inline EFI_EVENT EventArg(const sim::LoggedCall &Call, size_t Index = 0) {
  return reinterpret_cast<EFI_EVENT>(Call.Arg(Index));
}

// The handle an event-creating call gave back, null when it failed.
inline EFI_EVENT CreatedEvent(const sim::LoggedCall &Call) {
  return Call.Outputs.empty() ? nullptr : reinterpret_cast<EFI_EVENT>(Call.Outputs[0]);
}

inline ::testing::AssertionResult AllAtTpl(const std::vector<sim::LoggedCall> &Calls, EFI_TPL Tpl) {
  for (const sim::LoggedCall &Call : Calls) {
    if (Call.Tpl != Tpl) {
      return ::testing::AssertionFailure()
             << Call.Service << " made at TPL " << Call.Tpl << ", not " << Tpl;
    }
  }
  return ::testing::AssertionSuccess();
}

// The GCD map as a fresh firmware has it: nothing added, allocated or set.
inline ::testing::AssertionResult GcdUntouched(const sim::HostGcdMap &Gcd) {
  const sim::GcdDescriptor &D = Gcd.At(0);
  const bool Same = Gcd.Count() == 1 && D.Capabilities == 0 && D.Attributes == 0 &&
                    D.GcdMemoryType == EfiGcdMemoryTypeNonExistent && D.ImageHandle == nullptr &&
                    D.DeviceHandle == nullptr;
  if (Same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "GCD map has " << Gcd.Count() << " descriptors";
}

// The live pool blocks other than the policy record.
inline std::vector<sim::PoolBlock> BlocksBesidesPolicy(const testing_env::DriverRun &Run) {
  std::vector<sim::PoolBlock> Others;
  for (const sim::PoolBlock &Block : Run.Fw().Pool().LiveBlocks()) {
    if (Block.Address != Run.PolicyRecord()) Others.push_back(Block);
  }
  return Others;
}

inline ::testing::AssertionResult OnlyPolicyRecordLive(const testing_env::DriverRun &Run) {
  if (Run.PolicyRecord() == nullptr) return ::testing::AssertionFailure() << "no policy record";
  std::vector<sim::PoolBlock> Others = BlocksBesidesPolicy(Run);
  if (Others.empty()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult Failure = ::testing::AssertionFailure();
  Failure << Others.size() << " more blocks live:";
  for (const sim::PoolBlock &Block : Others)
    Failure << " " << Block.Size << " bytes (serial " << Block.Serial << ")";
  return Failure;
}

// The binary paths of "PciRoot(0x0)/Pci(0x8,0x1)/Pci(0x0,0x3)" and of the
// same path ending in Pci(0x0,0x4).
inline std::vector<uint8_t> ControllerPath(size_t Row) {
  std::string Function = Row == 0 ? "03" : "04";
  return testing_env::HexBytes("02 01 0C 00 D0 41 03 0A 00 00 00 00"
                               "01 01 06 00 01 08"
                               "01 01 06 00 " +
                               Function + " 00 7F FF 04 00");
}

} // namespace scenario
