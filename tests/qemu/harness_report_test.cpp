// The harness's report: its records through the platform's writer, with
// the keys and value conventions of dxesim's report.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/controller_list_block.h"
#include "qemu/harness/call_log.h"
#include "qemu/harness/report.h"
#include "sim/pool.h"
#include "tests/testing/json_capture.h"
#include "tests/testing/tool_run.h"

namespace {

using nlohmann::json;

// A small recorded run: the entry looks for the PCD protocol, reads Setup,
// makes a notification; PCI I/O arrives and its notify runs.
class HarnessReport : public ::testing::Test {
protected:
  // Builds the log by hand, without running a driver. Calls are filed under the current phase, so
  // each BeginPhase must come before the calls that belong to it.
  void SetUp() override {
    // A new log for each test, value-initialized so that the counts used as indexes below start at
    // zero.
    Run_.reset(new harness::RunLog());
    harness::RunLog &Run = *Run_;
    platform::DefaultScenario(&Run.Setup);
    Run.SetupSize = 613;
    // The array plays the driver image: an address inside it is reported as an image offset, and
    // nothing in it is executed.
    Run.ImageBase = Image_;
    Run.ImageSize = sizeof(Image_);
    Run.DriverHandle = &DriverHandle_;
    harness::BeginPhase(Run, "entry");
    {
      // The braces end one call's scope before the next begins, so the calls follow each other and
      // none is nested in another.
      harness::CallScope Call(Run, Tpl, platform::Service::LocateProtocol);
      Call.Guid(&gPcdProtocolGuid);
      Call.Pointer(nullptr);
      Call.Pointer(&Interface_);
      Call.OutputPointer(&Interface_);
      Call.Return(EFI_SUCCESS);
    }
    {
      // Arguments are recorded in call order, which puts the name at args[0]. The size appears
      // twice, as an argument and as an output, and the test looks for the output.
      harness::CallScope Call(Run, Tpl, platform::Service::GetVariable);
      Call.Text(u"Setup");
      Call.Guid(&gSetupVariableGuid);
      Call.Pointer(nullptr);
      Call.Value(613);
      Call.Pointer(nullptr);
      Call.Output(613);
      Call.Return(EFI_SUCCESS);
    }
    // The order of the four Record calls fixes the pool indexes that the tests use: 0 policy, 1
    // list, 2 controller record, 3 device path.
    Record(platform::Service::AllocatePool, reinterpret_cast<UINT64>(&Policy_), sizeof(Policy_));
    // Port 0 gets 1 and port 7 gets 8, so a swapped or shifted port would show in the report.
    for (UINTN Port = 0; Port < PolicyPortCount; Port++)
      Policy_.PortEnable[Port] = static_cast<UINT8>(Port + 1);
    Policy_.DefaultsOnly = 7;
    Policy_.DefaultPolicy = 1;
    Record(platform::Service::AllocatePool, reinterpret_cast<UINT64>(&List_), sizeof(List_));
    Record(platform::Service::AllocatePool, reinterpret_cast<UINT64>(&Controller_),
           sizeof(Controller_));
    Record(platform::Service::AllocatePool, reinterpret_cast<UINT64>(Path_), sizeof(Path_));
    // The chain the report has to follow: Block_ points to List_, a list of one pointer, that
    // points to Controller_, which points to Path_. All but Block_ are also recorded as pool
    // blocks.
    List_ = &Controller_;
    Controller_.Kind = ControllerRecordKind;
    Controller_.DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path_);
    Controller_.Reserved = 0;
    // The pattern goes in before the two fields are set. Filling it later would wipe them, and the
    // report tells from the other bytes whether anything else was written.
    platform::FillControllerListPattern(&Block_);
    Block_.ControllerCount = 1;
    Block_.ControllerList = &List_;
    Run.ControllerList = &Block_;

