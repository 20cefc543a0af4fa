// Expressions and assignments of the code generator.
//
// Every function here returns the operand address of the expression's value, or -1
// after recording an error. A value that needs storage is written to the temporary
// of p_stack_level and nowhere else, which is what lets callers stack operands on
// consecutive levels without clobbering each other.

#include "modules/ovscript/ovscript_compiler.h"

#include "core/class_db.h"
#include "core/error_macros.h"
#include "core/io/resource_loader.h"
#include "core/script_language.h"
#include "modules/ovscript/ovscript.h"
#include "modules/ovscript/ovscript_function.h"
#include "modules/ovscript/ovscript_language.h"

namespace {

using F = OVScriptFunction;
using Parser = OVScriptParser;
using Op = Parser::OperatorNode;

constexpr int address(F::AddressType p_type, int p_index) {
	return F::make_address(p_type, p_index);
}

// The type sits above the ADDR_BITS bits of the index; shifting those out leaves it in the low
// byte.
int address_type(int p_address) {
	return (p_address >> F::ADDR_BITS) & 0xFF;
}

// True for slots handed out by CodeGen::temp(), not for named locals, which carry
// ADDR_TYPE_STACK_VARIABLE. Callers use it to decide whether a value occupies the current level,
// so that the next operand has to go one higher.
bool is_temporary(int p_address) {
	return address_type(p_address) == F::ADDR_TYPE_STACK;
}

// Serves as an unused result operand and as the value of assignments that leave nothing to read.
// It is a valid address, unlike -1, the error value.
const int NIL_ADDRESS = address(F::ADDR_TYPE_NIL, 0);

// The Variant operator of a unary, binary or compound-assignment parse operator;
// OP_MAX for the others.
Variant::Operator variant_operator(Op::Operator p_op) {
	// A compound assignment maps to its plain operator because _parse_assign_right_expression
	// computes the new value first and the store is a separate instruction: a += b runs as OP_ADD
	// followed by an assignment. Plain assignments, calls and indexing end in the default.
	switch (p_op) {
		case Op::OP_NEG:
			return Variant::OP_NEGATE;
		case Op::OP_POS:
			return Variant::OP_POSITIVE;
		case Op::OP_NOT:
			return Variant::OP_NOT;
		case Op::OP_BIT_INVERT:
			return Variant::OP_BIT_NEGATE;
		case Op::OP_IN:
			return Variant::OP_IN;
		case Op::OP_EQUAL:
			return Variant::OP_EQUAL;
		case Op::OP_NOT_EQUAL:
			return Variant::OP_NOT_EQUAL;
		case Op::OP_LESS:
			return Variant::OP_LESS;
		case Op::OP_LESS_EQUAL:
			return Variant::OP_LESS_EQUAL;
		case Op::OP_GREATER:
			return Variant::OP_GREATER;
		case Op::OP_GREATER_EQUAL:
			return Variant::OP_GREATER_EQUAL;
		case Op::OP_ADD:
		case Op::OP_ASSIGN_ADD:
			return Variant::OP_ADD;
		case Op::OP_SUB:
		case Op::OP_ASSIGN_SUB:
			return Variant::OP_SUBTRACT;
		case Op::OP_MUL:
		case Op::OP_ASSIGN_MUL:
			return Variant::OP_MULTIPLY;
		case Op::OP_DIV:
		case Op::OP_ASSIGN_DIV:
			return Variant::OP_DIVIDE;
		case Op::OP_MOD:
		case Op::OP_ASSIGN_MOD:
			return Variant::OP_MODULE;
		case Op::OP_SHIFT_LEFT:
		case Op::OP_ASSIGN_SHIFT_LEFT:
			return Variant::OP_SHIFT_LEFT;
		case Op::OP_SHIFT_RIGHT:
		case Op::OP_ASSIGN_SHIFT_RIGHT:
			return Variant::OP_SHIFT_RIGHT;
		case Op::OP_BIT_AND:
		case Op::OP_ASSIGN_BIT_AND:
			return Variant::OP_BIT_AND;
		case Op::OP_BIT_OR:
		case Op::OP_ASSIGN_BIT_OR:
			return Variant::OP_BIT_OR;
		case Op::OP_BIT_XOR:
		case Op::OP_ASSIGN_BIT_XOR:
			return Variant::OP_BIT_XOR;
		default:
			return Variant::OP_MAX;
	}
}

bool is_unary(Op::Operator p_op) {
	// Operators that reach the general path of _parse_operator and are not listed here are taken
	// as binary, so a new unary operator has to be added to this test too.
	return p_op == Op::OP_NEG || p_op == Op::OP_POS || p_op == Op::OP_NOT || p_op == Op::OP_BIT_INVERT;
}

bool is_assignment(Op::Operator p_op) {
	// The range test relies on the enum order: the compound assignments must stay between
	// OP_ASSIGN and OP_ASSIGN_BIT_XOR. OP_INIT_ASSIGN is tested by itself.
	return p_op == Op::OP_INIT_ASSIGN || (p_op >= Op::OP_ASSIGN && p_op <= Op::OP_ASSIGN_BIT_XOR);
}

// Operators whose result never hands out a part of an operand: a container
// constant used there needs no private copy.
bool result_is_independent(Op::Operator p_op) {
	// Comparisons and 'in' produce a bool. By contrast, [[1]] + [] could hand the constant's inner
	// array to the script, so OP_ADD is not included. The second test relies on the enum order
	// from OP_EQUAL to OP_GREATER_EQUAL.
	return p_op == Op::OP_IN || (p_op >= Op::OP_EQUAL && p_op <= Op::OP_GREATER_EQUAL);
}

bool is_container(const Variant &p_value) {
	return p_value.get_type() == Variant::ARRAY || p_value.get_type() == Variant::DICTIONARY;
}

// A container holding no other container: reading an element of it cannot reach
// shared storage.
bool is_flat_container(const Variant &p_value) {
	// Looking one level deep is enough: [1, 2] passes, while [1, [2]] fails at its second element.
	// A value that is no container gives false.
	if (p_value.get_type() == Variant::ARRAY) {
		const Array a = p_value;
		for (int i = 0; i < a.size(); i++) {
			if (is_container(a[i])) {
				return false;
			}
		}
		return true;
	}
	if (p_value.get_type() == Variant::DICTIONARY) {
		const Dictionary d = p_value;
		const Array keys = d.keys();
		for (int i = 0; i < keys.size(); i++) {
			if (is_container(keys[i]) || is_container(d[keys[i]])) {
				return false;
			}
		}
		return true;
	}
	return false;
}

bool is_flat_constant(const Parser::Node *p_node) {
	// Lets _parse_operator index a literal such as [10, 20][i] in place, without duplicating it
	// first.
	return p_node->type == Parser::Node::TYPE_CONSTANT && is_flat_container(static_cast<const Parser::ConstantNode *>(p_node)->value);
}

} // namespace

