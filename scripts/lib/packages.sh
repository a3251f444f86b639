# Installing the Debian packages a script needs, one way for every script. Source it, then
#   ensure_packages PACKAGE...
# installs those of the packages that are missing (nothing, and says nothing, when all are in),
# quietly, through sudo when not run as root. Package lists that were never fetched are fetched
# first; lists that are there but stale (the install names versions the mirror no longer has)
# are fetched again and the install retried once.

ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  ((${#missing[@]})) || return 0

  echo "Installing: ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  if [ -z "$(ls -A /var/lib/apt/lists 2>/dev/null | grep -v -E '^(lock|partial|auxfiles)$')" ]; then
    "${sudo[@]}" apt-get update -qq
  fi
  # env, not a prefix assignment: sudo would drop the variable.
  local install=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive
    apt-get install -y -qq --no-install-recommends "${missing[@]}")
  if ! "${install[@]}" >/dev/null; then
    "${sudo[@]}" apt-get update -qq
    "${install[@]}" >/dev/null
  fi
}
