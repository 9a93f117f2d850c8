#!/usr/bin/env bash
# Builds the engine, trelvane-cli and the tests with AddressSanitizer and UndefinedBehavior-
# Sanitizer into build-asan/ and runs the engine, command-line and rules tests there.
#   scripts/sanitize.sh [extra ctest arguments]
#   scripts/sanitize.sh quick   only trelvane-cli and the engine library with the sanitizers,
#                               driven by the command-line tests of the normal build/ (which must
#                               be built): a few minutes instead of a whole second build.
# Any sanitizer report fails the test that caused it (halt_on_error, no recovery for UB), and
# the whole run: every report is also written to a log folder, so that one from a program a
# test started (trelvane-cli, Upgrade) fails the run even where the test expected that
# program to fail. scripts/test.sh (and so CI) runs the whole build.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${ASAN_BUILD_DIR:-build-asan}
FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
REPORTS=$PWD/$BUILD_DIR/sanitizer-reports
rm -rf "$REPORTS"
mkdir -p "$REPORTS"
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_leaks=1}:log_path=$REPORTS/asan
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}:log_path=$REPORTS/ubsan
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy

# Fails when any sanitizer wrote a report, and shows them.
check_reports() {
  local status=$1
  if [ -n "$(ls -A "$REPORTS")" ]; then
    for f in "$REPORTS"/*; do
      echo "=== sanitizer report $f"
      head -c 20000 "$f"
    done
    echo "sanitize.sh: sanitizer reports found" >&2
    return 1
  fi
  return "$status"
}

if [ "${1:-}" = quick ]; then
  shift
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
  cmake --build "$BUILD_DIR" -j"${JOBS:-2}" --target trelvane-cli trelvane_engine trelvane_resources
  export TRELVANE_TEST_PROGRAM_DIR="$PWD/$BUILD_DIR/Trelvane"
  cd "${BUILD_DIR_NORMAL:-build}"
  status=0
  ctest --output-on-failure -R '^cli_(cli_robust|damaged_media|cli_convert)_test$' "$@" || status=$?
  check_reports "$status"
  exit
fi

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null

# The engine, the CLI, and the tests of the engine, the command line, the run rules and the
# parsers (plain code: no windows).
TESTS='^(engine_|cli_|convert_run_rules|convert_run_session|convert_shipped_profiles_plan|convert_options_builder|settings_quotedlist|profiles_profile_parameters|edit_mediatime|edit_cliprules|profiles_catalogue|profiles_panel_rules|profiles_profile_settings|settings_inifile|settings_fileaccess|settings_preferences_test|tasks_taskrules|tasks_addmedia|fuzz_)'
TARGETS=(trelvane_engine trelvane-cli trelvane_resources)
for t in $(cd tests && ls engine/*_test.cpp cli/*_test.cpp convert/run_rules_test.cpp \
             convert/run_session_test.cpp convert/shipped_profiles_plan_test.cpp \
             settings/quotedlist_test.cpp profiles/profile_parameters_test.cpp \
             convert/options_builder_test.cpp edit/mediatime_test.cpp edit/cliprules_test.cpp \
             profiles/catalogue_test.cpp profiles/catalogue_indexes_test.cpp \
             profiles/panel_rules_test.cpp \
             profiles/profile_settings_test.cpp settings/inifile_test.cpp \
             settings/fileaccess_test.cpp settings/preferences_test.cpp \
             tasks/taskrules_test.cpp tasks/addmedia_test.cpp 2>/dev/null); do
  d=${t%%/*}; n=$(basename "$t" .cpp); TARGETS+=("${d}_${n}")
done
# Every fuzz target's seed corpus (tests/fuzz/corpus/<target>/) replayed.
for f in tests/fuzz/fuzz_*.cpp; do
  TARGETS+=("$(basename "$f" .cpp)_replay")
done
cmake --build "$BUILD_DIR" -j"${JOBS:-2}" --target "${TARGETS[@]}"

cd "$BUILD_DIR"
status=0
ctest --output-on-failure -j"${JOBS:-2}" -R "$TESTS" "$@" || status=$?
check_reports "$status"
