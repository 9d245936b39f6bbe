/*
 * Computes SHA-256 digests through libcrypto's EVP calls and converts them to and from hex and
 * unpadded base64. A Sha256 object owns one context, ready for input once constructed, and Finish
 * restarts it, so one object can hash several messages in turn. Failed digest calls throw, while
 * malformed text or an unreadable file gives false.
 */
#include "manifest/sha256.h"

#include "fileio/files.h"

#ifndef _WIN32
#include <openssl/evp.h>
#endif

#include <algorithm>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

namespace vamor {
#ifndef _WIN32
namespace {

void Check(int ok, const char* what) {
  if (ok != 1) throw std::runtime_error(std::string("SHA-256: ") + what + " failed");
}

}  // namespace

Sha256::Sha256() : m_ctx(EVP_MD_CTX_new()) {
  if (!m_ctx) throw std::runtime_error("SHA-256: no digest context");
  if (EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr) != 1) {
    // The destructor does not run when a constructor throws, so the context is freed here.
    EVP_MD_CTX_free(m_ctx);
    throw std::runtime_error("SHA-256: digest initialisation failed");
  }
}

Sha256::Sha256(const Sha256& other) : m_ctx(EVP_MD_CTX_new()) {
  if (!m_ctx) throw std::runtime_error("SHA-256: no digest context");
  if (EVP_MD_CTX_copy_ex(m_ctx, other.m_ctx) != 1) {
    EVP_MD_CTX_free(m_ctx);
    throw std::runtime_error("SHA-256: digest copy failed");
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(m_ctx); }

void Sha256::Update(const void* data, size_t size) {
  // Empty input makes no libcrypto call, so data is not looked at when size is 0.
  if (size > 0) Check(EVP_DigestUpdate(m_ctx, data, size), "update");
}

void Sha256::Reset() { Check(EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr), "restart"); }

Digest Sha256::Finish() {
  Digest digest{};
  unsigned int length = 0;
  Check(EVP_DigestFinal_ex(m_ctx, digest.data(), &length), "final");
  if (length != digest.size()) throw std::runtime_error("SHA-256: digest of unexpected length");
  // A finalised EVP context takes no more updates until it is initialised again.
  Reset();
  return digest;
}

#endif  // CNG on Windows: sha256_cng.cpp

Digest Sha256Of(const void* data, size_t size) {
  Sha256 sha;
  sha.Update(data, size);
  return sha.Finish();
}

bool DigestFromHex(const std::string& hex, Digest* digest) {
  std::string bytes;
  // The length is tested first: 32 bytes need exactly 64 digits.
  if (hex.size() != digest->size() * 2 || !BytesFromHex(hex, &bytes)) return false;
  std::copy(bytes.begin(), bytes.end(), digest->begin());
  return true;
}

// Reads in pieces of 1 MiB. When a read fails, size holds the bytes counted so far and digest is
// left untouched.
bool Sha256OfFile(const std::string& path, Digest* digest, int64_t* size) {
  fileio::SourceFile in;
  if (!in.Open(path, true)) return false;
  Sha256 sha;
  std::vector<uint8_t> buffer(1 << 20);
  *size = 0;
  for (;;) {
    const long n = in.Read(buffer.data(), buffer.size());
    if (n < 0) return false;
    if (n == 0) break;
    sha.Update(buffer.data(), static_cast<size_t>(n));
    *size += n;
  }
  *digest = sha.Finish();
  return true;
}

#ifndef _WIN32
std::string DigestBase64(const Digest& digest) {
  // Four characters for every three bytes, and the closing NUL.
  unsigned char text[4 * ((std::tuple_size<Digest>::value + 2) / 3) + 1];
  // The returned length leaves out the NUL: 32 bytes give 44 characters, and dropping the one '='
  // leaves 43.
  const int length = EVP_EncodeBlock(text, digest.data(), static_cast<int>(digest.size()));
  std::string out(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

bool DigestFromBase64(const std::string& text, Digest* digest) {
  // (4 * 32 + 2) / 3 = 43, so one '=' completes the last group of four.
  constexpr size_t kLength = (4 * std::tuple_size<Digest>::value + 2) / 3;
  if (text.size() != kLength) return false;
  const std::string padded = text + "=";
  // 3 * 44 / 4 = 33 bytes: EVP_DecodeBlock counts the padding as a zero byte, which the copy below
  // leaves behind.
  unsigned char bytes[3 * (kLength + 1) / 4];
  // EVP_DecodeBlock passes over white space and keeps the bits a final
  // character holds beyond the digest: only the text that encodes back to
  // itself is taken.
  if (EVP_DecodeBlock(bytes, reinterpret_cast<const unsigned char*>(padded.data()), static_cast<int>(padded.size())) !=
      static_cast<int>(sizeof bytes)) {
    return false;
  }
  Digest decoded{};
  std::copy(bytes, bytes + decoded.size(), decoded.begin());
  if (DigestBase64(decoded) != text) return false;
  *digest = decoded;
  return true;
}
#endif

}  // namespace vamor
