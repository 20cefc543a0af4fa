// The class level of the compiler: scripts for every class of the parse, their
// members, constants, signals and bases, then the functions of each class.

#include "modules/ovscript/ovscript_compiler.h"

#include "core/class_db.h"
#include "core/error_macros.h"
#include "modules/ovscript/ovscript.h"
#include "modules/ovscript/ovscript_function.h"
#include "modules/ovscript/ovscript_language.h"

namespace {

using F = OVScriptFunction;
using Parser = OVScriptParser;

// The property a member's runtime type describes (for members that are not exported).
PropertyInfo property_of(const OVScriptDataType &p_type, const StringName &p_name) {
	PropertyInfo info;
	info.name = p_name;
	if (p_type.has_type) {
		switch (p_type.kind) {
			case OVScriptDataType::KIND_BUILTIN:
				info.type = p_type.builtin_type;
				break;
			case OVScriptDataType::KIND_NATIVE:
				info.type = Variant::OBJECT;
				info.class_name = p_type.native_type;
				break;
			case OVScriptDataType::KIND_SCRIPT:
			case OVScriptDataType::KIND_OVSCRIPT: {
				info.type = Variant::OBJECT;
				// A script type is described as an object whose class name is the script's
				// instance base type. Where the cast does not yield an OVScript, class_name stays
				// empty.
				const OVScript *script = dynamic_cast<const OVScript *>(p_type.get_script_type());
				if (script) {
					info.class_name = script->get_instance_base_type();
				}
			} break;
			default:
				break;
		}
	}
	info.usage = PROPERTY_USAGE_SCRIPT_VARIABLE;
	return info;
}

// Equal constants share a slot, but the hash comparison calls 0.0 and -0.0 equal
// (in floats, vectors and containers alike), and 1 / -0.0 is not 1 / 0.0. Values
// holding floats must also print the same to share.
bool same_constant(const Variant &p_a, const Variant &p_b) {
	// get_constant_pos settles equal content through its map or hash_compare; this breaks the tie.
	// The listed types return true at once, while the rest, floats and containers included, pay
	// for a text comparison.
	switch (p_a.get_type()) {
		case Variant::NIL:
		case Variant::BOOL:
		case Variant::INT:
		case Variant::STRING:
		case Variant::NODE_PATH:
		case Variant::_RID:
		case Variant::OBJECT:
		case Variant::POOL_BYTE_ARRAY:
		case Variant::POOL_INT_ARRAY:
		case Variant::POOL_STRING_ARRAY:
			return true;
		default:
			return p_a.stringify() == p_b.stringify();
	}
}

} // namespace

// ---------------------------------------------------------------------------
// CodeGen

void OVScriptCompiler::CodeGen::push_scope() {
	// Copies of both maps are saved, so whatever a block declares or hides is undone by
	// pop_scope(). The two lists must grow and shrink together, since pop_scope() tests just the
	// first for being empty.
	scopes.push_back(stack_identifiers);
	type_scopes.push_back(local_types);
}

void OVScriptCompiler::CodeGen::pop_scope() {
	ERR_FAIL_COND(scopes.empty());
	stack_identifiers = scopes.back()->get();
	scopes.pop_back();
	local_types = type_scopes.back()->get();
	type_scopes.pop_back();
}

void OVScriptCompiler::CodeGen::add_local(const StringName &p_name, int p_slot, const Parser::DataType &p_type) {
	stack_identifiers[p_name] = p_slot;
	local_types[p_name] = p_type;
}

// Levels are zero-based while stack_max is a count, so touching level 3 raises stack_max to at
// least 4. It does not shrink again: the final value is the function's stack size.
void OVScriptCompiler::CodeGen::alloc_stack(int p_level) {
	if (p_level >= stack_max) {
		stack_max = p_level + 1;
	}
}

// Tracks the widest single call, not a sum: calls of 2, 5 and 3 arguments leave call_max at 5.
void OVScriptCompiler::CodeGen::alloc_call(int p_argcount) {
	if (p_argcount > call_max) {
		call_max = p_argcount;
	}
}

