/*
 * Fills a Failure from the facts passed in; the rest keep their defaults, so offset and
 * moreVolumes stay -1.
 */
#include "platform/ui.h"

#include <cstring>

namespace vamor {

Failure MakeFailure(Direction direction, FailureStage stage, int result, int volume, const char* path,
                    int systemError) {
  Failure failure;
  failure.direction = direction;
  failure.stage = stage;
  failure.result = result;
  failure.volume = volume;
  failure.systemError = systemError;
  if (path) {
    // A path of 520 bytes or more keeps its first 519.
    std::strncpy(failure.path, path, sizeof failure.path - 1);
    failure.path[sizeof failure.path - 1] = '\0';
  }
  return failure;
}

}  // namespace vamor
