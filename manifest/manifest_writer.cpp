#include "manifest/manifest_writer.h"

#include <cstdio>

#include "manifest/manifest_check.h"
#include "platform/fs.h"

namespace vamor {
namespace {

// The one place that decides whether the digest of the whole stream is
// taken: the manifest lists it, for a bundle as for a single file.
constexpr WholeStream kWholeStream = WholeStream::kDigested;

}  // namespace

StreamDigester::StreamDigester(int64_t streamSize) : m_engine(std::in_place, kWholeStream) {
  m_engine->ExpectStreamSize(streamSize);
}

StreamDigester::StreamDigester(const Manifest& manifest) { m_engine.emplace(PlannedSizes(manifest), kWholeStream); }

bool StreamDigester::MakeManifest(const std::string& base, Manifest* manifest, std::string* why) {
  const std::string first = base + ".VXC";
  platform::File volume(platform::OpenRead(first.c_str()));
  VolumeHeader header{};
  if (!volume || !ReadVolumeHeader(volume.get(), &header)) {
    *why = first + ": the volume just written cannot be read back";
    return false;
  }
  *manifest = ManifestFromDigests(m_engine->Finish(), header.TotalSize);
  return true;
}

}  // namespace vamor
