#!/usr/bin/env bash
# A throwaway PostgreSQL 15 cluster for the tests and the benchmarks:
#   pgcluster.sh start DIR [durable]   initdb into DIR/data and start it on a Unix socket in DIR
#   pgcluster.sh down DIR              stop it, keeping its data (a server that went away)
#   pgcluster.sh up DIR                start it again
#   pgcluster.sh stop DIR              stop it and remove DIR
# It listens on no TCP port. The account "tessaly" is trusted; the account
# "fremd" must give its password (the tests of a refused login), and so do
# the operators (members of the program's three groups), a school's owner
# "qiantai" and the desks' gate "tessaly_gate". Without
# "durable" it skips fsync, which only a benchmark needs. Its log is in
# DIR/data/log (JSON beside the plain text), DIR/log has the start only.
# PostgreSQL refuses to run as root: as root the cluster belongs to the
# "postgres" account (or "nobody").
set -euo pipefail
action=$1
dir=$2
bin=
for v in 15 16 17; do
  [ -x "/usr/lib/postgresql/$v/bin/initdb" ] && { bin=/usr/lib/postgresql/$v/bin; break; }
done
[ -n "$bin" ] || { echo "PostgreSQL 15 is not installed (/usr/lib/postgresql/15/bin/initdb)" >&2; exit 1; }
as=()
if [ "$(id -u)" -eq 0 ]; then
  if id -u postgres >/dev/null 2>&1; then user=postgres; else user=nobody; fi
  as=(runuser -u "$user" --)
fi
up() {
  "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w -o "$(cat "$dir/options")" start >/dev/null ||
    { cat "$dir/log" >&2; exit 1; }
}
case "$action" in
start)
  if [ -d "$dir/data" ]; then "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true; fi
  rm -rf "$dir"
  mkdir -p "$dir"
  [ ${#as[@]} -eq 0 ] || chown "$user" "$dir"
  "${as[@]}" "$bin/initdb" -D "$dir/data" -U tessaly -A trust -E UTF8 --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; exit 1; }
  "${as[@]}" sed -i '1i local all fremd scram-sha-256' "$dir/data/pg_hba.conf"
  # Operators (members of the program's three groups) give their passwords.
  "${as[@]}" sed -i '1i local all +tessaly_admin,+tessaly_finance,+tessaly_desk scram-sha-256' "$dir/data/pg_hba.conf"
  # As the README sets a school's server up: the owner and the desks' gate
  # give their passwords too, and every refused password is slowed down by
  # the server itself (auth_delay).
  "${as[@]}" sed -i '1i local all qiantai,tessaly_gate scram-sha-256' "$dir/data/pg_hba.conf"
  # The log as JSON through the collector, as the README sets it up: the
  # program counts a wrong password only where the log shows it.
  options="-k $dir -c listen_addresses='' -c max_connections=60 -c shared_preload_libraries=auth_delay -c auth_delay.milliseconds=100"
  options="$options -c logging_collector=on -c log_destination=stderr,jsonlog"
  [ "${3:-}" = durable ] || options="$options -F"
  echo "$options" >"$dir/options"
  up
  "${as[@]}" "$bin/psql" -h "$dir" -U tessaly -d postgres -qc "CREATE ROLE fremd LOGIN PASSWORD 'richtig'" >/dev/null
  echo "server running in $dir"
  ;;
down)
  "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
  ;;
up)
  up
  ;;
stop)
  if [ -d "$dir/data" ]; then "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true; fi
  rm -rf "$dir"
  ;;
*)
  echo "usage: pgcluster.sh start|down|up|stop DIR [durable]" >&2
  exit 2
  ;;
esac
