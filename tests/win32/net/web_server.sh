#!/bin/sh
# The loopback web server of the Windows net tests, run on the build machine
# around the Wine program: "start STATE SERVER" serves a fresh folder named
# after this suite and this process over http and leaves the folder (file
# "root") and the port (file "port") in STATE; "stop STATE" ends the server
# and removes the folder. The server also ends by itself after a while, so
# an interrupted run leaves nothing running.
set -eu
action=$1
state=$2
lifetime=1800

stop() {
  if [ -f "$state/pid" ]; then
    kill "$(cat "$state/pid")" 2>/dev/null || true
    rm -f "$state/pid"
  fi
  if [ -f "$state/root" ]; then
    root=$(cat "$state/root")
    rm -rf "$root" "$root.log" "$root.out"
  fi
  rm -f "$state/root" "$state/port" "$state/port.wait"
}

case $action in
start)
  server=$3
  mkdir -p "$state"
  stop
  root="$state/win32_net-$$"
  mkdir -p "$root"
  # Nothing of ctest's output stays open in the server, so ctest never waits for it.
  timeout "$lifetime" python3 "$server" --root "$root" --log "$root.log" --port-file "$state/port.wait" \
    </dev/null >"$root.out" 2>&1 &
  echo $! >"$state/pid"
  echo "$root" >"$state/root"
  tries=0
  while [ ! -s "$state/port.wait" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$(cat "$state/pid")" 2>/dev/null; then
      echo "the web server did not start:" >&2
      cat "$root.out" >&2
      stop
      exit 1
    fi
    sleep 0.1
  done
  mv "$state/port.wait" "$state/port"
  ;;
stop)
  stop
  ;;
*)
  echo "usage: $0 start STATE SERVER | stop STATE" >&2
  exit 2
  ;;
esac
