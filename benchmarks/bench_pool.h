// A boot services table with only the pool entries, backed by a fresh
// simulator pool, for benchmarks of the library code. The pool also tells a
// benchmark whether the code it timed leaked or freed badly.
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "sim/pool.h"

namespace bench_env {

class PoolScope {
public:
  PoolScope() {
    std::memset(&Table_, 0, sizeof(Table_));
    sim::FillPoolServices(&Table_);
    SavedPool_ = sim::ActivePool;
    SavedServices_ = BootServices;
    sim::ActivePool = &Pool_;
    BootServices = &Table_;
  }
  ~PoolScope() {
    sim::ActivePool = SavedPool_;
    BootServices = SavedServices_;
  }
  PoolScope(const PoolScope &) = delete;
  PoolScope &operator=(const PoolScope &) = delete;

  sim::Pool &Pool() { return Pool_; }

  // A run whose code leaked or freed badly measured something else: mark it.
  void CheckClean(benchmark::State &State) const {
    if (!Pool_.Errors().empty()) {
      State.SkipWithError(("pool error: " + Pool_.Errors().front()).c_str());
    } else if (Pool_.LiveCount() != 0) {
      State.SkipWithError("pool blocks leaked");
    }
  }

private:
  sim::Pool Pool_;
  EFI_BOOT_SERVICES Table_;
  sim::Pool *SavedPool_;
  EFI_BOOT_SERVICES *SavedServices_;
};

} // namespace bench_env
