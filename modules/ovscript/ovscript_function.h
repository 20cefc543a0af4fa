#pragma once

// A compiled script function and the interpreter that runs it.
//
// Code is a flat array of 32-bit words: an opcode word followed by its operands
// (the list in ovscript_opcodes.h). Most operands are addresses, an address type in
// the high byte and an index in the low 24 bits, decoded inline by the interpreter.
// The frame of a call (stack_size Variants, then call_size argument pointers) lives
// on the native stack for the call's duration; a yield moves the Variants out into
// an OVScriptFunctionState, which owns them until it is resumed (once) or dropped.
//
// The function knows its script class and the instance it runs on only through the
// two small link types below, which the language runtime fills in; this keeps the
// interpreter free of the class and instance machinery.

#include <atomic>

#include "core/map.h"
#include "core/reference.h"
#include "core/string_name.h"
#include "core/variant.h"
#include "core/vector.h"
#include "modules/ovscript/ovscript_opcodes.h"

class Object;
class OVScriptFunction;
class OVScriptFunctionState;

// The functions of one compile of a class. A reload replaces a class's functions
// while calls may still run in the old ones or yield states wait to resume them.
// The class holds one count on its current generation and each yield state one on
// its function's; when the last count goes, the generation is deleted at once if
// no thread is inside a script call, else kept until the last such call returns
// (calls take no count of their own, which would cost two atomic operations per
// call).
class OVScriptCode {
	std::atomic<uint32_t> refcount{ 1 };
	Vector<OVScriptFunction *> functions;
	Vector<Vector<Variant>> kept_values;
	Vector<Map<StringName, Variant> *> kept_constants;

public:
	void add_function(OVScriptFunction *p_function);
	// Keeps the storage of a member array that a reload replaced: a running call may
	// still hold pointers into it (a pending destination, call arguments).
	void keep_values(const Vector<Variant> &p_values) { kept_values.push_back(p_values); }
	// The same for a class's constants, which running code addresses in place.
	void keep_constants(Map<StringName, Variant> &&p_constants);
	void reference() { refcount.fetch_add(1, std::memory_order_relaxed); }
	// Drops a count; the last one deletes the functions and the generation.
	void unreference();
	int get_function_count() const { return functions.size(); }

	// Released generations waiting for the running calls to end.
	static bool has_garbage();
	static void collect_garbage();

	OVScriptCode() {}
	// Only unreference() deletes a generation.
	~OVScriptCode();
	OVScriptCode(const OVScriptCode &) = delete;
	OVScriptCode &operator=(const OVScriptCode &) = delete;
};

// The interpreter's view of a script class.
class OVScriptClassLink {
public:
	virtual ~OVScriptClassLink() {}
	// The constant named p_name in this class, its bases, then the enclosing classes;
	// null when there is none. The value lives as long as the class.
	virtual const Variant *find_constant(const StringName &p_name) const = 0;
	virtual OVScriptClassLink *get_base_class_link() const = 0;
	// The function of that name declared by this class itself, or null.
	virtual OVScriptFunction *get_declared_function(const StringName &p_name) const = 0;
	// The native class the outermost base extends (empty when none).
	virtual StringName get_native_base_name() const = 0;
	// True when the object runs an instance of this class or of a class derived from it.
	virtual bool is_class_of(const Object *p_object) const = 0;
	// The counted object that keeps the class alive (held by yield states).
	virtual Reference *get_class_reference() = 0;
	virtual String get_source_path() const = 0;
};

// The interpreter's view of a running instance: its owner, class and member slots.
struct OVScriptInstanceLink {
	Object *owner = nullptr;
	OVScriptClassLink *script = nullptr;
	Vector<Variant> members;
};

// Resolves the class operands of 'is' and of typed stores: a script class object to
// its link, a native class object to the class name. Installed by the runtime.
// Also gives calls on objects that run a script of this language a direct way to
// the script's functions (null: such calls go through Object::call).
struct OVScriptClassResolver {
	OVScriptClassLink *(*script_class_of)(Object *p_object) = nullptr;
	StringName (*native_class_of)(Object *p_object) = nullptr;
	// The direct_call_tag of this language's script instances, whose direct_call_data
	// is then their OVScriptInstanceLink (null: no instance is called directly).
	const void *instance_tag = nullptr;
};

