// The one report writer, from records built here: what it computes from them
// (the policy record, the pool blocks' roles, the failed allocations, the
// controller list and its problems, the calls per phase).
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/controller_list_block.h"
#include "platform/report_writer.h"
#include "sim/pool.h"
#include "tests/testing/json_capture.h"

namespace {

using nlohmann::json;
using platform::Service;

// One logged call together with the argument and output values it owns. The pointers inside Call
// stay unset here: Calls_ grows by push_back, which may move elements, so ReadCall fills them in
// only when a record is asked for.
struct LoggedCall {
  platform::CallRecord Call;
  std::vector<platform::ArgRecord> Args;
  std::vector<UINT64> Outputs;
};

// The callback behind Run.Calls: copies the call at Index and points its Args and Outputs at the
// vectors in Context. The record borrows that memory, so the log must not change while a report is
// being written. An Index past the end gives FALSE and leaves Out as it was.
BOOLEAN ReadCall(const VOID *Context, UINTN Index, platform::CallRecord *Out) {
  const auto &Calls = *static_cast<const std::vector<LoggedCall> *>(Context);
  if (Index >= Calls.size()) return FALSE;
  *Out = Calls[Index].Call;
  Out->Args = Calls[Index].Args.data();
  Out->ArgCount = Calls[Index].Args.size();
  Out->Outputs = Calls[Index].Outputs.data();
  Out->OutputCount = Calls[Index].Outputs.size();
  return TRUE;
}

// A run whose entry allocated the policy record and handed the producer a
// list of two controllers, each with its device path.
struct RunFixture {
  // The order of the Block calls fixes the indexes the tests rely on: Pool_[0] is the policy, [1]
  // the list, [2] and [3] record 0 and its path, [4] and [5] record 1 and its path.
  void Build() {
    platform::DefaultScenario(&Setup_);
    Phases_ = {"entry", "late install awaited", "signal ready-to-boot"};
    Block(&Policy_, sizeof(Policy_));
    Block(List_, sizeof(List_));
    for (UINTN Index = 0; Index < 2; Index++) {
      List_[Index] = &Records_[Index];
      Records_[Index].Kind = ControllerRecordKind;
      Records_[Index].DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Paths_[Index]);
      Block(&Records_[Index], sizeof(CONTROLLER_RECORD));
      Block(Paths_[Index], sizeof(Paths_[Index]));
    }
    // The pattern has to go in first. The two assignments after it then count as written, and
    // whatever still holds the pattern is what the report calls untouched.
    platform::FillControllerListPattern(&ListBlock_);
    ListBlock_.ControllerCount = 2;
    ListBlock_.ControllerList = List_;
    Allocate(0, sizeof(Policy_), EFI_OUT_OF_RESOURCES, 0); // a refused first try
    Allocate(0, sizeof(Policy_), EFI_SUCCESS, reinterpret_cast<UINT64>(&Policy_));
    Call(0, Service::LocateProtocol, EFI_SUCCESS);
    Allocate(0, 8, EFI_INVALID_PARAMETER, 0);
    Call(0, Service::FreePool, EFI_INVALID_PARAMETER);
    Call(2, Service::SignalEvent, EFI_SUCCESS);
    Call(2, Service::Unlisted, EFI_SUCCESS, "Board hook");
    Call(2, Service::SignalEvent, EFI_SUCCESS);
    Call(2, Service::Unlisted, EFI_SUCCESS, "Board hook");
  }

