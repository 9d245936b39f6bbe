/*
 * Does the arithmetic of GF(2^16), where adding is XOR, on single words and on regions of
 * little-endian words. GfTables multiplies by adding logarithms, and TableGfField builds its
 * region multiply on those tables; GfCompleteField, compiled in only with the GF-Complete library,
 * hands regions to the library. For many multiplies over the same data, a caller converts its
 * regions with ToWork, adds with MultiplyAddWork and converts back with FromWork; a WorkUnit of 0
 * means there is no such layout. MakeBestGfField prefers the library's field and falls back on the
 * tables.
 */
#include "recovery/gf16.h"

#include <algorithm>
#include <cstring>

#ifdef VAMOR_HAVE_GF_COMPLETE
extern "C" {
#include <gf_complete.h>
}
#endif

namespace vamor::recovery {

GfTables::GfTables() : m_exp(kGfOrder), m_log(65536, 0) {
  uint32_t x = 1;
  for (uint32_t n = 0; n < kGfOrder; ++n) {
    m_exp[n] = static_cast<uint16_t>(x);
    m_log[x] = n;
    x <<= 1;
    // Doubling is a shift, and a bit 16 that appears is taken off with the generator: 0x8000
    // becomes 0x10000, which 0x1100B turns into 0x100B.
    if (x & 0x10000) x ^= kGfGenerator;
  }
}

uint16_t GfTables::Multiply(uint16_t a, uint16_t b) const {
  // The product of two powers of 2 has the sum of their exponents, wrapped at kGfOrder. Zero is no
  // power of 2 and has no logarithm, so it is handled apart.
  if (a == 0 || b == 0) return 0;
  return m_exp[(m_log[a] + m_log[b]) % kGfOrder];
}

uint16_t GfTables::Power(uint16_t a, uint64_t e) const {
  if (e == 0) return 1;
  if (a == 0) return 0;
  return Exp(static_cast<uint64_t>(m_log[a]) * (e % kGfOrder));
}

// a must not be 0: m_log[0] holds 0, as m_log[1] does, so the result would be 1. The outer
// remainder serves a = 1, where kGfOrder - 0 would lie past the table.
uint16_t GfTables::Inverse(uint16_t a) const { return m_exp[(kGfOrder - m_log[a]) % kGfOrder]; }

void TableGfField::MultiplyAdd(uint16_t factor, const uint8_t* src, uint8_t* dst, size_t bytes) const {
  if (factor == 0) return;
  uint16_t low[256];
  uint16_t high[256];
  // Multiplication distributes over XOR, so a word's product is made from one lookup for each
  // byte: 0x1234, stored as 34 12, gives low[0x34] ^ high[0x12].
  for (uint32_t b = 0; b < 256; ++b) {
    low[b] = m_tables.Multiply(factor, static_cast<uint16_t>(b));
    high[b] = m_tables.Multiply(factor, static_cast<uint16_t>(b << 8));
  }
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    const uint16_t product = low[src[i]] ^ high[src[i + 1]];
    dst[i] ^= static_cast<uint8_t>(product & 0xFF);
    dst[i + 1] ^= static_cast<uint8_t>(product >> 8);
  }
}

void GfField::ToWork(const uint8_t* src, uint8_t* dst, size_t bytes) const {
  if (src != dst) std::memcpy(dst, src, bytes);
}

void GfField::FromWork(const uint8_t* src, uint8_t* dst, size_t bytes) const {
  if (src != dst) std::memcpy(dst, src, bytes);
}