// Reserves the slot as well as naming it, so an address obtained here lies within stack_max. The
// ADDR_TYPE_STACK tag sets a temporary apart from a named local, which is addressed as
// ADDR_TYPE_STACK_VARIABLE.
int OVScriptCompiler::CodeGen::temp(int p_level) {
	alloc_stack(p_level);
	return F::make_address(F::ADDR_TYPE_STACK, p_level);
}

int OVScriptCompiler::CodeGen::get_constant_pos(const Variant &p_value, bool p_shared_identity) {
	// Arrays and dictionaries are handles, so the copy made here for the id still points at the
	// storage of p_value. The caller must pass one of these two types.
	if (p_shared_identity) {
		const void *id = p_value.get_type() == Variant::ARRAY ? Array(p_value).id() : Dictionary(p_value).id();
		const int *pos = shared_constant_map.getptr(id);
		if (pos) {
			return *pos;
		}
		shared_constant_map.set(id, constants.size());
		constants.push_back(p_value);
		return constants.size() - 1;
	}
	// Worked case: 0.0 takes slot 0 and the map entry. A following -0.0 finds that entry, fails
	// same_constant, finds nothing in the scan and is pushed as slot 1. The map keeps pointing at
	// slot 0, so a later -0.0 is found by the scan and returns 1.
	const int *pos = constant_map.getptr(p_value);
	if (pos && same_constant(constants[*pos], p_value)) {
		return *pos;
	}
	if (pos) {
		// Equal but not the same (0.0 and -0.0): a slot of its own.
		for (int i = 0; i < constants.size(); i++) {
			if (constants[i].get_type() == p_value.get_type() && same_constant(constants[i], p_value) && constants[i].hash_compare(p_value)) {
				return i;
			}
		}
	} else {
		constant_map.set(p_value, constants.size());
	}
	constants.push_back(p_value);
	return constants.size() - 1;
}

int OVScriptCompiler::CodeGen::get_name_pos(const StringName &p_name) {
	const int *pos = name_map.getptr(p_name);
	if (pos) {
		return *pos;
	}
	name_map.set(p_name, names.size());
	names.push_back(p_name);
	return names.size() - 1;
}

// ---------------------------------------------------------------------------
// Errors and types

void OVScriptCompiler::_set_error(const String &p_error, const Parser::Node *p_node) {
	// The first error wins: failures that follow from it while the recursion unwinds would hide
	// the cause.
	if (error_set) {
		return;
	}
	error = p_error;
	error_line = p_node ? p_node->line : 0;
	error_column = p_node ? p_node->column : 0;
	error_set = true;
}

bool OVScriptCompiler::_ovtype_from_datatype(const Parser::DataType &p_datatype, OVScriptDataType &r_type, const Parser::Node *p_node, Vector<Variant> *r_keep) {
	// Resetting first makes an untyped datatype a success that yields a default OVScriptDataType,
	// not an error.
	r_type = OVScriptDataType();
	if (!p_datatype.has_type) {
		return true;
	}
	r_type.has_type = true;
	switch (p_datatype.kind) {
		case Parser::DataType::BUILTIN:
			r_type.kind = OVScriptDataType::KIND_BUILTIN;
			r_type.builtin_type = p_datatype.builtin_type;
			return true;
		case Parser::DataType::NATIVE:
			r_type.kind = OVScriptDataType::KIND_NATIVE;
			r_type.native_type = p_datatype.native_type;
			return true;
		case Parser::DataType::SCRIPT:
		case Parser::DataType::OVSCRIPT: {
			r_type.kind = p_datatype.kind == Parser::DataType::SCRIPT ? OVScriptDataType::KIND_SCRIPT : OVScriptDataType::KIND_OVSCRIPT;
			OVScript *script = Object::cast_to<OVScript>(p_datatype.script_type.ptr());
			r_type.script_type = script;
			if (script) {
				r_type.script_id = script->get_instance_id();
				// A script made for this parse can also arrive as a script reference instead of a
				// class node, so it is looked up by pointer. It is left out of r_keep; a script
				// from elsewhere is pushed as a Variant, which holds a reference.
				bool same_file = false;
				for (const Map<const Parser::ClassNode *, OVScript *>::Element *E = class_scripts.front(); E && !same_file; E = E->next()) {
					same_file = E->get() == script;
				}
				if (r_keep && !same_file) {
					r_keep->push_back(Variant(script));
				}
				r_type.native_type = script->get_instance_base_type();
			}
			return true;
		}
		case Parser::DataType::CLASS: {
			// _make_scripts registers the whole class tree before types are converted, so a
			// missing entry means the node belongs to no class of this parse.
			OVScript *const *script = class_scripts.getptr(p_datatype.class_type);
			if (!script) {
				_set_error("Parser bug: converting unresolved type.", p_node);
				return false;
			}
			r_type.kind = OVScriptDataType::KIND_OVSCRIPT;
			r_type.script_type = *script;
			r_type.script_id = (*script)->get_instance_id();
			r_type.native_type = (*script)->get_instance_base_type();
			return true;
		}
		default:
			_set_error("Parser bug: converting unresolved type.", p_node);
			return false;
	}
}

