// A Linux system call made straight from an image, as a hostile image would:
// the host's own entry, no library between.
#pragma once

#include "driver/firmware_services.h"

// The host's numbers for the calls the test images make.
enum HostCall : UINT64 {
  HostWrite = 1,
  HostMmap = 9,
  HostSigprocmask = 14,
  HostFork = 57,
  HostExecve = 59,
  HostExit = 60,
  HostKill = 62,
  HostGetppid = 110,
  HostExitGroup = 231,
};

inline UINT64 RawSyscall(HostCall Number, UINT64 A0 = 0, UINT64 A1 = 0, UINT64 A2 = 0,
                         UINT64 A3 = 0, UINT64 A4 = 0, UINT64 A5 = 0) {
  UINT64 Result;
  register UINT64 R10 asm("r10") = A3;
  register UINT64 R8 asm("r8") = A4;
  register UINT64 R9 asm("r9") = A5;
  asm volatile("syscall"
               : "=a"(Result)
               : "a"(static_cast<UINT64>(Number)), "D"(A0), "S"(A1), "d"(A2), "r"(R10), "r"(R8),
                 "r"(R9)
               : "rcx", "r11", "memory");
  return Result;
}
