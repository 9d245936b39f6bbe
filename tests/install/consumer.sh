#!/usr/bin/env bash
# Builds tests/install/consumer.c against the installed library, through
# pkg-config (consumer.sh pkg-config) or find_package (consumer.sh
# find-package), and runs it. The library is the one install.prefix put
# under $VAMOR_PREFIX, found there through PKG_CONFIG_PATH, a run path and
# CMAKE_PREFIX_PATH; with a second argument "system" it is the one the
# Debian packages installed under /usr, found by the tools' own search paths
# alone and loaded by the dynamic linker without a run path.
source "$(dirname "$0")/common.bash"
fresh_scratch
here="$(cd "$(dirname "$0")" && pwd)"
where=${2:-prefix}
case "$where" in
  prefix) prefix=$VAMOR_PREFIX ;;
  system)
    prefix=/usr
    unset PKG_CONFIG_PATH CMAKE_PREFIX_PATH
    ;;
  *) fail "usage: consumer.sh pkg-config|find-package [prefix|system]" ;;
esac
case "${1:-}" in
  pkg-config)
    run_path=()
    if [ "$where" = prefix ]; then
      pc=$(dirname "$(only_file "$VAMOR_PREFIX" "*/pkgconfig/vamorpub.pc")")
      export PKG_CONFIG_PATH="$pc"
    fi
    [ "$(pkg-config --modversion vamorpub)" = "$VAMOR_VERSION" ] || fail "pkg-config --modversion"
    libdir=$(pkg-config --variable=libdir vamorpub)
    [[ "$libdir" == "$prefix"/* ]] || fail "pkg-config finds a vamorpub.pc whose libdir is $libdir, not under $prefix"
    if [ "$where" = prefix ]; then run_path=("-Wl,-rpath,$libdir"); fi
    # Word splitting wanted: the flags are lists.
    # shellcheck disable=SC2046,SC2086
    cc -std=c99 -Wall -Wextra -Werror ${CONSUMER_CFLAGS:-} -o "$SCRATCH/consumer" "$here/consumer.c" \
      $(pkg-config --cflags --libs vamorpub) "${run_path[@]}" ||
      fail "building with pkg-config"
    ;;
  find-package)
    search=()
    if [ "$where" = prefix ]; then search=("-DCMAKE_PREFIX_PATH=$VAMOR_PREFIX"); fi
    cmake -S "$here/consumer" -B "$SCRATCH/build" -G Ninja "${search[@]}" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="${CONSUMER_CFLAGS:-}" >"$SCRATCH/configure.log" || {
      cat "$SCRATCH/configure.log"
      fail "configuring with find_package(vamorpub)"
    }
    found=$(sed -n 's/^vamorpub_DIR:PATH=//p' "$SCRATCH/build/CMakeCache.txt")
    [[ "$found" == "$prefix"/* ]] || fail "find_package(vamorpub) finds $found, not a package under $prefix"
    cmake --build "$SCRATCH/build" >"$SCRATCH/build.log" || {
      cat "$SCRATCH/build.log"
      fail "building with vamorpub::vamorpub"
    }
    cp "$SCRATCH/build/consumer" "$SCRATCH/consumer"
    ;;
  *) fail "usage: consumer.sh pkg-config|find-package [prefix|system]" ;;
esac
# The library it runs with is the installed one (/lib may be a link to
# /usr/lib, so the paths are compared resolved).
loaded=$(ldd "$SCRATCH/consumer" | awk -v so="libvamorpub.so.${VAMOR_VERSION%%.*}" '$1 == so { print $3 }')
[ -n "$loaded" ] && [[ "$(readlink -f "$loaded")" == "$(readlink -f "$prefix")"/* ]] ||
  fail "the consumer does not load the installed library: $(ldd "$SCRATCH/consumer")"
if [ "$where" = system ] && readelf -d "$SCRATCH/consumer" | grep -E 'RPATH|RUNPATH'; then
  fail "the consumer built against the system's library carries a run path"
fi
mkdir -p "$SCRATCH/work"
"$SCRATCH/consumer" "$SCRATCH/work"
