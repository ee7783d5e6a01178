// The USB port policy record as the loaded image fills it from the Setup
// variable, on board Kelvra.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "sim/boot_setup.h"
#include "sim/pool.h"
#include "tests/testing/driver_harness.h"

namespace {

using testing_env::DriverRun;
using testing_env::DriverScenarioTest;

// Written bytes in PolicyWrittenBytes() order: byte 16, PortEnable[0..7], DefaultPolicy.
using Written = std::vector<uint8_t>;
// The state when Setup is not applied: all eight ports on and DefaultPolicy 1.
const Written Defaults = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// Setup applied on Kelvra: PortEnable[0, 1, 6, 7] take Value, [2..5] keep 1.
Written FromSetup(uint8_t Value) {
  // The closing 0 is DefaultPolicy, which is 1 in Defaults. So FromSetup(1), whose ports are all 1
  // as well, still differs from Defaults, and a case with byte 510 = 1 can tell an applied Setup
  // from an ignored one.
  return {0, Value, Value, 1, 1, 1, 1, Value, Value, 0};
}

class BoardPolicyScenario : public DriverScenarioTest {};

// ADD_FAILURE is not fatal, so a run with several errors reports each of them, under the caller's
// SCOPED_TRACE.
void ExpectNoSimulatorErrors(const DriverRun &Run) {
  for (const std::string &Error : Run.Fw().Errors())
    ADD_FAILURE() << "simulator: " << Error;
}

// One row of the table below. With HasSetup false the variable is removed, and Size and Bytes are
// not looked at.
struct SetupCase {
  const char *Name;
  bool HasSetup;
  size_t Size;                     // bytes of the variable, zero-filled
  std::map<size_t, uint8_t> Bytes; // then these offsets set
  Written Expected;
};

// Eight consecutive values: First = 0x11 gives 0x11 to 0x18. None of these is 0x5A, so a port
// filled from its own byte would stand out in the case that uses them.
std::vector<uint8_t> PerPortBytes(uint8_t First) {
  std::vector<uint8_t> Bytes;
  for (uint8_t K = 0; K < 8; K++)
    Bytes.push_back(static_cast<uint8_t>(First + K));
  return Bytes;
}

// Takes the map by value and returns the changed copy. Eight entries land on offsets 67 to 74; an
// offset already in the map is overwritten.
std::map<size_t, uint8_t> WithPerPort(std::map<size_t, uint8_t> Bytes,
                                      const std::vector<uint8_t> &PerPort) {
  for (size_t K = 0; K < PerPort.size(); K++)
    Bytes[67 + K] = PerPort[K];
  return Bytes;
}

TEST_F(BoardPolicyScenario, RecordFollowsSetupByte510OrKeepsDefaults) {
  // The parentheses matter: (8, 0) is eight zeros, while braces would make a vector of the two
  // elements 8 and 0.
  const std::vector<uint8_t> AllOff(8, 0), AllOn(8, 1);
  // The sizes sit on both sides of each limit: 510 and 511 for byte 510 being present, 613 and 614
  // for the variable fitting the buffer.
  const SetupCase Cases[] = {
      {"no Setup variable", false, 0, {}, Defaults},
      {"614 bytes: too large for the buffer", true, 614, {{510, 0}}, Defaults},
      {"1000 bytes", true, 1000, {{510, 0}}, Defaults},
      {"empty variable", true, 0, {}, Defaults},
      // Byte 510 lies beyond the data: the variable counts as missing, and
      // byte 509 (0 here) is not taken for it.
      {"510 bytes, byte 509 = 0", true, 510, {{509, 0}}, Defaults},
      {"510 bytes, byte 509 = 1", true, 510, {{509, 1}}, Defaults},
      {"511 bytes, byte 510 = 0", true, 511, {{510, 0}}, FromSetup(0)},
      {"511 bytes, byte 510 = 1", true, 511, {{510, 1}}, FromSetup(1)},
      {"612 bytes, byte 510 = 0", true, 612, {{510, 0}}, FromSetup(0)},
      {"613 bytes, byte 510 = 0", true, 613, {{510, 0}}, FromSetup(0)},
      {"613 bytes, byte 510 = 1", true, 613, {{510, 1}}, FromSetup(1)},
      {"613 bytes, byte 510 = 2", true, 613, {{510, 2}}, FromSetup(2)},
      {"613 bytes, byte 510 = 0xFF", true, 613, {{510, 0xFF}}, FromSetup(0xFF)},
      // The per-port bytes 67..74 are not consulted.
      {"per-port bytes 0, byte 510 = 1", true, 613, WithPerPort({{510, 1}}, AllOff), FromSetup(1)},
      {"per-port bytes 1, byte 510 = 0", true, 613, WithPerPort({{510, 0}}, AllOn), FromSetup(0)},
      {"per-port bytes 0x11.., byte 510 = 0x5A", true, 613,
       WithPerPort({{510, 0x5A}}, PerPortBytes(0x11)), FromSetup(0x5A)},
      {"per-port bytes 0, 511 bytes, byte 510 = 3", true, 511, WithPerPort({{510, 3}}, AllOff),
       FromSetup(3)},
  };
  for (const SetupCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    DriverRun Run;
    if (Case.HasSetup) {
      std::vector<uint8_t> Data(Case.Size, 0);
      // Data.at() throws when an offset is not below Size, so a row must keep its Bytes inside its
      // own variable.
      for (const auto &Byte : Case.Bytes)
        Data.at(Byte.first) = Byte.second;
      Run.Setup().Setup = Data;
    } else {
      Run.RemoveSetup();
    }
    // A missing, empty or oversized variable does not fail the entry either; only the record's
    // contents tell the cases apart.
    ASSERT_EQ(Run.Run(), EFI_SUCCESS);
    EXPECT_EQ(Run.PolicyWrittenBytes(), Case.Expected);
    ExpectNoSimulatorErrors(Run);
  }
}

TEST_F(BoardPolicyScenario, FailingGetVariableLeavesTheDefaults) {
  const EFI_STATUS Failures[] = {EFI_DEVICE_ERROR, EFI_NOT_FOUND, EFI_BUFFER_TOO_SMALL,
                                 EFI_ACCESS_DENIED};
  for (EFI_STATUS Failure : Failures) {
    SCOPED_TRACE(testing::Message() << "status 0x" << std::hex << Failure);
    DriverRun Run;
    Run.SetSetupByte(510, 0); // would switch every port off if it were read
    // Fails the first GetVariable call of the run. The variable itself stays in place with byte
    // 510 = 0, so the Defaults expected below can only come from the status being respected.
    Run.Fw().CallLog().FailCall(platform::Service::GetVariable, 1, Failure);
    ASSERT_EQ(Run.Run(), EFI_SUCCESS);
    // Exactly one call: no status leads to a second read, not even EFI_BUFFER_TOO_SMALL, which
    // often makes a caller retry with a larger buffer. It is an ASSERT because the next line
    // indexes the result.
    ASSERT_EQ(Run.EntryCallsOf("GetVariable").size(), 1u);
    EXPECT_TRUE(Run.EntryCallsOf("GetVariable")[0].Injected);
    EXPECT_EQ(Run.PolicyWrittenBytes(), Defaults);
    EXPECT_TRUE(Run.Fw().Board().DisablePortsCalls().empty());
    ExpectNoSimulatorErrors(Run);
  }
}

TEST_F(BoardPolicyScenario, ReadsSetupIntoA613ByteBufferWithoutAttributes) {
  ASSERT_EQ(Driver.Run(), EFI_SUCCESS);
  std::vector<sim::LoggedCall> Reads = Driver.EntryCallsOf("GetVariable");
  ASSERT_EQ(Reads.size(), 1u);
  const sim::LoggedCall &Read = Reads[0];
  EXPECT_EQ(Read.Text(0), u"Setup");
  ASSERT_NE(Read.Guid(1), nullptr);
  EXPECT_TRUE(sim::SameGuid(*Read.Guid(1), gSetupVariableGuid)) << sim::FormatGuid(*Read.Guid(1));
  EXPECT_EQ(Read.Arg(2), 0u); // attributes NULL
  // The size passed in is the limit behind the table's edge: 613 bytes are read, 614 are refused.
  EXPECT_EQ(Read.Arg(3), 613u);
  EXPECT_NE(Read.Arg(4), 0u);
  EXPECT_EQ(Read.Status, EFI_SUCCESS);
  // The variable is read before the record gets its defaults and hooks, but
  // after the record exists.
  std::vector<std::string> Sequence = Driver.Fw().CallLog().CallSequence();
  // If AllocatePool were missing, find would give end(), whose index is above that of any call,
  // and the comparison would fail as it should.
  auto Allocate = std::find(Sequence.begin(), Sequence.end(), "AllocatePool");
  auto GetVariable = std::find(Sequence.begin(), Sequence.end(), "GetVariable");
  EXPECT_LT(Allocate - Sequence.begin(), GetVariable - Sequence.begin());
}

TEST_F(BoardPolicyScenario, RecordIsA165ByteBootServicesBlock) {
  ASSERT_EQ(Driver.Run(), EFI_SUCCESS);
  const BOARD_USB_POLICY *Record = Driver.PolicyRecord();
  ASSERT_NE(Record, nullptr);
  bool Found = false;
  for (const sim::PoolBlock &Block : Driver.Fw().Pool().LiveBlocks()) {
    if (Block.Address != Record) continue;
    Found = true;
    EXPECT_EQ(Block.Size, 165u);
    EXPECT_EQ(Block.Type, 4u); // EfiBootServicesData
  }
  // Without this check the test would pass when no live block starts at the record's address, as
  // the loop would then compare nothing.
  EXPECT_TRUE(Found);
}

// The byte the pool fills a new block with, read from a fresh pool.
uint8_t PoolFillByte() {
  sim::Pool Fresh;
  VOID *Block = nullptr;
  // EXPECT rather than ASSERT, which returns without a value and so cannot be used in a function
  // that returns one.
  EXPECT_EQ(Fresh.Allocate(EfiBootServicesData, 1, &Block), EFI_SUCCESS);
  // Read before Free, while the block is still allocated.
  uint8_t Fill = *static_cast<uint8_t *>(Block);
  EXPECT_EQ(Fresh.Free(Block), EFI_SUCCESS);
  return Fill;
}

TEST_F(BoardPolicyScenario, UnwrittenRecordBytesKeepWhatThePoolGave) {
  const uint8_t Fill = PoolFillByte();
  ASSERT_NE(Fill, 0); // else an unwritten byte could not be told from a cleared one
  // 1 is the value the defaults write, so with that fill a stray default in another byte would go
  // unnoticed.
  ASSERT_NE(Fill, 1);
  struct {
    const char *Name;
    bool HasSetup;
  } Cases[] = {{"Setup applied", true}, {"defaults only", false}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    DriverRun Run;
    if (!Case.HasSetup) Run.RemoveSetup();
    ASSERT_EQ(Run.Run(), EFI_SUCCESS);
    // By byte index, so that the test also holds the struct to its layout.
    const uint8_t *Record = reinterpret_cast<const uint8_t *>(Run.PolicyRecord());
    ASSERT_NE(Record, nullptr);
    for (size_t Index = 0; Index < 165; Index++) {
      // Ten bytes, the same ones as in Written: 16, then 23 to 30 for PortEnable[0..7], then 49
      // for DefaultPolicy. The other 155 must still hold the fill, so a field added to the
      // record's written set has to be added here too.
      bool WrittenByte = Index == 16 || (Index >= 23 && Index <= 30) || Index == 49;
      if (WrittenByte) continue;
      EXPECT_EQ(Record[Index], Fill) << "byte " << Index;
    }
    ExpectNoSimulatorErrors(Run);
  }
}

TEST_F(BoardPolicyScenario, OtherBoardsGetNoRecord) {
  // The last name differs from the accepted one only in the case of its first letter, so the match
  // has to be case-sensitive.
  const char16_t *Boards[] = {u"Marovelin", u"Pelquin", u"Dorimel", u"kelvra"};
  for (const char16_t *Board : Boards) {
    SCOPED_TRACE(std::string(Board, Board + std::char_traits<char16_t>::length(Board)));
    DriverRun Run;
    Run.Setup().BoardName = Board;
    // On Kelvra this byte would lead to a DisablePorts call, which gives the empty list expected
    // below its meaning.
    Run.SetSetupByte(510, 0);
    ASSERT_EQ(Run.Run(), EFI_SUCCESS);
    EXPECT_EQ(Run.PolicyRecord(), nullptr);
    EXPECT_TRUE(Run.EntryCallsOf("GetVariable").empty());
    EXPECT_TRUE(Run.Fw().Board().DisablePortsCalls().empty());
    ExpectNoSimulatorErrors(Run);
  }
}

} // namespace
