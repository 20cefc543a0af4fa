// The interpreter loop of OVScriptFunction.
//
// One flat loop, a short case per opcode. With GCC and Clang each case ends in its
// own indirect jump through a label table built from the opcode list (computed
// goto), which predicts far better than a single shared switch; other compilers get
// the switch.
//
// The code of a function is checked once, before its first run (_check_code):
// every opcode is known, every instruction fits, every jump lands on an
// instruction, stack and constant operands are in range and the code cannot run
// off its end. The loop then decodes without bounds checks: stack and local
// constant operands, by far the most common, are one compare and an add. Code
// that fails the check never runs; the error names the first bad position.
//
// The cases keep the frequent work inline (integer and float operators, the
// 'for' loop over integers and arrays, array subscripts) and leave everything
// else, including all error texts, to out-of-line helpers, so that the loop's
// own state stays in registers.
//
// Error handling. A failing operation is reported as a script error naming the
// script, function and line, and the function goes on: an invalid operator or a
// failed call writes nil to its destination. A call that frees the running
// instance's owner (or its script instance) ends the function at once with nil, so
// nothing runs on freed state; the check after each call is a field load from an
// ObjectLiveness guard.

#include "modules/ovscript/ovscript_function.h"

#include "core/class_db.h"
#include "core/error_macros.h"
#include "core/object.h"
#include "core/script_instance.h"
#include "core/variant_internal.h"
#include "modules/ovscript/ovscript_functions.h"

#include <alloca.h>
#include <new>
#include <optional>
#include <pthread.h>
#include <vector>

#if (defined(__GNUC__) || defined(__clang__)) && !defined(OVSCRIPT_NO_COMPUTED_GOTO)
#define OVSCRIPT_COMPUTED_GOTO 1
#endif

namespace {
thread_local int call_depth = 0;
// Threads inside at least one script call (see OVScriptCode).
std::atomic<int> threads_in_scripts{ 0 };
// Set when a call was refused for stack overflow: every script frame of this thread
// then returns null at once, up to the outermost one, which clears it. Going on in
// each frame would report every level's use of the missing result, and native code
// between the frames (a sort comparator, a group call) calls no more script.
thread_local bool unwinding = false;
// Lowest address a script frame may start below on this thread: the end of the
// thread's stack plus a margin for the native calls a script frame makes. Deep
// recursion through native methods can exhaust a small thread stack before the
// depth limit is reached; this keeps that a script error too.
thread_local uintptr_t stack_floor = 0;
constexpr size_t STACK_MARGIN = 512 * 1024;

bool native_stack_exhausted() {
	if (unlikely(stack_floor == 0)) {
		pthread_attr_t attr;
		void *low = nullptr;
		size_t size = 0;
		if (pthread_getattr_np(pthread_self(), &attr) == 0) {
			pthread_attr_getstack(&attr, &low, &size);
			pthread_attr_destroy(&attr);
		}
		stack_floor = low && size > STACK_MARGIN * 2 ? uintptr_t(low) + STACK_MARGIN : 1;
	}
	return uintptr_t(__builtin_frame_address(0)) < stack_floor;
}

const Variant *ovscript_globals = nullptr;
int ovscript_global_count = 0;
} // namespace

struct OVScriptFunction::Frame {
	Variant *stack = nullptr;
	const Variant **call_args = nullptr;
	// The function's self: own_self, or a value of the caller's that holds the same
	// object and stays put for the whole call (see _call).
	Variant *self = nullptr;
	Variant own_self;
	// Made on first use of the class address: most functions never name their class,
	// and taking a count on it for every call would cost two atomic operations.
	Variant class_value;
	Variant nil;
	OVScriptClassLink *class_link = nullptr;
	OVScriptInstanceLink *instance = nullptr;
	int ip = 0;
	int line = 0;
	int missing_arguments = 0;
	OVScriptFunctionState *state = nullptr;
};

namespace {
// Frames of the calls that the interpreter runs in its own loop instead of a native
// call (a function calling itself on the same instance, see CALL_SELF_RECURSIVE).
// They nest strictly, on every thread, so they live on a stack of their own: blocks
// that never move (a frame's values stay where its callees' pointers found them),
// the last freed one kept for the next push, and all given back when the thread's
// outermost script call ends.
struct FrameBlock {
	FrameBlock *prev;
	char *end;
};
constexpr size_t FRAME_BLOCK_SIZE = 64 * 1024;
thread_local FrameBlock *frame_block = nullptr;
thread_local char *frame_top = nullptr;
thread_local FrameBlock *spare_frame_block = nullptr;

// Where the frame stack stood before a push.
struct FrameMark {
	FrameBlock *block;
	char *top;
};

// A call run in the loop. It shares the caller's frame but for what is the call's
// own, which the frame holds while the call runs and which is kept here meanwhile:
// the caller's values, argument pointers, position and state. After it come the
// callee's values and argument pointers.
struct NestedFrame {
	NestedFrame *caller_nested;
	Variant *caller_stack;
	const Variant **caller_call_args;
	const int *caller_ip;
	int caller_line;
	int caller_missing_arguments;
	OVScriptFunctionState *caller_state;
	// Where the result goes; null for a call whose result is dropped.
	Variant *dst;
	FrameMark mark;
};

constexpr size_t frame_bytes_rounded(size_t p_bytes) {
	return (p_bytes + 15) & ~size_t(15);
}

_NO_INLINE_ void *push_frame_block(size_t p_bytes) {
	FrameBlock *block = spare_frame_block;
	spare_frame_block = nullptr;
	const size_t header = frame_bytes_rounded(sizeof(FrameBlock));
	if (block && size_t(block->end - reinterpret_cast<char *>(block)) < header + p_bytes) {
		memfree(block);
		block = nullptr;
	}
	if (!block) {
		const size_t size = header + p_bytes > FRAME_BLOCK_SIZE ? header + p_bytes : FRAME_BLOCK_SIZE;
		block = static_cast<FrameBlock *>(memalloc(size));
		block->end = reinterpret_cast<char *>(block) + size;
	}
	block->prev = frame_block;
	frame_block = block;
	char *memory = reinterpret_cast<char *>(block) + header;
	frame_top = memory + p_bytes;
	return memory;
}

_FORCE_INLINE_ void *push_frame(size_t p_bytes, FrameMark &r_mark) {
	r_mark.block = frame_block;
	r_mark.top = frame_top;
	if (likely(frame_block && size_t(frame_block->end - frame_top) >= p_bytes)) {
		void *memory = frame_top;
		frame_top += p_bytes;
		return memory;
	}
	return push_frame_block(p_bytes);
}

_FORCE_INLINE_ void pop_frame(const FrameMark &p_mark) {
	if (unlikely(frame_block != p_mark.block)) {
		if (spare_frame_block) {
			memfree(spare_frame_block);
		}
		spare_frame_block = frame_block;
		frame_block = p_mark.block;
	}
	frame_top = p_mark.top;
}

void release_spare_frame_block() {
	if (spare_frame_block) {
		memfree(spare_frame_block);
		spare_frame_block = nullptr;
	}
}
} // namespace

// What a call by one name found on one class. A call site reads it without a lock
// while other threads may refill it, so it is a sequence lock: a writer makes the
// sequence odd, writes, and makes it even again; a reader that sees an odd or a
// changed sequence takes the lookup instead. Entries are valid only for the epoch
// they were made in: anything that could change a lookup's answer (a compile, a
// class destroyed) starts a new epoch, so a stale entry is never used.
struct OVScriptFunction::CallCache {
	std::atomic<uint32_t> sequence{ 0 };
	std::atomic<uint64_t> epoch{ 0 }; // 0: never filled (epochs start at 1)
	std::atomic<const OVScriptClassLink *> script{ nullptr };
	std::atomic<OVScriptFunction *> function{ nullptr };
};

namespace {
std::atomic<uint64_t> call_cache_epoch{ 1 };

// Bytes of the prepared code before its call caches.
size_t call_cache_offset(int p_code_size) {
	const size_t align = alignof(std::atomic<uint64_t>); // that of CallCache
	return (sizeof(int) * size_t(p_code_size) + align - 1) / align * align;
}
} // namespace

void OVScriptFunction::invalidate_call_caches() {
	call_cache_epoch.fetch_add(1, std::memory_order_acq_rel);
}

OVScriptFunction::CallCache *OVScriptFunction::_call_caches(const int *p_exec) const {
	return reinterpret_cast<CallCache *>(reinterpret_cast<uintptr_t>(p_exec) + call_cache_offset(code.size()));
}

// Text of a failed call, as reported to the user.
static String call_error_text(const String &p_where, const Variant::CallError &p_error, const Variant **p_args) {
	switch (p_error.error) {
		case Variant::CallError::CALL_OK:
			return String();
		case Variant::CallError::CALL_ERROR_INVALID_ARGUMENT: {
			int arg = p_error.argument;
			String from = p_args && p_args[arg] ? Variant::get_type_name(p_args[arg]->get_type()) : String("unknown");
			return "Invalid type in " + p_where + ". Cannot convert argument " + itos(arg + 1) + " from " + from + " to " + Variant::get_type_name(Variant::Type(p_error.expected)) + ".";
		}
		case Variant::CallError::CALL_ERROR_TOO_MANY_ARGUMENTS:
		case Variant::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS:
			return "Invalid call to " + p_where + ". Expected " + itos(p_error.expected) + " arguments.";
		case Variant::CallError::CALL_ERROR_INVALID_METHOD:
			return "Invalid call. Nonexistent " + p_where + ".";
		case Variant::CallError::CALL_ERROR_INSTANCE_IS_NULL:
			return "Attempt to call " + p_where + " on a null instance.";
	}
	return "Bug, call error: #" + itos(int(p_error.error));
}

static String base_type_text(const Variant &p_base) {
	if (p_base.get_type() == Variant::OBJECT) {
		Object *obj = p_base.get_object();
		if (!obj) {
			return p_base.get_object_instance_id() ? String("previously freed instance") : String("null instance");
		}
		return String(obj->get_class_name());
	}
	return Variant::get_type_name(p_base.get_type());
}

void OVScriptFunction::_report_error(const Frame &p_frame, const String &p_message) const {
	CharString func = (String(name) + "()").utf8();
	CharString src = source.utf8();
	_err_print_error(func.get_data(), src.get_data(), p_frame.line, p_message, ERR_HANDLER_SCRIPT);
}

// Operands other than stack slots and local constants. Null means the address is
// not valid for this frame (already reported); the caller then leaves the function.
static _NO_INLINE_ Variant *ovscript_address_slow(OVScriptFunction::Frame &p_frame, const OVScriptFunction &p_function, int p_address) {
	const int index = p_address & OVScriptFunction::ADDR_MASK;
	switch ((p_address >> OVScriptFunction::ADDR_BITS) & 0xFF) {
		case OVScriptFunction::ADDR_TYPE_STACK:
		case OVScriptFunction::ADDR_TYPE_STACK_VARIABLE:
			if (unlikely(index >= p_function.stack_size)) {
				break;
			}
			return &p_frame.stack[index];
		case OVScriptFunction::ADDR_TYPE_SELF:
			return p_frame.self;
		case OVScriptFunction::ADDR_TYPE_CLASS:
			if (p_frame.class_value.get_type() == Variant::NIL && p_frame.class_link) {
				p_frame.class_value = Variant(p_frame.class_link->get_class_reference());
			}
			return &p_frame.class_value;
		case OVScriptFunction::ADDR_TYPE_MEMBER: {
			// Read through the instance each time: a reload made by a call of this
			// frame rebuilds the member array, which may move it.
			if (unlikely(!p_frame.instance)) {
				break;
			}
			Vector<Variant> &members = p_frame.instance->members;
			if (unlikely(index >= members.size())) {
				break;
			}
			return &members.ptrw()[index];
		}
		case OVScriptFunction::ADDR_TYPE_LOCAL_CONSTANT:
			if (unlikely(index >= p_function.constants.size())) {
				break;
			}
			return const_cast<Variant *>(&p_function.constants.ptr()[index]);
		case OVScriptFunction::ADDR_TYPE_CLASS_CONSTANT: {
			if (unlikely(index >= p_function.global_names.size() || !p_frame.class_link)) {
				break;
			}
			const Variant *value = p_frame.class_link->find_constant(p_function.global_names[index]);
			if (!value) {
				break;
			}
			return const_cast<Variant *>(value);
		}
		case OVScriptFunction::ADDR_TYPE_GLOBAL: {
			if (unlikely(index >= ovscript_global_count)) {
				break;
			}
			return const_cast<Variant *>(&ovscript_globals[index]);
		}
		case OVScriptFunction::ADDR_TYPE_NIL:
			p_frame.nil = Variant();
			return &p_frame.nil;
		default:
			break;
	}
	ERR_FAIL_V(NULL);
}

static OVScriptClassResolver class_resolver;
static int max_call_depth = OVScriptFunction::DEFAULT_MAX_CALL_DEPTH;

void OVScriptFunction::set_globals(const Variant *p_globals, int p_count) {
	ovscript_globals = p_globals;
	ovscript_global_count = p_globals ? p_count : 0;
}

void OVScriptFunction::set_class_resolver(const OVScriptClassResolver &p_resolver) {
	class_resolver = p_resolver;
}

void OVScriptFunction::set_max_call_depth(int p_depth) {
	max_call_depth = p_depth > 0 ? p_depth : DEFAULT_MAX_CALL_DEPTH;
}

int OVScriptFunction::get_max_call_depth() {
	return max_call_depth;
}

static bool object_is_native(Object *p_object, const StringName &p_native) {
	return p_object && (ClassDB::is_parent_class(p_object->get_class_name(), p_native));
}

