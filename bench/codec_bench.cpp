// codec_bench: our block codec beside the common fast codecs, on the same
// independent 4096-byte blocks that a backup cuts its input into.
//
//   codec_bench [--rounds N] [--only KIND,...] CORPUS_DIR
//
// CORPUS_DIR holds the files of bench/make-corpus (text.bin, binary.bin,
// ledger.bin, random.bin); any of them may be missing. For every kind, every
// codec compresses all blocks and then expands them again, once per round,
// the codecs taking turns within a round; the best round of each codec counts.
// Ratio is raw bytes over coded bytes (block payloads only, no framing);
// MB/s counts raw bytes, 10^6 per MB, for both directions. The files are
// larger than the caches, so those figures include the memory's speed; a
// third one, "cached", expands a sample of kCachedBlocks blocks spread over
// the file again and again into the same small buffer, as many bytes as the
// file holds, so that its coded and expanded bytes stay in the core's cache.
//
// Checks, outside the timed loops: our codec's output is the reference's
// byte for byte, and every codec gives back every block. Any failure makes
// the exit status 1. Then the scrambler's Encrypt and Decrypt are timed on
// texts of 10 KB, 100 KB and 1 MB.
#include <lz4.h>
#include <lz4hc.h>
#include <lzf.h>
#include <lzo/lzo1x.h>
#include <snappy-c.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "scrambler/scrambler.h"
#include "tests/reference/reference_codec.h"

namespace {

constexpr size_t kBlock = 4096;
constexpr size_t kSlot = 8192;  // room for one coded block of any codec here

using Clock = std::chrono::steady_clock;

// ---- the codecs, each behind the same two calls -----------------------
// Both return the bytes produced, 0 on failure.
struct Codec {
  const char* name;
  size_t (*compress)(const uint8_t* in, size_t n, uint8_t* out);
  size_t (*expand)(const uint8_t* in, size_t m, uint8_t* out);
};

size_t CopyIn(const uint8_t* in, size_t n, uint8_t* out) {
  std::memcpy(out, in, n);
  return n;
}

// The one coder state of this single-threaded program.
vamor::codec::CodecState g_codec;

size_t VamorCompress(const uint8_t* in, size_t n, uint8_t* out) {
  const int m = vamor::codec::CompressToBuffer(g_codec, in, static_cast<int>(n), out);
  return m > 0 ? static_cast<size_t>(m) : 0;
}
size_t VamorExpand(const uint8_t* in, size_t m, uint8_t* out) {
  const int n = vamor::codec::ExpandToBuffer(in, static_cast<int>(m), out);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

size_t ReferenceCompress(const uint8_t* in, size_t n, uint8_t* out) {
  const int m = vamor::reference::CompressToBuffer(in, static_cast<int>(n), out);
  return m > 0 ? static_cast<size_t>(m) : 0;
}
size_t ReferenceExpand(const uint8_t* in, size_t m, uint8_t* out) {
  const int n = vamor::reference::ExpandToBuffer(in, static_cast<int>(m), out);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

size_t Lz4Compress(const uint8_t* in, size_t n, uint8_t* out) {
  const int m = LZ4_compress_default(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out),
                                     static_cast<int>(n), static_cast<int>(kSlot));
  return m > 0 ? static_cast<size_t>(m) : 0;
}
size_t Lz4Expand(const uint8_t* in, size_t m, uint8_t* out) {
  const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out),
                                    static_cast<int>(m), static_cast<int>(kBlock));
  return n > 0 ? static_cast<size_t>(n) : 0;
}

void* g_lz4hcState = nullptr;
size_t Lz4hcCompress(const uint8_t* in, size_t n, uint8_t* out) {
  const int m = LZ4_compress_HC_extStateHC(g_lz4hcState, reinterpret_cast<const char*>(in),
                                           reinterpret_cast<char*>(out), static_cast<int>(n),
                                           static_cast<int>(kSlot), LZ4HC_CLEVEL_DEFAULT);
  return m > 0 ? static_cast<size_t>(m) : 0;
}

