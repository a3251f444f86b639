# A private Wine prefix's COM names, graphics driver and restart, for tests/windows/run and the
# tests that make a prefix of their own (sourced; $WINEPREFIX names the prefix). Wine applies HKLM\Software\Wine\Ports
# whenever it starts and then writes the links in dosdevices (links made there by hand are
# rewritten); it also gives every serial device node it finds a COM name of its own, which inside
# tests/windows/run's mount namespace is a node that is /dev/null.

# Where every COM name that is to open nothing leads.
wine_nowhere=/nonexistent/quorvant-wine-port

# wine_map_com_ports TARGET...: COM1, COM2 ... to the targets, in the prefix's registry. They take
# effect when Wine starts next.
wine_map_com_ports() {
  local n=1 target
  for target in "$@"; do
    wine reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /t REG_SZ /d "$target" /f >/dev/null 2>&1
    n=$((n + 1))
  done
}

# wine_check_com_ports WHO TARGET...: succeeds only when COM1, COM2 ... lead to the targets and
# every other COM name of the prefix leads nowhere or to /dev/null; otherwise says which one does
# not (as WHO) and fails. Run it after Wine has started, before any program opens a COM name.
wine_check_com_ports() {
  local who=$1 n=1 target link name
  shift
  local -A expected=()
  for target in "$@"; do
    expected[com$n]=$target
    if [ "$(readlink "$WINEPREFIX/dosdevices/com$n" || true)" != "$target" ]; then
      echo "$who: COM$n is not mapped to $target; not running" >&2
      return 1
    fi
    n=$((n + 1))
  done
  for link in "$WINEPREFIX"/dosdevices/com*; do
    name=${link##*/}
    [ -z "${expected[$name]+set}" ] || continue
    target=$(readlink "$link" || true)
    if [ "$target" != "$wine_nowhere" ] && [ "$(stat -L -c %t:%T "$link" 2>/dev/null)" != 1:3 ]; then
      echo "$who: $name leads to $target, which is not /dev/null here" >&2
      return 1
    fi
  done
}

# Windows drawn into memory on no display: Wine without a display refuses to make a top-level
# window unless this driver is asked for. Takes effect when Wine starts next.
wine_use_null_driver() {
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f >/dev/null 2>&1
  wine reg delete 'HKCU\Software\Wine\Explorer' /v Desktop /f >/dev/null 2>&1 || true
}

# Settings written with `wine reg` take effect when Wine starts again: stop it, then start the
# server on its own, detached (so that no test waits for Wine's services, which would hold its
# output), and the prefix's services.
wine_restart() {
  wineserver -k
  wineserver -w
  wineserver -p
  wineboot >/dev/null 2>&1
}
