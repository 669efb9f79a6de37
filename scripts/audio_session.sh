#!/usr/bin/env bash
# audio_session.sh start|stop|env DIR, or audio_session.sh wine_reg
#
# A private PulseAudio server with named null sinks, so that Wine shows real endpoints without a
# sound card. Everything the server and its clients use lives under DIR: its socket, pid, log,
# client configuration and state. Sessions in different DIRs are independent, and a user's own
# server is never contacted, because every client is pointed at DIR by explicit variables
# (PULSE_SERVER wins over the X11 root window property and the per-user socket).
#
#   start DIR  creates DIR if needed, starts the server in the background and waits until it
#              answers; fails (non-zero) with the server's log when it does not.
#   stop DIR   stops that server and waits for it to exit.
#   env DIR    prints shell lines that point PulseAudio clients (pactl, Wine) at the server:
#              eval "$(audio_session.sh env DIR)"
#              Run Wine under a UTF-8 locale (LC_ALL=C.UTF-8 will do): winepulse converts the
#              descriptions with the locale's character set, so plain C mangles "Küche".
#   wine_reg   prints a .reg file that gives Wine's endpoints of the session fixed ids in
#              session order; import it (wine reg import FILE) before a prefix first enumerates
#              them and the endpoint order is the same on every run of every prefix.
set -euo pipefail

usage() {
  echo "usage: $0 start|stop|env DIR | $0 wine_reg" >&2
  exit 2
}

# The session's devices in load order: kind, PulseAudio name, description.
devices=(
  "sink living_room Living Room Speakers"
  "sink kueche Küche Lautsprecher"
  "sink desk_left Desk Speakers Left"
  "sink desk_right Desk Speakers Right"
  "sink studio_monitors Studio Monitors"
  "source studio_microphone Studio Microphone"
)

start_timeout_s=${QUARN_AUDIO_START_TIMEOUT:-15}
stop_timeout_s=10

# The server's pid, as this script saved it (PulseAudio removes its own pid file on exit).
pid_file() { echo "$dir/pulseaudio.pid"; }

absolute_dir() {
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd -P)
}

# The variables that point a PulseAudio client at this session, as NAME=VALUE.
client_variables() {
  client=(XDG_RUNTIME_DIR="$dir" PULSE_SERVER="unix:$dir/pulse/native"
    PULSE_CLIENTCONFIG="$dir/client.conf" PULSE_COOKIE="$dir/cookie")
}

print_env() {
  local client assignment
  client_variables
  for assignment in "${client[@]}"; do
    printf 'export %s=%q\n' "${assignment%%=*}" "${assignment#*=}"
  done
}

# Runs a command as a client of this session only.
as_client() {
  local client
  client_variables
  env -u PULSE_PROP -u DISPLAY "${client[@]}" "$@"
}

# True while pid runs; a zombie (an orphan that pid 1 does not reap) has ended.
alive() {
  kill -0 "$1" 2>/dev/null || return 1
  local state
  state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

running_pid() {
  local pid
  [ -f "$(pid_file)" ] || return 1
  pid=$(cat "$(pid_file)")
  [ -n "$pid" ] && alive "$pid" || return 1
  # A recycled pid is not ours: check that it is a server reading this session's script.
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$dir/session.pa" || return 1
  echo "$pid"
}

write_configuration() {
  local kind name description
  {
    echo ".fail"
    # Anonymous access: only processes that can enter DIR (mode 700) reach the socket.
    echo "load-module module-native-protocol-unix socket=$dir/pulse/native auth-anonymous=1"
    for entry in "${devices[@]}"; do
      read -r kind name description <<<"$entry"
      case $kind in
      sink)
        echo "load-module module-null-sink sink_name=$name" \
          "sink_properties=\"device.description='$description'\""
        ;;
      source)
        echo "load-module module-null-source source_name=$name description=\"$description\""
        ;;
      esac
    done
  } >"$dir/session.pa"
  # No client of this session may start a server of its own.
  cat >"$dir/client.conf" <<EOF
autospawn = no
default-server = unix:$dir/pulse/native
cookie-file = $dir/cookie
EOF
}

