#!/usr/bin/env bash
# Reads Debian's hardening back from ELF programs: a position-independent executable and full RELRO
# (a read-only relocation segment, bound at start); with --stack-protector also the strong stack
# protector's check, with --cf-protection the control-flow mark (endbr64) at the start of main
# (unstripped programs only). After --modules the files are the application's modules (shared objects
# it opens): full RELRO and the stack protector as asked, but no PIE mark and no main. The options
# apply to the files after them. Prints each fault; exits 1 on any.
#   usage: check_hardening.sh [--stack-protector] [--cf-protection] <program>... [--...] <program>...
set -euo pipefail
stack=no cf=no modules=no faults=0
fault() {
  echo "hardening: $*"
  faults=$((faults + 1))
}
for program in "$@"; do
  case $program in
    --stack-protector) stack=yes; continue ;;
    --cf-protection) cf=yes; continue ;;
    --modules) modules=yes; continue ;;
  esac
  [[ -f $program ]] || { fault "$program is missing"; continue; }
  header=$(readelf -hW "$program")
  dynamic=$(readelf -dW "$program")
  segments=$(readelf -lW "$program")
  if [[ $modules == yes ]]; then
    grep -q 'Type: *DYN' <<<"$header" && ! grep -q 'FLAGS_1.*PIE' <<<"$dynamic" ||
      fault "$program is not a shared object"
  else
    grep -q 'Type: *DYN' <<<"$header" && grep -q 'FLAGS_1.*PIE' <<<"$dynamic" ||
      fault "$program is not a position-independent executable"
  fi
  grep -q GNU_RELRO <<<"$segments" || fault "$program has no RELRO segment"
  grep -Eq '\(FLAGS\).*BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || fault "$program is not bound at start (BIND_NOW)"
  # Read whole before grep looks: grep -q ends at its first match, and readelf's broken pipe would
  # then fail the pipeline under pipefail.
  symbols=$(readelf --dyn-syms -W "$program")
  if [[ $stack == yes ]] && ! grep -q ' __stack_chk_fail' <<<"$symbols"; then
    fault "$program has no stack protector"
  fi
  if [[ $cf == yes && $modules == no ]]; then
    first=$(objdump -d --no-show-raw-insn --disassemble=main "$program" | grep -m1 -E '^ +[0-9a-f]+:' || true)
    [[ $first == *endbr64* ]] || fault "$program: main does not start with endbr64 (${first:-no main})"
  fi
done
exit $((faults > 0))