    // A reference into the log's array, kept because the second phase marks this same event as
    // signalled and closed. Its creation phase is left at zero, which reads as "entry".
    harness::EventRecord &Event = Run.Events[Run.EventCount++];
    Event.Handle = &EventHandle_;
    Event.CreatedBy = platform::Service::CreateEvent;
    Event.Type = EVT_NOTIFY_SIGNAL;
    Event.Tpl = TPL_CALLBACK;
    Event.Notify = reinterpret_cast<EFI_EVENT_NOTIFY>(Image_ + 0x321);
    Run.Registrations[Run.RegistrationCount++] =
        harness::RegistrationRecord{&EventHandle_, gEfiPciIoProtocolGuid, 0, 0, TRUE, 1};
    Run.StatusCodes[Run.StatusCodeCount++] =
        harness::StatusCodeRecord{EFI_PROGRESS_CODE, 0x00061008, 0, FALSE, {}, 0, nullptr, 0};
    Run.DisablePorts[Run.DisablePortsCount++] = harness::DisablePortsRecord{0x1234, 0, 0x4, 0x10};

    harness::GcdMap Map;
    // One range, 0xFEDC2000 up to 0xFEDC7000, is added and then allocated whole to the driver's
    // handle, so the report can name the driver image as its owner.
    ASSERT_EQ(Map.AddMemorySpace(EfiGcdMemoryTypeMemoryMappedIo, 0xFEDC2000, 0x5000,
                                 0x800000000000100DULL),
              EFI_SUCCESS);
    // In and out: EfiGcdAllocateAddress asks for exactly the address that Base holds on the way
    // in.
    UINT64 Base = 0xFEDC2000;
    ASSERT_EQ(Map.AllocateMemorySpace(EfiGcdAllocateAddress, EfiGcdMemoryTypeMemoryMappedIo, 0,
                                      0x5000, &Base, &DriverHandle_, nullptr),
              EFI_SUCCESS);
    // Taken after the allocation so that the owner is included, and before Map goes out of scope
    // with SetUp.
    harness::SnapshotGcd(Run, Map);

    harness::BeginPhase(Run, "install PCI I/O");
    // Event index 0 in phase index 1. The report finds the notify function through the event, as
    // the record carries none.
    Run.Dispatches[Run.DispatchCount++] = harness::DispatchRecord{0, TPL_CALLBACK, 1};
    Event.Signals = Event.Notifies = 1;
    Event.Closed = TRUE;
    Event.ClosedDuring = 1;
    {
      // The seventh call of the run and the only one in the second phase.
      harness::CallScope Call(Run, Tpl, platform::Service::CloseEvent);
      Call.Pointer(&EventHandle_);
      Call.Return(EFI_SUCCESS);
    }
    Run.EntryStatus = EFI_SUCCESS;
  }

  // Handed to CallScope as a function, not as a value; here the level is the same for every call.
  static EFI_TPL Tpl() { return TPL_APPLICATION; }

  // Logs an allocation in both places the report reads, the call log and the pool. Nothing is
  // allocated: Address is that of a fixture member.
  void Record(platform::Service Service, UINT64 Address, UINT64 Size) {
    harness::RunLog &Run = *Run_;
    harness::CallScope Call(Run, Tpl, Service);
    Call.Value(EfiBootServicesData);
    Call.Value(Size);
    Call.Pointer(nullptr);
    Call.Output(Address);
    Call.Return(EFI_SUCCESS);
    // Block numbers start at 1 while indexes start at 0. The count is raised in a statement of its
    // own because the record reads it too.
    Run.Pool[Run.PoolCount] = harness::PoolRecord{
        Address, Size, EfiBootServicesData, Run.PoolCount + 1, Run.CurrentPhase, TRUE};
    Run.PoolCount++;
  }

  json Report() {
    sim::ScopedPoolServices Pool; // the device path texts
    std::string Out;
    // The line check needs the raw text, since parsing discards the layout. Run_ is read at this
    // moment, so a test may alter it before calling Report.
    EXPECT_TRUE(harness::WriteReport(*Run_, SinkInto(&Out)));
    ExpectShortAsciiLines(Out);
    return json::parse(Out);
  }

