#!/usr/bin/env bash
# Fuzzes the model-XML package for a bounded time: scripts/fuzz.sh modelxml [seconds] [flags...].
exec "$(dirname "$0")/fuzz.sh" modelxml "$@"
