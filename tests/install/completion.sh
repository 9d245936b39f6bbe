#!/usr/bin/env bash
# The installed bash completion, driven as bash drives it: every command of
# vamor --help, every option of vamor CMD --help, the choices of an option's
# value, and archive base paths where an ARCHIVE or BASEPATH is expected.
source "$(dirname "$0")/common.bash"
fresh_scratch
completion=$(only_file "$VAMOR_PREFIX" "*/bash-completion/completions/vamor")
vamor=$VAMOR_PREFIX/bin/vamor
# shellcheck disable=SC1090
source "$completion"
complete -p vamor | grep -q -- '-F _vamor' || fail "the completion does not register for vamor"
compopt() { :; } # only valid inside a real completion

# complete WORD... : the candidates for the last word, one per line.
complete_words() {
  COMP_WORDS=("$vamor" "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _vamor
  printf '%s\n' "${COMPREPLY[@]}"
}
expect() { # expect WANTED WORD... : WANTED is among the candidates
  local wanted=$1
  shift
  local got
  got=$(complete_words "$@")
  grep -qxF -- "$wanted" <<<"$got" || fail "'vamor $*' does not offer $wanted (got: $(tr '\n' ' ' <<<"$got"))"
}
refuse() { # refuse UNWANTED WORD... : UNWANTED is not among them
  local unwanted=$1
  shift
  local got
  got=$(complete_words "$@")
  if grep -qxF -- "$unwanted" <<<"$got"; then fail "'vamor $*' offers $unwanted"; fi
}

commands=$("$vamor" --help | grep -oE '^[[:space:]]+vamor [a-z0-9][a-z0-9-]*' | awk '{ print $2 }' | sort -u)
if [ -z "$commands" ]; then
  commands=$("$vamor" --help | sed -n '/^SUBCOMMANDS:/I,/^[^ ]/p' | grep -E '^ {1,4}[a-z0-9]' | awk '{ print $1 }' | sort -u)
fi
[ -n "$commands" ] || fail "vamor --help lists no commands"
for c in $commands; do
  expect "$c" ""
  expect "$c" "${c:0:1}"
  refuse "$c" "$c"x
  options=$("$vamor" "$c" --help | grep -oE -- '(^|[][ ,|(=])--?[A-Za-z][A-Za-z0-9-]*' | sed -E 's/^[^-]+//' | sort -u)
  for o in $options; do
    expect "$o" "$c" -
  done
done

# A value with choices, wherever the help shows one.
if "$vamor" extract --help | grep -q -- '--name-encoding'; then
  expect gbk extract --name-encoding ""
  expect raw extract --name-encoding r
  refuse gbk extract --name-encoding r
fi

# Sets by their base path: SET for SET.VXC, LEDG199812 for LEDG199812.001.
cd "$SCRATCH" || fail "no scratch directory"
mkdir -p sets/sub
touch sets/SET.VXC sets/SET.001 sets/OTHER.TXT sets/LEDG199812.001
expect sets/SET list sets/S
refuse sets/SET.VXC list sets/S
refuse sets/OTHER list sets/O
expect sets/SET verify --quiet sets/
expect sets/sub/ verify sets/s
expect sets/SET restore --dir sets/S
expect sets/SET backup --dir sets/sub sets/S
expect sets/SET backup --volume-size 700 sets/sub sets/S
expect sets/LEDG199812 dos2win sets/L
expect sets/SET extract sets/S
echo "completion: ok ($(wc -w <<<"$commands") commands)"
