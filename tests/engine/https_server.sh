#!/usr/bin/env bash
# Starts or stops nginx serving DIR/www over https://localhost for one test run:
#   https_server.sh start DIR   makes a test CA that the host (and so Wine)
#                               trusts, a second CA that nobody trusts, one
#                               server certificate from each, and two nginx
#                               listeners; writes the ports to DIR/ports.
#   https_server.sh stop DIR    stops nginx and withdraws the test CA again.
set -euo pipefail
cmd=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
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

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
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
  mkdir -p "$dir/www" "$dir/tmp"
  make_ca trusted; make_server_cert trusted
  make_ca untrusted; make_server_cert untrusted
  local good bad
  good=$(free_port); bad=$(free_port)
  while [ "$bad" = "$good" ]; do bad=$(free_port); done
  local v6=""
  grep -q ' lo$' /proc/net/if_inet6 2>/dev/null && v6=1
  listen() { echo "    listen 127.0.0.1:$1 ssl;"; [ -n "$v6" ] && echo "    listen [::1]:$1 ssl;"; true; }
  cat >"$dir/nginx.conf" <<CONF
user root;
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 64; }
http {
  access_log $dir/access.log;
  client_body_temp_path $dir/tmp;
  proxy_temp_path $dir/tmp;
  fastcgi_temp_path $dir/tmp;
  uwsgi_temp_path $dir/tmp;
  scgi_temp_path $dir/tmp;
  default_type application/octet-stream;
  gzip on;
  gzip_types application/json application/octet-stream;
  server {
$(listen "$good")
    server_name localhost;
    ssl_certificate $dir/trusted-server.crt;
    ssl_certificate_key $dir/trusted-server.key;
    root $dir/www;
  }
  server {
$(listen "$bad")
    server_name localhost;
    ssl_certificate $dir/untrusted-server.crt;
    ssl_certificate_key $dir/untrusted-server.key;
    root $dir/www;
  }
}
CONF
  $SUDO install -m 0644 "$dir/trusted-ca.crt" "$anchor"
  $SUDO update-ca-certificates >/dev/null 2>&1
  nginx -c "$dir/nginx.conf" -p "$dir" -e "$dir/error.log"
  printf '%s %s\n' "$good" "$bad" >"$dir/ports"
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
