#!/usr/bin/env bash
# Builds the Debian packages from this build directory with CPack into
# $VAMOR_DEBS (the packages install.deb_apt installs), and checks them
# without installing: the three names, their control fields and computed
# dependencies, which files each holds (every file in exactly one package),
# the library's symbols, shlibs and ldconfig trigger and the absence of
# maintainer scripts, the vamor inside running, and lintian finding nothing
# at warning level or above.
source "$(dirname "$0")/common.bash"
fresh_scratch
cd "$SCRATCH" || fail "no scratch directory"
rm -rf "$VAMOR_DEBS"
cpack -G DEB --config "$VAMOR_BUILD/CPackConfig.cmake" -B "$SCRATCH/out" >cpack.log 2>&1 || {
  cat cpack.log
  fail "cpack"
}
arch=$(dpkg --print-architecture)
major=${VAMOR_VERSION%%.*}
lib_package=libvamorpub$major
packages=(vamor "$lib_package" libvamorpub-dev)
made=$(find out -maxdepth 1 -name '*.deb' -printf '%f\n' | sort)
wanted=$(for p in "${packages[@]}"; do echo "${p}_${VAMOR_VERSION}_${arch}.deb"; done | sort)
[ "$made" = "$wanted" ] || fail "cpack made $(tr '\n' ' ' <<<"$made"), not $(tr '\n' ' ' <<<"$wanted")"
deb() { echo "out/${1}_${VAMOR_VERSION}_${arch}.deb"; }

# ---- control fields ---------------------------------------------------------
declare -A section=([vamor]=utils [$lib_package]=libs [libvamorpub-dev]=libdevel)
for p in "${packages[@]}"; do
  [ "$(dpkg-deb -f "$(deb "$p")" Package)" = "$p" ] || fail "$p: Package field"
  [ "$(dpkg-deb -f "$(deb "$p")" Version)" = "$VAMOR_VERSION" ] || fail "$p: Version field"
  [ "$(dpkg-deb -f "$(deb "$p")" Architecture)" = "$arch" ] || fail "$p: Architecture field"
  [ "$(dpkg-deb -f "$(deb "$p")" Source)" = vamor ] || fail "$p: Source field"
  [ "$(dpkg-deb -f "$(deb "$p")" Section)" = "${section[$p]}" ] || fail "$p: Section field"
