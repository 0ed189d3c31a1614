#include "bench/bench_support.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace bench {

std::vector<double> level_values(std::size_t n, std::uint64_t levels, std::uint64_t seed) {
  lcg g{seed};
  std::vector<double> v(n);
  for (double &x : v)
    x = double(g.next() % levels) * 1.5 - 7;
  return v;
}

std::vector<double> distinct_values(std::size_t n, std::uint64_t seed) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = double(i);
  lcg g{seed};
  for (std::size_t i = n - 1; i > 0; --i)
    std::swap(v[i], v[g.next() % (i + 1)]);
  return v;
}

touched_buffer::touched_buffer(std::size_t bytes) : storage(new unsigned char[bytes + 64]) {
  const auto at = (reinterpret_cast<std::uintptr_t>(storage.get()) + 63) & ~std::uintptr_t(63);
  aligned = reinterpret_cast<unsigned char *>(at);
  std::memset(aligned, 1, bytes);
}

namespace {

using clock_type = std::chrono::steady_clock;

// The fastest plain way to write `bytes` of one value: aligned streaming
// stores of pairs (after a first value alone where `dst` sits between two
// pairs), then the odd last value.
void stream_fill(double *dst, std::size_t bytes, double value) {
  const __m128d v = _mm_set1_pd(value);
  std::size_t n = bytes / sizeof(double);
  if (n > 0 && reinterpret_cast<std::uintptr_t>(dst) % 16 != 0) {
    _mm_store_sd(dst++, v);
    --n;
  }
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    _mm_stream_pd(dst + i, v);
    _mm_stream_pd(dst + i + 2, v);
    _mm_stream_pd(dst + i + 4, v);
    _mm_stream_pd(dst + i + 6, v);
  }
  for (; i + 2 <= n; i += 2)
    _mm_stream_pd(dst + i, v);
  if (i < n)
    _mm_store_sd(dst + i, v);
  _mm_sfence();
}

// One read of `bytes` from a buffer, 64 bytes a step, folded so that no load
// can be dropped.
void read_once(const unsigned char *src, std::size_t bytes) {
  __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
  std::size_t i = 0;
  for (; i + 64 <= bytes; i += 64) {
    a = _mm_or_si128(a, _mm_load_si128(reinterpret_cast<const __m128i *>(src + i)));
    b = _mm_or_si128(b, _mm_load_si128(reinterpret_cast<const __m128i *>(src + i + 16)));
    c = _mm_or_si128(c, _mm_load_si128(reinterpret_cast<const __m128i *>(src + i + 32)));
    d = _mm_or_si128(d, _mm_load_si128(reinterpret_cast<const __m128i *>(src + i + 48)));
  }
  int rest = 0;
  for (; i < bytes; ++i)
    rest |= src[i];
  const __m128i all = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
  benchmark::DoNotOptimize(all);
  benchmark::DoNotOptimize(rest);
}

// A timed run takes at least this long: shorter calls are repeated in it,
// so that reading the clock costs a small share of the run.
constexpr double shortest_run_seconds = 50e-6;

// Each limit's times, a batch a round, of which the counters are the medians.
struct limit_times {
  std::vector<double> memset_seconds, stream_seconds, loop_seconds;
};

double median(std::vector<double> v) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
}

} // namespace

namespace {

constexpr std::size_t streamed_bytes = std::size_t(1) << 22; // as the module's writer

template <bool stream> void put(double *to, __m128d v) {
  if constexpr (stream)
    _mm_stream_pd(to, v);
  else
    _mm_storeu_pd(to, v);
}

template <bool stream>
void hdir_loop_in(double *out, const double *a, const double *b, std::size_t n, std::size_t p,
                  std::size_t q) {
  const std::size_t total = n * p * q;
  if (p == 1 && q == 1) {
    std::size_t i = 0;
    for (; i + 2 <= total; i += 2)
      put<stream>(out + i, _mm_mul_pd(_mm_loadu_pd(a + i), _mm_loadu_pd(b + i)));
    for (; i < total; ++i)
      out[i] = a[i] * b[i];
  } else if (q == 1) { // each row of A times its B
    for (std::size_t i = 0; i < n; ++i) {
      const __m128d bv = _mm_set1_pd(b[i]);
      for (std::size_t j = 0; j + 2 <= p; j += 2)
        put<stream>(out + i * p + j, _mm_mul_pd(_mm_loadu_pd(a + i * p + j), bv));
    }
  } else { // p == 1: each row of B times its A
    for (std::size_t i = 0; i < n; ++i) {
      const __m128d av = _mm_set1_pd(a[i]);
      for (std::size_t k = 0; k + 2 <= q; k += 2)
        put<stream>(out + i * q + k, _mm_mul_pd(av, _mm_loadu_pd(b + i * q + k)));
    }
  }
  if constexpr (stream)
    _mm_sfence();
}

} // namespace

