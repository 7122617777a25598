#!/bin/sh
# check_seh_handler_accepted.sh against an image that has a SafeSEH table:
# a handler the table lists passes, another function of the image fails.
# Usage: check_seh_handler_accepted_test.sh CHECKER WORK_FOLDER
set -eu
checker=$1
work=$2
mkdir -p "$work"
cat > "$work/handlers.s" <<'ASM'
	.def	@feat.00; .scl 3; .type 0; .endef
	.globl	@feat.00
.set @feat.00, 1
	.text
	.globl _listed
_listed:
	xorl %eax, %eax
	ret
	.globl _unlisted
_unlisted:
	movl $1, %eax
	ret
	.safeseh _listed
	.data
	.globl __load_config_used
	.p2align 2
__load_config_used:
	.long 72
	.fill 60, 1, 0
	.long ___safe_se_handler_table
	.long ___safe_se_handler_count
ASM
clang-14 --target=i686-pc-windows-msvc -c "$work/handlers.s" -o "$work/handlers.obj"
lld-link /nologo /dll /noentry /safeseh /debug /pdb:"$work/handlers.pdb" /out:"$work/handlers.dll" "$work/handlers.obj"
status=0
"$checker" "$work/handlers.dll" "$work/handlers.pdb" _listed || { echo "FAIL: a listed handler was refused"; status=1; }
if "$checker" "$work/handlers.dll" "$work/handlers.pdb" _unlisted; then
  echo "FAIL: a handler the SafeSEH table does not list passed"
  status=1
fi
exit $status
