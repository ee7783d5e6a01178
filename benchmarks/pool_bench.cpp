// The floor under every conversion benchmark: one allocation and its release
// through the boot services table, served by the simulator pool (which keeps
// books on every block). A node costs several of these.
#include <benchmark/benchmark.h>

#include "benchmarks/bench_pool.h"

namespace {

void BM_PoolAllocateFree(benchmark::State &State) {
  bench_env::PoolScope Scope;
  const UINTN Size = static_cast<UINTN>(State.range(0));
  EFI_STATUS Status = EFI_SUCCESS;
  for (auto _ : State) {
    VOID *Buffer = nullptr;
    Status = BootServices->AllocatePool(EfiBootServicesData, Size, &Buffer);
    if (Status != EFI_SUCCESS) break;
    benchmark::DoNotOptimize(Buffer);
    BootServices->FreePool(Buffer);
  }
  if (Status != EFI_SUCCESS) State.SkipWithError("AllocatePool failed");
  Scope.CheckClean(State);
}
BENCHMARK(BM_PoolAllocateFree)->Arg(16)->Arg(4096);

} // namespace
