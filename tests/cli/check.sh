# The check helper of the kvq end-to-end scripts: source it, call
#   check NAME EXPECTED ACTUAL
# for each expectation, and end with `finish "what passed"`.
failures=0

check() {  # name expected actual
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1"
    echo "  expected: $2"
    echo "  actual:   $3"
    failures=$((failures + 1))
  fi
}

finish() {  # text printed when every check passed
  if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "$1"
}
