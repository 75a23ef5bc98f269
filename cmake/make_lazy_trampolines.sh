#!/bin/bash
# Writes the x86-64 assembler source of the lazy library loader's trampolines
# (lazyload/): one function of each name that the static archives leave
# undefined, define nowhere themselves, and one of the shared libraries
# exports. Each is an indirect jump through a table whose entries first lead
# to the loader (zv_lazy_resolve, through zv_lazy_first_call), which loads the
# symbol's library and fills its entries. Besides the table, the source names
# each symbol, the library it comes from and each library's soname.
#
# Data cannot wait for a later load: the loader of the program relocates it
# before main. The one kind handled is a class's type_info (the program's
# classes derive from the library's): a stand-in of the same mangled name,
# kind and chain of single bases, read from the library's relocations. The
# C++ runtime compares type_info by name, so the library's dynamic_casts on
# the program's objects still match. Any other data symbol, or a type_info of
# a class with several or virtual bases, stops the build, named.
#
# A function's address taken in the program is the trampoline's, which the
# library does not know as its own: where the library compares a function
# handed to it with its own, it would take the other branch. Every
# relocation of such a function in the archives is read: in code, the
# operand of a direct call or jump (PLT32, PC32) is a call; any other
# (a lea, a mov from the GOT, an immediate) takes the address. In loaded
# data, a vtable's slot is only ever called; any other (a table of function
# pointers) stores the address. Sections not loaded (debug information) do
# not count. The archives may take the address only of the functions the
# addresses file lists (one name a line, # comments), each checked for that;
# any other stops the build, named with the archive member and the function
# or data that takes it.
#
# The check reads machine code, so a build whose archives hold none (GCC's
# or LLVM's link-time optimisation: GIMPLE or bitcode) stops it, named, and
# so does code made with -fno-plt, which calls the libraries through their
# GOT entries and may keep one in a register to call it later: a use the
# check cannot tell from an address kept. The configure run
# (lazyload/ZVLazyOption.cmake) turns the loader off ahead of both.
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

# Each archive's ELF listing: its members' headers, sections, relocations
# and symbols. The messages name a member as libname.a(member.o).
for index in "${!archives[@]}"; do
    # A member readelf cannot read (LLVM bitcode) makes it fail; the listing
    # up to there still names the member.
    readelf -hSrsW "${archives[index]}" >"$work/elf$index" 2>"$work/elf-errors$index" ||
        echo "$index" >>"$work/unreadable"
done

# Every member must be an x86-64 object with its machine code: the checks
# below read its relocations and instructions. A link-time optimising
# build's members hold GIMPLE or bitcode, from which the linker makes the
# code only when the programs link.
read -r -d '' object_kinds <<'EOF' || true
function finish() {
    if (!elf) print label ": is not an ELF object (LLVM bitcode, from clang's -flto?)"
    else if (class != "ELF64" || type != "REL" || machine !~ /X86-64/)
        print label ": is not an x86-64 object file"
    else if (lto != "") print label ": holds " lto
}
BEGIN { label = archive }
/^File: / {
    if (elf || label != archive) finish()
    label = substr($0, 7 + length(path))
    label = archive label
    elf = 0; lto = ""; class = type = machine = ""
}
/^ELF Header:/ { elf = 1 }
/^  Class:/ { class = $2 }
/^  Type:/ { type = $2 }
/^  Machine:/ { machine = $0 }
/^ *\[ *[0-9]+\] \.gnu\.lto_/ { lto = "GCC's link-time bytecode (GIMPLE, from -flto)" }
/^ *\[ *[0-9]+\] \.llvm\.lto / { lto = "LLVM bitcode (from -flto)" }
END { if (elf || label != archive) finish() }
EOF
: >"$work/unfit"
for index in "${!archives[@]}"; do
    awk -v path="${archives[index]}" -v archive="${archives[index]##*/}" "$object_kinds" \
        "$work/elf$index" >>"$work/unfit"
done
if [[ ! -s $work/unfit && -s $work/unreadable ]]; then
    while read -r index; do
        sed "s|^|${archives[index]##*/}: |" "$work/elf-errors$index"
    done <"$work/unreadable" >"$work/unfit"
fi
if [[ -s $work/unfit ]]; then
    while read -r line; do
        echo "$0: cannot check $line" >&2
    done <"$work/unfit"
    echo "$0: the check of the addresses taken reads each member's machine code: build" \
        "without link-time optimisation (-flto, CMAKE_INTERPROCEDURAL_OPTIMIZATION)," \
        "or configure with -DZV_LAZY_GDAL=OFF" >&2
    exit 1
fi

# What the archives ask for and what they define themselves, from their
# symbol tables: "U <name>" for a global symbol left undefined, "D <name>"
# for an external one defined.
awk '$1 ~ /^[0-9]+:$/ && NF >= 8 && $5 ~ /^(GLOBAL|WEAK|UNIQUE)$/ {
         if ($7 != "UND") print "D", $8
         else if ($5 == "GLOBAL") print "U", $8
     }' "$work"/elf[0-9]* | sort -u >"$work/external"
