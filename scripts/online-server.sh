#!/usr/bin/env bash
# The hosted leaderboard table on this machine: PostgreSQL 15 and one or more
# object-store servers (server/index.js) on it, all on loopback.
#
#   scripts/online-server.sh start [--dir DIR] [--servers N] [--table NAME]...
#   scripts/online-server.sh stop [--dir DIR]
#   scripts/online-server.sh install
#
# install runs npm ci in server/ (the packages exactly as locked) when the
# lock file changed since the last install; start does it too.
# start makes DIR (default: a new folder under ${TMPDIR:-/tmp}; it must not
# exist yet), a fresh database in it, a new application id, client key and
# master key, and starts N servers (default 1) on that one database. It makes
# the tables named (default Master) with the master key: the servers refuse to
# let a client make tables. It prints DIR and the servers' addresses and writes:
#   DIR/client.env  KV2_LEADERBOARD_SERVER (the first server), KV2_LEADERBOARD_SERVERS
#                   (all), KV2_LEADERBOARD_APP_ID, KV2_LEADERBOARD_CLIENT_KEY: what a game needs
#   DIR/keys        the same and the master key, owner-only; no game reads it
#   DIR/logs/       the servers' and the database's logs
# When run as root, the database runs as the unprivileged user kv2-online
# (made once), and so do the servers when that user can read this checkout;
# otherwise everything runs as the user who runs the script.
# stop ends the processes start recorded in DIR (by their ids) and removes DIR.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SERVER_USER=kv2-online

usage() { sed -n '5,7p' "$0" | sed 's/^# *//' >&2; exit 2; }

CMD="${1:-}"; [ -n "$CMD" ] || usage; shift
DIR=""; SERVERS=1; TABLES=()
while [ $# -gt 0 ]; do
  case "$1" in
    --dir) DIR="${2:?--dir needs a folder}"; shift 2 ;;
    --servers) SERVERS="${2:?--servers needs a number}"; shift 2 ;;
    --table) TABLES+=("${2:?--table needs a name}"); shift 2 ;;
    *) usage ;;
  esac
done
[ ${#TABLES[@]} -gt 0 ] || TABLES=(Master)
case "$SERVERS" in [1-9]) ;; *) echo "online-server: --servers takes 1 to 9" >&2; exit 2 ;; esac
for t in "${TABLES[@]}"; do
  [[ "$t" =~ ^[A-Za-z][A-Za-z0-9_]{0,63}$ ]] || { echo "online-server: bad table name: $t" >&2; exit 2; }
done

PGBIN=/usr/lib/postgresql/15/bin

# Runs a command as the servers' user.
AS_SERVER=()
if [ "$(id -u)" -eq 0 ]; then AS_SERVER=(setpriv --reuid="$SERVER_USER" --regid="$SERVER_USER" --init-groups --); fi
as_server() { "${AS_SERVER[@]}" "$@"; }

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
free_port() {
  local p
  for _ in $(seq 1 200); do
    p=$(( 20000 + RANDOM % 30000 ))
    port_in_use "$p" || { echo "$p"; return 0; }
  done
  echo "online-server: no free port on 127.0.0.1" >&2; return 1
}

stop_dir() {
  local d="$1" pid
  [ -d "$d" ] || { echo "online-server: $d does not exist" >&2; return 1; }
  for f in "$d"/run/server-*.pid; do
    [ -f "$f" ] || continue
    pid=$(cat "$f")
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
    fi
  done
  if [ -f "$d/pg/postmaster.pid" ]; then
    as_server "$PGBIN/pg_ctl" -D "$d/pg" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$d"
}

install_server() {
  # npm ci only when the lock file changed since the last install; several
  # test programs may start servers at once, so one installs and the rest wait.
  local lock="$ROOT/server/package-lock.json" stamp="$ROOT/server/node_modules/.kv2-installed-lock"
  cmp -s "$lock" "$stamp" 2>/dev/null && return 0
  (
    flock 9
    if ! cmp -s "$lock" "$stamp" 2>/dev/null; then
      (cd "$ROOT/server" && npm ci --no-audit --no-fund --loglevel=error >&2) && cp "$lock" "$stamp"
    fi
  ) 9>"$ROOT/server/.install.lock"
}

