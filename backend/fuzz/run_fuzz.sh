#!/usr/bin/env bash
# Runs every fuzz target (or the ones named) for a while, one after the other.
# Usage: run_fuzz.sh BUILD_FUZZ_DIR SECONDS [TARGET...]
#
# Each target's working corpus (the seeds copied in, then what the fuzzer finds
# worth keeping) and its findings stay in the build folder. A new crash, leak,
# hang (timeout) or blow-up (oom) is copied into backend/fuzz/regressions/<target>/,
# which make test replays: commit it with the mend.
#
# A target's memory limits (-rss_limit_mb, and -malloc_limit_mb for one allocation)
# are 2 GiB, or, for the workbook targets, the budget of one import: the value of
# Limits::max_import_bytes in spreadsheet.h as it stands when the script runs, so
# that a shape holding more than an import may is a finding.
set -uo pipefail

build=$1
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
bin=$build/bin

if [ $# -gt 0 ]; then targets=("$@"); else
    targets=()
    for conf in "$bin"/fuzz_*.conf; do targets+=("$(basename "$conf" .conf | sed 's/^fuzz_//')"); done
fi

# Limits::max_import_bytes in MiB, read from its initializer ("1536ull << 20",
# "1'610'612'736", "3ull * 512 * 1024 * 1024").
import_budget_mb() {
    local header=$here/../src/lib/spreadsheet/spreadsheet.h value
    value=$(sed -n 's/^ *std::uint64_t max_import_bytes = \([^;]*\);.*/\1/p' "$header" | head -1)
    value=$(sed -e "s/'//g" -e 's/\([0-9]\)[uUlL]\+/\1/g' <<<"$value")
    if [[ ! $value =~ ^[0-9\ \<\*\(\)]+$ ]]; then
        echo "cannot read Limits::max_import_bytes from $header" >&2
        exit 2
    fi
    echo $(((value) >> 20))
}

summary=()
new_findings=0
for target in "${targets[@]}"; do
    program=$bin/fuzz_$target
    if [ ! -x "$program" ]; then
        echo "no fuzz target named $target" >&2
        exit 2
    fi
    max_len=4096
    memory=2048
    dict=
    seeds=()
    # shellcheck source=/dev/null
    source "$program.conf"
    [ "$memory" != import_budget ] || memory=$(import_budget_mb) || exit 2
    dict_option=()
    [ -z "$dict" ] || dict_option=(-dict="$dict")
    corpus=$build/corpus/$target
    artifacts=$build/artifacts/$target
    mkdir -p "$corpus" "$artifacts"
    for seed in "${seeds[@]}"; do
        if [ -d "$seed" ]; then
            find "$seed" -type f -exec cp -n -t "$corpus" {} +
        elif [ -f "$seed" ]; then cp -n "$seed" "$corpus"; fi
    done
    log=$build/logs/$target.log
    mkdir -p "$(dirname "$log")"
    # Only what this run finds is reported: older findings stay in the folder.
    earlier=$(ls "$artifacts")
    echo "== fuzz_$target for ${seconds}s, memory limits ${memory} MiB"
    # A hang past -timeout seconds and memory past -rss_limit_mb are findings like crashes.
    ASAN_OPTIONS=${ASAN_OPTIONS:-} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
        "$program" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb="$memory" \
        -malloc_limit_mb="$memory" "${dict_option[@]}" -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1
    status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    found=()
    for file in "$artifacts"/*; do
        name=$(basename "$file")
        [ -f "$file" ] && ! grep -qxF "$name" <<<"$earlier" || continue
        case $name in crash-* | leak-* | timeout-* | oom-*) ;; *) continue ;; esac
        found+=("$name")
        kept=$here/regressions/$target/$name
        if [ ! -e "$kept" ]; then
            mkdir -p "$(dirname "$kept")"
            cp "$file" "$kept"
            new_findings=$((new_findings + 1))
        fi
    done
    [ ${#found[@]} -gt 0 ] || [ "$status" -eq 0 ] || found+=("exit status $status without an input, see $log")
    line=$(printf '%-16s %10s runs  %5s MiB' "$target" "${runs:-?}" "$memory")
    if [ ${#found[@]} -gt 0 ]; then line+="  findings: ${found[*]} (log: $log)"; fi
    summary+=("$line")
done

echo
echo "== fuzzing summary (${seconds}s a target)"
printf '%s\n' "${summary[@]}"
if [ "$new_findings" -gt 0 ]; then
    echo
    echo "$new_findings new finding(s) copied into $here/regressions/: make test replays them."
    echo "Mend each fault and commit its input with the mend."
    exit 1
fi
