// The scrambler on arbitrary text (the input without its zero bytes, at most
// 1024 of them): Decrypt of any text, and Encrypt of it followed by Decrypt,
// each into a destination of exactly the room the caller is told to give,
// compared with plain base conversion (base 32 <-> base 256 by long
// multiplication, no bit strings). Mode 1 copies; other modes write nothing.
#include <cstring>
#include <string>
#include <vector>

#include "scrambler/scrambler.h"
#include "tests/fuzz/fuzz_support.h"

using namespace vamor::fuzz;

namespace {

// The digits (most significant first) of the number whose digits in base
// `from` are given, in base `to`, without leading zeros.
std::vector<unsigned> Rebase(const std::vector<unsigned>& digits, unsigned from, unsigned to) {
  std::vector<unsigned> out;  // least significant first while building
  for (const unsigned d : digits) {
    unsigned carry = d;
    for (unsigned& o : out) {
      const unsigned v = o * from + carry;
      o = v % to;
      carry = v / to;
    }
    while (carry) {
      out.push_back(carry % to);
      carry /= to;
    }
  }
  return std::vector<unsigned>(out.rbegin(), out.rend());
}

unsigned Position(unsigned char symbol) {
  const char* found = symbol ? std::strchr(vamor::ScrambleAlphabet, symbol) : nullptr;
  return found ? static_cast<unsigned>(found - vamor::ScrambleAlphabet) : 31;
}

std::string Show(const std::string& text) {
  std::string out;
  char hex[4];
  for (const char c : text.substr(0, 40)) {
    std::snprintf(hex, sizeof hex, "%02x ", static_cast<unsigned char>(c));
    out += hex;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text;
  for (size_t k = 0; k < size && text.size() < 1024; ++k) {
    if (data[k]) text += static_cast<char>(data[k]);
  }
  const size_t n = text.size();

  // Decrypt of whatever the text is: room for ceil(5n / 8) bytes and the NUL.
  {
    std::vector<unsigned> digits;
    for (const char c : text) digits.push_back(Position(static_cast<unsigned char>(c)));
    const std::vector<unsigned> bytes = Rebase(digits, 32, 256);
    const size_t room = (5 * n + 7) / 8 + 1;
    FUZZ_CHECK(bytes.size() + 1 <= room, "the model needs more room than promised");
    std::vector<char> out(room, '#');
    vamor::Decrypt(2, text.c_str(), out.data());
    for (size_t k = 0; k < bytes.size(); ++k) {
      FUZZ_CHECK(static_cast<unsigned char>(out[k]) == bytes[k], "Decrypt byte " + std::to_string(k) + " of " + Show(text));
    }
    FUZZ_CHECK(out[bytes.size()] == '\0', "Decrypt's result is not terminated where it ends");
  }

  // Encrypt: exactly ceil(L / 5) symbols, L the bits from the first one bit.
  std::string scrambled;
  {
    size_t bits = 8 * n;
    if (n) {
      for (unsigned mask = 0x80; mask && !(static_cast<unsigned char>(text[0]) & mask); mask >>= 1) --bits;
    }
    const size_t symbols = (bits + 4) / 5;
    std::vector<char> out(symbols + 1, '#');
    vamor::Encrypt(2, text.c_str(), out.data());
    scrambled.assign(out.data());
    FUZZ_CHECK(scrambled.size() == symbols, "Encrypt wrote " + std::to_string(scrambled.size()) + " symbols, not " +
                                                std::to_string(symbols));
    std::vector<unsigned> bytes(text.begin(), text.end());
    for (unsigned& b : bytes) b &= 0xFF;
    const std::vector<unsigned> digits = Rebase(bytes, 256, 32);
    FUZZ_CHECK(digits.size() == symbols, "model");
    for (size_t k = 0; k < symbols; ++k) {
      FUZZ_CHECK(scrambled[k] == vamor::ScrambleAlphabet[digits[k]], "Encrypt symbol " + std::to_string(k));
    }
  }

  // And back.
  {
    std::vector<char> out((5 * scrambled.size() + 7) / 8 + 1, '#');
    vamor::Decrypt(2, scrambled.c_str(), out.data());
    FUZZ_CHECK(std::string(out.data()) == text, "Decrypt(Encrypt(t)) is not t: " + Show(text));
  }

  // Mode 1 copies; other modes leave the destination alone.
  for (const int mode : {1, 0, 3, -1}) {
    for (const auto fn : {vamor::Encrypt, vamor::Decrypt}) {
      std::vector<char> out(n + 1, '#');
      FUZZ_CHECK(fn(mode, text.c_str(), out.data()) == 0, "the result is always 0");
      if (mode == 1) {
        FUZZ_CHECK(std::string(out.data()) == text, "mode 1 is no copy");
      } else {
        FUZZ_CHECK(out == std::vector<char>(n + 1, '#'), "mode " + std::to_string(mode) + " wrote");
      }
    }
  }
  return 0;
}
