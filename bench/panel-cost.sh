#!/usr/bin/env bash
# The panel's cost while it runs: CPU time per second of a running panel, offscreen, on the
# simulated world, at 50, 200 and 1000 machines. Each size runs twice, for SHORT and for LONG
# seconds; the difference of the CPU times over the difference of the run lengths is the cost of
# one second of running, without the start and the end. Also the largest resident memory.
#
#   bench/panel-cost.sh [PANEL_PROGRAM]     (default: build/release/bin/orvi-panel)
#
# Environment: MACHINES (default "50 200 1000"), SHORT (default 4), LONG (default 24).
set -euo pipefail

panel=${1:-build/release/bin/orvi-panel}
machines=${MACHINES:-50 200 1000}
short=${SHORT:-4}
long=${LONG:-24}
[ -x "$panel" ] || { echo "panel-cost: no program $panel" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "panel-cost: needs /usr/bin/time (Debian package time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# A panel file of $1 machines, M0001 to M<n>, each with a title in both languages.
panel_file() {
    awk -v n="$1" 'BEGIN {
        printf "{ \"language\": 1033, \"machines\": [\n"
        for (i = 1; i <= n; i++) {
            printf "  { \"number\": %d, \"currentMachine\": %d, \"designation\": \"M%04d\",", i, i, i
            printf " \"title\": { \"1031\": \"Maschine %d\", \"1033\": \"Machine %d\" } }%s\n", i, i, (i < n ? "," : "")
        }
        printf "] }\n"
    }'
}

# CPU seconds (user + system, to the millisecond, from the shell's own timing of the run) and
# the largest resident memory in kilobytes (from /usr/bin/time) of one run.
run() {
    local TIMEFORMAT='%3U %3S'
    { time XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=offscreen \
        /usr/bin/time -f "%M" -o "$work/rss" \
        "$panel" --panel "$work/panel.json" --seconds "$1" >/dev/null 2>"$work/stderr" ||
        { echo "panel-cost: the run failed:" >&2; cat "$work/stderr" >&2; exit 1; }; } 2>"$work/cpu"
    awk -v rss="$(cat "$work/rss")" '{ printf "%.3f %d\n", $1 + $2, rss }' "$work/cpu"
}

echo "panel: $panel; runs of $short s and $long s offscreen"
printf '%-9s %-18s %-14s %s\n' machines "CPU ms per second" "% of one core" "largest RSS MB"
for n in $machines; do
    panel_file "$n" >"$work/panel.json"
    rm -rf "$work/data"
    set -- $(run "$short")
    short_cpu=$1
    rm -rf "$work/data"
    set -- $(run "$long")
    awk -v n="$n" -v a="$short_cpu" -v b="$1" -v rss="$2" -v s="$short" -v l="$long" 'BEGIN {
        ms = (b - a) * 1000 / (l - s)
        printf "%-9d %-18.1f %-14.2f %.0f\n", n, ms, ms / 10, rss / 1024
    }'
done