size_t LzfCompress(const uint8_t* in, size_t n, uint8_t* out) {
  return lzf_compress(in, static_cast<unsigned>(n), out, static_cast<unsigned>(kSlot));
}
size_t LzfExpand(const uint8_t* in, size_t m, uint8_t* out) {
  return lzf_decompress(in, static_cast<unsigned>(m), out, static_cast<unsigned>(kBlock));
}

alignas(16) unsigned char g_lzoWork[LZO1X_1_MEM_COMPRESS];
size_t LzoCompress(const uint8_t* in, size_t n, uint8_t* out) {
  lzo_uint m = 0;
  return lzo1x_1_compress(in, n, out, &m, g_lzoWork) == LZO_E_OK ? m : 0;
}
size_t LzoExpand(const uint8_t* in, size_t m, uint8_t* out) {
  lzo_uint n = kBlock;
  return lzo1x_decompress_safe(in, m, out, &n, nullptr) == LZO_E_OK ? n : 0;
}

size_t SnappyCompress(const uint8_t* in, size_t n, uint8_t* out) {
  size_t m = kSlot;
  return snappy_compress(reinterpret_cast<const char*>(in), n, reinterpret_cast<char*>(out), &m) == SNAPPY_OK ? m
                                                                                                              : 0;
}
size_t SnappyExpand(const uint8_t* in, size_t m, uint8_t* out) {
  size_t n = kBlock;
  return snappy_uncompress(reinterpret_cast<const char*>(in), m, reinterpret_cast<char*>(out), &n) == SNAPPY_OK ? n
                                                                                                                : 0;
}

ZSTD_CCtx* g_zstdC = nullptr;
ZSTD_DCtx* g_zstdD = nullptr;
size_t ZstdCompress(const uint8_t* in, size_t n, uint8_t* out) {
  const size_t m = ZSTD_compressCCtx(g_zstdC, out, kSlot, in, n, 1);
  return ZSTD_isError(m) ? 0 : m;
}
size_t ZstdExpand(const uint8_t* in, size_t m, uint8_t* out) {
  const size_t n = ZSTD_decompressDCtx(g_zstdD, out, kBlock, in, m);
  return ZSTD_isError(n) ? 0 : n;
}

// One stream of each direction, reset per block, as a block store would.
z_stream g_deflate;
z_stream g_inflate;
size_t ZlibCompress(const uint8_t* in, size_t n, uint8_t* out) {
  if (deflateReset(&g_deflate) != Z_OK) return 0;
  g_deflate.next_in = const_cast<Bytef*>(in);
  g_deflate.avail_in = static_cast<uInt>(n);
  g_deflate.next_out = out;
  g_deflate.avail_out = static_cast<uInt>(kSlot);
  return deflate(&g_deflate, Z_FINISH) == Z_STREAM_END ? kSlot - g_deflate.avail_out : 0;
}
size_t ZlibExpand(const uint8_t* in, size_t m, uint8_t* out) {
  if (inflateReset(&g_inflate) != Z_OK) return 0;
  g_inflate.next_in = const_cast<Bytef*>(in);
  g_inflate.avail_in = static_cast<uInt>(m);
  g_inflate.next_out = out;
  g_inflate.avail_out = static_cast<uInt>(kBlock);
  return inflate(&g_inflate, Z_FINISH) == Z_STREAM_END ? kBlock - g_inflate.avail_out : 0;
}

