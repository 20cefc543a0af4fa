// OVScriptFunction's description side (types, names, lines) and the suspended-call
// state. The interpreter loop itself is in ovscript_vm.cpp.

#include "modules/ovscript/ovscript_function.h"

#include "core/class_db.h"
#include "core/error_macros.h"
#include "core/object.h"

#include <mutex>
#include <vector>

static const char *const OPCODE_NAMES[OVScriptFunction::OPCODE_MAX] = {
#define OVSCRIPT_OPCODE_NAME(m_name, m_operands) "OPCODE_" #m_name,
	OVSCRIPT_OPCODE_LIST(OVSCRIPT_OPCODE_NAME)
#undef OVSCRIPT_OPCODE_NAME
};

const char *OVScriptFunction::get_opcode_name(int p_opcode) {
	ERR_FAIL_INDEX_V(p_opcode, OPCODE_MAX, "");
	return OPCODE_NAMES[p_opcode];
}

OVScriptClassLink *OVScriptDataType::get_script_type() const {
	if (script_id && !ObjectDB::get_instance(script_id)) {
		return nullptr; // freed: nothing can be an instance of it any more
	}
	return script_type;
}

bool OVScriptDataType::is_type(const Variant &p_variant, bool p_allow_implicit_conversion) const {
	if (!has_type) {
		return true;
	}
	switch (kind) {
		case KIND_NONE:
			return true;
		case KIND_BUILTIN: {
			Variant::Type var_type = p_variant.get_type();
			if (var_type == builtin_type) {
				return true;
			}
			if (!p_allow_implicit_conversion) {
				return false;
			}
			if (var_type == Variant::NIL) {
				return builtin_type == Variant::OBJECT;
			}
			return Variant::can_convert_strict(var_type, builtin_type);
		}
		case KIND_NATIVE: {
			if (p_variant.get_type() == Variant::NIL) {
				return true;
			}
			if (p_variant.get_type() != Variant::OBJECT) {
				return false;
			}
			Object *obj = p_variant.get_object();
			if (!obj) {
				return false;
			}
			const StringName &cls = obj->get_class_name();
			return ClassDB::is_parent_class(cls, native_type) || ClassDB::is_parent_class(cls, StringName("_" + String(native_type)));
		}
		case KIND_SCRIPT:
		case KIND_OVSCRIPT: {
			if (p_variant.get_type() == Variant::NIL) {
				return true;
			}
			if (p_variant.get_type() != Variant::OBJECT) {
				return false;
			}
			Object *obj = p_variant.get_object();
			OVScriptClassLink *script = get_script_type();
			return obj && script && script->is_class_of(obj);
		}
	}
	return false;
}

OVScriptDataType OVScriptFunction::get_argument_type(int p_index) const {
	ERR_FAIL_INDEX_V(p_index, argument_types.size(), OVScriptDataType());
	return argument_types[p_index];
}

int OVScriptFunction::instruction_length(const int *p_code, int p_size, int p_pos) {
	if (p_pos < 0 || p_pos >= p_size) {
		return 0;
	}
	const int *c = p_code + p_pos;
	int fixed = -1;
	switch (c[0]) {
#define OVSCRIPT_OPCODE_LEN(m_name, m_operands) \
	case OPCODE_##m_name:                       \
		fixed = (m_operands);                   \
		break;
		OVSCRIPT_OPCODE_LIST(OVSCRIPT_OPCODE_LEN)
#undef OVSCRIPT_OPCODE_LEN
		default:
			return 0;
	}
	if (fixed >= 0) {
		return 1 + fixed;
	}
	// Variable-length instructions: counted from their own operands.
	const int count_at = (c[0] == OPCODE_CALL_BUILT_IN || c[0] == OPCODE_CALL_SELF_BASE || c[0] == OPCODE_CONSTRUCT) ? 2 : 1;
	if (p_pos + count_at >= p_size) {
		return 0;
	}
	const int n = c[count_at];
	// Bounded so that the sums below cannot overflow; no real call comes near.
	if (n < 0 || n > p_size) {
		return 0;
	}
	switch (c[0]) {
		case OPCODE_CONSTRUCT:
			return 4 + n;
		case OPCODE_CONSTRUCT_ARRAY:
			return 3 + n;
		case OPCODE_CONSTRUCT_DICTIONARY:
			return 3 + n * 2;
		case OPCODE_CALL:
		case OPCODE_CALL_RETURN:
			return 5 + n;
		case OPCODE_CALL_BUILT_IN:
		case OPCODE_CALL_SELF_BASE:
			return 4 + n;
		default:
			return 0;
	}
}

int OVScriptFunction::get_line_at(int p_ip) const {
	int line = first_line;
	const int *c = code.ptr();
	for (int i = 0; i < code.size() && i < p_ip;) {
		if (c[i] == OPCODE_LINE && i + 1 < code.size()) {
			line = c[i + 1];
		}
		// Walk instruction by instruction: operand words may look like opcodes.
		const int len = instruction_length(c, code.size(), i);
		if (len <= 0) {
			return line;
		}
		i += len;
	}
	return line;
}

OVScriptCode::~OVScriptCode() {
	for (int i = 0; i < functions.size(); i++) {
		memdelete(functions[i]);
	}
	for (int i = 0; i < kept_constants.size(); i++) {
		memdelete(kept_constants[i]);
	}
}

void OVScriptCode::keep_constants(Map<StringName, Variant> &&p_constants) {
	// Moved, not copied: the elements (and so the pointers to them) stay where they are.
	typedef Map<StringName, Variant> ConstantMap;
	ConstantMap *kept = memnew(ConstantMap);
	*kept = static_cast<ConstantMap &&>(p_constants);
	kept_constants.push_back(kept);
}