// ---------------------------------------------------------------------------
// Lookups

bool OVScriptCompiler::_is_static_context(const CodeGen &p_codegen) const {
	// Implicit functions have no function node and count as instance code.
	return p_codegen.function_node && p_codegen.function_node->_static;
}

int OVScriptCompiler::_global_index(const StringName &p_name) const {
	const OVScriptLanguage *language = OVScriptLanguage::get_singleton();
	if (!language) {
		return -1;
	}
	const int *index = language->get_global_map().getptr(p_name);
	return index ? *index : -1;
}

bool OVScriptCompiler::_is_class_member_property(const CodeGen &p_codegen, const StringName &p_name) const {
	if (p_codegen.stack_identifiers.has(p_name)) {
		return false; // a local shadows it
	}
	// native is set on the script that extends an engine class directly, so the walk follows the
	// bases to that script and lets ClassDB decide there.
	for (const OVScript *scr = p_codegen.script; scr; scr = scr->_base) {
		if (scr->native.is_valid()) {
			return ClassDB::has_property(scr->native->get_name(), p_name);
		}
	}
	return false;
}

Parser::DataType OVScriptCompiler::_target_datatype(const CodeGen &p_codegen, const Parser::Node *p_target) const {
	// A datatype set on the node wins. Targets other than identifiers have no declaration to look
	// up here, so they get what the node says, even if that is untyped.
	const Parser::DataType declared = p_target->get_datatype();
	if (declared.has_type || p_target->type != Parser::Node::TYPE_IDENTIFIER) {
		return declared;
	}
	// Without a type pass on this node, the declaration tells.
	const StringName &name = static_cast<const Parser::IdentifierNode *>(p_target)->name;
	if (p_codegen.stack_identifiers.has(name)) {
		const Parser::DataType *t = p_codegen.local_types.getptr(name);
		// A local hides a member of its name, so the search stops here even when the local has no
		// type. Going on could enforce the member's type on the local's slot.
		return t ? *t : Parser::DataType();
	}
	// Follows bases that are classes of this same parse. A base of another kind ends the walk, and
	// a name not found by then counts as untyped.
	for (const Parser::ClassNode *c = p_codegen.class_node; c; c = c->base_type.kind == Parser::DataType::CLASS ? c->base_type.class_type : nullptr) {
		for (int i = 0; i < c->variables.size(); i++) {
			if (c->variables[i].identifier == name) {
				return c->variables[i].data_type;
			}
		}
	}
	return Parser::DataType();
}

// ---------------------------------------------------------------------------
// Leaves

int OVScriptCompiler::_parse_identifier(CodeGen &p_codegen, const Parser::IdentifierNode *p_identifier, int p_stack_level, bool p_initializer) {
	const StringName &name = p_identifier->name;
	const bool is_static = _is_static_context(p_codegen);

	// Member initializers address members directly, even where an argument of
	// "_init" has the member's name.
	if (!p_initializer) {
		// Names resolve from the innermost meaning outwards: local, engine property, script
		// member, constant, language global, global script class. The order decides what hides
		// what, so moving a step changes the meaning of scripts.
		const int *slot = p_codegen.stack_identifiers.getptr(name);
		if (slot) {
			return address(F::ADDR_TYPE_STACK_VARIABLE, *slot);
		}
	}

	// An engine property has no slot among the script's members, so it is fetched into a
	// temporary; script members below are addressed in place.
	if (!is_static && _is_class_member_property(p_codegen, name)) {
		const int dst = p_codegen.temp(p_stack_level);
		p_codegen.emit(F::OPCODE_GET_MEMBER);
		p_codegen.emit(p_codegen.get_name_pos(name));
		p_codegen.emit(dst);
		return dst;
	}

	// Static functions have no instance to read, so the property and member steps are skipped. A
	// member's name then goes on to the constants and globals, and ends as not found if nothing
	// else bears it.
	if (!is_static) {
		const OVScript::MemberInfo *member = p_codegen.script->member_indices.getptr(name);
		if (member) {
			return address(F::ADDR_TYPE_MEMBER, member->index);
		}
	}

	// The outer loop goes from the class to the classes enclosing it, the inner one along the
	// bases of the current one. An inherited constant therefore wins over one of the enclosing
	// class with the same name.
	for (const OVScript *owner = p_codegen.script; owner; owner = owner->_owner) {
		const OVScriptNativeClass *native = nullptr;
		for (const OVScript *scr = owner; scr; scr = scr->_base) {
			if (scr->constants.has(name)) {
				// The operand holds the position of the name, not the value, so the constant takes
				// no slot in the function's own constants.
				return address(F::ADDR_TYPE_CLASS_CONSTANT, p_codegen.get_name_pos(name));
			}
			if (scr->native.is_valid()) {
				native = scr->native.ptr();
			}
		}
		if (native) {
			bool found = false;
			// An engine constant is an integer known now, so it is copied into the function's
			// constants. It is tried after the script constants of the whole base chain, which can
			// therefore hide it.
			const int value = ClassDB::get_integer_constant(native->get_name(), name, &found);
			if (found) {
				return address(F::ADDR_TYPE_LOCAL_CONSTANT, p_codegen.get_constant_pos(value));
			}
		}
	}

	const int global = _global_index(name);
	if (global >= 0) {
		return address(F::ADDR_TYPE_GLOBAL, global);
	}

	if (ScriptServer::is_global_class(name)) {
		const String path = ScriptServer::get_global_class_path(name);
		// Loading the file being compiled would lead back to this same script, so its own global
		// name is refused before load() is called.
		if (path == source || (main_script && path == main_script->get_path())) {
			_set_error("Using own name in class file is not allowed (creates a cyclic reference)", p_identifier);
			return -1;
		}
		Ref<Resource> res = ResourceLoader::load(path);
		if (res.is_null()) {
			_set_error("Can't load global class " + String(name) + ", cyclic reference?", p_identifier);
			return -1;
		}
		// The reference stored as a constant keeps the loaded resource alive along with the
		// function.
		return address(F::ADDR_TYPE_LOCAL_CONSTANT, p_codegen.get_constant_pos(res));
	}

	_set_error("Identifier not found: " + String(name), p_identifier);
	return -1;
}

