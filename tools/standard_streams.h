// Errors on the standard streams, which a tool must report: its output is its
// result, so a full disk or a closed descriptor is a failure, not a success.
#pragma once

#include <cstdio>
#include <iostream>

namespace tools {

// Flushes std::cout; false when anything written to it so far was lost.
inline bool StandardOutputWritten() {
  std::cout.flush();
  const bool Flushed = std::fflush(stdout) == 0;
  return Flushed && std::cout.good() && std::ferror(stdout) == 0;
}

// True when reading std::cin met an error, not just the end of the input;
// std::cin reads through stdin, which keeps the error.
inline bool StandardInputFailed() {
  return std::cin.bad() || std::ferror(stdin) != 0;
}

} // namespace tools