void hdir_loop(double *out, const double *a, const double *b, std::size_t n, std::size_t p,
               std::size_t q) {
  if (n * p * q * sizeof(double) >= streamed_bytes)
    hdir_loop_in<true>(out, a, b, n, p, q);
  else
    hdir_loop_in<false>(out, a, b, n, p, q);
}

void copy_loop(double *out, const double *from, std::size_t count) {
  if (count * sizeof(double) < streamed_bytes) {
    std::memcpy(out, from, count * sizeof(double));
    return;
  }
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    _mm_stream_pd(out + i, _mm_loadu_pd(from + i));
    _mm_stream_pd(out + i + 2, _mm_loadu_pd(from + i + 2));
    _mm_stream_pd(out + i + 4, _mm_loadu_pd(from + i + 4));
    _mm_stream_pd(out + i + 6, _mm_loadu_pd(from + i + 6));
  }
  for (; i < count; ++i)
    out[i] = from[i];
  _mm_sfence();
}

void call(benchmark::State &state, const limit &l, const char *name,
          std::vector<hosts::layer::matrix *> args, const bare_loop &bare) {
  const hosts::layer::function_info &f = module().checked(name, args.size());
  const auto once = [&] {
    const auto r = host().call(f, args);
    benchmark::DoNotOptimize(r.data);
    benchmark::ClobberMemory();
    return r;
  };
  // The first call finds the result's storage; its result is the bytes
  // every run starts from. Then calls are counted until they take
  // shortest_run_seconds: that many make a timed run (kept for the case).
  const auto first = once();
  if (first.status != 0 || (l.bytes > 0 && !first.has_result())) {
    state.SkipWithError("the function failed");
    return;
  }
  if (*l.batch == 0) {
    benchmark::IterationCount calls = 0;
    const auto t0 = clock_type::now();
    do {
      once();
      ++calls;
    } while (std::chrono::duration<double>(clock_type::now() - t0).count() < shortest_run_seconds);
    *l.batch = calls;
  }
  const benchmark::IterationCount batch = *l.batch;
  auto *storage = reinterpret_cast<unsigned char *>(const_cast<double *>(first.data));
  const std::vector<unsigned char> start(storage, storage + l.bytes);
  const touched_buffer input(l.read_bytes);
  const int byte = l.fill == 0.0 ? 0 : 0x3F; // non-zero results: a non-zero byte

  const auto timed = [&](auto run) {
    if (l.bytes > 0)
      std::memcpy(storage, start.data(), l.bytes);
    benchmark::ClobberMemory();
    const auto t0 = clock_type::now();
    for (benchmark::IterationCount b = 0; b < batch; ++b) {
      run();
      benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(clock_type::now() - t0).count();
  };
  limit_times times;
  // Each turn of the loop is `batch` iterations: the times are of a batch,
  // and the reported time is per call.
  while (state.KeepRunningBatch(batch)) {
    bool failed = false;
    const double mine = timed([&] { failed |= once().status != 0; });
    if (failed) {
      state.SkipWithError("the function failed");
      return;
    }
    times.memset_seconds.push_back(timed([&] {
      std::memset(storage, byte, l.bytes);
      read_once(input.aligned, l.read_bytes);
    }));
    times.stream_seconds.push_back(timed([&] {
      stream_fill(reinterpret_cast<double *>(storage), l.bytes, l.fill);
      read_once(input.aligned, l.read_bytes);
    }));
    if (bare)
      times.loop_seconds.push_back(timed([&] { bare(reinterpret_cast<double *>(storage)); }));
    state.SetIterationTime(mine);
  }
  if (bare)
    state.counters["limit_loop"] = median(times.loop_seconds) * 1e3 / double(batch);
  state.counters["limit_memset"] = median(times.memset_seconds) * 1e3 / double(batch);
  state.counters["limit_stream"] = median(times.stream_seconds) * 1e3 / double(batch);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(l.bytes));
}

void add_case(const std::string &name, std::size_t bytes, double fill,
              std::function<void(benchmark::State &, const limit &)> body, std::size_t read_bytes) {
  const limit l{bytes, fill, read_bytes, std::make_shared<std::int64_t>(0)};
  benchmark::RegisterBenchmark(name.c_str(), [l, body](benchmark::State &state) { body(state, l); })
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime();
}

} // namespace bench
