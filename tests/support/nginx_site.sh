# Sourced by the scripts that serve a published tree from nginx: the
# repository's reference site (docs/nginx/update-server.conf) with one run's
# values for the lines it marks "yours", and everything else as shipped.
LUMO_SITE_CONF=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/docs/nginx/update-server.conf

# render_site PORT ROOT [CERT KEY]: listens on 127.0.0.1:PORT (and [::1]:PORT
# where loopback has IPv6), over https when a certificate is given.
render_site() {
  local ssl="" v6=""
  [ -n "${3:-}" ] && ssl=" ssl"
  grep -q ' lo$' /proc/net/if_inet6 2>/dev/null && v6=1
  awk -v port="$1" -v root="$2" -v crt="${3:-}" -v key="${4:-}" -v ssl="$ssl" -v v6="$v6" '
    /# yours/ { next }
    { print }
    /^server \{/ {
      print "    listen 127.0.0.1:" port ssl ";"
      if (v6) print "    listen [::1]:" port ssl ";"
      print "    server_name localhost;"
      if (crt != "") {
        print "    ssl_certificate " crt ";"
        print "    ssl_certificate_key " key ";"
      }
      print "    root " root ";"
    }' "$LUMO_SITE_CONF"
}

# nginx_main_conf DIR SITE...: a main configuration that keeps its pid, logs
# and temporary files in DIR and serves the given rendered sites.
nginx_main_conf() {
  local dir=$1; shift
  [ "$(id -u)" -eq 0 ] && echo "user root;"
  cat <<CONF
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
  include /etc/nginx/mime.types;
  default_type application/octet-stream;
CONF
  local site
  for site in "$@"; do echo "  include $site;"; done
  echo "}"
}

# A TCP port nobody listens on right now.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
