// Setup variables of every size from empty (no variable, as SetVariable with
// no data deletes it) to well past the driver's 613-byte buffer. The
// simulator copies only the variable's own data, and the hooks
// mark the record (DefaultPolicy 0) whenever they are handed Setup data, so a
// driver that read byte 510 beyond a short variable's end would show it here
// whatever the stack behind the buffer held.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testing/driver_harness.h"

namespace {

using testing_env::DriverRun;

constexpr size_t BufferSize = 613;
constexpr size_t UsbByte = 510;

// Byte 16, PortEnable[0..7], DefaultPolicy.
const std::vector<uint8_t> Defaults = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1};
std::vector<uint8_t> FromSetup(uint8_t Port) {
  return {0, Port, Port, 1, 1, 1, 1, Port, Port, 0};
}

// Every byte non-zero but the USB byte, which switches the ports off.
std::vector<uint8_t> Pattern(size_t Size) {
  std::vector<uint8_t> Data(Size);
  for (size_t Index = 0; Index < Size; Index++)
    Data[Index] = static_cast<uint8_t>(1 + Index % 255);
  if (Size > UsbByte) Data[UsbByte] = 0;
  return Data;
}

struct SetupOutcome {
  EFI_STATUS Read = EFI_SUCCESS;
  std::vector<uint8_t> Policy;
  bool PortsDisabled = false;
};

void RunWithSetup(const std::vector<uint8_t> &Data, const SetupOutcome &Want) {
  DriverRun Run;
  Run.Setup().Setup = Data;
  ASSERT_EQ(Run.Run(), EFI_SUCCESS);
  std::vector<sim::LoggedCall> Reads = Run.Fw().CallLog().CallsOf("GetVariable");
  ASSERT_EQ(Reads.size(), 1u);
  EXPECT_EQ(Reads[0].Text(0), u"Setup");
  EXPECT_EQ(Reads[0].Arg(3), BufferSize) << "buffer size offered";
  EXPECT_EQ(Reads[0].Status, Want.Read);
  ASSERT_FALSE(Reads[0].Outputs.empty());
  // A variable that is not there leaves the size offered as it was.
  const size_t Reported = Want.Read == EFI_NOT_FOUND ? BufferSize : Data.size();
  EXPECT_EQ(Reads[0].Outputs[0], Reported) << "size the firmware reported";
  EXPECT_EQ(Run.PolicyWrittenBytes(), Want.Policy);
  const std::vector<sim::DisablePortsCall> &Disables = Run.Fw().Board().DisablePortsCalls();
  ASSERT_EQ(Disables.size(), Want.PortsDisabled ? 1u : 0u);
  if (Want.PortsDisabled) {
    EXPECT_EQ(Disables[0].MaskA, 0x0Fu);
    EXPECT_EQ(Disables[0].MaskB, 0x33u);
  }
  for (const std::string &Error : Run.Fw().Errors())
    ADD_FAILURE() << "simulator: " << Error;
}

TEST(SetupSizeSweep, OnlyAVariableHoldingByte510AndFittingTheBufferCounts) {
  for (size_t Size = 0; Size <= 1024; Size++) {
    SCOPED_TRACE("Setup of " + std::to_string(Size) + " bytes");
    SetupOutcome Want;
    Want.Policy = Defaults;
    if (Size == 0) {
      Want.Read = EFI_NOT_FOUND;
    } else if (Size > BufferSize) {
      Want.Read = EFI_BUFFER_TOO_SMALL;
    } else if (Size > UsbByte) {
      Want.Policy = FromSetup(0);
      Want.PortsDisabled = true;
    }
    RunWithSetup(Pattern(Size), Want);
  }
}

// At the edges, the value of byte 510 is what counts, not the bytes around
// it or the part of the 613-byte buffer that the variable does not fill.
TEST(SetupSizeSweep, ByteAtTheEdgeDecidesThePorts) {
  struct Case {
    size_t Size;
    int UsbValue; // -1: the variable ends before byte 510
    std::vector<uint8_t> Policy;
    bool PortsDisabled;
  };
  const Case Cases[] = {
      {510, -1, Defaults, false},          {511, 0, FromSetup(0), true},
      {511, 0x5A, FromSetup(0x5A), false}, {612, 0, FromSetup(0), true},
      {613, 0xFF, FromSetup(0xFF), false}, {613, 0, FromSetup(0), true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE("Setup of " + std::to_string(C.Size) + " bytes, byte 510 " +
                 std::to_string(C.UsbValue));
    std::vector<uint8_t> Data = Pattern(C.Size);
    if (C.UsbValue >= 0) Data[UsbByte] = static_cast<uint8_t>(C.UsbValue);
    RunWithSetup(Data, SetupOutcome{EFI_SUCCESS, C.Policy, C.PortsDisabled});
  }
}

} // namespace
