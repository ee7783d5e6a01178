/*
 * Builds a seccomp allow list from one constant table and loads it into the kernel.
 * InstallSyscallFilter walks the table, and AddRule turns each row that applies to this build into
 * a libseccomp rule. The rules gather in a libseccomp context and take effect together at
 * seccomp_load, so a failure before that point leaves the process unfiltered. Descriptor numbers
 * are fixed into the rules at that moment, so a file moved to another number afterwards is no
 * longer matched. SyscallName stands apart and only translates a number into text.
 */
#include "tools/dxesim_syscall_filter.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dxesim {
namespace {

// The test a rule makes on one argument of the call.
enum class Test {
  None,
  NoBits,      // Arg & Value == 0
  Equals,      // Arg == Value
  ReportFd,    // Arg is the report's descriptor
  SanitizerFd, // Arg is the sanitizer's report file
  Refused,     // not allowed, and not stopped either: the call fails (ENOSYS)
};

// Every applies always; Sanitizer rows are dropped by AddRule when SanitizerBuild is false.
enum class Build { Every, Sanitizer };

// Arg is the zero-based index of the argument tested, and Value is read only for NoBits and
// Equals. Rows naming the same call are alternatives: a write passes if any one of its rows
// matches the descriptor.
struct AllowedCall {
  int Number;
  Build In;
  Test Check;
  unsigned Arg;
  uint64_t Value;
  const char *Reason;
};

// Read-only access has no bit of its own (O_RDONLY is 0), so it is recognised by the absence of
// these. O_RDONLY with O_CLOEXEC passes, while O_RDWR or O_CREAT leaves a bit under the mask and
// the call is stopped.
constexpr uint64_t Writing = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;

// Every system call the simulator makes from the loading of the image to the
// end of the child, and why. The sanitizer's rows are its report: it writes
// it, and its symbolizer reads the process's maps and the binaries' debug
// information, which the plain build never does.
constexpr AllowedCall AllowedCalls[] = {
    {SYS_brk, Build::Every, Test::None, 0, 0,
     "the heap grows and shrinks (the call log, events, pool blocks)"},
    {SYS_mmap, Build::Every, Test::NoBits, 2, PROT_EXEC,
     "large heap blocks take fresh pages; unloading an image maps its pages inaccessible. Never "
     "executable: the image makes no new code"},
    {SYS_munmap, Build::Every, Test::None, 0, 0, "the heap gives large blocks back"},
    {SYS_write, Build::Every, Test::ReportFd, 0, 0,
     "the report, to the copy of standard output the run was given"},
    {SYS_exit, Build::Every, Test::None, 0, 0,
     "the run's end, by the simulator, its fault handlers or its limits (never exit_group, so an "
     "image that ends the process is caught)"},
    {SYS_madvise, Build::Sanitizer, Test::None, 0, 0, "the allocator releases freed pages"},
    {SYS_getpid, Build::Sanitizer, Test::None, 0, 0, "a report names the process on each line"},
    {SYS_sigaltstack, Build::Sanitizer, Test::Equals, 0, 0,
     "before each call that does not return it reads where the signal stack is"},
    {SYS_write, Build::Sanitizer, Test::SanitizerFd, 0, 0,
     "a report, to the file opened for it in advance"},
    {SYS_write, Build::Sanitizer, Test::Equals, 0, 2,
     "a UBSan report, to standard error, which is the same file by then"},
    {SYS_ioctl, Build::Sanitizer, Test::Equals, 1, TCGETS,
     "asks whether the report file is a terminal, for colours"},
    {SYS_open, Build::Sanitizer, Test::NoBits, 1, Writing,
     "the symbolizer reads /proc/self/maps, read only"},
    {SYS_openat, Build::Sanitizer, Test::NoBits, 2, Writing,
     "the symbolizer opens the binaries and their debug files, read only"},
    {SYS_read, Build::Sanitizer, Test::None, 0, 0, "the symbolizer reads what it opened"},
    {SYS_close, Build::Sanitizer, Test::None, 0, 0, "the symbolizer closes what it opened"},
    {SYS_fcntl, Build::Sanitizer, Test::Equals, 1, F_SETFD,
     "the symbolizer marks its files close-on-exec"},
    {SYS_newfstatat, Build::Sanitizer, Test::None, 0, 0,
     "the symbolizer finds the size of a binary"},
    {SYS_readlink, Build::Sanitizer, Test::None, 0, 0,
     "the symbolizer follows a library's link name"},
    {SYS_futex, Build::Sanitizer, Test::Equals, 1, FUTEX_WAKE_PRIVATE,
     "the symbolizer's one-time set-up wakes waiters (there are none)"},
    {SYS_pipe2, Build::Sanitizer, Test::Refused, 0, 0,
     "UBSan probes memory through a pipe before it prints the bytes around a misaligned "
     "address; refused, it prints none"},
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
constexpr bool SanitizerBuild = true;
#else
constexpr bool SanitizerBuild = false;
#endif

// Returns 0 or a negative errno, as libseccomp does. A row skipped for this build counts as
// success.
int AddRule(scmp_filter_ctx Filter, const AllowedCall &Call, const FilterDescriptors &Fds) {
  if (Call.In == Build::Sanitizer && !SanitizerBuild) return 0;
  const auto Allow = [&](scmp_arg_cmp Compare) {
    return seccomp_rule_add(Filter, SCMP_ACT_ALLOW, Call.Number, 1, Compare);
  };
  // A negative descriptor means there is no such file, so no rule is added and writes stay
  // stopped. Without the check, -1 would widen to a huge unsigned number and become a pointless
  // rule.
  const auto Descriptor = [&](int Fd) {
    return Fd < 0 ? 0 : Allow(SCMP_CMP(Call.Arg, SCMP_CMP_EQ, static_cast<scmp_datum_t>(Fd)));
  };
  switch (Call.Check) {
  case Test::None:
    return seccomp_rule_add(Filter, SCMP_ACT_ALLOW, Call.Number, 0);
  case Test::NoBits:
    // Call.Value is the mask and 0 the wanted result. For mmap, read and write (3) masked with
    // PROT_EXEC (4) gives 0 and passes; adding execute makes 7, which leaves 4 and is stopped.
    return Allow(SCMP_CMP(Call.Arg, SCMP_CMP_MASKED_EQ, Call.Value, 0));
  case Test::Equals:
    return Allow(SCMP_CMP(Call.Arg, SCMP_CMP_EQ, Call.Value));
  case Test::ReportFd:
    return Descriptor(Fds.Report);
  case Test::SanitizerFd:
    return Descriptor(Fds.Sanitizer);
  case Test::Refused:
    return seccomp_rule_add(Filter, SCMP_ACT_ERRNO(ENOSYS), Call.Number, 0);
  }
  // Reached only if Check holds none of the enumerators; the negative errno makes the installation
  // fail.
  return -EINVAL;
}

} // namespace

bool InstallSyscallFilter(const FilterDescriptors &Fds, std::string *Error) {
  // The action given here is the default, taken for a call that matches no rule.
  scmp_filter_ctx Filter = seccomp_init(SCMP_ACT_TRAP);
  if (Filter == nullptr) {
    *Error = "cannot make the system call filter";
    return false;
  }
  // A call through another architecture's entry (int 0x80) is stopped too.
  int Status = seccomp_attr_set(Filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_TRAP);
  for (const AllowedCall &Call : AllowedCalls) {
    // The first failure is kept and the remaining rows are skipped, as is the load, so a partial
    // list is never installed.
    if (Status == 0) Status = AddRule(Filter, Call, Fds);
  }
  if (Status == 0) Status = seccomp_load(Filter);
  // Frees only the context in this process; a loaded filter stays in the kernel.
  seccomp_release(Filter);
  if (Status != 0)
    *Error = std::string("cannot install the system call filter: ") + std::strerror(-Status);
  return Status == 0;
}

std::string SyscallName(unsigned Arch, int Number) {
  // The name is allocated by libseccomp and owned by the caller, so it is copied and then freed.
  char *Name = seccomp_syscall_resolve_num_arch(Arch, Number);
  if (Name == nullptr) return "";
  std::string Text = Name;
  std::free(Name);
  return Text;
}

} // namespace dxesim
