#!/usr/bin/env bash
# Sets up a front desk computer for the school's PostgreSQL server, run by the
# desk's own user (not root):
#
#     bash /usr/share/tessaly/desk-setup.sh HOST [DATABASE] [PORT]
#
# It asks for the gate's password (tessaly_gate: the only account a desk
# keeps; it can learn whether operators are on and count a wrong password,
# nothing else) and writes
#   - the service "tessaly" into ~/.pg_service.conf (or $PGSERVICEFILE):
#     the server, the database and the gate's name, nothing else;
#   - the gate's password into ~/.pgpass (or $PGPASSFILE), mode 600.
# Whatever the desk kept before for that service and that server and
# database (the owner's account and password, in a set-up of an earlier
# version) is taken out of both files. Each person then logs in at the
# program with their own operator's name and password.
set -euo pipefail
if [ $# -lt 1 ] || [ "${1:-}" = "-h" ] || [ "${1:-}" = "--help" ]; then
  echo "用法：desk-setup.sh 服务器地址 [数据库名，默认 tessaly] [端口，默认 5432]" >&2
  exit 2
fi
host=$1
db=${2:-tessaly}
port=${3:-5432}
service_file=${PGSERVICEFILE:-$HOME/.pg_service.conf}
pass_file=${PGPASSFILE:-$HOME/.pgpass}

if [ -n "${TESSALY_GATE_PASSWORD+x}" ]; then
  password=$TESSALY_GATE_PASSWORD # for scripts that set many desks up
else
  read -r -s -p "门卫帐户 tessaly_gate 的密码：" password
  echo
fi
if [ -z "$password" ]; then
  echo "没有输入密码，什么也没有改动。" >&2
  exit 1
fi

umask 077
# The service file: every [tessaly] section goes, the new one is added.
tmp=$(mktemp "$service_file.XXXXXX")
if [ -f "$service_file" ]; then
  awk '
    /^[[:space:]]*\[/ { skip = ($0 ~ /^[[:space:]]*\[[[:space:]]*tessaly[[:space:]]*\][[:space:]]*$/) }
    !skip { print }
  ' "$service_file" >"$tmp"
fi
{
  echo "[tessaly]"
  echo "host=$host"
  echo "port=$port"
  echo "dbname=$db"
  echo "user=tessaly_gate"
} >>"$tmp"
chmod 600 "$tmp"
mv "$tmp" "$service_file"

# The password file: every line that could serve this server's database
# (its host or *, its database or *, any port, any user: the owner's among
# them) goes, and the gate's line is added. ':' and '\' are escaped.
esc() { printf '%s' "$1" | sed -e 's/\\/\\\\/g' -e 's/:/\\:/g'; }
prefix="$(esc "$host"):$port:$(esc "$db"):"
tmp=$(mktemp "$pass_file.XXXXXX")
if [ -f "$pass_file" ]; then
  # Through the environment: awk -v would read the backslashes as escapes.
  PGHOST_FIELD="$(esc "$host")" PGDB_FIELD="$(esc "$db")" awk '
    # The first three fields, split at the colons no backslash escapes.
    function fields(line,    i, ch, n, cur) {
      n = 1; cur = ""
      for (i = 1; i <= length(line) && n <= 3; i++) {
        ch = substr(line, i, 1)
        if (ch == "\\") { cur = cur ch substr(line, i + 1, 1); i++; continue }
        if (ch == ":") { f[n++] = cur; cur = ""; continue }
        cur = cur ch
      }
      return n > 3
    }
    /^[[:space:]]*#/ || !fields($0) { print; next }
    !((f[1] == ENVIRON["PGHOST_FIELD"] || f[1] == "*") && (f[3] == ENVIRON["PGDB_FIELD"] || f[3] == "*")) { print }
  ' "$pass_file" >"$tmp"
fi
echo "${prefix}tessaly_gate:$(esc "$password")" >>"$tmp"
chmod 600 "$tmp"
mv "$tmp" "$pass_file"
echo "这台电脑已设置好：服务 tessaly 连接 $host:$port/$db，帐户 tessaly_gate。"
echo "每个人在程序中用自己的操作员名和密码登录。"
