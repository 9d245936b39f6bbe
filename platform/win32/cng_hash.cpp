/*
 * Keeps a CNG algorithm provider and one running hash together behind a pointer that the caller
 * releases with CngHashFree. Making and copying each open a provider of their own; finishing swaps
 * the spent hash for a fresh one.
 */
#include "platform/win32/cng_hash.h"

#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>
#include <string>

struct CngHash {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // Not copied: the string must outlive the handle, since CngHashCopy reopens the provider by it.
  const wchar_t* name = nullptr;
};

namespace vamor::platform {
namespace {

void Check(NTSTATUS status, const char* what) {
  if (status < 0) throw std::runtime_error(std::string("CNG: ") + what + " failed");
}

void Open(CngHash* h, const wchar_t* algorithm) {
  h->name = algorithm;
  Check(BCryptOpenAlgorithmProvider(&h->algorithm, algorithm, nullptr, 0), "opening the hash algorithm");
}

}  // namespace

CngHash* CngHashNew(const wchar_t* algorithm) {
  CngHash* h = new CngHash;
  try {
    Open(h, algorithm);
    Check(BCryptCreateHash(h->algorithm, &h->hash, nullptr, 0, nullptr, 0, 0), "making a hash");
  } catch (...) {
    // Members not yet made are still null, so a half-built handle can be freed.
    CngHashFree(h);
    throw;
  }
  return h;
}

CngHash* CngHashCopy(const CngHash* other) {
  CngHash* h = new CngHash;
  try {
    Open(h, other->name);
    Check(BCryptDuplicateHash(other->hash, &h->hash, nullptr, 0, 0), "copying a hash");
  } catch (...) {
    CngHashFree(h);
    throw;
  }
  return h;
}

void CngHashFree(CngHash* h) {
  if (!h) return;
  if (h->hash) BCryptDestroyHash(h->hash);
  if (h->algorithm) BCryptCloseAlgorithmProvider(h->algorithm, 0);
  delete h;
}

void CngHashUpdate(CngHash* h, const void* data, size_t size) {
  auto* p = static_cast<PUCHAR>(const_cast<void*>(data));
  while (size > 0) {
    // ULONG has 32 bits, so large input goes in pieces: 3 GiB takes three calls.
    const ULONG take = size > (1u << 30) ? (1u << 30) : static_cast<ULONG>(size);
    Check(BCryptHashData(h->hash, p, take, 0), "hashing");
    p += take;
    size -= take;
  }
}

void CngHashFinish(CngHash* h, uint8_t* digest, size_t size) {
  Check(BCryptFinishHash(h->hash, digest, static_cast<ULONG>(size), 0), "finishing a hash");
  BCryptDestroyHash(h->hash);
  // Null before the next call, which may throw: CngHashFree must not destroy the old hash again.
  h->hash = nullptr;
  Check(BCryptCreateHash(h->algorithm, &h->hash, nullptr, 0, nullptr, 0, 0), "making a hash");
}

}  // namespace vamor::platform
