// SHA-256 through libcrypto's EVP interface (CNG's on Windows,
// sha256_cng.cpp): one running digest, and the hexadecimal form the
// coreutils checksum tools print.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/hex.h"

#ifdef _WIN32
struct CngHash;
#else
struct evp_md_ctx_st;
#endif

namespace vamor {

using Digest = std::array<uint8_t, 32>;

class Sha256 {
 public:
  Sha256();  // throws std::runtime_error when the system cannot set one up
  ~Sha256();
  Sha256(const Sha256& other);  // the same bytes hashed so far
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, size_t size);
  // Forgets what was given so far.
  void Reset();
  // The digest of everything given; the object then starts over.
  Digest Finish();

 private:
#ifdef _WIN32
  CngHash* m_ctx;
#else
  evp_md_ctx_st* m_ctx;
#endif
};

Digest Sha256Of(const void* data, size_t size);
// The digest and the size of the file at path; false when it cannot be
// read whole.
bool Sha256OfFile(const std::string& path, Digest* digest, int64_t* size);

// 64 lower-case hex digits, as sha256sum prints them.
inline std::string DigestHex(const Digest& digest) { return HexOf(digest.data(), digest.size()); }
// Takes exactly 64 hex digits; false for anything else.
bool DigestFromHex(const std::string& hex, Digest* digest);

// 43 characters of base64 (RFC 4648, the standard alphabet) without the
// closing '=': the compact form of the manifest's member lines.
std::string DigestBase64(const Digest& digest);
// Takes exactly what DigestBase64 writes; false for anything else.
bool DigestFromBase64(const std::string& text, Digest* digest);

}  // namespace vamor