Variant OVScriptCompiler::_script_value_of(const Parser::DataType &p_datatype, const CodeGen &p_codegen) const {
	const OVScript *script = nullptr;
	// A null Variant from here means that the type could not be resolved, which _parse_cast turns
	// into an error.
	if (p_datatype.kind == Parser::DataType::CLASS) {
		OVScript *const *found = class_scripts.getptr(p_datatype.class_type);
		script = found ? *found : nullptr;
	} else {
		script = Object::cast_to<OVScript>(p_datatype.script_type.ptr());
		if (!script && p_datatype.script_type.is_valid()) {
			return Variant(p_datatype.script_type.ptr());
		}
	}
	if (!script) {
		return Variant();
	}
	// A function of a class that names that class itself would keep it alive for
	// ever through its own constants.
	if (script == p_codegen.script) {
		return Variant::from_object_uncounted(script);
	}
	return Variant(const_cast<OVScript *>(script));
}

// ---------------------------------------------------------------------------
// Scripts and class level

void OVScriptCompiler::_make_scripts(OVScript *p_script, const Parser::ClassNode *p_class, bool p_keep_state) {
	// Scripts for the whole tree exist before a class level is read, so a class can name one
	// declared later as its base or as a member type.
	class_scripts[p_class] = p_script;

	p_script->native = Ref<OVScriptNativeClass>();
	p_script->base = Ref<OVScript>();
	p_script->_base = nullptr;
	p_script->members.clear();
	p_script->constants.clear();
	p_script->member_indices.clear();
	p_script->member_info.clear();
	p_script->_signals.clear();
	p_script->initializer = nullptr;
	p_script->tool = p_class->tool;
	p_script->name = p_class->name;

	Map<StringName, Ref<OVScript>> old_subclasses;
	// The copy holds references to the old inner scripts while subclasses is emptied. With
	// p_keep_state an inner class of the same name gets its old object back, so pointers to it
	// held elsewhere still reach the recompiled class.
	if (p_keep_state) {
		old_subclasses = p_script->subclasses;
	}
	p_script->subclasses.clear();

	for (int i = 0; i < p_class->subclasses.size(); i++) {
		const Parser::ClassNode *sub = p_class->subclasses[i];
		Ref<OVScript> subclass;
		const Ref<OVScript> *old = old_subclasses.getptr(sub->name);
		if (old) {
			subclass = *old;
		} else {
			subclass.instance();
		}
		subclass->_owner = p_script;
		p_script->subclasses.insert(sub->name, subclass);
		_make_scripts(subclass.ptr(), sub, p_keep_state);
	}
}

