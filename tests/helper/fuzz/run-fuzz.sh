#!/usr/bin/env bash
# Builds the configuration checker's fuzz target with clang (libFuzzer + AddressSanitizer) and runs
# it for a bounded time. Exit 77 (skipped) when clang or libFuzzer is missing.
# usage: run-fuzz.sh <source dir> <work dir> <seconds>
set -euo pipefail
src=$1
work=$2
seconds=${3:-30}
command -v clang++ >/dev/null 2>&1 || { echo "clang++ not installed"; exit 77; }
mkdir -p "$work/corpus"
cp -n "$src/tests/helper/fuzz/corpus/"* "$work/corpus/" 2>/dev/null || true
if ! clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I "$src/src" \
    "$src/tests/helper/fuzz/WireguardConfigCheckerFuzz.cpp" \
    "$src/src/tools/helper/WireguardConfigChecker.cpp" \
    "$src/src/common/Base64.cpp" \
    "$src/src/common/IpLiteral.cpp" \
    "$src/src/common/IpPrefix.cpp" \
    "$src/src/common/WireguardValues.cpp" \
    -o "$work/config-checker-fuzz" 2>"$work/build.log"; then
  if grep -q 'libclang_rt.fuzzer' "$work/build.log"; then
    echo "libFuzzer runtime not installed"; exit 77
  fi
  cat "$work/build.log"; exit 1
fi
cd "$work"
exec ./config-checker-fuzz -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 corpus