// The code check. Operand kinds of the fixed-length instructions, one letter per
// operand word: 'a' an address, 'n' a global-name index, 'j' a jump target, 'o' a
// Variant operator, 't' a Variant type, '-' a word the interpreter does not decode.
static const char *fixed_operand_kinds(int p_opcode) {
	switch (p_opcode) {
		case OVScriptFunction::OPCODE_OPERATOR:
			return "oaaa";
		case OVScriptFunction::OPCODE_EXTENDS_TEST:
		case OVScriptFunction::OPCODE_SET:
		case OVScriptFunction::OPCODE_GET:
		case OVScriptFunction::OPCODE_CAST_TO_NATIVE:
		case OVScriptFunction::OPCODE_CAST_TO_SCRIPT:
			return "aaa";
		case OVScriptFunction::OPCODE_IS_BUILTIN:
			return "a-a";
		case OVScriptFunction::OPCODE_SET_NAMED:
		case OVScriptFunction::OPCODE_GET_NAMED:
			return "ana";
		case OVScriptFunction::OPCODE_SET_MEMBER:
		case OVScriptFunction::OPCODE_GET_MEMBER:
			return "na";
		case OVScriptFunction::OPCODE_ASSIGN:
		case OVScriptFunction::OPCODE_YIELD_SIGNAL:
			return "aa";
		case OVScriptFunction::OPCODE_ASSIGN_TRUE:
		case OVScriptFunction::OPCODE_ASSIGN_FALSE:
		case OVScriptFunction::OPCODE_YIELD_RESUME:
		case OVScriptFunction::OPCODE_RETURN:
			return "a";
		case OVScriptFunction::OPCODE_ASSIGN_TYPED_BUILTIN:
		case OVScriptFunction::OPCODE_ASSIGN_TYPED_NATIVE:
		case OVScriptFunction::OPCODE_ASSIGN_TYPED_SCRIPT:
			return "-aa";
		case OVScriptFunction::OPCODE_CAST_TO_BUILTIN:
			return "taa";
		case OVScriptFunction::OPCODE_JUMP:
			return "j";
		case OVScriptFunction::OPCODE_JUMP_IF:
		case OVScriptFunction::OPCODE_JUMP_IF_NOT:
			return "aj";
		case OVScriptFunction::OPCODE_ITERATE_BEGIN:
		case OVScriptFunction::OPCODE_ITERATE:
			return "aaja";
		case OVScriptFunction::OPCODE_ASSERT:
			return "--";
		case OVScriptFunction::OPCODE_LINE:
			return "-";
		default:
			return "";
	}
}

int OVScriptFunction::_check_code() const {
	const int *c = code.ptr();
	const int size = code.size();
	std::vector<bool> starts(size_t(size) + 1, false);
	std::vector<int> targets;
	int last_opcode = -1;
	int pos = 0;

	auto address_ok = [&](int p_address) {
		const int index = p_address & ADDR_MASK;
		switch ((p_address >> ADDR_BITS) & 0xFF) {
			case ADDR_TYPE_STACK:
			case ADDR_TYPE_STACK_VARIABLE:
				return index < stack_size;
			case ADDR_TYPE_LOCAL_CONSTANT:
				return index < constants.size();
			case ADDR_TYPE_CLASS_CONSTANT:
				return index < global_names.size();
			default:
				// Members, globals and the rest depend on the frame: decoded with checks.
				return true;
		}
	};
	auto name_ok = [&](int p_index) { return p_index >= 0 && p_index < global_names.size(); };

	while (pos < size) {
		const int op = c[pos];
		const int len = instruction_length(c, size, pos);
		if (len <= 0 || pos + len > size) {
			return pos;
		}
		starts[pos] = true;
		const int *w = c + pos + 1;
		bool ok = true;
		switch (op) {
			case OPCODE_CONSTRUCT:
				ok = w[0] >= 0 && w[0] < Variant::VARIANT_MAX && w[1] <= call_size;
				for (int i = 0; ok && i <= w[1]; i++) {
					ok = address_ok(w[2 + i]);
				}
				break;
			case OPCODE_CONSTRUCT_ARRAY:
			case OPCODE_CONSTRUCT_DICTIONARY: {
				const int words = (op == OPCODE_CONSTRUCT_ARRAY ? w[0] : w[0] * 2) + 1;
				for (int i = 0; ok && i < words; i++) {
					ok = address_ok(w[1 + i]);
				}
			} break;
			case OPCODE_CALL:
			case OPCODE_CALL_RETURN:
				ok = w[0] <= call_size && address_ok(w[1]) && name_ok(w[2]);
				for (int i = 0; ok && i <= w[0]; i++) {
					ok = address_ok(w[3 + i]);
				}
				break;
			case OPCODE_CALL_BUILT_IN:
			case OPCODE_CALL_SELF_BASE:
				ok = (op == OPCODE_CALL_BUILT_IN ? w[0] >= 0 && w[0] < OVScriptFunctions::FUNC_MAX : name_ok(w[0])) && w[1] <= call_size;
				for (int i = 0; ok && i <= w[1]; i++) {
					ok = address_ok(w[2 + i]);
				}
				break;
			default: {
				const char *kinds = fixed_operand_kinds(op);
				for (int i = 0; ok && kinds[i]; i++) {
					switch (kinds[i]) {
						case 'a':
							ok = address_ok(w[i]);
							break;
						case 'n':
							ok = name_ok(w[i]);
							break;
						case 'j':
							targets.push_back(w[i]);
							break;
						case 'o':
							ok = w[i] >= 0 && w[i] < Variant::OP_MAX;
							break;
						case 't':
							ok = w[i] >= 0 && w[i] < Variant::VARIANT_MAX;
							break;
						default:
							break;
					}
				}
			} break;
		}
		if (!ok) {
			return pos;
		}
		last_opcode = op;
		pos += len;
	}
	// Nothing may run past the end: the last instruction must leave or jump.
	if (last_opcode != OPCODE_END && last_opcode != OPCODE_RETURN && last_opcode != OPCODE_JUMP && last_opcode != OPCODE_CALL_SELF) {
		return size;
	}
	for (int t : targets) {
		if (t < 0 || t >= size || !starts[t]) {
			return t < 0 || t >= size ? size : t;
		}
	}
	for (int i = 0; i < default_arguments.size(); i++) {
		const int t = default_arguments[i];
		if (t < 0 || t >= size || !starts[t]) {
			return size;
		}
	}
	return -1;
}

// Every Variant operator, in operator-number order: each gets an opcode of its own
// in the code the interpreter runs.
#define OVSCRIPT_QUICK_OPERATORS(X) \
	X(OP_EQUAL)                     \
	X(OP_NOT_EQUAL)                 \
	X(OP_LESS)                      \
	X(OP_LESS_EQUAL)                \
	X(OP_GREATER)                   \
	X(OP_GREATER_EQUAL)             \
	X(OP_ADD)                       \
	X(OP_SUBTRACT)                  \
	X(OP_MULTIPLY)                  \
	X(OP_DIVIDE)                    \
	X(OP_NEGATE)                    \
	X(OP_POSITIVE)                  \
	X(OP_MODULE)                    \
	X(OP_STRING_CONCAT)             \
	X(OP_SHIFT_LEFT)                \
	X(OP_SHIFT_RIGHT)               \
	X(OP_BIT_AND)                   \
	X(OP_BIT_OR)                    \
	X(OP_BIT_XOR)                   \
	X(OP_BIT_NEGATE)                \
	X(OP_AND)                       \
	X(OP_OR)                        \
	X(OP_XOR)                       \
	X(OP_NOT)                       \
	X(OP_IN)

#define OVS_COUNT_OPERATOR(m_op) +1
static_assert(0 OVSCRIPT_QUICK_OPERATORS(OVS_COUNT_OPERATOR) == Variant::OP_MAX, "every operator is listed once, in order");
#undef OVS_COUNT_OPERATOR

// The comparisons, which a conditional jump on their result may join.
#define OVSCRIPT_COMPARE_OPERATORS(X) \
	X(OP_EQUAL)                       \
	X(OP_NOT_EQUAL)                   \
	X(OP_LESS)                        \
	X(OP_LESS_EQUAL)                  \
	X(OP_GREATER)                     \
	X(OP_GREATER_EQUAL)
static constexpr int COMPARE_OPERATOR_COUNT = Variant::OP_GREATER_EQUAL + 1;
static_assert(Variant::OP_EQUAL == 0, "the comparisons come first, in the order listed");

// Methods of 2D and 3D vectors that calls run inline, with their argument counts.
#define OVSCRIPT_VECTOR_METHODS(X) \
	X(dot, 1)                      \
	X(cross, 1)                    \
	X(length, 0)                   \
	X(length_squared, 0)           \
	X(distance_to, 1)              \
	X(distance_squared_to, 1)      \
	X(normalized, 0)
enum VectorMethod {
#define OVS_VECTOR_METHOD_ENUM(m_name, m_arguments) VECTOR_METHOD_##m_name,
	OVSCRIPT_VECTOR_METHODS(OVS_VECTOR_METHOD_ENUM)
#undef OVS_VECTOR_METHOD_ENUM
		VECTOR_METHOD_MAX
};

// Opcodes of the code the interpreter runs beyond the stored ones, in dispatch-table
// order. The quick forms decode their operands in full; the direct forms are made
// where every address operand is a stack slot or a local constant, and those
// operands are then rewritten as direct operands (below).
enum ExecOpcode {
	// Each operator on its own, and fused with the assignment of its result.
	EXEC_QUICK = int(OVScriptFunction::OPCODE_MAX),
	EXEC_QUICK_ASSIGN = EXEC_QUICK + int(Variant::OP_MAX),
	// A jump to an ITERATE (the end of every 'for' body): the step runs without a
	// second dispatch.
	EXEC_JUMP_TO_ITERATE = EXEC_QUICK_ASSIGN + int(Variant::OP_MAX),
	EXEC_DIRECT = EXEC_JUMP_TO_ITERATE + 1,
	EXEC_DIRECT_ASSIGN = EXEC_DIRECT + int(Variant::OP_MAX),
	// A comparison and the JUMP_IF_NOT (or JUMP_IF) that tests its result.
	EXEC_DIRECT_TEST_NOT = EXEC_DIRECT_ASSIGN + int(Variant::OP_MAX),
	EXEC_DIRECT_TEST = EXEC_DIRECT_TEST_NOT + COMPARE_OPERATOR_COUNT,
	EXEC_ASSIGN_DIRECT = EXEC_DIRECT_TEST + COMPARE_OPERATOR_COUNT,
	EXEC_JUMP_IF_DIRECT,
	EXEC_JUMP_IF_NOT_DIRECT,
	EXEC_ITERATE_DIRECT,
	EXEC_JUMP_TO_ITERATE_DIRECT,
	// A jump to a LINE, which it runs.
	EXEC_JUMP_TO_LINE,
	// v.x, v.y, v.z read and written: the name word holds the axis.
	EXEC_GET_AXIS_DIRECT,
	EXEC_SET_AXIS_DIRECT,
	// A call of a vector method that runs inline (+ the method; the words are the
	// stored CALL_RETURN's, for the general call on any other base).
	EXEC_CALL_VECTOR,
	// A CALL or CALL_RETURN on self that names the function itself, with all its
	// arguments (none typed), each a stack slot or a local constant, and a stack
	// slot for the result: when it reaches this function, the call runs in the loop
	// (see there). The words are the stored ones; the stored opcode tells whether
	// the result is stored.
	EXEC_CALL_SELF_RECURSIVE = EXEC_CALL_VECTOR + VECTOR_METHOD_MAX,
	EXEC_OPCODE_MAX
};

// Direct operands. A stack slot becomes its byte offset from the first slot, a local
// constant its byte offset from the first constant plus one (offsets are even, so
// the low bit tells the two apart): decoding is a select and an add, without the
// address-type branches.
static_assert(sizeof(Variant) % 2 == 0, "direct operands keep the low bit for constants");
static_assert(int64_t(OVScriptFunction::ADDR_MASK) * int64_t(sizeof(Variant)) + 1 <= INT32_MAX, "a direct operand fits in a code word");

static bool is_direct_address(int p_address) {
	const unsigned kind = unsigned(p_address) >> OVScriptFunction::ADDR_BITS;
	return kind == OVScriptFunction::ADDR_TYPE_STACK || kind == OVScriptFunction::ADDR_TYPE_STACK_VARIABLE || kind == OVScriptFunction::ADDR_TYPE_LOCAL_CONSTANT;
}

static int direct_operand(int p_address) {
	const bool constant = (unsigned(p_address) >> OVScriptFunction::ADDR_BITS) == OVScriptFunction::ADDR_TYPE_LOCAL_CONSTANT;
	return (p_address & OVScriptFunction::ADDR_MASK) * int(sizeof(Variant)) + (constant ? 1 : 0);
}

// The axis a member name of a vector stands for: 0 for "x", 1 for "y", 2 for "z",
// -1 for anything else.
static int ovscript_vector_axis(const StringName &p_name) {
	static const StringName axis_names[3] = { StringName("x"), StringName("y"), StringName("z") };
	for (int i = 0; i < 3; i++) {
		if (p_name == axis_names[i]) {
			return i;
		}
	}
	return -1;
}

// v.x, v.y, v.z read as get_named reads them, for an axis of ovscript_vector_axis;
// false (nothing done) for any other base.
static _FORCE_INLINE_ bool ovscript_get_axis(const Variant &p_base, int p_axis, Variant &r_dst) {
	// The component is read before the store: the destination may be the base.
	if (p_base.get_type() == Variant::VECTOR2 && p_axis < 2) {
		VariantInternal::set_real(r_dst, VariantInternal::vector2(p_base)[p_axis]);
		return true;
	}
	if (p_base.get_type() == Variant::VECTOR3) {
		VariantInternal::set_real(r_dst, VariantInternal::vector3(p_base)[p_axis]);
		return true;
	}
	return false;
}

// v.x = number (and y, z), as set_named does it; false (nothing done) otherwise.
static _FORCE_INLINE_ bool ovscript_set_axis(Variant &p_base, int p_axis, const Variant &p_value) {
	if (p_value.get_type() != Variant::INT && p_value.get_type() != Variant::REAL) {
		return false;
	}
	const real_t number = real_t(p_value.get_type() == Variant::INT ? double(p_value._get_int()) : p_value._get_real());
	if (p_base.get_type() == Variant::VECTOR2 && p_axis < 2) {
		(*VariantInternal::get<Vector2>(&p_base))[p_axis] = number;
		return true;
	}
	if (p_base.get_type() == Variant::VECTOR3) {
		(*VariantInternal::get<Vector3>(&p_base))[p_axis] = number;
		return true;
	}
	return false;
}

