/*
 * Passes each extracted file through to an inner target while hashing it, and lets the inner
 * commit happen only when size and SHA-256 agree with the manifest. Begin picks the entry to hold
 * the file to, or gathers candidates when no readable name matches; Write hashes and forwards;
 * Commit decides. The taken flags last across files, so members of the same name are matched in
 * turn, while the digest, byte count and candidates belong to the file in hand.
 */
#include "manifest/manifest_extract.h"

namespace vamor {

const char* const kMemberChanged = "its bytes differ from those the manifest records";

ManifestCheckedTarget::ManifestCheckedTarget(ExtractTarget& inner, const Manifest& manifest)
    : m_inner(inner), m_manifest(manifest), m_taken(manifest.members.size(), false) {}

bool ManifestCheckedTarget::Begin(const std::string& gbkName, std::string* why) {
  if (!m_manifest.bundle) {
    if (!gbkName.empty()) {
      *why = "the manifest records a single file, not a bundle";
      return false;
    }
    if (!m_manifest.streamKnown) {
      *why = "the stream line of the damaged manifest cannot be read: the file cannot be checked";
      return false;
    }
    m_expected = m_manifest.stream;
    m_expectedSize = m_manifest.streamSize;
    m_kept = m_manifest.file;
  } else {
    size_t i = 0;
    const auto& members = m_manifest.members;
    while (i < members.size() && (m_taken[i] || !members[i].known || members[i].name != gbkName)) ++i;
    // Abandon leaves the candidates in place, so those of an abandoned file are dropped here.
    m_candidates.clear();
    if (i == members.size()) {
      for (size_t j = 0; j < members.size(); ++j) {
        if (!m_taken[j] && members[j].partly && members[j].NameFits(gbkName)) m_candidates.push_back(j);
      }
      if (m_candidates.empty()) {
        *why = m_manifest.Damaged() ? "no line of the damaged manifest that can be read records a file of this name"
                                    : "the manifest records no file of this name";
        return false;
      }
    } else {
      // Taken already here, not in Commit: even if this file fails its check, the next file of the
      // same name is held to the next member.
      m_taken[i] = true;
      m_expected = m_manifest.members[i].digest;
      m_expectedSize = m_manifest.members[i].size;
      m_kept = m_manifest.members[i].kept;
    }
  }
  m_written = 0;
  m_sha.Reset();
  if (!m_inner.Begin(gbkName, why)) return false;
  // With candidates the mode and time are unknown until the digest picks a member, so Commit calls
  // Keep instead.
  if (m_candidates.empty()) m_inner.Keep(m_kept);
  return true;
}

bool ManifestCheckedTarget::Write(const uint8_t* data, size_t size, std::string* why) {
  m_sha.Update(data, size);
  m_written += static_cast<int64_t>(size);
  return m_inner.Write(data, size, why);
}

bool ManifestCheckedTarget::Commit(std::string* why) {
  const Digest got = m_sha.Finish();
  if (!m_candidates.empty()) {
    const auto& members = m_manifest.members;
    for (size_t j : m_candidates) {
      if (m_taken[j] || members[j].size != m_written || members[j].digest != got) continue;
      m_taken[j] = true;
      m_candidates.clear();
      m_inner.Keep(members[j].kept);
      return m_inner.Commit(why);
    }
    m_candidates.clear();
    m_inner.Abandon();
    *why = kMemberChanged;
    return false;
  }
  if (m_written != m_expectedSize || got != m_expected) {
    m_inner.Abandon();
    *why = kMemberChanged;
    return false;
  }
  return m_inner.Commit(why);
}

void ManifestCheckedTarget::Abandon() { m_inner.Abandon(); }

}  // namespace vamor
