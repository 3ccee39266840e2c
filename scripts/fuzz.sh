#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for FUZZ_SECONDS (default 30). The committed seed
# corpus under tests/fuzz/corpus is read, never written: new inputs go to a scratch folder.
#   scripts/fuzz.sh                    FUZZ_SECONDS=600 scripts/fuzz.sh
. "$(dirname "$0")/lib/preamble.sh"
seconds=${FUZZ_SECONDS:-30}

scripts/install-deps.sh --tools
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for name in convert delay_list; do
  mkdir -p "$scratch/$name"
  echo "fuzzing $name for ${seconds}s"
  set +e
  build/fuzz/tests/fuzz/${name}_fuzzer -max_total_time="$seconds" -print_final_stats=1 \
    -max_len=4096 -artifact_prefix=build/fuzz/ "$scratch/$name" "tests/fuzz/corpus/$name" \
    >"$scratch/$name.log" 2>&1
  status=$?
  set -e
  grep -E "stat::number_of_executed_units|stat::new_units_added" "$scratch/$name.log" || true
  if ((status != 0)); then
    tail -40 "$scratch/$name.log"
    echo "fuzzer $name found a fault (input saved under build/fuzz/)"
    exit 1
  fi
done
