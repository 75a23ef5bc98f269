#!/bin/bash
# The discard check (cmake/check_discards.sh) over one made-up source file per
# case: each case expects the check to pass or to name the unexplained discard.
# Usage: discard_checks_test.sh <source-root>
set -uo pipefail
root=$1
# shellcheck source-path=SCRIPTDIR source=check_test_common.sh
source "$(dirname "$0")/check_test_common.sh"

mkdir -p "$work/tree/a"
printf '# target\tfolders\tlinked layers\nzv_a\ta\t\n' >"$work/graph.txt"

# discards <what> <pass|fail> <text> <line>...: the check over a/A.cpp made
# of the lines.
discards() {
    local what=$1 wanted=$2 text=$3
    shift 3
    printf '%s\n' "$@" >"$work/tree/a/A.cpp"
    expect "$what" "$wanted" "$text" bash "$root/cmake/check_discards.sh" "$work/tree" \
        "$work/graph.txt"
}

discards "a discard after a condition on the same line" fail "a/A.cpp:2: if (ready) (void)start();" \
    'void run(bool ready) {' \
    '    if (ready) (void)start();' \
    '}'
discards "a discard after else on the same line" fail "a/A.cpp:4: } else (void)stop();" \
    'void run(bool ready) {' \
    '    if (ready) {' \
    '        go();' \
    '    } else (void)stop();' \
    '}'
discards "a discard with its call on the next line" fail "a/A.cpp:2: (void) start(kFirst, kLast);" \
    'void run() {' \
    '    (void)' \
    '        start(kFirst, kLast);' \
    '}'
discards "a wrapped static_cast discard" fail "a/A.cpp:2: static_cast<void>( start());" \
    'void run() {' \
    '    static_cast<void>(' \
    '        start());' \
    '}'
discards "a discard that starts its line" fail "a/A.cpp:2: (void)start();" \
    'void run() {' \
    '    (void)start();' \
    '}'
# A comment on the line of a wrapped cast explains that discard only: the
# discard further down is still judged.
discards "a bare discard after a wrapped one with its reason" fail "a/A.cpp:5: (void)start();" \
    'void run() {' \
    '    (void) // the log is best effort' \
    '        log("ready");' \
    '    go();' \
    '    (void)start();' \
    '}'
discards "a bare discard after a wrapped static_cast with its reason" fail \
    "a/A.cpp:5: static_cast<void>(start());" \
    'void run() {' \
    '    static_cast<void>( // the log is best effort' \
    '        log("ready"));' \
    '    go();' \
    '    static_cast<void>(start());' \
    '}'
discards "a discard of a negated result" fail "a/A.cpp:2: (void)!start();" \
    'void run() {' \
    '    (void)!start();' \
    '}'
discards "a discard of a minus result" fail "a/A.cpp:2: (void)-start();" \
    'void run() {' \
    '    (void)-start();' \
    '}'
discards "a discard of a complemented result" fail "a/A.cpp:2: (void)~start();" \
    'void run() {' \
    '    (void)~start();' \
    '}'

discards "discards with their reasons" pass "" \
    'void run(bool ready, int unused) {' \
    '    // Stopping an idle engine cannot fail in a way the caller could act on.' \
    '    if (ready) (void)stop();' \
    '    if (ready) (void)stop(); // nothing was started' \
    '    // A failed flush leaves the cache as it was.' \
    '    (void)' \
    '        flush(kAll);' \
    '    (void) // the log is best effort' \
    '        log("ready");' \
    '    go();' \
    '    static_cast<void>( // the log is best effort' \
    '        log("set"));' \
    '    go();' \
    '    (void)!stop(); // an idle engine stops or is stopped already' \
    '    (void)unused;' \
    '    if (ready) (void)unused;' \
    '}'
discards "casts to void that drop no result" pass "" \
    'int count(void);' \
    'void (*chosen)(void) = pick();' \
    'struct Run {' \
    '    void operator()(void) const { go(); }' \
    '};'

exit $((failures > 0))
