// delete, order, next, timeout, activate and deactivate.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "tools/devpath_boot_commands.h"
#include "tools/text_format.h"

namespace devpath {
namespace {

// A command that rewrites BootOrder needs one it can read.
int NeedOrder(const BootState &State) {
  return State.OrderReadable ? BootDone : Refuse(BootRefused, EscapeForLine(State.OrderProblem));
}

// BootOrder as given; an empty one is removed, not written empty.
PlanStep OrderStep(const std::vector<uint16_t> &Order) {
  return Order.empty() ? RemoveStep("BootOrder") : WriteStep("BootOrder", NumberBytes(Order));
}

// Callers test the result as a condition, so BootDone has to be 0 and each refusal status nonzero.
// The same holds for NeedOrder.
int NeedEntry(const BootState &State, uint16_t Number) {
  return State.Find(Number) != nullptr ? BootDone
                                       : Refuse(BootRefused, "no entry " + BootName(Number));
}

} // namespace

int DeleteEntry(const EfivarStore &Store, const BootState &State, uint16_t Number, Output How) {
  // Both checks come before the plan, so a refusal changes nothing. BootOrder must be readable
  // because otherwise there is no telling whether it names the entry.
  if (int Status = NeedEntry(State, Number)) return Status;
  if (int Status = NeedOrder(State)) return Status;
  std::vector<PlanStep> Plan;
  // The references go first: an interrupted run leaves an unlisted entry,
  // never a BootOrder or BootNext naming a missing one.
  std::vector<uint16_t> Order = State.Order;
  // BootOrder is rewritten only if it names the entry, and then each mention goes: 0001,0002,0001
  // without 0001 becomes 0002. If nothing is left, OrderStep removes the variable.
  if (std::count(Order.begin(), Order.end(), Number) != 0) {
    Order.erase(std::remove(Order.begin(), Order.end(), Number), Order.end());
    Plan.push_back(OrderStep(Order));
  }
  if (State.Next && *State.Next == Number) Plan.push_back(RemoveStep("BootNext"));
  Plan.push_back(RemoveStep(BootName(Number)));
  return ApplyPlan(Store, Plan, How.DryRun, How.Json);
}

int SetOrder(const EfivarStore &Store, const BootState &State, const std::string &List,
             Output How) {
  std::vector<uint16_t> Order;
  std::stringstream Items(List);
  std::string Item;
  // An empty item inside the list, as in "0001,,0002", is refused by ParseNumber. A trailing comma
  // yields no item, so it is tested after the loop.
  while (std::getline(Items, Item, ',')) {
    uint16_t Number;
    std::string Reason;
    if (!ParseNumber(Item, Number, Reason)) return Refuse(BootUsage, "order: " + Reason);
    // Compares numbers rather than text, so "1,0001" counts as given twice.
    if (std::count(Order.begin(), Order.end(), Number) != 0)
      return Refuse(BootUsage, "order: " + NumberText(Number) + " given twice");
    if (int Status = NeedEntry(State, Number)) return Status;
    Order.push_back(Number);
  }
  // List.back() is reached only when Order has an item, so List is not empty there.
  if (Order.empty() || List.back() == ',')
    return Refuse(BootUsage, "order: \"" + EscapeForLine(List) + "\": not a list NNNN,NNNN,...");
  return ApplyPlan(Store, {OrderStep(Order)}, How.DryRun, How.Json);
}

int SetNext(const EfivarStore &Store, const BootState &State, const std::string &Text, bool Clear,
            Output How) {
  // True when both or neither of the number and --clear are given.
  if (Clear == !Text.empty()) return Refuse(BootUsage, "next: give NNNN or --clear");
  if (Clear) {
    // With nothing to clear, the empty plan avoids removing a missing variable and still lets a
    // JSON dry run print its object with no steps.
    if (!State.Next) return ApplyPlan(Store, {}, How.DryRun, How.Json);
    return ApplyPlan(Store, {RemoveStep("BootNext")}, How.DryRun, How.Json);
  }
  uint16_t Number;
  std::string Reason;
  if (!ParseNumber(Text, Number, Reason)) return Refuse(BootUsage, "next: " + Reason);
  if (int Status = NeedEntry(State, Number)) return Status;
  return ApplyPlan(Store, {WriteStep("BootNext", NumberBytes({Number}))}, How.DryRun, How.Json);
}

int SetTimeout(const EfivarStore &Store, const std::string &Seconds, Output How) {
  char *End = nullptr;
  // strtoul sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  const unsigned long Value = std::strtoul(Seconds.c_str(), &End, 10);
  // strtoul itself skips leading spaces and takes a sign, turning "-1" into a huge number, so the
  // first character must be a digit. The *End test refuses "10s", and the last test keeps the
  // value within 2 bytes.
  if (Seconds.empty() || !std::isdigit(static_cast<unsigned char>(Seconds[0])) || *End != 0 ||
      errno != 0 || Value > 0xFFFF)
    return Refuse(BootUsage, "timeout: \"" + EscapeForLine(Seconds) +
                                 "\": not a number of seconds from 0 to 65535");
  const std::vector<uint16_t> Timeout = {static_cast<uint16_t>(Value)};
  return ApplyPlan(Store, {WriteStep("Timeout", NumberBytes(Timeout))}, How.DryRun, How.Json);
}

int SetActive(const EfivarStore &Store, const BootState &State, uint16_t Number, bool Active,
              Output How) {
  if (int Status = NeedEntry(State, Number)) return Status;
  Variable Value;
  std::string Reason;
  const BootEntry &Entry = *State.Find(Number);
  // An unreadable entry has no parsed attributes to start from.
  if (!Entry.Readable) return Refuse(BootRefused, EscapeForLine(Entry.Problem));
  // The state holds only the parsed entry, so the raw bytes are read again to be written back.
  if (Store.Read(BootName(Number), Value, Reason) != ReadResult::Found)
    return Refuse(BootRefused, EscapeForLine(Reason));
  // Only the attribute bit changes; the rest of the entry stays byte for byte.
  uint32_t Attributes = Entry.Option.Attributes;
  Attributes = Active ? Attributes | LOAD_OPTION_ACTIVE : Attributes & ~LOAD_OPTION_ACTIVE;
  // A load option begins with its 32-bit attributes, low byte first: 0x00000001 is stored as 01 00
  // 00 00.
  for (int Byte = 0; Byte < 4; Byte++)
    Value.Data[Byte] = static_cast<uint8_t>(Attributes >> (8 * Byte));
  // WriteStep sets the attributes of the variable itself, which are separate from the load option
  // attributes changed above inside its data.
  return ApplyPlan(Store, {WriteStep(BootName(Number), Value.Data)}, How.DryRun, How.Json);
}

} // namespace devpath
