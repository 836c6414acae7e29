#!/bin/bash
# A parameter sweep as a Slurm job array. Every array task runs its own shard
# of the table (corvane-sim reads the task's place in the array from Slurm's
# variables), all writing into one output folder; merge when all have ended:
#
#   sbatch --array=0-3 sweep.sbatch MODEL.fmu runs.csv results [simulate options...]
#   corvane-sim sweep-merge results
#
# A task whose runs fail ends with a failed state; its summary names the runs.
# Resubmitting the same array resumes: runs already complete are skipped.
#SBATCH --job-name=corvane-sweep
#SBATCH --cpus-per-task=1
set -euo pipefail

if (($# < 3)); then
  echo "usage: sbatch --array=0-N sweep.sbatch MODEL.fmu TABLE.csv OUTPUT_DIR [simulate options...]" >&2
  exit 2
fi
fmu=$1 table=$2 output=$3
shift 3

# One worker per CPU Slurm gave the task; CORVANE_SIM names the tool when it is not on PATH.
exec "${CORVANE_SIM:-corvane-sim}" sweep "$fmu" --table "$table" --output-dir "$output" \
  --jobs "${SLURM_CPUS_PER_TASK:-1}" "$@"
