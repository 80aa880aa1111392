#!/usr/bin/env bash
# The backend kit on a real PostgreSQL: a throw-away cluster in a temporary
# folder, the platform stand-in, the kit applied twice (the second time must
# change nothing), then once more over the maker's data, and the table of
# access-rule cases. Exits 77 (skipped) when the PostgreSQL programs are not
# installed; scripts/install-deps installs them.
#
# usage: access_rules_test.sh [KIT_FOLDER]   (default: backend/ of this repository)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
kit=$(cd "${1:-$here/../../backend}" && pwd)
# PostgreSQL 15 (what scripts/install-deps installs), else the newest
# Debian-installed version, else what VEDURIX_PG_BINDIR names.
bindir=${VEDURIX_PG_BINDIR:-}
if [ -z "$bindir" ]; then
  bindir=/usr/lib/postgresql/15/bin
  if [ ! -x "$bindir/initdb" ]; then
    newest=$(printf '%s\n' /usr/lib/postgresql/*/bin | sort -t/ -k5,5n | tail -n1)
    [ -x "$newest/initdb" ] && bindir=$newest
  fi
fi
for program in initdb pg_ctl postgres psql pg_dump; do
  if [ ! -x "$bindir/$program" ]; then
    echo "SKIPPED: no PostgreSQL programs in $bindir (install postgresql-15, or set VEDURIX_PG_BINDIR)"
    exit 77
  fi
done
echo "PostgreSQL: $("$bindir/postgres" --version)"
kit_files=("$kit"/*.sql)
if [ ! -e "${kit_files[0]}" ]; then
  echo "No SQL files in $kit" >&2
  exit 1
fi

# initdb and the server refuse to run as root: as root, they run as nobody,
# in a folder of their own under /tmp (nobody may not reach root's TMPDIR).
as_server=()
if [ "$(id -u)" -eq 0 ]; then
  work=$(mktemp -d /tmp/vedurix-backend-test.XXXXXX)
  chown nobody "$work"
  as_server=(runuser -u nobody --)
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/vedurix-backend-test.XXXXXX")
fi
data=$work/data

cleanup() {
  if [ -f "$data/postmaster.pid" ]; then
    (cd "$work" && "${as_server[@]}" "$bindir/pg_ctl" stop -D "$data" -m immediate >/dev/null 2>&1) || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# A test stopped from outside takes its server down too.
trap 'exit 1' INT TERM

# The server listens on a socket in the temporary folder only, so no TCP port
# is taken and test runs side by side never meet.
port=5432
cd "$work"
"${as_server[@]}" "$bindir/initdb" -D "$data" -U supabase_admin -E UTF8 --no-locale --auth=trust --no-sync \
  >"$work/initdb.log" 2>&1 || { cat "$work/initdb.log"; exit 1; }
if ! "${as_server[@]}" "$bindir/pg_ctl" start -D "$data" -w -t 60 -l "$work/server.log" \
    -o "-c listen_addresses='' -c unix_socket_directories='$work' -p $port -c fsync=off" >/dev/null; then
  cat "$work/server.log"
  exit 1
fi

psql_as() {
  local user=$1
  shift
  PGCLIENTENCODING=UTF8 "$bindir/psql" -X -q -h "$work" -p "$port" -U "$user" -d postgres -v ON_ERROR_STOP=1 "$@"
}
apply_kit() {
  local file
  for file in "${kit_files[@]}"; do
    PGOPTIONS="-c client_min_messages=warning" psql_as postgres -f "$file" >/dev/null || { echo "Applying $(basename "$file") failed ($1 time)" >&2; exit 1; }
  done
}
# Everything the kit makes or changes: schemas, privileges, policies, rows.
# (Newer pg_dump programs frame the dump with a random key: not part of it.)
dump() {
  "$bindir/pg_dump" -h "$work" -p "$port" -U supabase_admin -d postgres --no-comments |
    grep -v -E '^\\(un)?restrict ' >"$1"
}

psql_as supabase_admin -f "$here/platform_stand_in.sql" >/dev/null
apply_kit first
dump "$work/after-first.sql"
apply_kit second
dump "$work/after-second.sql"
if ! diff -u "$work/after-first.sql" "$work/after-second.sql"; then
  echo "Applying the kit a second time changed the database (above)" >&2
  exit 1
fi
echo "ok   the kit applied twice; the second time changed nothing"
# A new project's "hpr" gets the kit's own limits (the cases check that a
# maker's limit is kept).
limits=$(psql_as supabase_admin -At -c "select file_size_limit || ' ' || array_to_string(allowed_mime_types, ',') from storage.buckets where id = 'hpr'")
if [ "$limits" != "1073741824 application/octet-stream" ]; then
  echo "The bucket \"hpr\" has the limits '$limits' instead of 1 GiB of application/octet-stream" >&2
  exit 1
fi
echo "ok   the bucket \"hpr\" takes files up to 1 GiB of the program's content type"

# Applied once more over the maker's data, the kit keeps it: the cases read
# the minimum and the releases back.
psql_as supabase_admin -f "$here/maker_data.sql" >/dev/null
apply_kit third
psql_as supabase_admin -f "$here/access_rules_cases.sql"
