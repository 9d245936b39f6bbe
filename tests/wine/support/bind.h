// A typed pointer to an export, cast through void* (a direct cast from
// FARPROC trips -Wcast-function-type).
#pragma once

#include "support/host.h"

namespace host {

template <typename Fn>
Fn Bind(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(Export(name)));
}

}  // namespace host
