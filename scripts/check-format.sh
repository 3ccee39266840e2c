#!/usr/bin/env bash
# Checks that every C++ file in the repository is formatted as .clang-format says (Debian's
# clang-format); prints the files that are not and fails. `clang-format -i FILE` formats one.
. "$(dirname "$0")/lib/preamble.sh"

scripts/install-deps.sh --tools
mapfile -t files < <(git ls-files '*.cpp' '*.h')
unformatted=()
for file in "${files[@]}"; do
  clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done
if ((${#unformatted[@]})); then
  printf 'not formatted: %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "clang-format: ${#files[@]} files formatted"