  // The log keeps addresses of the members below. They are members and not locals of SetUp because
  // the report reads through those addresses after SetUp has returned.
  std::unique_ptr<harness::RunLog> Run_;
  UINT8 Image_[0x1000] = {};
  int DriverHandle_ = 0, EventHandle_ = 0, Interface_ = 0;
  BOARD_USB_POLICY Policy_ = {};
  CONTROLLER_RECORD *List_ = nullptr;
  CONTROLLER_RECORD Controller_ = {};
  UINT8 Path_[16] = {0x01, 0x01, 0x06, 0x00, 0x03, 0x1F, 0x01, 0x01,
                     0x06, 0x00, 0x00, 0x02, 0x7F, 0xFF, 0x04, 0x00};
  CONTROLLER_LIST_PROTOCOL Block_ = {};
};

TEST_F(HarnessReport, ValuesFollowDxesimsConventions) {
  // The expected values are those SetUp stored, so a change there usually needs one here.
  const json R = Report();
  EXPECT_EQ(R["entry"],
            json::parse(R"({"run":true,"status":"EFI_SUCCESS","value":0,"image_unloaded":false})"));
  EXPECT_EQ(R["board"], "Kelvra");
  EXPECT_EQ(R["setup"], 613);
  EXPECT_EQ(R["phases"], json::parse(R"(["entry","install PCI I/O"])"));
  EXPECT_EQ(R["status_codes"][0]["value"], 0x00061008);
  // A status code recorded without a caller gives JSON null, not an empty string.
  EXPECT_EQ(R["status_codes"][0]["caller_id"], nullptr);

  const json &Event = R["events"][0];
  EXPECT_EQ(Event["notify"]["image_offset"], 0x321);
  EXPECT_EQ(Event["created_during"], "entry");
  EXPECT_EQ(Event["closed_during"], "install PCI I/O");
  EXPECT_EQ(R["registrations"][0]["protocol"], "gEfiPciIoProtocolGuid");
  // Reports number events from 1, so the event at index 0 of the log is event 1.
  EXPECT_EQ(R["registrations"][0]["event"], 1);
  EXPECT_EQ(R["dispatches"][0]["during"], "install PCI I/O");
  EXPECT_EQ(R["dispatches"][0]["notify"]["image_offset"], 0x321);

  EXPECT_EQ(R["policy"]["live"], true);
  EXPECT_EQ(R["policy"]["byte_16"], 7);
  EXPECT_EQ(R["policy"]["port_enable"], json::parse("[1,2,3,4,5,6,7,8]"));
  EXPECT_EQ(R["policy"]["default_policy"], 1);
  EXPECT_EQ(R["disable_ports"][0]["mask_b"], 0x10);

  // The allocated range splits the map in three: a piece from 0xFEDC0000 below it, the range
  // itself, and the rest above it, 0x19000 bytes from 0xFEDC7000 to 0xFEDE0000.
  ASSERT_EQ(R["gcd"].size(), 3u);
  EXPECT_EQ(R["gcd"][0]["base"], 0xFEDC0000u);
  EXPECT_EQ(R["gcd"][1]["owner"], "driver image");
  EXPECT_EQ(R["gcd"][2]["length"], 0xFEDE0000u - 0xFEDC7000u);
  ASSERT_EQ(R["gcd_windows"].size(), RuntimeMmioCount);
  EXPECT_EQ(R["gcd_windows"][0]["whole"], true);
  // The second window has no part in the single range SetUp added, so it is reported as
  // nonexistent rather than left out.
  EXPECT_EQ(R["gcd_windows"][1]["type"], "NonExistent");

  const json &List = R["controller_list"];
  EXPECT_EQ(List["written"], true);
  EXPECT_EQ(List["other_bytes_untouched"], true);
  EXPECT_EQ(List["problems"], json::array());
  EXPECT_EQ(List["records"][0]["device_path_hex"],
            "01 01 06 00 03 1F 01 01 06 00 00 02 7F FF 04 00");
  EXPECT_EQ(List["records"][0]["nodes"].size(), 3u);
  EXPECT_EQ(List["records"][0]["path_text"], "Pci(0x1F,0x3)/Pci(0x2,0x0)");
  EXPECT_EQ(R["pool"]["blocks"][0]["role"], "policy record");
  EXPECT_EQ(R["pool"]["blocks"][1]["role"], "controller list, passed to the producer");
  EXPECT_EQ(R["pool"]["blocks"][3]["role"], "device path 0, passed to the producer");

  // One LocateProtocol, one GetVariable and four AllocatePool calls make the 6 of the first phase;
  // CloseEvent in the second brings the log to 7.
  EXPECT_EQ(R["calls"][0]["total"], 6);
  EXPECT_EQ(R["calls"][0]["services"][2], json::parse(R"({"service":"AllocatePool","count":4})"));
  const json &Log = R["call_log"];
  ASSERT_EQ(Log.size(), 7u);
  EXPECT_EQ(Log[0]["args"][0]["guid"], "gPcdProtocolGuid");
  EXPECT_EQ(Log[1]["args"][0]["text"], "Setup");
  EXPECT_EQ(Log[1]["outputs"], json::parse("[613]"));
  EXPECT_EQ(Log[6]["phase"], "install PCI I/O");
  EXPECT_EQ(Log[6]["depth"], 0);
}