start() {
  absolute_dir
  chmod 700 "$dir"
  local pid
  if pid=$(running_pid); then
    echo "audio_session: a server already runs for $dir (pid $pid)" >&2
    exit 1
  fi
  # sockaddr_un holds 108 bytes, "/pulse/native" included.
  if [ ${#dir} -gt 90 ]; then
    echo "audio_session: $dir is too long for a socket path; use a shorter directory" >&2
    exit 1
  fi
  mkdir -p "$dir/pulse" "$dir/config" "$dir/state"
  chmod 700 "$dir/pulse"
  write_configuration
  : >"$dir/pulseaudio.log"

  # XDG_CONFIG_HOME and PULSE_STATE_PATH keep the server's cookie and databases out of the
  # user's home. Its standard streams are detached so that a caller reading this script's
  # output through a pipe (ctest) does not wait for the server to end.
  env -u PULSE_SERVER -u DISPLAY \
    XDG_RUNTIME_DIR="$dir" XDG_CONFIG_HOME="$dir/config" PULSE_STATE_PATH="$dir/state" \
    PULSE_RUNTIME_PATH="$dir/pulse" PULSE_CLIENTCONFIG="$dir/client.conf" \
    pulseaudio -n -F "$dir/session.pa" --exit-idle-time=-1 --daemonize=no --disallow-exit \
    --realtime=no --high-priority=no --log-target=stderr \
    </dev/null >>"$dir/pulseaudio.log" 2>&1 &
  pid=$!
  echo "$pid" >"$(pid_file)"

  local tries=$((start_timeout_s * 10)) i
  for ((i = 0; i < tries; i++)); do
    if ! alive "$pid"; then
      echo "audio_session: pulseaudio exited during start; its log:" >&2
      sed 's/^/  /' "$dir/pulseaudio.log" >&2
      rm -f "$(pid_file)"
      exit 1
    fi
    if as_client pactl info >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.1
  done
  echo "audio_session: pulseaudio did not answer within ${start_timeout_s} s; its log:" >&2
  sed 's/^/  /' "$dir/pulseaudio.log" >&2
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -f "$(pid_file)"
  exit 1
}

stop() {
  [ -d "$dir" ] || return 0
  absolute_dir
  local pid
  if ! pid=$(running_pid); then
    rm -f "$(pid_file)"
    return 0
  fi
  kill -TERM "$pid" 2>/dev/null || true
  local tries=$((stop_timeout_s * 10)) i
  for ((i = 0; i < tries; i++)); do
    alive "$pid" || break
    sleep 0.1
  done
  if alive "$pid"; then
    echo "audio_session: pulseaudio $pid did not stop within ${stop_timeout_s} s; killing it" >&2
    kill -KILL "$pid" 2>/dev/null || true
    while alive "$pid"; do sleep 0.1; done
  fi
  rm -f "$(pid_file)"
}

# winepulse keeps one id per PulseAudio device (HKCU ...\winepulse.drv\devices\FLOW,NAME),
# random when new. The first process of a prefix lists endpoints in PulseAudio's order, later
# ones in the order of those ids (mmdevapi reads them back from the registry, which sorts
# keys). Ids that sort in session order, after the fixed ids of Wine's own "PulseAudio" devices
# ({FD47D9CC-...} and {25DA76D0-...}), make both orders the same. The stale MMDevices entries
# of earlier ids go too.
print_wine_reg() {
  local mmdevices='HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\MMDevices\Audio'
  local drivers='HKEY_CURRENT_USER\Software\Wine\Drivers\winepulse.drv\devices'
  local kind name description flow n key
  local render=() capture=()
  for entry in "${devices[@]}"; do
    read -r kind name description <<<"$entry"
    case $kind in
    sink)
      render+=("0,$name")
      capture+=("1,$name.monitor")
      ;;
    source) capture+=("1,$name") ;;
    esac
  done
  printf 'Windows Registry Editor Version 5.00\r\n\r\n'
  printf '[-%s\\Render]\r\n\r\n[-%s\\Capture]\r\n\r\n[-%s]\r\n\r\n' \
    "$mmdevices" "$mmdevices" "$drivers"
  for flow in 0 1; do
    n=0
    if [ $flow -eq 0 ]; then set -- "${render[@]}"; else set -- "${capture[@]}"; fi
    for key in "$@"; do
      n=$((n + 1))
      # {FE2E0FNN-0000-4000-8000-000000000000} as GUID bytes (Data1 little-endian).
      printf '[%s\\%s]\r\n"guid"=hex:%02x,%02x,2e,fe,00,00,00,40,80,00,00,00,00,00,00,00\r\n\r\n' \
        "$drivers" "$key" "$n" "$flow"
    done
  done
}

[ $# -ge 1 ] || usage
command=$1
case $command in
wine_reg)
  [ $# -eq 1 ] || usage
  print_wine_reg
  exit 0
  ;;
start | stop | env)
  if [ $# -ne 2 ] || [ -z "$2" ]; then usage; fi
  dir=$2
  ;;
*) usage ;;
esac

case $command in
start) start ;;
stop) stop ;;
env)
  dir=$(realpath -m -- "$dir")
  print_env
  ;;
esac
