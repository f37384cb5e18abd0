#!/usr/bin/env bash
# The gateway and the protocol floor on the same plant at the same time: bench/gateway-scale.sh
# runs each of them with a private mosquitto and orvi-sim of its own (the floor's run starts
# STAGGER seconds after the gateway's, so that the two pick their free loopback ports apart), and
# both programs' CPU is read from /proc over the same SAMPLE seconds, once each has run WARMUP
# seconds. One after the other, as gateway-scale.sh runs them, the two programs meet whatever else
# the machine does at different times, and on a shared machine that moves one program's figure by
# a fifth between runs; side by side they meet the same, and their ratio is the steadier figure.
#
#   bench/side-by-side.sh MACHINES ENDPOINTS [BUILD_BIN]     (default build/release/bin)
#
# Environment: ROUNDS (default 3), SAMPLE (default 30), WARMUP (default 25), STAGGER (default 12).
# Prints per round each program's user, system and total CPU as % of one core over the common
# span and the ratio gateway / floor, then the table line of each gateway-scale.sh run (its pass
# interval, blocks, lost/torn/repeated, Panel state 3, exit status) over its own span.
set -euo pipefail

machines=${1:?usage: bench/side-by-side.sh MACHINES ENDPOINTS [BUILD_BIN]}
endpoints=${2:?usage: bench/side-by-side.sh MACHINES ENDPOINTS [BUILD_BIN]}
bin=${3:-build/release/bin}
rounds=${ROUNDS:-3}
sample=${SAMPLE:-30}
warmup=${WARMUP:-25}
stagger=${STAGGER:-12}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
runs=()

cleanup() {
    for pid in "${runs[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${runs[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# The process named `name` that descends from `ancestor`, if any.
program_of() {
    local ancestor=$1 name=$2 pid parent
    for pid in $(pgrep -x "$name" || true); do
        parent=$pid
        while [ "$parent" -gt 1 ]; do
            if [ "$parent" = "$ancestor" ]; then
                echo "$pid"
                return
            fi
            parent=$(awk '{print $4}' "/proc/$parent/stat" 2>/dev/null || echo 1)
        done
    done
}

# user and system clock ticks of `pid`.
ticks() {
    awk '{print $14, $15}' "/proc/$1/stat"
}

# Waits (at most 300 s) until the program `name` of the run `run` has run `warmup` seconds.
await_steady() {
    local run=$1 name=$2 pid=""
    for _ in $(seq 1 300); do
        pid=$(program_of "$run" "$name")
        if [ -n "$pid" ] && [ "$(ps -o etimes= -p "$pid" | tr -d ' ')" -ge "$warmup" ]; then
            echo "$pid"
            return
        fi
        sleep 1
    done
    echo "side-by-side: $name did not reach steady state" >&2
    return 1
}

hz=$(getconf CLK_TCK)
run_seconds=$((stagger + warmup + sample + 30))
for round in $(seq 1 "$rounds"); do
    runs=()
    ROUNDS=1 SECONDS_RUN=$run_seconds WARMUP=$warmup PROGRAMS=gateway \
        "$here/gateway-scale.sh" "$machines" "$endpoints" "$bin" >"$work/gateway.txt" 2>&1 &
    runs+=("$!")
    sleep "$stagger"
    ROUNDS=1 SECONDS_RUN=$run_seconds WARMUP=$warmup PROGRAMS=floor \
        "$here/gateway-scale.sh" "$machines" "$endpoints" "$bin" >"$work/floor.txt" 2>&1 &
    runs+=("$!")
    gateway=$(await_steady "${runs[0]}" orvi-gateway)
    floor=$(await_steady "${runs[1]}" protocol-floor)
    read -r gu0 gs0 <<<"$(ticks "$gateway")"
    read -r fu0 fs0 <<<"$(ticks "$floor")"
    sleep "$sample"
    read -r gu1 gs1 <<<"$(ticks "$gateway")"
    read -r fu1 fs1 <<<"$(ticks "$floor")"
    awk -v r="$round" -v hz="$hz" -v s="$sample" -v gu=$((gu1 - gu0)) -v gs=$((gs1 - gs0)) \
        -v fu=$((fu1 - fu0)) -v fs=$((fs1 - fs0)) 'BEGIN {
            k = 100 / (hz * s)
            printf "round %d, the same %d s: gateway user %.1f system %.1f total %.1f %%; floor user %.1f system %.1f total %.1f %%; gateway / floor %.3fx\n",
                r, s, gu * k, gs * k, (gu + gs) * k, fu * k, fs * k, (fu + fs) * k, (gu + gs) / (fu + fs)
        }'
    for pid in "${runs[@]}"; do
        wait "$pid" || echo "side-by-side: a gateway-scale.sh run failed (status $?)" >&2
    done
    runs=()
    grep -h "^| 1 | \(gateway\|floor\) " "$work/gateway.txt" "$work/floor.txt" |
        sed "s/^| 1 |/| $round |/"
done
