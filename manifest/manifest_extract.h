// Extraction held to the manifest: a target that lets a file into place
// only when its bytes have the digest the manifest records for it, so that
// salvage writes exactly the files whose own checksum matches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "manifest/manifest.h"
#include "unpack/extract_target.h"

namespace vamor {

extern const char* const kMemberChanged;  // "its bytes differ from those the manifest records"

class ManifestCheckedTarget final : public ExtractTarget {
 public:
  // inner does the writing; manifest outlives the target.
  ManifestCheckedTarget(ExtractTarget& inner, const Manifest& manifest);

  // A member is looked up by its name (the first of that name not taken
  // yet); the one file of a single-file set is held to the stream's digest.
  // A name no line records may still be that of a member whose line gives
  // its digest but not its whole name: the file is then held to those of
  // such members its name can be, and taken as the first whose size and
  // digest its bytes have. The inner target is given the mode and time the
  // manifest records.
  bool Begin(const std::string& gbkName, std::string* why) override;
  bool Write(const uint8_t* data, size_t size, std::string* why) override;
  bool Commit(std::string* why) override;
  void Abandon() override;

 private:
  ExtractTarget& m_inner;
  const Manifest& m_manifest;
  std::vector<bool> m_taken;
  std::vector<size_t> m_candidates;  // members the file begun may be, when its name is in no line
  Digest m_expected{};
  int64_t m_expectedSize = 0;
  FileAttributes m_kept;
  int64_t m_written = 0;
  Sha256 m_sha;
};

}  // namespace vamor
