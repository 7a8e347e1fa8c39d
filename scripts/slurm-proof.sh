#!/usr/bin/env bash
# Proves the Slurm recipe of the README on this one machine: installs Debian's slurm-wlm and munge
# (as root, when missing), starts a one-node cluster (munged, slurmctld and slurmd here, talking
# over 127.0.0.1), submits a four-task job array in which task K runs
# `tinctor-scan --shard K/4` over a folder, merges the four outputs, compares them with a
# single-machine run, and stops the daemons it started. Prints the time it took.
#
#   scripts/slurm-proof.sh [FOLDER]
#
# FOLDER defaults to a generated set of 24 small documents. Exits 0 when the merged output equals
# the single run byte for byte. Not part of CI: the daemons take their time to come up.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
scan=${TINCTOR_SCAN:-$root/build/tinctor-scan}
started=$(date +%s)
tasks=4

if [ "$(id -u)" -ne 0 ]; then
  echo "slurm-proof: run as root (it installs packages and starts daemons)" >&2
  exit 2
fi
if ! command -v slurmctld >/dev/null || ! command -v slurmd >/dev/null ||
   ! command -v sbatch >/dev/null || ! command -v munged >/dev/null; then
  echo "Installing slurm-wlm and munge"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends slurm-wlm munge >/dev/null
fi
[ -x "$scan" ] || "$root/scripts/setup.sh"

work=$(mktemp -d /tmp/slurm-proof-XXXXXX)
chmod 755 "$work"
pids=()
stop_daemons() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
  done
  rm -rf "$work"
}
trap stop_daemons EXIT

# The documents: the folder given, or 24 generated one-page documents, every third one coloured.
folder=${1:-}
if [ -z "$folder" ]; then
  folder=$work/documents
  mkdir -p "$folder/sub"
  python3 - "$folder" <<'PY'
import sys
folder = sys.argv[1]
for i in range(24):
    content = b"1 0 0 rg 10 10 50 50 re f" if i % 3 == 0 else b"0.5 g 10 10 50 50 re f"
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
               b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content)]
    out = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
    xref = len(out)
    out += b"xref\n0 5\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref
    name = ("sub/" if i % 2 else "") + "doc%02d.pdf" % i
    open(f"{folder}/{name}", "wb").write(out)
PY
fi
folder=$(cd "$folder" && pwd)

# munge: a key of our own and a daemon on a socket of our own.
mkdir -p "$work/munge"
chown munge: "$work/munge" 2>/dev/null || true
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chown munge: "$work/munge/munge.key" 2>/dev/null || true
chmod 400 "$work/munge/munge.key"
runuser -u munge -- munged --key-file="$work/munge/munge.key" \
  --socket="$work/munge/munge.socket" --pid-file="$work/munge/munged.pid" \
  --log-file="$work/munge/munged.log" --seed-file="$work/munge/munged.seed"
for _ in $(seq 50); do [ -s "$work/munge/munged.pid" ] && break; sleep 0.1; done
pids+=("$(cat "$work/munge/munged.pid")")

# A one-node cluster on this machine.
node=$(hostname -s)
mkdir -p "$work/state" "$work/spool" "$work/out"
cat > "$work/slurm.conf" <<CONF
ClusterName=tinctorproof
SlurmctldHost=$node(127.0.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$work/munge/munge.socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
SlurmctldPort=16817
SlurmdPort=16818
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
SwitchType=switch/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
JobCompType=jobcomp/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
ReturnToService=2
SlurmdTimeout=30
NodeName=$node NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=proof Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$work/slurm.conf
slurmctld -i -f "$SLURM_CONF"
for _ in $(seq 50); do [ -s "$work/slurmctld.pid" ] && break; sleep 0.1; done
pids+=("$(cat "$work/slurmctld.pid")")
slurmd -f "$SLURM_CONF"
for _ in $(seq 50); do [ -s "$work/slurmd.pid" ] && break; sleep 0.1; done
pids+=("$(cat "$work/slurmd.pid")")
for _ in $(seq 300); do
  state=$(sinfo -h -n "$node" -o %t 2>/dev/null || true)
  [[ $state == idle* ]] && break
  sleep 0.2
done
echo "Cluster up after $(($(date +%s) - started)) s (node $node: ${state:-unknown})"

# The recipe of the README: task K of N writes part K; part 1 alone keeps the header.
cat > "$work/scan-array.sh" <<JOB
#!/bin/bash
#SBATCH --job-name=tinctor-scan
#SBATCH --array=0-$((tasks - 1))
#SBATCH --cpus-per-task=1
#SBATCH --output=$work/out/slurm-%A_%a.log
part=\$((SLURM_ARRAY_TASK_ID + 1))
header=--no-header
[ "\$part" -eq 1 ] && header=
exec "$scan" --quiet --jobs 1 \$header --shard \$part/\$SLURM_ARRAY_TASK_COUNT \\
  -o "$work/out/part-\$part.csv" "$folder"
JOB
sbatch --wait --quiet "$work/scan-array.sh" || true

# Merge: the header of part 1, then the records of all parts merged by path (each part is sorted).
{
  head -n 1 "$work/out/part-1.csv"
  tail -n +2 "$work/out/part-1.csv" > "$work/out/body-1.csv"
  LC_ALL=C sort -m -s -t, -k1,1 "$work/out/body-1.csv" "$work/out"/part-[2-9]*.csv
} > "$work/merged.csv"
"$scan" --quiet -o "$work/single.csv" "$folder" || true

records=$(($(wc -l < "$work/single.csv") - 1))
parts=$(for f in "$work/out"/part-*.csv; do printf '%s ' "$(grep -vc '^path,' "$f")"; done)
if cmp -s "$work/merged.csv" "$work/single.csv"; then
  echo "Slurm array of $tasks tasks: records per part ${parts}, merged $records records, identical" \
    "to the single run ($(($(date +%s) - started)) s in all)"
else
  echo "slurm-proof: the merged output differs from the single run" >&2
  diff "$work/merged.csv" "$work/single.csv" | head -20 >&2
  tail -20 "$work/slurmctld.log" "$work/slurmd.log" "$work/out"/slurm-*.log >&2 || true
  exit 1
fi
