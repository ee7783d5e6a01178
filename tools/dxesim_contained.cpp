#include "tools/dxesim_contained.h"

#include "tools/standard_streams.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>

// Present only in a sanitizer build.
extern "C" {
void __sanitizer_set_report_path(const char *Path) __attribute__((weak));
void __sanitizer_set_death_callback(void (*Callback)(void)) __attribute__((weak));
}

namespace dxesim {
namespace {

enum How : int { Running, Faulted, OutOfTime, SanitizerReport };

// Written by the child, read by the parent once the child has ended: a page
// shared across the fork.
struct ChildRecord {
  volatile int Stopped;
  int Signal;
  int Code;
  uint64_t Pc;
  uint64_t DataAddress;
  uint64_t ImageBase;
  uint64_t ImageSize;
  char Phase[120];
};

ChildRecord *Shared = nullptr;
const sim::CallLog *Watched = nullptr;
const char *SimulatorPhase = nullptr;

constexpr int FaultSignals[] = {SIGSEGV, SIGILL, SIGTRAP, SIGBUS, SIGFPE, SIGABRT, SIGALRM};
constexpr unsigned KillGraceSeconds = 5;

// Runs in a signal handler: plain copies only.
void NotePhase() {
  Shared->Phase[0] = 0;
  if (SimulatorPhase == nullptr && Watched == nullptr) return;
  const char *Name = SimulatorPhase ? SimulatorPhase : Watched->CurrentPhase().data();
  const size_t Size = SimulatorPhase ? strlen(SimulatorPhase) : Watched->CurrentPhase().size();
  const size_t Length = std::min(Size, sizeof(Shared->Phase) - 1);
  std::memcpy(Shared->Phase, Name, Length);
  Shared->Phase[Length] = 0;
}

void OnFault(int Signal, siginfo_t *Info, void *Context) {
  const ucontext_t *Machine = static_cast<const ucontext_t *>(Context);
  uint64_t Pc = static_cast<uint64_t>(Machine->uc_mcontext.gregs[REG_RIP]);
  // After an int3 the instruction pointer is past it.
  if (Signal == SIGTRAP && Info->si_code == SI_KERNEL && Pc != 0) Pc -= 1;
  Shared->Signal = Signal;
  Shared->Code = Info->si_code;
  Shared->Pc = Pc;
  Shared->DataAddress = reinterpret_cast<uint64_t>(Info->si_addr);
  NotePhase();
  Shared->Stopped = Signal == SIGALRM ? OutOfTime : Faulted;
  _exit(ExitImageCrashed);
}

void OnSanitizerDeath() {
  NotePhase();
  Shared->Stopped = SanitizerReport;
}

std::string SanitizerPrefix() {
  const char *Dir = std::getenv("TMPDIR");
  std::string Prefix = Dir && *Dir ? Dir : "/tmp";
  if (Prefix.back() != '/') Prefix += '/';
  return Prefix + "dxesim-sanitizer";
}

// Our handlers replace the sanitizer's in the child, so that a fault of the
// image is ours to report; a report the sanitizer still makes goes to a file.
void ArmChild(unsigned TimeLimitSeconds, const std::string &Prefix) {
  static char AlternateStack[64 * 1024]; // the image may have wrecked its own
  stack_t Stack = {};
  Stack.ss_sp = AlternateStack;
  Stack.ss_size = sizeof(AlternateStack);
  sigaltstack(&Stack, nullptr);
  struct sigaction Action = {};
  Action.sa_sigaction = OnFault;
  Action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigfillset(&Action.sa_mask);
  for (int Signal : FaultSignals)
    sigaction(Signal, &Action, nullptr);
  sigset_t Child;
  sigemptyset(&Child);
  sigaddset(&Child, SIGCHLD);
  sigprocmask(SIG_UNBLOCK, &Child, nullptr);
  if (__sanitizer_set_report_path) __sanitizer_set_report_path(Prefix.c_str());
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(OnSanitizerDeath);
  alarm(TimeLimitSeconds);
}

int FinishChild(int Status) {
  alarm(0);
  if (!tools::StandardOutputWritten()) {
    std::cerr << "dxesim: cannot write the report to standard output\n";
    return 2;
  }
  return Status;
}

// Waits for the child at most Seconds; false when it is still running.
bool WaitForChild(pid_t Child, unsigned Seconds, int *Status) {
  sigset_t Set;
  sigemptyset(&Set);
  sigaddset(&Set, SIGCHLD);
  timespec Left = {static_cast<time_t>(Seconds), 0};
  for (;;) {
    const pid_t Done = waitpid(Child, Status, WNOHANG);
    if (Done == Child || (Done < 0 && errno != EINTR)) return true;
    timespec Before, After;
    clock_gettime(CLOCK_MONOTONIC, &Before);
    if (sigtimedwait(&Set, nullptr, &Left) < 0 && errno == EAGAIN) return false;
    clock_gettime(CLOCK_MONOTONIC, &After);
    const long long Spent =
        (After.tv_sec - Before.tv_sec) * 1000000000LL + (After.tv_nsec - Before.tv_nsec);
    long long Remaining = Left.tv_sec * 1000000000LL + Left.tv_nsec - Spent;
    if (Remaining < 0) Remaining = 0;
    Left = {static_cast<time_t>(Remaining / 1000000000LL),
            static_cast<long>(Remaining % 1000000000LL)};
  }
}

std::string SignalName(int Signal) {
  const char *Short = sigabbrev_np(Signal);
  return Short ? std::string("SIG") + Short : "signal " + std::to_string(Signal);
}

std::string HexText(uint64_t Value) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%llX", static_cast<unsigned long long>(Value));
  return Text;
}

std::string Where(const ChildRecord &R) {
  if (R.ImageSize != 0 && R.Pc >= R.ImageBase && R.Pc - R.ImageBase < R.ImageSize)
    return "image+" + HexText(R.Pc - R.ImageBase);
  return HexText(R.Pc) + " (outside the image)";
}

std::string PhaseText(const ChildRecord &R) {
  return R.Phase[0] ? std::string(" in [") + R.Phase + "]" : " before the entry";
}

std::string FaultLine(const ChildRecord &R, unsigned TimeLimitSeconds, const std::string &Report) {
  std::string Line;
  const std::string Phase(R.Phase, strnlen(R.Phase, sizeof(R.Phase)));
  const bool Ours =
      Phase == LoadPhaseName || Phase == DispatcherPhaseName || Phase == ReportPhaseName;
  if (R.Stopped == OutOfTime && Ours) {
    Line = "run stopped: the simulator still busy after " + std::to_string(TimeLimitSeconds) +
           " s" + PhaseText(R);
  } else if (R.Stopped == OutOfTime) {
    Line = "image hung: still running after " + std::to_string(TimeLimitSeconds) + " s, at " +
           Where(R) + PhaseText(R);
  } else if (R.Stopped == SanitizerReport) {
    Line = "run stopped by a sanitizer report" + PhaseText(R);
  } else {
    Line = "image crashed: " + SignalName(R.Signal) + " at " + Where(R) + PhaseText(R);
    // A general protection fault (SI_KERNEL) has no address to give.
    if ((R.Signal == SIGSEGV || R.Signal == SIGBUS) && R.Code != SI_KERNEL)
      Line += "; address " + HexText(R.DataAddress);
  }
  if (!Report.empty()) Line += "; sanitizer report kept in " + Report;
  return Line;
}

} // namespace

