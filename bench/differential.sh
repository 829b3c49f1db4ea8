#!/usr/bin/env bash
# The fast and reference math paths at a large scale: the differential test
# with 100 times its CI cases (about 30 million function calls and 7 million
# model records), and the two builds' reports compared on workloads of the
# benchmark's size; the kept values' model test at 100 times its scale, and
# the reports of the default build against the build that reads the table at
# every position (-DIRRADSIM_TABLE_MEMORY=OFF, made by tools/dev/run-tests).
#   bench/differential.sh [BUILD_DIR] [REFERENCE_BUILD_DIR] [REREAD_BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
ref=${2:-build-ref}
reread=${3:-build-reread}
IRRADSIM_DIFFERENTIAL_SCALE=${IRRADSIM_DIFFERENTIAL_SCALE:-100} "$build/tests/fast_math_test"
IRRADSIM_DIFFERENTIAL_SCALE=${IRRADSIM_DIFFERENTIAL_SCALE:-100} "$build/tests/model_test" \
  --gtest_filter='Model.KeptValues*'
tools/dev/compare-builds --positions 500 --records 2000 "$build/irradsim" "$ref/irradsim"
# The table kept after the first position against the table read at every one.
if [ -x "$reread/irradsim" ]; then
  tools/dev/compare-builds --positions 50 --records 2000 "$build/irradsim" "$reread/irradsim"
fi