// Runtime type of an argument, member or return value.
struct OVScriptDataType {
	enum Kind {
		KIND_NONE,
		KIND_BUILTIN,
		KIND_NATIVE,
		KIND_SCRIPT,
		KIND_OVSCRIPT,
	};
	bool has_type = false;
	Kind kind = KIND_NONE;
	Variant::Type builtin_type = Variant::NIL;
	StringName native_type;
	// The script of the script kinds. The type does not keep it alive (types of
	// scripts naming each other would never be freed): script_id, when set, is the
	// script's object id, and the script is only reached while that object exists.
	OVScriptClassLink *script_type = nullptr;
	ObjectID script_id = 0;

	// script_type while its object lives, else null.
	OVScriptClassLink *get_script_type() const;
	bool is_type(const Variant &p_variant, bool p_allow_implicit_conversion = false) const;
};

class OVScriptFunction {
public:
	enum Opcode {
#define OVSCRIPT_OPCODE_ENUM(m_name, m_operands) OPCODE_##m_name,
		OVSCRIPT_OPCODE_LIST(OVSCRIPT_OPCODE_ENUM)
#undef OVSCRIPT_OPCODE_ENUM
			OPCODE_MAX
	};

	enum AddressType {
		ADDR_TYPE_SELF = 0,
		ADDR_TYPE_CLASS = 1,
		ADDR_TYPE_MEMBER = 2,
		ADDR_TYPE_CLASS_CONSTANT = 3,
		ADDR_TYPE_LOCAL_CONSTANT = 4,
		ADDR_TYPE_STACK = 5,
		ADDR_TYPE_STACK_VARIABLE = 6,
		ADDR_TYPE_GLOBAL = 7,
		ADDR_TYPE_NAMED_GLOBAL = 8,
		ADDR_TYPE_NIL = 9,
	};

	enum {
		ADDR_BITS = 24,
		ADDR_MASK = (1 << ADDR_BITS) - 1,
		ADDR_TYPE_MASK = ~ADDR_MASK,
	};

	static constexpr int make_address(AddressType p_type, int p_index) {
		return (int(p_type) << ADDR_BITS) | (p_index & ADDR_MASK);
	}
	static const char *get_opcode_name(int p_opcode);
	// Words taken by the instruction at p_pos, operands included; 0 when the opcode
	// is unknown or its operand count is missing or negative.
	static int instruction_length(const int *p_code, int p_size, int p_pos);

	// The depth of nested script calls on a thread at which a call is refused as a
	// runaway recursion instead of overflowing the native stack.
	static constexpr int DEFAULT_MAX_CALL_DEPTH = 1024;
	static void set_max_call_depth(int p_depth);
	static int get_max_call_depth();
	// True while some thread is inside a script call.
	static bool is_running_scripts();

	// Forgets every method lookup the call sites remember (see CallCache). The runtime
	// calls it whenever what a lookup could find may have changed: a compile, which
	// replaces a class's functions and base, and the destruction of a class, whose
	// address a new one may take.
	static void invalidate_call_caches();

	// The language's global array (native classes, singletons, global constants).
	static void set_globals(const Variant *p_globals, int p_count);
	static void set_class_resolver(const OVScriptClassResolver &p_resolver);

	// Compiled content; filled by the compiler (and by tests), then left unchanged.
	StringName name;
	String source;
	int first_line = 0;
	OVScriptClassLink *script = nullptr;
	Vector<int> code;
	Vector<Variant> constants;
	Vector<StringName> global_names;
	Vector<int> default_arguments;
	int argument_count = 0;
	Vector<OVScriptDataType> argument_types;
	OVScriptDataType return_type;
	int stack_size = 0;
	int call_size = 0;
	bool is_static = false;
	int rpc_mode = 0;
	// The generation that owns this function; null for functions owned directly
	// (tests). Calls and yield states keep it alive while they use the code.
	OVScriptCode *owner_code = nullptr;

	const StringName &get_name() const {
		return name;
	}
	const String &get_source() const {
		return source;
	}
	int get_default_argument_count() const {
		return default_arguments.size() > 0 ? default_arguments.size() - 1 : 0;
	}
	int get_argument_count() const {
		return argument_count;
	}
	OVScriptDataType get_argument_type(int p_index) const;
	// The line of the LINE marker that precedes the code position p_ip.
	int get_line_at(int p_ip) const;

