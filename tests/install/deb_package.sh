#!/usr/bin/env bash
# Builds the Debian package from this build directory with CPack, unpacks it
# with dpkg-deb -x and runs the vamor inside; checks its control fields, its
# files and, when lintian is there, that lintian finds no error.
source "$(dirname "$0")/common.bash"
fresh_scratch
cd "$SCRATCH" || fail "no scratch directory"
cpack -G DEB --config "$VAMOR_BUILD/CPackConfig.cmake" -B "$SCRATCH/out" >cpack.log 2>&1 || {
  cat cpack.log
  fail "cpack"
}
deb=$(only_file out "out/vamor_${VAMOR_VERSION}_*.deb")
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "vamor_${VAMOR_VERSION}_${arch}.deb" ] || fail "package file name $(basename "$deb")"

[ "$(dpkg-deb -f "$deb" Package)" = vamor ] || fail "Package field"
[ "$(dpkg-deb -f "$deb" Version)" = "$VAMOR_VERSION" ] || fail "Version field"
depends=$(dpkg-deb -f "$deb" Depends)
# Computed by dpkg-shlibdeps: the C and C++ run-times, with versions.
for lib in libc6 libstdc++6 libgcc-s1; do
  tr ',' '\n' <<<"$depends" | grep -qE "^ ?${lib//+/\\+} \(>= [^)]+\)$" || fail "Depends lacks $lib: $depends"
done

dpkg-deb -x "$deb" root
"root/usr/bin/vamor" --version | grep -qxF "vamor $VAMOR_VERSION" || fail "vamor --version from the package"
dpkg-deb -c "$deb" >contents
for path in ./usr/bin/vamor ./usr/include/vamorpub.h ./usr/share/man/man1/vamor.1.gz \
  ./usr/share/bash-completion/completions/vamor ./usr/share/doc/vamor/copyright \
  ./usr/share/doc/vamor/changelog.gz; do
  grep -qE " $path( |$)" contents || fail "the package lacks $path"
done
for name in "libvamorpub.so.$VAMOR_VERSION" "libvamorpub.so.${VAMOR_VERSION%%.*} -> " "pkgconfig/vamorpub.pc" \
  "cmake/vamorpub/vamorpubConfig.cmake"; do
  grep -qF "$name" contents || fail "the package lacks $name"
done
# The top entry of the changelog is this version.
zcat root/usr/share/doc/vamor/changelog.gz | head -n1 | grep -qF "vamor ($VAMOR_VERSION)" ||
  fail "the changelog's top entry is not $VAMOR_VERSION"
# The library's shlibs entry lets packages that link it depend on this one.
mkdir control
dpkg-deb -e "$deb" control
grep -qE "^libvamorpub ${VAMOR_VERSION%%.*} vamor \(>= $VAMOR_VERSION\)" control/shlibs || fail "shlibs: $(cat control/shlibs)"

if command -v lintian >/dev/null; then
  lintian --fail-on error --tag-display-limit 0 "$deb" >lintian.log 2>&1 || {
    cat lintian.log
    fail "lintian reports errors"
  }
  cat lintian.log
fi
echo "deb_package: ok ($(basename "$deb"))"
