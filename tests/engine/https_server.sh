#!/usr/bin/env bash
# Starts or stops nginx serving a published tree over https://localhost for one
# test run, with the repository's reference site configuration
# (docs/nginx/update-server.conf):
#   https_server.sh start DIR [ROOT]  makes a test CA that the host (and so
#                               Wine) trusts, a second CA that nobody trusts,
#                               one server certificate from each, and two nginx
#                               listeners: the trusted one serving ROOT (default
#                               DIR/www), the other DIR/www-untrusted, so tests
#                               of the two publish side by side; writes the
#                               ports to DIR/ports.
#   https_server.sh stop DIR    stops nginx and withdraws the test CA again.
# LUMO_HTTPS_RATE (an nginx rate such as "1m") slows every reply down to it.
set -euo pipefail
cmd=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
root=${3:-$dir/www}
untrusted_root=$dir/www-untrusted
source "$(dirname "$0")/../support/nginx_site.sh"
# One name per build folder, so runs from other checkouts keep their own CA.
tag=lumo-test-$(printf '%s' "$dir" | sha256sum | cut -c1-12)
anchor=/usr/local/share/ca-certificates/$tag.crt
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo

stop() {
  if [ -f "$dir/nginx.pid" ]; then
    kill "$(cat "$dir/nginx.pid")" 2>/dev/null || true
    for _ in $(seq 50); do [ -f "$dir/nginx.pid" ] || break; sleep 0.1; done
  fi
  if [ -f "$anchor" ]; then
    $SUDO rm -f "$anchor"
    $SUDO update-ca-certificates >/dev/null 2>&1 || true
  fi
}

make_ca() {  # name
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=morvik.lumo test $1" \
    -keyout "$dir/$1-ca.key" -out "$dir/$1-ca.crt" >/dev/null 2>&1
}

make_server_cert() {  # ca-name
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$dir/$1-server.key" -out "$dir/$1-server.csr" >/dev/null 2>&1
  printf 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n' >"$dir/ext.cnf"
  openssl x509 -req -in "$dir/$1-server.csr" -CA "$dir/$1-ca.crt" -CAkey "$dir/$1-ca.key" \
    -CAcreateserial -days 2 -extfile "$dir/ext.cnf" -out "$dir/$1-server.crt" >/dev/null 2>&1
}

start() {
  stop
  mkdir -p "$root" "$untrusted_root" "$dir/tmp"
  make_ca trusted; make_server_cert trusted
  make_ca untrusted; make_server_cert untrusted
  $SUDO install -m 0644 "$dir/trusted-ca.crt" "$anchor"
  $SUDO update-ca-certificates >/dev/null 2>&1
  # A port found free can be taken (by any test's connection, say) before
  # nginx listens on it; nginx then does not start, and two other ports serve.
  local good bad attempt
  for attempt in 1 2 3 4 5; do
    good=$(free_port); bad=$(free_port)
    while [ "$bad" = "$good" ]; do bad=$(free_port); done
    render_site "$good" "$root" "$dir/trusted-server.crt" "$dir/trusted-server.key" \
      >"$dir/trusted-site.conf"
    render_site "$bad" "$untrusted_root" "$dir/untrusted-server.crt" "$dir/untrusted-server.key" \
      >"$dir/untrusted-site.conf"
    nginx_main_conf "$dir" "$dir/trusted-site.conf" "$dir/untrusted-site.conf" >"$dir/nginx.conf"
    if [ -n "${LUMO_HTTPS_RATE:-}" ]; then
      sed -i "s/^http {\$/http {\n  limit_rate ${LUMO_HTTPS_RATE};/" "$dir/nginx.conf"
    fi
    if nginx -c "$dir/nginx.conf" -p "$dir" -e "$dir/error.log"; then
      printf '%s %s\n' "$good" "$bad" >"$dir/ports"
      return 0
    fi
    echo "nginx did not start on ports $good and $bad (attempt $attempt)" >&2
  done
  return 1
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start DIR [ROOT] | stop DIR" >&2; exit 2 ;;
esac
