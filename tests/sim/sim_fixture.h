// A fresh simulated firmware per test, reached only through its tables as the
// driver reaches it, and a notify function that records what it saw.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/firmware.h"

namespace sim_test {

// What one notify run saw.
struct NotifySeen {
  std::string Name;
  EFI_EVENT Event;
  EFI_TPL Tpl;
};

// The context of a recording notify: a name, the shared journal, and an
// optional action run inside the notify.
struct NotifyContext {
  std::string Name;
  std::vector<NotifySeen> *Journal;
  void (*Action)(NotifyContext *Self, EFI_EVENT Event) = nullptr;
  void *Data = nullptr;
};

inline VOID EFIAPI RecordingNotify(EFI_EVENT Event, VOID *Context) {
  NotifyContext *Self = static_cast<NotifyContext *>(Context);
  sim::Firmware *Fw = sim::Firmware::Active();
  Self->Journal->push_back(NotifySeen{Self->Name, Event, Fw ? Fw->Events().CurrentTpl() : 0});
  if (Self->Action != nullptr) Self->Action(Self, Event);
}

class SimTest : public ::testing::Test {
protected:
  EFI_EVENT MakeEvent(NotifyContext &Context, EFI_TPL Tpl) {
    EFI_EVENT Event = nullptr;
    EXPECT_EQ(Bs->CreateEvent(EVT_NOTIFY_SIGNAL, Tpl, RecordingNotify, &Context, &Event),
              EFI_SUCCESS);
    return Event;
  }
  EFI_EVENT MakeGroupEvent(NotifyContext &Context, EFI_TPL Tpl, const EFI_GUID &Group) {
    EFI_EVENT Event = nullptr;
    EXPECT_EQ(Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, Tpl, RecordingNotify, &Context, &Group, &Event),
              EFI_SUCCESS);
    return Event;
  }
  NotifyContext Named(const std::string &Name) { return NotifyContext{Name, &Journal}; }
  std::vector<std::string> JournalNames() const {
    std::vector<std::string> Names;
    for (const NotifySeen &Seen : Journal)
      Names.push_back(Seen.Name);
    return Names;
  }

  sim::Firmware Fw;
  EFI_SYSTEM_TABLE *St = Fw.SystemTable();
  EFI_BOOT_SERVICES *Bs = St->BootServices;
  EFI_RUNTIME_SERVICES *Rt = St->RuntimeServices;
  std::vector<NotifySeen> Journal;
};

} // namespace sim_test