Error OVScriptCompiler::_parse_class_level(OVScript *p_script, const Parser::ClassNode *p_class, bool p_keep_state) {
	// Three states: no entry means untouched, false means in progress, true means done. Finding
	// false means that the recursion through base classes came back to where it started.
	bool *state = parsed_classes.getptr(p_script);
	if (state) {
		if (!*state) {
			// Reached again while its own base chain is being resolved.
			_set_error("Cyclic class reference for '" + String(p_class->name) + "'.", p_class);
			return ERR_PARSE_ERROR;
		}
		return OK; // parsed already, as the base of another class
	}
	parsed_classes[p_script] = false;

	p_script->tool = p_class->tool;
	p_script->name = p_class->name;

	const Parser::DataType &base_type = p_class->base_type;
	switch (base_type.kind) {
		case Parser::DataType::NATIVE: {
			Ref<OVScriptNativeClass> native;
			const OVScriptLanguage *language = OVScriptLanguage::get_singleton();
			// The language's global table is preferred, so scripts extending the same registered
			// engine class share one OVScriptNativeClass. A wrapper of its own is made where the
			// lookup gives none.
			const int *index = language ? language->get_global_map().getptr(base_type.native_type) : nullptr;
			if (index) {
				native = Ref<OVScriptNativeClass>(Object::cast_to<OVScriptNativeClass>(language->get_global_array()[*index].get_object()));
			}
			if (native.is_null()) {
				native = Ref<OVScriptNativeClass>(memnew(OVScriptNativeClass(base_type.native_type)));
			}
			p_script->native = native;
		} break;
		case Parser::DataType::CLASS:
		case Parser::DataType::SCRIPT:
		case Parser::DataType::OVSCRIPT: {
			Ref<OVScript> base;
			if (base_type.kind == Parser::DataType::CLASS) {
				OVScript *const *found = class_scripts.getptr(base_type.class_type);
				if (found) {
					base = Ref<OVScript>(*found);
					// The base is completed first because its member_indices are copied below.
					// From an unfinished base this class would number its members too low.
					if (_parse_class_level(*found, base_type.class_type, p_keep_state) != OK) {
						return ERR_PARSE_ERROR;
					}
				}
			} else {
				base = Ref<OVScript>(Object::cast_to<OVScript>(base_type.script_type.ptr()));
			}
			if (base.is_null()) {
				_set_error("Parser bug: invalid inheritance.", p_class);
				return ERR_PARSE_ERROR;
			}
			// parsed_classes covers the classes of this parse. This walk also catches a chain that
			// leads back here through scripts of other files, which would make the loops over
			// _base endless.
			for (const OVScript *b = base.ptr(); b; b = b->_base) {
				if (b == p_script) {
					_set_error("Cyclic class reference for '" + String(p_class->name) + "'.", p_class);
					return ERR_PARSE_ERROR;
				}
			}
			p_script->base = base;
			p_script->_base = base.ptr();
			// Members are numbered through the whole chain: after a base with indices 0 to 2, the
			// first variable here gets 3. Member addresses in the base's code therefore fit this
			// class too.
			p_script->member_indices = base->member_indices;
		} break;
		default:
			_set_error("Parser bug: invalid inheritance.", p_class);
			return ERR_PARSE_ERROR;
	}

	for (int i = 0; i < p_class->variables.size(); i++) {
		const Parser::ClassNode::Member &member = p_class->variables[i];
		OVScript::MemberInfo info;
		info.index = p_script->member_indices.size();
		info.setter = member.setter;
		info.getter = member.getter;
		info.rpc_mode = member.rpc_mode;
		// operator[] creates this class's list on first use; _parse_function later appends it to
		// the constants of _init.
		if (!_ovtype_from_datatype(member.data_type, info.data_type, p_class, &member_type_scripts[p_script])) {
			error_line = member.line;
			return ERR_PARSE_ERROR;
		}
		PropertyInfo prop;
		if (member._export.type != Variant::NIL) {
			prop = member._export;
			prop.name = member.identifier;
			prop.usage |= PROPERTY_USAGE_SCRIPT_VARIABLE;
		} else {
			prop = property_of(info.data_type, member.identifier);
		}
		// member_info and members list the class's own variables, whereas member_indices also
		// holds the inherited ones copied from the base.
		p_script->member_info[member.identifier] = prop;
		p_script->member_indices[member.identifier] = info;
		p_script->members.insert(member.identifier);
	}

	for (const Map<StringName, Parser::ClassNode::Constant>::Element *E = p_class->constants.front(); E; E = E->next()) {
		// The value is read straight from the node, so an initializer that is not a constant node
		// is reported and left out.
		ERR_CONTINUE(E->get().expression->type != OVScriptParser::Node::TYPE_CONSTANT);
		p_script->constants.insert(E->key(), static_cast<const Parser::ConstantNode *>(E->get().expression)->value);
	}

	for (int i = 0; i < p_class->_signals.size(); i++) {
		const StringName &name = p_class->_signals[i].name;
		// The walk starts at p_script itself and names are added one by one below, so a repeat
		// within this class is caught as well as one from a base.
		for (const OVScript *c = p_script; c; c = c->_base) {
			if (c->_signals.has(name)) {
				_set_error("Signal '" + String(name) + "' redefined (in current or parent class)", p_class);
				error_line = p_class->_signals[i].line;
				return ERR_ALREADY_EXISTS;
			}
		}
		const StringName native = p_script->get_instance_base_type();
		if (native != StringName() && ClassDB::has_signal(native, name)) {
			_set_error("Signal '" + String(name) + "' redefined (original in native class '" + String(native) + "')", p_class);
			error_line = p_class->_signals[i].line;
			return ERR_ALREADY_EXISTS;
		}
		p_script->_signals[name] = p_class->_signals[i].arguments;
	}

	// Marked done before the inner classes are visited, so an inner class extending this outer one
	// finds true and does not count as a cycle.
	parsed_classes[p_script] = true;

	for (int i = 0; i < p_class->subclasses.size(); i++) {
		const Parser::ClassNode *sub = p_class->subclasses[i];
		Ref<OVScript> *subclass = p_script->subclasses.getptr(sub->name);
		ERR_CONTINUE(!subclass);
		const Error err = _parse_class_level(subclass->ptr(), sub, p_keep_state);
		if (err != OK) {
			return err;
		}
		// An inner class is stored as a constant of its outer class, which is how
		// _parse_identifier finds it by name.
		p_script->constants.insert(sub->name, *subclass);
	}
	return OK;
}

