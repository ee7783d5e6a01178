# Sourced by the build scripts: a long step as one line on standard error,
# its time added when it is done; its output goes to a log, whose last lines
# are shown when the step fails.
#
#   run_step LABEL LOG COMMAND [ARGUMENT...]
# or, for a step whose label is known only once it runs:
#   step_begin LABEL; ...; step_end STATUS LOG
step_begin() {
  printf '%s ...' "$1" >&2
  step_start=$EPOCHREALTIME
}

step_end() {
  local status=$1 log=$2 seconds
  seconds=$(awk -v a="$step_start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
  if [ "$status" -eq 0 ]; then
    printf ' done in %s s\n' "$seconds" >&2
    return 0
  fi
  printf ' failed after %s s (exit %d); the last lines of its log:\n' "$seconds" "$status" >&2
  tail -n 20 "$log" | sed 's/^/  /' >&2
  printf 'the whole log: %s\n' "$log" >&2
  return "$status"
}

run_step() {
  local label=$1 log=$2 status=0
  shift 2
  mkdir -p "$(dirname "$log")"
  step_begin "$label"
  "$@" >"$log" 2>&1 </dev/null || status=$?
  step_end "$status" "$log"
}
