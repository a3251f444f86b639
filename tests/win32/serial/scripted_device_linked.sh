#!/bin/sh
# Whether the scriptable test device (win32ext::Scripted...) is linked into each binary, as
# expected: the programs and the shipped layer must not carry it, the tests that use it must.
#   scripted_device_linked.sh absent|present BINARY...
want=$1
shift
for binary in "$@"; do
  symbols=$(nm -C "$binary") || { echo "cannot read the symbols of $binary"; exit 1; }
  case $symbols in
    *win32ext::Scripted*) found=present ;;
    *) found=absent ;;
  esac
  if [ "$found" != "$want" ]; then
    echo "$binary: the scriptable device is $found, expected $want"
    exit 1
  fi
done
