# shellcheck shell=bash
# A fresh desktop session as a user meets the program, shared by run-e2e.sh and the
# benchmark scripts (bench/desktop-session.sh): a private D-Bus session with an unlocked
# keyring (its password made up for the run, given on standard input, no display in its
# environment), a virtual X server, home and XDG folders of its own and no XDG_RUNTIME_DIR.
# Everything lives in one scratch folder, removed at the end.

# The end-to-end helpers' node dependencies, installed again only when the lock file changed.
zarvi_e2e_dependencies() {
  local e2e=$1 stamp="$1/node_modules/.package-lock.stamp"
  if [[ ! -f $stamp ]] || ! cmp -s "$e2e/package-lock.json" "$stamp"; then
    (cd "$e2e" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$e2e/package-lock.json" "$stamp"
  fi
}

# Makes the scratch folder (named after $1) and points HOME, the XDG folders and TMPDIR into
# it; exports ZARVI_E2E_SCRATCH. Whatever the run started and left running (a program a
# failed test could not stop, the accessibility bus that the session activated) carries the
# scratch path in its environment: it is ended before the scratch folder goes, at exit.
zarvi_fresh_desktop_folders() {
  zarvi_scratch=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")
  trap zarvi_remove_scratch EXIT
  mkdir -p "$zarvi_scratch"/{home,data,config,cache,tmp}
  export HOME="$zarvi_scratch/home" XDG_DATA_HOME="$zarvi_scratch/data" XDG_CONFIG_HOME="$zarvi_scratch/config"
  export XDG_CACHE_HOME="$zarvi_scratch/cache" TMPDIR="$zarvi_scratch/tmp" NO_AT_BRIDGE=1
  export ZARVI_E2E_SCRATCH="$zarvi_scratch"
  unset XDG_RUNTIME_DIR DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
}

zarvi_remove_scratch() {
  local dir pid entries
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    [[ $pid == "$$" || $pid == "$BASHPID" ]] && continue
    mapfile -d '' entries 2>/dev/null <"$dir/environ" || continue
    if [[ " ${entries[*]} " == *" ZARVI_E2E_SCRATCH=$zarvi_scratch "* ]]; then kill -KILL "$pid" 2>/dev/null || true; fi
  done
  rm -rf "$zarvi_scratch"
}

# Inside the D-Bus session: starts the keyring, then runs the command on a virtual X server.
zarvi_keyring_and_display() {
  local password keyring
  password=$(head -c 18 /dev/urandom | base64)
  printf '%s' "$password" |
    env -u DISPLAY -u WAYLAND_DISPLAY gnome-keyring-daemon --foreground --unlock --components=secrets \
      >"$ZARVI_E2E_SCRATCH/keyring.log" 2>&1 &
  keyring=$!
  # shellcheck disable=SC2064  # the pid is fixed now
  trap "kill $keyring 2>/dev/null || true; wait $keyring 2>/dev/null || true" EXIT
  gdbus wait --session --timeout 15 org.freedesktop.secrets
  zarvi_virtual_display "$@"
}

# Runs the command on a virtual X server of its own and ends the server after it. Xvfb picks
# a free display number itself (-displayfd), so that sessions started at the same moment never
# share one; only clients with the session's cookie may connect. The server must not reset when
# its last client leaves (-noreset): a reset drops the clients still in their connection set-up,
# so a program that connects just as a test's xdotool call ends would find no display.
zarvi_virtual_display() {
  local auth="$ZARVI_E2E_SCRATCH/xauthority" cookie number xvfb fd status=0
  cookie=$(mcookie)
  : >"$auth.server" && : >"$auth"
  # The server takes every cookie of its file, whatever display number it is filed under.
  xauth -q -f "$auth.server" add :0 . "$cookie"
  exec {fd}< <(exec Xvfb -displayfd 1 -auth "$auth.server" -screen 0 1920x1080x24 -nolisten tcp -noreset \
    2>"$ZARVI_E2E_SCRATCH/xvfb.log")
  xvfb=$!
  if ! read -r -u "$fd" number; then
    echo "Xvfb did not start:" >&2
    cat "$ZARVI_E2E_SCRATCH/xvfb.log" >&2
    return 1
  fi
  xauth -q -f "$auth" add ":$number" . "$cookie"
  DISPLAY=":$number" XAUTHORITY="$auth" "$@" || status=$?
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  exec {fd}<&-
  return "$status"
}