done
# has_depends PACKAGE REGEX: one of PACKAGE's dependencies matches REGEX whole.
has_depends() {
  tr ',' '\n' <<<"$(dpkg-deb -f "$(deb "$1")" Depends)" | sed 's/^ *//' | grep -qxE "$2" ||
    fail "$1: Depends lacks $2: $(dpkg-deb -f "$(deb "$1")" Depends)"
}
# The tool and the development files go with exactly this version of the
# library; what links the C and C++ run-times depends on them as
# dpkg-shlibdeps computed, with versions.
version_re=${VAMOR_VERSION//./\\.}
has_depends vamor "$lib_package \(= $version_re\)"
has_depends libvamorpub-dev "$lib_package \(= $version_re\)"
for p in vamor "$lib_package"; do
  for runtime in libc6 'libstdc\+\+6' libgcc-s1; do
    has_depends "$p" "$runtime \(>= [^)]+\)"
  done
done
if dpkg-deb -f "$(deb "$lib_package")" Depends | grep -q vamor; then
  fail "$lib_package depends on a package of its own source: $(dpkg-deb -f "$(deb "$lib_package")" Depends)"
fi

# ---- files ------------------------------------------------------------------
# Every file and link of a package matches one of its patterns, each pattern
# matches one, and no path is in two packages.
declare -A holds=(
  [vamor]="usr/bin/vamor usr/share/man/man1/vamor.1.gz usr/share/bash-completion/completions/vamor
    usr/share/doc/vamor/copyright usr/share/doc/vamor/changelog.gz usr/share/doc/vamor/VAMOR.md.gz
    usr/share/doc/vamor/FORMATS.md.gz usr/share/doc/vamor/RELIABILITY.md.gz"
  [$lib_package]="usr/lib/*libvamorpub.so.$VAMOR_VERSION usr/lib/*libvamorpub.so.$major
    usr/share/doc/$lib_package/copyright usr/share/doc/$lib_package/changelog.gz"
  [libvamorpub-dev]="usr/include/vamorpub.h usr/lib/*libvamorpub.so usr/lib/*pkgconfig/vamorpub.pc
    usr/lib/*cmake/vamorpub/vamorpubConfig.cmake usr/lib/*cmake/vamorpub/vamorpubConfigVersion.cmake
    usr/lib/*cmake/vamorpub/vamorpubTargets.cmake usr/lib/*cmake/vamorpub/vamorpubTargets-*.cmake
    usr/share/doc/libvamorpub-dev/copyright usr/share/doc/libvamorpub-dev/changelog.gz"
)
for p in "${packages[@]}"; do
  mkdir -p "root/$p" "control/$p"
  dpkg-deb -x "$(deb "$p")" "root/$p"
  dpkg-deb -e "$(deb "$p")" "control/$p"
  (cd "root/$p" && find . ! -type d | sed 's|^\./||' | sort) >"files.$p"
  read -r -a patterns <<<"$(tr '\n' ' ' <<<"${holds[$p]}")"
  while read -r f; do
    matched=
    for pattern in "${patterns[@]}"; do
      # shellcheck disable=SC2053 # a glob pattern on purpose
      if [[ "$f" == $pattern ]]; then matched=1; fi
    done
    [ -n "$matched" ] || fail "$p holds $f, which is not its file"
  done <"files.$p"
  for pattern in "${patterns[@]}"; do
    found=
    while read -r f; do
      # shellcheck disable=SC2053
      if [[ "$f" == $pattern ]]; then found=1; fi
    done <"files.$p"
    [ -n "$found" ] || fail "$p lacks $pattern"
  done
done
shared=$(sort files.* | uniq -d)
[ -z "$shared" ] || fail "files in more than one package: $shared"

# The library is a file, its SONAME link points at it, the development link
# at the SONAME.
real=$(only_file "root/$lib_package" "*/libvamorpub.so.$VAMOR_VERSION")
[ -f "$real" ] && [ ! -L "$real" ] || fail "$real is not the library file"
soname=$(objdump -p "$real" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = "libvamorpub.so.$major" ] || fail "SONAME is '$soname'"
[ "$(readlink "$(dirname "$real")/libvamorpub.so.$major")" = "libvamorpub.so.$VAMOR_VERSION" ] ||
  fail "the SONAME link does not point at the library file"
dev_link=$(only_file "root/libvamorpub-dev" "*/libvamorpub.so")
[ "$(readlink "$dev_link")" = "libvamorpub.so.$major" ] || fail "libvamorpub.so points at $(readlink "$dev_link")"
[ "$(dirname "${dev_link#root/libvamorpub-dev}")" = "$(dirname "${real#root/$lib_package}")" ] ||
  fail "libvamorpub.so is not beside the library"

# What the packages hold is what the sources say.
"root/vamor/usr/bin/vamor" --version | grep -qxF "vamor $VAMOR_VERSION" || fail "vamor --version from the package"
cmp "root/libvamorpub-dev/usr/include/vamorpub.h" "$VAMOR_SOURCE/include/vamorpub.h" || fail "vamorpub.h differs"
for doc in VAMOR FORMATS RELIABILITY; do
  zcat "root/vamor/usr/share/doc/vamor/$doc.md.gz" | cmp - "$VAMOR_SOURCE/docs/$doc.md" ||
    fail "/usr/share/doc/vamor/$doc.md.gz is not docs/$doc.md"
done
for p in "${packages[@]}"; do
  cmp "root/$p/usr/share/doc/$p/copyright" "$VAMOR_SOURCE/packaging/debian/copyright" || fail "$p: copyright"
  # The top entry of the changelog is this version.
  zcat "root/$p/usr/share/doc/$p/changelog.gz" | head -n1 | grep -qF "vamor ($VAMOR_VERSION)" ||
    fail "$p: the changelog's top entry is not $VAMOR_VERSION"
done

# ---- control files of the library -------------------------------------------
# A program linked against the library depends on its package: the shlibs
# entry for the SONAME, and a symbols file that names every function the
# library exports and nothing else.
ctl=control/$lib_package
grep -qxE "libvamorpub $major $lib_package \(>= $version_re\)" "$ctl/shlibs" || fail "shlibs: $(cat "$ctl/shlibs")"
head -n1 "$ctl/symbols" | grep -qxF "libvamorpub.so.$major $lib_package #MINVER#" ||
  fail "symbols: the first line is $(head -n1 "$ctl/symbols")"
declared=$(grep -E '^ ' "$ctl/symbols" | awk '{ print $1 }' | sed 's/@Base$//' | sort)
exported=$(nm -D --defined-only "$real" | awk '{ print $3 }' | sort)
[ -n "$exported" ] || fail "the library exports nothing"
[ "$declared" = "$exported" ] ||
  fail "symbols declares $(tr '\n' ' ' <<<"$declared")but the library exports $(tr '\n' ' ' <<<"$exported")"
if grep -E '^ ' "$ctl/symbols" | grep -vqE "^ [A-Za-z_][A-Za-z0-9_]*@Base [0-9][0-9.]*$"; then
  fail "symbols: a line is not 'NAME@Base VERSION': $(cat "$ctl/symbols")"
fi
# ldconfig runs from dpkg's trigger; no package has a maintainer script.
grep -qxE 'activate-noawait ldconfig' "$ctl/triggers" || fail "$lib_package does not activate the ldconfig trigger"
for p in "${packages[@]}"; do
  for script in preinst postinst prerm postrm config; do
    [ ! -e "control/$p/$script" ] || fail "$p has a $script: $(cat "control/$p/$script")"
  done
  if [ "$p" != "$lib_package" ] && [ -e "control/$p/triggers" ]; then
    fail "$p has triggers without a library: $(cat "control/$p/triggers")"
  fi
done

# ---- lintian ----------------------------------------------------------------
# A build directory configured for /usr/local has the plain lib/ as its
# library directory; its packages then put vamorpub.pc where a cross build
# does not look, which lintian reports. make package configures for /usr and
# its packages use the multiarch directory, where lintian has nothing to say.
if command -v lintian >/dev/null; then
  suppress=()
  if [ "$VAMOR_LIBDIR" = lib ]; then
    suppress=(--suppress-tags pkg-config-unavailable-for-cross-compilation)
    echo "lintian: the library directory is lib/, not the multiarch one: ${suppress[*]}"
  fi
  lintian --fail-on warning --tag-display-limit 0 "${suppress[@]}" out/*.deb >lintian.log 2>&1 || {
    cat lintian.log
    fail "lintian reports warnings or errors"
  }
  cat lintian.log
fi

mkdir -p "$VAMOR_DEBS"
cp out/*.deb "$VAMOR_DEBS/"
echo "deb_package: ok ($(tr '\n' ' ' <<<"$made"))"