bool InitPeers() {
  g_lz4hcState = std::malloc(static_cast<size_t>(LZ4_sizeofStateHC()));
  g_zstdC = ZSTD_createCCtx();
  g_zstdD = ZSTD_createDCtx();
  std::memset(&g_deflate, 0, sizeof g_deflate);
  std::memset(&g_inflate, 0, sizeof g_inflate);
  return g_lz4hcState && g_zstdC && g_zstdD && lzo_init() == LZO_E_OK &&
         deflateInit2(&g_deflate, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK &&
         inflateInit(&g_inflate) == Z_OK;
}

const Codec kCodecs[] = {
    {"memcpy", CopyIn, CopyIn},
    {"vamor", VamorCompress, VamorExpand},
    {"vamor reference", ReferenceCompress, ReferenceExpand},
    {"lz4 (default)", Lz4Compress, Lz4Expand},
    {"lz4hc -9", Lz4hcCompress, Lz4Expand},
    {"lzf", LzfCompress, LzfExpand},
    {"lzo1x-1", LzoCompress, LzoExpand},
    {"snappy", SnappyCompress, SnappyExpand},
    {"zstd -1", ZstdCompress, ZstdExpand},
    {"zlib -1", ZlibCompress, ZlibExpand},
};
constexpr size_t kCodecCount = sizeof kCodecs / sizeof kCodecs[0];
constexpr size_t kVamor = 1;
constexpr size_t kReference = 2;
constexpr size_t kLz4 = 3;

// ---- one kind of data ------------------------------------------------------

// The sample for the cached measurement: 32 blocks coded and expanded, about
// 256 KB together, within the L2 of one core of the machines we measure on.
constexpr size_t kCachedBlocks = 32;

struct Result {
  double bestCompress = 1e30;  // seconds
  double bestExpand = 1e30;
  double bestCachedExpand = 1e30;  // for as many bytes as the file holds
  size_t coded = 0;
  bool failed = false;
};

bool ReadFile(const std::string& path, std::vector<uint8_t>& data) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buffer[1 << 16];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + got);
  std::fclose(f);
  return !data.empty();
}

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

double MBps(size_t bytes, double seconds) { return static_cast<double>(bytes) / seconds / 1e6; }