int OVScriptCompiler::_parse_constant(CodeGen &p_codegen, const Parser::ConstantNode *p_constant, int p_stack_level, bool p_read_only) {
	const Variant &value = p_constant->value;
	if (!is_container(value)) {
		return address(F::ADDR_TYPE_LOCAL_CONSTANT, p_codegen.get_constant_pos(value));
	}
	// fresh_copy marks a literal, its absence a const value. A literal that is just read can skip
	// the copy and is then matched by content, since get_constant_pos gets false for it: two such
	// [1, 2] use one slot.
	if (!p_constant->fresh_copy || p_read_only) {
		// A const value is the one shared object, matched by identity.
		return address(F::ADDR_TYPE_LOCAL_CONSTANT, p_codegen.get_constant_pos(value, p_constant->fresh_copy == false));
	}
	// A literal: every evaluation gets a container of its own.
	const int dst = p_codegen.temp(p_stack_level);
	// An empty literal is built anew by the construct instruction with a count of 0, which needs
	// neither a constant slot nor a call.
	const bool empty = value.get_type() == Variant::ARRAY ? Array(value).empty() : Dictionary(value).empty();
	if (empty) {
		p_codegen.emit(value.get_type() == Variant::ARRAY ? F::OPCODE_CONSTRUCT_ARRAY : F::OPCODE_CONSTRUCT_DICTIONARY);
		p_codegen.emit(0);
		p_codegen.emit(dst);
		return dst;
	}
	// The words match what _parse_call emits: opcode, argument count, base, name, arguments,
	// destination. The base is the constant itself, and the argument true asks for a deep
	// duplicate, so nested containers are not shared either.
	p_codegen.alloc_call(1);
	p_codegen.emit(F::OPCODE_CALL_RETURN);
	p_codegen.emit(1);
	p_codegen.emit(address(F::ADDR_TYPE_LOCAL_CONSTANT, p_codegen.get_constant_pos(value)));
	p_codegen.emit(p_codegen.get_name_pos("duplicate"));
	p_codegen.emit(address(F::ADDR_TYPE_LOCAL_CONSTANT, p_codegen.get_constant_pos(true)));
	p_codegen.emit(dst);
	return dst;
}

// ---------------------------------------------------------------------------
// Dispatch

int OVScriptCompiler::_parse_expression(CodeGen &p_codegen, const Parser::Node *p_expression, int p_stack_level, bool p_root, bool p_initializer, bool p_read_only) {
	// Once an error is recorded nothing more is compiled; the -1 makes the callers unwind.
	if (error_set) {
		return -1;
	}
	switch (p_expression->type) {
		case Parser::Node::TYPE_IDENTIFIER:
			return _parse_identifier(p_codegen, static_cast<const Parser::IdentifierNode *>(p_expression), p_stack_level, p_initializer);
		case Parser::Node::TYPE_CONSTANT:
			return _parse_constant(p_codegen, static_cast<const Parser::ConstantNode *>(p_expression), p_stack_level, p_read_only);
		case Parser::Node::TYPE_SELF:
			// A bare call in a static function does not come through here: _parse_call turns its
			// callee into the class itself.
			if (_is_static_context(p_codegen)) {
				_set_error("'self' not present in static function!", p_expression);
				return -1;
			}
			return address(F::ADDR_TYPE_SELF, 0);
		case Parser::Node::TYPE_ARRAY:
		case Parser::Node::TYPE_DICTIONARY:
			return _parse_container_literal(p_codegen, p_expression, p_stack_level);
		case Parser::Node::TYPE_OPERATOR:
			return _parse_operator(p_codegen, static_cast<const Parser::OperatorNode *>(p_expression), p_stack_level, p_root, p_initializer);
		case Parser::Node::TYPE_CAST:
			return _parse_cast(p_codegen, static_cast<const Parser::CastNode *>(p_expression), p_stack_level);
		default:
			_set_error("Bug in bytecode compiler, unexpected node in parse tree while parsing expression.", p_expression);
			return -1;
	}
}

int OVScriptCompiler::_parse_container_literal(CodeGen &p_codegen, const Parser::Node *p_literal, int p_stack_level) {
	const bool is_array = p_literal->type == Parser::Node::TYPE_ARRAY;
	// The elements, or keys and values in turn.
	const Parser::Node *const *operands = nullptr;
	int operand_count = 0;
	Vector<const Parser::Node *> pairs;
	if (is_array) {
		const Parser::ArrayNode *an = static_cast<const Parser::ArrayNode *>(p_literal);
		operands = an->elements.ptr();
		operand_count = an->elements.size();
	} else {
		const Parser::DictionaryNode *dn = static_cast<const Parser::DictionaryNode *>(p_literal);
		// Keys sit at even positions and values at odd ones, which the size() / 2 and the step of
		// 2 below rely on.
		for (int i = 0; i < dn->elements.size(); i++) {
			pairs.push_back(dn->elements[i].key);
			pairs.push_back(dn->elements[i].value);
		}
		operands = pairs.ptr();
		operand_count = pairs.size();
	}
	const int dst = p_codegen.temp(p_stack_level);
	// The limit counts operands, so an array of 128 elements or a dictionary of 64 pairs is built
	// by one instruction, while 65 pairs make 130 operands and are filled entry by entry.
	if (operand_count <= MAX_LITERAL_OPERANDS) {
		// The first temporary operand lands in the same slot as dst, since both start at
		// p_stack_level. The construct instruction therefore has to read its operands before it
		// writes the result.
		int slevel = p_stack_level;
		Vector<int> values;
		if (!_parse_arguments(p_codegen, operands, operand_count, 0, slevel, values)) {
			return -1;
		}
		p_codegen.emit(is_array ? F::OPCODE_CONSTRUCT_ARRAY : F::OPCODE_CONSTRUCT_DICTIONARY);
		p_codegen.emit(is_array ? values.size() : values.size() / 2);
		for (int i = 0; i < values.size(); i++) {
			p_codegen.emit(values[i]);
		}
		p_codegen.emit(dst);
		return dst;
	}
	// A long literal fills an empty container one entry at a time, so its values
	// do not each hold a stack slot of the frame.
	p_codegen.emit(is_array ? F::OPCODE_CONSTRUCT_ARRAY : F::OPCODE_CONSTRUCT_DICTIONARY);
	p_codegen.emit(0);
	p_codegen.emit(dst);
	const int step = is_array ? 1 : 2;
	for (int i = 0; i < operand_count; i += step) {
		// dst holds the growing container from here on, so entries are evaluated one level higher.
		// Starting each entry at that same level lets them reuse the same slots.
		int slevel = p_stack_level + 1;
		p_codegen.alloc_stack(slevel);
		Vector<int> values;
		if (!_parse_arguments(p_codegen, operands + i, step, 0, slevel, values)) {
			return -1;
		}
		if (is_array) {
			p_codegen.alloc_call(1);
			p_codegen.emit(F::OPCODE_CALL);
			p_codegen.emit(1);
			p_codegen.emit(dst);
			p_codegen.emit(p_codegen.get_name_pos("append"));
			p_codegen.emit(values[0]);
			// The result of append is not wanted, so it goes to the nil address.
			p_codegen.emit(NIL_ADDRESS);
		} else {
			p_codegen.emit(F::OPCODE_SET);
			p_codegen.emit(dst);
			p_codegen.emit(values[0]);
			p_codegen.emit(values[1]);
		}
	}
	return dst;
}