Error OVScriptCompiler::_parse_class_blocks(OVScript *p_script, const Parser::ClassNode *p_class, bool p_keep_state) {
	bool has_init = false;
	bool has_ready = false;
	for (int i = 0; i < p_class->functions.size(); i++) {
		const StringName &name = p_class->functions[i]->name;
		has_init = has_init || name == "_init";
		has_ready = has_ready || name == "_ready";
		const Error err = _parse_function(p_script, p_class, p_class->functions[i]);
		if (err != OK) {
			return err;
		}
	}
	for (int i = 0; i < p_class->static_functions.size(); i++) {
		const Error err = _parse_function(p_script, p_class, p_class->static_functions[i]);
		if (err != OK) {
			return err;
		}
	}
	// _init is compiled even when the source has none, since member initializers run from it and
	// p_script->initializer points to it.
	if (!has_init) {
		const Error err = _parse_function(p_script, p_class, nullptr);
		if (err != OK) {
			return err;
		}
	}
	// An explicit _ready already picks up the onready statements in _parse_function, so the
	// implicit one is made just where none was written and there is something to run.
	if (!has_ready && p_class->ready && !p_class->ready->statements.empty()) {
		const Error err = _parse_function(p_script, p_class, nullptr, true);
		if (err != OK) {
			return err;
		}
	}
	for (int i = 0; i < p_class->subclasses.size(); i++) {
		const Parser::ClassNode *sub = p_class->subclasses[i];
		Ref<OVScript> *subclass = p_script->subclasses.getptr(sub->name);
		ERR_CONTINUE(!subclass);
		const Error err = _parse_class_blocks(subclass->ptr(), sub, p_keep_state);
		if (err != OK) {
			return err;
		}
	}
	// Inner classes are not reloaded on their own: a complete compile validates them.
	p_script->valid = true;
	return OK;
}

// ---------------------------------------------------------------------------
// Functions

