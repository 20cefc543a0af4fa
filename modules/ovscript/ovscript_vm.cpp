// The interpreter loop of OVScriptFunction.
//
// One flat loop, a short case per opcode. With GCC and Clang each case ends in its
// own indirect jump through a label table built from the opcode list (computed
// goto), which predicts far better than a single shared switch; other compilers get
// the switch. Operands are decoded inline: stack addresses, by far the most common,
// take one compare.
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
#include "modules/ovscript/ovscript_functions.h"

#include <alloca.h>
#include <new>
#include <optional>
#include <pthread.h>

#if (defined(__GNUC__) || defined(__clang__)) && !defined(OVSCRIPT_NO_COMPUTED_GOTO)
#define OVSCRIPT_COMPUTED_GOTO 1
#endif

namespace {
thread_local int call_depth = 0;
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
	Variant self;
	Variant class_value;
	Variant nil;
	OVScriptClassLink *class_link = nullptr;
	OVScriptInstanceLink *instance = nullptr;
	Variant *members = nullptr;
	int member_count = 0;
	int ip = 0;
	int line = 0;
	int missing_arguments = 0;
	OVScriptFunctionState *state = nullptr;
};

// Decodes an operand address. Null means the address is not valid for this frame
// (already reported); the caller then leaves the function.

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

static Variant *ovscript_address_slow(OVScriptFunction::Frame &p_frame, const OVScriptFunction &p_function, int p_address);

static _FORCE_INLINE_ Variant *ovscript_address(OVScriptFunction::Frame &p_frame, const OVScriptFunction &p_function, int p_address) {
	// Stack slots (temporaries, arguments, locals) are most operands: one compare
	// and no jump table for them.
	const unsigned kind = unsigned(p_address >> OVScriptFunction::ADDR_BITS) & 0xFF;
	const int index = p_address & OVScriptFunction::ADDR_MASK;
	if (likely(kind - OVScriptFunction::ADDR_TYPE_STACK <= 1u && index < p_function.stack_size)) {
		return &p_frame.stack[index];
	}
	return ovscript_address_slow(p_frame, p_function, p_address);
}

static Variant *ovscript_address_slow(OVScriptFunction::Frame &p_frame, const OVScriptFunction &p_function, int p_address) {
	const int index = p_address & OVScriptFunction::ADDR_MASK;
	switch ((p_address >> OVScriptFunction::ADDR_BITS) & 0xFF) {
		case OVScriptFunction::ADDR_TYPE_STACK:
		case OVScriptFunction::ADDR_TYPE_STACK_VARIABLE:
			if (unlikely(index >= p_function.stack_size)) {
				break;
			}
			return &p_frame.stack[index];
		case OVScriptFunction::ADDR_TYPE_SELF:
			return &p_frame.self;
		case OVScriptFunction::ADDR_TYPE_CLASS:
			return &p_frame.class_value;
		case OVScriptFunction::ADDR_TYPE_MEMBER:
			if (unlikely(index >= p_frame.member_count)) {
				break;
			}
			return &p_frame.members[index];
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

Variant OVScriptFunction::call(OVScriptInstanceLink *p_instance, const Variant **p_args, int p_argcount, Variant::CallError &r_error, OVScriptFunctionState *p_state) {
	r_error.error = Variant::CallError::CALL_OK;
	if (code.empty() || unlikely(unwinding)) {
		return Variant();
	}

	Frame frame;
	if (p_state) {
		frame.instance = p_state->instance;
		frame.ip = p_state->ip;
		frame.line = p_state->line;
		frame.missing_arguments = p_state->missing_arguments;
		frame.self = p_state->self;
		frame.state = p_state;
	} else {
		if (p_argcount > argument_count) {
			r_error.error = Variant::CallError::CALL_ERROR_TOO_MANY_ARGUMENTS;
			r_error.argument = argument_count;
			r_error.expected = argument_count;
			return Variant();
		}
		const int required = argument_count - get_default_argument_count();
		if (p_argcount < required) {
			r_error.error = Variant::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
			r_error.argument = required;
			r_error.expected = required;
			return Variant();
		}
		frame.instance = p_instance;
		frame.missing_arguments = argument_count - p_argcount;
		frame.line = first_line;
		if (p_instance && p_instance->owner) {
			Object *owner = p_instance->owner;
			if (owner->is_reference() && !static_cast<Reference *>(owner)->is_referenced()) {
				// Still inside its construction: a count taken now would become the
				// object's first owner and free it when the call ends.
				frame.self = Variant::from_object_uncounted(owner);
			} else {
				frame.self = Variant(owner);
			}
		}
	}

	if (unlikely(call_depth >= max_call_depth || native_stack_exhausted())) {
		_report_error(frame, "Stack overflow (stack size: " + itos(max_call_depth) + "). Check for infinite recursion in your script.");
		unwinding = call_depth > 0;
		r_error.error = Variant::CallError::CALL_ERROR_INVALID_METHOD;
		return Variant();
	}

	frame.class_link = frame.instance ? frame.instance->script : script;
	if (frame.class_link) {
		frame.class_value = Variant(frame.class_link->get_class_reference());
	}
	if (frame.instance) {
		frame.members = frame.instance->members.ptrw();
		frame.member_count = frame.instance->members.size();
	}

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
		for (; i < p_argcount && i < stack_size; i++) {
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
					return Variant();
				}
			} else {
				new (&frame.stack[i]) Variant(arg);
			}
		}
		for (; i < stack_size; i++) {
			new (&frame.stack[i]) Variant();
		}
	}

	// A reload during the call (or while it is suspended) must not free this code.
	OVScriptCode *const code_keep = owner_code;
	if (code_keep) {
		code_keep->reference();
	}
	call_depth++;
	Variant result = _execute(frame);
	call_depth--;
	if (unlikely(unwinding) && call_depth == 0) {
		unwinding = false;
	}

	for (int i = 0; i < stack_size; i++) {
		frame.stack[i].~Variant();
	}
	if (code_keep) {
		// May delete this function: nothing of it is used after this point.
		code_keep->unreference();
	}
	return result;
}