awk '$1 == "D" { print $2 }' "$work/external" >"$work/defined"
awk '$1 == "U" { print $2 }' "$work/external" | comm -23 - "$work/defined" >"$work/wanted"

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
awk 'FILENAME == ARGV[1] { wanted[$1] = 1; next }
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
awk '{ print $1 }' "$work/functions" >"$work/function-names"

# The relocations of those functions, from the ELF listings: "code <member>
# <name>" for each in machine code (what it is, the disassembly below says),
# "stored <member> <name> <where>" for each in loaded data other than a
# vtable's slots (the symbol holding it, else its section).
read -r -d '' relocations_of <<'EOF' || true
function hex(s,   i, v) { v = 0; s = tolower(s); sub(/^0x/, "", s)
    for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
    return v }
function key(s) { s = tolower(s); sub(/^0x/, "", s); sub(/^0+/, "", s); return s }
function finish(   i, j, where) {
    for (i = 1; i <= stored; i++) {
        where = "section " name[at[i]]
        for (j = 1; j <= objects; j++)
            if (within[j] == at[i] && offset[i] >= start[j] && offset[i] < end[j]) {
                where = object[j]
                break
            }
        # A vtable's (or construction vtable's) slots are only ever called.
        if (where !~ /^_ZT[VC]/) print "stored", label, target[i], where
    }
    stored = objects = 0
    relocating = -1
    split("", name); split("", flags); split("", fileOffset); split("", info)
}
FILENAME == ARGV[1] { lazy[$1] = 1; next }
FNR == 1 { label = archive; relocating = -1 }
/^File: / { finish(); label = archive substr($0, 7 + length(path)); next }
/^ *\[ *[0-9]+\] / {
    line = $0
    sub(/ +$/, "", line)
    sub(/^ *\[ */, "", line)
    number = line + 0
    sub(/^[0-9]+\] */, "", line)
    n = split(line, field, / +/)
    if (number == 0 || n < 9) next
    name[number] = field[1]
    fileOffset[key(field[4])] = number
    flags[number] = n >= 10 ? field[7] : ""
    info[number] = field[n - 1]
    next
}
/^Relocation section / {
    match($0, /at offset 0x[0-9a-f]+/)
    where = key(substr($0, RSTART + 10, RLENGTH - 10))
    if (!(where in fileOffset)) {
        print "unread", label, "the relocation section at offset 0x" where
        relocating = -1
        next
    }
    relocating = info[fileOffset[where]] + 0
    next
}
/^Symbol table / { relocating = -1; next }
relocating >= 0 && $3 ~ /^R_X86_64_/ && NF >= 5 {
    symbol = $5
    sub(/@.*/, "", symbol)
    if (!(symbol in lazy)) next
    if (flags[relocating] ~ /X/) print "code", label, symbol
    else if (flags[relocating] ~ /A/) {
        stored++
        at[stored] = relocating
        offset[stored] = hex($1)
        target[stored] = symbol
    }
    next
}
$1 ~ /^[0-9]+:$/ && NF >= 8 && $7 ~ /^[0-9]+$/ {
    size = $3 ~ /^0x/ ? hex($3) : $3 + 0
    if (size == 0) next
    objects++
    within[objects] = $7 + 0
    start[objects] = hex($2)
    end[objects] = hex($2) + size
    object[objects] = $8
}
END { finish() }
EOF
# And what each relocation in code is, from the disassembly: "call <member>
# <name>" for the operand of a direct call or jump; "gotcall <member> <name>
# <function>" for a call through the GOT (-fno-plt); "taken <member> <name>
# <function>" for any other instruction.
read -r -d '' instructions_of <<'EOF' || true
FILENAME == ARGV[1] { lazy[$1] = 1; next }
/^In archive / { next }
/:[ \t]+file format / {
    member = $0
    sub(/:[ \t]+file format .*/, "", member)
    label = member == path ? archive : archive "(" member ")"
    next
}
/^[0-9a-f]+ <.*>:$/ { function_name = substr($2, 2, length($2) - 3); next }
/^ *[0-9a-f]+:\t/ {
    text = $0
    sub(/^ *[0-9a-f]+:\t/, "", text)
    n = split(text, word, /[ \t]+/)
    i = 1
    while (i < n && word[i] ~ /^(notrack|bnd|cs|ds|es|fs|gs|ss|addr32|data16|lock|rex(\.[WRXB]+)?|\{[a-z0-9]+\})$/) i++
    mnemonic = word[i]
    operand = word[i + 1]
    next
}
/^\t+[0-9a-f]+: R_X86_64_/ {
    symbol = $3
    sub(/[-+]0x[0-9a-f]+$/, "", symbol)
    sub(/@.*/, "", symbol)
    if (!(symbol in lazy)) next
    branch = mnemonic ~ /^(call|jmp|j[a-z]+)q?$/
    if (branch && operand !~ /^\*/ && $2 ~ /^R_X86_64_(PLT32|PC32)$/) print "call", label, symbol
    else if (branch && operand ~ /^\*/ && $2 ~ /GOTPCREL/) print "gotcall", label, symbol, function_name
    else print "taken", label, symbol, function_name
}
EOF
# The disassembly takes most of the generator's time: only the archives
# whose code relocates one of the functions are disassembled (the others
# have nothing in code to tell apart), and those at once.
jobs=()
for index in "${!archives[@]}"; do
    archive=${archives[index]}
    {
        awk -v path="$archive" -v archive="${archive##*/}" "$relocations_of" \
            "$work/function-names" "$work/elf$index" >"$work/relocations$index"
        if grep -q '^code ' "$work/relocations$index"; then
            objdump -dr --no-show-raw-insn "$archive" |
                awk -v path="$archive" -v archive="${archive##*/}" "$instructions_of" \
                    "$work/function-names" - >>"$work/relocations$index"
        fi
    } &
    jobs+=($!)
