#!/usr/bin/env bash
# Runs the checks of file permissions (a read-only folder, an unreadable settings file, a
# program folder that cannot be written) without root's rights, which ignore permissions: run
# as root, in a user namespace (unshare --user, as "nobody"), else as root without any
# capability (setpriv). Run as another user, it runs them as they are. Where a check cannot
# see the permissions it fails instead of skipping (TRELVANE_TEST_PERMISSIONS=required).
#   scripts/without_root.sh [extra ctest arguments]      BUILD_DIR (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
TESTS='^(settings_inifile_test|preview_snapshot_test|update_update_check_qtest|profiles_profile_settings_test)$'
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy TRELVANE_TEST_PERMISSIONS=required
build=$(cd "${BUILD_DIR:-build}" && pwd)

RUN=()
if [ "$(id -u)" -eq 0 ]; then
  if unshare --user true 2>/dev/null; then
    RUN=(unshare --user)
  elif setpriv --inh-caps=-all --bounding-set=-all true 2>/dev/null; then
    RUN=(setpriv --inh-caps=-all --bounding-set=-all)
  else
    echo "without_root.sh: cannot give up root's rights (no user namespace, no setpriv)" >&2
    exit 1
  fi
fi

# A home, a runtime folder and CTest's log folder the reduced user can write.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 1777 "$work"
mkdir -m 1777 "$work/home" "$work/run" "$work/ctest"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/run"
cd "$work/ctest"
"${RUN[@]}" ctest --test-dir "$build" --output-on-failure -R "$TESTS" "$@"