  void Block(const VOID *Address, UINT64 Size) {
    Pool_.push_back(platform::PoolRecord{reinterpret_cast<UINT64>(Address), Size,
                                         EfiBootServicesData, Pool_.size() + 1, 0, TRUE});
  }
  void Call(UINTN Phase, Service Id, EFI_STATUS Status, const char *Name = nullptr) {
    LoggedCall Logged = {};
    Logged.Call.Id = Id;
    Logged.Call.Name = Name;
    Logged.Call.Phase = Phase;
    Logged.Call.Status = Status;
    Logged.Call.Returned = TRUE;
    Calls_.push_back(Logged);
  }
  // Logs an AllocatePool through Call and then completes that last entry, so nothing may be
  // appended in between. Address is recorded as an output only on EFI_SUCCESS; a refused request
  // has no output, and the 0 passed for it is dropped.
  void Allocate(UINTN Phase, UINT64 Size, EFI_STATUS Status, UINT64 Address) {
    Call(Phase, Service::AllocatePool, Status);
    for (UINT64 Value : {UINT64(EfiBootServicesData), Size, UINT64(0)})
      Calls_.back().Args.push_back(platform::ArgRecord{Value, FALSE, FALSE, {}, nullptr, 0});
    if (Status == EFI_SUCCESS) Calls_.back().Outputs.push_back(Address);
  }

  json Report() {
    platform::RunRecord Run = {};
    Run.Board = u"Kelvra";
    Run.BoardUnits = 6;
    Run.Phases = {Phases_.data(), Phases_.size()};
    Run.Image = {"\\BoardPolicyDxe.efi", nullptr, 0, &Handle_};
    Run.Entry = {TRUE, EFI_SUCCESS, FALSE};
    Run.Calls = {ReadCall, &Calls_, Calls_.size()};
    Run.Pool = {Pool_.data(), Pool_.size()};
    Run.ControllerList = &ListBlock_;
    sim::ScopedPoolServices Pool; // the device path texts
    std::string Out;
    EXPECT_TRUE(platform::WriteReport(Run, Setup_, platform::ReportHooks{}, SinkInto(&Out)));
    ExpectShortAsciiLines(Out);
    return json::parse(Out);
  }

  platform::Scenario Setup_;
  std::vector<const char *> Phases_;
  std::vector<LoggedCall> Calls_;
  // Holds the addresses of the members below as plain numbers, so a fixture must stay where it was
  // built: a copy would still describe the original's memory.
  std::vector<platform::PoolRecord> Pool_;
  int Handle_ = 0;
  BOARD_USB_POLICY Policy_ = {};
  CONTROLLER_RECORD *List_[2] = {};
  CONTROLLER_RECORD Records_[2] = {};
  // Byte 6 of each path is where its end node begins; one case overwrites it to leave the path
  // without an end.
  UINT8 Paths_[2][10] = {{0x01, 0x01, 0x06, 0x00, 0x00, 0x1F, 0x7F, 0xFF, 0x04, 0x00},
                         {0x01, 0x01, 0x06, 0x00, 0x00, 0x1E, 0x7F, 0xFF, 0x04, 0x00}};
  CONTROLLER_LIST_PROTOCOL ListBlock_ = {};
};

class ReportWriter : public ::testing::Test, protected RunFixture {
protected:
  void SetUp() override { Build(); }
};

// One change to a freshly built run and what the report must then say. PathValid has one entry per
// reported controller record, so an empty one means that no records are reported.
struct ListCase {
  const char *Name;
  std::function<void(RunFixture &)> Change;
  std::vector<std::string> Problems;
  std::vector<json> Roles; // of the live blocks, in allocation order
  std::vector<bool> PathValid;
};

// Kept as json so that a role can be compared in the same vector as nullptr, which is how a block
// without a known role reads.
const json Policy = "policy record";
const json List = "controller list, passed to the producer";
const json Record0 = "controller record 0, passed to the producer";
const json Path0 = "device path 0, passed to the producer";
const json Record1 = "controller record 1, passed to the producer";
const json Path1 = "device path 1, passed to the producer";