// Runs every codec over every block of data, rounds times; returns false
// when a check failed.
bool BenchKind(const char* kind, const std::vector<uint8_t>& data, int rounds) {
  const size_t blocks = (data.size() + kBlock - 1) / kBlock;
  auto blockSize = [&](size_t b) { return std::min(kBlock, data.size() - b * kBlock); };
  std::vector<uint8_t> coded(blocks * kSlot);
  std::vector<size_t> codedLength(blocks);
  std::vector<uint8_t> referenceCoded(blocks * kSlot);
  std::vector<size_t> referenceLength(blocks);
  std::vector<uint8_t> expanded(blocks * kBlock + kBlock);
  Result results[kCodecCount];
  // The cached sample: blocks spread evenly over the file, the file's last
  // (maybe short) block left out so that every expansion gives kBlock bytes.
  const size_t fullBlocks = data.size() / kBlock;
  std::vector<size_t> sample;
  for (size_t k = 0; k < kCachedBlocks && fullBlocks > 0; ++k) sample.push_back(k * fullBlocks / kCachedBlocks);
  const size_t sampleBytes = sample.size() * kBlock;
  const size_t cachedPasses = sampleBytes > 0 ? (data.size() + sampleBytes - 1) / sampleBytes : 0;
  std::vector<uint8_t> cachedOut(sampleBytes + kBlock);
  bool ok = true;

  // What our codec must give, block by block.
  for (size_t b = 0; b < blocks; ++b) {
    referenceLength[b] = ReferenceCompress(data.data() + b * kBlock, blockSize(b), referenceCoded.data() + b * kSlot);
  }

  for (int round = 0; round < rounds; ++round) {
    for (size_t c = 0; c < kCodecCount; ++c) {
      const Codec& codec = kCodecs[c];
      Result& r = results[c];

      const Clock::time_point t0 = Clock::now();
      for (size_t b = 0; b < blocks; ++b) {
        codedLength[b] = codec.compress(data.data() + b * kBlock, blockSize(b), coded.data() + b * kSlot);
      }
      const Clock::time_point t1 = Clock::now();
      size_t total = 0;
      for (size_t b = 0; b < blocks; ++b) total += codedLength[b];
      size_t produced = 0;
      const Clock::time_point t2 = Clock::now();
      for (size_t b = 0; b < blocks; ++b) {
        produced += codec.expand(coded.data() + b * kSlot, codedLength[b], expanded.data() + b * kBlock);
      }
      const Clock::time_point t3 = Clock::now();
      size_t cachedProduced = 0;
      for (size_t pass = 0; pass < cachedPasses; ++pass) {
        for (size_t k = 0; k < sample.size(); ++k) {
          const size_t b = sample[k];
          cachedProduced += codec.expand(coded.data() + b * kSlot, codedLength[b], cachedOut.data() + k * kBlock);
        }
      }
      const Clock::time_point t4 = Clock::now();
      r.bestCompress = std::min(r.bestCompress, Seconds(t0, t1));
      r.bestExpand = std::min(r.bestExpand, Seconds(t2, t3));
      r.bestCachedExpand = std::min(r.bestCachedExpand, Seconds(t3, t4));
      r.coded = total;

      // Checks, untimed.
      if (produced != data.size() || std::memcmp(expanded.data(), data.data(), data.size()) != 0) {
        if (!r.failed) std::fprintf(stderr, "FAIL %s %s: blocks do not come back\n", kind, codec.name);
        r.failed = true;
      }
      bool sampleBack = cachedProduced == cachedPasses * sampleBytes;
      for (size_t k = 0; k < sample.size() && sampleBack; ++k) {
        sampleBack = std::memcmp(cachedOut.data() + k * kBlock, data.data() + sample[k] * kBlock, kBlock) == 0;
      }
      if (!sampleBack) {
        if (!r.failed) std::fprintf(stderr, "FAIL %s %s: the cached sample does not come back\n", kind, codec.name);
        r.failed = true;
      }
      for (size_t b = 0; b < blocks; ++b) {
        if (codedLength[b] == 0) {
          if (!r.failed) std::fprintf(stderr, "FAIL %s %s: block %zu not coded\n", kind, codec.name, b);
          r.failed = true;
          break;
        }
      }
      if (c == kVamor) {
        for (size_t b = 0; b < blocks; ++b) {
          if (codedLength[b] != referenceLength[b] ||
              std::memcmp(coded.data() + b * kSlot, referenceCoded.data() + b * kSlot, codedLength[b]) != 0) {
            if (!r.failed) std::fprintf(stderr, "FAIL %s vamor: block %zu differs from the reference\n", kind, b);
            r.failed = true;
            break;
          }
        }
      }
    }
  }
  std::printf("\n%s: %zu bytes, %zu blocks of %zu, best of %d rounds; cached: %zu blocks, %zu passes\n", kind,
              data.size(), blocks, kBlock, rounds, sample.size(), cachedPasses);
  std::printf("  %-16s %7s %14s %16s %12s\n", "codec", "ratio", "compress MB/s", "decompress MB/s", "cached MB/s");
  const size_t cachedBytes = cachedPasses * sampleBytes;
  for (size_t c = 0; c < kCodecCount; ++c) {
    const Result& r = results[c];
    std::printf("  %-16s %7.3f %14.1f %16.1f %12.1f%s\n", kCodecs[c].name,
                static_cast<double>(data.size()) / static_cast<double>(r.coded), MBps(data.size(), r.bestCompress),
                MBps(data.size(), r.bestExpand), MBps(cachedBytes, r.bestCachedExpand), r.failed ? "  FAILED" : "");
    ok = ok && !r.failed;
  }
  const Result& v = results[kVamor];
  const Result& l = results[kLz4];
  const Result& ref = results[kReference];
  std::printf(
      "  vamor/lz4: compress %.2fx, decompress %.2fx (cached %.2fx); vamor/reference: compress %.2fx, decompress "
      "%.2fx\n",
      l.bestCompress / v.bestCompress, l.bestExpand / v.bestExpand, l.bestCachedExpand / v.bestCachedExpand,
      ref.bestCompress / v.bestCompress, ref.bestExpand / v.bestExpand);
  return ok;
}