	// Runs the function on p_instance (null for a static call). With p_state the call
	// resumes a suspended frame, which the state hands over (and so is spent).
	Variant call(OVScriptInstanceLink *p_instance, const Variant **p_args, int p_argcount, Variant::CallError &r_error, OVScriptFunctionState *p_state = nullptr);

	// The state of one running call (defined by the interpreter).
	struct Frame;

	OVScriptFunction() {}
	~OVScriptFunction();
	OVScriptFunction(const OVScriptFunction &) = delete;
	OVScriptFunction &operator=(const OVScriptFunction &) = delete;

private:
	friend class OVScriptFunctionState;

	// The code as the interpreter runs it, made before the first run once the code
	// has been checked: the same words, with the opcode of each frequent operator
	// replaced by an opcode of its own beyond OPCODE_MAX (one dispatch instead of
	// two). Positions are those of 'code'. Null until then, or for unsound code.
	mutable int *exec_code = nullptr;
	// -1 - (first bad position) once the code was found unsound, else 0.
	mutable int code_error = 0;
	// Set with exec_code when no argument has a type: calls then copy the arguments
	// without a test per argument.
	mutable std::atomic<bool> untyped_arguments{ false };
	// The last method lookup of calls by each global name (defined by the
	// interpreter), one per entry of global_names, in exec_code's block after the code.
	struct CallCache;
	CallCache *_call_caches(const int *p_exec) const;
	// The first position at which the code is unsound, or -1.
	int _check_code() const;
	const int *_prepare_code() const;

	enum IterateStep {
		ITERATE_STEP_NEXT,
		ITERATE_STEP_DONE,
		ITERATE_STEP_FAILED,
	};

	// call() from a calling script function. p_self, when not null, is a value of the
	// caller's that stays unchanged until the call returns: the callee uses it as its
	// self when it holds the callee's owner as the callee would.
	Variant _call(OVScriptInstanceLink *p_instance, const Variant **p_args, int p_argcount, Variant::CallError &r_error, OVScriptFunctionState *p_state, Variant *p_self);
	// The script function a call by the global name p_name reaches on an instance of
	// p_class (null: none, the call goes to the object); remembered per name.
	OVScriptFunction *_find_method(const OVScriptClassLink *p_class, int p_name) const;
	OVScriptFunction *_find_method_slow(const OVScriptClassLink *p_class, int p_name, uint64_t p_epoch) const;
	static void _call_native_fallback(Object *p_object, const StringName &p_method, const Variant **p_args, int p_argcount, Variant &r_ret, Variant::CallError &r_error);
	void _leave_call(Frame &p_frame);
	void _report_error(const Frame &p_frame, const String &p_message) const;
	static void _append_through_temporary(Variant *p_string, const Variant *p_piece, Variant *p_temp);
	void _operator_slow(Frame &p_frame, int p_op, const Variant *p_a, const Variant *p_b, Variant *p_dst) const;
	IterateStep _iterate_slow(Frame &p_frame, bool p_begin, Variant *p_counter, const Variant *p_container, Variant *p_var) const;
};

// A function suspended at a yield. It owns the frame's values, gives them back to the
// interpreter on resume, and can be resumed once.
class OVScriptFunctionState : public Reference {
	OVCLASS(OVScriptFunctionState, Reference);

	friend class OVScriptFunction;

	OVScriptFunction *function = nullptr;
	int ip = 0;
	int line = 0;
	Vector<Variant> stack;
	Variant self;
	Ref<Reference> script_ref;
	ObjectID instance_id = 0;
	OVScriptInstanceLink *instance = nullptr;
	// The script instance the owner carried at the yield: a resume after it was
	// replaced or destroyed must not touch the instance link.
	const void *instance_identity = nullptr;
	OVScriptCode *code = nullptr;
	int missing_arguments = 0;
	Variant resume_value;
	Ref<OVScriptFunctionState> first_state;

	Variant _signal_callback(const Variant **p_args, int p_argcount, Variant::CallError &r_error);

protected:
	static void _bind_methods();

public:
	bool is_valid(bool p_extended_check = false) const;
	Variant resume(const Variant &p_arg = Variant());

	OVScriptFunctionState() {}
	~OVScriptFunctionState();
};