// The inline vector method a call of p_name with p_argc arguments may be, or -1.
static int ovscript_vector_method(const StringName &p_name, int p_argc) {
	struct Method {
		StringName name;
		int arguments;
	};
	static const Method methods[VECTOR_METHOD_MAX] = {
#define OVS_VECTOR_METHOD_ENTRY(m_name, m_arguments) { StringName(#m_name), m_arguments },
		OVSCRIPT_VECTOR_METHODS(OVS_VECTOR_METHOD_ENTRY)
#undef OVS_VECTOR_METHOD_ENTRY
	};
	for (int i = 0; i < VECTOR_METHOD_MAX; i++) {
		if (methods[i].name == p_name) {
			return methods[i].arguments == p_argc ? i : -1;
		}
	}
	return -1;
}

// A method's result as Variant::call stores it.
static _FORCE_INLINE_ void ovscript_store_result(Variant &r_dst, real_t p_value) {
	VariantInternal::set_real(r_dst, p_value);
}
static _FORCE_INLINE_ void ovscript_store_result(Variant &r_dst, const Vector2 &p_value) {
	VariantInternal::set_vector2(r_dst, p_value);
}
// (Out of line: no temporaries in the interpreter's frame.)
static _NO_INLINE_ void ovscript_store_result(Variant &r_dst, const Vector3 &p_value) {
	r_dst = Variant(p_value);
}

// r_dst = p_v.method(p_w) for a vector type V (p_w unused by the methods without an
// argument). The operands are copies: the destination may have held one of them.
template <class V>
static _FORCE_INLINE_ bool ovscript_call_vector_method(int p_method, const V p_v, const V p_w, Variant &r_dst) {
	switch (p_method) {
		case VECTOR_METHOD_dot:
			ovscript_store_result(r_dst, p_v.dot(p_w));
			return true;
		case VECTOR_METHOD_cross:
			ovscript_store_result(r_dst, p_v.cross(p_w));
			return true;
		case VECTOR_METHOD_length:
			ovscript_store_result(r_dst, p_v.length());
			return true;
		case VECTOR_METHOD_length_squared:
			ovscript_store_result(r_dst, p_v.length_squared());
			return true;
		case VECTOR_METHOD_distance_to:
			ovscript_store_result(r_dst, p_v.distance_to(p_w));
			return true;
		case VECTOR_METHOD_distance_squared_to:
			ovscript_store_result(r_dst, p_v.distance_squared_to(p_w));
			return true;
		case VECTOR_METHOD_normalized:
			ovscript_store_result(r_dst, p_v.normalized());
			return true;
		default:
			return false;
	}
}

// r_dst = p_base.method(p_arg), as Variant::call answers it, for a vector base and
// (for the methods that take one) an argument of the same type; false, with nothing
// done, for anything else.
static _FORCE_INLINE_ bool ovscript_call_vector_method(int p_method, const Variant &p_base, const Variant *p_arg, Variant &r_dst) {
	const Variant::Type type = p_base.get_type();
	if (p_arg && p_arg->get_type() != type) {
		return false;
	}
	if (type == Variant::VECTOR2) {
		return ovscript_call_vector_method(p_method, VariantInternal::vector2(p_base), p_arg ? VariantInternal::vector2(*p_arg) : Vector2(), r_dst);
	}
	if (type == Variant::VECTOR3) {
		return ovscript_call_vector_method(p_method, VariantInternal::vector3(p_base), p_arg ? VariantInternal::vector3(*p_arg) : Vector3(), r_dst);
	}
	return false;
}

