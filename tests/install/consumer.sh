#!/usr/bin/env bash
# Builds tests/install/consumer.c against the installed library, through
# pkg-config (consumer.sh pkg-config) or find_package (consumer.sh
# find-package), and runs it.
source "$(dirname "$0")/common.bash"
fresh_scratch
here="$(cd "$(dirname "$0")" && pwd)"
case "${1:-}" in
  pkg-config)
    pc=$(dirname "$(only_file "$VAMOR_PREFIX" "*/pkgconfig/vamorpub.pc")")
    export PKG_CONFIG_PATH="$pc"
    [ "$(pkg-config --modversion vamorpub)" = "$VAMOR_VERSION" ] || fail "pkg-config --modversion"
    # Word splitting wanted: the flags are lists.
    # shellcheck disable=SC2046,SC2086
    cc -std=c99 -Wall -Wextra -Werror ${CONSUMER_CFLAGS:-} -o "$SCRATCH/consumer" "$here/consumer.c" \
      $(pkg-config --cflags --libs vamorpub) -Wl,-rpath,"$(pkg-config --variable=libdir vamorpub)" ||
      fail "building with pkg-config"
    ;;
  find-package)
    cmake -S "$here/consumer" -B "$SCRATCH/build" -G Ninja -DCMAKE_PREFIX_PATH="$VAMOR_PREFIX" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="${CONSUMER_CFLAGS:-}" >"$SCRATCH/configure.log" || {
      cat "$SCRATCH/configure.log"
      fail "configuring with find_package(vamorpub)"
    }
    cmake --build "$SCRATCH/build" >"$SCRATCH/build.log" || {
      cat "$SCRATCH/build.log"
      fail "building with vamorpub::vamorpub"
    }
    cp "$SCRATCH/build/consumer" "$SCRATCH/consumer"
    ;;
  *) fail "usage: consumer.sh pkg-config|find-package" ;;
esac
# The library it runs with is the installed one.
ldd "$SCRATCH/consumer" | grep -F "$VAMOR_PREFIX/" | grep -q libvamorpub.so.1 ||
  fail "the consumer does not load the installed library: $(ldd "$SCRATCH/consumer")"
mkdir -p "$SCRATCH/work"
"$SCRATCH/consumer" "$SCRATCH/work"