// A record the driver freed is no longer the producer's, and says so.
TEST_F(HarnessReport, FreedControllerRecordIsAProblem) {
  // Index 2 is the controller record. Only the flag changes and the memory stays readable, so the
  // report must go by the pool record. The path's own block is still live, yet its path counts as
  // invalid because the record leading to it is not.
  Run_->Pool[2].Live = FALSE;
  const json R = Report();
  const json &List = R["controller_list"];
  EXPECT_EQ(List["records"][0]["device_path_valid"], false);
  EXPECT_EQ(List["problems"], json::parse(R"(["record 0 is not a live 24-byte pool block"])"));
}

std::set<std::string> Keys(const json &Object) {
  // Takes the keys of the top level only, as a set, so their order does not matter. The value must
  // be an object: asking an array's iterator for a key throws.
  std::set<std::string> Names;
  for (auto It = Object.begin(); It != Object.end(); ++It)
    Names.insert(It.key());
  return Names;
}

// The sections and their item keys are dxesim's; call_log is the harness's
// ordered call list (dxesim may give it too).
TEST_F(HarnessReport, KeysAreDxesimsKeys) {
  // Run without options. Only key names are compared below, so the hand-made run need not resemble
  // this one in its values.
  const std::string Command = testing_tools::Tool("dxesim") + " --json 2>/dev/null";
  FILE *Pipe = popen(Command.c_str(), "r");
  ASSERT_NE(Pipe, nullptr);
  std::string Out;
  char Buffer[4096];
  size_t Got;
  // The output is drained before pclose waits for the tool to end.
  while ((Got = fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0)
    Out.append(Buffer, Got);
  ASSERT_EQ(pclose(Pipe), 0);
  const json Sim = json::parse(Out);
  const json R = Report();

  std::set<std::string> SimKeys = Keys(Sim), OurKeys = Keys(R);
  // Inserting a key that is already there changes nothing, so the comparison holds whether or not
  // dxesim gives a call log, while the harness must give one.
  SimKeys.insert("call_log");
  EXPECT_EQ(OurKeys, SimKeys);
  // The first item stands for its whole section. SetUp records at least one item for each of these
  // on the harness's side.
  for (const char *Section :
       {"events", "registrations", "dispatches", "status_codes", "gcd", "gcd_windows", "calls"}) {
    SCOPED_TRACE(Section);
    // An empty section has no item 0 to index, so this has to stop the test.
    ASSERT_FALSE(Sim[Section].empty());
    EXPECT_EQ(Keys(R[Section][0]), Keys(Sim[Section][0]));
  }
  // These sections are single objects, so their keys are compared directly and not through a first
  // item.
  for (const char *Section : {"policy", "controller_list", "entry"}) {
    SCOPED_TRACE(Section);
    EXPECT_EQ(Keys(R[Section]), Keys(Sim[Section]));
  }
  EXPECT_EQ(Keys(R["controller_list"]["records"][0]), Keys(Sim["controller_list"]["records"][0]));
  EXPECT_EQ(Keys(R["pool"]), Keys(Sim["pool"]));
  EXPECT_EQ(Keys(R["pool"]["blocks"][0]), Keys(Sim["pool"]["blocks"][0]));
  if (Sim.contains("call_log")) {
    EXPECT_EQ(Keys(R["call_log"][0]), Keys(Sim["call_log"][0]));
  }
}

} // namespace
