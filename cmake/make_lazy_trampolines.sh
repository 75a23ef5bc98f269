#!/bin/bash
# Writes the x86-64 assembler source of the lazy library loader's trampolines
# (lazyload/): one function of each name that the static archives leave
# undefined, define nowhere themselves, and one of the shared libraries
# exports. Each is an indirect jump through a table whose entries first lead
# to the loader (zv_lazy_resolve), which loads the symbol's library and fills
# its entries. Besides the table, the source names each symbol, the library
# it comes from and each library's soname.
#
# Data cannot wait for a later load: the loader of the program relocates it
# before main. The one kind handled is a class's type_info (the program's
# classes derive from the library's): a stand-in of the same mangled name,
# kind and chain of single bases, read from the library's relocations. The
# C++ runtime compares type_info by name, so the library's dynamic_casts on
# the program's objects still match. Any other data symbol, or a type_info of
# a class with several or virtual bases, stops the build, named.
#
#
# A function's address taken in the program is the trampoline's, which the
# library does not know as its own: where the library compares a function
# handed to it with its own, it would take the other branch. The archives'
# code may take the address only of the functions the addresses file lists
# (one name a line, # comments), each checked for that; any other stops the
# build, named.
#
# Usage: make_lazy_trampolines.sh <output.S> <addresses file> <shared library>... -- <static archive>...
set -euo pipefail
if [[ $# -lt 5 ]]; then
    echo "usage: $0 <output.S> <addresses file> <shared library>... -- <static archive>..." >&2
    exit 2
fi
output=$1
addresses=$2
shift 2
libraries=()
while [[ $# -gt 0 && $1 != -- ]]; do
    libraries+=("$1")
    shift
done
if [[ $# -eq 0 || ${#libraries[@]} -eq 0 ]]; then
    echo "$0: no libraries, or no -- before the archives" >&2
    exit 2
fi
shift
archives=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What the archives ask for and what they define themselves.
nm -g --format=posix "${archives[@]}" 2>/dev/null |
    awk 'NF >= 2 && $2 == "U" { print $1 }' | sort -u >"$work/undefined"
nm -g --format=posix --defined-only "${archives[@]}" 2>/dev/null |
    awk 'NF >= 2 { print $1 }' | sort -u >"$work/defined"
comm -23 "$work/undefined" "$work/defined" >"$work/wanted"

# Each library's exports (name, kind), versions stripped; a name goes to the
# first library that exports it.
: >"$work/exports"
for index in "${!libraries[@]}"; do
    library=${libraries[index]}
    soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    if [[ -z $soname ]]; then
        echo "$0: $library has no soname" >&2
        exit 1
    fi
    echo "$soname" >>"$work/sonames"
    nm -D --defined-only --format=posix "$library" |
        awk -v lib="$index" '{ name = $1; sub(/@.*/, "", name); print name, $2, lib, $3 }' \
            >>"$work/exports"
done
awk 'NR == FNR { wanted[$1] = 1; next }
     ($1 in wanted) && !(seen[$1]++) { print }' "$work/wanted" "$work/exports" |
    sort >"$work/symbols"

# Functions (text, weak text, indirect) get trampolines; type_info gets a
# stand-in; anything else stops here.
awk '$2 ~ /^[TWi]$/' "$work/symbols" >"$work/functions"
awk '$2 !~ /^[TWi]$/' "$work/symbols" >"$work/data"
while read -r name _ _ _; do
    if [[ $name != _ZTI* ]]; then
        echo "$0: the program uses the data symbol $name of a library loaded" \
            "when first called; only functions and type_info can wait for the load" >&2
        exit 1
    fi
done <"$work/data"

# Addresses taken in code: any relocation of a function other than a call's
# or a jump's (a vtable's slots are data, and only ever called).
for archive in "${archives[@]}"; do
    readelf -rW "$archive"
done | awk '$3 ~ /^R_X86_64_(REX_GOTPCRELX|GOTPCRELX|GOTPCREL|PC32|32S|32)$/ {
               name = $5; sub(/@.*/, "", name); print name }' | sort -u >"$work/taken"
sed 's/#.*//' "$addresses" | awk 'NF { print $1 }' | sort -u >"$work/allowed"
awk '{ print $1 }' "$work/functions" | sort | comm -12 - "$work/taken" |
    comm -23 - "$work/allowed" >"$work/unchecked"
if [[ -s $work/unchecked ]]; then
    echo "$0: the program takes the address of $(paste -sd, "$work/unchecked")," \
        "whose trampoline the library would not know as its own; see $addresses" >&2
    exit 1
fi

# type_info stand-ins: "<symbol> <kind> <base>" for each class of the chains,
# read from the library that exports the symbol.
typeinfo_chain() {
    local symbol=$1 index=$2 relocations=$3
    local address kind base
    while [[ -n $symbol ]]; do
        if grep -q "^$symbol " "$work/typeinfo"; then
            return
        fi
        address=$(awk -v s="$symbol" -v lib="$index" '$1 == s && $3 == lib && !found++ { print $4 }' \
            "$work/exports")
        if [[ -z $address ]]; then
            echo "$0: the base type_info $symbol is not exported by ${libraries[index]}" >&2
            exit 1
        fi
        # The relocations of the type_info's first and third words: its kind
        # (the runtime's class of type_info) and, for one base, the base.
        read -r kind base < <(awk -v at="$address" '
            function hex(s,   i, v) { v = 0; s = tolower(s)
                for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
                return v }
            BEGIN { first = hex(at) }
            NF >= 5 && $1 ~ /^[0-9a-f]+$/ {
                offset = hex($1) - first
                if (offset == 0) kind = $5
                if (offset == 16) base = $5
            }
            END { sub(/@.*/, "", kind); sub(/@.*/, "", base); print kind, base }' "$relocations")
        case $kind in
        _ZTVN10__cxxabiv117__class_type_infoE) base= ;;
        _ZTVN10__cxxabiv120__si_class_type_infoE) ;;
        *)
            echo "$0: the type_info $symbol is of a class the loader cannot stand in" \
                "for (kind ${kind:-unknown}): only classes of one non-virtual base chain" >&2
            exit 1
            ;;
        esac
        echo "$symbol $kind $base" >>"$work/typeinfo"
        symbol=$base
    done
}
: >"$work/typeinfo"
while read -r name _ index _; do
    library=${libraries[index]}
    # Reading a large library's relocations takes seconds: they are kept
    # beside the output while the library is unchanged.
    relocations="$output.$(basename "$library").relocations"
    if [[ ! -f $relocations || $library -nt $relocations ]]; then
        readelf -rW "$library" | awk '$3 == "R_X86_64_64"' >"$relocations.new"
        mv "$relocations.new" "$relocations"
    fi
    typeinfo_chain "$name" "$index" "$relocations"
done <"$work/data"

library_count=${#libraries[@]}
symbol_count=$(wc -l <"$work/functions")
if [[ $library_count -gt 8 ]]; then
    echo "$0: at most 8 libraries" >&2
    exit 1
fi

{
    echo "# Made by cmake/make_lazy_trampolines.sh from the archives the programs link."
    echo "# Each function jumps through zv_lazy_targets; an entry first leads to"
    echo "# zv_lazy_resolve with the symbol's index in %r11, through a stub that keeps"
    echo "# the argument registers."
    echo "        .section .rodata"
    awk '{ printf ".Lname%d:\n        .asciz \"%s\"\n", NR - 1, $1 }' "$work/functions"
    awk '{ printf ".Llibrary%d:\n        .asciz \"%s\"\n", NR - 1, $1 }' "$work/sonames"
    echo "        .globl zv_lazy_symbol_libraries"
    echo "zv_lazy_symbol_libraries:"
    awk '{ printf "        .byte %d\n", $3 }' "$work/functions"
    echo "        .balign 4"
    echo "        .globl zv_lazy_symbol_count"
    echo "zv_lazy_symbol_count:"
    echo "        .long $symbol_count"
    echo "        .globl zv_lazy_library_count"
    echo "zv_lazy_library_count:"
    echo "        .long $library_count"
    echo "        .section .data.rel.ro,\"aw\""
    echo "        .balign 8"
    echo "        .globl zv_lazy_symbol_names"
    echo "zv_lazy_symbol_names:"
    awk '{ printf "        .quad .Lname%d\n", NR - 1 }' "$work/functions"
    echo "        .globl zv_lazy_library_names"
    echo "zv_lazy_library_names:"
    awk '{ printf "        .quad .Llibrary%d\n", NR - 1 }' "$work/sonames"
    echo "        .data"
    echo "        .balign 8"
    echo "        .globl zv_lazy_targets"
    echo "zv_lazy_targets:"
    awk '{ printf "        .quad .Lresolve%d\n", NR - 1 }' "$work/functions"
    echo "        .text"
    awk '{ i = NR - 1
           printf "        .globl %s\n        .type %s, @function\n", $1, $1
           printf "%s:\n        .cfi_startproc\n        jmp *zv_lazy_targets+%d(%%rip)\n", $1, 8 * i
           printf ".Lresolve%d:\n        movl $%d, %%r11d\n        jmp .Lresolve\n", i, i
           printf "        .cfi_endproc\n        .size %s, .-%s\n", $1, $1 }' \
        "$work/functions"
    cat <<'EOF'
# Keeps every register that may carry arguments (and %rax, the vector
# argument count of a variadic call), calls the loader with the index, and
# jumps to the address it returns with the registers as they came.
.Lresolve:
        .cfi_startproc
        pushq %rbp
        .cfi_adjust_cfa_offset 8
        .cfi_offset %rbp, -16
        movq %rsp, %rbp
        .cfi_def_cfa_register %rbp
        subq $224, %rsp
        andq $-16, %rsp
        movq %rdi, 0(%rsp)
        movq %rsi, 8(%rsp)
        movq %rdx, 16(%rsp)
        movq %rcx, 24(%rsp)
        movq %r8, 32(%rsp)
        movq %r9, 40(%rsp)
        movq %rax, 48(%rsp)
        movq %r10, 56(%rsp)
        movdqa %xmm0, 64(%rsp)
        movdqa %xmm1, 80(%rsp)
        movdqa %xmm2, 96(%rsp)
        movdqa %xmm3, 112(%rsp)
        movdqa %xmm4, 128(%rsp)
        movdqa %xmm5, 144(%rsp)
        movdqa %xmm6, 160(%rsp)
        movdqa %xmm7, 176(%rsp)
        movl %r11d, %edi
        call zv_lazy_resolve
        movq %rax, %r11
        movq 0(%rsp), %rdi
        movq 8(%rsp), %rsi
        movq 16(%rsp), %rdx
        movq 24(%rsp), %rcx
        movq 32(%rsp), %r8
        movq 40(%rsp), %r9
        movq 48(%rsp), %rax
        movq 56(%rsp), %r10
        movdqa 64(%rsp), %xmm0
        movdqa 80(%rsp), %xmm1
        movdqa 96(%rsp), %xmm2
        movdqa 112(%rsp), %xmm3
        movdqa 128(%rsp), %xmm4
        movdqa 144(%rsp), %xmm5
        movdqa 160(%rsp), %xmm6
        movdqa 176(%rsp), %xmm7
        movq %rbp, %rsp
        popq %rbp
        .cfi_def_cfa %rsp, 8
        jmp *%r11
        .cfi_endproc
EOF
    if [[ -s $work/typeinfo ]]; then
        echo "# type_info stand-ins: the runtime's kind, the name, the base if one."
        echo "        .section .data.rel.ro,\"aw\""
        echo "        .balign 8"
        while read -r symbol kind base; do
            name=${symbol#_ZTI}
            echo "        .globl $symbol"
            echo "        .type $symbol, @object"
            echo "$symbol:"
            echo "        .quad $kind+16"
            echo "        .quad .Ltypename$name"
            if [[ -n $base ]]; then
                echo "        .quad $base"
                echo "        .size $symbol, 24"
            else
                echo "        .size $symbol, 16"
            fi
        done <"$work/typeinfo"
        echo "        .section .rodata"
        while read -r symbol _ _; do
            name=${symbol#_ZTI}
            echo ".Ltypename$name:"
            echo "        .asciz \"$name\""
        done <"$work/typeinfo"
    fi
    echo "        .section .note.GNU-stack,\"\",@progbits"
} >"$work/output.S"
mv "$work/output.S" "$output"
