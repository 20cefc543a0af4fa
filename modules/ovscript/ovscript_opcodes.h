#pragma once

// The instruction set of compiled functions, in opcode-number order. The numbers
// are stored in compiled code, so the order of this list is part of the format:
// entries are only ever appended. The one list generates the enum, the name table
// and the interpreter's dispatch table (whose labels must follow the same order).
// Each entry: X(enumerator suffix, number of operand words or -1 when variable).

#define OVSCRIPT_OPCODE_LIST(X) \
	X(OPERATOR, 4)              \
	X(EXTENDS_TEST, 3)          \
	X(IS_BUILTIN, 3)            \
	X(SET, 3)                   \
	X(GET, 3)                   \
	X(SET_NAMED, 3)             \
	X(GET_NAMED, 3)             \
	X(SET_MEMBER, 2)            \
	X(GET_MEMBER, 2)            \
	X(ASSIGN, 2)                \
	X(ASSIGN_TRUE, 1)           \
	X(ASSIGN_FALSE, 1)          \
	X(ASSIGN_TYPED_BUILTIN, 3)  \
	X(ASSIGN_TYPED_NATIVE, 3)   \
	X(ASSIGN_TYPED_SCRIPT, 3)   \
	X(CAST_TO_BUILTIN, 3)       \
	X(CAST_TO_NATIVE, 3)        \
	X(CAST_TO_SCRIPT, 3)        \
	X(CONSTRUCT, -1)            \
	X(CONSTRUCT_ARRAY, -1)      \
	X(CONSTRUCT_DICTIONARY, -1) \
	X(CALL, -1)                 \
	X(CALL_RETURN, -1)          \
	X(CALL_BUILT_IN, -1)        \
	X(CALL_SELF, 0)             \
	X(CALL_SELF_BASE, -1)       \
	X(YIELD, 0)                 \
	X(YIELD_SIGNAL, 2)          \
	X(YIELD_RESUME, 1)          \
	X(JUMP, 1)                  \
	X(JUMP_IF, 2)               \
	X(JUMP_IF_NOT, 2)           \
	X(JUMP_TO_DEF_ARGUMENT, 0)  \
	X(RETURN, 1)                \
	X(ITERATE_BEGIN, 4)         \
	X(ITERATE, 4)               \
	X(ASSERT, 2)                \
	X(BREAKPOINT, 0)            \
	X(LINE, 1)                  \
	X(END, 0)
