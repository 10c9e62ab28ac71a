// How long each benchmark case runs: the budget it is registered with (a
// minimum time, or a number of iterations), or, with TONQUIL_BENCH_ITERATIONS=N
// in the environment, N iterations at most. CI runs every case so, to see
// that each one runs and measures; figures are taken without it.
//
//   BENCHMARK(BM_Case)->Apply(budget::MinTime<2000>);     // 2 s, or N iterations
//   BENCHMARK(BM_Case)->Apply(budget::Iterations<10>);    // 10, or min(10, N)
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>

namespace budget {

// N, or 0 without the variable (or with anything but a positive number).
inline int IterationCap() {
    const char* v = std::getenv("TONQUIL_BENCH_ITERATIONS");
    if (!v || !*v) return 0;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    return (*end == '\0' && n > 0 && n <= 1000000) ? int(n) : 0;
}

template <int Milliseconds>
void MinTime(benchmark::internal::Benchmark* b) {
    if (const int cap = IterationCap())
        b->Iterations(cap);
    else
        b->MinTime(Milliseconds / 1000.0);
}

template <int N>
void Iterations(benchmark::internal::Benchmark* b) {
    const int cap = IterationCap();
    b->Iterations(cap ? std::min(cap, N) : N);
}

}  // namespace budget
