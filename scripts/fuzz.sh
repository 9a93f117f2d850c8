#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with Clang's libFuzzer, AddressSanitizer and UBSan, and
# runs each for SECONDS (default 600) on a working corpus seeded from the committed one.
#   scripts/fuzz.sh [SECONDS] [TARGET...]      targets: catalogue ini mediatime manifest update_list window_ini instance_message
# Crashes are written to build-fuzz/crashes/<target>/; copy a useful new input into
# tests/fuzz/corpus/<target>/ so CI replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-600}
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(catalogue ini mediatime manifest update_list window_ini instance_message)

if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends clang libclang-rt-dev
fi

BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTRELVANE_FUZZ=ON >/dev/null
cmake --build "$BUILD_DIR" -j"${JOBS:-2}" --target "${TARGETS[@]/#/fuzz_}"

for t in "${TARGETS[@]}"; do
  work="$BUILD_DIR/corpus/$t"
  crashes="$BUILD_DIR/crashes/$t"
  mkdir -p "$work" "$crashes"
  cp -n tests/fuzz/corpus/"$t"/* "$work"/ 2>/dev/null || true
  echo "== fuzz_$t for ${SECONDS_EACH}s"
  "$BUILD_DIR/tests/fuzz/fuzz_$t" -max_total_time="$SECONDS_EACH" -max_len=65536 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$crashes/" "$work" 2>&1 \
    | grep -E '^(#[0-9]+ +(DONE|INITED)|stat::|==[0-9]+==ERROR|SUMMARY|Done )' || true
  echo "corpus: $(ls "$work" | wc -l) inputs; crashes: $(ls "$crashes" | wc -l)"
done
