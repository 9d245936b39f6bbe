/*
 * Prepares the digest engine that hashes an observed stream and, after a backup, joins its digests
 * with the TotalSize read back from the first volume into a manifest.
 */
#include "inspect/manifest_writer.h"

#include <cstdio>

#include "inspect/manifest_check.h"
#include "platform/fs.h"

namespace vamor {

StreamDigester::StreamDigester(const std::string& streamPath) : m_engine(std::in_place) {
  platform::File file(platform::OpenRead(streamPath.c_str()));
  // A file that cannot be opened or sought just leaves the engine without an expected size.
  if (file && std::fseek(file.get(), 0, SEEK_END) == 0) m_engine->ExpectStreamSize(std::ftell(file.get()));
}

StreamDigester::StreamDigester(const Manifest& manifest) { m_engine.emplace(PlannedSizes(manifest)); }

bool StreamDigester::MakeManifest(const std::string& base, Manifest* manifest, std::string* why) {
  const std::string first = base + ".VXC";
  platform::File volume(platform::OpenRead(first.c_str()));
  VolumeHeader header{};
  if (!volume || !ReadVolumeHeader(volume.get(), &header)) {
    *why = first + ": the volume just written cannot be read back";
    // Returns before Finish, so a failure leaves manifest untouched.
    return false;
  }
  *manifest = ManifestFromDigests(m_engine->Finish(), header.TotalSize);
  return true;
}

}  // namespace vamor
