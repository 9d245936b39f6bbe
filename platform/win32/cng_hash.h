// A running hash of CNG (bcrypt.dll), for the digests that libcrypto gives
// on POSIX: SHA-256 of the manifest, MD5 of the recovery files.
#pragma once

#include <cstddef>
#include <cstdint>

// Made by CngHashNew; what the digest classes hold on Windows.
struct CngHash;

namespace vamor::platform {

// algorithm: L"SHA256" or L"MD5". Throws std::runtime_error when CNG
// cannot make one.
CngHash* CngHashNew(const wchar_t* algorithm);
CngHash* CngHashCopy(const CngHash* other);
void CngHashFree(CngHash* hash);
void CngHashUpdate(CngHash* hash, const void* data, size_t size);
// The digest (size bytes) of everything given; the hash then starts over.
void CngHashFinish(CngHash* hash, uint8_t* digest, size_t size);

}  // namespace vamor::platform
