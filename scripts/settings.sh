# Sourced by the scripts that take settings from the environment.
#
# positive_int NAME VALUE prints VALUE in plain decimal when it is a whole
# number from 1 to 999999999 (leading zeros allowed, read as decimal);
# otherwise it prints one line on standard error naming the setting and the
# value, and fails with status 2. Use: limit=$(positive_int NAME "$v") || exit 2
positive_int() {
  local name=$1 value=$2
  if [[ ! $value =~ ^[0-9]{1,9}$ ]] || ((10#$value == 0)); then
    echo "$(basename "$0"): $name must be a whole number of at least 1 (at most 999999999), not '$value'" >&2
    return 2
  fi
  echo $((10#$value))
}