start_dir() {
  command -v node >/dev/null || { echo "online-server: node is not installed (./scripts/install-deps.sh)" >&2; return 1; }
  [ -x "$PGBIN/initdb" ] || { echo "online-server: PostgreSQL 15 is not installed (./scripts/install-deps.sh)" >&2; return 1; }
  install_server
  if [ "$(id -u)" -eq 0 ] && ! id "$SERVER_USER" >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$SERVER_USER" 2>/dev/null ||
      id "$SERVER_USER" >/dev/null
  fi
  if [ -z "$DIR" ]; then DIR=$(mktemp -d "${TMPDIR:-/tmp}/kv2-online-server.XXXXXX")
  else
    [ ! -e "$DIR" ] || { echo "online-server: $DIR already exists (stop it first)" >&2; return 1; }
    mkdir -p "$DIR"
  fi
  DIR="$(cd "$DIR" && pwd)"
  # The servers' user may pass through DIR but not list it; what it must read
  # or write is its own.
  chmod 711 "$DIR"
  if ! as_server test -x "$DIR"; then
    echo "online-server: user $SERVER_USER cannot reach $DIR (a folder above it is closed to others); choose another --dir" >&2
    rmdir "$DIR" 2>/dev/null || true; DIR=""
    return 1
  fi
  mkdir -p "$DIR/run" "$DIR/logs" "$DIR/pg" "$DIR/sock"
  chmod 700 "$DIR/run"
  if [ "$(id -u)" -eq 0 ]; then chown "$SERVER_USER:$SERVER_USER" "$DIR/logs" "$DIR/pg" "$DIR/sock"; fi
  chmod 700 "$DIR/logs" "$DIR/pg" "$DIR/sock"

  local app client master dbpass
  app=$(openssl rand -hex 20); client=$(openssl rand -hex 20); master=$(openssl rand -hex 20)
  dbpass=$(openssl rand -hex 24)
  umask 077

  # The database: its own cluster, password logins over loopback only.
  printf '%s\n' "$dbpass" >"$DIR/sock/pw"
  if [ "$(id -u)" -eq 0 ]; then chown "$SERVER_USER:$SERVER_USER" "$DIR/sock/pw"; fi
  as_server "$PGBIN/initdb" -D "$DIR/pg" -U leaderboard --pwfile="$DIR/sock/pw" --auth-host=scram-sha-256 \
    --auth-local=scram-sha-256 --no-sync -E UTF8 --locale=C.UTF-8 >"$DIR/logs/initdb.log" 2>&1 ||
    { echo "online-server: initdb failed (see $DIR/logs/initdb.log)" >&2; return 1; }
  rm -f "$DIR/sock/pw"
  local pgport started=0
  for _ in 1 2 3 4 5; do
    pgport=$(free_port)
    if as_server "$PGBIN/pg_ctl" -D "$DIR/pg" -l "$DIR/logs/postgresql.log" -w -t 60 \
         -o "-c listen_addresses=127.0.0.1 -p $pgport -k $DIR/sock -c max_connections=60" start >/dev/null 2>&1; then
      started=1; break
    fi
  done
  [ $started -eq 1 ] || { echo "online-server: PostgreSQL did not start (see $DIR/logs/postgresql.log)" >&2; return 1; }
  PGPASSWORD="$dbpass" "$PGBIN/createdb" -h 127.0.0.1 -p "$pgport" -U leaderboard leaderboard ||
    { echo "online-server: cannot make the database" >&2; return 1; }
  local dburi="postgres://leaderboard:$dbpass@127.0.0.1:$pgport/leaderboard"

  # The servers run as the database's user too, unless this checkout is
  # closed to that user (a clone under a private home): then as ourselves.
  AS_NODE=("${AS_SERVER[@]}")
  if [ ${#AS_SERVER[@]} -gt 0 ] && ! as_server test -r "$ROOT/server/node_modules/parse-server/package.json"; then
    AS_NODE=()
  fi

  # The servers, each from its own owner-only configuration file. They load
  # for some seconds, so they start together; one whose port was taken in the
  # meantime tries another.
  local urls=() ports=() i tries pending tables_json
  tables_json=$(printf '"%s",' "${TABLES[@]}"); tables_json=${tables_json%,}
  launch() {
    local i="$1" port cfg
    port=$(free_port)
    ports[$i]=$port
    cfg="$DIR/sock/server-$i.json"
    printf '{"appId":"%s","clientKey":"%s","masterKey":"%s","databaseURI":"%s","port":%d,"logsFolder":"%s","tables":[%s]}\n' \
      "$app" "$client" "$master" "$dburi" "$port" "$DIR/logs/server-$i" "$tables_json" >"$cfg"
    if [ "$(id -u)" -eq 0 ]; then chown "$SERVER_USER:$SERVER_USER" "$cfg"; fi
    ( cd "$ROOT/server" && exec setsid "${AS_NODE[@]}" env PARSE_SERVER_LOGS_FOLDER="$DIR/logs/server-$i" node index.js "$cfg" \
        >>"$DIR/logs/server-$i.out" 2>&1 </dev/null ) &
    echo $! >"$DIR/run/server-$i.pid"
  }
  pending=$(seq 1 "$SERVERS")
  for tries in 1 2 3 4 5; do
    for i in $pending; do launch "$i"; done
    local left=""
    for i in $pending; do
      local up=0
      for _ in $(seq 1 600); do
        if [ "$(curl -s -m 2 "http://127.0.0.1:${ports[$i]}/parse/health" 2>/dev/null)" = '{"status":"ok"}' ]; then up=1; break; fi
        kill -0 "$(cat "$DIR/run/server-$i.pid")" 2>/dev/null || break
        sleep 0.1
      done
      if [ $up -eq 0 ]; then kill "$(cat "$DIR/run/server-$i.pid")" 2>/dev/null || true; left="$left $i"; fi
    done
    pending=$left
    [ -n "$pending" ] || break
  done
  [ -z "$pending" ] || { echo "online-server: server(s)$pending did not start (see $DIR/logs/)" >&2; return 1; }
  for i in $(seq 1 "$SERVERS"); do urls+=("http://127.0.0.1:${ports[$i]}/parse"); done

  # The tables, made with the master key (sent from a header file, so it is
  # never on a command line): anyone reads; signed-in users add rows and
  # columns; rows carry their own access lists; nobody deletes.
  printf 'X-Parse-Application-Id: %s\nX-Parse-Master-Key: %s\nContent-Type: application/json\n' "$app" "$master" \
    >"$DIR/run/master.headers"
  local t code
  for t in "${TABLES[@]}"; do
    code=$(curl -s -o "$DIR/logs/schema-$t.json" -w '%{http_code}' -m 30 -H @"$DIR/run/master.headers" \
      -X POST "${urls[0]}/schemas/$t" --data-binary @- <<EOF
{"className":"$t","fields":{"facebookId":{"type":"String"},"googleId":{"type":"String"},"iosId":{"type":"String"},
"name":{"type":"String"}},"classLevelPermissions":{"find":{"*":true},"get":{"*":true},"count":{"*":true},
"create":{"requiresAuthentication":true},"update":{"requiresAuthentication":true},"delete":{},
"addField":{"requiresAuthentication":true},"protectedFields":{}}}
EOF
    )
    [ "$code" = 200 ] || { echo "online-server: cannot make table $t (HTTP $code)" >&2; return 1; }
  done
  rm -f "$DIR/run/master.headers"

  {
    echo "KV2_LEADERBOARD_SERVER=${urls[0]}"
    echo "KV2_LEADERBOARD_SERVERS=\"${urls[*]}\""
    echo "KV2_LEADERBOARD_APP_ID=$app"
    echo "KV2_LEADERBOARD_CLIENT_KEY=$client"
  } >"$DIR/client.env"
  { cat "$DIR/client.env"; echo "KV2_LEADERBOARD_MASTER_KEY=$master"; } >"$DIR/keys"
  echo "$DIR"
  printf '%s\n' "${urls[@]}"
}

case "$CMD" in
  start)
    if ! start_dir; then
      [ -n "$DIR" ] && [ -d "$DIR" ] && { echo "--- $DIR/logs:" >&2; tail -n 20 "$DIR"/logs/*.log "$DIR"/logs/*.out >&2 2>/dev/null || true; stop_dir "$DIR" || true; }
      exit 1
    fi ;;
  install)
    command -v npm >/dev/null || { echo "online-server: npm is not installed (./scripts/install-deps.sh)" >&2; exit 1; }
    install_server ;;
  stop)
    [ -n "$DIR" ] || { echo "online-server: stop needs --dir DIR" >&2; exit 2; }
    stop_dir "$DIR" ;;
  *) usage ;;
esac
