#include "bench/bench_support.hpp"

#include <emmintrin.h>

#include <cstring>
#include <utility>

namespace zolbench {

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

void call(benchmark::State &state, const char *name, std::vector<ourhost::matrix *> args) {
  const ourhost::function_info &f = module().checked(name, args.size());
  for (auto _ : state) {
    const auto r = host().call(f, args);
    if (r.status != 0) {
      state.SkipWithError("the function failed");
      return;
    }
    benchmark::DoNotOptimize(r.data);
    benchmark::ClobberMemory();
  }
}

namespace {

void set_bytes(benchmark::State &state, std::size_t bytes) {
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

// The fastest plain way to write `bytes` of one value: aligned streaming
// stores of pairs, then the odd last value.
void stream_fill(double *dst, std::size_t bytes, double value) {
  const __m128d v = _mm_set1_pd(value);
  const std::size_t n = bytes / sizeof(double);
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

} // namespace

void add_case(const std::string &name, std::size_t bytes, double fill,
              std::function<void(benchmark::State &)> body, std::size_t read_bytes) {
  const auto add = [bytes](const std::string &full_name, auto run) {
    benchmark::RegisterBenchmark(full_name.c_str(),
                                 [bytes, run](benchmark::State &state) {
                                   run(state);
                                   set_bytes(state, bytes);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  };
  // A limit: `write` fills a pre-touched buffer of the result's size.
  // With read_bytes, the limit reads a buffer of that size once as well.
  const auto add_limit = [bytes, read_bytes, &add](const std::string &suffix, auto write) {
    add(suffix, [bytes, read_bytes, write](benchmark::State &state) {
      touched_buffer buf(bytes);
      touched_buffer input(read_bytes);
      for (auto _ : state) {
        write(buf);
        read_once(input.aligned, read_bytes);
        benchmark::ClobberMemory();
      }
    });
  };
  add(name, body);
  const int byte = fill == 0.0 ? 0 : 0x3F; // non-zero results: a non-zero byte
  add_limit(name + "/limit_memset",
            [bytes, byte](const touched_buffer &buf) { std::memset(buf.aligned, byte, bytes); });
  add_limit(name + "/limit_stream",
            [bytes, fill](const touched_buffer &buf) { stream_fill(buf.data(), bytes, fill); });
}

} // namespace zolbench