TEST_F(ReportWriter, ControllerListProblemsAndBlockRoles) {
  // Static, so the lambda can use it without a capture. It is never added to Pool_, which makes
  // its address one that no live block covers.
  static int Outside[4];
  const ListCase Cases[] = {
      {"a whole list",
       [](RunFixture &) {},
       {},
       {Policy, List, Record0, Path0, Record1, Path1},
       {true, true}},
      {"a record freed",
       [](RunFixture &R) { R.Pool_[4].Live = FALSE; },
       {"record 1 is not a live 24-byte pool block"},
       {Policy, List, Record0, Path0, nullptr}, // the freed record is gone, its path unknown
       {true, false}},
      {"a path without its end node",
       [](RunFixture &R) { R.Paths_[0][6] = 0x04; },
       {"record 0: its device path has no end node inside its block"},
       {Policy, List, Record0, Path0, Record1, Path1},
       {false, true}},
      {"a path outside the pool",
       [](RunFixture &R) {
         // The original path block stays live but nothing points to it any more, so its role
         // becomes null although the block is still listed.
         R.Records_[0].DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Outside);
       },
       {"record 0: its device path is not a live pool block"},
       {Policy, List, Record0, nullptr, Record1, Path1},
       {false, true}},
      {"a null path, a conversion that gave nothing",
       [](RunFixture &R) { R.Records_[1].DevicePath = nullptr; },
       {},
       {Policy, List, Record0, Path0, Record1, nullptr},
       {true, false}},
      {"a list too short for its count",
       [](RunFixture &R) { R.Pool_[1].Size = 8; },
       {"ControllerList is not a live pool block of ControllerCount entries"},
       {Policy, nullptr, nullptr, nullptr, nullptr, nullptr},
       {}},
      {"a count written, the list not",
       [](RunFixture &R) {
         // Puts the pattern's pointer back and leaves the count at 2. The changed count alone is
         // enough for written to be true, so the missing list is reported as a problem.
         R.ListBlock_.ControllerList =
             reinterpret_cast<CONTROLLER_RECORD **>(platform::ControllerListGarbagePointer);
       },
       {"ControllerList was never written"},
       {Policy, nullptr, nullptr, nullptr, nullptr, nullptr},
       {}},
  };
  for (const ListCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    RunFixture Fresh;
    Fresh.Build();
    Case.Change(Fresh);
    const json R = Fresh.Report();
    const json &Controllers = R["controller_list"];
    EXPECT_EQ(Controllers["written"], true);
    EXPECT_EQ(Controllers["other_bytes_untouched"], true);
    EXPECT_EQ(Controllers["problems"], json(Case.Problems));
    // Stops here on a wrong count, since the loop below indexes a const json array, which does not
    // check its bounds.
    ASSERT_EQ(Controllers["records"].size(), Case.PathValid.size());
    for (size_t Index = 0; Index < Case.PathValid.size(); Index++)
      EXPECT_EQ(Controllers["records"][Index]["device_path_valid"], Case.PathValid[Index]);
    std::vector<json> Roles;
    // Freed blocks are left out of the report, so roles line up with the live blocks: after
    // Pool_[4] is freed, five roles remain and the fifth is that of Pool_[5].
    for (const json &Block : R["pool"]["blocks"])
      Roles.push_back(Block["role"]);
    EXPECT_EQ(Roles, Case.Roles);
  }
}

TEST_F(ReportWriter, UnwrittenListSaysSoAndNothingMore) {
  // Undoes the count and list pointer Build wrote. The one byte cleared next lies outside those
  // two fields, so it turns other_bytes_untouched false without making the list count as written.
  platform::FillControllerListPattern(&ListBlock_);
  ListBlock_.Untouched1[2] = 0;
  const json R = Report();
  EXPECT_EQ(R["controller_list"],
            json::parse(R"({"installed":true,"written":false,"other_bytes_untouched":false})"));
  EXPECT_EQ(R["pool"]["blocks"][1]["role"], nullptr);
}

