// dxesim's front end to the scenario options: each option of the platform's
// table is registered on the command line, and its value goes to the
// platform's reader as it is parsed, so dxesim and the harness read one
// grammar with one set of reasons.
#pragma once

#include <stdexcept>

#include "platform/scenario_options.h"

namespace CLI {
class App;
}

namespace dxesim {

// A refused argument; what() is the one-line reason.
struct BadArgument : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Registers every option of platform::ScenarioOptions on App for *Reader,
// which must outlive the parse. A refused value throws BadArgument.
void AddScenarioOptions(CLI::App &App, platform::ScenarioReader *Reader);
// The rules between options, once the command line is parsed; throws
// BadArgument.
void FinishScenario(const platform::ScenarioReader &Reader);

} // namespace dxesim
