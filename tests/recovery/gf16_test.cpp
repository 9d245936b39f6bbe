// GF(2^16) with the generator 0x1100B: the tables against products worked
// out by hand, and the table multiply against GF-Complete's region multiply.
#include "recovery/gf16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "recovery/encoder.h"
#include "tests/recovery/support_recovery.h"

namespace vamor::recovery {
namespace {

TEST(GfTables, ProductsWorkedOutByHand) {
  const GfTables t;
  struct Case {
    uint16_t a, b, product;
  };
  // x^15 * x = x^16 = x^12 + x^3 + x + 1 (0x100B); x^16 * x^4 = 0x100B0, less
  // the generator once: 0x10BB. (x^15)^2 = x^30 = x^14 * x^16 =
  // x^26 + x^17 + x^15 + x^14, and reducing x^26 (= x^22 + x^13 + x^11 + x^10),
  // x^22 (= x^18 + x^9 + x^7 + x^6), x^18 (= x^14 + x^5 + x^3 + x^2) and x^17
  // (= x^13 + x^4 + x^2 + x) leaves x^15 + x^11 + x^10 + x^9 + x^7 + x^6 + x^5 +
  // x^4 + x^3 + x: 0x8EFA.
  const Case cases[] = {
      {0, 0x1234, 0},       {1, 0xBEEF, 0xBEEF}, {2, 0x8000, 0x100B},      {0x8000, 4, 0x2016},
      {0x100B, 16, 0x10BB}, {3, 3, 5},           {0x0100, 0x0100, 0x100B}, {0x8000, 0x8000, 0x8EFA},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(t.Multiply(c.a, c.b), c.product) << c.a << " * " << c.b;
    EXPECT_EQ(t.Multiply(c.b, c.a), c.product) << c.b << " * " << c.a;
  }
  EXPECT_EQ(t.Exp(16), 0x100B);
  EXPECT_EQ(t.Exp(30), 0x8EFA);
  EXPECT_EQ(t.Exp(65535), 1);  // the group's order
}

TEST(GfTables, EveryNonZeroElementHasItsInverse) {
  const GfTables t;
  for (uint32_t a = 1; a < 65536; ++a) {
    ASSERT_EQ(t.Multiply(static_cast<uint16_t>(a), t.Inverse(static_cast<uint16_t>(a))), 1) << a;
  }
  EXPECT_EQ(t.Power(2, 16), 0x100B);
  EXPECT_EQ(t.Power(0x100B, 0), 1);
  EXPECT_EQ(t.Power(0, 5), 0);
}

// Random regions and factors, both multiplies on the same bytes; odd
// offsets and lengths that are not multiples of the SIMD width included.
AlignedBytes Aligned(const testing::Bytes& bytes) {
  AlignedBytes a(bytes.size());
  std::memcpy(a.data(), bytes.data(), bytes.size());
  return a;
}

TEST(GfField, TableMultiplyMatchesGfComplete) {
  const GfTables t;
  std::string why;
  const std::unique_ptr<GfField> gf = MakeGfCompleteField(&why);
  ASSERT_TRUE(gf) << why;
  const TableGfField table(t);
  struct Case {
    size_t offset, bytes;
    uint16_t factor;
  };
  const Case cases[] = {{0, 4096, 2},      {0, 4096, 0x100B}, {0, 512, 0xFFFF}, {2, 998, 0x8000},
                        {16, 30, 0x1234},  {0, 2, 7},         {6, 65536, 0xA5A5}, {0, 4096, 1}};
  for (const Case& c : cases) {
    const testing::Bytes src = testing::PatternBytes(c.offset + c.bytes, c.factor);
    const testing::Bytes start = testing::PatternBytes(c.offset + c.bytes, c.factor + 1u);
    testing::Bytes viaTable = start;
    testing::Bytes viaGf = start;
    table.MultiplyAdd(c.factor, src.data() + c.offset, viaTable.data() + c.offset, c.bytes);
    gf->MultiplyAdd(c.factor, src.data() + c.offset, viaGf.data() + c.offset, c.bytes);
    EXPECT_EQ(viaTable, viaGf) << "factor " << c.factor << ", " << c.bytes << " bytes at " << c.offset;
    // And word by word against the tables: dst ^= factor * src.
    for (size_t i = c.offset; i < c.offset + c.bytes; i += 2) {
      const uint16_t s = static_cast<uint16_t>(src[i] | (src[i + 1] << 8));
      const uint16_t d = static_cast<uint16_t>(start[i] | (start[i + 1] << 8));
      const uint16_t want = d ^ t.Multiply(c.factor, s);
      ASSERT_EQ(static_cast<uint16_t>(viaGf[i] | (viaGf[i + 1] << 8)), want) << "word at " << i;
    }
  }
  for (uint32_t a = 0; a < 65536; a += 251) {
    for (uint32_t b = 1; b < 65536; b += 4093) {
      ASSERT_EQ(gf->Multiply(static_cast<uint16_t>(a), static_cast<uint16_t>(b)),
                t.Multiply(static_cast<uint16_t>(a), static_cast<uint16_t>(b)))
          << a << " * " << b;
    }
  }
}

// The faster layout gives the same words once the bytes come back from it.
TEST(GfField, WorkLayoutMatchesThePlainMultiply) {
  const GfTables t;
  const TableGfField table(t);
  std::string why;
  const std::unique_ptr<GfField> gf = MakeGfCompleteField(&why);
  ASSERT_TRUE(gf) << why;
  for (const GfField* field : {static_cast<const GfField*>(&table), static_cast<const GfField*>(gf.get())}) {
    const size_t unit = std::max<size_t>(field->WorkUnit(), 2);
    for (const size_t bytes : {unit, 512 * unit}) {
      for (const uint16_t factor : {uint16_t{1}, uint16_t{2}, uint16_t{0x100B}, uint16_t{0xFFFF}}) {
        const AlignedBytes src = Aligned(testing::PatternBytes(bytes, factor));
        const AlignedBytes start = Aligned(testing::PatternBytes(bytes, factor + 7u));
        AlignedBytes plain = Aligned(testing::PatternBytes(bytes, factor + 7u));
        field->MultiplyAdd(factor, src.data(), plain.data(), bytes);
        AlignedBytes workSrc(bytes), workDst(bytes), back(bytes);
        field->ToWork(src.data(), workSrc.data(), bytes);
        field->ToWork(start.data(), workDst.data(), bytes);
        field->MultiplyAddWork(factor, workSrc.data(), workDst.data(), bytes);
        field->FromWork(workDst.data(), back.data(), bytes);
        EXPECT_EQ(0, std::memcmp(back.data(), plain.data(), bytes))
            << field->Name() << ", factor " << factor << ", " << bytes << " bytes";
      }
    }
  }
}

}  // namespace
}  // namespace vamor::recovery