bool OVScriptCompiler::_parse_arguments(CodeGen &p_codegen, const Parser::Node *const *p_args, int p_count, int p_from, int &r_stack_level, Vector<int> &r_addresses) {
	for (int i = p_from; i < p_count; i++) {
		// p_from skips the leading entries of a call node: 1 for a constructor, built-in or parent
		// call, 2 where a base and a name come first.
		const int a = _parse_expression(p_codegen, p_args[i], r_stack_level);
		if (a < 0) {
			return false;
		}
		// A local, member or constant is addressed in place and uses no level. In f(a, b + c, d *
		// e) at level 4, with a a local, a takes none, b + c gets 4, d * e gets 5, and
		// r_stack_level ends at 6.
		if (is_temporary(a)) {
			r_stack_level++;
			p_codegen.alloc_stack(r_stack_level);
		}
		r_addresses.push_back(a);
	}
	return true;
}

// ---------------------------------------------------------------------------
// Operators

int OVScriptCompiler::_parse_operator(CodeGen &p_codegen, const Parser::OperatorNode *p_op, int p_stack_level, bool p_root, bool p_initializer) {
	const Parser::NodeSeq<Parser::Node *> &args = p_op->arguments;
	switch (p_op->op) {
		case Op::OP_CALL:
			return _parse_call(p_codegen, p_op, p_stack_level, p_root);

		case Op::OP_PARENT_CALL: {
			if (args.size() < 1 || args[0]->type != Parser::Node::TYPE_IDENTIFIER) {
				_set_error("Attempt to call a non-identifier.", p_op);
				return -1;
			}
			int slevel = p_stack_level;
			Vector<int> values;
			if (!_parse_arguments(p_codegen, args.ptr(), args.size(), 1, slevel, values)) {
				return -1;
			}
			// dst reuses the level of the first temporary argument: the arguments are spent once
			// the call is made, and the caller expects the result at p_stack_level.
			const int dst = p_codegen.temp(p_stack_level);
			p_codegen.alloc_call(values.size());
			p_codegen.emit(F::OPCODE_CALL_SELF_BASE);
			p_codegen.emit(p_codegen.get_name_pos(static_cast<const Parser::IdentifierNode *>(args[0])->name));
			p_codegen.emit(values.size());
			for (int i = 0; i < values.size(); i++) {
				p_codegen.emit(values[i]);
			}
			p_codegen.emit(dst);
			return dst;
		}

		case Op::OP_YIELD: {
			if (args.size() == 0) {
				p_codegen.emit(F::OPCODE_YIELD);
			} else {
				int slevel = p_stack_level;
				Vector<int> values;
				if (!_parse_arguments(p_codegen, args.ptr(), args.size(), 0, slevel, values)) {
					return -1;
				}
				if (values.size() != 2) {
					_set_error("Parser bug: invalid yield arguments.", p_op);
					return -1;
				}
				p_codegen.emit(F::OPCODE_YIELD_SIGNAL);
				p_codegen.emit(values[0]);
				p_codegen.emit(values[1]);
			}
			// The value the function is resumed with.
			const int dst = p_codegen.temp(p_stack_level);
			p_codegen.emit(F::OPCODE_YIELD_RESUME);
			p_codegen.emit(dst);
			return dst;
		}

		case Op::OP_IS:
		case Op::OP_IS_BUILTIN: {
			if (args.size() != 2) {
				_set_error("Parser bug: invalid 'is' test.", p_op);
				return -1;
			}
			const int value = _parse_expression(p_codegen, args[0], p_stack_level);
			if (value < 0) {
				return -1;
			}
			// The tested value stays live while the type operand is evaluated, so a temporary
			// pushes that operand up one level. The builtin form has no second expression and
			// writes the type number straight into the code.
			const int slevel = is_temporary(value) ? p_stack_level + 1 : p_stack_level;
			if (p_op->op == Op::OP_IS_BUILTIN) {
				if (args[1]->type != Parser::Node::TYPE_TYPE) {
					_set_error("Parser bug: invalid 'is' test.", p_op);
					return -1;
				}
				const int dst = p_codegen.temp(p_stack_level);
				p_codegen.emit(F::OPCODE_IS_BUILTIN);
				p_codegen.emit(value);
				p_codegen.emit(int(static_cast<const Parser::TypeNode *>(args[1])->vtype));
				p_codegen.emit(dst);
				return dst;
			}
			p_codegen.alloc_stack(slevel);
			const int type = _parse_expression(p_codegen, args[1], slevel);
			if (type < 0) {
				return -1;
			}
			const int dst = p_codegen.temp(p_stack_level);
			p_codegen.emit(F::OPCODE_EXTENDS_TEST);
			p_codegen.emit(value);
			p_codegen.emit(type);
			p_codegen.emit(dst);
			return dst;
		}

		case Op::OP_INDEX:
		case Op::OP_INDEX_NAMED: {
			if (args.size() != 2) {
				_set_error("Parser bug: invalid index.", p_op);
				return -1;
			}
			const bool named = p_op->op == Op::OP_INDEX_NAMED;
			if (named && args[1]->type != Parser::Node::TYPE_IDENTIFIER) {
				_set_error("Parser bug: invalid index.", p_op);
				return -1;
			}
			if (named && args[0]->type == Parser::Node::TYPE_SELF && !_is_static_context(p_codegen)) {
				// self.member without a getter is the member itself.
				const StringName &member = static_cast<const Parser::IdentifierNode *>(args[1])->name;
				// A member that has a getter is not taken directly and falls through to GET_NAMED
				// on self.
				const OVScript::MemberInfo *info = p_codegen.script->member_indices.getptr(member);
				if (info && info->getter == StringName()) {
					return address(F::ADDR_TYPE_MEMBER, info->index);
				}
			}
			// A flat literal can be indexed in place, because none of its elements is a container
			// the script could change. [[1], [2]][i] is not flat and is duplicated, or else the
			// inner array handed out would be part of the constant.
			const int base = _parse_expression(p_codegen, args[0], p_stack_level, false, false, is_flat_constant(args[0]));
			if (base < 0) {
				return -1;
			}
			int slevel = is_temporary(base) ? p_stack_level + 1 : p_stack_level;
			p_codegen.alloc_stack(slevel);
			int index = 0;
			bool as_name = named;
			StringName name;
			if (named) {
				name = static_cast<const Parser::IdentifierNode *>(args[1])->name;
			} else if (args[1]->type == Parser::Node::TYPE_CONSTANT && static_cast<const Parser::ConstantNode *>(args[1])->value.get_type() == Variant::STRING) {
				// A constant string key is compiled as a name, so d["x"] and d.x give the same
				// GET_NAMED instruction.
				as_name = true;
				name = StringName(String(static_cast<const Parser::ConstantNode *>(args[1])->value));
			} else {
				// The key serves for the lookup alone, hence the read-only flag: a literal array
				// used as a key is not duplicated.
				index = _parse_expression(p_codegen, args[1], slevel, false, false, true);
				if (index < 0) {
					return -1;
				}
			}
			const int dst = p_codegen.temp(p_stack_level);
			p_codegen.emit(as_name ? F::OPCODE_GET_NAMED : F::OPCODE_GET);
			p_codegen.emit(base);
			// This word is a position in the name table for GET_NAMED but an operand address for
			// GET.
			p_codegen.emit(as_name ? p_codegen.get_name_pos(name) : index);
			p_codegen.emit(dst);
			return dst;
		}

		case Op::OP_AND:
		case Op::OP_OR: {
			if (args.size() != 2) {
				_set_error("Parser bug: invalid logic operator.", p_op);
				return -1;
			}
			const bool is_and = p_op->op == Op::OP_AND;
			// Layout for 'a and b': jump to the false part if a is false, the same for b, store
			// true, jump to the end; the false part stores false. 'or' swaps the jump condition
			// and the two stored values. b is not evaluated when a settles the result, and the
			// result is a bool, not one of the operands.
			const F::Opcode jump = is_and ? F::OPCODE_JUMP_IF_NOT : F::OPCODE_JUMP_IF;
			Vector<int> short_jumps;
			for (int i = 0; i < 2; i++) {
				// Both operands use the same level, as the jump has consumed the first value
				// before the second one is computed.
				const int operand = _parse_expression(p_codegen, args[i], p_stack_level);
				if (operand < 0) {
					return -1;
				}
				p_codegen.emit(jump);
				p_codegen.emit(operand);
				// The target is not known yet, so a 0 is written and its position kept for
				// patch().
				short_jumps.push_back(p_codegen.position());
				p_codegen.emit(0);
			}
			const int dst = p_codegen.temp(p_stack_level);
			p_codegen.emit(is_and ? F::OPCODE_ASSIGN_TRUE : F::OPCODE_ASSIGN_FALSE);
			p_codegen.emit(dst);
			p_codegen.emit(F::OPCODE_JUMP);
			const int end_jump = p_codegen.position();
			p_codegen.emit(0);
			for (int i = 0; i < short_jumps.size(); i++) {
				p_codegen.patch(short_jumps[i], p_codegen.position());
			}
			p_codegen.emit(is_and ? F::OPCODE_ASSIGN_FALSE : F::OPCODE_ASSIGN_TRUE);
			p_codegen.emit(dst);
			p_codegen.patch(end_jump, p_codegen.position());
			return dst;
		}

		case Op::OP_TERNARY_IF: {
			if (args.size() != 3) {
				_set_error("Parser bug: invalid ternary operator.", p_op);
				return -1;
			}
			const int cond = _parse_expression(p_codegen, args[0], p_stack_level);
			if (cond < 0) {
				return -1;
			}
			p_codegen.emit(F::OPCODE_JUMP_IF_NOT);
			p_codegen.emit(cond);
			const int else_jump = p_codegen.position();
			p_codegen.emit(0);
			const int dst = p_codegen.temp(p_stack_level);
			// Both branches use the level of dst: the jump has consumed the condition, and one
			// branch runs, not both, so the slots cannot clash. For a temporary the ASSIGN copies
			// the slot onto itself; it is needed for branches that are locals, members or
			// constants.
			const int when_true = _parse_expression(p_codegen, args[1], p_stack_level);
			if (when_true < 0) {
				return -1;
			}
			p_codegen.emit(F::OPCODE_ASSIGN);
			p_codegen.emit(dst);
			p_codegen.emit(when_true);
			p_codegen.emit(F::OPCODE_JUMP);
			const int end_jump = p_codegen.position();
			p_codegen.emit(0);
			p_codegen.patch(else_jump, p_codegen.position());
			const int when_false = _parse_expression(p_codegen, args[2], p_stack_level);
			if (when_false < 0) {
				return -1;
			}
			p_codegen.emit(F::OPCODE_ASSIGN);
			p_codegen.emit(dst);
			p_codegen.emit(when_false);
			p_codegen.patch(end_jump, p_codegen.position());
			return dst;
		}

		default:
			break;
	}

	// Checked before variant_operator, which would map += to a plain addition and compute a value
	// without storing it.
	if (is_assignment(p_op->op)) {
		return _parse_assign(p_codegen, p_op, p_stack_level, p_initializer);
	}

	const Variant::Operator vop = variant_operator(p_op->op);
	if (vop == Variant::OP_MAX) {
		_set_error("Bug in bytecode compiler, unexpected operator #" + itos(p_op->op) + " in parse tree while parsing expression.", p_op);
		return -1;
	}
	const bool independent = result_is_independent(p_op->op);
	if (is_unary(p_op->op)) {
		if (args.size() != 1) {
			_set_error("Parser bug: invalid unary operator.", p_op);
			return -1;
		}
		const int a = _parse_expression(p_codegen, args[0], p_stack_level);
		if (a < 0) {
			return -1;
		}
		const int dst = p_codegen.temp(p_stack_level);
		p_codegen.emit(F::OPCODE_OPERATOR);
		p_codegen.emit(vop);
		// OPERATOR has a fixed shape with two operands, so a unary operator passes its operand
		// twice.
		p_codegen.emit(a);
		p_codegen.emit(a);
		p_codegen.emit(dst);
		return dst;
	}
	if (args.size() != 2) {
		_set_error("Parser bug: invalid binary operator.", p_op);
		return -1;
	}
	// For comparisons and 'in', container literals on both sides are read in place; for the other
	// operators they are duplicated first.
	const int a = _parse_expression(p_codegen, args[0], p_stack_level, false, false, independent);
	if (a < 0) {
		return -1;
	}
	const int slevel = is_temporary(a) ? p_stack_level + 1 : p_stack_level;
	p_codegen.alloc_stack(slevel);
	const int b = _parse_expression(p_codegen, args[1], slevel, false, false, independent);
	if (b < 0) {
		return -1;
	}
	// dst is the slot of a when a is a temporary, and b then sits one level higher: in x * y + z *
	// w at level 2, x * y is in slot 2, z * w in slot 3, and the sum goes back to 2.
	const int dst = p_codegen.temp(p_stack_level);
	p_codegen.emit(F::OPCODE_OPERATOR);
	p_codegen.emit(vop);
	p_codegen.emit(a);
	p_codegen.emit(b);
	p_codegen.emit(dst);
	return dst;
}

