#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a client driver with its interpreter, or skips (exit 77, CTest's
# SKIP_RETURN_CODE here) when the interpreter is not installed.
#
#   run_client.sh INTERPRETER DRIVER FOURTH_BINARY
set -euo pipefail
interpreter=$1
if ! command -v "$interpreter" >/dev/null; then
  echo "skipped: $interpreter is not installed"
  exit 77
fi
exec "$interpreter" "${@:2}"
