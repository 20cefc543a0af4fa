#pragma once

// Turns a parsed (and type-checked) script into runtime objects.
//
// compile() fills an OVScript and one OVScript per inner class: members with their
// indices and types, constants, signals, base links, then every function, including
// the implicit "_init" (and "_ready" when the class has onready members), as flat
// OVScriptFunction code for the interpreter.
//
// Code generation walks the tree recursively. Expressions return the operand address
// of their value: locals and members are addressed in place, everything else lands
// in the temporary slot of the current stack level. A binary operation whose left
// operand is a temporary compiles its right operand one level higher, so the two
// never share a slot; call arguments take consecutive levels the same way.
//
// Containers. A folded Array or Dictionary literal is one constant; each evaluation
// hands out a deep duplicate of it (or a freshly built empty one), so two
// evaluations never share storage. `const` values stay the one shared object.
//
// Line markers. Every line of a block emits OPCODE_LINE, so runtime errors name the
// line they happen on and the script debugger can stop at breakpoints and steps.
//
// Types. A runtime type naming a script of another file does not keep that script
// alive; the function using the type (or, for member types, the class's
// initializer) holds it in constant slots its code never addresses.
//
// `for x in range(...)` runs as an integer counter (64-bit, exact) without building
// the array; the iteration goes through the ordinary ITERATE protocol over an int
// count, mapped to from + index * step. Arguments that are not numbers fall back to
// calling range() itself, so the loop always yields exactly what range() returns.

#include "core/error_list.h"
#include "core/hash_map.h"
#include "core/list.h"
#include "core/map.h"
#include "core/string_name.h"
#include "core/ustring.h"
#include "core/variant.h"
#include "core/vector.h"
#include "modules/ovscript/ovscript_parser.h"

class OVScript;
class OVScriptFunction;
struct OVScriptDataType;

class OVScriptCompiler {
public:
	using Parser = OVScriptParser;

	enum {
		// Array and dictionary literals with more values than this are filled one
		// entry at a time instead of holding every value in its own stack slot.
		MAX_LITERAL_OPERANDS = 128,
		// Frames live on the native stack; a function needing more Variant slots than
		// this is refused rather than risking its callers' stack.
		MAX_FRAME_SLOTS = 16384,
	};

	// The per-function code generator state.
	struct CodeGen {
		OVScript *script = nullptr;
		const Parser::ClassNode *class_node = nullptr;
		const Parser::FunctionNode *function_node = nullptr;

		Vector<int> opcodes;
		// Local name to stack slot; a block pushes a copy and pops it at its end.
		List<Map<StringName, int>> scopes;
		Map<StringName, int> stack_identifiers;
		// Declared type of each named local, for type-enforcing stores.
		Map<StringName, Parser::DataType> local_types;
		List<Map<StringName, Parser::DataType>> type_scopes;

		HashMap<Variant, int, VariantHasher, VariantComparator> constant_map;
		// Shared containers (const values) are matched by identity, not content.
		HashMap<const void *, int> shared_constant_map;
		Vector<Variant> constants;
		HashMap<StringName, int> name_map;
		Vector<StringName> names;

		int stack_max = 0;
		int call_max = 0;
		int current_line = 0;

		void push_scope();
		void pop_scope();
		void add_local(const StringName &p_name, int p_slot, const Parser::DataType &p_type);
		void alloc_stack(int p_level);
		void alloc_call(int p_argcount);
		int get_constant_pos(const Variant &p_value, bool p_shared_identity = false);
		int get_name_pos(const StringName &p_name);
		int temp(int p_level);
		void emit(int p_word) { opcodes.push_back(p_word); }
		int position() const { return opcodes.size(); }
		void patch(int p_at, int p_value) { opcodes.write[p_at] = p_value; }
	};

	Error compile(const OVScriptParser *p_parser, OVScript *p_script, bool p_keep_state = false);

	String get_error() const { return error; }
	int get_error_line() const { return error_line; }
	int get_error_column() const { return error_column; }

private:
	const OVScriptParser *parser = nullptr;
	OVScript *main_script = nullptr;
	String source;
	String error;
	int error_line = -1;
	int error_column = -1;
	bool error_set = false;

	// Scripts made for the class nodes of this parse.
	Map<const Parser::ClassNode *, OVScript *> class_scripts;
	// Cycle detection for the class level of base classes.
	Map<OVScript *, bool> parsed_classes;