int OVScriptCompiler::_parse_call(CodeGen &p_codegen, const Parser::OperatorNode *p_op, int p_stack_level, bool p_root) {
	const Parser::NodeSeq<Parser::Node *> &args = p_op->arguments;
	if (args.size() < 1) {
		_set_error("Parser bug: invalid call.", p_op);
		return -1;
	}
	const Parser::Node *callee = args[0];
	int slevel = p_stack_level;
	Vector<int> values;

	// Constructors and built-in functions are identified by a number in the code, so their
	// instructions carry neither a base nor a name.
	if (callee->type == Parser::Node::TYPE_TYPE || callee->type == Parser::Node::TYPE_BUILT_IN_FUNCTION) {
		if (!_parse_arguments(p_codegen, args.ptr(), args.size(), 1, slevel, values)) {
			return -1;
		}
		const int dst = p_codegen.temp(p_stack_level);
		p_codegen.alloc_call(values.size());
		if (callee->type == Parser::Node::TYPE_TYPE) {
			p_codegen.emit(F::OPCODE_CONSTRUCT);
			p_codegen.emit(int(static_cast<const Parser::TypeNode *>(callee)->vtype));
		} else {
			p_codegen.emit(F::OPCODE_CALL_BUILT_IN);
			p_codegen.emit(int(static_cast<const Parser::BuiltInFunctionNode *>(callee)->function));
		}
		p_codegen.emit(values.size());
		for (int i = 0; i < values.size(); i++) {
			p_codegen.emit(values[i]);
		}
		p_codegen.emit(dst);
		return dst;
	}

	if (args.size() < 2 || args[1]->type != Parser::Node::TYPE_IDENTIFIER) {
		_set_error("Attempt to call a non-identifier.", p_op);
		return -1;
	}
	int base;
	if (callee->type == Parser::Node::TYPE_SELF) {
		// A bare name(...): the instance, or the class itself in a static function.
		base = _is_static_context(p_codegen) ? address(F::ADDR_TYPE_CLASS, 0) : address(F::ADDR_TYPE_SELF, 0);
	} else {
		base = _parse_expression(p_codegen, callee, slevel);
		if (base < 0) {
			return -1;
		}
		// A computed base, as in get_a().b(x + y), stays live until the call, so the arguments
		// start one level above it.
		if (is_temporary(base)) {
			slevel++;
			p_codegen.alloc_stack(slevel);
		}
	}
	if (!_parse_arguments(p_codegen, args.ptr(), args.size(), 2, slevel, values)) {
		return -1;
	}
	const int dst = p_codegen.temp(p_stack_level);
	p_codegen.alloc_call(values.size());
	// p_root chooses the form for a call whose value is not used. dst is emitted for both opcodes,
	// so the two instructions have the same length.
	p_codegen.emit(p_root ? F::OPCODE_CALL : F::OPCODE_CALL_RETURN);
	p_codegen.emit(values.size());
	p_codegen.emit(base);
	p_codegen.emit(p_codegen.get_name_pos(static_cast<const Parser::IdentifierNode *>(args[1])->name));
	for (int i = 0; i < values.size(); i++) {
		p_codegen.emit(values[i]);
	}
	p_codegen.emit(dst);
	return dst;
}

