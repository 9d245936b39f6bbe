// The digests of the PAR2 format: MD5 (libcrypto's EVP; CNG's on Windows,
// md5_cng.cpp) and the CRC-32 of
// zlib (the CCITT polynomial, as in Ethernet and PKZIP).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#ifdef _WIN32
struct CngHash;
#else
struct evp_md_ctx_st;
#endif

namespace vamor::recovery {

using Md5Digest = std::array<uint8_t, 16>;

class Md5 {
 public:
  Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;
  ~Md5();
  void Update(const void* data, size_t size);
  Md5Digest Final();  // and starts again
  // The digest of what was given and then zeros zero bytes; this hash goes
  // on as it was.
  Md5Digest DigestWithZeros(uint64_t zeros) const;
  // other becomes a copy of this hash.
  void CopyInto(Md5& other) const;

  static Md5Digest Of(const void* data, size_t size);

 private:
#ifdef _WIN32
  CngHash* m_ctx;
#else
  evp_md_ctx_st* m_ctx;
#endif
};

uint32_t Crc32(const void* data, size_t size);

std::string HexOf(const Md5Digest& digest);

}  // namespace vamor::recovery
