#!/usr/bin/env bash
# Runs the sweep of our four FMUs as Slurm array jobs on a one-node cluster
# started here: munged with a generated key, then slurmctld and slurmd as root
# with a private configuration (own ports, state folders under a temporary
# folder, no systemd or cgroup plugins). Each array job runs the example batch
# script; the shards are merged and the merged summaries must equal the same
# sweeps run locally, final values identical. Every daemon started here is
# stopped by its pid file on any exit, and every wait is bounded.
#
# usage: slurm_sweep.sh CORVANE_SIM FMU_DIR BATCH_SCRIPT
set -euo pipefail

sim=$(realpath "$1")
fmus=$(realpath "$2")
batch=$(realpath "$3")
skip() { echo "skipped: $*"; exit 77; }
[[ $(id -u) -eq 0 ]] || skip "slurmd needs root"
for program in munged mungekey slurmctld slurmd sbatch scontrol sinfo scancel; do
  command -v "$program" >/dev/null || skip "$program is not installed"
done

work=$(mktemp -d /tmp/corvane-slurm.XXXXXX)
export SLURM_CONF=$work/slurm.conf
# The whole test gives up after 100 s, through the same cleanup as any other exit.
(sleep 100 && kill -TERM $$) >/dev/null 2>&1 &
watchdog=$!

# Stops a daemon by its pid file: TERM, then KILL when it lingers.
stop() {
  local file=$work/$1.pid pid
  [[ -s $file ]] || return 0
  pid=$(<"$file")
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  pkill -P "$watchdog" 2>/dev/null || true
  kill "$watchdog" 2>/dev/null || true
  if [[ -s $work/slurmctld.pid ]]; then timeout 10 scancel --quiet --user=root 2>/dev/null || true; fi
  stop slurmd
  stop slurmctld
  stop munged
  if ((status != 0)); then
    for log in "$work"/*.log "$work"/jobs/*.out; do
      [[ -f $log ]] && { echo "--- $log"; tail -n 20 "$log"; }
    done
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || { echo "timed out waiting for: $*" >&2; return 1; }
    sleep 0.2
  done
}

# Two free TCP ports for the controller and the node daemon.
port_in_use() { ss -Htln "sport = :$1" | grep -q .; }
ctld_port=$((20000 + RANDOM % 20000))
while port_in_use "$ctld_port" || port_in_use $((ctld_port + 1)); do ctld_port=$((20000 + RANDOM % 20000)); done
slurmd_port=$((ctld_port + 1))

mkdir -p "$work/ctld" "$work/slurmd" "$work/jobs"
mungekey --create --keyfile="$work/munge.key"
munged --force --key-file="$work/munge.key" --socket="$work/munge.socket" --pid-file="$work/munged.pid" \
  --log-file="$work/munged.log" --seed-file="$work/munged.seed"
wait_for 10 test -S "$work/munge.socket"

cat >"$SLURM_CONF" <<CONF
ClusterName=corvane-test
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge.socket
StateSaveLocation=$work/ctld
SlurmdSpoolDir=$work/slurmd
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
# sbatch --wait polls every 2 s only while completed jobs are kept at most 8 s.
MinJobAge=8
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=localhost Default=YES MaxTime=INFINITE State=UP
CONF

slurmctld -f "$SLURM_CONF"
wait_for 20 scontrol ping
echo "[${SECONDS}s] controller up"
slurmd -f "$SLURM_CONF" -N localhost
node_idle() { [[ $(sinfo -h -n localhost -o %t) == idle ]]; }
wait_for 30 node_idle
echo "[${SECONDS}s] node idle"

# The four sweeps: eight runs each, over a parameter and a run option, all in
# one array job whose every task runs its shard of each through the example script.
declare -A parameter=([Corvane_J1_FMU_ME]=stepHeight [Corvane_J1_FMU_CS]=stepHeight
                      [Corvane_SD1_FMU_ME]=stiffness [Corvane_SD1_FMU_CS]=stiffness)
{
  echo '#!/bin/bash'
  echo 'set -euo pipefail'
  for name in "${!parameter[@]}"; do
    printf '%s,--stop\n0.5,1\n1,\n1.5,2\n2,\n2.5,1.5\n3,\n3.5,2.5\n4,\n' "${parameter[$name]}" >"$work/$name.csv"
    echo "bash '$batch' '$fmus/$name.fmu' '$work/$name.csv' '$work/slurm-$name' --stop 2"
  done
} >"$work/four.sbatch"
export CORVANE_SIM=$sim
(cd "$work/jobs" && timeout 80 sbatch --quiet --wait --array=0-3 --output="$work/jobs/%a.out" "$work/four.sbatch")
echo "[${SECONDS}s] array job ended"

for name in "${!parameter[@]}"; do
  timeout 30 "$sim" sweep-merge "$work/slurm-$name"
  timeout 60 "$sim" sweep "$fmus/$name.fmu" --table "$work/$name.csv" --output-dir "$work/local-$name" --stop 2
  # Everything but the wall times must agree.
  if ! diff <(cut -d, -f1,2,4- "$work/slurm-$name/summary.csv") <(cut -d, -f1,2,4- "$work/local-$name/summary.csv"); then
    echo "$name: the Slurm sweep differs from the local one" >&2
    exit 1
  fi
  ok=$(grep -c '^[0-9]*,ok,' "$work/slurm-$name/summary.csv")
  [[ $ok -eq 8 ]] || { echo "$name: $ok of 8 runs succeeded" >&2; exit 1; }
done
echo "The Slurm sweeps of the four FMUs equal the local ones"
