#!/usr/bin/env bash
# A one-node Slurm cluster on this machine, so that futures of a
# future.batchtools::batchtools_slurm plan run as real batch jobs
# (make slurm-bench). Debian's slurm-wlm with munge authentication, and
# accounting through slurmdbd and MariaDB so that sacct reports every job's
# state, run time and peak memory. The daemons are started directly (a
# container has no systemd) and talk over localhost only. Needs root.
#
# Usage: scripts/slurm.sh start | stop | status
#   start   installs what is missing, writes the configuration for this
#           host's CPUs and memory, starts the daemons that are not running
#           and waits until the node is idle
#   stop    stops the daemons that `start` started, by their pid files
#   status  prints the node's state; exits 1 when the controller does not answer
set -euo pipefail

cluster=zelvora
node=$(hostname -s)
conf=/etc/slurm/slurm.conf
dbd_conf=/etc/slurm/slurmdbd.conf
marker="# Written by Zelvora's scripts/slurm.sh; rewritten by every start."
state=/run/zelvora-slurm          # which daemons `start` started
started="$state/started"

log() { echo "slurm: $*" >&2; }
die() { log "$*"; exit 1; }

# Runs the command until it succeeds, at most `seconds` times a second apart.
wait_for() {  # seconds, description, command...
  local seconds=$1 what=$2; shift 2
  for _ in $(seq "$seconds"); do "$@" >/dev/null 2>&1 && return 0; sleep 1; done
  die "gave up after ${seconds} s waiting for $what"
}

