// The standard library's table alone, as the map uses it (the pool
// allocator of src/map/node_pool.h, the code cached in the key, the staged
// prefetch of the bucket slot and the node before the bucket's first): n
// pre-hashed keys inserted into a table reserved for them, then every key
// looked up in random order, no R object read. The floor a bulk store or
// lookup adds to the R objects it must make or read (bench/results/build-phases.txt).
// usage: g++ -O2 -std=c++17 -Isrc bench/table-floor.cpp -o table-floor && taskset -c K ./table-floor N
#include "map/node_pool.h"
#include <unordered_map>
#include <vector>
#include <algorithm>
#include <chrono>
#include <random>
#include <cstdio>
#include <cstring>
#include <cstdint>
using namespace corvelle;
struct HK { void* sexp; std::uint64_t hash; };
struct H { std::size_t operator()(const HK& k) const noexcept { return k.hash; } };
struct E { bool operator()(const HK& a, const HK& b) const { return a.hash == b.hash && a.sexp == b.sexp; } };
using Table = std::unordered_map<HK, void*, H, E, PoolAllocator<std::pair<const HK, void*>>>;
static std::uint64_t mix(std::uint64_t x){ x ^= x >> 33; x *= 0xff51afd7ed558ccdULL; x ^= x >> 33; x *= 0xc4ceb9fe1a85ec53ULL; x ^= x >> 33; return x; }
int main(int argc, char** argv) {
  std::size_t n = std::atol(argv[1]);
  std::mt19937_64 rng(1);
  std::vector<std::uint64_t> codes(n); for (auto& c : codes) c = mix(rng());
  std::vector<void*> keys(n); for (std::size_t i = 0; i < n; ++i) keys[i] = (void*)(0x1000 + 64*i);
  constexpr std::size_t S = 4;
  for (int rep = 0; rep < 5; ++rep) {
    Table t; t.reserve(2*n);
    const unsigned char* arr = (const unsigned char*)t.get_allocator().pool()->buckets();
    auto t1 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < n; ++i) {
      if (i + 2*S < n) __builtin_prefetch(arr + t.bucket(HK{nullptr, codes[i+2*S]}) * 8);
      if (i + S < n) { const void* b; std::memcpy(&b, arr + t.bucket(HK{nullptr, codes[i+S]}) * 8, 8); if (b) __builtin_prefetch(b); }
      t.try_emplace(HK{keys[i], codes[i]}, keys[i]);
    }
    auto t2 = std::chrono::steady_clock::now();
    std::vector<std::size_t> perm(n); for (std::size_t i=0;i<n;++i) perm[i]=i; std::shuffle(perm.begin(), perm.end(), rng);
    std::vector<std::size_t> bk(n);
    auto t3 = std::chrono::steady_clock::now();
    std::size_t found = 0;
    for (std::size_t i = 0; i < n + 3*S; ++i) {
      if (i < n) { bk[i] = t.bucket(HK{nullptr, codes[perm[i]]}); __builtin_prefetch(arr + bk[i]*8); }
      if (i >= S && i - S < n) { const void* b; std::memcpy(&b, arr + bk[i-S]*8, 8); if (b) __builtin_prefetch(b); }
      if (i >= 2*S && i - 2*S < n) { auto f = t.begin(bk[i-2*S]); if (f != t.end(bk[i-2*S])) __builtin_prefetch(&*f); }
      if (i >= 3*S && i - 3*S < n) { std::size_t j = i - 3*S; std::uint64_t c = codes[perm[j]];
        for (auto it = t.begin(bk[j]); it != t.end(bk[j]); ++it) if (it->first.hash == c) { found += it->first.sexp == keys[perm[j]]; break; } }
    }
    auto t4 = std::chrono::steady_clock::now();
    auto ns = [&](auto a, auto b){ return std::chrono::duration<double>(b-a).count()*1e9/n; };
    std::printf("n=%zu insert %.1f find %.1f ns/key (%zu)\n", n, ns(t1,t2), ns(t3,t4), found);
  }
}
