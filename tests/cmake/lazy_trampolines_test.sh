#!/bin/bash
# cmake/make_lazy_trampolines.sh and the loader (lazyload/) over a made-up
# library and program: the program runs without the library mapped until its
# first call, then every call, with integer, floating-point and variadic
# arguments, reaches the library, whose dynamic_cast knows the program's
# class derived from its own; a library that cannot be loaded ends the run
# with status 1, naming it; a data symbol the loader cannot stand in for,
# or a function whose address the program takes unlisted (in code or kept
# in a table), stops the generator, named with the archive member, and so
# do archives whose machine code it cannot read (link-time optimisation) or
# that call through the GOT (-fno-plt). A vtable's slot and a direct call
# from the program's own function are no address taken. The resolver has a
# name and unwind information, for debuggers' backtraces.
# Usage: lazy_trampolines_test.sh <source-root> <C++ compiler>
set -uo pipefail
root=$1
compiler=$2
# shellcheck source-path=SCRIPTDIR source=check_test_common.sh
source "$(dirname "$0")/check_test_common.sh"

if [[ $(uname -m) != x86_64 ]]; then
    echo "skipped: the trampolines are x86-64"
    exit 0
fi
cd "$work" || exit 1

cat >demo.h <<'EOF'
struct Shape {
    virtual ~Shape();
    virtual int corners() const;
};
// Constructed and destroyed out of line, as the libraries' classes are: a
// program's class derived from it then needs the library's vtable no more
// than its functions.
struct Polygon : Shape {
    Polygon();
    ~Polygon() override;
    int corners() const override;
};
int demoIsPolygon(const Shape* shape);
extern "C" double demoScale(double value, int times, double offset);
extern "C" long demoSum(int count, ...);
extern int demoCounter;
EOF
cat >demo.cpp <<'EOF'
#include "demo.h"
#include <cstdarg>
Shape::~Shape() = default;
int Shape::corners() const { return 0; }
Polygon::Polygon() = default;
Polygon::~Polygon() = default;
int Polygon::corners() const { return 3; }
int demoIsPolygon(const Shape* shape) { return dynamic_cast<const Polygon*>(shape) != nullptr; }
double demoScale(double value, int times, double offset) { return value * times + offset; }
long demoSum(int count, ...) {
    va_list list;
    va_start(list, count);
    long sum = 0;
    for (int i = 0; i < count; ++i) sum += va_arg(list, long);
    va_end(list);
    return sum;
}
int demoCounter = 7;
EOF
cat >user.cpp <<'EOF'
#include "demo.h"
#include <cstdio>
#include <fstream>
#include <string>
struct Square : Polygon {
    int corners() const override { return 4; }
};
// Its vtable's slot holds the library's Polygon::corners.
struct Triangle : Polygon {};
static bool mapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libdemo.so") != std::string::npos) return true;
    return false;
}
int main() {
    std::printf("before %d\n", mapped() ? 1 : 0);
    Square square;
    std::printf("scale %g\n", demoScale(1.5, 4, 0.25));
    std::printf("after %d\n", mapped() ? 1 : 0);
    std::printf("sum %ld\n", demoSum(3, 10L, 20L, 12L));
    std::printf("polygon %d corners %d\n", demoIsPolygon(&square), square.corners());
    Triangle triangle;
    const Shape& shape = triangle;
    std::printf("triangle corners %d\n", shape.corners());
    return 0;
}
EOF
cat >counter.cpp <<'EOF'
#include "demo.h"
int counterPlusOne() { return demoCounter + 1; }
EOF
cat >address.cpp <<'EOF'
#include "demo.h"
using Scale = double (*)(double, int, double);
Scale scaleFunction() { return &demoScale; }
EOF
# A table of the library's function, and one of the program's own function
# that calls it.
cat >table.cpp <<'EOF'
#include "demo.h"
using Scale = double (*)(double, int, double);
extern const Scale kScales[];
const Scale kScales[] = {&demoScale};
EOF
cat >wrapped.cpp <<'EOF'
#include "demo.h"
using Scale = double (*)(double, int, double);
extern const Scale kWrapped[];
const Scale kWrapped[] = {[](double value, int times, double offset) {
    return demoScale(value, times, offset);
}};
EOF
cat >twice.cpp <<'EOF'
#include "demo.h"
double twice(double value) { return demoScale(value, 2, 0.0) + 1.0; }
EOF
printf '# none\n' >no-addresses.txt
printf 'demoScale   # checked\n' >addresses.txt

