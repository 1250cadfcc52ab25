# The throwaway nginx the benchmarks serve from, on loopback only: one
# worker, its pid, logs and temporary files under the given directory
# (whose tmp/ must exist), no access log. Source this file, then
#   nginx_conf DIR <<CONF
#     ...lines inside http { }, the server block among them...
#   CONF
# writes DIR/nginx.conf.
nginx_conf() {
  local dir=$1 user=""
  [ "$(id -u)" -eq 0 ] && user="user root;"
  local extra
  extra=$(cat)
  cat > "$dir/nginx.conf" <<CONF
$user
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $dir/tmp/body;
  proxy_temp_path $dir/tmp/proxy;
  fastcgi_temp_path $dir/tmp/fastcgi;
  uwsgi_temp_path $dir/tmp/uwsgi;
  scgi_temp_path $dir/tmp/scgi;
  default_type application/octet-stream;
$extra
}
CONF
}
