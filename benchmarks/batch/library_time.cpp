// The library's own time for a batch: the conversions alone, on the tools'
// malloc-backed pool, with the input read and decoded before the clock runs.
// The batch benchmark (benchmarks/batch/run) sets devpath's time against it.
//
//   batch_library_time to-hex|to-text FILE ROUNDS    prints the best round, seconds
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "devicepath/device_path_to_text.h"
#include "devicepath/text_to_device_path.h"
#include "tools/devpath_load_option.h"
#include "tools/malloc_pool.h"
#include "tools/text_format.h"

namespace {

using Clock = std::chrono::steady_clock;

double ToHexRound(const std::vector<std::u16string> &Texts) {
  const Clock::time_point Start = Clock::now();
  for (const std::u16string &Text : Texts) {
    EFI_DEVICE_PATH_PROTOCOL *Path = TextToDevicePath(Text.c_str());
    if (Path != nullptr) BootServices->FreePool(Path);
  }
  return std::chrono::duration<double>(Clock::now() - Start).count();
}

double ToTextRound(const std::vector<std::vector<uint8_t>> &Paths) {
  const Clock::time_point Start = Clock::now();
  for (const std::vector<uint8_t> &Path : Paths) {
    CHAR16 *Text = DevicePathToText(Path.data(), Path.size());
    if (Text != nullptr) BootServices->FreePool(Text);
  }
  return std::chrono::duration<double>(Clock::now() - Start).count();
}

} // namespace

int main(int Argc, char **Argv) {
  if (Argc != 4) {
    std::fprintf(stderr, "usage: batch_library_time to-hex|to-text FILE ROUNDS\n");
    return 2;
  }
  const std::string Mode = Argv[1];
  std::ifstream In(Argv[2]);
  const int Rounds = std::stoi(Argv[3]);
  std::vector<std::u16string> Texts;
  std::vector<std::vector<uint8_t>> Paths;
  std::string Line;
  std::string Error;
  while (std::getline(In, Line)) {
    if (Mode == "to-hex") {
      Texts.emplace_back();
      if (!devpath::Utf8ToUtf16(Line, Texts.back(), Error)) return 2;
    } else {
      Paths.emplace_back();
      if (!devpath::ParseHexText(Line, Paths.back(), Error)) return 2;
    }
  }
  tools::MallocPool Pool;
  double Best = 0;
  for (int Round = 0; Round < Rounds; Round++) {
    const double Seconds = Mode == "to-hex" ? ToHexRound(Texts) : ToTextRound(Paths);
    if (Round == 0 || Seconds < Best) Best = Seconds;
  }
  if (Pool.LiveCount() != 0) {
    std::fprintf(stderr, "batch_library_time: %zu pool blocks leaked\n", Pool.LiveCount());
    return 3;
  }
  std::printf("%.6f\n", Best);
  return 0;
}