int OVScriptCompiler::_parse_cast(CodeGen &p_codegen, const Parser::CastNode *p_cast, int p_stack_level) {
	const int src = _parse_expression(p_codegen, p_cast->source_node, p_stack_level);
	if (src < 0) {
		return -1;
	}
	const Parser::DataType &type = p_cast->cast_type;
	const int dst = p_codegen.temp(p_stack_level);
	switch (type.kind) {
		case Parser::DataType::BUILTIN:
			p_codegen.emit(F::OPCODE_CAST_TO_BUILTIN);
			p_codegen.emit(int(type.builtin_type));
			break;
		case Parser::DataType::NATIVE: {
			// The engine class is named by its entry among the language's globals, so a class
			// without one cannot be a cast target.
			const int global = _global_index(type.native_type);
			if (global < 0) {
				_set_error("Invalid native class type '" + String(type.native_type) + "'.", p_cast);
				return -1;
			}
			p_codegen.emit(F::OPCODE_CAST_TO_NATIVE);
			p_codegen.emit(address(F::ADDR_TYPE_GLOBAL, global));
		} break;
		case Parser::DataType::SCRIPT:
		case Parser::DataType::OVSCRIPT:
		case Parser::DataType::CLASS: {
			const Variant script = _script_value_of(type, p_codegen);
			if (script.get_type() == Variant::NIL) {
				_set_error("Parser bug: unresolved data type.", p_cast);
				return -1;
			}
			p_codegen.emit(F::OPCODE_CAST_TO_SCRIPT);
			p_codegen.emit(address(F::ADDR_TYPE_LOCAL_CONSTANT, p_codegen.get_constant_pos(script)));
		} break;
		default:
			_set_error("Parser bug: unresolved data type.", p_cast);
			return -1;
	}
	// The order is type, source, destination here, but type, destination, source in
	// _emit_typed_store.
	p_codegen.emit(src);
	p_codegen.emit(dst);
	return dst;
}

