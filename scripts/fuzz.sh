#!/usr/bin/env bash
# The fuzz targets of fuzz/ (libFuzzer with ASan and UBSan, clang 14), built in build-fuzz/
# (or $TK4_FUZZ_BUILD_DIR).
#
#   scripts/fuzz.sh                   smoke run from the seed corpus: receive, buildframe
#                                     and numbertext 20 s each, telnet and netaddress (small
#                                     and quick to cover) 5 s each (TK4_FUZZ_SECONDS sets the
#                                     seconds of every target)
#   scripts/fuzz.sh --long [SECONDS]  long run: each target SECONDS (default 3600) on
#                                     TK4_FUZZ_JOBS processes (default: all cores), its corpus
#                                     kept and grown in build-fuzz/corpus/<target>
#   scripts/fuzz.sh ... TARGET...     only these targets (receive, buildframe, numbertext,
#                                     telnet, netaddress)
#
# A crash, a sanitizer report or a broken invariant leaves its input in
# build-fuzz/artifacts/; the script then fails and prints how to replay it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TK4_FUZZ_BUILD_DIR:-$root/build-fuzz}"

long=0
seconds="${TK4_FUZZ_SECONDS:-}"
if [ "${1:-}" = --long ]; then
    long=1
    shift
    seconds=3600
    if [[ "${1:-}" =~ ^[0-9]+$ ]]; then
        seconds="$1"
        shift
    fi
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(receive buildframe numbertext telnet netaddress)
# The smoke run's seconds of each target.
declare -A smoke=([receive]=20 [buildframe]=20 [numbertext]=20 [telnet]=5 [netaddress]=5)

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-14 -DTK4_FUZZ=ON -DTK4_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target tk4_fuzz --parallel

# A small quarantine keeps the memory of millions of short runs low; leaks are reported.
export ASAN_OPTIONS="quarantine_size_mb=32:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

mkdir -p "$build/artifacts"
failed=()
printf '%-12s %10s %8s %6s %8s  %s\n' target executions exec/s cov corpus result
for t in "${targets[@]}"; do
    fuzzer="$build/fuzz/fuzz_$t"
    [ -x "$fuzzer" ] || { echo "no fuzz target '$t'" >&2; exit 2; }
    if [ $long -eq 1 ]; then
        corpus="$build/corpus/$t"
        mode=(-fork="${TK4_FUZZ_JOBS:-$(nproc)}" -ignore_crashes=0)
    else
        corpus="$build/smoke/$t" # starts from the seeds each time
        rm -rf "$corpus"
        mode=()
    fi
    mkdir -p "$corpus"
    secs="${seconds:-${smoke[$t]:-20}}"
    log="$build/fuzz-$t.log"
    result=passed
    if ! "$fuzzer" "${mode[@]}" -max_total_time="$secs" -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$t-" "$corpus" "$root/fuzz/corpus/$t" >"$log" 2>&1; then
        result="FAILED (log: $log)"
        failed+=("$t")
    fi
    # The last status line: "#<executions> ... cov: <edges> ... corp: <inputs>...".
    last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
    execs=$(sed -n 's/^#\([0-9]*\).*/\1/p' <<<"$last")
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
    printf '%-12s %10s %8s %6s %8s  %s\n' "$t" "${execs:-?}" "$(( ${execs:-0} / secs ))" \
        "${cov:-?}" "${corp:-?}" "$result"
done

if [ ${#failed[@]} -gt 0 ]; then
    for t in "${failed[@]}"; do
        echo "--- $t:" >&2
        grep -E 'invariant broken|ERROR|runtime error|SUMMARY' "$build/fuzz-$t.log" | head -5 >&2 || true
    done
    echo "Inputs kept in $build/artifacts/; replay one with: $build/fuzz/fuzz_<target> <file>" >&2
    exit 1
fi
