#!/usr/bin/env bash
# The fast and reference math paths at a large scale: the differential test
# with 100 times its CI cases (about 30 million function calls and 7 million
# model records), and the two builds' reports compared on workloads of the
# benchmark's size.
#   bench/differential.sh [BUILD_DIR] [REFERENCE_BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
ref=${2:-build-ref}
IRRADSIM_DIFFERENTIAL_SCALE=${IRRADSIM_DIFFERENTIAL_SCALE:-100} "$build/tests/fast_math_test"
tools/dev/compare-builds --positions 500 --records 2000 "$build/irradsim" "$ref/irradsim"