// ---------------------------------------------------------------------------
// Assignments

int OVScriptCompiler::_parse_assign_right_expression(CodeGen &p_codegen, const Parser::OperatorNode *p_op, int p_stack_level, int p_current_value) {
	// Plain assignments return the address of the value itself and emit no operation, so
	// p_current_value is not looked at and callers may pass 0.
	if (p_op->op == Op::OP_ASSIGN || p_op->op == Op::OP_INIT_ASSIGN) {
		return _parse_expression(p_codegen, p_op->arguments[1], p_stack_level);
	}
	const Variant::Operator vop = variant_operator(p_op->op);
	if (vop == Variant::OP_MAX) {
		_set_error("Bug in bytecode compiler, unexpected operator #" + itos(p_op->op) + " in parse tree while parsing expression.", p_op);
		return -1;
	}
	// When the current value was fetched into this level's temporary, the right side must go one
	// higher; a local or member is addressed in place and leaves the level free. For position += a
	// * b, position is in slot n, a * b in n + 1, and the sum returns to n.
	const int slevel = p_current_value == p_codegen.temp(p_stack_level) ? p_stack_level + 1 : p_stack_level;
	p_codegen.alloc_stack(slevel);
	const int value = _parse_expression(p_codegen, p_op->arguments[1], slevel);
	if (value < 0) {
		return -1;
	}
	const int dst = p_codegen.temp(p_stack_level);
	p_codegen.emit(F::OPCODE_OPERATOR);
	p_codegen.emit(vop);
	// The current value is the left operand, which matters for operators such as -= and /=.
	p_codegen.emit(p_current_value);
	p_codegen.emit(value);
	p_codegen.emit(dst);
	return dst;
}

// Emits opcode, type, destination and source. The type word is a type number for builtins, a
// global address for engine classes and a constant address for scripts. A false result means that
// an error was recorded.
bool OVScriptCompiler::_emit_typed_store(CodeGen &p_codegen, const Parser::OperatorNode *p_op, const Parser::DataType &p_target_type, int p_dst, int p_src) {
	switch (p_target_type.kind) {
		case Parser::DataType::BUILTIN:
			p_codegen.emit(F::OPCODE_ASSIGN_TYPED_BUILTIN);
			p_codegen.emit(int(p_target_type.builtin_type));
			break;
		case Parser::DataType::NATIVE: {
			const int global = _global_index(p_target_type.native_type);
			if (global < 0) {
				_set_error("Invalid native class type '" + String(p_target_type.native_type) + "'.", p_op);
				return false;
			}
			p_codegen.emit(F::OPCODE_ASSIGN_TYPED_NATIVE);
			p_codegen.emit(address(F::ADDR_TYPE_GLOBAL, global));
		} break;
		case Parser::DataType::SCRIPT:
		case Parser::DataType::OVSCRIPT:
		case Parser::DataType::CLASS: {
			const Variant script = _script_value_of(p_target_type, p_codegen);
			p_codegen.emit(F::OPCODE_ASSIGN_TYPED_SCRIPT);
			p_codegen.emit(address(F::ADDR_TYPE_LOCAL_CONSTANT, p_codegen.get_constant_pos(script)));
		} break;
		default:
			// A type kind without a typed store is printed as an error and stored unchecked; this
			// does not fail the compile.
			ERR_PRINT("Compiler bug: unresolved assign.");
			p_codegen.emit(F::OPCODE_ASSIGN);
			p_codegen.emit(p_dst);
			p_codegen.emit(p_src);
			return true;
	}
	p_codegen.emit(p_dst);
	p_codegen.emit(p_src);
	return true;
}

int OVScriptCompiler::_parse_assign(CodeGen &p_codegen, const Parser::OperatorNode *p_op, int p_stack_level, bool p_initializer) {
	if (p_op->arguments.size() != 2) {
		_set_error("Parser bug: invalid assignment.", p_op);
		return -1;
	}
	const Parser::Node *target = p_op->arguments[0];
	const bool compound = p_op->op != Op::OP_ASSIGN && p_op->op != Op::OP_INIT_ASSIGN;
	const bool initializer = p_initializer || p_op->op == Op::OP_INIT_ASSIGN;

	if (target->type == Parser::Node::TYPE_OPERATOR) {
		const Op::Operator top = static_cast<const Parser::OperatorNode *>(target)->op;
		// Indexed targets may need the values that contain them written back as well, so they have
		// a method of their own.
		if (top == Op::OP_INDEX || top == Op::OP_INDEX_NAMED) {
			return _parse_index_assign(p_codegen, p_op, p_stack_level);
		}
		_set_error("Can't assign to an expression", p_op);
		return -1;
	}
	if (target->type != Parser::Node::TYPE_IDENTIFIER) {
		_set_error("Can't assign to constant", p_op);
		return -1;
	}
	const StringName &name = static_cast<const Parser::IdentifierNode *>(target)->name;

	if (!initializer && !_is_static_context(p_codegen) && _is_class_member_property(p_codegen, name)) {
		// A property of the engine class: read and written through the class registry.
		int current = 0;
		int slevel = p_stack_level;
		// The property is fetched before the right side is compiled, so current holds its value
		// from before that expression runs.
		if (compound) {
			current = p_codegen.temp(slevel);
			p_codegen.emit(F::OPCODE_GET_MEMBER);
			p_codegen.emit(p_codegen.get_name_pos(name));
			p_codegen.emit(current);
		}
		const int value = _parse_assign_right_expression(p_codegen, p_op, slevel, current);
		if (value < 0) {
			return -1;
		}
		p_codegen.emit(F::OPCODE_SET_MEMBER);
		p_codegen.emit(p_codegen.get_name_pos(name));
		p_codegen.emit(value);
		return NIL_ADDRESS;
	}

	// The target is compiled for its address, not its value: locals and script members give a slot
	// that can be written. With initializer set, locals are passed over, so the store goes to the
	// member.
	const int dst = _parse_expression(p_codegen, target, p_stack_level, false, initializer);
	if (dst < 0) {
		return -1;
	}
	const int kind = address_type(dst);
	// A temporary is refused too, since a value stored there would be lost.
	if (kind != F::ADDR_TYPE_STACK_VARIABLE && kind != F::ADDR_TYPE_MEMBER) {
		// Constants, globals and classes are read-only storage shared by every caller.
		_set_error("Can't assign a new value to a constant.", p_op);
		return -1;
	}
	const int value = _parse_assign_right_expression(p_codegen, p_op, p_stack_level, dst);
	if (value < 0) {
		return -1;
	}
	const Parser::DataType target_type = _target_datatype(p_codegen, target);
	// The typed store is used if the target has a type and the assignment node has none. A node
	// that carries a type gets the plain store, as does an untyped target.
	if (target_type.has_type && !p_op->datatype.has_type) {
		if (!_emit_typed_store(p_codegen, p_op, target_type, dst, value)) {
			return -1;
		}
	} else {
		p_codegen.emit(F::OPCODE_ASSIGN);
		p_codegen.emit(dst);
		p_codegen.emit(value);
	}
	return dst;
}