alive() { [ -s "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }

install_missing() {
  local packages=() entry
  for entry in munged:munge slurmctld:slurmctld slurmd:slurmd sinfo:slurm-client \
               slurmdbd:slurmdbd mariadbd:mariadb-server; do
    command -v "${entry%%:*}" >/dev/null || packages+=("${entry#*:}")
  done
  [ "${#packages[@]}" -eq 0 ] && return
  log "installing ${packages[*]}"
  # Another apt-get on the machine holds the lock for a while: wait for it.
  apt-get -o DPkg::Lock::Timeout=600 update -qq >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${packages[@]}" >/dev/null
}

# Refuses to replace a configuration that some other setup wrote.
check_ours() {
  [ ! -e "$1" ] || head -n 1 "$1" | grep -qxF "$marker" ||
    die "$1 was not written by this script; move it away to run a local cluster here"
}

# The node line describes this host as slurmd sees it (CPUs, sockets, cores,
# threads, memory in MB).
write_slurm_conf() {
  local hardware
  hardware=$(slurmd -C | sed -n 's/^NodeName=[^ ]* //p')
  [ -n "$hardware" ] || die "slurmd -C did not describe this host"
  cat >"$conf" <<EOF
$marker
ClusterName=$cluster
SlurmctldHost=$node(127.0.0.1)
SlurmUser=slurm
AuthType=auth/munge
StateSaveLocation=/var/lib/slurm/slurmctld
SlurmdSpoolDir=/var/lib/slurm/slurmd
SlurmctldPidFile=/run/slurm/slurmctld.pid
SlurmdPidFile=/run/slurm/slurmd.pid
SlurmctldLogFile=/var/log/slurm/slurmctld.log
SlurmdLogFile=/var/log/slurm/slurmd.log
MpiDefault=none
ReturnToService=2
SchedulerType=sched/backfill
# Without cgroups (none in a container), processes are tracked through /proc.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
# CPUs and memory are both consumed by jobs: a job runs only where its
# --mem fits, and one whose memory, sampled every second, outgrows its
# request is killed, as on a production cluster. Memory is counted as PSS:
# summed resident sizes count the pages that a forked child shares with R
# twice, which once doubled a job's recorded peak.
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
DefMemPerCPU=1024
JobAcctGatherType=jobacct_gather/linux
JobAcctGatherFrequency=task=1
JobAcctGatherParams=UsePss,OverMemoryKill
AccountingStorageType=accounting_storage/slurmdbd
AccountingStorageHost=localhost
NodeName=$node NodeAddr=127.0.0.1 $hardware State=UNKNOWN
PartitionName=local Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
}

# slurmdbd signs in to MariaDB as the Unix user slurm through the socket:
# no password is stored anywhere.
write_dbd_conf() {
  cat >"$dbd_conf" <<EOF
$marker
AuthType=auth/munge
DbdHost=localhost
DbdAddr=127.0.0.1
SlurmUser=slurm
PidFile=/run/slurm/slurmdbd.pid
LogFile=/var/log/slurm/slurmdbd.log
StorageType=accounting_storage/mysql
StorageHost=localhost
StorageUser=slurm
StorageLoc=slurm_acct_db
EOF
  chown slurm:slurm "$dbd_conf"
  chmod 600 "$dbd_conf"
}

# Starts a daemon unless its pid file names a live process, and records it
# for `stop`.
start_daemon() {  # name, pid file, command...
  local name=$1 pidfile=$2; shift 2
  if alive "$pidfile"; then log "$name already running"; return; fi
  log "starting $name"
  "$@"
  wait_for 30 "$name to write $pidfile" alive "$pidfile"
  echo "$name $pidfile" >>"$started"
}

start_mariadb() {
  [ -d /var/lib/mysql/mysql ] || mariadb-install-db --user=mysql >/dev/null
  install -d -o mysql -g mysql /run/mysqld /var/log/mysql
  # mariadbd stays in the foreground; setsid detaches it from this shell.
  start_daemon mariadbd /run/mysqld/mysqld.pid \
    setsid -f mariadbd --user=mysql --skip-networking --pid-file=/run/mysqld/mysqld.pid \
      --log-error=/var/log/mysql/error.log
  wait_for 60 "MariaDB to accept connections" mariadb-admin ping
  mariadb -e "CREATE USER IF NOT EXISTS slurm@localhost IDENTIFIED VIA unix_socket;
              GRANT ALL ON slurm_acct_db.* TO slurm@localhost;"
}

start_munge() {
  [ -s /etc/munge/munge.key ] || runuser -u munge -- mungekey --create
  install -d -o munge -g munge /run/munge
  start_daemon munged /run/munge/munged.pid runuser -u munge -- munged
  wait_for 30 "munge to encode a credential" sh -c 'munge -n | unmunge'
}

node_idle() { [ "$(sinfo -h -n "$node" -o %T)" = idle ]; }

start() {
  [ "$(id -u)" = 0 ] || die "run as root: the daemons need it"
  install_missing
  check_ours "$conf"
  check_ours "$dbd_conf"
  mkdir -p "$state" /var/log/slurm /var/lib/slurm/slurmctld /var/lib/slurm/slurmd
  install -d -o slurm -g slurm /run/slurm
  chown slurm:slurm /var/log/slurm /var/lib/slurm/slurmctld
  write_slurm_conf
  write_dbd_conf
  start_munge
  start_mariadb
  start_daemon slurmdbd /run/slurm/slurmdbd.pid slurmdbd
  wait_for 60 "slurmdbd to answer" sacctmgr -n list cluster
  sacctmgr -n -P list cluster format=Cluster | grep -qx "$cluster" ||
    sacctmgr -i add cluster "$cluster" >/dev/null
  start_daemon slurmctld /run/slurm/slurmctld.pid slurmctld
  wait_for 60 "slurmctld to answer" scontrol ping
  start_daemon slurmd /run/slurm/slurmd.pid slurmd -N "$node"
  wait_for 60 "node $node to be idle" node_idle
  sinfo
}

# Stops what `start` recorded, last started first.
stop() {
  [ -s "$started" ] || { log "nothing started by this script is running"; return; }
  local name pidfile pid
  tac "$started" | while read -r name pidfile; do
    alive "$pidfile" || continue
    pid=$(cat "$pidfile")
    log "stopping $name (pid $pid)"
    kill "$pid"
    wait_for 60 "$name to exit" sh -c "! kill -0 $pid"
  done
  rm -f "$started"
}

status() {
  scontrol ping >/dev/null 2>&1 || { log "slurmctld does not answer"; return 1; }
  sinfo
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  status) status ;;
  *) die "usage: $0 start | stop | status" ;;
esac
