#include "inspect/manifest_writer.h"

#include "archive/volume_path.h"
#include "inspect/manifest_check.h"
#include "platform/fs.h"

namespace vamor {

StreamDigester::StreamDigester(const Manifest& manifest) { m_engine.emplace(PlannedSizes(manifest)); }

bool StreamDigester::MakeManifest(const std::string& base, Manifest* manifest, std::string* why) {
  VolumePath path;
  path.Begin(base.c_str());
  int32_t totalSize = 0;
  for (int place = 1;; ++place) {
    VolumeHeader header{};
    bool headerRead = false;
    if (!HashVolumeFile(*m_engine, path.c_str(), &header, &headerRead) || !headerRead) {
      *why = std::string(path.c_str()) + ": the volume just written cannot be read back";
      return false;
    }
    if (place == 1) totalSize = header.TotalSize;
    if (header.MoreVolumes == 0) break;
    path.Advance(place);
  }
  *manifest = ManifestFromDigests(m_engine->Finish(), totalSize);
  return true;
}

}  // namespace vamor