int OVScriptCompiler::_parse_index_assign(CodeGen &p_codegen, const Parser::OperatorNode *p_op, int p_stack_level) {
	const bool compound = p_op->op != Op::OP_ASSIGN && p_op->op != Op::OP_INIT_ASSIGN;

	// The chain from the base outwards: a.b[c].d gives [a.b, a.b[c], a.b[c].d].
	Vector<const Parser::OperatorNode *> chain;
	const Parser::Node *base_node = p_op->arguments[0];
	while (base_node->type == Parser::Node::TYPE_OPERATOR) {
		const Parser::OperatorNode *level = static_cast<const Parser::OperatorNode *>(base_node);
		// Another operator, such as the call in f().x = 1, ends the chain and becomes the base
		// expression.
		if (level->op != Op::OP_INDEX && level->op != Op::OP_INDEX_NAMED) {
			break;
		}
		if (level->arguments.size() != 2 || (level->op == Op::OP_INDEX_NAMED && level->arguments[1]->type != Parser::Node::TYPE_IDENTIFIER)) {
			_set_error("Parser bug: invalid index.", level);
			return -1;
		}
		// The tree nests from the outermost access inwards, so inserting at the front yields the
		// order in which the values have to be fetched.
		chain.insert(0, level);
		base_node = level->arguments[0];
	}

	int slevel = p_stack_level;
	int prev;
	StringName native_property;
	if (base_node->type == Parser::Node::TYPE_IDENTIFIER && !_is_static_context(p_codegen) && _is_class_member_property(p_codegen, static_cast<const Parser::IdentifierNode *>(base_node)->name)) {
		// position.x = 5: the property is a copy, written back at the end.
		native_property = static_cast<const Parser::IdentifierNode *>(base_node)->name;
		// slevel still equals p_stack_level here, and the final SET_MEMBER relies on that to find
		// the copy.
		prev = p_codegen.temp(slevel++);
		p_codegen.alloc_stack(slevel);
		p_codegen.emit(F::OPCODE_GET_MEMBER);
		p_codegen.emit(p_codegen.get_name_pos(native_property));
		p_codegen.emit(prev);
	} else {
		prev = _parse_expression(p_codegen, base_node, slevel);
		if (prev < 0) {
			return -1;
		}
		if (is_temporary(prev)) {
			slevel++;
			p_codegen.alloc_stack(slevel);
		}
	}

	// One record per intermediate fetch: value was read from base under key and has to be stored
	// back there. key is a name position or an operand address, depending on named.
	struct WriteBack {
		bool named;
		int base;
		int key;
		int value;
	};
	Vector<WriteBack> write_backs;

	// With a and c as locals, a.b[c].d = 5 becomes t0 = a.b, t1 = t0[c], t1.d = 5, then the
	// write-backs t0[c] = t1 and a.b = t0. The last level is set, not fetched, unless the
	// assignment is compound.
	for (int i = 0; i < chain.size(); i++) {
		const Parser::OperatorNode *level = chain[i];
		const bool named = level->op == Op::OP_INDEX_NAMED;
		int key;
		if (named) {
			key = p_codegen.get_name_pos(static_cast<const Parser::IdentifierNode *>(level->arguments[1])->name);
		} else {
			// The key expression runs once; the write-back reuses this address, so a temporary key
			// keeps its slot by raising slevel.
			key = _parse_expression(p_codegen, level->arguments[1], slevel);
			if (key < 0) {
				return -1;
			}
			if (is_temporary(key)) {
				slevel++;
				p_codegen.alloc_stack(slevel);
			}
		}
		const bool last = i == chain.size() - 1;
		if (!last) {
			const int value = p_codegen.temp(slevel++);
			p_codegen.alloc_stack(slevel);
			p_codegen.emit(named ? F::OPCODE_GET_NAMED : F::OPCODE_GET);
			p_codegen.emit(prev);
			p_codegen.emit(key);
			p_codegen.emit(value);
			write_backs.push_back({ named, prev, key, value });
			prev = value;
			continue;
		}
		int current = 0;
		// For a[i] += 1 the old element is fetched into the slot of slevel.
		// _parse_assign_right_expression recognises that slot and puts the right side one higher.
		if (compound) {
			current = p_codegen.temp(slevel);
			p_codegen.emit(named ? F::OPCODE_GET_NAMED : F::OPCODE_GET);
			p_codegen.emit(prev);
			p_codegen.emit(key);
			p_codegen.emit(current);
		}
		const int value = _parse_assign_right_expression(p_codegen, p_op, slevel, current);
		if (value < 0) {
			return -1;
		}
		p_codegen.emit(named ? F::OPCODE_SET_NAMED : F::OPCODE_SET);
		p_codegen.emit(prev);
		p_codegen.emit(key);
		p_codegen.emit(value);
	}

	// Value types held in containers or properties are copies: store each updated
	// level back into its parent, the deepest first.
	for (int i = write_backs.size() - 1; i >= 0; i--) {
		// Going backwards, a parent is stored after its changed child was put into it; the other
		// way round it would carry the old child upwards.
		const WriteBack &wb = write_backs[i];
		p_codegen.emit(wb.named ? F::OPCODE_SET_NAMED : F::OPCODE_SET);
		p_codegen.emit(wb.base);
		p_codegen.emit(wb.key);
		p_codegen.emit(wb.value);
	}
	// Written last, when the copy in the first slot has received the changes made below it.
	// position.x = 5 is thus GET_MEMBER, SET_NAMED and SET_MEMBER.
	if (native_property != StringName()) {
		p_codegen.emit(F::OPCODE_SET_MEMBER);
		p_codegen.emit(p_codegen.get_name_pos(native_property));
		p_codegen.emit(p_codegen.temp(p_stack_level));
	}
	return NIL_ADDRESS;
}
