#!/usr/bin/env bash
# Sets up, builds and runs every test through CTest; then the checks of file permissions once
# more without root's rights (scripts/without_root.sh); then the sanitizer build of the
# engine, the CLI and their tests with the fuzz corpus replays (scripts/sanitize.sh).
# Every part runs; the script fails when any part failed.
#   scripts/test.sh [extra ctest arguments for the first part]
#   SANITIZE=0 scripts/test.sh      leaves the sanitizer build out (a quick local run)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy

failed=()
part() {
  local name=$1 start=$SECONDS
  shift
  echo "=== $name"
  if "$@"; then
    echo "=== $name: passed in $((SECONDS - start)) s"
  else
    echo "=== $name: FAILED after $((SECONDS - start)) s"
    failed+=("$name")
  fi
}

part "tests" bash -c 'cd "${BUILD_DIR:-build}" && ctest --output-on-failure -j2 "$@"' ctest "$@"
part "permission checks without root's rights" ./scripts/without_root.sh
if [ "${SANITIZE:-1}" != 0 ]; then
  part "sanitizer build and tests" ./scripts/sanitize.sh
fi

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All parts passed in $SECONDS s"