Variant OVScriptFunction::_execute(Frame &frame) {
	const int *const code_ptr = code.ptr();
	const int code_size = code.size();
	const StringName *const names = global_names.ptr();
	const int name_count = global_names.size();
	int ip = frame.ip;
	Variant retvalue;

	// The owner can be freed by anything the function calls; the guard notices.
	std::optional<ObjectLiveness> guard;
	bool guard_instance = false;
	if (frame.instance && frame.instance->owner) {
		guard_instance = frame.instance->owner->get_script_instance() != nullptr;
		guard.emplace(frame.instance->owner);
	}

#define OVS_ADDR(m_var, m_offset)                                               \
	Variant *m_var = ovscript_address(frame, *this, code_ptr[ip + (m_offset)]); \
	if (unlikely(!m_var)) {                                                     \
		goto exit_function;                                                     \
	}
#define OVS_NAME(m_var, m_offset)                                     \
	const int m_var##_index = code_ptr[ip + (m_offset)];              \
	if (unlikely(m_var##_index < 0 || m_var##_index >= name_count)) { \
		goto invalid_operand;                                         \
	}                                                                 \
	const StringName &m_var = names[m_var##_index];
// After any call out of the interpreter: stop when the owner or its instance died,
// or when a stack overflow is unwinding the script frames.
#define OVS_CHECK_ALIVE()                                                                                                              \
	if (unlikely(unwinding) || (guard && unlikely(guard_instance ? !guard->is_script_instance_alive() : !guard->is_object_alive()))) { \
		goto owner_freed;                                                                                                              \
	}
#define OVS_ERROR(m_text)             \
	do {                              \
		frame.ip = ip;                \
		_report_error(frame, m_text); \
	} while (0)
#define OVS_DISPATCH_AFTER_CLEANUP() goto dispatch_next
// Bounds of a variable-length instruction, checked before its operands are read.
#define OVS_NEED(m_words)                                         \
	if (unlikely(ip + (m_words) >= code_size || (m_words) < 0)) { \
		goto invalid_operand;                                     \
	}

#ifdef OVSCRIPT_COMPUTED_GOTO
	static const void *const dispatch_table[OPCODE_MAX] = {
#define OVS_LABEL(m_name, m_operands) &&opcode_##m_name,
		OVSCRIPT_OPCODE_LIST(OVS_LABEL)
#undef OVS_LABEL
	};
#define OVS_DISPATCH()                                                                     \
	do {                                                                                   \
		if (unlikely(ip < 0 || ip >= code_size || unsigned(code_ptr[ip]) >= OPCODE_MAX)) { \
			goto invalid_operand;                                                          \
		}                                                                                  \
		goto *dispatch_table[code_ptr[ip]];                                                \
	} while (0)
#define OVS_CASE(m_name) opcode_##m_name:
	OVS_DISPATCH();
	// Cases whose locals have destructors leave their scope by a direct jump here:
	// an indirect jump may not run cleanups.
dispatch_next:
	OVS_DISPATCH();
#else
#define OVS_DISPATCH() goto dispatch
#define OVS_CASE(m_name) case OPCODE_##m_name:
dispatch_next:
dispatch:
	if (unlikely(ip < 0 || ip >= code_size)) {
		goto invalid_operand;
	}
	switch (code_ptr[ip]) {
#endif

	OVS_CASE(OPERATOR) {
		OVS_NEED(4);
		const Variant::Operator op = Variant::Operator(code_ptr[ip + 1]);
		if (unlikely(unsigned(op) >= unsigned(Variant::OP_MAX))) {
			goto invalid_operand;
		}
		OVS_ADDR(a, 2);
		OVS_ADDR(b, 3);
		OVS_ADDR(dst, 4);
		if (a->get_type() == Variant::INT && b->get_type() == Variant::INT) {
			// Integer arithmetic and comparisons inline (wrapping, as evaluate does);
			// the rest, including division, goes through evaluate.
			const int64_t x = a->_get_int();
			const int64_t y = b->_get_int();
			switch (op) {
				case Variant::OP_ADD:
					*dst = int64_t(uint64_t(x) + uint64_t(y));
					goto operator_done;
				case Variant::OP_SUBTRACT:
					*dst = int64_t(uint64_t(x) - uint64_t(y));
					goto operator_done;
				case Variant::OP_MULTIPLY:
					*dst = int64_t(uint64_t(x) * uint64_t(y));
					goto operator_done;
				case Variant::OP_LESS:
					*dst = x < y;
					goto operator_done;
				case Variant::OP_LESS_EQUAL:
					*dst = x <= y;
					goto operator_done;
				case Variant::OP_GREATER:
					*dst = x > y;
					goto operator_done;
				case Variant::OP_GREATER_EQUAL:
					*dst = x >= y;
					goto operator_done;
				case Variant::OP_EQUAL:
					*dst = x == y;
					goto operator_done;
				case Variant::OP_NOT_EQUAL:
					*dst = x != y;
					goto operator_done;
				default:
					break;
			}
		}
		{
			bool valid;
			// evaluate reads both operands before it stores, so dst may alias either;
			// the report names the operands as they were, so their types and the
			// zero test are taken first (a failed evaluate may clear dst).
			const Variant::Type a_type = a->get_type();
			const Variant::Type b_type = b->get_type();
			const bool int_by_zero = a_type == Variant::INT && b_type == Variant::INT && b->_get_int() == 0;
			Variant::evaluate(op, *a, *b, *dst, valid);
			if (unlikely(!valid)) {
				String text;
				if (op == Variant::OP_DIVIDE || op == Variant::OP_MODULE) {
					if (int_by_zero) {
						text = op == Variant::OP_DIVIDE ? "Division by zero error in operator '/'." : "Modulo by zero error in operator '%'.";
					}
				}
				if (text.is_empty()) {
					if ((op >= Variant::OP_NEGATE && op <= Variant::OP_POSITIVE) || op == Variant::OP_NOT || op == Variant::OP_BIT_NEGATE) {
						text = "Invalid operand for unary operator '" + Variant::get_operator_name(op) + "' and " + Variant::get_type_name(a_type) + ".";
					} else {
						text = "Invalid operands '" + Variant::get_type_name(a_type) + "' and '" + Variant::get_type_name(b_type) + "' in operator '" + Variant::get_operator_name(op) + "'.";
					}
				}
				*dst = Variant();
				OVS_ERROR(text);
			}
		}
	operator_done:
		ip += 5;
		OVS_DISPATCH();
	}

	OVS_CASE(EXTENDS_TEST) {
		OVS_NEED(3);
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
		OVS_NEED(3);
		OVS_ADDR(value, 1);
		const int type = code_ptr[ip + 2];
		OVS_ADDR(dst, 3);
		*dst = int(value->get_type()) == type;
		ip += 4;
		OVS_DISPATCH();
	}

	OVS_CASE(SET) {
		OVS_NEED(3);
		OVS_ADDR(base, 1);
		OVS_ADDR(index, 2);
		OVS_ADDR(value, 3);
		bool valid;
		base->set(*index, *value, &valid);
		OVS_CHECK_ALIVE();
		if (unlikely(!valid)) {
			String key = index->get_type() == Variant::STRING ? "'" + String(*index) + "'" : "'" + index->stringify() + "' (on base: '" + base_type_text(*base) + "')";
			OVS_ERROR("Invalid set index " + key + " with value of type '" + Variant::get_type_name(value->get_type()) + "'.");
		}
		ip += 4;
		OVS_DISPATCH();
	}

	OVS_CASE(GET) {
		OVS_NEED(3);
		OVS_ADDR(base, 1);
		OVS_ADDR(index, 2);
		OVS_ADDR(dst, 3);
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
		OVS_NEED(3);
		OVS_ADDR(base, 1);
		OVS_NAME(name, 2);
		OVS_ADDR(value, 3);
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
		OVS_NEED(3);
		OVS_ADDR(base, 1);
		OVS_NAME(name, 2);
		OVS_ADDR(dst, 3);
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
		OVS_NEED(2);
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
		OVS_NEED(2);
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
		OVS_NEED(2);
		OVS_ADDR(dst, 1);
		OVS_ADDR(src, 2);
		*dst = *src;
		ip += 3;
		OVS_DISPATCH();
	}

	OVS_CASE(ASSIGN_TRUE) {
		OVS_NEED(1);
		OVS_ADDR(dst, 1);
		*dst = true;
		ip += 2;
		OVS_DISPATCH();
	}

	OVS_CASE(ASSIGN_FALSE) {
		OVS_NEED(1);
		OVS_ADDR(dst, 1);
		*dst = false;
		ip += 2;
		OVS_DISPATCH();
	}

	OVS_CASE(ASSIGN_TYPED_BUILTIN)
	OVS_CASE(ASSIGN_TYPED_NATIVE)
	OVS_CASE(ASSIGN_TYPED_SCRIPT) {
		// The type operand is the compiler's promise; the store is a plain one.
		OVS_NEED(3);
		OVS_ADDR(dst, 2);
		OVS_ADDR(src, 3);
		*dst = *src;
		ip += 4;
		OVS_DISPATCH();
	}

	OVS_CASE(CAST_TO_BUILTIN) {
		OVS_NEED(3);
		const int type = code_ptr[ip + 1];
		if (unlikely(type < 0 || type >= Variant::VARIANT_MAX)) {
			goto invalid_operand;
		}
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
		OVS_NEED(3);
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
		OVS_NEED(3);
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
		OVS_NEED(2);
		const int type = code_ptr[ip + 1];
		const int argc = code_ptr[ip + 2];
		if (unlikely(type < 0 || type >= Variant::VARIANT_MAX || argc < 0 || argc > call_size)) {
			goto invalid_operand;
		}
		OVS_NEED(3 + argc);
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
		OVS_NEED(1);
		const int argc = code_ptr[ip + 1];
		OVS_NEED(2 + argc);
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
		OVS_NEED(1);
		const int pairs = code_ptr[ip + 1];
		OVS_NEED(2 + pairs * 2);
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
		OVS_NEED(3);
		const bool store = code_ptr[ip] == OPCODE_CALL_RETURN;
		const int argc = code_ptr[ip + 1];
		if (unlikely(argc < 0 || argc > call_size)) {
			goto invalid_operand;
		}
		OVS_NEED(4 + argc);
		OVS_ADDR(base, 2);
		OVS_NAME(method, 3);
		for (int i = 0; i < argc; i++) {
			OVS_ADDR(arg, 4 + i);
			frame.call_args[i] = arg;
		}
		OVS_ADDR(dst, 4 + argc);
		Variant::CallError ce;
		frame.ip = ip;
		Variant ret = base->call(method, frame.call_args, argc, ce);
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
		OVS_NEED(2);
		const int func = code_ptr[ip + 1];
		const int argc = code_ptr[ip + 2];
		if (unlikely(func < 0 || func >= OVScriptFunctions::FUNC_MAX || argc < 0 || argc > call_size)) {
			goto invalid_operand;
		}
		OVS_NEED(3 + argc);
		for (int i = 0; i < argc; i++) {
			OVS_ADDR(arg, 3 + i);
			frame.call_args[i] = arg;
		}
		OVS_ADDR(dst, 3 + argc);
		Variant::CallError ce;
		Variant ret;
		frame.ip = ip;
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
		OVS_NEED(2);
		OVS_NAME(method, 1);
		const int argc = code_ptr[ip + 2];
		if (unlikely(argc < 0 || argc > call_size)) {
			goto invalid_operand;
		}
		OVS_NEED(3 + argc);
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
		frame.ip = ip;
		if (target) {
			ret = target->call(frame.instance, frame.call_args, argc, ce);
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
		const bool by_signal = code_ptr[ip] == OPCODE_YIELD_SIGNAL;
		Object *signal_obj = nullptr;
		StringName signal_name;
		if (by_signal) {
			OVS_NEED(2);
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
		state->ip = ip + (by_signal ? 3 : 1);
		state->line = frame.line;
		state->missing_arguments = frame.missing_arguments;
		state->instance = frame.instance;
		state->self = frame.self;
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
			saved[i] = static_cast<Variant &&>(frame.stack[i]);
			frame.stack[i] = Variant();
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
		OVS_NEED(1);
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
		OVS_NEED(1);
		ip = code_ptr[ip + 1];
		OVS_DISPATCH();
	}

	OVS_CASE(JUMP_IF) {
		OVS_NEED(2);
		OVS_ADDR(cond, 1);
		ip = cond->booleanize() ? code_ptr[ip + 2] : ip + 3;
		OVS_DISPATCH();
	}

	OVS_CASE(JUMP_IF_NOT) {
		OVS_NEED(2);
		OVS_ADDR(cond, 1);
		ip = cond->booleanize() ? ip + 3 : code_ptr[ip + 2];
		OVS_DISPATCH();
	}

	OVS_CASE(JUMP_TO_DEF_ARGUMENT) {
		if (unlikely(frame.missing_arguments < 0 || frame.missing_arguments >= default_arguments.size())) {
			goto invalid_operand;
		}
		ip = default_arguments[frame.missing_arguments];
		OVS_DISPATCH();
	}

	OVS_CASE(RETURN) {
		OVS_NEED(1);
		OVS_ADDR(value, 1);
		retvalue = *value;
		goto exit_function;
	}

	OVS_CASE(ITERATE_BEGIN)
	OVS_CASE(ITERATE) {
		OVS_NEED(4);
		const bool begin = code_ptr[ip] == OPCODE_ITERATE_BEGIN;
		OVS_ADDR(counter, 1);
		OVS_ADDR(container, 2);
		OVS_ADDR(var, 4);
		bool valid;
		const bool more = begin ? container->iter_init(*counter, valid) : container->iter_next(*counter, valid);
		OVS_CHECK_ALIVE();
		if (unlikely(!valid)) {
			OVS_ERROR("Unable to iterate on object of type '" + base_type_text(*container) + "'.");
			goto exit_function;
		}
		if (!more) {
			ip = code_ptr[ip + 3];
			OVS_DISPATCH();
		}
		Variant element = container->iter_get(*counter, valid);
		OVS_CHECK_ALIVE();
		if (unlikely(!valid)) {
			OVS_ERROR("Unable to obtain iterator object of type '" + base_type_text(*container) + "'.");
			goto exit_function;
		}
		*var = static_cast<Variant &&>(element);
		ip += 5;
		OVS_DISPATCH_AFTER_CLEANUP();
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
		OVS_NEED(1);
		frame.line = code_ptr[ip + 1];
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

invalid_operand : frame.ip = ip;
_report_error(frame, "Corrupt function code at position " + itos(ip) + ".");
goto exit_function;

owner_freed :
	// Whatever the function computed belongs to an instance that no longer exists.
	retvalue = Variant();

exit_function :
#undef OVS_ADDR
#undef OVS_NAME
#undef OVS_CHECK_ALIVE
#undef OVS_ERROR
#undef OVS_NEED
#undef OVS_DISPATCH
#undef OVS_DISPATCH_AFTER_CLEANUP
#undef OVS_CASE
	return retvalue;
}