void WatchImage(const uint8_t *Base, size_t Size, const sim::CallLog *Log) {
  if (Shared == nullptr) return;
  Shared->ImageBase = reinterpret_cast<uint64_t>(Base);
  Shared->ImageSize = Size;
  Watched = Log;
}

void BeginSimulatorPhase(const char *Name) {
  SimulatorPhase = Name;
}

int RunContained(const std::function<int()> &Body, unsigned TimeLimitSeconds) {
  // Else a file the run opens could take descriptor 1 and receive the report.
  if (fcntl(STDOUT_FILENO, F_GETFD) < 0) {
    std::cerr << "dxesim: standard output is closed\n";
    return 2;
  }
  std::cout.flush();
  std::fflush(nullptr);
  void *Page =
      mmap(nullptr, sizeof(ChildRecord), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (Page == MAP_FAILED) {
    std::cerr << "dxesim: cannot map a page shared with the run: " << std::strerror(errno) << "\n";
    return 2;
  }
  Shared = new (Page) ChildRecord();
  const std::string Prefix = SanitizerPrefix();
  // SIGCHLD stays pending until the wait takes it.
  sigset_t Child, Before;
  sigemptyset(&Child);
  sigaddset(&Child, SIGCHLD);
  sigprocmask(SIG_BLOCK, &Child, &Before);
  const pid_t Pid = fork();
  if (Pid < 0) {
    std::cerr << "dxesim: cannot start the run: " << std::strerror(errno) << "\n";
    return 2;
  }
  if (Pid == 0) {
    ArmChild(TimeLimitSeconds, Prefix);
    const int Status = Body();
    Watched = nullptr; // the run's phases are gone
    std::exit(FinishChild(Status));
  }
  int Status = 0;
  const bool Ended = WaitForChild(Pid, TimeLimitSeconds + KillGraceSeconds, &Status);
  if (!Ended) {
    kill(Pid, SIGKILL);
    waitpid(Pid, &Status, 0);
  }
  sigprocmask(SIG_SETMASK, &Before, nullptr);
  const ChildRecord Record = *Shared;
  munmap(Page, sizeof(ChildRecord));
  Shared = nullptr;
  const std::string ReportFile = Prefix + "." + std::to_string(Pid);
  const std::string Report = access(ReportFile.c_str(), F_OK) == 0 ? ReportFile : "";
  if (Record.Stopped != Running) {
    std::cerr << "dxesim: " << FaultLine(Record, TimeLimitSeconds, Report) << "\n";
    return ExitImageCrashed;
  }
  if (!Ended) {
    std::cerr << "dxesim: image hung and ignored its time limit; killed after "
              << TimeLimitSeconds + KillGraceSeconds << " s\n";
    return ExitImageCrashed;
  }
  if (WIFSIGNALED(Status)) {
    std::cerr << "dxesim: the run ended by " << SignalName(WTERMSIG(Status))
              << (Report.empty() ? "" : "; sanitizer report kept in " + Report) << "\n";
    return ExitImageCrashed;
  }
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : ExitImageCrashed;
}

} // namespace dxesim
