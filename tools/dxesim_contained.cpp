#include "tools/dxesim_contained.h"

#include "platform/services.h"
#include "sim/firmware.h"
#include "tools/dxesim_syscall_filter.h"
#include "tools/text_format.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <streambuf>
#include <string>

// Present only in a sanitizer build.
extern "C" {
void __sanitizer_set_report_fd(void *Fd) __attribute__((weak));
void __sanitizer_set_death_callback(void (*Callback)(void)) __attribute__((weak));
// A pool allocation the memory cap refuses gives EFI_OUT_OF_RESOURCES in both
// builds, as malloc's null does in the plain one.
const char *__asan_default_options() {
  return "allocator_may_return_null=1";
}
}

namespace dxesim {
namespace {

enum How : int {
  Running,
  Finished, // Body returned; Status holds its status
  Faulted,
  OutOfTime,
  SanitizerReport,
  SystemCall,
  TooManyCalls,
  MemoryLimit,
  SimulatorFault,
  HowCount
};

// Written by the child, read by the parent once the child has ended: a page
// shared across the fork. The image can write it as well as the simulator,
// so the parent trusts none of it.
struct ChildRecord {
  volatile int Stopped;
  int Signal;
  int Code;
  uint64_t Pc;
  uint64_t DataAddress;
  uint64_t ImageBase;
  uint64_t ImageSize;
  int SyscallNumber;
  uint32_t SyscallArch;
  int Status;
  int ReportLost;
  char Service[sizeof(sim::CallWatch::OpenCall::Service)];
  uint64_t Caller;
  char Phase[sim::CallWatch::NameSize];
  // Kept up to date by the call log as the run goes: where it stood when it
  // ended in a way no handler saw.
  sim::CallWatch Watch;
};

struct CodeRange {
  uint64_t Begin, End;
};

// A table entry the image can call: where its function starts.
struct EntryStart {
  uint64_t Address;
  platform::Service Id;
};

// The child's own state for its handlers: fixed storage that nothing frees.
ChildRecord *Shared = nullptr;
CodeRange SimulatorCode[64];
size_t SimulatorCodeCount = 0;
FilterDescriptors ChildFds;
EntryStart
    Entries[platform::BootServiceCount + platform::RuntimeServiceCount + platform::DxeServiceCount];
size_t EntryCount = 0;
CodeRange MainStack = {0, 0};
constexpr uint64_t LargestThunk = 16 * 1024; // a table entry is a short function
constexpr uint64_t PrologueBytes = 256;
constexpr uint64_t PrologueStackBytes = 512;
constexpr unsigned MaxFrames = 256;

constexpr int FaultSignals[] = {SIGSEGV, SIGILL, SIGTRAP, SIGBUS, SIGFPE, SIGABRT, SIGALRM, SIGSYS};
constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr unsigned KillGraceSeconds = 5;
constexpr size_t SyscallInstructionSize = 2; // syscall and int 0x80 alike

// The code that runs in a signal handler or a sanitizer's death callback: the
// sanitizer's own hooks there (before a call that does not return, it looks
// for the thread's stack in /proc) would make system calls the filter stops.
#define HANDLER_CODE __attribute__((no_sanitize("address", "undefined")))

// Ends the child. exit, not exit_group: the filter lets only the first pass,
// so an image that ends the process itself is caught.
[[noreturn]] HANDLER_CODE void EndChild(int Status) {
  for (;;)
    syscall(SYS_exit, Status);
}

template <size_t N, size_t M> HANDLER_CODE void CopyText(char (&To)[N], const char (&From)[M]) {
  const size_t Length = strnlen(From, std::min(N, M) - 1);
  std::memcpy(To, From, Length);
  To[Length] = 0;
}

// Runs in a signal handler: plain copies only.
[[noreturn]] HANDLER_CODE void Stop(How Why) {
  CopyText(Shared->Phase, Shared->Watch.Phase);
  Shared->Stopped = Why;
  EndChild(ExitImageCrashed);
}

HANDLER_CODE bool InImage(uint64_t Address) {
  return Shared->ImageSize != 0 && Address >= Shared->ImageBase &&
         Address - Shared->ImageBase < Shared->ImageSize;
}

HANDLER_CODE bool InSimulatorCode(uint64_t Address) {
  for (size_t I = 0; I < SimulatorCodeCount; I++)
    if (Address >= SimulatorCode[I].Begin && Address < SimulatorCode[I].End) return true;
  return false;
}

// The service whose function holds Address: the closest table entry below it.
HANDLER_CODE const char *ServiceHolding(uint64_t Address) {
  const EntryStart *Best = nullptr;
  for (size_t I = 0; I < EntryCount; I++)
    if (Entries[I].Address <= Address && (Best == nullptr || Entries[I].Address > Best->Address))
      Best = &Entries[I];
  if (Best == nullptr || Address - Best->Address >= LargestThunk) return nullptr;
  return platform::ServiceName(Best->Id);
}

// Follows the simulator's frame pointers from the fault up to the image's
// call into a table entry: from where it was called, and which service it
// is. The walk reads only the main stack, each frame above the last. When
// the function that faulted had not set up its frame yet, the frame found
// is its caller's: the return address into the entry is then found on the
// stack below that frame.
HANDLER_CODE bool FindImageCall(uint64_t Pc, uint64_t Sp, uint64_t Frame, const char **Service,
                                uint64_t *Caller) {
  uint64_t Inner = Pc;
  for (unsigned I = 0; I < MaxFrames; I++) {
    if (Frame % 8 != 0 || Frame < MainStack.Begin || Frame + 16 > MainStack.End) return false;
    const uint64_t *Words = reinterpret_cast<const uint64_t *>(Frame);
    const uint64_t Return = Words[1];
    if (InImage(Return)) {
      *Caller = Return;
      *Service = ServiceHolding(Inner);
      for (uint64_t At = std::max(Sp, MainStack.Begin) & ~7ULL; *Service == nullptr && At < Frame;
           At += 8) {
        const uint64_t Word = *reinterpret_cast<const uint64_t *>(At);
        if (InSimulatorCode(Word)) *Service = ServiceHolding(Word);
      }
      return true;
    }
    if (!InSimulatorCode(Return) || Words[0] <= Frame) return false;
    Inner = Return;
    Frame = Words[0];
  }
  return false;
}

// A fault in a table entry's first instructions, before its frame is set up
// (a stack the image left misaligned faults there): the return address into
// the image is among the few words above the stack pointer.
HANDLER_CODE bool FindCallInPrologue(uint64_t Pc, uint64_t Sp, const char **Service,
                                     uint64_t *Caller) {
  bool InPrologue = false;
  for (size_t I = 0; I < EntryCount; I++)
    if (Pc >= Entries[I].Address && Pc - Entries[I].Address < PrologueBytes) {
      *Service = platform::ServiceName(Entries[I].Id);
      InPrologue = true;
    }
  if (!InPrologue) return false;
  *Caller = 0; // unknown, when the stack is not where it should be
  for (uint64_t At = Sp & ~7ULL;
       At >= MainStack.Begin && At < Sp + PrologueStackBytes && At + 8 <= MainStack.End; At += 8) {
    const uint64_t Word = *reinterpret_cast<const uint64_t *>(At);
    if (InImage(Word)) {
      *Caller = Word;
      break;
    }
  }
  return true;
}

HANDLER_CODE void NoteService(const char *Name, uint64_t Caller) {
  size_t Length = 0;
  while (Name[Length] != 0 && Length + 1 < sizeof(Shared->Service))
    Length++;
  std::memcpy(Shared->Service, Name, Length);
  Shared->Service[Length] = 0;
  Shared->Caller = Caller;
}

HANDLER_CODE void OnFault(int Signal, siginfo_t *Info, void *Context) {
  const ucontext_t *Machine = static_cast<const ucontext_t *>(Context);
  uint64_t Pc = static_cast<uint64_t>(Machine->uc_mcontext.gregs[REG_RIP]);
  // After an int3 the instruction pointer is past it.
  if (Signal == SIGTRAP && Info->si_code == SI_KERNEL && Pc != 0) Pc -= 1;
  Shared->Signal = Signal;
  Shared->Code = Info->si_code;
  Shared->Pc = Pc;
  Shared->DataAddress = reinterpret_cast<uint64_t>(Info->si_addr);
  if (Signal == SIGSYS) {
    Shared->SyscallNumber = Info->si_syscall;
    Shared->SyscallArch = Info->si_arch;
    Shared->Pc = reinterpret_cast<uint64_t>(Info->si_call_addr) - SyscallInstructionSize;
    Stop(SystemCall);
  }
  if (Signal == SIGALRM) Stop(OutOfTime);
  if (InImage(Pc) || !InSimulatorCode(Pc)) Stop(Faulted);
  // The frames tell the call even while its arguments are still being read;
  // else the innermost call the log has open.
  const char *Service = nullptr;
  uint64_t Caller = 0;
  const unsigned Depth = std::min<unsigned>(Shared->Watch.Depth, sim::CallWatch::MaxOpen);
  const uint64_t Sp = static_cast<uint64_t>(Machine->uc_mcontext.gregs[REG_RSP]);
  if (FindCallInPrologue(Pc, Sp, &Service, &Caller) ||
      FindImageCall(Pc, Sp, static_cast<uint64_t>(Machine->uc_mcontext.gregs[REG_RBP]), &Service,
                    &Caller)) {
    NoteService(Service != nullptr ? Service : "a service", Caller);
  } else if (Depth > 0) {
    NoteService(Shared->Watch.Open[Depth - 1].Service, Shared->Watch.Open[Depth - 1].Caller);
  }
  Stop(SimulatorFault);
}

HANDLER_CODE void OnSanitizerDeath() {
  Stop(SanitizerReport);
}

HANDLER_CODE void OnTooManyCalls() {
  Stop(TooManyCalls);
}

HANDLER_CODE void OnOutOfMemory() {
  Stop(MemoryLimit);
}

int NoteCode(dl_phdr_info *Object, size_t, void *) {
  for (size_t I = 0; I < Object->dlpi_phnum; I++) {
    const ElfW(Phdr) &Segment = Object->dlpi_phdr[I];
    if (Segment.p_type != PT_LOAD || (Segment.p_flags & PF_X) == 0) continue;
    if (SimulatorCodeCount == std::size(SimulatorCode)) return 1;
    const uint64_t Begin = Object->dlpi_addr + Segment.p_vaddr;
    SimulatorCode[SimulatorCodeCount++] = CodeRange{Begin, Begin + Segment.p_memsz};
  }
  return 0;
}

bool RunningOnValgrind() {
#if __has_include(<valgrind/valgrind.h>)
  return RUNNING_ON_VALGRIND != 0;
#else
  return false;
#endif
}

// A table's entries follow its header, one function pointer per slot.
void NoteEntries(const void *Table, platform::ServiceTable Which, size_t Count) {
  const uint8_t *Slots = static_cast<const uint8_t *>(Table) + sizeof(EFI_TABLE_HEADER);
  for (size_t Slot = 0; Slot < Count && EntryCount < std::size(Entries); Slot++) {
    uint64_t Address;
    std::memcpy(&Address, Slots + Slot * sizeof(Address), sizeof(Address));
    Entries[EntryCount++] = EntryStart{Address, platform::ServiceAt(Which, Slot)};
  }
}

void NoteMainStack() {
  pthread_attr_t Attributes;
  if (pthread_getattr_np(pthread_self(), &Attributes) != 0) return;
  void *Low = nullptr;
  size_t Size = 0;
  if (pthread_attr_getstack(&Attributes, &Low, &Size) == 0)
    MainStack = CodeRange{reinterpret_cast<uint64_t>(Low), reinterpret_cast<uint64_t>(Low) + Size};
  pthread_attr_destroy(&Attributes);
}

std::string SanitizerPrefix() {
  const char *Dir = std::getenv("TMPDIR");
  std::string Prefix = Dir && *Dir ? Dir : "/tmp";
  if (Prefix.back() != '/') Prefix += '/';
  return Prefix + "dxesim-sanitizer";
}

std::string ReportPath(const std::string &Prefix, pid_t Pid) {
  return Prefix + "." + std::to_string(Pid);
}

// The data size the child has now (the sanitizer's shadow included), read
// before anything limits it; 0 when unknown.
uint64_t DataBytesNow() {
  std::ifstream In("/proc/self/status");
  std::string Line;
  while (std::getline(In, Line))
    if (Line.rfind("VmData:", 0) == 0) return std::strtoull(Line.c_str() + 7, nullptr, 10) * 1024;
  return 0;
}

// The cap counts from what the child holds at its start, so it means the same
// in the sanitizer build, whose shadow is reserved data of many terabytes
// (and why the address space limit cannot serve).
void CapMemory(unsigned MiB) {
  const uint64_t Now = DataBytesNow();
  if (Now == 0) return;
  const rlimit Cap = {Now + uint64_t(MiB) * 1024 * 1024, Now + uint64_t(MiB) * 1024 * 1024};
  setrlimit(RLIMIT_DATA, &Cap);
  std::set_new_handler(OnOutOfMemory);
}

// The report's only way out of the sealed child: write to one descriptor.
class ReportBuffer : public std::streambuf {
public:
  explicit ReportBuffer(int Fd) : Fd_(Fd) { setp(Buffer_, Buffer_ + sizeof(Buffer_)); }
  bool Lost() const { return Lost_; }

protected:
  int overflow(int C) override {
    if (!Drain()) return traits_type::eof();
    if (C != traits_type::eof()) {
      *pptr() = static_cast<char>(C);
      pbump(1);
    }
    return 0;
  }
  int sync() override { return Drain() ? 0 : -1; }

private:
  bool Drain() {
    for (const char *P = pbase(); P < pptr() && !Lost_;) {
      const ssize_t Wrote = write(Fd_, P, static_cast<size_t>(pptr() - P));
      if (Wrote < 0 && errno == EINTR) continue;
      if (Wrote <= 0) Lost_ = true;
      P += Wrote > 0 ? Wrote : 0;
    }
    setp(Buffer_, Buffer_ + sizeof(Buffer_));
    return !Lost_;
  }
  int Fd_;
  bool Lost_ = false;
  char Buffer_[64 * 1024];
};

// Each sanitizer runtime keeps its own death callbacks: GCC links UBSan's
// apart from ASan's, and the dynamic linker binds the names to ASan's. UBSan's
// copy is reached through its own library.
void ArmSanitizerDeath() {
  using SetDeath = void (*)(void (*)(void));
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(OnSanitizerDeath);
  void *Ubsan = dlopen("libubsan.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (Ubsan == nullptr) return;
  const auto Own = reinterpret_cast<SetDeath>(dlsym(Ubsan, "__sanitizer_set_death_callback"));
  if (Own != nullptr && Own != __sanitizer_set_death_callback) Own(OnSanitizerDeath);
  dlclose(Ubsan);
}

// UBSan's runtime sets its report file up at its first report, to standard
// error: in the child that is the report file too. The child's own messages
// (an image refused before it runs) go to the user's standard error through
// a copy of it, which the sealed run cannot write to.
void DirectStandardError(int ReportFd) {
  const int UserErr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (UserErr < 0 || dup2(ReportFd, STDERR_FILENO) < 0) return;
  static ReportBuffer Messages(UserErr);
  std::cerr.rdbuf(&Messages);
}

// Our handlers replace the sanitizer's in the child, so that a fault of the
// image is ours to report; a report the sanitizer still makes goes to a file.
void ArmChild(pid_t Parent, const RunLimits &Limits, const std::string &Prefix) {
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL); // a parent that dies takes the run along
  if (getppid() != Parent) EndChild(ExitImageCrashed);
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
  for (int Signal : EndingSignals)
    signal(Signal, SIG_DFL);
  sigset_t None;
  sigemptyset(&None);
  sigprocmask(SIG_SETMASK, &None, nullptr); // whatever mask dxesim was started with
  ChildFds.Report = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (__sanitizer_set_report_fd) {
    ChildFds.Sanitizer =
        open(ReportPath(Prefix, getpid()).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (ChildFds.Sanitizer >= 0) {
      __sanitizer_set_report_fd(reinterpret_cast<void *>(intptr_t(ChildFds.Sanitizer)));
      DirectStandardError(ChildFds.Sanitizer);
    }
    ArmSanitizerDeath();
  }
  dl_iterate_phdr(NoteCode, nullptr);
  CapMemory(Limits.MemoryLimitMiB);
  alarm(Limits.TimeLimitSeconds);
}

[[noreturn]] void RunChild(const std::function<int(std::ostream &)> &Body) {
  ReportBuffer Buffer(ChildFds.Report);
  std::ostream Report(&Buffer);
  int Status = ChildFds.Report < 0 ? 2 : Body(Report);
  Report.flush();
  Shared->ReportLost = Buffer.Lost() || ChildFds.Report < 0;
  if (Shared->ReportLost) Status = 2;
  Shared->Status = Status;
  Shared->Stopped = Finished;
  EndChild(Status);
}

// Waits for the child's end at most Seconds, without reaping it, so that its
// process group stays there to be killed. False when it is still running;
// *Ending is the signal that stopped dxesim itself meanwhile, or 0.
bool WaitForChild(pid_t Child, unsigned Seconds, int *Ending) {
  sigset_t Set;
  sigemptyset(&Set);
  sigaddset(&Set, SIGCHLD);
  for (int Signal : EndingSignals)
    sigaddset(&Set, Signal);
  timespec Left = {static_cast<time_t>(Seconds), 0};
  for (;;) {
    siginfo_t Info = {};
    const int Done = waitid(P_PID, Child, &Info, WEXITED | WNOHANG | WNOWAIT);
    if ((Done == 0 && Info.si_pid == Child) || (Done < 0 && errno != EINTR)) return true;
    timespec Before, After;
    clock_gettime(CLOCK_MONOTONIC, &Before);
    const int Got = sigtimedwait(&Set, nullptr, &Left);
    if (Got < 0 && errno == EAGAIN) return false;
    if (Got > 0 && Got != SIGCHLD) {
      *Ending = Got;
      return true;
    }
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

// A text field of the child's page, bounded and made safe for one line.
template <size_t N> std::string ChildText(const char (&Field)[N]) {
  return devpath::EscapeForLine(std::string_view(Field, strnlen(Field, N)));
}

bool InImage(const ChildRecord &R, uint64_t Address) {
  return R.ImageSize != 0 && Address >= R.ImageBase && Address - R.ImageBase < R.ImageSize;
}

std::string Where(const ChildRecord &R, uint64_t Address) {
  if (InImage(R, Address)) return "image+" + HexText(Address - R.ImageBase);
  return HexText(Address) + " (outside the image)";
}

std::string PhaseText(const ChildRecord &R) {
  if (R.Phase[0]) return " in [" + ChildText(R.Phase) + "]";
  if (R.Watch.Phase[0]) return " in [" + ChildText(R.Watch.Phase) + "]";
  return " before the entry";
}

std::string DataAddressText(const ChildRecord &R) {
  // A general protection fault (SI_KERNEL) has no address to give.
  if ((R.Signal == SIGSEGV || R.Signal == SIGBUS) && R.Code != SI_KERNEL)
    return "; address " + HexText(R.DataAddress);
  return "";
}

std::string SyscallText(const ChildRecord &R) {
  std::string Name = SyscallName(R.SyscallArch, R.SyscallNumber);
  if (Name.empty()) Name = "unknown";
  const std::string At = InImage(R, R.Pc) ? " at " + Where(R, R.Pc) : " in the simulator";
  return "image made a system call: " + Name + " (" + std::to_string(R.SyscallNumber) + ")" + At;
}

// The sanitizer's own words for an allocation the cap refused.
bool ReportSaysOutOfMemory(const std::string &Report) {
  std::ifstream In(Report);
  std::string Head(4096, '\0');
  In.read(&Head[0], static_cast<std::streamsize>(Head.size()));
  Head.resize(static_cast<size_t>(In.gcount()));
  for (const char *Words : {"out of memory", "Failed to mmap", "allocation-size-too-big"})
    if (Head.find(Words) != std::string::npos) return true;
  return false;
}

bool InSimulatorPhase(const ChildRecord &R) {
  const std::string Phase(R.Phase, strnlen(R.Phase, sizeof(R.Phase)));
  return Phase == LoadPhaseName || Phase == DispatcherPhaseName || Phase == ReportPhaseName;
}

std::string StopLine(const ChildRecord &R, const RunLimits &Limits, const std::string &Report) {
  const std::string Cap = "image reached the memory limit of " +
                          std::to_string(Limits.MemoryLimitMiB) + " MiB" + PhaseText(R);
  switch (R.Stopped) {
  case OutOfTime:
    if (InSimulatorPhase(R))
      return "run stopped: the simulator still busy after " +
             std::to_string(Limits.TimeLimitSeconds) + " s" + PhaseText(R);
    return "image hung: still running after " + std::to_string(Limits.TimeLimitSeconds) +
           " s, at " + Where(R, R.Pc) + PhaseText(R);
  case SanitizerReport:
    if (!Report.empty() && ReportSaysOutOfMemory(Report)) return Cap;
    return "run stopped by a sanitizer report" + PhaseText(R);
  case SystemCall:
    return SyscallText(R) + PhaseText(R);
  case TooManyCalls:
    return "image made more than " + std::to_string(sim::MaxLoggedCalls) + " firmware calls" +
           PhaseText(R);
  case MemoryLimit:
    return Cap;
  case SimulatorFault:
    if (R.Service[0] == 0)
      return "simulator fault: " + SignalName(R.Signal) + " at " + HexText(R.Pc) + PhaseText(R) +
             DataAddressText(R);
    return "simulator fault: " + SignalName(R.Signal) + " in " + ChildText(R.Service) +
           (R.Caller != 0 ? " called from " + Where(R, R.Caller) : "") + PhaseText(R) +
           DataAddressText(R);
  default:
    return "image crashed: " + SignalName(R.Signal) + " at " + Where(R, R.Pc) + PhaseText(R) +
           DataAddressText(R);
  }
}

// The report file, when the sanitizer wrote anything to it; an empty one goes.
std::string KeptReport(const std::string &Path) {
  struct stat Info;
  if (stat(Path.c_str(), &Info) != 0) return "";
  if (Info.st_size > 0) return Path;
  unlink(Path.c_str());
  return "";
}

// What the ended child's status and page say, as dxesim's status.
int Outcome(const ChildRecord &R, int Status, bool Ended, const RunLimits &Limits,
            const std::string &Report) {
  const std::string Kept = Report.empty() ? "" : "; sanitizer report kept in " + Report;
  const bool Exited = WIFEXITED(Status);
  if (!Ended) {
    std::cerr << "dxesim: image hung and ignored its time limit; killed after "
              << Limits.TimeLimitSeconds + KillGraceSeconds << " s" << Kept << "\n";
    return ExitImageCrashed;
  }
  if (Exited && WEXITSTATUS(Status) == ExitImageCrashed && R.Stopped > Finished &&
      R.Stopped < HowCount) {
    std::cerr << "dxesim: " << StopLine(R, Limits, Report) << Kept << "\n";
    return ExitImageCrashed;
  }
  if (Exited && R.Stopped == Finished && WEXITSTATUS(Status) == R.Status && R.Status >= 0 &&
      R.Status <= 2) {
    if (R.ReportLost) std::cerr << "dxesim: cannot write the report to standard output\n";
    return R.Status;
  }
  if (WIFSIGNALED(Status)) {
    std::cerr << "dxesim: the run ended by " << SignalName(WTERMSIG(Status)) << PhaseText(R) << Kept
              << "\n";
    return ExitImageCrashed;
  }
  std::cerr << "dxesim: the run ended unexpectedly with exit status "
            << (Exited ? WEXITSTATUS(Status) : -1) << PhaseText(R) << Kept << "\n";
  return ExitImageCrashed;
}

} // namespace

void WatchImage(const uint8_t *Base, size_t Size, sim::Firmware &Fw) {
  if (Shared == nullptr) return;
  Shared->ImageBase = reinterpret_cast<uint64_t>(Base);
  Shared->ImageSize = Size;
  Shared->Watch.TooManyCalls = OnTooManyCalls;
  Fw.CallLog().SetWatch(&Shared->Watch);
  NoteEntries(Fw.BootServices(), platform::ServiceTable::Boot, platform::BootServiceCount);
  NoteEntries(Fw.RuntimeServices(), platform::ServiceTable::Runtime, platform::RuntimeServiceCount);
  NoteEntries(Fw.DxeServices(), platform::ServiceTable::Dxe, platform::DxeServiceCount);
  NoteMainStack();
}

bool SealRun(std::string *Error) {
  if (Shared == nullptr) return true; // not in a contained run
  // valgrind runs every system call itself and cannot run under a filter: a
  // run on its synthetic processor goes unsealed.
  if (RunningOnValgrind()) return true;
  return InstallSyscallFilter(ChildFds, Error);
}

void NoteStage(const char *Stage) {
  std::snprintf(Shared->Watch.Phase, sizeof(Shared->Watch.Phase), "%s", Stage);
  Shared->Watch.Depth = 0;
}

int RunContained(const std::function<int(std::ostream &)> &Body, const RunLimits &Limits) {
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
  // SIGCHLD and the signals that end dxesim stay pending until the wait takes them.
  sigset_t Waited, Before;
  sigemptyset(&Waited);
  sigaddset(&Waited, SIGCHLD);
  for (int Signal : EndingSignals)
    sigaddset(&Waited, Signal);
  sigprocmask(SIG_BLOCK, &Waited, &Before);
  const pid_t Parent = getpid();
  const pid_t Pid = fork();
  if (Pid < 0) {
    std::cerr << "dxesim: cannot start the run: " << std::strerror(errno) << "\n";
    return 2;
  }
  if (Pid == 0) {
    ArmChild(Parent, Limits, Prefix);
    RunChild(Body);
  }
  setpgid(Pid, Pid); // as the child does: whichever comes first
  int Ending = 0;
  const bool Ended = WaitForChild(Pid, Limits.TimeLimitSeconds + KillGraceSeconds, &Ending);
  kill(-Pid, SIGKILL); // the child if still there, and all it may have started
  int Status = 0;
  while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
  }
  ChildRecord Record;
  std::memcpy(&Record, Page, sizeof(Record));
  munmap(Page, sizeof(ChildRecord));
  Shared = nullptr;
  const std::string Report = __sanitizer_set_report_fd ? KeptReport(ReportPath(Prefix, Pid)) : "";
  if (Ending != 0) {
    signal(Ending, SIG_DFL);
    raise(Ending);
  }
  sigprocmask(SIG_SETMASK, &Before, nullptr);
  return Outcome(Record, Status, Ended, Limits, Report);
}

} // namespace dxesim
