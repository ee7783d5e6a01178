// The boot manager's variables as devpath boot reads them, and the plan of
// writes that a command makes of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/devpath_boot_store.h"
#include "tools/devpath_load_option.h"

namespace devpath {

// Exit statuses of devpath boot.
constexpr int BootDone = 0;
constexpr int BootRefused = 1; // bad variable contents, a missing number, a refused write
constexpr int BootUsage = 2;   // bad arguments, no efivars directory

struct BootEntry {
  uint16_t Number = 0;
  bool Readable = false;
  std::string Problem; // why it is not a load option
  LoadOption Option;
  std::string PathText;
};

struct BootState {
  std::optional<uint16_t> Current;
  std::optional<uint16_t> Next;
  std::optional<uint16_t> Timeout;
  bool HasOrder = false;
  bool OrderReadable = true;
  std::string OrderProblem;
  std::vector<uint16_t> Order;
  std::vector<BootEntry> Entries; // in BootOrder order, the others after
  std::vector<std::string> Problems;

  const BootEntry *Find(uint16_t Number) const;
};

// "Boot0001"
std::string BootName(uint16_t Number);
// "0001"
std::string NumberText(uint16_t Number);
// One to four hex digits; false with a reason.
[[nodiscard]] bool ParseNumber(const std::string &Text, uint16_t &Number, std::string &Reason);

// The state of Store; false only when the directory cannot be listed.
[[nodiscard]] bool ReadBootState(const EfivarStore &Store, BootState &State, std::string &Reason);

std::vector<uint8_t> NumberBytes(const std::vector<uint16_t> &Numbers);

// One variable written whole, or removed.
struct PlanStep {
  std::string Name;
  bool Remove = false;
  Variable Value;
};

// Runs the steps in order and stops at the first that fails, so that each
// variable is either old or new; with DryRun prints them instead.
[[nodiscard]] int ApplyPlan(const EfivarStore &Store, const std::vector<PlanStep> &Plan,
                            bool DryRun, bool Json);

PlanStep WriteStep(const std::string &Name, const std::vector<uint8_t> &Data);
PlanStep RemoveStep(const std::string &Name);

// "devpath boot: " and the line, on standard error; returns Status.
int Refuse(int Status, const std::string &Line);

} // namespace devpath
