# Shared by the command-line tests (sourced; not a test itself).

fails=0
fail() {
  echo "FAIL: $*"
  fails=$((fails + 1))
}

# expect CODE TEXT COMMAND...: the command exits 1 and prints "result CODE"
# (or "code CODE") and TEXT.
expect() {
  local code="$1" text="$2"
  shift 2
  local out status
  out=$("$@" 2>&1)
  status=$?
  [ $status -eq 1 ] || fail "$* exited $status, not 1: $out"
  grep -qE -- "(result|code) $code\b" <<<"$out" || fail "$*: no code $code in: $out"
  grep -qF -- "$text" <<<"$out" || fail "$*: no '$text' in: $out"
}

# expect_line TEXT COMMAND...: the command exits 1 and prints TEXT.
expect_line() {
  local text="$1"
  shift
  local out status
  out=$("$@" 2>&1)
  status=$?
  [ $status -eq 1 ] || fail "$* exited $status, not 1: $out"
  grep -qF -- "$text" <<<"$out" || fail "$*: no '$text' in: $out"
}

# Nothing of vamor's own is left: no temporary folder, no staging folder,
# no temporary file beside a target, in the folders given.
no_leftovers() {
  local label="$1" dir left
  shift
  for dir in "$@"; do
    left=$(ls -A "$dir" 2>/dev/null | grep -E '^(\.?vamor-|\.vamor-(backup|restore|old)-|\..*\.vamor-)' || true)
    [ -z "$left" ] || fail "$label: left in $dir: $left"
  done
}

# The last line of a test: its verdict and exit status.
finish() {
  [ $fails -eq 0 ] && echo "$1: all cases passed"
  exit $((fails > 0))
}
