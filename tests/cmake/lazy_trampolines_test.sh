#!/bin/bash
# cmake/make_lazy_trampolines.sh and the loader (lazyload/) over a made-up
# library and program: the program runs without the library mapped until its
# first call, then every call, with integer, floating-point and variadic
# arguments, reaches the library, whose dynamic_cast knows the program's
# class derived from its own; a library that cannot be loaded ends the run
# with status 1, naming it; a data symbol the loader cannot stand in for,
# or a function whose address the program takes unlisted, stops the
# generator, named.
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
printf '# none\n' >no-addresses.txt
printf 'demoScale   # checked\n' >addresses.txt

"$compiler" -shared -fPIC -O2 -Wl,-soname,libdemo.so.1 -o libdemo.so.1 demo.cpp || exit 1
"$compiler" -c -fPIE -O2 user.cpp -o user.o && ar rcs libuser.a user.o || exit 1
"$compiler" -c -fPIE -O2 counter.cpp -o counter.o && ar rcs libcounter.a counter.o || exit 1
"$compiler" -c -fPIE -O2 address.cpp -o address.o && ar rcs libaddress.a address.o || exit 1

generator=$root/cmake/make_lazy_trampolines.sh
expect "functions and a class's type_info" pass "" \
    bash "$generator" trampolines.S no-addresses.txt "$work/libdemo.so.1" -- libuser.a
if ! "$compiler" -O2 -o user user.o trampolines.S "$root/lazyload/ZVLazyLibraries.cpp" -ldl; then
    echo "FAIL: the program with the trampolines does not link"
    failures=$((failures + 1))
fi
expect "calls reach the library once loaded" pass "before 0
scale 6.25
after 1
sum 42
polygon 1 corners 4" env LD_LIBRARY_PATH="$work" ./user
expect "a missing library ends the run, named" fail \
    "*** error: cannot load libdemo.so.1: libdemo.so.1: cannot open shared object file" ./user
expect "a data symbol stops the generator, named" fail \
    "uses the data symbol demoCounter" \
    bash "$generator" counter.S no-addresses.txt "$work/libdemo.so.1" -- libcounter.a
expect "an unlisted address taken stops the generator, named" fail \
    "takes the address of demoScale" \
    bash "$generator" address.S no-addresses.txt "$work/libdemo.so.1" -- libaddress.a
expect "a listed address taken passes" pass "" \
    bash "$generator" address.S addresses.txt "$work/libdemo.so.1" -- libaddress.a

exit $((failures > 0))
