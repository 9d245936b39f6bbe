// SHA-256 on Windows: CNG (bcrypt.dll) behind the interface libcrypto
// serves on POSIX (sha256.cpp holds the rest).
#include "manifest/sha256.h"
#include "platform/win32/cng_hash.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <tuple>

namespace vamor {

Sha256::Sha256() : m_ctx(platform::CngHashNew(L"SHA256")) {}

Sha256::Sha256(const Sha256& other) : m_ctx(platform::CngHashCopy(other.m_ctx)) {}

Sha256::~Sha256() { platform::CngHashFree(m_ctx); }

void Sha256::Update(const void* data, size_t size) {
  if (size > 0) platform::CngHashUpdate(m_ctx, data, size);
}

void Sha256::Reset() {
  Digest ignored{};
  platform::CngHashFinish(m_ctx, ignored.data(), ignored.size());
}

Digest Sha256::Finish() {
  Digest digest{};
  platform::CngHashFinish(m_ctx, digest.data(), digest.size());
  return digest;
}

// Base64 through crypt32's conversions (libcrypto's EVP ones on POSIX).
std::string DigestBase64(const Digest& digest) {
  char text[4 * ((std::tuple_size<Digest>::value + 2) / 3) + 1];
  DWORD length = sizeof text;
  if (!CryptBinaryToStringA(digest.data(), static_cast<DWORD>(digest.size()), CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF,
                            text, &length)) {
    return std::string();
  }
  std::string out(text, length);
  while (!out.empty() && (out.back() == '=' || out.back() == '\0')) out.pop_back();
  return out;
}

bool DigestFromBase64(const std::string& text, Digest* digest) {
  constexpr size_t kLength = (4 * std::tuple_size<Digest>::value + 2) / 3;
  if (text.size() != kLength) return false;
  const std::string padded = text + "=";
  BYTE bytes[std::tuple_size<Digest>::value + 2];
  DWORD size = sizeof bytes;
  if (!CryptStringToBinaryA(padded.data(), static_cast<DWORD>(padded.size()), CRYPT_STRING_BASE64, bytes, &size,
                            nullptr, nullptr) ||
      size != std::tuple_size<Digest>::value) {
    return false;
  }
  Digest decoded{};
  std::copy(bytes, bytes + decoded.size(), decoded.begin());
  // Only the text that encodes back to itself is taken (white space, and
  // bits a final character holds beyond the digest, are not).
  if (DigestBase64(decoded) != text) return false;
  *digest = decoded;
  return true;
}

}  // namespace vamor
