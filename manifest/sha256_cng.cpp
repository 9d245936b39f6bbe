// SHA-256 on Windows: CNG (bcrypt.dll) behind the interface libcrypto
// serves on POSIX (sha256.cpp holds the rest).
#include "manifest/sha256.h"
#include "platform/win32/cng_hash.h"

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

}  // namespace vamor
