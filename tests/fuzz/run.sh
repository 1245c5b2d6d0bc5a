#!/usr/bin/env bash
# Builds the AFL++ target of the account record decoder and fuzzes it: tests/fuzz/run.sh [seconds] [build dir]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-300}
dir=${2:-build/fuzz}
# The GCC plugin of this AFL++ does not load with this GCC; the classic assembler instrumentation does.
CXX=afl-g++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWEXO_FUZZ=ON -DWEXO_BUILD_HOST=OFF >/dev/null
cmake --build "$dir" --target account_record_fuzz
AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1 \
  afl-fuzz -V "$seconds" -i tests/fuzz/seeds -o "$dir/findings" -- "$dir/account_record_fuzz"
echo "crashes: $(find "$dir/findings" -path '*crashes/id*' | wc -l), hangs: $(find "$dir/findings" -path '*hangs/id*' | wc -l)"