TEST_F(ReportWriter, PolicyIsTheEntrysFirstGrantedAllocationOfItsSize) {
  Policy_.DefaultPolicy = 1;
  Allocate(0, sizeof(Policy_), EFI_SUCCESS, 0x1234); // a later one is not it
  const json R = Report();
  EXPECT_EQ(R["policy"]["address"], reinterpret_cast<UINT64>(&Policy_));
  EXPECT_EQ(R["policy"]["live"], true);
  EXPECT_EQ(R["policy"]["default_policy"], 1);
  // Once the block is freed the report gives only its address and that it is no longer live;
  // fields such as default_policy are left out.
  Pool_[0].Live = FALSE;
  EXPECT_EQ(Report()["policy"],
            json::parse(R"({"allocated":true,"address":)" +
                        std::to_string(reinterpret_cast<UINT64>(&Policy_)) + R"(,"live":false})"));
}

// Every AllocatePool that failed, however: the pool refusing a request or a
// fault injected into the call alike; no other service's failure.
TEST_F(ReportWriter, FailedAllocationsCountEveryRefusedAllocatePool) {
  EXPECT_EQ(Report()["pool"]["failed_allocations"], 2);
  Allocate(2, 16, EFI_OUT_OF_RESOURCES, 0);
  // Marks the AllocatePool just logged. Build made three, so this is the fourth, and the serial
  // set by hand agrees with that count.
  Calls_.back().Call.Injected = TRUE;
  Calls_.back().Call.ServiceSerial = 4;
  const json R = Report();
  EXPECT_EQ(R["pool"]["failed_allocations"], 3);
  EXPECT_EQ(R["injected_faults"],
            json::parse(R"([{"service":"AllocatePool","n":4,"status":"EFI_OUT_OF_RESOURCES",)"
                        R"("during":"signal ready-to-boot"}])"));
}

// Each phase, empty ones too, with its services in the order of their first
// call, a name outside the list counted by its name.
TEST_F(ReportWriter, CallsAreSummedPerPhase) {
  const json R = Report();
  EXPECT_EQ(R["calls"], json::parse(R"([
    {"phase":"entry","total":5,"services":[{"service":"AllocatePool","count":3},
      {"service":"LocateProtocol","count":1},{"service":"FreePool","count":1}]},
    {"phase":"late install awaited","total":0,"services":[]},
    {"phase":"signal ready-to-boot","total":4,"services":[{"service":"SignalEvent","count":2},
      {"service":"Board hook","count":2}]}])"));
  EXPECT_EQ(R["call_log"][5]["service"], "SignalEvent");
  EXPECT_EQ(R["call_log"][6]["service"], "Board hook");
}

struct ByTypeCase {
  const char *Name;
  std::vector<UINT32> Types;
  const char *Expected;
};

// Live blocks by type in ascending order, OEM and OS types too.
TEST_F(ReportWriter, ByTypeCountsLiveBlocksOfEveryType) {
  const ByTypeCase Cases[] = {
      {"one type",
       {4, 4},
       R"([{"type":"EfiBootServicesData","type_value":4,"count":2,"bytes":20}])"},
      {"OS type after the known ones",
       {0x80000001u, 6},
       R"([{"type":"EfiRuntimeServicesData","type_value":6,"count":1,"bytes":10},)"
       R"({"type":"OEM/OS type 0x80000001","type_value":2147483649,"count":1,"bytes":10}])"},
  };
  for (const ByTypeCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Pool_.clear();
    for (UINT32 Type : Case.Types)
      Pool_.push_back(platform::PoolRecord{0x1000 + Pool_.size() * 0x100, 10, Type, 1, 0, TRUE});
    // If freed blocks were counted, this one would raise the first case to 3 blocks and 119 bytes
    // and add a type 4 entry to the second.
    Pool_.push_back(platform::PoolRecord{0x9000, 99, 4, 1, 0, FALSE}); // freed
    EXPECT_EQ(Report()["pool"]["by_type"], json::parse(Case.Expected));
  }
}

} // namespace