Error OVScriptCompiler::_parse_class_initializer(CodeGen &p_codegen, const Parser::BlockNode *p_block, int p_stack_level) {
	// Member initializers are class code: the arguments of the _init (or _ready)
	// they run in are not in their scope, so `var a = x` reads the member x even
	// where an argument is named x. The arguments' slots stay reserved below.
	const Map<StringName, int> arguments = p_codegen.stack_identifiers;
	const Map<StringName, Parser::DataType> argument_types = p_codegen.local_types;
	p_codegen.stack_identifiers.clear();
	p_codegen.local_types.clear();
	// p_stack_level lies above the arguments, so temporaries do not overwrite their values while
	// the names are hidden. The maps are restored before the result is returned, on failure too.
	const Error err = _parse_block(p_codegen, p_block, p_stack_level);
	p_codegen.stack_identifiers = arguments;
	p_codegen.local_types = argument_types;
	return err;
}

Error OVScriptCompiler::_parse_function(OVScript *p_script, const Parser::ClassNode *p_class, const Parser::FunctionNode *p_func, bool p_for_ready) {
	CodeGen codegen;
	codegen.script = p_script;
	codegen.class_node = p_class;
	codegen.function_node = p_func;

	// A null p_func stands for a function not written in the source: the implicit _init, or the
	// implicit _ready with p_for_ready.
	const StringName name = p_func ? p_func->name : StringName(p_for_ready ? "_ready" : "_init");
	const int argument_count = p_func ? p_func->arguments.size() : 0;

	Vector<OVScriptDataType> argument_types;
	Vector<Variant> type_scripts;
	for (int i = 0; i < argument_count; i++) {
		const Parser::DataType arg_type = i < p_func->argument_types.size() ? p_func->argument_types[i] : Parser::DataType();
		codegen.add_local(p_func->arguments[i], i, arg_type);
		OVScriptDataType type;
		if (!_ovtype_from_datatype(arg_type, type, p_func, &type_scripts)) {
			return ERR_PARSE_ERROR;
		}
		argument_types.push_back(type);
	}
	OVScriptDataType return_type;
	if (p_func && !_ovtype_from_datatype(p_func->return_type, return_type, p_func, &type_scripts)) {
		return ERR_PARSE_ERROR;
	}
	// Arguments fill the lowest slots: with two of them, slots 0 and 1 are taken and the first
	// temporary is slot 2.
	const int stack_level = argument_count;
	codegen.stack_max = argument_count;

	const bool is_initializer = name == "_init";
	if (is_initializer) {
		// native is set for a class that extends an engine class directly, so a null native with a
		// _base means a script base. No arguments exist here, which leaves slot 0 free for the
		// unused result.
		if (!p_func && p_script->native.is_null() && p_script->_base) {
			// The implicit initializer of a class extending a script: the base first.
			codegen.emit(F::OPCODE_CALL_SELF_BASE);
			codegen.emit(codegen.get_name_pos("_init"));
			codegen.emit(0);
			codegen.emit(codegen.temp(0));
		}
		// Member initializers are emitted ahead of the default arguments and the body, so both
		// find the members initialized.
		if (p_class->initializer && _parse_class_initializer(codegen, p_class->initializer, stack_level) != OK) {
			return ERR_PARSE_ERROR;
		}
	}
	if (name == "_ready" && p_class->ready && _parse_class_initializer(codegen, p_class->ready, stack_level) != OK) {
		return ERR_PARSE_ERROR;
	}

	Vector<int> default_entries;
	if (p_func && p_func->default_values.size()) {
		// For f(a, b = 1, c = 2) the recorded positions are [b, c, end], inverted to [end, c, b].
		// With one argument missing, entry 1 starts at c; with two missing, entry 2 starts at b
		// and runs on into c. Defaults thus run left to right.
		codegen.emit(F::OPCODE_JUMP_TO_DEF_ARGUMENT);
		for (int i = 0; i < p_func->default_values.size(); i++) {
			default_entries.push_back(codegen.position());
			if (_parse_expression(codegen, p_func->default_values[i], stack_level, true) < 0) {
				return ERR_PARSE_ERROR;
			}
		}
		default_entries.push_back(codegen.position());
		// Entry 0 skips every assignment (all arguments given), entry 1 runs the last.
		default_entries.invert();
	}

	if (p_func && _parse_block(codegen, p_func->body, stack_level) != OK) {
		return ERR_PARSE_ERROR;
	}
	codegen.emit(F::OPCODE_END);
	if (error_set) {
		return ERR_PARSE_ERROR;
	}
	// The frame holds locals and temporaries plus the widest argument list, so both count towards
	// the limit: 16380 and 5 make 16385 and are refused.
	if (codegen.stack_max + codegen.call_max > MAX_FRAME_SLOTS) {
		_set_error("The function \"" + String(name) + "\" needs more than " + itos(MAX_FRAME_SLOTS) + " stack slots; split it into smaller functions.", p_func ? static_cast<const Parser::Node *>(p_func) : p_class);
		return ERR_PARSE_ERROR;
	}

	OVScriptFunction *function = memnew(OVScriptFunction);
	function->name = name;
	function->source = source;
	function->first_line = p_func ? p_func->line : p_class->line;
	function->script = p_script;
	function->is_static = p_func && p_func->_static;
	function->rpc_mode = p_func ? p_func->rpc_mode : 0;
	function->argument_count = argument_count;
	function->argument_types = argument_types;
	function->return_type = return_type;
	function->default_arguments = default_entries;
	// The generated slots come first, so the appends below do not shift an index the code already
	// uses.
	function->constants = codegen.constants;
	// Not addressed by the code: these keep the scripts its types name alive.
	function->constants.append_array(type_scripts);
	if (is_initializer) {
		const Vector<Variant> *members = member_type_scripts.getptr(p_script);
		if (members) {
			function->constants.append_array(*members);
		}
	}
	function->global_names = codegen.names;
	function->code = codegen.opcodes;
	function->stack_size = codegen.stack_max;
	function->call_size = codegen.call_max;

	OVScriptFunction **existing = p_script->member_functions.getptr(name);
	if (existing) {
		// Two functions of one name cannot come out of a valid parse; keep the first.
		memdelete(function);
		_set_error("Parser bug: function \"" + String(name) + "\" defined twice.", p_func);
		return ERR_PARSE_ERROR;
	}
	p_script->member_functions[name] = function;
	if (is_initializer) {
		p_script->initializer = function;
	}
	return OK;
}

