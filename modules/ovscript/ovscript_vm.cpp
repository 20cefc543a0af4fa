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

// Opcodes of the code the interpreter runs beyond the stored ones: each operator
// on its own, and each operator fused with the assignment that follows it.
static constexpr int quick_operator_opcode(int p_op) {
	return OVScriptFunction::OPCODE_MAX + p_op;
}
static constexpr int quick_operator_assign_opcode(int p_op) {
	return int(OVScriptFunction::OPCODE_MAX) + int(Variant::OP_MAX) + p_op;
}
// A jump to an ITERATE (the end of every 'for' body): the step runs without a
// second dispatch.
static constexpr int EXEC_JUMP_TO_ITERATE = int(OVScriptFunction::OPCODE_MAX) + 2 * int(Variant::OP_MAX);
static constexpr int EXEC_OPCODE_MAX = EXEC_JUMP_TO_ITERATE + 1;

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
	const int names = global_names.size();
	int *prepared = static_cast<int *>(memalloc(call_cache_offset(size) + sizeof(CallCache) * size_t(names)));
	memcpy(prepared, code.ptr(), sizeof(int) * size_t(size));
	CallCache *caches = _call_caches(prepared);
	for (int i = 0; i < names; i++) {
		new (&caches[i]) CallCache();
	}
	// The check has walked these lengths already: every one is positive and fits.
	for (int pos = 0; pos < size; pos += instruction_length(code.ptr(), size, pos)) {
		if (prepared[pos] == OPCODE_JUMP && code[prepared[pos + 1]] == OPCODE_ITERATE) {
			// The check has made sure the target is an instruction of this code.
			prepared[pos] = EXEC_JUMP_TO_ITERATE;
			continue;
		}
		if (prepared[pos] != OPCODE_OPERATOR) {
			continue;
		}
		// The check has made sure the operator is one of Variant's.
		prepared[pos] = quick_operator_opcode(prepared[pos + 1]);
		// "x = a op b" and "x op= b" compute into a stack temporary, then copy it to x:
		// both run as one instruction. The assignment stays where it is, so a jump to
		// it still finds it.
		const int *c = code.ptr();
		const unsigned temp_kind = unsigned(c[pos + 4]) >> ADDR_BITS;
		if (pos + 8 <= size && c[pos + 5] == OPCODE_ASSIGN && c[pos + 7] == c[pos + 4] && (temp_kind == ADDR_TYPE_STACK || temp_kind == ADDR_TYPE_STACK_VARIABLE)) {
			prepared[pos] = quick_operator_assign_opcode(prepared[pos + 1]);
		}
	}
	bool untyped = true;
	for (int i = 0; i < argument_types.size(); i++) {
		untyped = untyped && !argument_types[i].has_type;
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
static _FORCE_INLINE_ bool ovscript_compare(Variant::Operator p_op, T p_x, T p_y, Variant &r_dst) {
	switch (p_op) {
		case Variant::OP_EQUAL:
			VariantInternal::set_bool(r_dst, p_x == p_y);
			return true;
		case Variant::OP_NOT_EQUAL:
			VariantInternal::set_bool(r_dst, p_x != p_y);
			return true;
		case Variant::OP_LESS:
			VariantInternal::set_bool(r_dst, p_x < p_y);
			return true;
		case Variant::OP_LESS_EQUAL:
			VariantInternal::set_bool(r_dst, p_x <= p_y);
			return true;
		case Variant::OP_GREATER:
			VariantInternal::set_bool(r_dst, p_x > p_y);
			return true;
		case Variant::OP_GREATER_EQUAL:
			VariantInternal::set_bool(r_dst, p_x >= p_y);
			return true;
		default:
			return false;
	}
}

static _FORCE_INLINE_ bool ovscript_operator_fast(Variant::Operator p_op, const Variant &p_a, const Variant &p_b, Variant &r_dst) {
	if (p_op == Variant::OP_NOT) {
		VariantInternal::set_bool(r_dst, !p_a.booleanize());
		return true;
	}
	const Variant::Type ta = p_a.get_type();
	const Variant::Type tb = p_b.get_type();
	if (likely(ta == Variant::INT && tb == Variant::INT)) {
		const int64_t x = p_a._get_int();
		const int64_t y = p_b._get_int();
		switch (p_op) {
			case Variant::OP_ADD:
				VariantInternal::set_int(r_dst, int64_t(uint64_t(x) + uint64_t(y)));
				return true;
			case Variant::OP_SUBTRACT:
				VariantInternal::set_int(r_dst, int64_t(uint64_t(x) - uint64_t(y)));
				return true;
			case Variant::OP_MULTIPLY:
				VariantInternal::set_int(r_dst, int64_t(uint64_t(x) * uint64_t(y)));
				return true;
			case Variant::OP_DIVIDE:
				if (unlikely(y == 0)) {
					return false;
				}
				VariantInternal::set_int(r_dst, y == -1 ? int64_t(uint64_t(0) - uint64_t(x)) : x / y);
				return true;
			case Variant::OP_MODULE:
				if (unlikely(y == 0)) {
					return false;
				}
				VariantInternal::set_int(r_dst, y == -1 ? int64_t(0) : x % y);
				return true;
			case Variant::OP_SHIFT_LEFT:
				if (unlikely(uint64_t(y) > 63)) {
					return false;
				}
				VariantInternal::set_int(r_dst, int64_t(uint64_t(x) << y));
				return true;
			case Variant::OP_SHIFT_RIGHT:
				if (unlikely(uint64_t(y) > 63)) {
					return false;
				}
				VariantInternal::set_int(r_dst, x >> y);
				return true;
			case Variant::OP_BIT_AND:
				VariantInternal::set_int(r_dst, x & y);
				return true;
			case Variant::OP_BIT_OR:
				VariantInternal::set_int(r_dst, x | y);
				return true;
			case Variant::OP_BIT_XOR:
				VariantInternal::set_int(r_dst, x ^ y);
				return true;
			case Variant::OP_NEGATE:
				VariantInternal::set_int(r_dst, int64_t(uint64_t(0) - uint64_t(x)));
				return true;
			case Variant::OP_POSITIVE:
				VariantInternal::set_int(r_dst, x);
				return true;
			case Variant::OP_BIT_NEGATE:
				VariantInternal::set_int(r_dst, ~x);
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
				VariantInternal::set_real(r_dst, x + y);
				return true;
			case Variant::OP_SUBTRACT:
				VariantInternal::set_real(r_dst, x - y);
				return true;
			case Variant::OP_MULTIPLY:
				VariantInternal::set_real(r_dst, x * y);
				return true;
			case Variant::OP_DIVIDE:
				VariantInternal::set_real(r_dst, x / y);
				return true;
			case Variant::OP_NEGATE:
				if (ta != Variant::REAL) {
					return false;
				}
				VariantInternal::set_real(r_dst, -x);
				return true;
			case Variant::OP_POSITIVE:
				if (ta != Variant::REAL) {
					return false;
				}
				VariantInternal::set_real(r_dst, x);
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
				VariantInternal::set_vector2(r_dst, x + VariantInternal::vector2(p_b));
				return true;
			case Variant::OP_SUBTRACT:
				if (tb != Variant::VECTOR2) {
					return false;
				}
				VariantInternal::set_vector2(r_dst, x - VariantInternal::vector2(p_b));
				return true;
			case Variant::OP_MULTIPLY:
				if (tb == Variant::VECTOR2) {
					VariantInternal::set_vector2(r_dst, x * VariantInternal::vector2(p_b));
					return true;
				}
				if (tb == Variant::REAL || tb == Variant::INT) {
					const double y = tb == Variant::INT ? double(p_b._get_int()) : p_b._get_real();
					VariantInternal::set_vector2(r_dst, x * real_t(y));
					return true;
				}
				return false;
			case Variant::OP_NEGATE:
				VariantInternal::set_vector2(r_dst, -x);
				return true;
			default:
				return false;
		}
	}
	if (p_op == Variant::OP_ADD && &r_dst == &p_a && ta == Variant::STRING && tb == Variant::STRING) {
		// s = s + t with the result stored over the left operand: append in place.
		// The buffer grows geometrically, so a string built piece by piece costs
		// linear time instead of a full copy per piece; other holders of the old
		// text keep it (copy on write).
		*VariantInternal::get<String>(&r_dst) += VariantInternal::string(p_b);
		return true;
	}
	return false;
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

// The axis a member name of a vector stands for: 0 for "x", 1 for "y", 2 for "z",
// -1 for anything else.
static _FORCE_INLINE_ int ovscript_vector_axis(const StringName &p_name) {
	static const StringName axis_names[3] = { StringName("x"), StringName("y"), StringName("z") };
	for (int i = 0; i < 3; i++) {
		if (p_name == axis_names[i]) {
			return i;
		}
	}
	return -1;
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
	if (unlikely(unwinding) && call_depth == 0) {
		unwinding = false;
	}
	if (call_depth == 0 && threads_in_scripts.fetch_sub(1, std::memory_order_acq_rel) == 1 && unlikely(OVScriptCode::has_garbage())) {
		OVScriptCode::collect_garbage();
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
	Variant *const stack = frame.stack;
	const Variant *const local_constants = constants.ptr();
	const int *ip = code_ptr + frame.ip;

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
#define OVS_NAME(m_var, m_offset) const StringName &m_var = names[ip[m_offset]];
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
	};
#define OVS_DISPATCH() goto *dispatch_table[*ip]
#define OVS_CASE(m_name) opcode_##m_name:
#define OVS_QUICK_CASE(m_op) quick_##m_op:
#define OVS_QUICK_ASSIGN_CASE(m_op) quick_assign_##m_op:
#define OVS_JUMP_TO_ITERATE_CASE \
	jump_to_iterate:
	OVS_DISPATCH();
	// Cases whose locals have destructors leave their scope by a direct jump here:
	// an indirect jump may not run cleanups.
dispatch_next:
	OVS_DISPATCH();
#else
#define OVS_DISPATCH() goto dispatch
#define OVS_CASE(m_name) case OPCODE_##m_name:
#define OVS_QUICK_CASE(m_op) case quick_operator_opcode(Variant::m_op):
#define OVS_QUICK_ASSIGN_CASE(m_op) case quick_operator_assign_opcode(Variant::m_op):
#define OVS_JUMP_TO_ITERATE_CASE case EXEC_JUMP_TO_ITERATE:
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
	// folds to the one operation.
#define OVS_QUICK_OPERATOR(m_op)                                              \
	OVS_QUICK_CASE(m_op) {                                                    \
		OVS_ADDR(a, 2);                                                       \
		OVS_ADDR(b, 3);                                                       \
		OVS_ADDR(dst, 4);                                                     \
		if (unlikely(!ovscript_operator_fast(Variant::m_op, *a, *b, *dst))) { \
			_operator_slow(frame, Variant::m_op, a, b, dst);                  \
		}                                                                     \
		ip += 5;                                                              \
		OVS_DISPATCH();                                                       \
	}
	OVSCRIPT_QUICK_OPERATORS(OVS_QUICK_OPERATOR)
#undef OVS_QUICK_OPERATOR

	// An operator into a temporary, then the assignment of that temporary (at ip + 5).
#define OVS_QUICK_OPERATOR_ASSIGN(m_op)                                                                                                             \
	OVS_QUICK_ASSIGN_CASE(m_op) {                                                                                                                   \
		OVS_ADDR(a, 2);                                                                                                                             \
		OVS_ADDR(b, 3);                                                                                                                             \
		OVS_ADDR(temp, 4);                                                                                                                          \
		OVS_ADDR(target, 6);                                                                                                                        \
		if (Variant::m_op == Variant::OP_ADD && target == a && temp != a && a->get_type() == Variant::STRING && b->get_type() == Variant::STRING) { \
			_append_through_temporary(a, b, temp);                                                                                                  \
		} else {                                                                                                                                    \
			if (unlikely(!ovscript_operator_fast(Variant::m_op, *a, *b, *temp))) {                                                                  \
				_operator_slow(frame, Variant::m_op, a, b, temp);                                                                                   \
			}                                                                                                                                       \
			*target = *temp;                                                                                                                        \
		}                                                                                                                                           \
		ip += 8;                                                                                                                                    \
		OVS_DISPATCH();                                                                                                                             \
	}
	OVSCRIPT_QUICK_OPERATORS(OVS_QUICK_OPERATOR_ASSIGN)
#undef OVS_QUICK_OPERATOR_ASSIGN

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

	OVS_CASE(SET_NAMED) {
		OVS_ADDR(base, 1);
		OVS_NAME(name, 2);
		OVS_ADDR(value, 3);
		if (base->get_type() == Variant::VECTOR2 && (value->get_type() == Variant::REAL || value->get_type() == Variant::INT)) {
			// v.x = number, as set_named does it.
			const int axis = ovscript_vector_axis(name);
			if (axis >= 0 && axis < 2) {
				const double number = value->get_type() == Variant::INT ? double(value->_get_int()) : value->_get_real();
				(*VariantInternal::get<Vector2>(base))[axis] = real_t(number);
				ip += 4;
				OVS_DISPATCH();
			}
		}
		bool valid;
		base->set_named(name, *value, &valid);
		OVS_CHECK_ALIVE();
		if (unlikely(!valid)) {
			OVS_ERROR("Invalid set index '" + String(name) + "' (on base: '" + base_type_text(*base) + "') with value of type '" + Variant::get_type_name(value->get_type()) + "'.");
		}
		ip += 4;
		OVS_DISPATCH();
	}

	OVS_CASE(GET_NAMED) {
		OVS_ADDR(base, 1);
		OVS_NAME(name, 2);
		OVS_ADDR(dst, 3);
		if (base->get_type() == Variant::VECTOR2 || base->get_type() == Variant::VECTOR3) {
			// v.x, v.y, v.z, as get_named does it.
			const int axis = ovscript_vector_axis(name);
			if (axis >= 0 && (axis < 2 || base->get_type() == Variant::VECTOR3)) {
				const real_t component = base->get_type() == Variant::VECTOR2 ? VariantInternal::vector2(*base)[axis] : VariantInternal::vector3(*base)[axis];
				VariantInternal::set_real(*dst, component);
				ip += 4;
				OVS_DISPATCH();
			}
		}
		bool valid;
		Variant ret = base->get_named(name, &valid);
		OVS_CHECK_ALIVE();
		if (unlikely(!valid)) {
			OVS_ERROR("Invalid get index '" + String(name) + "' (on base: '" + base_type_text(*base) + "').");
			*dst = Variant();
		} else {
			*dst = static_cast<Variant &&>(ret);
		}
		ip += 4;
		OVS_DISPATCH_AFTER_CLEANUP();
	}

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

	OVS_CASE(CALL)
	OVS_CASE(CALL_RETURN) {
		const bool store = *ip == OPCODE_CALL_RETURN;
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

	OVS_CASE(ITERATE)
iterate_step : {
	OVS_ADDR(counter, 1);
	OVS_ADDR(container, 2);
	OVS_ADDR(var, 4);
	if (counter->get_type() == Variant::INT) {
		const int64_t it = counter->_get_int();
		if (container->get_type() == Variant::INT) {
			const int64_t n = container->_get_int();
			if (it >= n) {
				ip = OVS_TARGET(3);
				OVS_DISPATCH();
			}
			*counter = it + 1;
			if (it + 1 < n) {
				*var = it + 1;
				ip += 5;
			} else {
				ip = OVS_TARGET(3);
			}
			OVS_DISPATCH();
		}
		if (container->get_type() == Variant::ARRAY) {
			// The size is read on every step: the body may have resized the array.
			const Array &array = VariantInternal::array(*container);
			if (it < 0 || it + 1 >= array.size()) {
				ip = OVS_TARGET(3);
				OVS_DISPATCH();
			}
			*counter = it + 1;
			*var = array[int(it + 1)];
			ip += 5;
			OVS_DISPATCH();
		}
	}
	goto iterate_slow;
}

iterate_slow : {
	OVS_ADDR(counter, 1);
	OVS_ADDR(container, 2);
	OVS_ADDR(var, 4);
	const IterateStep step = _iterate_slow(frame, *ip == OPCODE_ITERATE_BEGIN, counter, container, var);
	OVS_CHECK_ALIVE();
	if (unlikely(step == ITERATE_STEP_FAILED)) {
		goto exit_function;
	}
	ip = step == ITERATE_STEP_DONE ? OVS_TARGET(3) : ip + 5;
	OVS_DISPATCH();
}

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

exit_function :
#undef OVS_ADDR
#undef OVS_NAME
#undef OVS_TARGET
#undef OVS_CHECK_ALIVE
#undef OVS_ERROR
#undef OVS_DISPATCH
#undef OVS_DISPATCH_AFTER_CLEANUP
#undef OVS_CASE
#undef OVS_QUICK_CASE
#undef OVS_QUICK_ASSIGN_CASE
#undef OVS_JUMP_TO_ITERATE_CASE
	// (The preprocessor branches above leave the formatter a brace short.)
	// clang-format off
	// The loop's guard goes before the frame's values, then the frame goes.
	guard.reset();
	_leave_call(frame);
	return retvalue;
// clang-format on
}
