// Arithmetic in GF(2^16) with the generator 0x1100B, the field of the PAR2
// recovery slices. A word is two bytes, low byte first.
//
// GfTables holds the logarithms and powers of 2 (a plain value, made once
// and passed where needed). GfField is the multiply the encoder and the
// repair run over whole slices: GF-Complete's SIMD region multiply where
// the library is present, a table multiply elsewhere; both give the same
// words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vamor::recovery {

constexpr uint32_t kGfGenerator = 0x1100B;
constexpr uint32_t kGfOrder = 65535;  // of the multiplicative group

class GfTables {
 public:
  GfTables();
  // 2 raised to n (any n; taken modulo the group's order).
  uint16_t Exp(uint64_t n) const { return m_exp[n % kGfOrder]; }
  // The n with 2^n == a; a must not be 0.
  uint32_t Log(uint16_t a) const { return m_log[a]; }
  uint16_t Multiply(uint16_t a, uint16_t b) const;
  uint16_t Power(uint16_t a, uint64_t e) const;
  // a must not be 0.
  uint16_t Inverse(uint16_t a) const;

 private:
  std::vector<uint16_t> m_exp;
  std::vector<uint32_t> m_log;
};

class GfField {
 public:
  virtual ~GfField() = default;
  virtual const char* Name() const = 0;
  virtual uint16_t Multiply(uint16_t a, uint16_t b) const = 0;
  // dst ^= factor * src, word by word; bytes is even.
  virtual void MultiplyAdd(uint16_t factor, const uint8_t* src, uint8_t* dst, size_t bytes) const = 0;

  // A layout of the words in which the field multiplies faster, for work
  // that multiplies the same bytes many times (the recovery slices): the
  // bytes go into it once and come back once. WorkUnit(): the bytes it
  // works in, which a region must be a multiple of, both ends aligned to
  // 16 bytes; 0 when the field has no other layout (then the others do
  // nothing and MultiplyAddWork is MultiplyAdd). src may be dst.
  virtual size_t WorkUnit() const { return 0; }
  virtual void ToWork(const uint8_t* src, uint8_t* dst, size_t bytes) const;
  virtual void FromWork(const uint8_t* src, uint8_t* dst, size_t bytes) const;
  virtual void MultiplyAddWork(uint16_t factor, const uint8_t* src, uint8_t* dst, size_t bytes) const {
    MultiplyAdd(factor, src, dst, bytes);
  }
};

// Two 256-word tables per call (the factor times each low and each high
// byte), then two look-ups per word. Portable; no library needed.
class TableGfField : public GfField {
 public:
  explicit TableGfField(const GfTables& tables) : m_tables(tables) {}
  const char* Name() const override { return "table"; }
  uint16_t Multiply(uint16_t a, uint16_t b) const override { return m_tables.Multiply(a, b); }
  void MultiplyAdd(uint16_t factor, const uint8_t* src, uint8_t* dst, size_t bytes) const override;

 private:
  const GfTables& m_tables;
};

// GF-Complete's field, or nullptr with why when it is not built in or
// cannot be set up on this machine.
std::unique_ptr<GfField> MakeGfCompleteField(std::string* why);
// The fastest field available: GF-Complete's, else the table multiply.
std::unique_ptr<GfField> MakeBestGfField(const GfTables& tables);

// The tables and the fastest field over them, made once for a command (the
// field refers to the tables: neither copied nor moved).
struct GfArithmetic {
  GfArithmetic() = default;
  GfArithmetic(const GfArithmetic&) = delete;
  GfArithmetic& operator=(const GfArithmetic&) = delete;
  const GfTables tables;
  const std::unique_ptr<GfField> field = MakeBestGfField(tables);
};

}  // namespace vamor::recovery