done
for job in "${jobs[@]}"; do
    wait "$job"
done
cat "$work"/relocations[0-9]* >"$work/relocations"
if grep -q '^unread ' "$work/relocations"; then
    sed -n 's/^unread \([^ ]*\) \(.*\)/cannot read \2 of \1/p' "$work/relocations" |
        while read -r line; do echo "$0: $line" >&2; done
    exit 1
fi
# "<name> <member> <kind> <place>" for each place that takes an address
# (kind: code or data; place: the function or data symbol, else the
# section); a relocation in code that the disassembly did not show takes
# one too.
awk '$1 == "code" { code[$2 " " $3]++; next }
     $1 == "call" { shown[$2 " " $3]++; next }
     $1 == "gotcall" { shown[$2 " " $3]++; print $3, $2, "gotcall", $4; next }
     $1 == "taken" { shown[$2 " " $3]++; print $3, $2, "code", $4; next }
     $1 == "stored" { place = $4; for (i = 5; i <= NF; i++) place = place " " $i
                      print $3, $2, "data", place }
     END { for (key in code) if (code[key] > shown[key]) {
               split(key, part, " ")
               print part[2], part[1], "code", "(unseen)"
           } }' "$work/relocations" | sort -u >"$work/taken"
if awk '$3 == "gotcall" { found = 1 } END { exit !found }' "$work/taken"; then
    awk '$3 == "gotcall" { print $2 " calls " $1 " through its GOT entry (in " $4 ")" }' \
        "$work/taken" | while read -r line; do echo "$0: $line" >&2; done
    echo "$0: code made with -fno-plt calls the libraries through their GOT entries and" \
        "may keep one in a register to call it later, which the check of the addresses" \
        "taken cannot tell from an address kept: build without -fno-plt, or configure" \
        "with -DZV_LAZY_GDAL=OFF" >&2
    exit 1
fi
sed 's/#.*//' "$addresses" | awk 'NF { print $1 }' | sort -u >"$work/allowed"
awk 'FILENAME == ARGV[1] { allowed[$1] = 1; next } !($1 in allowed)' "$work/allowed" "$work/taken" \
    >"$work/unchecked"
if [[ -s $work/unchecked ]]; then
    while read -r name member kind place; do
        case $kind:$place in
        code:"(unseen)") place="in code the disassembly did not show as a call" ;;
        code:*) place="in $(c++filt "$place")" ;;
        *) place="stored in $(c++filt "$place")" ;;
        esac
        echo "$0: $member takes the address of $name ($place)," \
            "whose trampoline the library would not know as its own" >&2
    done <"$work/unchecked"
    echo "$0: call these functions directly, or list each in $addresses with why nothing" \
        "compares it with the library's own" >&2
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
    # The library's relocations of whole words, in readelf's columns (the
    # offset first, the symbol fifth, without its version or addend), read
    # once per library: objdump lists a large library's dynamic relocations
    # many times faster than readelf.
    relocations="$work/library-relocations$index"
    if [[ ! -f $relocations ]]; then
        objdump -R "$library" |
            awk '$2 == "R_X86_64_64" { name = $3; sub(/[-+]0x[0-9a-f]+$/, "", name)
                                       print $1, "-", $2, "-", name }' >"$relocations"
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
    echo "# zv_lazy_first_call with the symbol's index in %r11, which keeps the"
    echo "# argument registers around the call of zv_lazy_resolve."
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
           printf ".Lresolve%d:\n        movl $%d, %%r11d\n        jmp zv_lazy_first_call\n", i, i
           printf "        .cfi_endproc\n        .size %s, .-%s\n", $1, $1 }' \
        "$work/functions"
    cat <<'EOF'
# Keeps every register that may carry arguments (and %rax, the vector
# argument count of a variadic call), calls the loader with the index, and
# jumps to the address it returns with the registers as they came. A
# function of its own name and unwind information, so that a debugger's
# backtrace through a first call names it and goes on to the caller.
        .type zv_lazy_first_call, @function
zv_lazy_first_call:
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
        .cfi_restore %rbp
        jmp *%r11
        .cfi_endproc
        .size zv_lazy_first_call, .-zv_lazy_first_call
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
