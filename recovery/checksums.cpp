/*
 * Computes MD5 through libcrypto's EVP interface, except on Windows, and CRC-32 through zlib. An
 * Md5 owns one EVP context from construction to destruction; Update feeds it and Final reads it
 * out. Of and DigestWithZeros are built on these, and a failure in libcrypto reaches the caller as
 * a std::runtime_error.
 */
#include "recovery/checksums.h"

#ifndef _WIN32
#include <openssl/evp.h>
#endif
#include <zlib.h>

#include <cstdint>
#include <stdexcept>

namespace vamor::recovery {
#ifndef _WIN32
namespace {

void Check(int ok, const char* what) {
  if (ok != 1) throw std::runtime_error(std::string("MD5 ") + what + " failed in libcrypto");
}

}  // namespace

Md5::Md5() : m_ctx(EVP_MD_CTX_new()) {
  if (!m_ctx) throw std::runtime_error("libcrypto could not make an MD5 context");
  if (EVP_DigestInit_ex(m_ctx, EVP_md5(), nullptr) != 1) {
    // The destructor does not run for a constructor that throws, so the context is freed here.
    EVP_MD_CTX_free(m_ctx);
    throw std::runtime_error("libcrypto has no MD5");
  }
}

Md5::~Md5() { EVP_MD_CTX_free(m_ctx); }

void Md5::Update(const void* data, size_t size) {
  if (size > 0) Check(EVP_DigestUpdate(m_ctx, data, size), "update");
}

Md5Digest Md5::Final() {
  Md5Digest digest{};
  unsigned int length = 0;
  Check(EVP_DigestFinal_ex(m_ctx, digest.data(), &length), "final");
  // A finished context takes no more data until it is initialised again.
  Check(EVP_DigestInit_ex(m_ctx, EVP_md5(), nullptr), "restart");
  return digest;
}

Md5Digest Md5::Of(const void* data, size_t size) {
  Md5 md5;
  md5.Update(data, size);
  return md5.Final();
}

void Md5::CopyInto(Md5& other) const { Check(EVP_MD_CTX_copy_ex(other.m_ctx, m_ctx), "copy"); }

#endif  // MD5 from CNG on Windows: md5_cng.cpp

Md5Digest Md5::DigestWithZeros(uint64_t zeros) const {
  Md5 copy;
  CopyInto(copy);
  static const uint8_t kZeros[4096] = {};
  while (zeros > 0) {
    // 10000 zeros go in as 4096, 4096 and 1808 bytes.
    const size_t n = zeros < sizeof kZeros ? static_cast<size_t>(zeros) : sizeof kZeros;
    copy.Update(kZeros, n);
    zeros -= n;
  }
  return copy.Final();
}

uint32_t Crc32(const void* data, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const auto* p = static_cast<const Bytef*>(data);
  while (size > 0) {
    // zlib takes a 32-bit length, so a larger buffer goes through in steps of at most 1 GiB.
    const uInt step = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
    crc = crc32(crc, p, step);
    p += step;
    size -= step;
  }
  return static_cast<uint32_t>(crc);
}

std::string HexOf(const Md5Digest& digest) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace vamor::recovery
