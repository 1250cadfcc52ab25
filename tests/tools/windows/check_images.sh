#!/bin/sh
# check_images.sh OBJDUMP IMAGE=gui|console...
# Each shipped program is a PE32+ image of the given subsystem that imports
# only the system's own DLLs: every library is linked in, so the programs
# run from their directory with nothing beside them.
set -eu
objdump=$1
shift
system_dlls=" advapi32 bcrypt comctl32 comdlg32 crypt32 dnsapi gdi32 iphlpapi kernel32 msvcrt ncrypt netapi32 "
system_dlls="$system_dlls normaliz ntdll ole32 oleaut32 rpcrt4 secur32 shell32 shlwapi user32 userenv version "
system_dlls="$system_dlls wintrust ws2_32 "
status=0
for entry in "$@"; do
  image=${entry%=*}
  want=${entry##*=}
  headers=$("$objdump" -p "$image")
  name=$(basename "$image")
  case "$headers" in *"(PE32+)"*) ;; *) echo "$name: not a PE32+ image"; status=1 ;; esac
  case "$want" in
    gui) subsystem="(Windows GUI)" ;;
    console) subsystem="(Windows CUI)" ;;
    *) echo "$name: unknown subsystem $want"; exit 2 ;;
  esac
  case "$headers" in *"$subsystem"*) ;; *) echo "$name: not a $want program"; status=1 ;; esac
  dlls=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  [ -n "$dlls" ] || { echo "$name: no imports found"; status=1; }
  for dll in $dlls; do
    case "$system_dlls" in *" ${dll%.dll} "*) ;; *) echo "$name: imports $dll"; status=1 ;; esac
  done
done
exit $status
