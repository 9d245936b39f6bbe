# Shared by the install tests. The test's environment gives:
#   VAMOR_BUILD    the build directory      VAMOR_SOURCE  the source tree
#   VAMOR_VERSION  the project's version    SCRATCH       a directory of this test's own
#   VAMOR_PREFIX   where install.prefix installs (the fixture of the other tests)
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A fresh scratch directory; the library's temporary files go there too.
fresh_scratch() {
  rm -rf "$SCRATCH"
  mkdir -p "$SCRATCH/tmp"
  export TMPDIR="$SCRATCH/tmp"
}

# The first and only path under $1 that matches the pattern $2.
only_file() {
  local found
  found=$(find "$1" -path "$2" | sort)
  [ -n "$found" ] || fail "nothing under $1 matches $2"
  [ "$(wc -l <<<"$found")" = 1 ] || fail "more than one match for $2 under $1: $found"
  printf '%s\n' "$found"
}
