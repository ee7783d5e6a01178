// dxesim: runs the driver image in the simulated firmware through the entry
// and the boot events after it, and reports every effect.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver/driver.h"
#include "platform/run_record.h"
#include "platform/scenario.h"
#include "sim/boot_setup.h"
#include "sim/dispatcher.h"
#include "sim/ffs_reader.h"
#include "sim/firmware.h"
#include "sim/pci_io_arrival.h"
#include "sim/pe_loader.h"

namespace dxesim {

constexpr unsigned DefaultMemoryLimitMiB = 2048;
constexpr unsigned MinMemoryLimitMiB = 64;
constexpr unsigned MaxMemoryLimitMiB = 1048576;

struct Options {
  Options() { platform::DefaultScenario(&Scenario); }

  std::string ImagePath;
  platform::Scenario Scenario;
  // The Setup variable's data: the --setup file's or the default, patched;
  // empty for --no-setup.
  std::vector<uint8_t> SetupData;
  bool Json = false;
  unsigned TimeLimitSeconds = 10;                  // for the image's phases, in a child process
  unsigned MemoryLimitMiB = DefaultMemoryLimitMiB; // the child's growth past its start
};

struct SimulatedRun {
  const Options *Opts = nullptr;
  const sim::LoadedImage *Image = nullptr;
  EFI_HANDLE ImageHandle = nullptr;
  sim::DriverSource Source = sim::DriverSource::Image;
  const sim::DriverFile *Driver = nullptr;
  // Null for a bare image, which is started at once.
  const sim::DriverDispatcher *Dispatcher = nullptr;
  bool EntryRan = false;
  EFI_STATUS EntryStatus = 0;
  // Clipped to the reported range; at the end of the run when the entry never ran.
  std::vector<sim::GcdDescriptor> GcdAfterEntry;
  uint64_t AllocationsBeforeEntry = 0; // pool attempts before the entry ran
};

using platform::GcdReportBase;
using platform::GcdReportEnd;


// Exit status 2 with a one-line message on stderr for bad arguments; 0 with
// *Stop for --help.
int ParseCommandLine(int Argc, char **Argv, Options *Opts, bool *Stop);

// Takes ownership of the controller list from its producer, so call it once,
// after every phase has run.
nlohmann::ordered_json CollectReport(sim::Firmware &Fw, const SimulatedRun &Run);
void PrintReport(const nlohmann::ordered_json &Report, std::ostream &Out);

// "dxesim: TEXT" and a line feed, with outside bytes in TEXT escaped: every
// message dxesim prints on standard error is one line.
std::string MessageLine(const std::string &Text);

std::string StatusName(EFI_STATUS Status);
std::string Hex(uint64_t Value, int Digits = 0);

} // namespace dxesim
