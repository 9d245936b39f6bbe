#include "scrambler/scrambler.h"

#include <cstring>
#include <new>
#include <string>

namespace vamor {

const char ScrambleAlphabet[33] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

namespace {

// A BitString: '0' and '1' only, most significant digit first.
using BitString = std::string;

void AppendBits(BitString& bits, unsigned value, int width) {
  for (int bit = width - 1; bit >= 0; --bit) bits += ((value >> bit) & 1u) ? '1' : '0';
}

void StripLeadingZeros(BitString& bits) {
  const size_t first = bits.find('1');
  bits.erase(0, first == BitString::npos ? bits.size() : first);
}

// Cuts bits into groups of width counted from the right end (the first group
// may be shorter) and hands each group's value to emit, left to right.
template <typename Emit>
void ForEachGroup(const BitString& bits, size_t width, Emit emit) {
  const size_t length = bits.size();
  size_t groupLength = length % width;
  if (groupLength == 0) groupLength = width;
  for (size_t pos = 0; pos < length; pos += groupLength, groupLength = width) {
    unsigned value = 0;
    for (size_t k = 0; k < groupLength; ++k) value = (value << 1) | (bits[pos + k] == '1' ? 1u : 0u);
    emit(value);
  }
}

unsigned SymbolPosition(unsigned char symbol) {
  for (unsigned pos = 0; pos < 32; ++pos) {
    if (static_cast<unsigned char>(ScrambleAlphabet[pos]) == symbol) return pos;
  }
  return 31;  // not in the table: counts as position 31
}

}  // namespace

void ScrambleText(const char* source, char* destination) {
  const size_t n = std::strlen(source);
  BitString bits;
  bits.reserve(8 * n);
  for (size_t i = 0; i < n; ++i) AppendBits(bits, static_cast<unsigned char>(source[i]), 8);
  StripLeadingZeros(bits);
  char* out = destination;
  ForEachGroup(bits, 5, [&](unsigned value) { *out++ = ScrambleAlphabet[value]; });
  *out = '\0';
}

void UnscrambleText(const char* source, char* destination) {
  const size_t m = std::strlen(source);
  BitString bits;
  bits.reserve(5 * m);
  for (size_t i = 0; i < m; ++i) AppendBits(bits, SymbolPosition(static_cast<unsigned char>(source[i])), 5);
  StripLeadingZeros(bits);
  char* out = destination;
  ForEachGroup(bits, 8, [&](unsigned value) { *out++ = static_cast<char>(value); });
  *out = '\0';
}

namespace {

template <typename Transform>
int Run(int mode, const char* source, char* destination, Transform transform) {
  if (mode == 1) {
    std::strcpy(destination, source);
  } else if (mode == 2) {
    try {
      transform(source, destination);
    } catch (const std::bad_alloc&) {
      destination[0] = '\0';  // no scratch storage: an empty result
    }
  }
  return 0;
}

}  // namespace

int Encrypt(int mode, const char* source, char* destination) {
  return Run(mode, source, destination, ScrambleText);
}

int Decrypt(int mode, const char* source, char* destination) {
  return Run(mode, source, destination, UnscrambleText);
}

}  // namespace vamor
