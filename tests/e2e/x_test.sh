#!/bin/bash
# Runs a test program on an X server of its own.
#   x_test.sh PROGRAM [ARGUMENTS...]
set -u
case_name=$(basename "$1")
timeout_s=${E2E_TIMEOUT:-20}
source "$(dirname "$0")/lib.sh"
start_x
"$@" || fail "$case_name failed"