const int *OVScriptFunction::_prepare_code() const {
	if (__atomic_load_n(&code_error, __ATOMIC_ACQUIRE) < 0) {
		return nullptr;
	}
	const int bad = _check_code();
	if (bad >= 0) {
		__atomic_store_n(&code_error, -1 - bad, __ATOMIC_RELEASE);
		return nullptr;
	}
	const int size = code.size();
	const int *c = code.ptr();
	const int names = global_names.size();
	int *prepared = static_cast<int *>(memalloc(call_cache_offset(size) + sizeof(CallCache) * size_t(names)));
	memcpy(prepared, c, sizeof(int) * size_t(size));
	CallCache *caches = _call_caches(prepared);
	for (int i = 0; i < names; i++) {
		new (&caches[i]) CallCache();
	}

	// The check has made sure that every length below is positive and fits, that
	// jump targets are instructions of this code and that operators are Variant's.
	// An instruction is rewritten whole (opcode and operands) or not at all; a fused
	// pair is decided together, as its first instruction reads the second's operands.
	auto all_direct = [&](int p_pos, std::initializer_list<int> p_operands) {
		for (int i : p_operands) {
			if (!is_direct_address(c[p_pos + i])) {
				return false;
			}
		}
		return true;
	};
	auto all_stack = [&](int p_pos, std::initializer_list<int> p_operands) {
		for (int i : p_operands) {
			const unsigned kind = unsigned(c[p_pos + i]) >> ADDR_BITS;
			if (kind != ADDR_TYPE_STACK && kind != ADDR_TYPE_STACK_VARIABLE) {
				return false;
			}
		}
		return true;
	};
	auto make_direct = [&](int p_pos, std::initializer_list<int> p_operands) {
		for (int i : p_operands) {
			prepared[p_pos + i] = direct_operand(c[p_pos + i]);
		}
	};
	// The target word of a direct conditional jump: a LINE there is run by the jump,
	// marked by the complement of its position.
	auto direct_target = [&](int p_target) { return c[p_target] == OPCODE_LINE ? ~p_target : p_target; };
	auto iterate_is_direct = [&](int p_pos) { return all_stack(p_pos, { 1, 4 }) && all_direct(p_pos, { 2 }); };
	auto make_direct_jump = [&](int p_pos) {
		prepared[p_pos] = c[p_pos] == OPCODE_JUMP_IF ? EXEC_JUMP_IF_DIRECT : EXEC_JUMP_IF_NOT_DIRECT;
		make_direct(p_pos, { 1 });
		prepared[p_pos + 2] = direct_target(c[p_pos + 2]);
	};

	bool untyped = true;
	for (int i = 0; i < argument_types.size(); i++) {
		untyped = untyped && !argument_types[i].has_type;
	}
	for (int pos = 0, len = 0; pos < size; pos += len) {
		len = instruction_length(c, size, pos);
		switch (c[pos]) {
			case OPCODE_JUMP: {
				const int target = c[pos + 1];
				if (c[target] == OPCODE_ITERATE) {
					prepared[pos] = iterate_is_direct(target) ? EXEC_JUMP_TO_ITERATE_DIRECT : EXEC_JUMP_TO_ITERATE;
				} else if (c[target] == OPCODE_LINE) {
					prepared[pos] = EXEC_JUMP_TO_LINE;
				}
			} break;
			case OPCODE_ITERATE:
				if (iterate_is_direct(pos)) {
					prepared[pos] = EXEC_ITERATE_DIRECT;
					make_direct(pos, { 1, 2, 4 });
				}
				break;
			case OPCODE_ASSIGN:
				if (all_stack(pos, { 1 }) && all_direct(pos, { 2 })) {
					prepared[pos] = EXEC_ASSIGN_DIRECT;
					make_direct(pos, { 1, 2 });
				}
				break;
			case OPCODE_JUMP_IF:
			case OPCODE_JUMP_IF_NOT:
				if (all_direct(pos, { 1 })) {
					make_direct_jump(pos);
				}
				break;
			case OPCODE_GET_NAMED:
			case OPCODE_SET_NAMED: {
				const int axis = ovscript_vector_axis(global_names[c[pos + 2]]);
				if (axis >= 0 && all_direct(pos, { 1 }) && (c[pos] == OPCODE_GET_NAMED ? all_stack(pos, { 3 }) : all_direct(pos, { 3 }))) {
					prepared[pos] = c[pos] == OPCODE_GET_NAMED ? EXEC_GET_AXIS_DIRECT : EXEC_SET_AXIS_DIRECT;
					make_direct(pos, { 1, 3 });
					prepared[pos + 2] = axis;
				}
			} break;
			case OPCODE_CALL:
			case OPCODE_CALL_RETURN: {
				const int method = c[pos] == OPCODE_CALL_RETURN ? ovscript_vector_method(global_names[c[pos + 3]], c[pos + 1]) : -1;
				const int argc = c[pos + 1];
				if (method >= 0) {
					prepared[pos] = EXEC_CALL_VECTOR + method;
				} else if (c[pos + 2] == make_address(ADDR_TYPE_SELF, 0) && all_stack(pos, { 4 + argc })) {
					bool direct = true;
					for (int i = 0; direct && i < argc; i++) {
						direct = is_direct_address(c[pos + 4 + i]);
					}
					if (direct && global_names[c[pos + 3]] == name && argc == argument_count && untyped) {
						prepared[pos] = EXEC_CALL_SELF_RECURSIVE;
					}
				}
			} break;
			case OPCODE_OPERATOR: {
				const int op = c[pos + 1];
				const bool direct = all_direct(pos, { 2, 3 }) && all_stack(pos, { 4 });
				const int temp = c[pos + 4];
				const unsigned temp_kind = unsigned(temp) >> ADDR_BITS;
				const bool temp_on_stack = temp_kind == ADDR_TYPE_STACK || temp_kind == ADDR_TYPE_STACK_VARIABLE;
				const int next = pos + 5;
				if (next + 3 <= size && c[next] == OPCODE_ASSIGN && c[next + 2] == temp && temp_on_stack) {
					// "x = a op b" and "x op= b" compute into a stack temporary, then copy
					// it to x: both run as one instruction. The assignment stays where it
					// is, so a jump to it still finds it.
					if (direct && all_stack(next, { 1 })) {
						prepared[pos] = EXEC_DIRECT_ASSIGN + op;
						make_direct(pos, { 2, 3, 4 });
						prepared[next] = EXEC_ASSIGN_DIRECT;
						make_direct(next, { 1, 2 });
					} else {
						prepared[pos] = EXEC_QUICK_ASSIGN + op;
					}
					len = 8;
					break;
				}
				if (direct && op < COMPARE_OPERATOR_COUNT && next + 3 <= size && (c[next] == OPCODE_JUMP_IF_NOT || c[next] == OPCODE_JUMP_IF) && c[next + 1] == temp) {
					// "if a < b:", "while i < n:": the jump tests the comparison's result
					// as it is made. The jump stays too, for a jump to it.
					prepared[pos] = (c[next] == OPCODE_JUMP_IF_NOT ? EXEC_DIRECT_TEST_NOT : EXEC_DIRECT_TEST) + op;
					make_direct(pos, { 2, 3, 4 });
					make_direct_jump(next);
					len = 8;
					break;
				}
				if (direct) {
					prepared[pos] = EXEC_DIRECT + op;
					make_direct(pos, { 2, 3, 4 });
				} else {
					prepared[pos] = EXEC_QUICK + op;
				}
			} break;
			default:
				break;
		}
	}
	untyped_arguments.store(untyped, std::memory_order_relaxed);
	// Two threads may prepare the same function at once: the first published copy
	// wins and the other is dropped.
	int *expected = nullptr;
	if (!__atomic_compare_exchange_n(&exec_code, &expected, prepared, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
		memfree(prepared);
		return expected;
	}
	return prepared;
}

OVScriptFunction::~OVScriptFunction() {
	if (exec_code) {
		memfree(exec_code);
	}
}

Variant OVScriptFunction::call(OVScriptInstanceLink *p_instance, const Variant **p_args, int p_argcount, Variant::CallError &r_error, OVScriptFunctionState *p_state) {
	return _call(p_instance, p_args, p_argcount, r_error, p_state, nullptr);
}

bool OVScriptFunction::is_running_scripts() {
	return threads_in_scripts.load(std::memory_order_acquire) > 0;
}

// Integer and float operators without the general operator table. Returns false for
// anything it does not handle, which then goes through Variant::evaluate; where it
// answers, the answer is evaluate's (wrapping integer arithmetic, INT64_MIN / -1
// wrapping, float division by zero giving infinity, mixed pairs as doubles).
// The six comparisons, for both integer and float pairs.
template <class T>
static _FORCE_INLINE_ bool ovscript_compare(Variant::Operator p_op, T p_x, T p_y, bool &r_result) {
	switch (p_op) {
		case Variant::OP_EQUAL:
			r_result = p_x == p_y;
			return true;
		case Variant::OP_NOT_EQUAL:
			r_result = p_x != p_y;
			return true;
		case Variant::OP_LESS:
			r_result = p_x < p_y;
			return true;
		case Variant::OP_LESS_EQUAL:
			r_result = p_x <= p_y;
			return true;
		case Variant::OP_GREATER:
			r_result = p_x > p_y;
			return true;
		case Variant::OP_GREATER_EQUAL:
			r_result = p_x >= p_y;
			return true;
		default:
			return false;
	}
}

// Where an inline operator puts its result: one Variant, or (an operator fused with
// the assignment of its result) the temporary and the assigned variable alike. The
// result is made before either store, so a destination may be an operand.
struct OVScriptStoreOne {
	Variant &dst;
	_FORCE_INLINE_ void set_int(int64_t p_value) { VariantInternal::set_int(dst, p_value); }
	_FORCE_INLINE_ void set_real(double p_value) { VariantInternal::set_real(dst, p_value); }
	_FORCE_INLINE_ void set_bool(bool p_value) { VariantInternal::set_bool(dst, p_value); }
	_FORCE_INLINE_ void set_vector2(const Vector2 &p_value) { VariantInternal::set_vector2(dst, p_value); }
};

struct OVScriptStoreTwo {
	Variant &temp;
	Variant &target;
	_FORCE_INLINE_ void set_int(int64_t p_value) {
		VariantInternal::set_int(temp, p_value);
		VariantInternal::set_int(target, p_value);
	}
	_FORCE_INLINE_ void set_real(double p_value) {
		VariantInternal::set_real(temp, p_value);
		VariantInternal::set_real(target, p_value);
	}
	_FORCE_INLINE_ void set_bool(bool p_value) {
		VariantInternal::set_bool(temp, p_value);
		VariantInternal::set_bool(target, p_value);
	}
	_FORCE_INLINE_ void set_vector2(const Vector2 &p_value) {
		VariantInternal::set_vector2(temp, p_value);
		VariantInternal::set_vector2(target, p_value);
	}
};

template <class T, class D>
static _FORCE_INLINE_ bool ovscript_compare(Variant::Operator p_op, T p_x, T p_y, D &r_dst) {
	bool result;
	if (!ovscript_compare(p_op, p_x, p_y, result)) {
		return false;
	}
	r_dst.set_bool(result);
	return true;
}

// A comparison on numbers, as ovscript_operator_fast makes it, answered as a bool.
static _FORCE_INLINE_ bool ovscript_compare_fast(Variant::Operator p_op, const Variant &p_a, const Variant &p_b, bool &r_result) {
	const Variant::Type ta = p_a.get_type();
	const Variant::Type tb = p_b.get_type();
	if (likely(ta == Variant::INT && tb == Variant::INT)) {
		return ovscript_compare(p_op, p_a._get_int(), p_b._get_int(), r_result);
	}
	if ((ta == Variant::REAL || ta == Variant::INT) && (tb == Variant::REAL || tb == Variant::INT)) {
		const double x = ta == Variant::INT ? double(p_a._get_int()) : p_a._get_real();
		const double y = tb == Variant::INT ? double(p_b._get_int()) : p_b._get_real();
		return ovscript_compare(p_op, x, y, r_result);
	}
	return false;
}

template <class D>
static _FORCE_INLINE_ bool ovscript_operator_fast(Variant::Operator p_op, const Variant &p_a, const Variant &p_b, D &&r_dst) {
	// (Operand values are read before the store: a destination may be an operand.)
	if (p_op == Variant::OP_NOT) {
		r_dst.set_bool(!p_a.booleanize());
		return true;
	}
	const Variant::Type ta = p_a.get_type();
	const Variant::Type tb = p_b.get_type();
	if (likely(ta == Variant::INT && tb == Variant::INT)) {
		const int64_t x = p_a._get_int();
		const int64_t y = p_b._get_int();
		switch (p_op) {
			case Variant::OP_ADD:
				r_dst.set_int(int64_t(uint64_t(x) + uint64_t(y)));
				return true;
			case Variant::OP_SUBTRACT:
				r_dst.set_int(int64_t(uint64_t(x) - uint64_t(y)));
				return true;
			case Variant::OP_MULTIPLY:
				r_dst.set_int(int64_t(uint64_t(x) * uint64_t(y)));
				return true;
			case Variant::OP_DIVIDE:
				if (unlikely(y == 0)) {
					return false;
				}
				r_dst.set_int(y == -1 ? int64_t(uint64_t(0) - uint64_t(x)) : x / y);
				return true;
			case Variant::OP_MODULE:
				if (unlikely(y == 0)) {
					return false;
				}
				r_dst.set_int(y == -1 ? int64_t(0) : x % y);
				return true;
			case Variant::OP_SHIFT_LEFT:
				if (unlikely(uint64_t(y) > 63)) {
					return false;
				}
				r_dst.set_int(int64_t(uint64_t(x) << y));
				return true;
			case Variant::OP_SHIFT_RIGHT:
				if (unlikely(uint64_t(y) > 63)) {
					return false;
				}
				r_dst.set_int(x >> y);
				return true;
			case Variant::OP_BIT_AND:
				r_dst.set_int(x & y);
				return true;
			case Variant::OP_BIT_OR:
				r_dst.set_int(x | y);
				return true;
			case Variant::OP_BIT_XOR:
				r_dst.set_int(x ^ y);
				return true;
			case Variant::OP_NEGATE:
				r_dst.set_int(int64_t(uint64_t(0) - uint64_t(x)));
				return true;
			case Variant::OP_POSITIVE:
				r_dst.set_int(x);
				return true;
			case Variant::OP_BIT_NEGATE:
				r_dst.set_int(~x);
				return true;
			default:
				return ovscript_compare(p_op, x, y, r_dst);
		}
	}
	if ((ta == Variant::REAL || ta == Variant::INT) && (tb == Variant::REAL || tb == Variant::INT)) {
		const double x = ta == Variant::INT ? double(p_a._get_int()) : p_a._get_real();
		const double y = tb == Variant::INT ? double(p_b._get_int()) : p_b._get_real();
		switch (p_op) {
			case Variant::OP_ADD:
				r_dst.set_real(x + y);
				return true;
			case Variant::OP_SUBTRACT:
				r_dst.set_real(x - y);
				return true;
			case Variant::OP_MULTIPLY:
				r_dst.set_real(x * y);
				return true;
			case Variant::OP_DIVIDE:
				r_dst.set_real(x / y);
				return true;
			case Variant::OP_NEGATE:
				if (ta != Variant::REAL) {
					return false;
				}
				r_dst.set_real(-x);
				return true;
			case Variant::OP_POSITIVE:
				if (ta != Variant::REAL) {
					return false;
				}
				r_dst.set_real(x);
				return true;
			default:
				return ovscript_compare(p_op, x, y, r_dst);
		}
	}
	if (ta == Variant::VECTOR2) {
		// The arithmetic of 2D vectors, as evaluate does it (single precision, a
		// number operand converted to real_t first).
		const Vector2 x = VariantInternal::vector2(p_a);
		switch (p_op) {
			case Variant::OP_ADD:
				if (tb != Variant::VECTOR2) {
					return false;
				}
				r_dst.set_vector2(x + VariantInternal::vector2(p_b));
				return true;
			case Variant::OP_SUBTRACT:
				if (tb != Variant::VECTOR2) {
					return false;
				}
				r_dst.set_vector2(x - VariantInternal::vector2(p_b));
				return true;
			case Variant::OP_MULTIPLY:
				if (tb == Variant::VECTOR2) {
					r_dst.set_vector2(x * VariantInternal::vector2(p_b));
					return true;
				}
				if (tb == Variant::REAL || tb == Variant::INT) {
					const double y = tb == Variant::INT ? double(p_b._get_int()) : p_b._get_real();
					r_dst.set_vector2(x * real_t(y));
					return true;
				}
				return false;
			case Variant::OP_NEGATE:
				r_dst.set_vector2(-x);
				return true;
			default:
				return false;
		}
	}
	return false;
}

// The assignment after an operator that took the general path, out of line: the
// interpreter's frame holds no temporaries for it.
static _NO_INLINE_ void ovscript_assign(Variant &r_dst, const Variant &p_src) {
	r_dst = p_src;
}

// s = s + t with the result stored over the left operand: t is appended in place.
// The buffer grows geometrically, so a string built piece by piece costs linear time
// instead of a full copy per piece; other holders of the old text keep it (copy on
// write). False (nothing done) for anything else.
static _FORCE_INLINE_ bool ovscript_append_fast(Variant::Operator p_op, const Variant &p_a, const Variant &p_b, Variant &r_dst) {
	if (p_op != Variant::OP_ADD || &r_dst != &p_a || p_a.get_type() != Variant::STRING || p_b.get_type() != Variant::STRING) {
		return false;
	}
	*VariantInternal::get<String>(&r_dst) += VariantInternal::string(p_b);
	return true;
}

// An operator into one destination, inline where it can be.
static _FORCE_INLINE_ bool ovscript_operator_fast(Variant::Operator p_op, const Variant &p_a, const Variant &p_b, Variant &r_dst) {
	return ovscript_operator_fast(p_op, p_a, p_b, OVScriptStoreOne{ r_dst }) || ovscript_append_fast(p_op, p_a, p_b, r_dst);
}

// "s = s + t" through a temporary, on Strings: t is appended to s in place and the
// temporary then shares the result, as the assignment leaves it. The temporary's
// old value (t itself, or a share of s from the last time round) is taken out of
// the way first, so that s's buffer is usually unshared and grows without a copy:
// a string built piece by piece costs linear time.
void OVScriptFunction::_append_through_temporary(Variant *p_string, const Variant *p_piece, Variant *p_temp) {
	String &text = *VariantInternal::get<String>(p_string);
	if (p_temp == p_piece) {
		const Variant piece = static_cast<Variant &&>(*p_temp);
		text += VariantInternal::string(piece);
	} else {
		*p_temp = Variant();
		text += VariantInternal::string(*p_piece);
	}
	*p_temp = *p_string;
}

void OVScriptFunction::_operator_slow(Frame &p_frame, int p_op, const Variant *p_a, const Variant *p_b, Variant *p_dst) const {
	const Variant::Operator op = Variant::Operator(p_op);
	bool valid;
	// evaluate reads both operands before it stores, so dst may alias either; the
	// report names the operands as they were, so their types and the zero test are
	// taken first (a failed evaluate may clear dst).
	const Variant::Type a_type = p_a->get_type();
	const Variant::Type b_type = p_b->get_type();
	const bool int_by_zero = a_type == Variant::INT && b_type == Variant::INT && p_b->_get_int() == 0;
	Variant::evaluate(op, *p_a, *p_b, *p_dst, valid);
	if (likely(valid)) {
		return;
	}
	String text;
	if (op == Variant::OP_DIVIDE || op == Variant::OP_MODULE) {
		if (int_by_zero) {
			text = op == Variant::OP_DIVIDE ? "Division by zero error in operator '/'." : "Modulo by zero error in operator '%'.";
		}
	}
	if (text.is_empty()) {
		if (op == Variant::OP_NEGATE || op == Variant::OP_POSITIVE || op == Variant::OP_NOT || op == Variant::OP_BIT_NEGATE) {
			text = "Invalid operand for unary operator '" + Variant::get_operator_name(op) + "' and " + Variant::get_type_name(a_type) + ".";
		} else {
			text = "Invalid operands '" + Variant::get_type_name(a_type) + "' and '" + Variant::get_type_name(b_type) + "' in operator '" + Variant::get_operator_name(op) + "'.";
		}
	}
	*p_dst = Variant();
	_report_error(p_frame, text);
}

// A method call on an object, the way Object::call reaches a script function, but
// without the generic layers in between (Variant::call, the object hook, the
// script instance's lookup). False when the object does not run a script of this
// language or its script has no such function: nothing has run then, and the
// caller takes the general path. p_self_owner is the owner when p_base is the
// running function's self, known to be alive; p_self is the running function's
// self, which the callee reuses when it runs on the same object.
inline OVScriptFunction *OVScriptFunction::_find_method(const OVScriptClassLink *p_class, int p_name) const {
	CallCache &cache = _call_caches(exec_code)[p_name];
	const uint64_t epoch = call_cache_epoch.load(std::memory_order_acquire);
	const uint32_t sequence = cache.sequence.load(std::memory_order_acquire);
	if (likely(!(sequence & 1))) {
		const OVScriptClassLink *script = cache.script.load(std::memory_order_relaxed);
		OVScriptFunction *function = cache.function.load(std::memory_order_relaxed);
		const uint64_t made = cache.epoch.load(std::memory_order_relaxed);
		std::atomic_thread_fence(std::memory_order_acquire);
		if (likely(cache.sequence.load(std::memory_order_relaxed) == sequence && made == epoch && script == p_class)) {
			return function;
		}
	}
	return _find_method_slow(p_class, p_name, epoch);
}

OVScriptFunction *OVScriptFunction::_find_method_slow(const OVScriptClassLink *p_class, int p_name, uint64_t p_epoch) const {
	CallCache &cache = _call_caches(exec_code)[p_name];
	const uint64_t epoch = p_epoch;
	const StringName &method = global_names[p_name];
	OVScriptFunction *function = nullptr;
	// Object::call answers "free" itself, before any script function.
	static const StringName free_name("free");
	if (method != free_name) {
		for (const OVScriptClassLink *c = p_class; c && !function; c = c->get_base_class_link()) {
			function = c->get_declared_function(method);
		}
	}
	// Filled only by the thread that makes the sequence odd; another one filling it
	// at the same time leaves it alone. The epoch is the one read before the lookup:
	// a compile since then makes the entry stale at once.
	uint32_t current = cache.sequence.load(std::memory_order_relaxed);
	if (!(current & 1) && cache.sequence.compare_exchange_strong(current, current + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
		std::atomic_thread_fence(std::memory_order_release);
		cache.script.store(p_class, std::memory_order_relaxed);
		cache.function.store(function, std::memory_order_relaxed);
		cache.epoch.store(epoch, std::memory_order_relaxed);
		cache.sequence.store(current + 2, std::memory_order_release);
	}
	return function;
}

// As Object::call: a script call refused as a stack overflow falls through to the
// native method of that name (nothing of the script ran).
void OVScriptFunction::_call_native_fallback(Object *p_object, const StringName &p_method, const Variant **p_args, int p_argcount, Variant &r_ret, Variant::CallError &r_error) {
	MethodBind *mb = ClassDB::get_method(p_object->get_class_name(), p_method);
	if (mb) {
		r_ret = mb->call(p_object, p_args, p_argcount, r_error);
	} else {
		r_error.error = Variant::CallError::CALL_ERROR_INVALID_METHOD;
	}
}

// The object a value holds, without the registry lookup for a counted Reference
// (which the count keeps alive).
static _FORCE_INLINE_ Object *ovscript_object_of(const Variant &p_value) {
	return VariantInternal::object_is_counted(p_value) ? VariantInternal::object_ptr(p_value) : p_value.get_object();
}

// The instance link of an object whose script instance is one of this language's.
static _FORCE_INLINE_ OVScriptInstanceLink *ovscript_link_of(const Object *p_object) {
	const ScriptInstance *si = p_object->get_script_instance();
	if (!si || !class_resolver.instance_tag || si->direct_call_tag != class_resolver.instance_tag) {
		return nullptr;
	}
	return static_cast<OVScriptInstanceLink *>(si->direct_call_data);
}

// The 'for' step for containers without an inline path (and every failure).
OVScriptFunction::IterateStep OVScriptFunction::_iterate_slow(Frame &p_frame, bool p_begin, Variant *p_counter, const Variant *p_container, Variant *p_var) const {
	bool valid;
	const bool more = p_begin ? p_container->iter_init(*p_counter, valid) : p_container->iter_next(*p_counter, valid);
	if (unlikely(!valid)) {
		_report_error(p_frame, "Unable to iterate on object of type '" + base_type_text(*p_container) + "'.");
		return ITERATE_STEP_FAILED;
	}
	if (!more) {
		return ITERATE_STEP_DONE;
	}
	Variant element = p_container->iter_get(*p_counter, valid);
	if (unlikely(!valid)) {
		_report_error(p_frame, "Unable to obtain iterator object of type '" + base_type_text(*p_container) + "'.");
		return ITERATE_STEP_FAILED;
	}
	*p_var = static_cast<Variant &&>(element);
	return ITERATE_STEP_NEXT;
}

// Takes down the frame of a call that has run, and leaves the call. May delete the
// function (a released generation): nothing of it is used afterwards.
_FORCE_INLINE_ void OVScriptFunction::_leave_call(Frame &p_frame) {
	for (Variant *slot = p_frame.stack, *const end = p_frame.stack + stack_size; slot < end; slot++) {
		slot->~Variant();
	}
	call_depth--;
	if (call_depth == 0) {
		unwinding = false;
		if (unlikely(spare_frame_block)) {
			release_spare_frame_block();
		}
		if (threads_in_scripts.fetch_sub(1, std::memory_order_acq_rel) == 1 && unlikely(OVScriptCode::has_garbage())) {
			OVScriptCode::collect_garbage();
		}
	}
}

Variant OVScriptFunction::_call(OVScriptInstanceLink *p_instance, const Variant **p_args, int p_argcount, Variant::CallError &r_error, OVScriptFunctionState *p_state, Variant *p_self) {
	r_error.error = Variant::CallError::CALL_OK;
	// Every return is of this one value, which is then made in the caller's place.
	Variant retvalue;
	if (code.empty() || unlikely(unwinding)) {
		return retvalue;
	}

	const int *exec = __atomic_load_n(&exec_code, __ATOMIC_ACQUIRE);
	if (unlikely(!exec)) {
		exec = _prepare_code();
	}

	Frame frame;
	frame.self = &frame.own_self;
	if (p_state) {
		frame.instance = p_state->instance;
		frame.ip = p_state->ip;
		frame.line = p_state->line;
		frame.missing_arguments = p_state->missing_arguments;
		frame.own_self = p_state->self;
		frame.state = p_state;
	} else {
		if (p_argcount > argument_count) {
			r_error.error = Variant::CallError::CALL_ERROR_TOO_MANY_ARGUMENTS;
			r_error.argument = argument_count;
			r_error.expected = argument_count;
			return retvalue;
		}
		const int required = argument_count - get_default_argument_count();
		if (p_argcount < required) {
			r_error.error = Variant::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
			r_error.argument = required;
			r_error.expected = required;
			return retvalue;
		}
		frame.instance = p_instance;
		frame.missing_arguments = argument_count - p_argcount;
		frame.line = first_line;
		if (p_instance && p_instance->owner) {
			Object *owner = p_instance->owner;
			if (p_self && p_self->get_type() == Variant::OBJECT && VariantInternal::object_ptr(*p_self) == owner && (!owner->is_reference() || VariantInternal::object_is_counted(*p_self))) {
				// The caller's value of this object is what this call would make
				// (counted for a Reference, a plain pointer otherwise), and it stays
				// put until the call returns: used in place, without a copy or a
				// count of its own.
				frame.self = p_self;
			} else if (owner->is_reference() && !static_cast<Reference *>(owner)->is_referenced()) {
				// Still inside its construction: a count taken now would become the
				// object's first owner and free it when the call ends.
				frame.own_self = Variant::from_object_uncounted(owner);
			} else {
				frame.own_self = Variant(owner);
			}
		}
	}

	if (unlikely(!exec)) {
		_report_error(frame, "Corrupt function code at position " + itos(-1 - code_error) + ".");
		return retvalue;
	}

	if (unlikely(call_depth >= max_call_depth || native_stack_exhausted())) {
		_report_error(frame, "Stack overflow (stack size: " + itos(max_call_depth) + "). Check for infinite recursion in your script.");
		unwinding = call_depth > 0;
		r_error.error = Variant::CallError::CALL_ERROR_INVALID_METHOD;
		return retvalue;
	}

	frame.class_link = frame.instance ? frame.instance->script : script;

	// The frame lives on the native stack: Variants first, then the argument
	// pointers of calls. Sizes are the function's, fixed at compile time.
	const size_t frame_bytes = sizeof(Variant) * size_t(stack_size) + sizeof(Variant *) * size_t(call_size) + 1;
	void *frame_memory = alloca(frame_bytes);
	frame.stack = static_cast<Variant *>(frame_memory);
	frame.call_args = reinterpret_cast<const Variant **>(frame.stack + stack_size);

	if (p_state) {
		// The state hands its values over and is spent.
		const int saved = p_state->stack.size();
		Variant *saved_values = p_state->stack.ptrw();
		for (int i = 0; i < stack_size; i++) {
			new (&frame.stack[i]) Variant(i < saved ? static_cast<Variant &&>(saved_values[i]) : Variant());
		}
		p_state->stack.clear();
		p_state->function = nullptr;
	} else {
		int i = 0;
		const int copied = p_argcount < stack_size ? p_argcount : stack_size;
		if (untyped_arguments.load(std::memory_order_relaxed)) {
			// No argument is typed: plain copies.
			Variant *const slots = frame.stack;
			for (; i < copied; i++) {
				new (&slots[i]) Variant(*p_args[i]);
			}
		}
		for (; i < copied; i++) {
			const Variant &arg = *p_args[i];
			if (i < argument_types.size() && argument_types[i].has_type) {
				const OVScriptDataType &type = argument_types[i];
				if (type.is_type(arg, true)) {
					if (type.kind == OVScriptDataType::KIND_BUILTIN && arg.get_type() != type.builtin_type) {
						Variant::CallError ce;
						const Variant *argp = &arg;
						new (&frame.stack[i]) Variant(Variant::construct(type.builtin_type, &argp, 1, ce));
					} else {
						new (&frame.stack[i]) Variant(arg);
					}
				} else if (type.is_type(Variant(), true)) {
					new (&frame.stack[i]) Variant();
				} else {
					for (int j = 0; j < i; j++) {
						frame.stack[j].~Variant();
					}
					r_error.error = Variant::CallError::CALL_ERROR_INVALID_ARGUMENT;
					r_error.argument = i;
					r_error.expected = type.kind == OVScriptDataType::KIND_BUILTIN ? type.builtin_type : Variant::OBJECT;
					return retvalue;
				}
			} else {
				new (&frame.stack[i]) Variant(arg);
			}
		}
		// (Bounds in locals: the stores below could otherwise change them.)
		for (Variant *slot = frame.stack + i, *const end = frame.stack + stack_size; slot < end; slot++) {
			new (slot) Variant();
		}
	}

	// Code released while a call runs (a reload, or the script dropped) waits until
	// no thread runs script code: only the outermost call of a thread counts itself.
	if (call_depth == 0) {
		threads_in_scripts.fetch_add(1, std::memory_order_acq_rel);
	}
	call_depth++;
	const int *const code_ptr = exec;
	const StringName *const names = global_names.ptr();
	// The values of the running frame: this call's, or those of a call run in the
	// loop (see CALL_SELF_RECURSIVE).
	Variant *stack = frame.stack;
	const Variant *const local_constants = constants.ptr();
	// The stored code, for the operands that the prepared code rewrote.
	const int *const stored_code = code.ptr();
	// The bases of direct operands (see direct_operand).
	uintptr_t stack_base = uintptr_t(stack);
	const uintptr_t constant_base = uintptr_t(local_constants) - 1;
	const int *ip = code_ptr + frame.ip;
	// The operands of the operator cases (see there).
	Variant *op_a = nullptr;
	Variant *op_b = nullptr;
	Variant *op_dst = nullptr;
	Variant *op_target = nullptr;
	// The innermost call run in the loop, null while the frame is this call's own.
	NestedFrame *nested_top = nullptr;

	// The owner can be freed by anything the function calls; the guard notices.
	std::optional<ObjectLiveness> guard;
	bool guard_instance = false;
	if (frame.instance && frame.instance->owner) {
		guard_instance = frame.instance->owner->get_script_instance() != nullptr;
		guard.emplace(frame.instance->owner);
	}

	// Operands were checked before the first run (_check_code): stack slots and local
	// constants are in range, so they decode without a bounds check.
#define OVS_ADDR(m_var, m_offset)                                                                                   \
	Variant *m_var;                                                                                                 \
	{                                                                                                               \
		const int a_ = ip[m_offset];                                                                                \
		const unsigned k_ = unsigned(a_) >> ADDR_BITS;                                                              \
		if (likely(k_ - ADDR_TYPE_STACK <= 1u)) {                                                                   \
			m_var = stack + (a_ & ADDR_MASK);                                                                       \
		} else if (k_ == ADDR_TYPE_LOCAL_CONSTANT) {                                                                \
			m_var = const_cast<Variant *>(local_constants + (a_ & ADDR_MASK));                                      \
		} else if (k_ == ADDR_TYPE_SELF) {                                                                          \
			m_var = frame.self;                                                                                     \
		} else if (k_ == ADDR_TYPE_MEMBER && frame.instance && (a_ & ADDR_MASK) < frame.instance->members.size()) { \
			/* through the instance each time, as ovscript_address_slow explains */                                 \
			m_var = &frame.instance->members.ptrw()[a_ & ADDR_MASK];                                                \
		} else {                                                                                                    \
			m_var = ovscript_address_slow(frame, *this, a_);                                                        \
			if (unlikely(!m_var)) {                                                                                 \
				goto exit_function;                                                                                 \
			}                                                                                                       \
		}                                                                                                           \
	}
// A direct operand of a prepared instruction.
#define OVS_DIRECT_POINTER(m_offset) reinterpret_cast<Variant *>(((ip[m_offset] & 1) ? constant_base : stack_base) + uintptr_t(ip[m_offset]))
#define OVS_DIRECT(m_var, m_offset) Variant *const m_var = OVS_DIRECT_POINTER(m_offset);
// A direct operand that is a stack slot.
#define OVS_STACK_POINTER(m_offset) reinterpret_cast<Variant *>(stack_base + uintptr_t(ip[m_offset]))
#define OVS_STACK(m_var, m_offset) Variant *const m_var = OVS_STACK_POINTER(m_offset);
// The target of a direct conditional jump; a LINE there runs here.
#define OVS_DIRECT_JUMP(m_offset)    \
	{                                \
		const int t_ = ip[m_offset]; \
		if (likely(t_ >= 0)) {       \
			ip = code_ptr + t_;      \
		} else {                     \
			ip = code_ptr + ~t_;     \
			frame.line = ip[1];      \
			ip += 2;                 \
		}                            \
	}
// Steps over an instruction that usually ends a statement: the LINE of the next
// statement, when there is one, runs here. (The code check has made sure that an
// instruction follows.)
#define OVS_STEP_TO_STATEMENT(m_length) \
	ip += m_length;                     \
	if (*ip == OPCODE_LINE) {           \
		frame.line = ip[1];             \
		ip += 2;                        \
	}
#define OVS_NAME(m_var, m_offset) const StringName &m_var = names[ip[m_offset]];
// A name operand whose word the prepared code rewrote.
#define OVS_STORED_NAME(m_var, m_offset) const StringName &m_var = names[stored_code[(ip - code_ptr) + m_offset]];
#define OVS_TARGET(m_offset) (code_ptr + ip[m_offset])
// After any call out of the interpreter: stop when the owner or its instance died,
// or when a stack overflow is unwinding the script frames.
#define OVS_CHECK_ALIVE()                                                                                                              \
	if (unlikely(unwinding) || (guard && unlikely(guard_instance ? !guard->is_script_instance_alive() : !guard->is_object_alive()))) { \
		goto owner_freed;                                                                                                              \
	}
#define OVS_ERROR(m_text)              \
	do {                               \
		frame.ip = int(ip - code_ptr); \
		_report_error(frame, m_text);  \
	} while (0)
#define OVS_DISPATCH_AFTER_CLEANUP() goto dispatch_next

#ifdef OVSCRIPT_COMPUTED_GOTO
	// The opcodes, then the quickened operators in operator order.
	static const void *const dispatch_table[EXEC_OPCODE_MAX] = {
#define OVS_LABEL(m_name, m_operands) &&opcode_##m_name,
		OVSCRIPT_OPCODE_LIST(OVS_LABEL)
#undef OVS_LABEL
#define OVS_OPERATOR_LABEL(m_op) &&quick_##m_op,
				OVSCRIPT_QUICK_OPERATORS(OVS_OPERATOR_LABEL)
#undef OVS_OPERATOR_LABEL
#define OVS_OPERATOR_ASSIGN_LABEL(m_op) &&quick_assign_##m_op,
					OVSCRIPT_QUICK_OPERATORS(OVS_OPERATOR_ASSIGN_LABEL)
#undef OVS_OPERATOR_ASSIGN_LABEL
			&& jump_to_iterate,
#define OVS_DIRECT_LABEL(m_op) &&direct_##m_op,
		OVSCRIPT_QUICK_OPERATORS(OVS_DIRECT_LABEL)
#undef OVS_DIRECT_LABEL
#define OVS_DIRECT_ASSIGN_LABEL(m_op) &&direct_assign_##m_op,
				OVSCRIPT_QUICK_OPERATORS(OVS_DIRECT_ASSIGN_LABEL)
#undef OVS_DIRECT_ASSIGN_LABEL
#define OVS_DIRECT_TEST_NOT_LABEL(m_op) &&direct_test_not_##m_op,
					OVSCRIPT_COMPARE_OPERATORS(OVS_DIRECT_TEST_NOT_LABEL)
#undef OVS_DIRECT_TEST_NOT_LABEL
#define OVS_DIRECT_TEST_LABEL(m_op) &&direct_test_##m_op,
						OVSCRIPT_COMPARE_OPERATORS(OVS_DIRECT_TEST_LABEL)
#undef OVS_DIRECT_TEST_LABEL
			&& exec_ASSIGN_DIRECT,
		&&exec_JUMP_IF_DIRECT,
		&&exec_JUMP_IF_NOT_DIRECT,
		&&exec_ITERATE_DIRECT,
		&&exec_JUMP_TO_ITERATE_DIRECT,
		&&exec_JUMP_TO_LINE,
		&&exec_GET_AXIS_DIRECT,
		&&exec_SET_AXIS_DIRECT,
#define OVS_CALL_VECTOR_LABEL(m_name, m_arguments) &&exec_CALL_VECTOR,
		OVSCRIPT_VECTOR_METHODS(OVS_CALL_VECTOR_LABEL)
#undef OVS_CALL_VECTOR_LABEL
			&& exec_CALL_SELF_RECURSIVE,
	};
	static_assert(sizeof(dispatch_table) / sizeof(dispatch_table[0]) == EXEC_OPCODE_MAX, "a label for every opcode");
#define OVS_DISPATCH() goto *dispatch_table[*ip]
#define OVS_CASE(m_name) opcode_##m_name:
#define OVS_QUICK_CASE(m_op) quick_##m_op:
#define OVS_QUICK_ASSIGN_CASE(m_op) quick_assign_##m_op:
#define OVS_JUMP_TO_ITERATE_CASE \
	jump_to_iterate:
#define OVS_DIRECT_CASE(m_op) direct_##m_op:
#define OVS_DIRECT_ASSIGN_CASE(m_op) direct_assign_##m_op:
#define OVS_DIRECT_TEST_NOT_CASE(m_op) direct_test_not_##m_op:
#define OVS_DIRECT_TEST_CASE(m_op) direct_test_##m_op:
#define OVS_EXEC_CASE(m_name) exec_##m_name:
#define OVS_CALL_VECTOR_CASE \
	exec_CALL_VECTOR:
	OVS_DISPATCH();
	// Cases whose locals have destructors leave their scope by a direct jump here:
	// an indirect jump may not run cleanups.
dispatch_next:
	OVS_DISPATCH();
#else
#define OVS_DISPATCH() goto dispatch
#define OVS_CASE(m_name) case OPCODE_##m_name:
#define OVS_QUICK_CASE(m_op) case EXEC_QUICK + int(Variant::m_op):
#define OVS_QUICK_ASSIGN_CASE(m_op) case EXEC_QUICK_ASSIGN + int(Variant::m_op):
#define OVS_JUMP_TO_ITERATE_CASE case EXEC_JUMP_TO_ITERATE:
#define OVS_DIRECT_CASE(m_op) case EXEC_DIRECT + int(Variant::m_op):
#define OVS_DIRECT_ASSIGN_CASE(m_op) case EXEC_DIRECT_ASSIGN + int(Variant::m_op):
#define OVS_DIRECT_TEST_NOT_CASE(m_op) case EXEC_DIRECT_TEST_NOT + int(Variant::m_op):
#define OVS_DIRECT_TEST_CASE(m_op) case EXEC_DIRECT_TEST + int(Variant::m_op):
#define OVS_EXEC_CASE(m_name) case EXEC_##m_name:
#define OVS_CALL_VECTOR_METHOD_CASE(m_name, m_arguments) case EXEC_CALL_VECTOR + int(VECTOR_METHOD_##m_name):
#define OVS_CALL_VECTOR_CASE OVSCRIPT_VECTOR_METHODS(OVS_CALL_VECTOR_METHOD_CASE)
dispatch_next:
dispatch:
	switch (*ip) {
#endif

	OVS_CASE(OPERATOR) {
		OVS_ADDR(a, 2);
		OVS_ADDR(b, 3);
		OVS_ADDR(dst, 4);
		if (unlikely(!ovscript_operator_fast(Variant::Operator(ip[1]), *a, *b, *dst))) {
			_operator_slow(frame, ip[1], a, b, dst);
		}
		ip += 5;
		OVS_DISPATCH();
	}

	// Quickened operators: the operator is a constant of each case, so the fast path
	// folds to the one operation. The two forms of an operator (operands decoded in
	// full, or direct) share one body, through op_a, op_b and op_dst.
#define OVS_QUICK_OPERATOR(m_op)                                                       \
	OVS_QUICK_CASE(m_op) {                                                             \
		OVS_ADDR(a, 2);                                                                \
		OVS_ADDR(b, 3);                                                                \
		OVS_ADDR(dst, 4);                                                              \
		op_a = a;                                                                      \
		op_b = b;                                                                      \
		op_dst = dst;                                                                  \
		goto operator_##m_op;                                                          \
	}                                                                                  \
	OVS_DIRECT_CASE(m_op) {                                                            \
		op_a = OVS_DIRECT_POINTER(2);                                                  \
		op_b = OVS_DIRECT_POINTER(3);                                                  \
		op_dst = OVS_STACK_POINTER(4);                                                 \
	}                                                                                  \
	operator_##m_op : {                                                                \
		if (unlikely(!ovscript_operator_fast(Variant::m_op, *op_a, *op_b, *op_dst))) { \
			_operator_slow(frame, Variant::m_op, op_a, op_b, op_dst);                  \
		}                                                                              \
		ip += 5;                                                                       \
		OVS_DISPATCH();                                                                \
	}
	OVSCRIPT_QUICK_OPERATORS(OVS_QUICK_OPERATOR)
#undef OVS_QUICK_OPERATOR

	// An operator into a temporary (op_dst), then the assignment of that temporary
	// (at ip + 5) to op_target.
#define OVS_QUICK_OPERATOR_ASSIGN(m_op)                                                                                                                                     \
	OVS_QUICK_ASSIGN_CASE(m_op) {                                                                                                                                           \
		OVS_ADDR(a, 2);                                                                                                                                                     \
		OVS_ADDR(b, 3);                                                                                                                                                     \
		OVS_ADDR(temp, 4);                                                                                                                                                  \
		OVS_ADDR(target, 6);                                                                                                                                                \
		op_a = a;                                                                                                                                                           \
		op_b = b;                                                                                                                                                           \
		op_dst = temp;                                                                                                                                                      \
		op_target = target;                                                                                                                                                 \
		goto operator_assign_##m_op;                                                                                                                                        \
	}                                                                                                                                                                       \
	OVS_DIRECT_ASSIGN_CASE(m_op) {                                                                                                                                          \
		op_a = OVS_DIRECT_POINTER(2);                                                                                                                                       \
		op_b = OVS_DIRECT_POINTER(3);                                                                                                                                       \
		op_dst = OVS_STACK_POINTER(4);                                                                                                                                      \
		op_target = OVS_STACK_POINTER(6);                                                                                                                                   \
	}                                                                                                                                                                       \
	operator_assign_##m_op : {                                                                                                                                              \
		if (likely(ovscript_operator_fast(Variant::m_op, *op_a, *op_b, OVScriptStoreTwo{ *op_dst, *op_target }))) {                                                         \
		} else if (Variant::m_op == Variant::OP_ADD && op_target == op_a && op_dst != op_a && op_a->get_type() == Variant::STRING && op_b->get_type() == Variant::STRING) { \
			_append_through_temporary(op_a, op_b, op_dst);                                                                                                                  \
		} else {                                                                                                                                                            \
			if (!ovscript_append_fast(Variant::m_op, *op_a, *op_b, *op_dst)) {                                                                                              \
				_operator_slow(frame, Variant::m_op, op_a, op_b, op_dst);                                                                                                   \
			}                                                                                                                                                               \
			ovscript_assign(*op_target, *op_dst);                                                                                                                           \
		}                                                                                                                                                                   \
		OVS_STEP_TO_STATEMENT(8);                                                                                                                                           \
		OVS_DISPATCH();                                                                                                                                                     \
	}
	OVSCRIPT_QUICK_OPERATORS(OVS_QUICK_OPERATOR_ASSIGN)
#undef OVS_QUICK_OPERATOR_ASSIGN

	// A comparison into a temporary, then the conditional jump on it (at ip + 5):
	// the jump takes the answer as it is made.
#define OVS_DIRECT_TEST_BODY(m_op, m_jump_when)                             \
	{                                                                       \
		OVS_DIRECT(a, 2);                                                   \
		OVS_DIRECT(b, 3);                                                   \
		OVS_STACK(temp, 4);                                                 \
		bool result;                                                        \
		if (likely(ovscript_compare_fast(Variant::m_op, *a, *b, result))) { \
			VariantInternal::set_bool(*temp, result);                       \
		} else {                                                            \
			_operator_slow(frame, Variant::m_op, a, b, temp);               \
			result = temp->booleanize();                                    \
		}                                                                   \
		if (result == m_jump_when) {                                        \
			OVS_DIRECT_JUMP(7);                                             \
		} else {                                                            \
			ip += 8;                                                        \
		}                                                                   \
		OVS_DISPATCH();                                                     \
	}
#define OVS_DIRECT_TEST_NOT(m_op) OVS_DIRECT_TEST_NOT_CASE(m_op) OVS_DIRECT_TEST_BODY(m_op, false)
	OVSCRIPT_COMPARE_OPERATORS(OVS_DIRECT_TEST_NOT)
#undef OVS_DIRECT_TEST_NOT
#define OVS_DIRECT_TEST(m_op) OVS_DIRECT_TEST_CASE(m_op) OVS_DIRECT_TEST_BODY(m_op, true)
	OVSCRIPT_COMPARE_OPERATORS(OVS_DIRECT_TEST)
#undef OVS_DIRECT_TEST
#undef OVS_DIRECT_TEST_BODY

	OVS_EXEC_CASE(ASSIGN_DIRECT) {
		OVS_STACK(dst, 1);
		OVS_DIRECT(src, 2);
		*dst = *src;
		OVS_STEP_TO_STATEMENT(3);
		OVS_DISPATCH();
	}

	OVS_EXEC_CASE(JUMP_IF_DIRECT) {
		OVS_DIRECT(cond, 1);
		if (cond->booleanize()) {
			OVS_DIRECT_JUMP(2);
		} else {
			ip += 3;
		}
		OVS_DISPATCH();
	}

	OVS_EXEC_CASE(JUMP_IF_NOT_DIRECT) {
		OVS_DIRECT(cond, 1);
		if (cond->booleanize()) {
			ip += 3;
		} else {
			OVS_DIRECT_JUMP(2);
		}
		OVS_DISPATCH();
	}

	OVS_EXEC_CASE(JUMP_TO_LINE) {
		ip = OVS_TARGET(1);
		frame.line = ip[1];
		ip += 2;
		OVS_DISPATCH();
	}

	OVS_CASE(EXTENDS_TEST) {
		OVS_ADDR(value, 1);
		OVS_ADDR(type, 2);
		OVS_ADDR(dst, 3);
		bool extends = false;
		Object *type_obj = type->get_type() == Variant::OBJECT ? type->get_object() : nullptr;
		OVScriptClassLink *link = type_obj && class_resolver.script_class_of ? class_resolver.script_class_of(type_obj) : nullptr;
		StringName native = !link && type_obj && class_resolver.native_class_of ? class_resolver.native_class_of(type_obj) : StringName();
		if (!link && native == StringName()) {
			OVS_ERROR("Right operand of 'is' is not a class (type: '" + base_type_text(*type) + "').");
			*dst = false;
			goto exit_function;
		}
		if (value->get_type() == Variant::OBJECT) {
			Object *obj = value->get_object();
			if (obj) {
				extends = link ? link->is_class_of(obj) : object_is_native(obj, native);
			}
		}
		*dst = extends;
		ip += 4;
		OVS_DISPATCH_AFTER_CLEANUP();
	}

	OVS_CASE(IS_BUILTIN) {
		OVS_ADDR(value, 1);
		const int type = ip[2];
		OVS_ADDR(dst, 3);
		*dst = int(value->get_type()) == type;
		ip += 4;
		OVS_DISPATCH();
	}

	OVS_CASE(SET) {
		OVS_ADDR(base, 1);
		OVS_ADDR(index, 2);
		OVS_ADDR(value, 3);
		if (base->get_type() == Variant::ARRAY && index->get_type() == Variant::INT) {
			// In-range writes to an array; negative and out-of-range indices take the
			// general path, which counts from the end or reports.
			Array &array = *VariantInternal::get<Array>(base);
			const int64_t i = index->_get_int();
			if (i >= 0 && i < array.size()) {
				array[int(i)] = *value;
				ip += 4;
				OVS_DISPATCH();
			}
		}
		bool valid;
		base->set(*index, *value, &valid);
		OVS_CHECK_ALIVE();
		if (unlikely(!valid)) {
			String key = index->get_type() == Variant::STRING ? "'" + String(*index) + "'" : "'" + index->stringify() + "' (on base: '" + base_type_text(*base) + "')";
			OVS_ERROR("Invalid set index " + key + " with value of type '" + Variant::get_type_name(value->get_type()) + "'.");
		}
		ip += 4;
		OVS_DISPATCH_AFTER_CLEANUP();
	}

	OVS_CASE(GET) {
		OVS_ADDR(base, 1);
		OVS_ADDR(index, 2);
		OVS_ADDR(dst, 3);
		if (base->get_type() == Variant::ARRAY && index->get_type() == Variant::INT) {
			const Array &array = VariantInternal::array(*base);
			const int64_t i = index->_get_int();
			if (i >= 0 && i < array.size()) {
				// Assignment copes with dst being the array itself.
				*dst = array[int(i)];
				ip += 4;
				OVS_DISPATCH();
			}
		}
		bool valid;
		Variant ret = base->get(*index, &valid);
		OVS_CHECK_ALIVE();
		if (unlikely(!valid)) {
			OVS_ERROR("Invalid get index '" + index->stringify() + "' (on base: '" + base_type_text(*base) + "').");
			*dst = Variant();
		} else {
			*dst = static_cast<Variant &&>(ret);
		}
		ip += 4;
		OVS_DISPATCH_AFTER_CLEANUP();
	}

	// a.name = value and a.name in general, after the inline paths.
#define OVS_SET_NAMED_GENERAL(m_base, m_name, m_value)                                                                                                                                      \
	{                                                                                                                                                                                       \
		bool valid;                                                                                                                                                                         \
		m_base->set_named(m_name, *m_value, &valid);                                                                                                                                        \
		OVS_CHECK_ALIVE();                                                                                                                                                                  \
		if (unlikely(!valid)) {                                                                                                                                                             \
			OVS_ERROR("Invalid set index '" + String(m_name) + "' (on base: '" + base_type_text(*m_base) + "') with value of type '" + Variant::get_type_name(m_value->get_type()) + "'."); \
		}                                                                                                                                                                                   \
		ip += 4;                                                                                                                                                                            \
		OVS_DISPATCH_AFTER_CLEANUP();                                                                                                                                                       \
	}
#define OVS_GET_NAMED_GENERAL(m_base, m_name, m_dst)                                                               \
	{                                                                                                              \
		bool valid;                                                                                                \
		Variant ret = m_base->get_named(m_name, &valid);                                                           \
		OVS_CHECK_ALIVE();                                                                                         \
		if (unlikely(!valid)) {                                                                                    \
			OVS_ERROR("Invalid get index '" + String(m_name) + "' (on base: '" + base_type_text(*m_base) + "')."); \
			*m_dst = Variant();                                                                                    \
		} else {                                                                                                   \
			*m_dst = static_cast<Variant &&>(ret);                                                                 \
		}                                                                                                          \
		ip += 4;                                                                                                   \
		OVS_DISPATCH_AFTER_CLEANUP();                                                                              \
	}

	OVS_CASE(SET_NAMED) {
		OVS_ADDR(base, 1);
		OVS_NAME(name, 2);
		OVS_ADDR(value, 3);
		const int axis = ovscript_vector_axis(name);
		if (axis >= 0 && ovscript_set_axis(*base, axis, *value)) {
			ip += 4;
			OVS_DISPATCH();
		}
		OVS_SET_NAMED_GENERAL(base, name, value);
	}

	OVS_EXEC_CASE(SET_AXIS_DIRECT) {
		OVS_DIRECT(base, 1);
		OVS_DIRECT(value, 3);
		if (likely(ovscript_set_axis(*base, ip[2], *value))) {
			OVS_STEP_TO_STATEMENT(4);
			OVS_DISPATCH();
		}
		OVS_STORED_NAME(name, 2);
		OVS_SET_NAMED_GENERAL(base, name, value);
	}

	OVS_CASE(GET_NAMED) {
		OVS_ADDR(base, 1);
		OVS_NAME(name, 2);
		OVS_ADDR(dst, 3);
		const int axis = ovscript_vector_axis(name);
		if (axis >= 0 && ovscript_get_axis(*base, axis, *dst)) {
			ip += 4;
			OVS_DISPATCH();
		}
		OVS_GET_NAMED_GENERAL(base, name, dst);
	}

	OVS_EXEC_CASE(GET_AXIS_DIRECT) {
		OVS_DIRECT(base, 1);
		OVS_STACK(dst, 3);
		if (likely(ovscript_get_axis(*base, ip[2], *dst))) {
			ip += 4;
			OVS_DISPATCH();
		}
		OVS_STORED_NAME(name, 2);
		OVS_GET_NAMED_GENERAL(base, name, dst);
	}
#undef OVS_SET_NAMED_GENERAL
#undef OVS_GET_NAMED_GENERAL

	OVS_CASE(SET_MEMBER) {
		OVS_NAME(name, 1);
		OVS_ADDR(value, 2);
		bool valid = false;
		if (frame.instance && frame.instance->owner) {
			ClassDB::set_property(frame.instance->owner, name, *value, &valid);
			OVS_CHECK_ALIVE();
		}
		if (unlikely(!valid)) {
			OVS_ERROR("Invalid set member '" + String(name) + "' with value of type '" + Variant::get_type_name(value->get_type()) + "'.");
		}
		ip += 3;
		OVS_DISPATCH();
	}

	OVS_CASE(GET_MEMBER) {
		OVS_NAME(name, 1);
		OVS_ADDR(dst, 2);
		bool valid = false;
		Variant ret;
		if (frame.instance && frame.instance->owner) {
			valid = ClassDB::get_property(frame.instance->owner, name, ret);
			OVS_CHECK_ALIVE();
		}
		if (unlikely(!valid)) {
			OVS_ERROR("Invalid get member '" + String(name) + "'.");
		}
		*dst = static_cast<Variant &&>(ret);
		ip += 3;
		OVS_DISPATCH_AFTER_CLEANUP();
	}

	OVS_CASE(ASSIGN) {
		OVS_ADDR(dst, 1);
		OVS_ADDR(src, 2);
		*dst = *src;
		ip += 3;
		OVS_DISPATCH();
	}

	OVS_CASE(ASSIGN_TRUE) {
		OVS_ADDR(dst, 1);
		*dst = true;
		ip += 2;
		OVS_DISPATCH();
	}

	OVS_CASE(ASSIGN_FALSE) {
		OVS_ADDR(dst, 1);
		*dst = false;
		ip += 2;
		OVS_DISPATCH();
	}

	OVS_CASE(ASSIGN_TYPED_BUILTIN)
	OVS_CASE(ASSIGN_TYPED_NATIVE)
	OVS_CASE(ASSIGN_TYPED_SCRIPT) {
		// The type operand is the compiler's promise; the store is a plain one.
		OVS_ADDR(dst, 2);
		OVS_ADDR(src, 3);
		*dst = *src;
		ip += 4;
		OVS_DISPATCH();
	}

	OVS_CASE(CAST_TO_BUILTIN) {
		const int type = ip[1];
		OVS_ADDR(src, 2);
		OVS_ADDR(dst, 3);
		Variant::CallError ce;
		const Variant *srcp = src;
		Variant ret = Variant::construct(Variant::Type(type), &srcp, 1, ce, true);
		if (unlikely(ce.error != Variant::CallError::CALL_OK)) {
			OVS_ERROR("Invalid cast: could not convert value to '" + Variant::get_type_name(Variant::Type(type)) + "'.");
		}
		*dst = static_cast<Variant &&>(ret);
		ip += 4;
		OVS_DISPATCH_AFTER_CLEANUP();
	}

	OVS_CASE(CAST_TO_NATIVE) {
		OVS_ADDR(type, 1);
		OVS_ADDR(src, 2);
		OVS_ADDR(dst, 3);
		Object *type_obj = type->get_type() == Variant::OBJECT ? type->get_object() : nullptr;
		StringName native = type_obj && class_resolver.native_class_of ? class_resolver.native_class_of(type_obj) : StringName();
		if (src->get_type() == Variant::OBJECT && src->get_object() && !object_is_native(src->get_object(), native)) {
			*dst = Variant();
		} else {
			*dst = *src;
		}
		ip += 4;
		OVS_DISPATCH_AFTER_CLEANUP();
	}

	OVS_CASE(CAST_TO_SCRIPT) {
		OVS_ADDR(type, 1);
		OVS_ADDR(src, 2);
		OVS_ADDR(dst, 3);
		Object *type_obj = type->get_type() == Variant::OBJECT ? type->get_object() : nullptr;
		OVScriptClassLink *link = type_obj && class_resolver.script_class_of ? class_resolver.script_class_of(type_obj) : nullptr;
		Object *obj = src->get_type() == Variant::OBJECT ? src->get_object() : nullptr;
		if (obj && link && link->is_class_of(obj)) {
			*dst = *src;
		} else {
			*dst = Variant();
		}
		ip += 4;
		OVS_DISPATCH();
	}

	OVS_CASE(CONSTRUCT) {
		const int type = ip[1];
		const int argc = ip[2];
		for (int i = 0; i < argc; i++) {
			OVS_ADDR(arg, 3 + i);
			frame.call_args[i] = arg;
		}
		OVS_ADDR(dst, 3 + argc);
		Variant::CallError ce;
		Variant ret = Variant::construct(Variant::Type(type), frame.call_args, argc, ce);
		if (unlikely(ce.error != Variant::CallError::CALL_OK)) {
			OVS_ERROR(call_error_text("constructor '" + Variant::get_type_name(Variant::Type(type)) + "'", ce, frame.call_args));
		}
		*dst = static_cast<Variant &&>(ret);
		ip += 4 + argc;
		OVS_DISPATCH_AFTER_CLEANUP();
	}

	OVS_CASE(CONSTRUCT_ARRAY) {
		const int argc = ip[1];
		// Always a new array: a literal evaluated twice never yields a shared one.
		Array array;
		array.resize(argc);
		for (int i = 0; i < argc; i++) {
			OVS_ADDR(element, 2 + i);
			array[i] = *element;
		}
		OVS_ADDR(dst, 2 + argc);
		*dst = Variant(array);
		ip += 3 + argc;
		OVS_DISPATCH_AFTER_CLEANUP();
	}

	OVS_CASE(CONSTRUCT_DICTIONARY) {
		const int pairs = ip[1];
		Dictionary dict;
		for (int i = 0; i < pairs; i++) {
			OVS_ADDR(key, 2 + i * 2);
			OVS_ADDR(value, 3 + i * 2);
			dict[*key] = *value;
		}
		OVS_ADDR(dst, 2 + pairs * 2);
		*dst = Variant(dict);
		ip += 3 + pairs * 2;
		OVS_DISPATCH_AFTER_CLEANUP();
	}

	OVS_CALL_VECTOR_CASE {
		const int argc = ip[1];
		OVS_ADDR(base, 2);
		Variant *arg = nullptr;
		if (argc > 0) {
			OVS_ADDR(first, 4);
			arg = first;
		}
		OVS_ADDR(dst, 4 + argc);
		if (likely(ovscript_call_vector_method(*ip - EXEC_CALL_VECTOR, *base, arg, *dst))) {
			ip += 5 + argc;
			OVS_DISPATCH();
		}
		// Any other base: the call made in general.
		goto call_general;
	}

	OVS_EXEC_CASE(CALL_SELF_RECURSIVE) {
		// The function calling itself on its own instance and class (what the
		// general call below would reach through the lookup, on self's owner as the
		// guard holds it): the call runs in this loop, on values of the frame stack,
		// as _call would set it up and take it down. A deeper call than the limit
		// goes through _call, which refuses it. Self, guard, instance and class are
		// this frame's, as _call would take them over; the rest of the frame is the
		// callee's while it runs.
		if (likely(guard_instance && guard->is_script_instance_alive() && frame.self->get_type() == Variant::OBJECT && call_depth < max_call_depth)) {
			Object *const obj = guard->get_object();
			OVScriptInstanceLink *const link = ovscript_link_of(obj);
			if (likely(link == frame.instance && link->owner == obj && link->script == frame.class_link && VariantInternal::object_ptr(*frame.self) == obj && (!obj->is_reference() || VariantInternal::object_is_counted(*frame.self)) && _find_method(link->script, ip[3]) == this)) {
				const int argc = ip[1];
				const size_t bytes = frame_bytes_rounded(sizeof(NestedFrame) + sizeof(Variant) * size_t(stack_size) + sizeof(Variant *) * size_t(call_size));
				FrameMark mark;
				NestedFrame *nested = static_cast<NestedFrame *>(push_frame(bytes, mark));
				nested->mark = mark;
				nested->caller_nested = nested_top;
				nested->caller_stack = stack;
				nested->caller_call_args = frame.call_args;
				nested->caller_ip = ip;
				nested->caller_line = frame.line;
				nested->caller_missing_arguments = frame.missing_arguments;
				nested->caller_state = frame.state;
				nested->dst = stored_code[ip - code_ptr] != OPCODE_CALL ? &stack[ip[4 + argc] & ADDR_MASK] : nullptr;
				Variant *const slots = reinterpret_cast<Variant *>(nested + 1);
				const int copied = argc < stack_size ? argc : stack_size;
				for (int i = 0; i < copied; i++) {
					const int a = ip[4 + i];
					new (&slots[i]) Variant((unsigned(a) >> ADDR_BITS) == ADDR_TYPE_LOCAL_CONSTANT ? local_constants[a & ADDR_MASK] : stack[a & ADDR_MASK]);
				}
				for (Variant *slot = slots + copied, *const end = slots + stack_size; slot < end; slot++) {
					new (slot) Variant();
				}
				call_depth++;
				nested_top = nested;
				frame.stack = slots;
				frame.call_args = reinterpret_cast<const Variant **>(slots + stack_size);
				frame.ip = 0;
				frame.line = first_line;
				frame.missing_arguments = 0;
				frame.state = nullptr;
				stack = slots;
				stack_base = uintptr_t(slots);
				ip = code_ptr;
				// (Nothing in scope has a destructor. A jump of its own here and at
				// the return predicts far better than the shared one.)
				OVS_DISPATCH();
			}
		}
		goto call_general;
	}

	OVS_CASE(CALL)
	OVS_CASE(CALL_RETURN)
call_general : {
	// (The inline vector calls come here too: they store as CALL_RETURN does.)
	const bool store = *ip != OPCODE_CALL;
	const int argc = ip[1];
	OVS_ADDR(base, 2);
	OVS_NAME(method, 3);
	for (int i = 0; i < argc; i++) {
		OVS_ADDR(arg, 4 + i);
		frame.call_args[i] = arg;
	}
	OVS_ADDR(dst, 4 + argc);
	Variant::CallError ce;
	frame.ip = int(ip - code_ptr);
	// A call on an object that runs a script of this language goes straight to
	// the script's function, found through the lookup remembered for this name,
	// without the generic layers in between (Variant::call, the object hook, the
	// script instance's lookup). Self (whose owner the guard watches) and the
	// frame's own slots, which nothing else writes while the callee runs, are
	// handed on as the callee's self.
	OVScriptFunction *callee = nullptr;
	OVScriptInstanceLink *link = nullptr;
	Object *obj = nullptr;
	Variant *lender = nullptr;
	if (base->get_type() == Variant::OBJECT) {
		if (base == frame.self && guard && guard->is_object_alive()) {
			obj = guard->get_object();
			lender = base;
		} else {
			obj = ovscript_object_of(*base);
			lender = base >= stack && base < stack + stack_size ? base : nullptr;
		}
		link = obj ? ovscript_link_of(obj) : nullptr;
		callee = link ? _find_method(link->script, ip[3]) : nullptr;
	}
	Variant ret = callee ? callee->_call(link, frame.call_args, argc, ce, nullptr, lender) : Variant();
	if (callee) {
		if (unlikely(ce.error == Variant::CallError::CALL_ERROR_INVALID_METHOD || ce.error == Variant::CallError::CALL_ERROR_INSTANCE_IS_NULL)) {
			_call_native_fallback(obj, method, frame.call_args, argc, ret, ce);
		}
	} else {
		ret = base->call(method, frame.call_args, argc, ce);
	}
	OVS_CHECK_ALIVE();
	if (unlikely(ce.error != Variant::CallError::CALL_OK)) {
		// The base may have been replaced by the call; name what was called.
		OVS_ERROR(call_error_text("function '" + String(method) + "' in base '" + base_type_text(*base) + "'", ce, frame.call_args));
	}
	// A failed call stores its (null) result too: the destination is a reused
	// temporary, and keeping it would hand the script an earlier call's value.
	if (store) {
		*dst = static_cast<Variant &&>(ret);
	}
	ip += 5 + argc;
	OVS_DISPATCH_AFTER_CLEANUP();
}

	OVS_CASE(CALL_BUILT_IN) {
		const int func = ip[1];
		const int argc = ip[2];
		for (int i = 0; i < argc; i++) {
			OVS_ADDR(arg, 3 + i);
			frame.call_args[i] = arg;
		}
		OVS_ADDR(dst, 3 + argc);
		Variant::CallError ce;
		Variant ret;
		frame.ip = int(ip - code_ptr);
		OVScriptFunctions::call(OVScriptFunctions::Function(func), frame.call_args, argc, ret, ce);
		OVS_CHECK_ALIVE();
		if (unlikely(ce.error != Variant::CallError::CALL_OK)) {
			String text = call_error_text("built-in function '" + String(OVScriptFunctions::get_func_name(OVScriptFunctions::Function(func))) + "'", ce, frame.call_args);
			if (ret.get_type() == Variant::STRING) {
				text += " " + String(ret);
			}
			OVS_ERROR(text);
		}
		// The failure's result (nil or its message) is what the script sees.
		*dst = static_cast<Variant &&>(ret);
		ip += 4 + argc;
		OVS_DISPATCH_AFTER_CLEANUP();
	}

	OVS_CASE(CALL_SELF) {
		goto exit_function;
	}

	OVS_CASE(CALL_SELF_BASE) {
		OVS_NAME(method, 1);
		const int argc = ip[2];
		for (int i = 0; i < argc; i++) {
			OVS_ADDR(arg, 3 + i);
			frame.call_args[i] = arg;
		}
		OVS_ADDR(dst, 3 + argc);
		Variant::CallError ce;
		Variant ret;
		OVScriptClassLink *base_link = script ? script->get_base_class_link() : nullptr;
		OVScriptClassLink *last = script;
		OVScriptFunction *target = nullptr;
		while (base_link) {
			target = base_link->get_declared_function(method);
			if (target) {
				break;
			}
			last = base_link;
			base_link = base_link->get_base_class_link();
		}
		frame.ip = int(ip - code_ptr);
		if (target) {
			ret = target->_call(frame.instance, frame.call_args, argc, ce, nullptr, frame.self);
		} else {
			static const StringName init_name("_init");
			StringName native = last ? last->get_native_base_name() : StringName();
			if (native != StringName() && method != init_name) {
				MethodBind *mb = ClassDB::get_method(native, method);
				if (!mb) {
					ce.error = Variant::CallError::CALL_ERROR_INVALID_METHOD;
				} else if (frame.instance && frame.instance->owner) {
					ret = mb->call(frame.instance->owner, frame.call_args, argc, ce);
				} else {
					ce.error = Variant::CallError::CALL_ERROR_INSTANCE_IS_NULL;
				}
			} else if (method != init_name) {
				ce.error = Variant::CallError::CALL_ERROR_INVALID_METHOD;
			}
		}
		OVS_CHECK_ALIVE();
		if (unlikely(ce.error != Variant::CallError::CALL_OK)) {
			OVS_ERROR(call_error_text("function '" + String(method) + "'", ce, frame.call_args));
			goto exit_function;
		}
		*dst = static_cast<Variant &&>(ret);
		ip += 4 + argc;
		OVS_DISPATCH_AFTER_CLEANUP();
	}

	OVS_CASE(YIELD)
	OVS_CASE(YIELD_SIGNAL) {
		const bool by_signal = *ip == OPCODE_YIELD_SIGNAL;
		Object *signal_obj = nullptr;
		StringName signal_name;
		if (by_signal) {
			OVS_ADDR(obj, 1);
			OVS_ADDR(sig, 2);
			signal_obj = obj->get_type() == Variant::OBJECT ? obj->get_object() : nullptr;
			if (!signal_obj) {
				OVS_ERROR(obj->get_type() == Variant::OBJECT && obj->get_object_instance_id() ? String("First argument of yield() is a previously freed instance.") : String("First argument of yield() not of type object."));
				goto exit_function;
			}
			if (sig->get_type() != Variant::STRING) {
				OVS_ERROR("Second argument of yield() not a string (for signal name).");
				goto exit_function;
			}
			signal_name = StringName(String(*sig));
		}
		Ref<OVScriptFunctionState> state;
		state.instance();
		state->function = this;
		state->ip = int(ip - code_ptr) + (by_signal ? 3 : 1);
		state->line = frame.line;
		state->missing_arguments = frame.missing_arguments;
		state->instance = frame.instance;
		state->self = *frame.self;
		if (frame.instance && frame.instance->owner) {
			state->instance_id = frame.instance->owner->get_instance_id();
			state->instance_identity = frame.instance->owner->get_script_instance();
		}
		if (owner_code) {
			owner_code->reference();
			state->code = owner_code;
		}
		if (script) {
			state->script_ref = Ref<Reference>(script->get_class_reference());
		}
		// The state takes the values over; the frame is left with nils, so each value
		// has exactly one owner.
		state->stack.resize(stack_size);
		Variant *saved = state->stack.ptrw();
		for (int i = 0; i < stack_size; i++) {
			saved[i] = static_cast<Variant &&>(stack[i]);
			stack[i] = Variant();
		}
		if (by_signal) {
			Vector<Variant> binds;
			binds.push_back(Variant(state.ptr()));
			Error err = signal_obj->connect(signal_name, state.ptr(), "_signal_callback", binds, Object::CONNECT_ONESHOT);
			if (err != OK) {
				OVS_ERROR("Error connecting to signal: " + String(signal_name) + " during yield().");
			}
		}
		retvalue = Variant(state.ptr());
		goto exit_function;
	}

	OVS_CASE(YIELD_RESUME) {
		OVS_ADDR(dst, 1);
		if (unlikely(!frame.state)) {
			OVS_ERROR("Invalid Resume (bug?)");
			goto exit_function;
		}
		*dst = frame.state->resume_value;
		ip += 2;
		OVS_DISPATCH();
	}

	OVS_CASE(JUMP) {
		ip = OVS_TARGET(1);
		OVS_DISPATCH();
	}

	OVS_JUMP_TO_ITERATE_CASE {
		ip = OVS_TARGET(1);
		goto iterate_step;
	}

	OVS_EXEC_CASE(JUMP_TO_ITERATE_DIRECT) {
		ip = OVS_TARGET(1);
		goto iterate_direct_step;
	}

	OVS_CASE(JUMP_IF) {
		OVS_ADDR(cond, 1);
		ip = cond->booleanize() ? OVS_TARGET(2) : ip + 3;
		OVS_DISPATCH();
	}

	OVS_CASE(JUMP_IF_NOT) {
		OVS_ADDR(cond, 1);
		ip = cond->booleanize() ? ip + 3 : OVS_TARGET(2);
		OVS_DISPATCH();
	}

	OVS_CASE(JUMP_TO_DEF_ARGUMENT) {
		if (unlikely(frame.missing_arguments < 0 || frame.missing_arguments >= default_arguments.size())) {
			goto invalid_operand;
		}
		ip = code_ptr + default_arguments[frame.missing_arguments];
		OVS_DISPATCH();
	}

	OVS_CASE(RETURN) {
		OVS_ADDR(value, 1);
		retvalue = *value;
		goto exit_function;
	}

	OVS_CASE(ITERATE_BEGIN) {
		OVS_ADDR(counter, 1);
		OVS_ADDR(container, 2);
		OVS_ADDR(var, 4);
		// The iteration protocol inline for integers ('for i in n') and arrays.
		if (container->get_type() == Variant::INT) {
			*counter = int64_t(0);
			if (container->_get_int() > 0) {
				*var = int64_t(0);
				ip += 5;
			} else {
				ip = OVS_TARGET(3);
			}
			OVS_DISPATCH();
		}
		if (container->get_type() == Variant::ARRAY) {
			const Array &array = VariantInternal::array(*container);
			*counter = int64_t(0);
			if (array.size() > 0) {
				*var = array[0];
				ip += 5;
			} else {
				ip = OVS_TARGET(3);
			}
			OVS_DISPATCH();
		}
		goto iterate_slow;
	}

	// The 'for' step through the iteration protocol, for the other containers.
#define OVS_ITERATE_SLOW()                                                                                   \
	{                                                                                                        \
		const IterateStep step = _iterate_slow(frame, *ip == OPCODE_ITERATE_BEGIN, counter, container, var); \
		OVS_CHECK_ALIVE();                                                                                   \
		if (unlikely(step == ITERATE_STEP_FAILED)) {                                                         \
			goto exit_function;                                                                              \
		}                                                                                                    \
		ip = step == ITERATE_STEP_DONE ? OVS_TARGET(3) : ip + 5;                                             \
		OVS_DISPATCH();                                                                                      \
	}
	// The 'for' step, inline for integers and arrays; m_decode decodes the operands
	// (in full, or direct).
#define OVS_ITERATE_STEP(m_decode, m_decode_stack)                                         \
	{                                                                                      \
		m_decode_stack(counter, 1);                                                        \
		m_decode(container, 2);                                                            \
		m_decode_stack(var, 4);                                                            \
		if (likely(counter->get_type() == Variant::INT)) {                                 \
			const int64_t it = counter->_get_int();                                        \
			if (likely(container->get_type() == Variant::INT)) {                           \
				const int64_t n = container->_get_int();                                   \
				if (it >= n) {                                                             \
					ip = OVS_TARGET(3);                                                    \
					OVS_DISPATCH();                                                        \
				}                                                                          \
				VariantInternal::set_int(*counter, it + 1);                                \
				if (likely(it + 1 < n)) {                                                  \
					VariantInternal::set_int(*var, it + 1);                                \
					ip += 5;                                                               \
				} else {                                                                   \
					ip = OVS_TARGET(3);                                                    \
				}                                                                          \
				OVS_DISPATCH();                                                            \
			}                                                                              \
			if (container->get_type() == Variant::ARRAY) {                                 \
				/* The size is read on every step: the body may have resized the array. */ \
				const Array &array = VariantInternal::array(*container);                   \
				if (it < 0 || it + 1 >= array.size()) {                                    \
					ip = OVS_TARGET(3);                                                    \
					OVS_DISPATCH();                                                        \
				}                                                                          \
				VariantInternal::set_int(*counter, it + 1);                                \
				*var = array[int(it + 1)];                                                 \
				ip += 5;                                                                   \
				OVS_DISPATCH();                                                            \
			}                                                                              \
		}                                                                                  \
		OVS_ITERATE_SLOW();                                                                \
	}

	OVS_CASE(ITERATE)
iterate_step:
	OVS_ITERATE_STEP(OVS_ADDR, OVS_ADDR)

	OVS_EXEC_CASE(ITERATE_DIRECT)
iterate_direct_step:
	OVS_ITERATE_STEP(OVS_DIRECT, OVS_STACK)
#undef OVS_ITERATE_STEP

iterate_slow : {
	OVS_ADDR(counter, 1);
	OVS_ADDR(container, 2);
	OVS_ADDR(var, 4);
	OVS_ITERATE_SLOW();
}
#undef OVS_ITERATE_SLOW

	OVS_CASE(ASSERT) {
		ip += 3;
		OVS_DISPATCH();
	}

	OVS_CASE(BREAKPOINT) {
		ip += 1;
		OVS_DISPATCH();
	}

	OVS_CASE(LINE) {
		frame.line = ip[1];
		ip += 2;
		OVS_DISPATCH();
	}

	OVS_CASE(END) {
		goto exit_function;
	}

#ifndef OVSCRIPT_COMPUTED_GOTO
	default:
		goto invalid_operand;
}
#endif

invalid_operand : frame.ip = int(ip - code_ptr);
_report_error(frame, "Corrupt function code at position " + itos(frame.ip) + ".");
goto exit_function;

owner_freed :
	// Whatever the function computed belongs to an instance that no longer exists.
	retvalue = Variant();

exit_function : {
	if (nested_top) {
		// A call run in the loop returns to its caller, as from _call: its values go,
		// then the caller stores the result unless its owner died meanwhile.
		NestedFrame *const nested = nested_top;
		for (Variant *slot = stack, *const end = stack + stack_size; slot < end; slot++) {
			slot->~Variant();
		}
		call_depth--;
		nested_top = nested->caller_nested;
		stack = nested->caller_stack;
		stack_base = uintptr_t(stack);
		frame.stack = stack;
		frame.call_args = nested->caller_call_args;
		ip = nested->caller_ip;
		frame.ip = int(ip - code_ptr);
		frame.line = nested->caller_line;
		frame.missing_arguments = nested->caller_missing_arguments;
		frame.state = nested->caller_state;
		Variant *const dst = nested->dst;
		pop_frame(nested->mark);
		OVS_CHECK_ALIVE();
		if (dst) {
			*dst = static_cast<Variant &&>(retvalue);
		}
		retvalue = Variant();
		ip += 5 + ip[1];
		OVS_DISPATCH();
	}
}
#undef OVS_ADDR
#undef OVS_NAME
#undef OVS_STEP_TO_STATEMENT
#undef OVS_TARGET
#undef OVS_CHECK_ALIVE
#undef OVS_ERROR
#undef OVS_DISPATCH
#undef OVS_DISPATCH_AFTER_CLEANUP
#undef OVS_CASE
#undef OVS_QUICK_CASE
#undef OVS_QUICK_ASSIGN_CASE
#undef OVS_JUMP_TO_ITERATE_CASE
#undef OVS_DIRECT
#undef OVS_DIRECT_POINTER
#undef OVS_STACK
#undef OVS_STACK_POINTER
#undef OVS_DIRECT_JUMP
#undef OVS_STORED_NAME
#undef OVS_DIRECT_CASE
#undef OVS_DIRECT_ASSIGN_CASE
#undef OVS_DIRECT_TEST_NOT_CASE
#undef OVS_DIRECT_TEST_CASE
#undef OVS_EXEC_CASE
#undef OVS_CALL_VECTOR_CASE
// (The preprocessor branches above leave the formatter a brace short.)
// clang-format off
	// The loop's guard goes before the frame's values, then the frame goes.
	guard.reset();
	_leave_call(frame);
	return retvalue;
// clang-format on
}
