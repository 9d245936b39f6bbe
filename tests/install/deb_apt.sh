#!/usr/bin/env bash
# Installs the Debian packages install.deb_package made ($VAMOR_DEBS) on this
# machine as the README says (apt install ./build/*.deb), uses them, and
# removes them with dpkg -r: the tool, man page and completion in place, the
# linker's cache knowing the library (the ldconfig trigger ran), the sample
# program built against libvamorpub-dev through pkg-config and through
# find_package with nothing but the system's search paths, a program linked
# against the library depending on libvamorpub1 as dpkg-shlibdeps computes
# it, and running with only libvamorpub1 installed; after the removal
# nothing of the packages is left. Needs root; a machine that already has
# one of the packages is left alone (the test is skipped). The packages are
# removed however the test ends.
source "$(dirname "$0")/common.bash"
fresh_scratch
here="$(cd "$(dirname "$0")" && pwd)"
skip() {
  echo "SKIPPED: $*"
  exit 77
}
[ "$(id -u)" = 0 ] || skip "installing packages needs root"
for tool in apt-get dpkg dpkg-query dpkg-shlibdeps ldconfig; do
  command -v "$tool" >/dev/null || skip "no $tool on this machine"
done

major=${VAMOR_VERSION%%.*}
lib_package=libvamorpub$major
packages=(vamor "$lib_package" libvamorpub-dev)
arch=$(dpkg --print-architecture)
debs=()
for p in "${packages[@]}"; do
  debs+=("$VAMOR_DEBS/${p}_${VAMOR_VERSION}_${arch}.deb")
  [ -f "${debs[-1]}" ] || fail "no ${debs[-1]} (install.deb_package makes it)"
done

# status PACKAGE: dpkg's state of it, not-installed when dpkg has no record.
status() { dpkg-query -W -f '${db:Status-Status}' "$1" 2>/dev/null || echo not-installed; }
for p in "${packages[@]}"; do
  case "$(status "$p")" in
    not-installed | config-files) ;;
    *) skip "$p is already on this machine ($(status "$p")); not touching it" ;;
  esac
done

