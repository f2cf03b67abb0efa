#!/usr/bin/env bash
# scripts/run's way out of a private X server, with stand-ins for the X server, the tray and Korvanite:
# Ctrl-C (SIGINT to the script's whole process group, as a terminal sends it) asks Korvanite to quit
# first and stops the tray and the X server only after it has ended; a Korvanite that refuses to quit
# keeps its X server until the second Ctrl-C. Usage: RunShutdownTests.sh <repository>
set -euo pipefail

repository=$1
work=$(mktemp -d)
runner=
cleanup() {
  [[ -n "$runner" ]] && kill -KILL -- "-$runner" 2>/dev/null || true
  if [[ -f "$work/pids" ]]; then
    while read -r pid; do
      kill -KILL "$pid" 2>/dev/null || true
    done <"$work/pids"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAILED: $*" >&2
  echo "--- events:" >&2
  cat "$work/events" >&2 || true
  echo "--- output:" >&2
  cat "$work/output" >&2 || true
  failures=$((failures + 1))
}

# Waits up to ten seconds for a line in a file.
wait_for_line() {
  local file=$1 line=$2
  for _ in $(seq 200); do
    grep -qxF -- "$line" "$file" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

mkdir "$work/bin"
# The X server: reports its display number on the -displayfd descriptor, then runs until a signal.
# Every stand-in starts over with the default SIGINT disposition: programs started in the background of
# a script inherit an ignored SIGINT, which the real X server and tray replace by their own handlers.
# Each notes its process id, so that the test can end whatever is left.
stub_header() {
  cat <<EOF
#!/usr/bin/env bash
if [[ -z "\${STUB_SIGNALS_RESET:-}" ]]; then
  STUB_SIGNALS_RESET=1 exec env --default-signal=INT "\$0" "\$@"
fi
unset STUB_SIGNALS_RESET
events="$work/events"
echo \$\$ >>"$work/pids"
EOF
}
# Runs until a signal; the traps fire while it waits.
idle='while :; do sleep 60 & wait $!; done'

stub_header >"$work/bin/Xvfb"
cat >>"$work/bin/Xvfb" <<'EOF'
fd=
display=
while (($#)); do
  case $1 in
    -displayfd) fd=$2; shift ;;
    :*) display=${1#:} ;;
  esac
  shift
done
trap 'echo "xserver interrupted" >>"$events"; exit 1' INT
trap 'echo "xserver stopped" >>"$events"; exit 0' TERM
echo "$display" >&"$fd"
EOF
echo "$idle" >>"$work/bin/Xvfb"
# The tray host: runs until a signal.
stub_header >"$work/bin/trayer"
cat >>"$work/bin/trayer" <<'EOF'
trap 'echo "tray interrupted" >>"$events"; exit 1' INT
trap 'echo "tray stopped" >>"$events"; exit 0' TERM
EOF
echo "$idle" >>"$work/bin/trayer"
# Korvanite: on SIGTERM it notes whether the X server still ran, then quits or, when told to, refuses or
# fails.
stub_header >"$work/app"
cat >>"$work/app" <<'EOF'
mode=$1
asked() {
  if grep -q "^xserver" "$events"; then
    echo "app asked after the X server ended" >>"$events"
  else
    echo "app asked while the X server runs on $DISPLAY" >>"$events"
  fi
  if [[ "$mode" == quits ]]; then
    echo "app quit" >>"$events"
    exit 0
  fi
  if [[ "$mode" == fails ]]; then
    echo "app failed" >>"$events"
    exit 3
  fi
  echo "app refused" >>"$events"
}
trap asked TERM
trap 'echo "app interrupted" >>"$events"; exit 1' INT
echo "app started" >>"$events"
EOF
echo "$idle" >>"$work/app"
chmod +x "$work/bin/Xvfb" "$work/bin/trayer" "$work/app"

# Starts scripts/run's session in a process group of its own, as a terminal's foreground job.
start_run() {
  local mode=$1 quit_wait=$2
  : >"$work/events"
  : >"$work/output"
  PATH="$work/bin:$PATH" KORVANITE_RUN_QUIT_WAIT=$quit_wait setsid env --default-signal=INT bash -c '
    source "$1/scripts/run"
    status=0
    run_on_private_x_server "$2" "$3" || status=$?
    echo "run ended $status" >>"$4"' _ "$repository" "$work/app" "$mode" "$work/events" \
    >"$work/output" 2>&1 &
  runner=$!
  wait_for_line "$work/events" "app started" || fail "$mode: Korvanite was not started"
}

ctrl_c() {
  kill -INT -- "-$runner"
}

# A Korvanite that quits: it is asked while its X server runs, and the tray and server stop after it.
start_run quits 30
ctrl_c
if wait_for_line "$work/events" "run ended 130"; then
  expected=$(printf '%s\n' "app started" "app asked while the X server runs on :" "app quit")
  got=$(sed -n '1,3p' "$work/events" | sed 's/ on :[0-9]*$/ on :/')
  [[ "$got" == "$expected" ]] || fail "quits: Korvanite was not asked first while the X server ran"
  grep -qxF "xserver stopped" "$work/events" || fail "quits: the X server was not stopped"
  grep -qxF "tray stopped" "$work/events" || fail "quits: the tray was not stopped"
  ! grep -q "interrupted" "$work/events" || fail "quits: Ctrl-C reached a program other than the script"
  ! grep -q "did not quit" "$work/output" || fail "quits: a Korvanite that quit was reported as refusing"
  ! grep -q "ended with status" "$work/output" || fail "quits: a Korvanite that quit was reported as failing"
else
  fail "quits: scripts/run did not end with status 130 after Ctrl-C"
fi
wait "$runner" 2>/dev/null || true
runner=

# A Korvanite that fails on its way out: the script says with which status, since its own is 130.
start_run fails 30
ctrl_c
if wait_for_line "$work/events" "run ended 130"; then
  grep -qxF "Korvanite ended with status 3." "$work/output" || fail "fails: the program's status was not told"
  grep -qxF "xserver stopped" "$work/events" || fail "fails: the X server was not stopped"
else
  fail "fails: scripts/run did not end with status 130 after Ctrl-C"
fi
wait "$runner" 2>/dev/null || true
runner=

# A Korvanite that refuses: one line says so and the X server stays until the second Ctrl-C.
start_run refuses 1
ctrl_c
wait_for_line "$work/events" "app refused" || fail "refuses: Korvanite was not asked to quit"
for _ in $(seq 200); do
  grep -q "did not quit" "$work/output" && break
  sleep 0.05
done
[[ "$(grep -c "did not quit" "$work/output")" == 1 ]] || fail "refuses: no single line says Korvanite did not quit"
! grep -q "^xserver\|^tray" "$work/events" || fail "refuses: the X server or tray stopped after the first Ctrl-C"
ctrl_c
if wait_for_line "$work/events" "run ended 130"; then
  grep -qxF "xserver stopped" "$work/events" || fail "refuses: the second Ctrl-C did not stop the X server"
  grep -qxF "tray stopped" "$work/events" || fail "refuses: the second Ctrl-C did not stop the tray"
  ! grep -q "interrupted" "$work/events" || fail "refuses: Ctrl-C reached a program other than the script"
else
  fail "refuses: scripts/run did not end after the second Ctrl-C"
fi
wait "$runner" 2>/dev/null || true
runner=

if ((failures > 0)); then
  exit 1
fi
echo "scripts/run shutdown: all cases passed"
