// Digests taken on the road itself: an observer of the stream that the
// backup reads or the restore expands, feeding a DigestEngine, so that the
// hashing runs beside the coding on a thread of its own instead of in a
// second reading of the set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inspect/digest_engine.h"
#include "inspect/manifest.h"
#include "pipeline/pipeline.h"

namespace vamor {

class StreamDigester final : public pipeline::Observer {
 public:
  // Members followed from the stream (a backup), or where a manifest's
  // sizes put them (a restore held to it).
  StreamDigester() : m_engine(std::in_place) {}
  explicit StreamDigester(const Manifest& manifest);

  void Observe(const uint8_t* bytes, size_t count) override { m_engine->Stream(bytes, count); }

  // After a backup wrote its volumes at base: the volume files hashed as
  // they are on disk, and the set's manifest. False, with why, when a
  // volume cannot be read.
  bool MakeManifest(const std::string& base, Manifest* manifest, std::string* why);
  // After a restore: the stream's digests, to be held to the manifest.
  StreamDigests Finish() { return m_engine->Finish(); }

 private:
  std::optional<DigestEngine> m_engine;
};

}  // namespace vamor
