#include "manifest/manifest_writer.h"

#include <cstdio>

#include "manifest/manifest_check.h"
#include "platform/fs.h"

namespace vamor {
namespace {

// The one place that decides whether the digest of the whole stream is
// taken: the manifest lists it for a single file (and a manifest of format
// 1 for a bundle too); a bundle's entries are covered by its member lines
// and its volume lines.
WholeStream WholeStreamFor(bool bundle) { return bundle ? WholeStream::kSkipped : WholeStream::kDigested; }

}  // namespace

StreamDigester::StreamDigester(int64_t streamSize, bool bundle)
    : m_engine(std::in_place, WholeStreamFor(bundle)), m_bundle(bundle) {
  m_engine->ExpectStreamSize(streamSize);
}

StreamDigester::StreamDigester(const Manifest& manifest) {
  m_bundle = !manifest.HasStreamDigest();
  m_engine.emplace(PlannedSizes(manifest), WholeStreamFor(m_bundle));
}

bool StreamDigester::MakeManifest(const std::string& base, Manifest* manifest, std::string* why) {
  const std::string first = base + ".VXC";
  platform::File volume(platform::OpenRead(first.c_str()));
  VolumeHeader header{};
  if (!volume || !ReadVolumeHeader(volume.get(), &header)) {
    *why = first + ": the volume just written cannot be read back";
    return false;
  }
  *manifest = ManifestFromDigests(m_engine->Finish(), header.TotalSize);
  if (m_bundle && manifest->HasStreamDigest()) {
    // Not read as the bundle it was written as: no digest of the whole
    // stream was taken, and none is made up.
    *why = first + ": the stream written does not read back as the folder's bundle";
    return false;
  }
  return true;
}

bool RecordAttributes(const std::vector<FileAttributes>& files, bool folder, Manifest* manifest) {
  if (!folder && manifest->bundle) return files.size() == 1;
  if (folder != manifest->bundle || files.size() != (folder ? manifest->members.size() : 1)) return false;
  for (size_t i = 0; i < files.size(); ++i) {
    FileAttributes kept = files[i];
    if (kept.mode) *kept.mode &= 07777;
    if (kept.mtime && (*kept.mtime > kMaxRecordedTime || *kept.mtime < -kMaxRecordedTime)) kept.mtime.reset();
    (manifest->bundle ? manifest->members[i].kept : manifest->file) = kept;
  }
  return true;
}

}  // namespace vamor
