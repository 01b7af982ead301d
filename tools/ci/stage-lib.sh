# Helpers for the stage scripts; source it from the repository root.

# stage_build LABEL LOG BUILD-DIR [CONFIGURE-ARGS...] [-- BUILD-ARGS...]
# Configures and builds quietly into LOG; on failure prints the end of the
# log and returns non-zero.
stage_build() {
  local label=$1 log=$2 dir=$3
  shift 3
  local configure=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    configure+=("$1")
    shift
  done
  [ $# -gt 0 ] && shift
  echo "$label: building in $dir/ (log in $log)"
  if ! { cmake -S . -B "$dir" "${configure[@]}" && cmake --build "$dir" -j"$(nproc)" "$@"; } >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "$label: FAILED: the build broke" >&2
    return 1
  fi
}