"$compiler" -shared -fPIC -O2 -Wl,-soname,libdemo.so.1 -o libdemo.so.1 demo.cpp || exit 1
"$compiler" -c -fPIE -O2 user.cpp -o user.o && ar rcs libuser.a user.o || exit 1
"$compiler" -c -fPIE -O2 counter.cpp -o counter.o && ar rcs libcounter.a counter.o || exit 1
for name in address table wrapped; do
    "$compiler" -c -fPIE -O2 $name.cpp -o $name.o && ar rcs lib$name.a $name.o || exit 1
done
"$compiler" -c -fPIE -O2 -fno-plt twice.cpp -o twice.o && ar rcs libnoplt.a twice.o || exit 1

generator=$root/cmake/make_lazy_trampolines.sh
expect "functions, a class's type_info, vtables, tables of the program's own functions" \
    pass "" bash "$generator" trampolines.S no-addresses.txt "$work/libdemo.so.1" -- \
    libuser.a libwrapped.a
if ! "$compiler" -O2 -o user user.o trampolines.S "$root/lazyload/ZVLazyLibraries.cpp" -ldl; then
    echo "FAIL: the program with the trampolines does not link"
    failures=$((failures + 1))
fi
expect "calls reach the library once loaded" pass "before 0
scale 6.25
after 1
sum 42
polygon 1 corners 4
triangle corners 3" env LD_LIBRARY_PATH="$work" ./user
expect "a missing library ends the run, named" fail \
    "*** error: cannot load libdemo.so.1: libdemo.so.1: cannot open shared object file" ./user
expect "a data symbol stops the generator, named" fail \
    "uses the data symbol demoCounter" \
    bash "$generator" counter.S no-addresses.txt "$work/libdemo.so.1" -- libcounter.a
expect "an unlisted address taken in code stops the generator, named" fail \
    "libaddress.a(address.o) takes the address of demoScale (in scaleFunction())" \
    bash "$generator" address.S no-addresses.txt "$work/libdemo.so.1" -- libaddress.a
expect "an unlisted address kept in a table stops the generator, named" fail \
    "libtable.a(table.o) takes the address of demoScale (stored in kScales)" \
    bash "$generator" table.S no-addresses.txt "$work/libdemo.so.1" -- libuser.a libtable.a
expect "a listed address taken in code or kept in a table passes" pass "" \
    bash "$generator" listed.S addresses.txt "$work/libdemo.so.1" -- libaddress.a libtable.a
expect "calls through the GOT stop the generator, named" fail \
    "libnoplt.a(twice.o) calls demoScale through its GOT entry (in _Z5twiced)" \
    bash "$generator" noplt.S addresses.txt "$work/libdemo.so.1" -- libnoplt.a

# Archives of link-time optimised objects, of each compiler at hand.
while read -r lto_compiler flag text; do
    if ! command -v "$lto_compiler" >/dev/null; then
        continue
    fi
    "$lto_compiler" -c -fPIE -O2 "$flag" address.cpp -o lto.o && rm -f liblto.a &&
        ar rcs liblto.a lto.o || exit 1
    expect "$lto_compiler $flag archives stop the generator, named" fail \
        "cannot check liblto.a(lto.o): $text" \
        bash "$generator" lto.S addresses.txt "$work/libdemo.so.1" -- libuser.a liblto.a
done <<'EOF'
g++ -flto holds GCC's link-time bytecode
clang++ -flto=thin is not an ELF object
EOF

# A backtrace at the load names the resolver, and unwinds through it to the
# caller: the functions from the loader outwards, "a < b < c".
# shellcheck disable=SC2317 # run through expect
first_call_backtrace() {
    env LD_LIBRARY_PATH="$work" gdb -batch -nx -ex "break dlopen" -ex run -ex bt ./user 2>&1 |
        awk '/^#[0-9]+ / { sub(/^#[0-9]+ +(0x[0-9a-f]+ in )?/, ""); sub(/ \(.*$/, "")
                           printf "%s%s", separator, $0; separator = " < " }'
}
if command -v gdb >/dev/null; then
    expect "a backtrace through a first call names the resolver" pass \
        "zv_lazy_resolve < zv_lazy_first_call < main" first_call_backtrace
else
    echo "skipped: a backtrace through a first call (no gdb)"
fi

exit $((failures > 0))
