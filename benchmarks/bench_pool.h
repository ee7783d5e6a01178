// A boot services table with only the pool entries, backed by a fresh
// simulator pool, for benchmarks of the library code. The pool also tells a
// benchmark whether the code it timed leaked or freed badly.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "sim/pool.h"

namespace bench_env {

class PoolScope : public sim::ScopedPoolServices {
public:
  // A run whose code leaked or freed badly measured something else: mark it.
  void CheckClean(benchmark::State &State) {
    if (!Pool().Errors().empty()) {
      State.SkipWithError(("pool error: " + Pool().Errors().front()).c_str());
    } else if (Pool().LiveCount() != 0) {
      State.SkipWithError("pool blocks leaked");
    }
  }
};

} // namespace bench_env
