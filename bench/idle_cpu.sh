#!/bin/sh
# Idle CPU of krovnest at the title screen: the real binary in a detached
# 80x25 tmux pane, CPU time (user + system) and wake-ups over a span of
# seconds, read from /proc. Usage: bench/idle_cpu.sh [binary] [seconds]
set -eu
binary=$(readlink -f "${1:-build/dev/krovnest}")
seconds=${2:-10}
sock="krovnest-idle-$$"
dir=$(mktemp -d)
tmux_() { env -u TMUX LC_ALL=C.UTF-8 tmux -u -L "$sock" -f /dev/null "$@"; }
cleanup() { tmux_ kill-server 2>/dev/null || true; rm -rf "$dir"; }
trap cleanup EXIT

cd "$dir"
tmux_ new-session -d -s idle -x 80 -y 25 \
  "sh -c 'echo \$\$ > $dir/pid; exec env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=tmux-256color $binary'; sleep 60"
i=0
until [ -s "$dir/pid" ] && tmux_ capture-pane -p -t idle | grep -q 'Krovnest vs'; do
  i=$((i + 1)); [ $i -lt 200 ] || { echo "the title never showed" >&2; exit 1; }
  sleep 0.05
done
pid=$(cat "$dir/pid")
tick=$(getconf CLK_TCK)
cpu() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
# Nanoseconds on the CPU, where the kernel keeps schedstats (finer than ticks).
run_ns() { [ -r "/proc/$pid/schedstat" ] && awk '{ print $1 }' "/proc/$pid/schedstat" || echo 0; }
wakes() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$pid/status"; }
c0=$(cpu); w0=$(wakes); n0=$(run_ns)
sleep "$seconds"
c1=$(cpu); w1=$(wakes); n1=$(run_ns)
echo "idle at the title for ${seconds} s: cpu $(( (c1 - c0) * 1000 / tick )) ms by ticks," \
  "$(( (n1 - n0) / 1000 )) us by schedstat, wake-ups $((w1 - w0))"
tmux_ send-keys -t idle C-c
