#include "tools/dxesim_scenario.h"

#include <CLI/CLI.hpp>

#include <string>

#include "tools/text_format.h"

namespace dxesim {
namespace {

// The reader takes UTF-16, as the harness's load options are.
void Apply(platform::ScenarioReader *Reader, const platform::ScenarioOption &Option,
           const std::string &Value) {
  std::u16string Wide;
  std::string Error;
  if (!devpath::Utf8ToUtf16(Value, Wide, Error))
    throw BadArgument(std::string(Option.Name) + ": " + Error);
  platform::TextBuffer Reason;
  Reason.Clear();
  if (!Reader->Apply(Option, platform::OptionText{Wide.data(), Wide.size()}, &Reason))
    throw BadArgument(Reason.Text);
}

} // namespace

// Each option is applied the moment it is parsed, in command-line order, as
// the harness applies its list; a repeated option is the reader's to refuse.
void AddScenarioOptions(CLI::App &App, platform::ScenarioReader *Reader) {
  for (const platform::ScenarioOption &Option : platform::ScenarioOptions) {
    if (Option.ValueName == nullptr) {
      App.add_flag_callback(
             Option.Name, [Reader, &Option] { Apply(Reader, Option, std::string()); }, Option.Help)
          ->disable_flag_override()
          ->trigger_on_parse();
      continue;
    }
    CLI::callback_t Each = [Reader, &Option](const CLI::results_t &Values) {
      for (const std::string &Value : Values)
        Apply(Reader, Option, Value);
      return true;
    };
    App.add_option(Option.Name, Each, Option.Help)
        ->type_name(Option.ValueName)
        ->type_size(1)
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->trigger_on_parse();
  }
}

void FinishScenario(const platform::ScenarioReader &Reader) {
  platform::TextBuffer Reason;
  Reason.Clear();
  if (!Reader.Finish(&Reason)) throw BadArgument(Reason.Text);
}

} // namespace dxesim
