// MD5 on Windows: CNG (bcrypt.dll) behind the interface libcrypto serves
// on POSIX (checksums.cpp).
#include "platform/win32/cng_hash.h"
#include "recovery/checksums.h"

namespace vamor::recovery {

Md5::Md5() : m_ctx(platform::CngHashNew(L"MD5")) {}

Md5::~Md5() { platform::CngHashFree(m_ctx); }

void Md5::Update(const void* data, size_t size) {
  if (size > 0) platform::CngHashUpdate(m_ctx, data, size);
}

Md5Digest Md5::Final() {
  Md5Digest digest{};
  platform::CngHashFinish(m_ctx, digest.data(), digest.size());
  return digest;
}

void Md5::CopyInto(Md5& other) const {
  CngHash* copy = platform::CngHashCopy(m_ctx);
  platform::CngHashFree(other.m_ctx);
  other.m_ctx = copy;
}

Md5Digest Md5::Of(const void* data, size_t size) {
  Md5 md5;
  md5.Update(data, size);
  return md5.Final();
}

}  // namespace vamor::recovery