void OVScriptCode::add_function(OVScriptFunction *p_function) {
	ERR_FAIL_NULL(p_function);
	p_function->owner_code = this;
	functions.push_back(p_function);
}

namespace {
std::mutex code_garbage_lock;
std::vector<OVScriptCode *> code_garbage;
std::atomic<bool> code_garbage_pending{ false };
} // namespace

void OVScriptCode::unreference() {
	if (refcount.fetch_sub(1, std::memory_order_acq_rel) != 1) {
		return;
	}
	if (!OVScriptFunction::is_running_scripts()) {
		memdelete(this);
		return;
	}
	// A call may still be running in this code: it goes when the last one ends.
	std::lock_guard<std::mutex> guard(code_garbage_lock);
	code_garbage.push_back(this);
	code_garbage_pending.store(true, std::memory_order_release);
}

bool OVScriptCode::has_garbage() {
	return code_garbage_pending.load(std::memory_order_acquire);
}

void OVScriptCode::collect_garbage() {
	std::vector<OVScriptCode *> dead;
	{
		std::lock_guard<std::mutex> guard(code_garbage_lock);
		dead.swap(code_garbage);
		code_garbage_pending.store(false, std::memory_order_release);
	}
	// Nothing reaches released code any more: no class maps it and no yield state
	// counts it, so new calls cannot enter it while it is deleted.
	for (OVScriptCode *code : dead) {
		memdelete(code);
	}
}

OVScriptFunctionState::~OVScriptFunctionState() {
	// The saved values are ordinary Variants owned by the vector: they are released
	// here exactly once, whether or not the state was ever resumed. They go before
	// the code they were made by.
	stack.clear();
	if (code) {
		code->unreference();
		code = nullptr;
	}
}

// True while the owner recorded at the yield lives and still carries the script
// instance it had then.
static bool state_owner_alive(ObjectID p_id, const void *p_identity) {
	if (!p_id) {
		return true;
	}
	Object *owner = ObjectDB::get_instance(p_id);
	if (!owner) {
		return false;
	}
	return !p_identity || owner->get_script_instance() == p_identity;
}

bool OVScriptFunctionState::is_valid(bool p_extended_check) const {
	if (!function) {
		return false;
	}
	if (p_extended_check && !state_owner_alive(instance_id, instance_identity)) {
		return false;
	}
	return true;
}

Variant OVScriptFunctionState::resume(const Variant &p_arg) {
	ERR_FAIL_COND_V(!function, Variant());
	if (!state_owner_alive(instance_id, instance_identity)) {
		// The owner (or the instance the call ran on) is gone: nothing of the
		// suspended call may run.
		function = nullptr;
		stack.clear();
		return Variant();
	}
	// Keep this state (and with it the chain's first state) alive while it runs: a
	// signal connection may hold the only other count and is dropped on emission.
	Ref<OVScriptFunctionState> keep(this);
	resume_value = p_arg;
	OVScriptFunction *fn = function;
	Variant::CallError err;
	Variant ret = fn->call(nullptr, nullptr, 0, err, this);
	// call() took the values and spent this state, whatever happened next.
	function = nullptr;
	resume_value = Variant();

	bool completed = true;
	if (ret.get_type() == Variant::OBJECT) {
		OVScriptFunctionState *next = Object::cast_to<OVScriptFunctionState>(ret.get_object());
		if (next && next->function == fn) {
			completed = false;
			next->first_state = first_state.is_valid() ? first_state : Ref<OVScriptFunctionState>(this);
		}
	}
	if (completed) {
		if (first_state.is_valid()) {
			Ref<OVScriptFunctionState> first = first_state;
			first_state = Ref<OVScriptFunctionState>();
			first->emit_signal("completed", ret);
		} else {
			emit_signal("completed", ret);
		}
	}
	return ret;
}

Variant OVScriptFunctionState::_signal_callback(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	Variant arg;
	r_error.error = Variant::CallError::CALL_OK;
	if (p_argcount == 0) {
		r_error.error = Variant::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
		r_error.argument = 1;
		r_error.expected = 1;
		return Variant();
	}
	if (p_argcount == 2) {
		arg = *p_args[0];
	} else if (p_argcount > 2) {
		Array extra;
		for (int i = 0; i < p_argcount - 1; i++) {
			extra.push_back(*p_args[i]);
		}
		arg = extra;
	}
	Object *last = p_args[p_argcount - 1]->get_type() == Variant::OBJECT ? p_args[p_argcount - 1]->get_object() : nullptr;
	Ref<OVScriptFunctionState> self_state = Ref<OVScriptFunctionState>(Object::cast_to<OVScriptFunctionState>(last));
	if (self_state.is_null()) {
		r_error.error = Variant::CallError::CALL_ERROR_INVALID_ARGUMENT;
		r_error.argument = p_argcount - 1;
		r_error.expected = Variant::OBJECT;
		return Variant();
	}
	return resume(arg);
}

void OVScriptFunctionState::_bind_methods() {
	ClassDB::bind_method(D_METHOD("resume", "arg"), &OVScriptFunctionState::resume, DEFVAL(Variant()));
	ClassDB::bind_method(D_METHOD("is_valid", "extended_check"), &OVScriptFunctionState::is_valid, DEFVAL(false));
	{
		MethodInfo mi;
		mi.name = "_signal_callback";
		ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "_signal_callback", &OVScriptFunctionState::_signal_callback, mi, Vector<Variant>(), false);
	}
	ADD_SIGNAL(MethodInfo("completed", PropertyInfo(Variant::NIL, "result", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NIL_IS_VARIANT)));
}
