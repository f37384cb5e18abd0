#!/usr/bin/env bash
# The panel program ends on SIGTERM as on closing its window: once its lamps are green, SIGTERM
# ends it with status 0 within 5 s. Every wait is bounded; the panel is stopped by its PID.
#   stop_signal_test.sh PANEL WORK
set -u
panel=$1
work=$2
rm -rf "$work" && mkdir -p "$work/runtime" "$work/data"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/data"
"$panel" --seconds 60 > "$work/out.txt" 2> "$work/err.txt" &
pid=$!
trap 'kill -KILL "$pid" 2>/dev/null' EXIT
for _ in $(seq 1 200); do
  grep -q "lamp=green" "$work/out.txt" && break
  sleep 0.1
done
grep -q "lamp=green" "$work/out.txt" || { echo "no green lamp within 20 s"; exit 1; }
kill -TERM "$pid"
start=$(date +%s%N)
for _ in $(seq 1 50); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "still running 5 s after SIGTERM"
  exit 1
fi
wait "$pid"
status=$?
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "ended with $status after $elapsed_ms ms"
[ "$status" -eq 0 ] || { cat "$work/err.txt"; exit 1; }