// ---------------------------------------------------------------------------
// Entry

Error OVScriptCompiler::compile(const OVScriptParser *p_parser, OVScript *p_script, bool p_keep_state) {
	// The state of an earlier compile is cleared before the parameters are checked, so an early
	// return does not leave an old message behind.
	error = "";
	error_line = -1;
	error_column = -1;
	error_set = false;
	class_scripts.clear();
	parsed_classes.clear();
	member_type_scripts.clear();
	ERR_FAIL_NULL_V(p_parser, ERR_INVALID_PARAMETER);
	ERR_FAIL_NULL_V(p_script, ERR_INVALID_PARAMETER);

	parser = p_parser;
	main_script = p_script;
	const OVScriptParser::Node *root = p_parser->get_parse_tree();
	ERR_FAIL_NULL_V(root, ERR_INVALID_DATA);
	ERR_FAIL_COND_V(root->type != OVScriptParser::Node::TYPE_CLASS, ERR_INVALID_DATA);
	const Parser::ClassNode *class_node = static_cast<const Parser::ClassNode *>(root);

	source = p_script->path.empty() ? p_script->get_path() : p_script->path;

	// The classes' functions and bases change from here on: call sites forget what
	// they found in them, now and again once the new ones are in place.
	struct CallCacheReset {
		CallCacheReset() { OVScriptFunction::invalidate_call_caches(); }
		~CallCacheReset() { OVScriptFunction::invalidate_call_caches(); }
	} call_cache_reset;

	// Order matters: scripts for the tree, then class levels, then function code. Function code
	// looks names up in member_indices, constants and _base, which the second step fills.
	_make_scripts(p_script, class_node, p_keep_state);
	p_script->_owner = nullptr;

	Error err = _parse_class_level(p_script, class_node, p_keep_state);
	if (err == OK) {
		err = _parse_class_blocks(p_script, class_node, p_keep_state);
	}
	// A recorded error fails the compile even if the steps returned OK, and a failure without a
	// message gets a general one.
	if (err != OK || error_set) {
		if (!error_set) {
			_set_error("Compilation failed.", class_node);
		}
		return ERR_COMPILATION_FAILED;
	}
	return OK;
}
