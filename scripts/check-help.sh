#!/bin/sh
# A tool's --help must succeed and show at least one example.
# usage: scripts/check-help.sh TOOL
out=$("$1" --help) || { echo "$1 --help exited with status $?"; exit 1; }
printf '%s\n' "$out" | grep -qi 'example' || { echo "$1 --help shows no example"; exit 1; }
printf '%s\n' "$out" | grep -qi 'usage' || { echo "$1 --help shows no usage line"; exit 1; }