	void _set_error(const String &p_error, const Parser::Node *p_node);

	// Class level (ovscript_compiler.cpp).
	void _make_scripts(OVScript *p_script, const Parser::ClassNode *p_class, bool p_keep_state);
	Error _parse_class_level(OVScript *p_script, const Parser::ClassNode *p_class, bool p_keep_state);
	Error _parse_class_blocks(OVScript *p_script, const Parser::ClassNode *p_class, bool p_keep_state);
	Error _parse_function(OVScript *p_script, const Parser::ClassNode *p_class, const Parser::FunctionNode *p_func, bool p_for_ready = false);
	Error _parse_class_initializer(CodeGen &p_codegen, const Parser::BlockNode *p_block, int p_stack_level);
	// Scripts of other files named by member types, per class: its initializer holds
	// them (a runtime type does not keep its script alive by itself).
	Map<OVScript *, Vector<Variant>> member_type_scripts;

	// r_keep (when given) receives the scripts of other files the type names, which
	// the function using the type must keep alive.
	bool _ovtype_from_datatype(const Parser::DataType &p_datatype, OVScriptDataType &r_type, const Parser::Node *p_node, Vector<Variant> *r_keep = nullptr);
	// The script a class-kind or script-kind type names, as a constant operand.
	Variant _script_value_of(const Parser::DataType &p_datatype, const CodeGen &p_codegen) const;

	// Statements (ovscript_compiler_statements.cpp).
	Error _parse_block(CodeGen &p_codegen, const Parser::BlockNode *p_block, int p_stack_level = 0, int p_break_addr = -1, int p_continue_addr = -1);
	Error _parse_for(CodeGen &p_codegen, const Parser::ControlFlowNode *p_cf, int p_stack_level);
	Error _parse_range_for(CodeGen &p_codegen, const Parser::ControlFlowNode *p_cf, const Parser::OperatorNode *p_range, int p_stack_level);
	Error _parse_match(CodeGen &p_codegen, const Parser::ControlFlowNode *p_cf, int &r_stack_level, int p_break_addr);

	// Expressions (ovscript_compiler_expressions.cpp).
	int _parse_expression(CodeGen &p_codegen, const Parser::Node *p_expression, int p_stack_level, bool p_root = false, bool p_initializer = false, bool p_read_only = false);
	int _parse_identifier(CodeGen &p_codegen, const Parser::IdentifierNode *p_identifier, int p_stack_level, bool p_initializer);
	int _parse_constant(CodeGen &p_codegen, const Parser::ConstantNode *p_constant, int p_stack_level, bool p_read_only);
	int _parse_operator(CodeGen &p_codegen, const Parser::OperatorNode *p_op, int p_stack_level, bool p_root, bool p_initializer);
	int _parse_call(CodeGen &p_codegen, const Parser::OperatorNode *p_op, int p_stack_level, bool p_root);
	int _parse_cast(CodeGen &p_codegen, const Parser::CastNode *p_cast, int p_stack_level);
	int _parse_assign(CodeGen &p_codegen, const Parser::OperatorNode *p_op, int p_stack_level, bool p_initializer);
	int _parse_index_assign(CodeGen &p_codegen, const Parser::OperatorNode *p_op, int p_stack_level);
	int _parse_assign_right_expression(CodeGen &p_codegen, const Parser::OperatorNode *p_op, int p_stack_level, int p_current_value);
	bool _emit_typed_store(CodeGen &p_codegen, const Parser::OperatorNode *p_op, const Parser::DataType &p_target_type, int p_dst, int p_src);
	int _parse_container_literal(CodeGen &p_codegen, const Parser::Node *p_literal, int p_stack_level);
	// Compiles the arguments from p_from on at consecutive levels; false on error.
	bool _parse_arguments(CodeGen &p_codegen, const Parser::Node *const *p_args, int p_count, int p_from, int &r_stack_level, Vector<int> &r_addresses);

	// Name lookups shared by identifiers and assignments.
	bool _is_class_member_property(const CodeGen &p_codegen, const StringName &p_name) const;
	Parser::DataType _target_datatype(const CodeGen &p_codegen, const Parser::Node *p_target) const;
	bool _is_static_context(const CodeGen &p_codegen) const;
	// Index of the language global p_name, or -1.
	int _global_index(const StringName &p_name) const;
};