# dpkg ACTION PACKAGE..., waiting while another dpkg or apt holds the lock.
dpkg_locked() {
  local attempt
  for attempt in $(seq 30); do
    if dpkg "$@" >"$SCRATCH/dpkg.log" 2>&1; then return 0; fi
    grep -qi 'lock' "$SCRATCH/dpkg.log" || {
      cat "$SCRATCH/dpkg.log" >&2
      return 1
    }
    echo "dpkg is locked by another process; attempt $attempt of 30" >&2
    sleep 5
  done
  cat "$SCRATCH/dpkg.log" >&2
  return 1
}
remove() { dpkg_locked -r "$@"; }
# Whatever the test leaves of the packages, configuration too, is purged.
cleanup() {
  local left=() p
  for p in libvamorpub-dev vamor "$lib_package"; do
    [ "$(status "$p")" = not-installed ] || left+=("$p")
  done
  if [ ${#left[@]} -gt 0 ]; then
    echo "purging what the test installed: ${left[*]}" >&2
    dpkg_locked -P "${left[@]}" || echo "could not purge ${left[*]}" >&2
  fi
}
# removed PACKAGE: dpkg -r took it away; only a package with configuration
# files may keep them (config-files).
removed() {
  local state
  state=$(status "$1")
  [ "$state" = not-installed ] && return 0
  [ "$state" = config-files ] && dpkg-deb --info "$VAMOR_DEBS/${1}_${VAMOR_VERSION}_${arch}.deb" conffiles >/dev/null 2>&1
}
trap cleanup EXIT

# ---- install ------------------------------------------------------------------
apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=300 "${debs[@]}" >"$SCRATCH/apt.log" 2>&1 || {
  cat "$SCRATCH/apt.log"
  fail "apt-get install ${debs[*]}"
}
for p in "${packages[@]}"; do
  [ "$(status "$p")" = installed ] || fail "$p is $(status "$p") after apt-get install"
  [ "$(dpkg-query -W -f '${Version}' "$p")" = "$VAMOR_VERSION" ] || fail "$p: installed version"
done
# Every path the packages hold, from the packages themselves.
for deb in "${debs[@]}"; do
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^$'
done | sort -u >"$SCRATCH/paths"

[ "$(/usr/bin/vamor --version)" = "vamor $VAMOR_VERSION" ] || fail "/usr/bin/vamor --version"
if command -v man >/dev/null; then
  [ "$(man -w vamor)" = /usr/share/man/man1/vamor.1.gz ] || fail "man -w vamor: $(man -w vamor 2>&1)"
fi
bash -c 'source /usr/share/bash-completion/completions/vamor && complete -p vamor' | grep -q -- '-F _vamor' ||
  fail "the installed completion does not register for vamor"
zcat /usr/share/doc/vamor/VAMOR.md.gz | cmp - "$VAMOR_SOURCE/docs/VAMOR.md" || fail "/usr/share/doc/vamor/VAMOR.md.gz"
# No maintainer script ran ldconfig; the trigger did, at the end of the run.
cached=$(ldconfig -p | awk -v so="libvamorpub.so.$major" '$1 == so { print $NF }')
[ -n "$cached" ] || fail "the linker's cache does not know libvamorpub.so.$major"
packaged=$(dpkg -L "$lib_package" | grep -E "/libvamorpub\.so\.$major\$")
[ "$(readlink -f "$cached")" = "$(readlink -f "$packaged")" ] || fail "the cache's $cached is not $lib_package's $packaged"

# ---- build against libvamorpub-dev ----------------------------------------------
for how in pkg-config find-package; do
  SCRATCH=$SCRATCH/$how bash "$here/consumer.sh" "$how" system || fail "the sample built with $how"
done
# A package of a program linked against the library gets a dependency on
# libvamorpub1 from its symbols file.
mkdir -p "$SCRATCH/shlibdeps/debian"
printf 'Source: consumer\n\nPackage: consumer\nArchitecture: any\n' >"$SCRATCH/shlibdeps/debian/control"
depends=$(cd "$SCRATCH/shlibdeps" && dpkg-shlibdeps -O "$SCRATCH/pkg-config/consumer" 2>&1) ||
  fail "dpkg-shlibdeps: $depends"
tr ',' '\n' <<<"${depends#shlibs:Depends=}" | sed 's/^ *//' | grep -qxE "$lib_package \(>= ${VAMOR_VERSION//./\\.}\)" ||
  fail "a program linked against the library gets: $depends"

# ---- only the library -------------------------------------------------------------
remove libvamorpub-dev vamor || fail "dpkg -r libvamorpub-dev vamor"
for p in libvamorpub-dev vamor; do
  removed "$p" || fail "$p is $(status "$p") after dpkg -r"
done
[ "$(status "$lib_package")" = installed ] || fail "$lib_package went with the others"
for gone in /usr/bin/vamor /usr/include/vamorpub.h; do
  [ ! -e "$gone" ] || fail "$gone is still there"
done
for how in pkg-config find-package; do
  mkdir -p "$SCRATCH/$how/alone"
  "$SCRATCH/$how/consumer" "$SCRATCH/$how/alone" || fail "the sample built with $how, with only $lib_package"
done

# ---- nothing left --------------------------------------------------------------------
remove "$lib_package" || fail "dpkg -r $lib_package"
for p in "${packages[@]}"; do
  removed "$p" || fail "$p is $(status "$p") after dpkg -r"
done
while read -r path; do
  if [ -L "$path" ] || { [ -e "$path" ] && [ ! -d "$path" ]; }; then fail "$path is left behind"; fi
  # Directories of the packages' own go; shared ones (/usr/bin) stay.
  if [ -d "$path" ] && [[ "$(basename "$path")" == *vamor* ]]; then fail "the directory $path is left behind"; fi
done <"$SCRATCH/paths"
if ldconfig -p | grep -F libvamorpub; then fail "the linker's cache still knows the library"; fi
echo "deb_apt: ok (installed, used and removed ${packages[*]})"