// ---- the scrambler -----------------------------------------------------------

// A text of n bytes without a zero byte: the corpus text, repeated if short.
std::string TextOf(const std::vector<uint8_t>& source, size_t n) {
  std::string text;
  text.reserve(n);
  size_t k = 0;
  while (text.size() < n) {
    const uint8_t b = source.empty() ? static_cast<uint8_t>('a' + k % 26) : source[k % source.size()];
    if (b != 0) text.push_back(static_cast<char>(b));
    ++k;
  }
  return text;
}

bool BenchScrambler(const std::vector<uint8_t>& corpusText) {
  bool ok = true;
  std::printf("\nscrambler (mode 2), best of 3\n");
  std::printf("  %-10s %12s %12s\n", "text", "Encrypt s", "Decrypt s");
  for (size_t n : {size_t{10} * 1000, size_t{100} * 1000, size_t{1000} * 1000}) {
    const std::string text = TextOf(corpusText, n);
    std::vector<char> scrambled((8 * n + 4) / 5 + 1);
    std::vector<char> back(n + 2);
    double bestEncrypt = 1e30;
    double bestDecrypt = 1e30;
    for (int round = 0; round < 3; ++round) {
      const Clock::time_point t0 = Clock::now();
      vamor::Encrypt(2, text.c_str(), scrambled.data());
      const Clock::time_point t1 = Clock::now();
      vamor::Decrypt(2, scrambled.data(), back.data());
      const Clock::time_point t2 = Clock::now();
      bestEncrypt = std::min(bestEncrypt, Seconds(t0, t1));
      bestDecrypt = std::min(bestDecrypt, Seconds(t1, t2));
    }
    const bool same = text == back.data();
    std::printf("  %7zu B %12.4f %12.4f%s\n", n, bestEncrypt, bestDecrypt, same ? "" : "  FAILED: no round trip");
    ok = ok && same;
  }
  return ok;
}

int Usage() {
  std::fprintf(stderr, "usage: codec_bench [--rounds N] [--only KIND,...] CORPUS_DIR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::string only;
  std::string dir;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--rounds" && k + 1 < argc) {
      rounds = std::atoi(argv[++k]);
    } else if (arg == "--only" && k + 1 < argc) {
      only = "," + std::string(argv[++k]) + ",";
    } else if (!arg.empty() && arg[0] != '-' && dir.empty()) {
      dir = arg;
    } else {
      return Usage();
    }
  }
  if (dir.empty() || rounds < 1) return Usage();
  if (!InitPeers()) {
    std::fprintf(stderr, "codec_bench: a peer codec could not be set up\n");
    return 1;
  }

  bool ok = true;
  int kinds = 0;
  std::vector<uint8_t> text;
  for (const char* kind : {"text", "binary", "ledger", "random"}) {
    if (!only.empty() && only.find("," + std::string(kind) + ",") == std::string::npos) continue;
    std::vector<uint8_t> data;
    if (!ReadFile(dir + "/" + kind + ".bin", data)) continue;
    ++kinds;
    ok = BenchKind(kind, data, rounds) && ok;
    if (std::string(kind) == "text") text.swap(data);
  }
  if (kinds == 0) {
    std::fprintf(stderr, "codec_bench: no corpus in %s (make one with bench/make-corpus %s)\n", dir.c_str(),
                 dir.c_str());
    return 1;
  }
  ok = BenchScrambler(text) && ok;
  std::printf("\n%s\n", ok ? "all checks passed" : "CHECKS FAILED");
  return ok ? 0 : 1;
}