#ifdef VAMOR_HAVE_GF_COMPLETE
namespace {

bool LittleEndianHost() {
  const uint16_t one = 1;
  uint8_t first = 0;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// The split table of 16 by 4 bits is the one GF-Complete runs with SIMD
// shuffles (SSSE3, NEON) where the processor has them.
class GfCompleteField : public GfField {
 public:
  bool Init() {
    if (gf_init_hard(&m_gf, 16, GF_MULT_SPLIT_TABLE, GF_REGION_DEFAULT, GF_DIVIDE_DEFAULT, kGfGenerator, 16, 4,
                     nullptr, nullptr) == 0) {
      return false;
    }
    // A failure here is not fatal: WorkUnit then gives 0 and callers stay with the plain layout.
    m_haveAltmap = gf_init_hard(&m_altmap, 16, GF_MULT_SPLIT_TABLE, GF_REGION_ALTMAP, GF_DIVIDE_DEFAULT, kGfGenerator,
                                16, 4, nullptr, nullptr) != 0;
    return true;
  }
  ~GfCompleteField() override {
    if (m_haveAltmap) gf_free(&m_altmap, 0);
    gf_free(&m_gf, 0);
  }
  // The alternate mapping of the split table's SIMD multiply: in every 32
  // bytes, the high bytes of the 16 words, then their low bytes; no
  // shuffling of bytes into words and back on every multiply.
  size_t WorkUnit() const override { return m_haveAltmap ? kAltmapUnit : 0; }
  void ToWork(const uint8_t* src, uint8_t* dst, size_t bytes) const override {
    if (!m_haveAltmap) return GfField::ToWork(src, dst, bytes);
    // The chunk lets src and dst be the same buffer, as RecoveryEncoder::Add passes them. Byte 1
    // goes to place 0 and byte 0 to place 16; a tail shorter than 32 bytes is not converted, so
    // sizes must be multiples of WorkUnit.
    uint8_t chunk[kAltmapUnit];
    for (size_t at = 0; at + kAltmapUnit <= bytes; at += kAltmapUnit) {
      for (size_t w = 0; w < kAltmapUnit / 2; ++w) {
        chunk[w] = src[at + 2 * w + 1];
        chunk[kAltmapUnit / 2 + w] = src[at + 2 * w];
      }
      std::memcpy(dst + at, chunk, kAltmapUnit);
    }
  }
  void FromWork(const uint8_t* src, uint8_t* dst, size_t bytes) const override {
    if (!m_haveAltmap) return GfField::FromWork(src, dst, bytes);
    uint8_t chunk[kAltmapUnit];
    for (size_t at = 0; at + kAltmapUnit <= bytes; at += kAltmapUnit) {
      for (size_t w = 0; w < kAltmapUnit / 2; ++w) {
        chunk[2 * w + 1] = src[at + w];
        chunk[2 * w] = src[at + kAltmapUnit / 2 + w];
      }
      std::memcpy(dst + at, chunk, kAltmapUnit);
    }
  }
  void MultiplyAddWork(uint16_t factor, const uint8_t* src, uint8_t* dst, size_t bytes) const override {
    if (!m_haveAltmap) return MultiplyAdd(factor, src, dst, bytes);
    if (factor == 0 || bytes == 0) return;
    for (size_t done = 0; done < bytes;) {
      // The library takes the length as an int, so longer regions go in steps of 1 GiB. The last
      // argument, 1, XORs the products into dst instead of overwriting it.
      const size_t step = std::min<size_t>(bytes - done, size_t{1} << 30);
      m_altmap.multiply_region.w32(const_cast<gf_t*>(&m_altmap), const_cast<uint8_t*>(src + done), dst + done,
                                   factor, static_cast<int>(step), 1);
      done += step;
    }
  }
  const char* Name() const override { return "GF-Complete"; }
  uint16_t Multiply(uint16_t a, uint16_t b) const override {
    return static_cast<uint16_t>(m_gf.multiply.w32(const_cast<gf_t*>(&m_gf), a, b));
  }
  void MultiplyAdd(uint16_t factor, const uint8_t* src, uint8_t* dst, size_t bytes) const override {
    if (factor == 0 || bytes == 0) return;
    // The region multiply wants source and destination equally aligned
    // (to 16 bytes); a slice size that is no multiple of 16 can leave them
    // apart: the source goes through a copy placed as the destination is.
    std::vector<uint8_t> bounce;
    const auto apart = (reinterpret_cast<uintptr_t>(src) - reinterpret_cast<uintptr_t>(dst)) % 16;
    if (apart != 0) {
      // shift is at most 15, so 16 spare bytes are enough: with dst 8 past a multiple of 16 and
      // the copy's start on one, the source is placed at 8.
      bounce.resize(bytes + 16);
      const size_t shift = (reinterpret_cast<uintptr_t>(dst) - reinterpret_cast<uintptr_t>(bounce.data())) % 16;
      std::memcpy(bounce.data() + shift, src, bytes);
      src = bounce.data() + shift;
    }
    for (size_t done = 0; done < bytes;) {
      const size_t step = std::min<size_t>(bytes - done, size_t{1} << 30);
      m_gf.multiply_region.w32(const_cast<gf_t*>(&m_gf), const_cast<uint8_t*>(src + done), dst + done, factor,
                               static_cast<int>(step), 1);
      done += step;
    }
  }

 private:
  static constexpr size_t kAltmapUnit = 32;
  gf_t m_gf{};
  gf_t m_altmap{};
  bool m_haveAltmap = false;
};

}  // namespace
#endif

std::unique_ptr<GfField> MakeGfCompleteField(std::string* why) {
#ifdef VAMOR_HAVE_GF_COMPLETE
  // GF-Complete reads words in the host's order; the format's are little-endian.
  if (!LittleEndianHost()) {
    // why may be null, as MakeBestGfField passes it when the reason does not matter.
    if (why) *why = "GF-Complete reads words in the host's byte order, which is not little-endian here";
    return nullptr;
  }
  auto field = std::make_unique<GfCompleteField>();
  if (!field->Init()) {
    if (why) *why = "GF-Complete could not set up GF(2^16) with the generator 0x1100B";
    return nullptr;
  }
  return field;
#else
  if (why) *why = "built without GF-Complete";
  return nullptr;
#endif
}

std::unique_ptr<GfField> MakeBestGfField(const GfTables& tables) {
  std::unique_ptr<GfField> field = MakeGfCompleteField(nullptr);
  if (field) return field;
  return std::make_unique<TableGfField>(tables);
}

}  // namespace vamor::recovery
