// The type pass of the parser: runs after a successful parse and inheritance
// resolution, gives expressions their static types, reports the type errors, and
// rewrites `match` statements into the conditions the compiler emits.
//
// The walk recurses over blocks and expression trees, both bounded by the parser
// (MAX_NESTING, MAX_EXPRESSION_DEPTH); `elif` chains, which the tree nests one
// level per branch without bound, are walked in a loop. A stack budget guards
// against instrumented builds whose frames are much larger.

#include "modules/ovscript/ovscript_parser.h"

#include "core/class_db.h"
#include "core/global_constants.h"
#include "core/method_bind.h"
#include "core/project_settings.h"
#include "core/script_language.h"
#include "modules/ovscript/ovscript.h"
#include "modules/ovscript/ovscript_function.h"
#include "modules/ovscript/ovscript_language.h"

namespace {

using Parser = OVScriptParser;

Parser::DataType builtin_type(Variant::Type p_type) {
	return Parser::DataType::builtin(p_type);
}

} // namespace

// Stack use is measured as the distance from stack_base down to the address of a local, on the
// ground that the stack grows downwards. When stack_base is not above the local, as with a base of
// zero, the use counts as 0 and the check passes. A failure sets the parser's error, so callers
// can simply return and the passes above them stop on error_set.
bool OVScriptParser::_check_stack() {
	char here;
	const uintptr_t used = stack_base > uintptr_t(&here) ? stack_base - uintptr_t(&here) : 0;
	if (used > MAX_CHECK_STACK_BYTES) {
		_set_error("Maximum nesting depth exceeded.");
		return false;
	}
	return true;
}

// ---------------------------------------------------------------------------
// match

namespace {

// The caller allocates the node, because alloc_node belongs to the parser and this is a free
// function. The datatype is taken from the value here, so that a parent can read it from the node
// without reducing the constant first.
Parser::ConstantNode *new_constant(Parser::ConstantNode *p_node, const Variant &p_value, int p_line) {
	p_node->value = p_value;
	p_node->datatype = builtin_type(p_value.get_type());
	p_node->line = p_line;
	return p_node;
}

} // namespace

// Builds one boolean expression that tests p_node_to_match against the pattern, and appends the
// names the pattern binds together with the expressions they stand for. Array and dictionary
// patterns recurse with an index expression as the new value to match, so bindings come out with
// the full path to their value. r_resulting_node has to be null on entry, since callers stop when
// they find it still null.
void OVScriptParser::_generate_pattern(PatternNode *p_pattern, Node *p_node_to_match, Node *&r_resulting_node, Vector<PatternBinding> &r_bindings) {
	if (!_check_stack()) {
		return;
	}
	const DataType to_match_type = _reduce_node_type(p_node_to_match);
	const int line = p_pattern->line;

	// The operators built here get the pattern's position so errors at run time
	// point at the pattern.
	auto op_node = [&](OperatorNode::Operator p_op, Node *p_a, Node *p_b, Node *p_c = nullptr) {
		OperatorNode *op = alloc_node<OperatorNode>();
		op->op = p_op;
		op->line = line;
		op->column = p_pattern->column;
		// Operands are linked, not copied. For the pattern [1, 2] the same p_node_to_match sits
		// under the typeof, size and index operators at once, so the result is a graph with shared
		// nodes. A later step that rewrote one of them in place would change each test that uses
		// it.
		for (Node *n : { p_a, p_b, p_c }) {
			if (n) {
				op->arguments.push_back(arena, n);
				// The depth is kept up by hand because these nodes don't come from the parser's
				// own expression code. It is one more than the deepest operand, whatever the
				// number of operands.
				op->depth = MAX(op->depth, n->depth + 1);
			}
		}
		return op;
	};
	// Laid out like a parsed call of a built-in function: argument 0 is the function, argument 1
	// the value. The INT type is set by hand, since nothing in this function reduces the call
	// afterwards.
	auto typeof_call = [&](Node *p_value) {
		BuiltInFunctionNode *typeof_node = alloc_node<BuiltInFunctionNode>();
		typeof_node->function = OVScriptFunctions::TYPE_OF;
		typeof_node->line = line;
		OperatorNode *call = op_node(OperatorNode::OP_CALL, typeof_node, p_value);
		call->datatype = builtin_type(Variant::INT);
		return call;
	};
	auto true_node = [&]() {
		return new_constant(alloc_node<ConstantNode>(), true, line);
	};
	auto identifier = [&](const char *p_name) {
		IdentifierNode *id = alloc_node<IdentifierNode>();
		id->name = p_name;
		id->line = line;
		return id;
	};
	// typeof(value) == type, unless the static type already says so; with a static
	// type that says otherwise, the error.
	auto container_test = [&](Variant::Type p_type, const char *p_error, Node *&r_test) -> bool {
		// There are three outcomes. False means the error is set; true with a null r_test means
		// the static type already settles the question; true with a node means the test has to
		// run. Callers must therefore check r_test before joining it to the size test.
		r_test = nullptr;
		if (to_match_type.has_type) {
			if (to_match_type.kind != DataType::BUILTIN || to_match_type.builtin_type != p_type) {
				_set_node_error(p_error, p_pattern);
				return false;
			}
			return true;
		}
		r_test = op_node(OperatorNode::OP_EQUAL, typeof_call(p_node_to_match), new_constant(alloc_node<ConstantNode>(), int(p_type), line));
		return true;
	};
	auto size_test = [&](int p_count, bool p_open_ended) {
		// The method name is argument 1, as in a parsed method call. That is the position
		// _reduce_operator_type skips, so the name is not looked up as a variable if the call is
		// ever reduced.
		OperatorNode *size_call = op_node(OperatorNode::OP_CALL, p_node_to_match, identifier("size"));
		size_call->datatype = builtin_type(Variant::INT);
		return op_node(p_open_ended ? OperatorNode::OP_GREATER_EQUAL : OperatorNode::OP_EQUAL, size_call, new_constant(alloc_node<ConstantNode>(), p_count, line));
	};

	switch (p_pattern->pt_type) {
		case PatternNode::PT_CONSTANT: {
			const DataType pattern_type = _reduce_node_type(p_pattern->constant);
			if (error_set) {
				return;
			}
			Node *type_test = nullptr;
			if (pattern_type.has_type && to_match_type.has_type) {
				// Compatibility in one direction is enough, because a value whose static type is a
				// base class may still hold the derived object when the script runs.
				if (!_is_type_compatible(to_match_type, pattern_type) && !_is_type_compatible(pattern_type, to_match_type)) {
					_set_node_error("The pattern type (" + pattern_type.to_string() + ") isn't compatible with the type of the value to match (" + to_match_type.to_string() + ").", p_pattern);
					return;
				}
			} else {
				// With a static type missing on either side, the types are compared at run time
				// before the values. An untyped 1.0 thus doesn't match the pattern 1, although the
				// two compare equal as numbers. When both types are known and compatible, this
				// test is left out.
				type_test = op_node(OperatorNode::OP_EQUAL, typeof_call(p_node_to_match), typeof_call(p_pattern->constant));
			}
			Node *value_test = op_node(OperatorNode::OP_EQUAL, p_pattern->constant, p_node_to_match);
			r_resulting_node = type_test ? op_node(OperatorNode::OP_AND, type_test, value_test) : value_test;
		} break;
		case PatternNode::PT_BIND:
			// A bind accepts whatever value it meets, so its condition is plain true. The pair
			// keeps the expression and not a value: in [a, b], b is bound to an index expression
			// with the constant 1, which _transform_match_statement later assigns to the local.
			r_bindings.push_back({ p_pattern->bind, p_node_to_match });
			r_resulting_node = true_node();
			break;
		case PatternNode::PT_ARRAY: {
			// A trailing `..` takes a place in the pattern's array but stands for no element. [1,
			// _, ..] has three entries and becomes size() >= 2, while [1, 2] becomes size() == 2.
			// The check for an empty array comes first because the last entry is read next, and []
			// ends up as size() == 0.
			const bool open_ended = !p_pattern->array.empty() && p_pattern->array[p_pattern->array.size() - 1]->pt_type == PatternNode::PT_IGNORE_REST;
			Node *type_test;
			if (!container_test(Variant::ARRAY, "Cannot match an array pattern with a non-array expression.", type_test)) {
				return;
			}
			Node *size = size_test(open_ended ? p_pattern->array.size() - 1 : p_pattern->array.size(), open_ended);
			// The tests are joined from the left: type, then size, then the elements. size() only
			// makes sense once the value is known to be an array, and an element can be indexed
			// only once the size is known to reach it.
			r_resulting_node = type_test ? op_node(OperatorNode::OP_AND, type_test, size) : size;
			for (int i = 0; i < p_pattern->array.size(); i++) {
				PatternNode *element = p_pattern->array[i];
				if (element->pt_type == PatternNode::PT_IGNORE_REST) {
					break;
				}
				// The index is a literal, so reducing this expression in the recursive call works
				// at once. An element of an ARRAY reduces to untyped, which is why nested patterns
				// usually carry their own typeof tests even when the outer array has a static
				// type.
				Node *indexed = op_node(OperatorNode::OP_INDEX, p_node_to_match, new_constant(alloc_node<ConstantNode>(), i, line));
				Node *condition = nullptr;
				_generate_pattern(element, indexed, condition, r_bindings);
				if (!condition) {
					return;
				}
				r_resulting_node = op_node(OperatorNode::OP_AND, r_resulting_node, condition);
			}
		} break;
		case PatternNode::PT_DICTIONARY: {
			// The parser keeps a trailing `..` of a dictionary pattern in `array`.
			const bool open_ended = !p_pattern->array.empty();
			Node *type_test;
			if (!container_test(Variant::DICTIONARY, "Cannot match an dictionary pattern with a non-dictionary expression.", type_test)) {
				return;
			}
			Node *size = size_test(p_pattern->dictionary.size(), open_ended);
			r_resulting_node = type_test ? op_node(OperatorNode::OP_AND, type_test, size) : size;
			for (Map<ConstantNode *, PatternNode *>::Element *E = p_pattern->dictionary.front(); E; E = E->next()) {
				// The has() test stands to the left of the value test, so that the key's presence
				// is established before the dictionary is indexed with it. The key node itself is
				// used in both places.
				OperatorNode *has_call = op_node(OperatorNode::OP_CALL, p_node_to_match, identifier("has"), E->key());
				has_call->datatype = builtin_type(Variant::BOOL);
				Node *condition = has_call;
				// An entry without a value pattern asks just for the key. {"a"} gives has("a"),
				// and {"a": 1} gives has("a") and a comparison of the indexed value with 1.
				if (E->value()) {
					Node *indexed = op_node(OperatorNode::OP_INDEX, p_node_to_match, E->key());
					Node *value_condition = nullptr;
					_generate_pattern(E->value(), indexed, value_condition, r_bindings);
					if (!value_condition) {
						return;
					}
					condition = op_node(OperatorNode::OP_AND, has_call, value_condition);
				}
				r_resulting_node = op_node(OperatorNode::OP_AND, r_resulting_node, condition);
			}
		} break;
		case PatternNode::PT_IGNORE_REST:
		case PatternNode::PT_WILDCARD:
			r_resulting_node = true_node();
			break;
	}
}

// Fills p_match->compiled_pattern_branches with one condition and one body per branch, and puts
// the bound names at the start of the branch's body. It appends to the list and changes the
// bodies, so it must run once for a match statement: a second run would double the branches and
// the bindings.
void OVScriptParser::_transform_match_statement(MatchNode *p_match, BlockNode *p_block) {
	IdentifierNode *id = alloc_node<IdentifierNode>();
	// The conditions refer to the matched value through this identifier instead of repeating the
	// expression. Its type is stored on the node, because _identifier_node_type finds no variable
	// of this name in the block and then returns the node's own datatype.
	id->name = "#match_value";
	id->line = p_match->line;
	id->declared_block = p_block;
	id->datatype = _reduce_node_type(p_match->val_to_match);
	if (error_set) {
		return;
	}

	for (int i = 0; i < p_match->branches.size(); i++) {
		PatternBranchNode *branch = p_match->branches[i];
		MatchNode::CompiledPatternBranch compiled;
		Vector<PatternBinding> binding;
		for (int j = 0; j < branch->patterns.size(); j++) {
			Vector<PatternBinding> bindings;
			Node *condition = nullptr;
			_generate_pattern(branch->patterns[j], id, condition, bindings);
			if (!condition) {
				return;
			}
			if (!binding.empty() && !bindings.empty()) {
				_set_node_error("Multipatterns can't contain bindings", branch->patterns[j]);
				return;
			}
			if (!bindings.empty()) {
				binding = bindings;
			}
			DataType bool_type = builtin_type(Variant::BOOL);
			bool_type.is_constant = true;
			condition->set_datatype(bool_type);
			// Alternative patterns of a branch are chained with OR from left to right. Three
			// patterns A, B and C give (A or B) or C, while a single pattern is used as it is.
			if (compiled.compiled_pattern) {
				OperatorNode *or_node = alloc_node<OperatorNode>();
				or_node->op = OperatorNode::OP_OR;
				or_node->line = condition->line;
				or_node->arguments.push_back(arena, compiled.compiled_pattern);
				or_node->arguments.push_back(arena, condition);
				or_node->datatype = bool_type;
				compiled.compiled_pattern = or_node;
			} else {
				compiled.compiled_pattern = condition;
			}
		}

		// Each binding is a local of the branch, assigned before the branch's body, in
		// the order the pattern names them.
		for (int b = binding.size() - 1; b >= 0; b--) {
			Map<StringName, LocalVarNode *>::Element *V = branch->body->variables.find(binding[b].name);
			if (!V) {
				_set_error("Parser bug: missing pattern bind variable.", branch->line);
				return;
			}
			LocalVarNode *local = V->value();
			local->assign = binding[b].value;
			// The local takes the static type of the expression it stands for. This has to come
			// before the target identifier and the assignment are built, as both copy the type
			// from the local.
			local->datatype = _reduce_node_type(local->assign);
			local->line = branch->line;
			local->assignments++;

			IdentifierNode *target = alloc_node<IdentifierNode>();
			target->name = local->name;
			target->line = branch->line;
			target->declared_block = branch->body;
			target->datatype = local->datatype;

			OperatorNode *assign = alloc_node<OperatorNode>();
			assign->op = OperatorNode::OP_ASSIGN;
			assign->line = branch->line;
			assign->arguments.push_back(arena, target);
			assign->arguments.push_back(arena, local->assign);
			assign->datatype = local->datatype;
			// The link from the local to its assignment matters later: _check_block_types uses it
			// to skip the assignment that follows a declaration, after the declaration itself has
			// been checked.
			local->assign_op = assign;

			// The assignment goes in first and the declaration second, so the declaration ends up
			// directly before its assignment.
			branch->body->statements.push_front(arena, assign);
			branch->body->statements.push_front(arena, local);
		}
		compiled.body = branch->body;
		p_match->compiled_pattern_branches.push_back(compiled);
	}
}

// ---------------------------------------------------------------------------
// Compatibility

namespace {

// The name with the underscore is returned even when no such class is registered either. A caller
// that needs an existing class has to test the result, as _get_member_type does.
StringName registered_class(const StringName &p_name) {
	// Some engine classes are registered under a leading underscore.
	if (ClassDB::class_exists(p_name)) {
		return p_name;
	}
	return StringName("_" + String(p_name));
}

} // namespace

// Answers whether a value of type p_expression can be kept where p_container is asked for. The
// relation has a direction: a Node container takes a Sprite, but not the reverse. Callers that
// accept a downcast to be settled at run time ask a second time with the arguments swapped.
// Unknown types on either side count as compatible.
bool OVScriptParser::_is_type_compatible(const DataType &p_container, const DataType &p_expression, bool p_allow_implicit_conversion) const {
	if (!p_container.has_type || !p_expression.has_type) {
		return true; // nothing to tell
	}
	if (p_container.kind == DataType::UNRESOLVED || p_expression.kind == DataType::UNRESOLVED) {
		return true;
	}
	if (p_container.kind == DataType::BUILTIN && p_expression.kind == DataType::BUILTIN) {
		bool valid = p_container.builtin_type == p_expression.builtin_type;
		if (p_allow_implicit_conversion) {
			// The arguments are turned round here: the conversion goes from the expression's type
			// to the container's. With the flag set, an INT fits a REAL container; without it,
			// built-in types have to be identical.
			valid = valid || Variant::can_convert_strict(p_expression.builtin_type, p_container.builtin_type);
		}
		return valid;
	}
	if (p_container.kind == DataType::BUILTIN || p_expression.kind == DataType::BUILTIN) {
		// Null fits every object type; built-in values and objects never mix.
		return p_container.kind != DataType::BUILTIN && p_expression.builtin_type == Variant::NIL;
	}

	// Objects on both sides: the container must be the expression's class or a base.
	StringName expr_native;
	Ref<Script> expr_script;
	ClassNode *expr_class = nullptr;
	switch (p_expression.kind) {
		case DataType::NATIVE:
			if (p_container.kind != DataType::NATIVE) {
				return false; // a script can't be a base of an engine class
			}
			// A class used as a value is itself an object. Its engine type is that of the wrapper
			// object, not the class it names, so the name Node passed as an argument is an
			// OVScriptNativeClass and not a Node.
			expr_native = p_expression.is_meta_type ? StringName("OVScriptNativeClass") : p_expression.native_type;
			break;
		case DataType::SCRIPT:
		case DataType::OVSCRIPT:
			if (p_container.kind == DataType::CLASS) {
				return false; // can't be told without loading cycles
			}
			if (p_expression.is_meta_type) {
				// A script used as a value is a script resource, so its own engine class counts.
				// Only an instance has the script's chain and the engine base that the script
				// extends.
				expr_native = p_expression.script_type.is_valid() ? p_expression.script_type->get_class_name() : StringName("Script");
			} else {
				expr_script = p_expression.script_type;
				expr_native = expr_script.is_valid() ? expr_script->get_instance_base_type() : p_expression.native_type;
			}
			break;
		case DataType::CLASS:
			if (p_expression.is_meta_type) {
				expr_native = "OVScript";
			} else {
				expr_class = p_expression.class_type;
				// Follows the classes of this file up to the last one, whose base lies outside the
				// file. From there come the engine base and, where that base is a script, the
				// script chain that the container tests below walk. The step limit ends the walk
				// even if the bases form a ring.
				const ClassNode *base = expr_class;
				int steps = 0;
				while (base && base->base_type.kind == DataType::CLASS && base->base_type.class_type && ++steps < 4096) {
					base = base->base_type.class_type;
				}
				if (base) {
					expr_native = base->base_type.native_type;
					expr_script = base->base_type.script_type;
					if (expr_script.is_valid()) {
						expr_native = expr_script->get_instance_base_type();
					}
				}
			}
			break;
		default:
			return true;
	}
	expr_native = registered_class(expr_native);

	switch (p_container.kind) {
		case DataType::NATIVE:
			if (p_container.is_meta_type) {
				return ClassDB::is_parent_class(expr_native, "OVScriptNativeClass");
			}
			return ClassDB::is_parent_class(expr_native, registered_class(p_container.native_type));
		case DataType::SCRIPT:
		case DataType::OVSCRIPT: {
			if (p_container.is_meta_type) {
				return ClassDB::is_parent_class(expr_native, "Script");
			}
			if (expr_class == head && p_container.script_type.is_valid() && p_container.script_type->get_path() == self_path) {
				return true; // this script, seen from inside
			}
			int steps = 0;
			// The scripts are compared by identity, from the expression's script up through its
			// bases. The container's own bases play no part, since a container lower in the chain
			// than the expression must give false.
			while (expr_script.is_valid() && ++steps < 4096) {
				if (expr_script == p_container.script_type) {
					return true;
				}
				expr_script = expr_script->get_base_script();
			}
			return false;
		}
		case DataType::CLASS: {
			if (p_container.is_meta_type) {
				return ClassDB::is_parent_class(expr_native, "Script");
			}
			if (p_container.class_type == head && expr_script.is_valid() && self_path != "" && expr_script->get_path() == self_path) {
				return true;
			}
			int steps = 0;
			while (expr_class && ++steps < 4096) {
				if (expr_class == p_container.class_type) {
					return true;
				}
				// Moves to the base while it is still a class of this file. A base of another kind
				// sets the pointer to null, which ends the loop with false.
				expr_class = expr_class->base_type.kind == DataType::CLASS ? expr_class->base_type.class_type : nullptr;
			}
			return false;
		}
		default:
			return true;
	}
}

// ---------------------------------------------------------------------------
// Names beyond the class

namespace {

// The language's globals, then its named globals; the engine's integer constants
// while the language does not exist (tools that parse without the runtime).
bool language_globals(const StringName &p_name, Variant &r_value) {
	const OVScriptLanguage *language = OVScriptLanguage::get_singleton();
	if (!language) {
		const int idx = GlobalConstants::find_global_constant(String(p_name).utf8().get_data());
		if (idx < 0) {
			return false;
		}
		r_value = GlobalConstants::get_global_constant_value(idx);
		return true;
	}
	const int *idx = language->get_global_map().getptr(p_name);
	if (idx && *idx >= 0 && *idx < language->get_global_array().size()) {
		r_value = language->get_global_array()[*idx];
		return true;
	}
	const Map<StringName, Variant>::Element *E = language->get_named_globals_map().find(p_name);
	if (E) {
		r_value = E->value();
		return true;
	}
	return false;
}

// A constant of a script or of one of its bases.
bool script_constant(const Ref<Script> &p_script, const StringName &p_name, Variant &r_value) {
	int steps = 0;
	for (Ref<Script> s = p_script; s.is_valid() && ++steps < 4096; s = s->get_base_script()) {
		Map<StringName, Variant> constants;
		s->get_constants(&constants);
		const Map<StringName, Variant>::Element *E = constants.find(p_name);
		if (E) {
			r_value = E->value();
			return true;
		}
	}
	return false;
}

} // namespace

// A replaceable hook, set to language_globals at start-up. It may also be null, which turns the
// lookup of globals off; both places that call it test the pointer first.
bool (*OVScriptParser::global_constant_resolver)(const StringName &p_name, Variant &r_value) = language_globals;

// Looks for a value outside the classes of this file: globals first, then global script classes,
// then the constants of the script that the current class extends. With dependencies_only set, no
// global class is loaded.
bool OVScriptParser::_find_outer_constant(const StringName &p_name, Variant &r_value) {
	if (global_constant_resolver && global_constant_resolver(p_name, r_value)) {
		return true;
	}
	if (!dependencies_only && ScriptServer::is_global_class(p_name)) {
		const String path = ScriptServer::get_global_class_path(p_name);
		// The file being parsed is not loaded through its own class name, as that would make the
		// parse depend on itself. The search then goes on to the base script.
		if (path != self_path) {
			Ref<Script> script = _load_script(path);
			if (script.is_valid() && script->is_valid()) {
				r_value = script;
				return true;
			}
		}
	}
	if (current_class && current_class->base_type.has_type && current_class->base_type.script_type.is_valid()) {
		return script_constant(current_class->base_type.script_type, p_name, r_value);
	}
	return false;
}

// ---------------------------------------------------------------------------
// Inheritance

namespace {

// The inner class or constant p_name of a script: inner classes are among its
// constants. r_found tells whether the name exists at all.
Ref<Script> script_subclass(const Ref<Script> &p_script, const StringName &p_name, bool &r_found) {
	Map<StringName, Variant> constants;
	p_script->get_constants(&constants);
	const Map<StringName, Variant>::Element *E = constants.find(p_name);
	r_found = E != nullptr;
	return E ? Ref<Script>(E->value()) : Ref<Script>();
}

// The script of an autoload singleton named p_name, when the project has one.
bool autoload_path(const StringName &p_name, String &r_path) {
	ProjectSettings *ps = ProjectSettings::get_singleton();
	const String key = "autoload/" + String(p_name);
	if (!ps || !ps->has_setting(key)) {
		return false;
	}
	String path = ps->get_setting(key);
	if (path.begins_with("*")) {
		path = path.substr(1, path.length() - 1);
	}
	if (!path.begins_with("res://")) {
		path = "res://" + path;
	}
	r_path = path;
	return true;
}

// Describes an instance of the script; meta_script_datatype builds on it for the script itself.
// p_script must not be null, because it is called at once.
Parser::DataType script_datatype(const Ref<Script> &p_script) {
	Parser::DataType dt;
	dt.has_type = true;
	dt.kind = p_script->is_class("OVScript") ? Parser::DataType::OVSCRIPT : Parser::DataType::SCRIPT;
	dt.script_type = p_script;
	dt.native_type = p_script->get_instance_base_type();
	return dt;
}

} // namespace

// Gives a null reference when there is no resolver, when the resolver fails, or when what it
// loaded is not a script. A script that comes back can still be incomplete, so callers that rely
// on its contents also test is_valid() on the script itself.
Ref<Script> OVScriptParser::_load_script(const String &p_path) const {
	Variant loaded;
	if (!preload_resolver || !preload_resolver(p_path, false, loaded)) {
		return Ref<Script>();
	}
	return Ref<Script>(loaded);
}

// An expression that has not been reduced to a constant node has no value to inspect yet, and is
// reported differently from a constant whose value isn't a script. On failure the error is already
// set, so callers just return.
bool OVScriptParser::_constant_script(const ClassNode::Constant &p_constant, const StringName &p_name, int p_line, Ref<Script> &r_script) {
	if (p_constant.expression->type != Node::TYPE_CONSTANT) {
		_set_error("Couldn't resolve the constant \"" + String(p_name) + "\".", p_line);
		return false;
	}
	r_script = static_cast<ConstantNode *>(p_constant.expression)->value;
	if (r_script.is_null()) {
		_set_error("Constant isn't a class: " + String(p_name), p_line);
		return false;
	}
	return true;
}

// Finds the base in one of three forms: a class of this file, a loaded script or an engine class.
// The result is written to base_type at the end, so a class that fails keeps its earlier value.
// Subclasses are handled after their owner, and an error stops the descent.
void OVScriptParser::_determine_inheritance(ClassNode *p_class, bool p_recursive) {
	if (error_set || !_check_stack()) {
		return;
	}
	DataType base;
	base.has_type = true;
	if (!p_class->extends_used) {
		base.kind = DataType::NATIVE;
		base.native_type = "Reference";
	} else {
		Ref<Script> script;
		ClassNode *base_class = nullptr;
		StringName native;
		// The first name in extends_class that still needs looking up as an inner class. With a
		// file given, the names all belong inside that file, so the chain starts at 0. Without
		// one, name 0 selects the starting class and the chain starts at 1.
		int chain_start = 0;

		if (p_class->extends_file != StringName()) {
			String path = p_class->extends_file;
			if (path.is_rel_path()) {
				// Joined to the base path when parsed; still relative means there was none.
				_set_error("Couldn't resolve relative path for the parent class: " + path, p_class->line);
				return;
			}
			if (path == self_path && self_path != "") {
				_set_error("Cyclic inheritance.", p_class->line);
				return;
			}
			script = _load_script(path);
			if (script.is_null()) {
				_set_error("Couldn't load the base class: " + path, p_class->line);
				return;
			}
			if (!script->is_valid()) {
				_set_error("Script isn't fully loaded (cyclic preload?): " + path, p_class->line);
				return;
			}
		} else {
			// The first name: an inner class or constant of an enclosing class, a
			// global script class, an autoload singleton, or an engine class.
			const StringName first = p_class->extends_class[0];
			chain_start = 1;
			bool found = false;
			// The search begins with the owner, so the nearest enclosing class wins. In one class,
			// a subclass is preferred to a constant of the same name. The class itself is among
			// its owner's subclasses, so a class that extends its own name gets as far as the
			// cycle check.
			for (ClassNode *outer = p_class->owner; outer && !found; outer = outer->owner) {
				for (int i = 0; i < outer->subclasses.size(); i++) {
					if (outer->subclasses[i]->name == first) {
						base_class = outer->subclasses[i];
						found = true;
						break;
					}
				}
				const Map<StringName, ClassNode::Constant>::Element *C = found ? nullptr : outer->constants.find(first);
				if (C) {
					if (!_constant_script(C->value(), first, p_class->line, script)) {
						return;
					}
					found = true;
				}
			}
			if (!found && ScriptServer::is_global_class(first)) {
				const String path = ScriptServer::get_global_class_path(first);
				if (path == self_path && self_path != "") {
					base_class = static_cast<ClassNode *>(head); // a class naming its own file's class
				} else {
					script = _load_script(path);
					if (script.is_null() || !script->is_valid()) {
						_set_error("The class \"" + String(first) + "\" couldn't be fully loaded (script error or cyclic dependency).", p_class->line);
						return;
					}
				}
				found = true;
			}
			String singleton;
			if (!found && autoload_path(first, singleton)) {
				Ref<Script> loaded = _load_script(singleton);
				// An autoload that doesn't load as a script is not an error here. The name stays
				// unresolved and is next tried as an engine class.
				if (loaded.is_valid()) {
					if (!loaded->is_valid()) {
						_set_error("The class \"" + String(first) + "\" couldn't be fully loaded (script error or cyclic dependency).", p_class->line);
						return;
					}
					script = loaded;
					found = true;
				}
			}
			if (!found && ClassDB::class_exists(first)) {
				if (p_class->extends_class.size() > 1) {
					_set_error("Invalid inheritance (unknown class + subclasses).", p_class->line);
					return;
				}
				native = first;
				found = true;
			}
			if (!found) {
				_set_error("Unknown class: \"" + String(first) + "\"", p_class->line);
				return;
			}
		}

		// The rest of the chain names inner classes, step by step.
		for (int i = chain_start; i < p_class->extends_class.size(); i++) {
			const StringName name = p_class->extends_class[i];
			if (base_class) {
				ClassNode *next = nullptr;
				for (int j = 0; j < base_class->subclasses.size(); j++) {
					if (base_class->subclasses[j]->name == name) {
						next = base_class->subclasses[j];
						break;
					}
				}
				if (next) {
					base_class = next;
					continue;
				}
				const Map<StringName, ClassNode::Constant>::Element *C = base_class->constants.find(name);
				if (!C) {
					_set_error("Couldn't find the subclass: " + String(name), p_class->line);
					return;
				}
				if (!_constant_script(C->value(), name, p_class->line, script)) {
					return;
				}
				// From here on the chain continues inside a loaded script. Clearing base_class
				// sends the next name to the script branch and also decides which kind of base is
				// recorded at the end.
				base_class = nullptr;
			} else if (script.is_valid()) {
				bool exists = false;
				Ref<Script> sub = script_subclass(script, name, exists);
				if (!exists) {
					_set_error("Couldn't find the subclass: " + String(name), p_class->line);
					return;
				}
				if (sub.is_null()) {
					_set_error("Constant isn't a class: " + String(name), p_class->line);
					return;
				}
				script = sub;
			} else {
				_set_error("Invalid inheritance (unknown class + subclasses).", p_class->line);
				return;
			}
		}

		if (base_class) {
			// A class may not occur in its own chain of bases.
			int steps = 0;
			// Bases are filled in class by class, so a ring shows up at the class that would close
			// it. If A extends B and B extends A, A passes while B has no base yet; for B the walk
			// goes from A to B and finds the class itself.
			for (ClassNode *b = base_class; b; b = b->base_type.kind == DataType::CLASS ? b->base_type.class_type : nullptr) {
				if (b == p_class || ++steps > 4096) {
					_set_error("Cyclic inheritance.", p_class->line);
					return;
				}
			}
			base.kind = DataType::CLASS;
			base.class_type = base_class;
		} else if (script.is_valid()) {
			int steps = 0;
			// For scripts the ring would run through the file being parsed, so paths are compared.
			// The step limit covers chains that loop without passing through this file.
			for (Ref<Script> s = script; s.is_valid(); s = s->get_base_script()) {
				if ((self_path != "" && s->get_path() == self_path) || ++steps > 4096) {
					_set_error("Cyclic inheritance.", p_class->line);
					return;
				}
			}
			base = script_datatype(script);
		} else {
			base.kind = DataType::NATIVE;
			base.native_type = native;
		}
	}
	p_class->base_type = base;
	if (p_recursive) {
		for (int i = 0; i < p_class->subclasses.size() && !error_set; i++) {
			_determine_inheritance(p_class->subclasses[i], true);
		}
	}
}

// ---------------------------------------------------------------------------
// Types of values and declarations

namespace {

// Void is a known type with the built-in type NIL. That differs from untyped, where has_type is
// false and nothing is known, so the two must not be swapped when a return type is checked.
bool is_void(const Parser::DataType &p_type) {
	return p_type.has_type && p_type.kind == Parser::DataType::BUILTIN && p_type.builtin_type == Variant::NIL;
}

Parser::DataType untyped() {
	return Parser::DataType();
}

Parser::DataType native_datatype(const StringName &p_class, bool p_meta = false) {
	Parser::DataType dt;
	dt.has_type = true;
	dt.kind = Parser::DataType::NATIVE;
	dt.native_type = p_class;
	dt.is_meta_type = p_meta;
	return dt;
}

Parser::DataType class_datatype(Parser::ClassNode *p_class, bool p_meta) {
	Parser::DataType dt;
	dt.has_type = true;
	dt.kind = Parser::DataType::CLASS;
	dt.class_type = p_class;
	dt.is_meta_type = p_meta;
	return dt;
}

// The type of a script used as a value, such as a class name in an expression. The meta flag is
// what lets `is` accept it as a right operand and lets new() give an instance of it.
Parser::DataType meta_script_datatype(const Ref<Script> &p_script) {
	Parser::DataType dt = script_datatype(p_script);
	dt.is_meta_type = true;
	dt.is_constant = true;
	return dt;
}

// The type a compiled script stores for a member, argument or return. Script
// types are seen through their engine base: enough to tell objects from values.
Parser::DataType datatype_of(const OVScriptDataType &p_type) {
	if (!p_type.has_type) {
		return untyped();
	}
	switch (p_type.kind) {
		case OVScriptDataType::KIND_BUILTIN:
			return builtin_type(p_type.builtin_type);
		case OVScriptDataType::KIND_NATIVE:
		case OVScriptDataType::KIND_SCRIPT:
		case OVScriptDataType::KIND_OVSCRIPT:
			return p_type.native_type != StringName() ? native_datatype(p_type.native_type) : untyped();
		default:
			return untyped();
	}
}

// The return types of the built-in functions; untyped where the result depends
// on the arguments.
Parser::DataType builtin_function_return(OVScriptFunctions::Function p_function) {
	using F = OVScriptFunctions;
	switch (p_function) {
		case F::MATH_POSMOD:
		case F::MATH_DECIMALS:
		case F::MATH_STEP_DECIMALS:
		case F::MATH_RAND:
		case F::MATH_WRAP:
		case F::LOGIC_NEAREST_PO2:
		case F::TYPE_OF:
		case F::TEXT_ORD:
		case F::HASH:
		case F::LEN:
			return builtin_type(Variant::INT);
		case F::MATH_ISNAN:
		case F::MATH_ISINF:
		case F::MATH_ISEQUALAPPROX:
		case F::MATH_ISZEROAPPROX:
		case F::TYPE_EXISTS:
		case F::IS_INSTANCE_VALID:
			return builtin_type(Variant::BOOL);
		case F::MATH_POLAR2CARTESIAN:
		case F::MATH_CARTESIAN2POLAR:
			return builtin_type(Variant::VECTOR2);
		case F::MATH_RANDSEED:
		case F::GEN_RANGE:
		case F::GET_STACK:
			return builtin_type(Variant::ARRAY);
		case F::TEXT_CHAR:
		case F::TEXT_STR:
		case F::VAR_TO_STR:
		case F::VALIDATE_JSON:
		case F::TO_JSON:
			return builtin_type(Variant::STRING);
		case F::VAR_TO_BYTES:
			return builtin_type(Variant::POOL_BYTE_ARRAY);
		case F::INST2DICT:
			return builtin_type(Variant::DICTIONARY);
		case F::COLOR8:
		case F::COLORN:
			return builtin_type(Variant::COLOR);
		case F::MATH_RANDOMIZE:
		case F::MATH_SEED:
		case F::TEXT_PRINT:
		case F::TEXT_PRINT_TABBED:
		case F::TEXT_PRINT_SPACED:
		case F::TEXT_PRINTERR:
		case F::TEXT_PRINTRAW:
		case F::TEXT_PRINT_DEBUG:
		case F::PUSH_ERROR:
		case F::PUSH_WARNING:
		case F::PRINT_STACK:
			return builtin_type(Variant::NIL);
		case F::MATH_ABS:
		case F::MATH_SIGN:
		case F::MATH_LERP:
		case F::LOGIC_MAX:
		case F::LOGIC_MIN:
		case F::LOGIC_CLAMP:
		case F::OBJ_WEAKREF:
		case F::FUNC_FUNCREF:
		case F::TYPE_CONVERT:
		case F::STR_TO_VAR:
		case F::BYTES_TO_VAR:
		case F::RESOURCE_LOAD:
		case F::DICT2INST:
		case F::PARSE_JSON:
		case F::INSTANCE_FROM_ID:
		case F::FUNC_MAX:
			return untyped();
		// Functions not listed above are taken to return REAL. A new function with another result
		// has to be added to one of the lists, or valid calls would be checked against the wrong
		// type. One whose result varies belongs with the untyped ones.
		default:
			return builtin_type(Variant::REAL); // the math functions
	}
}

} // namespace

void OVScriptParser::_set_node_error(const String &p_error, const Node *p_node) {
	_set_error(p_error, p_node->line, p_node->column);
}

// The result is marked constant on each path, since the value is known. Callers that derive a type
// from a sample or from a run-time result clear the flag again, as it would otherwise make the
// assignment check refuse the target.
OVScriptParser::DataType OVScriptParser::_type_from_variant(const Variant &p_value) const {
	DataType result = builtin_type(p_value.get_type());
	result.is_constant = true;
	if (p_value.get_type() != Variant::OBJECT) {
		return result;
	}
	Object *obj = p_value;
	if (!obj) {
		result.builtin_type = Variant::NIL;
		return result;
	}
	// A script is tested for before the object's own script is read. The value Sprite.ov as a
	// resource names a type and gets the meta flag, while an object that carries that script is an
	// instance of it.
	Ref<Script> script = p_value;
	if (script.is_valid()) {
		return meta_script_datatype(script);
	}
	const OVScriptNativeClass *native = Object::cast_to<OVScriptNativeClass>(obj);
	if (native) {
		result = native_datatype(native->get_name(), true);
		result.is_constant = true;
		return result;
	}
	script = obj->get_script();
	if (script.is_valid()) {
		result = script_datatype(script);
	} else {
		result = native_datatype(obj->get_class_name());
	}
	result.is_constant = true;
	return result;
}

// NIL in a property description can mean either no value or a value of any type. The flag or the
// property's usage bits decide for the second meaning. Objects get the most exact class that is
// registered: the resource hint, then the class name, then plain Object.
OVScriptParser::DataType OVScriptParser::_type_from_property(const PropertyInfo &p_property, bool p_nil_is_variant) const {
	if (p_property.type == Variant::NIL) {
		if (p_nil_is_variant || (p_property.usage & PROPERTY_USAGE_NIL_IS_VARIANT)) {
			return untyped();
		}
		return builtin_type(Variant::NIL);
	}
	if (p_property.type != Variant::OBJECT) {
		return builtin_type(p_property.type);
	}
	if (p_property.hint == PROPERTY_HINT_RESOURCE_TYPE && ClassDB::class_exists(StringName(p_property.hint_string))) {
		return native_datatype(StringName(p_property.hint_string));
	}
	if (p_property.class_name != StringName() && ClassDB::class_exists(p_property.class_name)) {
		return native_datatype(p_property.class_name);
	}
	return native_datatype("Object");
}

// Turns an unresolved type, which carries its dotted name in native_type, into a real one. Types
// of other kinds come back unchanged, so resolving twice does no harm. For "A.B" the first name is
// searched through the scopes below, and B is then looked up inside what A turned out to be.
OVScriptParser::DataType OVScriptParser::_resolve_type(const DataType &p_source, int p_line) {
	if (!p_source.has_type || p_source.kind != DataType::UNRESOLVED) {
		return p_source;
	}
	const Vector<String> names = String(p_source.native_type).split(".");
	if (names.empty()) {
		return untyped();
	}
	DataType result;
	result.has_type = true;
	result.infer_type = p_source.infer_type;
	const StringName first = names[0];
	bool found = false;

	// Inner classes and class constants, from the current class outwards.
	for (ClassNode *c = current_class; c && !found; c = c->owner) {
		// Lets an inner class use its own name as a type. The file's outermost class has no owner
		// and is left to a later step, after the constants of the base script.
		if (c->name == first && c->owner) {
			result = class_datatype(c, false);
			found = true;
			break;
		}
		for (int i = 0; i < c->subclasses.size(); i++) {
			if (c->subclasses[i]->name == first) {
				result = class_datatype(c->subclasses[i], false);
				found = true;
				break;
			}
		}
		const Map<StringName, ClassNode::Constant>::Element *C = found ? nullptr : c->constants.find(first);
		if (C && C->value().expression->type == Node::TYPE_CONSTANT) {
			Ref<Script> script = static_cast<ConstantNode *>(C->value().expression)->value;
			if (script.is_valid()) {
				result = script_datatype(script);
				found = true;
			}
		}
	}
	if (!found && current_class && current_class->base_type.script_type.is_valid()) {
		Variant value;
		// A constant that exists but isn't a script doesn't count as a type, so the search goes on
		// to the wider scopes instead of failing here.
		if (script_constant(current_class->base_type.script_type, first, value) && Ref<Script>(value).is_valid()) {
			result = script_datatype(Ref<Script>(value));
			found = true;
		}
	}
	if (!found && head && static_cast<ClassNode *>(head)->name == first) {
		result = class_datatype(static_cast<ClassNode *>(head), false);
		found = true;
	}
	if (!found && ScriptServer::is_global_class(first)) {
		const String path = ScriptServer::get_global_class_path(first);
		if (path == self_path && self_path != "") {
			result = class_datatype(static_cast<ClassNode *>(head), false);
		} else {
			Ref<Script> script = _load_script(path);
			if (script.is_null() || !script->is_valid()) {
				_set_error("The class \"" + String(first) + "\" was found in global scope, but its script couldn't be loaded.", p_line);
				return untyped();
			}
			result = script_datatype(script);
		}
		found = true;
	}
	if (!found && (ClassDB::class_exists(first) || ClassDB::class_exists("_" + String(first)))) {
		result = native_datatype(ClassDB::class_exists(first) ? first : StringName("_" + String(first)));
		found = true;
	}
	if (!found) {
		const DataType scope = current_class ? current_class->get_datatype() : untyped();
		_set_error("The identifier \"" + String(first) + "\" isn't a valid type (not a script or class), or couldn't be found on base \"" + scope.to_string() + "\".", p_line);
		return untyped();
	}

	// Inner classes of what was found.
	for (int i = 1; i < names.size(); i++) {
		const StringName name = names[i];
		bool step = false;
		if (result.kind == DataType::CLASS) {
			for (int j = 0; j < result.class_type->subclasses.size(); j++) {
				if (result.class_type->subclasses[j]->name == name) {
					result = class_datatype(result.class_type->subclasses[j], false);
					step = true;
					break;
				}
			}
			const Map<StringName, ClassNode::Constant>::Element *C = step ? nullptr : result.class_type->constants.find(name);
			if (C && C->value().expression->type == Node::TYPE_CONSTANT && Ref<Script>(static_cast<ConstantNode *>(C->value().expression)->value).is_valid()) {
				result = script_datatype(Ref<Script>(static_cast<ConstantNode *>(C->value().expression)->value));
				step = true;
			}
		} else if (result.kind == DataType::SCRIPT || result.kind == DataType::OVSCRIPT) {
			bool exists = false;
			Ref<Script> sub = script_subclass(result.script_type, name, exists);
			if (sub.is_valid()) {
				result = script_datatype(sub);
				step = true;
			}
		}
		// An engine class has no step to take, so a name after it ends here as well. The message
		// shows the type reached so far, which tells the user which part of the dotted name
		// failed.
		if (!step) {
			_set_error("The identifier \"" + String(name) + "\" isn't a valid type (not a script or class), or couldn't be found on base \"" + result.to_string() + "\".", p_line);
			return untyped();
		}
	}
	result.infer_type = p_source.infer_type;
	return result;
}

// ---------------------------------------------------------------------------
// Members and signatures of known types

bool OVScriptParser::_get_member_type(const DataType &p_base_type, const StringName &p_member, DataType &r_member_type) const {
	if (!p_base_type.has_type) {
		return false;
	}
	DataType base = p_base_type;
	int steps = 0;
	// Classes of this file, up their chain.
	while (base.kind == DataType::CLASS && base.class_type && ++steps < 4096) {
		const ClassNode *c = base.class_type;
		const Map<StringName, ClassNode::Constant>::Element *C = c->constants.find(p_member);
		if (C) {
			// A folded constant is typed from its value, so the answer doesn't depend on whether
			// the class-level pass has reached that constant yet. Otherwise the type recorded so
			// far is used.
			r_member_type = C->value().expression->type == Node::TYPE_CONSTANT ? _type_from_variant(static_cast<ConstantNode *>(C->value().expression)->value) : C->value().type;
			r_member_type.is_constant = true;
			return true;
		}
		// Variables belong to instances. When the class itself is the base, they are passed over
		// and just constants and inner classes are found.
		if (!base.is_meta_type) {
			for (int i = 0; i < c->variables.size(); i++) {
				if (c->variables[i].identifier == p_member) {
					r_member_type = c->variables[i].data_type;
					if (r_member_type.kind == DataType::UNRESOLVED || (r_member_type.infer_type && !r_member_type.has_type)) {
						r_member_type = untyped();
					}
					r_member_type.is_constant = false;
					return true;
				}
			}
		}
		for (int i = 0; i < c->subclasses.size(); i++) {
			if (c->subclasses[i]->name == p_member) {
				r_member_type = class_datatype(c->subclasses[i], true);
				r_member_type.is_constant = true;
				return true;
			}
		}
		// The base type describes an instance, so the meta flag is carried over by hand. Without
		// this, a lookup on a class would start to find instance variables one step up the chain.
		const bool meta = base.is_meta_type;
		base = c->base_type;
		base.is_meta_type = meta;
	}
	// Scripts, up their chain.
	steps = 0;
	while ((base.kind == DataType::SCRIPT || base.kind == DataType::OVSCRIPT) && base.script_type.is_valid() && ++steps < 4096) {
		Ref<Script> script = base.script_type;
		Map<StringName, Variant> constants;
		script->get_constants(&constants);
		const Map<StringName, Variant>::Element *C = constants.find(p_member);
		if (C) {
			r_member_type = _type_from_variant(C->value());
			r_member_type.is_constant = true;
			return true;
		}
		if (!base.is_meta_type) {
			Ref<OVScript> ovs = script;
			if (ovs.is_valid()) {
				const Map<StringName, OVScript::MemberInfo>::Element *M = ovs->debug_get_member_indices().find(p_member);
				if (M) {
					r_member_type = datatype_of(M->value().data_type);
					return true;
				}
			} else {
				Set<StringName> members;
				script->get_members(&members);
				// The member list settles whether the name exists, and the property list may then
				// supply a type. A member that has no entry in the property list still counts as
				// found, with no type.
				if (members.has(p_member)) {
					r_member_type = untyped();
					List<PropertyInfo> properties;
					script->get_script_property_list(&properties);
					for (const List<PropertyInfo>::Element *E = properties.front(); E; E = E->next()) {
						if (E->get().name == String(p_member)) {
							r_member_type = _type_from_property(E->get());
							break;
						}
					}
					return true;
				}
			}
		}
		const bool meta = base.is_meta_type;
		Ref<Script> next = script->get_base_script();
		if (next.is_valid()) {
			base = script_datatype(next);
		} else {
			base = native_datatype(script->get_instance_base_type());
		}
		base.is_meta_type = meta;
	}
	if (base.kind != DataType::NATIVE || base.native_type == StringName()) {
		return false;
	}
	const StringName native = registered_class(base.native_type);
	if (!ClassDB::class_exists(native)) {
		return false;
	}
	if (base.is_meta_type && p_base_type.kind == DataType::NATIVE) {
		// An engine class itself: its constants only.
		bool success = false;
		ClassDB::get_integer_constant(native, p_member, &success);
		if (success) {
			r_member_type = builtin_type(Variant::INT);
			r_member_type.is_constant = true;
		}
		return success;
	}
	bool success = false;
	ClassDB::get_integer_constant(native, p_member, &success);
	if (success) {
		r_member_type = builtin_type(Variant::INT);
		r_member_type.is_constant = true;
		return true;
	}
	if (base.is_meta_type) {
		return false;
	}
	if (!ClassDB::has_property(native, p_member)) {
		return false;
	}
	List<PropertyInfo> properties;
	ClassDB::get_property_list(native, &properties);
	r_member_type = untyped();
	for (const List<PropertyInfo>::Element *E = properties.front(); E; E = E->next()) {
		if (E->get().name == String(p_member)) {
			r_member_type = _type_from_property(E->get());
			break;
		}
	}
	return true;
}

// Fills r_signature from the nearest declaration up the chain and returns false when there is
// none. The signature is reset first, so nothing is left over from an earlier use. Types not
// resolved yet are handed out as untyped, which turns their checks off instead of giving false
// errors.
bool OVScriptParser::_get_function_signature(const DataType &p_base_type, const StringName &p_function, FunctionSignature &r_signature) const {
	r_signature = FunctionSignature();
	DataType base = p_base_type;
	int steps = 0;
	while (base.kind == DataType::CLASS && base.class_type && ++steps < 4096) {
		const ClassNode *c = base.class_type;
		const Map<StringName, FunctionNode *>::Element *F = c->function_index.find(p_function);
		if (F) {
			const FunctionNode *f = F->value();
			r_signature.return_type = f->return_type.kind == DataType::UNRESOLVED ? untyped() : f->return_type;
			for (int j = 0; j < f->argument_types.size(); j++) {
				const DataType &t = f->argument_types[j];
				r_signature.argument_types.push_back(t.kind == DataType::UNRESOLVED || (t.infer_type && !t.has_type) ? untyped() : t);
			}
			r_signature.default_count = f->default_values.size();
			r_signature.is_static = f->_static;
			return true;
		}
		base = c->base_type;
	}
	steps = 0;
	while ((base.kind == DataType::SCRIPT || base.kind == DataType::OVSCRIPT) && base.script_type.is_valid() && ++steps < 4096) {
		Ref<Script> script = base.script_type;
		Ref<OVScript> ovs = script;
		if (ovs.is_valid()) {
			const Map<StringName, OVScriptFunction *>::Element *F = ovs->debug_get_member_functions().find(p_function);
			if (F && F->value()) {
				const OVScriptFunction *f = F->value();
				r_signature.return_type = datatype_of(f->return_type);
				for (int j = 0; j < f->get_argument_count(); j++) {
					// The recorded types may be fewer than the arguments. The missing ones are
					// filled with untyped, so the length of the list stays equal to the argument
					// count, which _check_call_arguments uses as the upper limit.
					r_signature.argument_types.push_back(j < f->argument_types.size() ? datatype_of(f->argument_types[j]) : untyped());
				}
				r_signature.default_count = f->get_default_argument_count();
				r_signature.is_static = f->is_static;
				return true;
			}
		} else if (script->has_method(p_function)) {
			const MethodInfo mi = script->get_method_info(p_function);
			r_signature.return_type = _type_from_property(mi.return_val, false);
			for (const List<PropertyInfo>::Element *E = mi.arguments.front(); E; E = E->next()) {
				r_signature.argument_types.push_back(_type_from_property(E->get()));
			}
			r_signature.default_count = mi.default_arguments.size();
			// For a script of another language the number of arguments is not enforced. The types
			// of the arguments that are passed are still compared with the ones listed.
			r_signature.counts_known = false;
			return true;
		}
		Ref<Script> next = script->get_base_script();
		base = next.is_valid() ? script_datatype(next) : native_datatype(script->get_instance_base_type());
	}
	if (base.kind != DataType::NATIVE || base.is_meta_type || base.native_type == StringName()) {
		return false;
	}
	MethodBind *mb = ClassDB::get_method(registered_class(base.native_type), p_function);
	if (!mb) {
		return false;
	}
	// has_return() separates a method without a result from one that returns a value described as
	// NIL, which the property type alone would leave open.
	r_signature.return_type = mb->has_return() ? _type_from_property(mb->get_return_info()) : builtin_type(Variant::NIL);
	for (int i = 0; i < mb->get_argument_count(); i++) {
		r_signature.argument_types.push_back(_type_from_property(mb->get_argument_info(i)));
	}
	r_signature.default_count = mb->get_default_argument_count();
	r_signature.is_vararg = mb->is_vararg();
	return true;
}

// ---------------------------------------------------------------------------
// Expressions

OVScriptParser::DataType OVScriptParser::_get_operation_type(Variant::Operator p_op, const DataType &p_a, const DataType &p_b, bool &r_valid) const {
	r_valid = true;
	if (!p_a.has_type || !p_b.has_type || p_a.kind == DataType::UNRESOLVED || p_b.kind == DataType::UNRESOLVED) {
		return untyped();
	}
	// The operation is tried on sample values of the two types; objects are stood
	// in for by a reference.
	auto sample = [](const DataType &p_type, Ref<Reference> &r_holder, bool &r_ok) -> Variant {
		r_ok = true;
		if (p_type.kind != DataType::BUILTIN) {
			r_holder.instance();
			return Variant(r_holder);
		}
		Variant::CallError ce;
		Variant v = Variant::construct(p_type.builtin_type, nullptr, 0, ce);
		r_ok = ce.error == Variant::CallError::CALL_OK;
		if (r_ok && (p_type.builtin_type == Variant::INT || p_type.builtin_type == Variant::REAL)) {
			bool valid = false;
			// A fresh INT or REAL is 0, and a division or modulo by it would fail although the
			// types are fine. Adding 1 gives 1 and 1.0, so INT / INT is tried as 1 / 1 and comes
			// out as INT, and INT / REAL comes out as REAL.
			Variant::evaluate(Variant::OP_ADD, v, 1, v, valid); // no division by zero
		}
		return v;
	};
	Ref<Reference> a_holder;
	Ref<Reference> b_holder;
	bool ok_a = false;
	bool ok_b = false;
	Variant a = sample(p_a, a_holder, ok_a);
	Variant b = sample(p_b, b_holder, ok_b);
	if (!ok_a || !ok_b) {
		return untyped();
	}
	if (p_a.kind == DataType::BUILTIN && p_a.builtin_type == Variant::STRING && p_op == Variant::OP_MODULE) {
		a = "%s"; // formatting takes one value of any type
		// The placeholder takes one value, which suits an operand of a single value. The sample
		// for an ARRAY operand holds no elements, so a placeholder would be left without a value
		// and the test would fail.
		if (p_b.kind == DataType::BUILTIN && p_b.builtin_type == Variant::ARRAY) {
			a = "";
		}
	}
	Variant ret;
	Variant::evaluate(p_op, a, b, ret, r_valid);
	if (!r_valid) {
		return untyped();
	}
	DataType result = _type_from_variant(ret);
	result.is_constant = false;
	return result;
}

// The type of a child whose type was reduced already: reading it does not recurse.
OVScriptParser::DataType OVScriptParser::_reduced_type(const Node *p_node) const {
	switch (p_node->type) {
		case Node::TYPE_SELF:
			return current_class ? class_datatype(current_class, false) : untyped();
		case Node::TYPE_TYPE: {
			DataType result = builtin_type(static_cast<const TypeNode *>(p_node)->vtype);
			result.is_meta_type = true;
			result.is_constant = true;
			return result;
		}
		default:
			return p_node->get_datatype();
	}
}

// Expression trees are as deep as MAX_EXPRESSION_DEPTH, so the functions the
// recursion passes through keep small frames: each reduces the children, then
// hands the node to a function that applies the node's own rule to the types the
// children were left with.
OVScriptParser::DataType OVScriptParser::_reduce_node_type(Node *p_node) {
	if (!p_node || error_set || !_check_stack()) {
		return untyped();
	}
	DataType result;
	switch (p_node->type) {
		case Node::TYPE_CONSTANT:
			result = _type_from_variant(static_cast<ConstantNode *>(p_node)->value);
			break;
		case Node::TYPE_TYPE:
		case Node::TYPE_SELF:
			return _reduced_type(p_node);
		case Node::TYPE_ARRAY: {
			ArrayNode *an = static_cast<ArrayNode *>(p_node);
			for (int i = 0; i < an->elements.size() && !error_set; i++) {
				_reduce_node_type(an->elements[i]);
			}
			result = builtin_type(Variant::ARRAY);
		} break;
		case Node::TYPE_DICTIONARY: {
			DictionaryNode *dn = static_cast<DictionaryNode *>(p_node);
			for (int i = 0; i < dn->elements.size() && !error_set; i++) {
				_reduce_node_type(dn->elements[i].key);
				_reduce_node_type(dn->elements[i].value);
			}
			result = builtin_type(Variant::DICTIONARY);
		} break;
		case Node::TYPE_IDENTIFIER:
			result = _identifier_node_type(static_cast<IdentifierNode *>(p_node));
			break;
		case Node::TYPE_OPERATOR:
			result = _reduce_operator_type(static_cast<OperatorNode *>(p_node));
			break;
		case Node::TYPE_CAST:
			_reduce_node_type(static_cast<CastNode *>(p_node)->source_node);
			result = _cast_rule_type(static_cast<CastNode *>(p_node));
			break;
		default:
			return untyped();
	}
	if (error_set) {
		return untyped();
	}
	p_node->set_datatype(result);
	return result;
}

_NO_INLINE_ OVScriptParser::DataType OVScriptParser::_identifier_node_type(IdentifierNode *p_id) {
	if (!p_id->declared_block) {
		return _reduce_identifier_type(nullptr, p_id->name, p_id->line, p_id->column);
	}
	const Map<StringName, LocalVarNode *>::Element *E = p_id->declared_block->variables.find(p_id->name);
	if (!E) {
		return p_id->datatype; // "#match_value"
	}
	DataType result = E->value()->datatype;
	// A declaration whose type isn't settled yet must not leak its raw state to the expression, so
	// it counts as untyped. The constant flag is cleared because a local may be assigned to.
	if (result.kind == DataType::UNRESOLVED || (result.infer_type && !result.has_type)) {
		result = untyped();
	}
	result.is_constant = false;
	return result;
}

// With p_base_type the name is looked up in that type alone, and a miss is no error. Without it
// the scopes are tried from the inside out: arguments, members, enclosing classes, engine classes,
// global classes, autoloads and globals. A name that none of them knows is reported as undeclared.
OVScriptParser::DataType OVScriptParser::_reduce_identifier_type(const DataType *p_base_type, const StringName &p_identifier, int p_line, int p_column) {
	DataType member;
	if (p_base_type) {
		if (_get_member_type(*p_base_type, p_identifier, member)) {
			return member;
		}
		return untyped(); // objects may have properties no declaration shows
	}
	if (current_function) {
		for (int i = 0; i < current_function->arguments.size(); i++) {
			if (current_function->arguments[i] == p_identifier) {
				DataType t = i < current_function->argument_types.size() ? current_function->argument_types[i] : untyped();
				if (t.kind == DataType::UNRESOLVED || (t.infer_type && !t.has_type)) {
					t = untyped();
				}
				t.is_constant = false;
				return t;
			}
		}
	}
	// Members of this class and its bases; constants and inner classes of the
	// enclosing classes.
	if (current_class && _get_member_type(class_datatype(current_class, false), p_identifier, member)) {
		return member;
	}
	for (ClassNode *outer = current_class ? current_class->owner : nullptr; outer; outer = outer->owner) {
		// Enclosing classes are searched as classes, not as instances, since an inner object has
		// no link to an outer one. Their variables therefore stay hidden.
		if (_get_member_type(class_datatype(outer, true), p_identifier, member)) {
			return member;
		}
	}
	if (ClassDB::class_exists(p_identifier) || ClassDB::class_exists("_" + String(p_identifier))) {
		DataType result = native_datatype(ClassDB::class_exists(p_identifier) ? p_identifier : StringName("_" + String(p_identifier)), true);
		result.is_constant = true;
		return result;
	}
	if (ScriptServer::is_global_class(p_identifier)) {
		const String path = ScriptServer::get_global_class_path(p_identifier);
		if (path == self_path && self_path != "") {
			DataType result = class_datatype(static_cast<ClassNode *>(head), true);
			result.is_constant = true;
			return result;
		}
		Ref<Script> script = _load_script(path);
		if (script.is_null() || !script->is_valid()) {
			_set_error("The class \"" + String(p_identifier) + "\" was found in global scope, but its script couldn't be loaded.", p_line, p_column);
			return untyped();
		}
		return meta_script_datatype(script);
	}
	String singleton_path;
	if (autoload_path(p_identifier, singleton_path)) {
		ProjectSettings *ps = ProjectSettings::get_singleton();
		// autoload_path has cut off the asterisk, so the raw setting is read again. Only entries
		// with the mark are reachable by name; for one without it the search goes on to the
		// globals and may end in the undeclared error.
		const bool is_singleton = String(ps->get_setting("autoload/" + String(p_identifier))).begins_with("*");
		String extension = singleton_path.get_extension().to_lower();
		// The singleton's own script is not loaded while it is being parsed. It then falls to the
		// next test and is left untyped.
		if (is_singleton && singleton_path != self_path && (extension == "ov" || extension == "ovc" || extension == "ove")) {
			Ref<Script> script = _load_script(singleton_path);
			if (script.is_null() || !script->is_valid()) {
				_set_error("Couldn't fully load the singleton script \"" + String(p_identifier) + "\" (possible cyclic reference or parse error).", p_line, p_column);
				return untyped();
			}
			DataType result = script_datatype(script);
			result.is_constant = true;
			return result;
		}
		if (is_singleton) {
			return untyped(); // a scene: its root's type is not known here
		}
	}
	Variant value;
	if (global_constant_resolver && global_constant_resolver(p_identifier, value)) {
		DataType result = _type_from_variant(value);
		if (value.get_type() == Variant::NIL) {
			result = untyped(); // a global set later (an autoload's slot)
		}
		result.is_constant = true;
		return result;
	}
	_set_error("The identifier \"" + String(p_identifier) + "\" isn't declared in the current scope.", p_line, p_column);
	return untyped();
}

_NO_INLINE_ OVScriptParser::DataType OVScriptParser::_cast_rule_type(CastNode *p_cast) {
	const DataType source = _reduced_type(p_cast->source_node);
	if (error_set) {
		return untyped();
	}
	// The resolved type is written back to the node, so that later readers of the tree see a real
	// type in place of the dotted name.
	p_cast->cast_type = _resolve_type(p_cast->cast_type, p_cast->line);
	if (error_set) {
		return untyped();
	}
	const DataType &target = p_cast->cast_type;
	// Null may be cast to whatever type is asked for, and an unknown side can't be judged. In the
	// remaining cases built-in types need a conversion, objects must be related in one direction
	// or the other, and a mix of the two is refused.
	if (source.has_type && target.has_type && !(source.kind == DataType::BUILTIN && source.builtin_type == Variant::NIL)) {
		bool valid = true;
		if (target.kind == DataType::BUILTIN && source.kind == DataType::BUILTIN) {
			valid = Variant::can_convert(source.builtin_type, target.builtin_type);
		} else if (target.kind == DataType::BUILTIN || source.kind == DataType::BUILTIN) {
			valid = false;
		} else {
			valid = _is_type_compatible(target, source) || _is_type_compatible(source, target);
		}
		if (!valid) {
			_set_node_error("Invalid cast. Cannot convert from \"" + source.to_string() + "\" to \"" + target.to_string() + "\".", p_cast);
			return untyped();
		}
	}
	p_cast->return_type = target;
	p_cast->return_type.is_constant = false;
	return p_cast->return_type;
}

namespace {

bool is_unary_op(Parser::OperatorNode::Operator p_op) {
	using O = Parser::OperatorNode;
	return p_op == O::OP_NEG || p_op == O::OP_POS || p_op == O::OP_NOT || p_op == O::OP_BIT_INVERT;
}

} // namespace

OVScriptParser::DataType OVScriptParser::_reduce_operator_type(OperatorNode *p_op) {
	const int argc = p_op->arguments.size();
	// The range test relies on the enumerators from OP_ASSIGN to OP_ASSIGN_BIT_XOR being
	// neighbours. An assignment operator added outside that range would be treated as an ordinary
	// expression.
	if (p_op->op == OperatorNode::OP_INIT_ASSIGN || (p_op->op >= OperatorNode::OP_ASSIGN && p_op->op <= OperatorNode::OP_ASSIGN_BIT_XOR)) {
		_check_assignment_statement(p_op); // statements only: not part of deep recursion
		return untyped();
	}
	// The children that are values: not the name of a called method or of a
	// named index, nor the name in a parent call.
	int skip = -1;
	if (p_op->op == OperatorNode::OP_PARENT_CALL) {
		skip = 0;
	} else if (p_op->op == OperatorNode::OP_INDEX_NAMED) {
		skip = 1;
	} else if (p_op->op == OperatorNode::OP_CALL && argc >= 2 && p_op->arguments[0]->type != Node::TYPE_TYPE && p_op->arguments[0]->type != Node::TYPE_BUILT_IN_FUNCTION) {
		// Names are skipped because reducing them would search the current scope and report them
		// as undeclared. For a.b(c) the arguments are a, b, c and index 1 is left out. For
		// Vector2(1, 2) they are the type, 1 and 2, so nothing is skipped and both numbers are
		// reduced.
		skip = 1;
	}
	for (int i = 0; i < argc && !error_set; i++) {
		if (i != skip) {
			_reduce_node_type(p_op->arguments[i]);
		}
	}
	if (error_set) {
		return untyped();
	}
	if (p_op->op == OperatorNode::OP_CALL || p_op->op == OperatorNode::OP_PARENT_CALL) {
		return _call_rule_type(p_op);
	}
	return _operator_rule_type(p_op);
}

// Expects the operands to be reduced already and reads their types through _reduced_type.
// Operators with rules of their own are handled in the switch; the rest are tried on sample values
// by _get_operation_type.
_NO_INLINE_ OVScriptParser::DataType OVScriptParser::_operator_rule_type(OperatorNode *p_op) {
	const int argc = p_op->arguments.size();
	switch (p_op->op) {
		case OperatorNode::OP_YIELD: {
			if (argc == 2) {
				const DataType object = _reduced_type(p_op->arguments[0]);
				const DataType signal = _reduced_type(p_op->arguments[1]);
				if (error_set) {
					return untyped();
				}
				if (object.has_type && object.kind == DataType::BUILTIN && object.builtin_type != Variant::NIL) {
					_set_node_error("The first argument of \"yield()\" must be an object.", p_op);
					return untyped();
				}
				if (signal.has_type && (signal.kind != DataType::BUILTIN || signal.builtin_type != Variant::STRING)) {
					_set_node_error("The second argument of \"yield()\" must be a string.", p_op);
					return untyped();
				}
			}
			DataType result;
			// The result stays untyped, since what a resumed function receives is known only at
			// run time. The flag tells readers of the type that the expression may suspend.
			result.may_yield = true;
			return result;
		}
		case OperatorNode::OP_IS:
		case OperatorNode::OP_IS_BUILTIN: {
			if (argc != 2) {
				return untyped();
			}
			const DataType value = _reduced_type(p_op->arguments[0]);
			DataType type = _reduced_type(p_op->arguments[1]);
			if (error_set) {
				return untyped();
			}
			if (p_op->op == OperatorNode::OP_IS && type.has_type) {
				if (!type.is_meta_type) {
					_set_node_error("Invalid \"is\" test: the right operand isn't a type (neither a native type nor a script).", p_op);
					return untyped();
				}
				// The operand was checked as a type; from here on it stands for an instance of
				// that type, so both sides are compared as instances. For a Node value tested
				// against Sprite the first comparison fails and the swapped one succeeds, so the
				// test is allowed.
				type.is_meta_type = false;
				if (value.has_type && !_is_type_compatible(type, value) && !_is_type_compatible(value, type)) {
					_set_node_error("A value of type \"" + value.to_string() + "\" will never be an instance of \"" + type.to_string() + "\".", p_op);
					return untyped();
				}
			}
			return builtin_type(Variant::BOOL);
		}
		case OperatorNode::OP_INDEX:
		case OperatorNode::OP_INDEX_NAMED:
			return _index_rule_type(p_op);
		case OperatorNode::OP_AND:
		case OperatorNode::OP_OR:
			return builtin_type(Variant::BOOL);
		case OperatorNode::OP_TERNARY_IF: {
			if (argc != 3) {
				return untyped();
			}
			const DataType a = _reduced_type(p_op->arguments[1]);
			const DataType b = _reduced_type(p_op->arguments[2]);
			// Both results must have the same type. Branches of INT and REAL give untyped, not the
			// wider type, so no conversion is promised that the operator doesn't make.
			if (error_set || !a.has_type || !b.has_type || a != b) {
				return untyped();
			}
			DataType result = a;
			result.is_constant = false;
			return result;
		}
		default:
			break;
	}
	Variant::Operator vop;
	if (!get_variant_operator(p_op->op, vop) || argc < 1) {
		return untyped();
	}
	if (is_unary_op(p_op->op)) {
		const DataType a = _reduced_type(p_op->arguments[0]);
		if (error_set) {
			return untyped();
		}
		bool valid = false;
		// The operand is passed twice because the evaluation takes two values. For a unary
		// operator the second one just fills the place.
		const DataType result = _get_operation_type(vop, a, a, valid);
		if (!valid) {
			_set_node_error("Invalid operand type (\"" + a.to_string() + "\") to unary operator \"" + Variant::get_operator_name(vop) + "\".", p_op);
			return untyped();
		}
		return result;
	}
	if (argc != 2) {
		return untyped();
	}
	const DataType a = _reduced_type(p_op->arguments[0]);
	const DataType b = _reduced_type(p_op->arguments[1]);
	if (error_set) {
		return untyped();
	}
	bool valid = false;
	DataType result = _get_operation_type(vop, a, b, valid);
	if (!valid) {
		_set_node_error("Invalid operand types (\"" + a.to_string() + "\" and \"" + b.to_string() + "\") to operator \"" + Variant::get_operator_name(vop) + "\".", p_op);
		return untyped();
	}
	// Relies on the comparison operators being neighbours in Variant's list, from OP_EQUAL to
	// OP_GREATER_EQUAL. This applies when an operand is untyped, as the sample evaluation then
	// gave no result.
	if (!result.has_type && vop >= Variant::OP_EQUAL && vop <= Variant::OP_GREATER_EQUAL) {
		result = builtin_type(Variant::BOOL); // comparisons give a bool whatever the operands
	}
	return result;
}

// Gives the value behind a literal or a class-level constant, and false for the rest. An
// identifier with a declaring block is a local, whose value may change, so it is turned down. A
// class and its bases are searched before the class that encloses it.
bool OVScriptParser::_constant_value_of(const Node *p_node, Variant &r_value) const {
	if (p_node->type == Node::TYPE_CONSTANT) {
		r_value = static_cast<const ConstantNode *>(p_node)->value;
		return true;
	}
	if (p_node->type != Node::TYPE_IDENTIFIER || static_cast<const IdentifierNode *>(p_node)->declared_block) {
		return false;
	}
	const StringName name = static_cast<const IdentifierNode *>(p_node)->name;
	// The constants of this class and its bases, then of the enclosing classes.
	for (const ClassNode *c = current_class; c; c = c->owner) {
		int steps = 0;
		const ClassNode *b = c;
		for (; b && ++steps < 4096; b = b->base_type.kind == DataType::CLASS ? b->base_type.class_type : nullptr) {
			const Map<StringName, ClassNode::Constant>::Element *C = b->constants.find(name);
			if (C && C->value().expression->type == Node::TYPE_CONSTANT) {
				r_value = static_cast<const ConstantNode *>(C->value().expression)->value;
				return true;
			}
			if (b->base_type.script_type.is_valid() && script_constant(b->base_type.script_type, name, r_value)) {
				return true;
			}
		}
	}
	return false;
}

// Types base.name and base[key]. Where possible the access is tried on an empty sample of the base
// type, so the rules of Variant itself decide which members exist. The result of a sample has its
// constant flag cleared, because just the type is known.
_NO_INLINE_ OVScriptParser::DataType OVScriptParser::_index_rule_type(OperatorNode *p_op) {
	if (p_op->arguments.size() != 2) {
		return untyped();
	}
	const DataType base = _reduced_type(p_op->arguments[0]);
	if (error_set) {
		return untyped();
	}
	if (p_op->op == OperatorNode::OP_INDEX_NAMED) {
		if (p_op->arguments[1]->type != Node::TYPE_IDENTIFIER) {
			return untyped();
		}
		const StringName name = static_cast<IdentifierNode *>(p_op->arguments[1])->name;
		if (!base.has_type) {
			return untyped();
		}
		Variant constant;
		if (base.is_constant && base.kind == DataType::BUILTIN && _constant_value_of(p_op->arguments[0], constant)) {
			// A named enum or another class constant: its entry is known now.
			bool valid = false;
			const Variant value = constant.get_named(name, &valid);
			if (!valid) {
				_set_node_error("Can't get index \"" + String(name) + "\" on base \"" + base.to_string() + "\".", p_op);
				return untyped();
			}
			// The constant flag stays set here, since the entry itself is a known value. An
			// assignment to such an entry is then refused by _check_assignment_statement.
			return _type_from_variant(value);
		}
		if (base.kind == DataType::BUILTIN) {
			if (base.builtin_type == Variant::DICTIONARY || base.builtin_type == Variant::NIL) {
				return untyped(); // keys, or null: known only when it runs
			}
			if (base.is_meta_type) {
				return untyped();
			}
			Variant::CallError ce;
			const Variant sample = Variant::construct(base.builtin_type, nullptr, 0, ce);
			bool valid = false;
			const Variant value = sample.get_named(name, &valid);
			if (!valid) {
				_set_node_error("Can't get index \"" + String(name) + "\" on base \"" + base.to_string() + "\".", p_op);
				return untyped();
			}
			DataType result = _type_from_variant(value);
			result.is_constant = false;
			return result;
		}
		return _reduce_identifier_type(&base, name, p_op->line, p_op->column);
	}

	const DataType index = _reduced_type(p_op->arguments[1]);
	if (error_set || !base.has_type) {
		return untyped();
	}
	if (base.kind != DataType::BUILTIN) {
		if (index.has_type && (index.kind != DataType::BUILTIN || index.builtin_type != Variant::STRING)) {
			_set_node_error("Only strings can be used as an index in the base type \"" + base.to_string() + "\".", p_op);
			return untyped();
		}
		if (p_op->arguments[1]->type == Node::TYPE_CONSTANT) {
			// A literal string on an object is treated like the dotted form: obj["speed"] gets the
			// type of obj.speed. A string that is computed can't be looked up and gives untyped.
			return _reduce_identifier_type(&base, StringName(String(static_cast<ConstantNode *>(p_op->arguments[1])->value)), p_op->line, p_op->column);
		}
		return untyped();
	}
	const Variant::Type bt = base.builtin_type;
	switch (bt) {
		case Variant::NIL:
			return untyped(); // null fails when it runs
		case Variant::BOOL:
		case Variant::INT:
		case Variant::REAL:
		case Variant::NODE_PATH:
		case Variant::_RID:
			_set_node_error("Can't index on a value of type \"" + base.to_string() + "\".", p_op);
			return untyped();
		default:
			break;
	}
	if (index.has_type && index.kind == DataType::BUILTIN && bt != Variant::DICTIONARY) {
		const Variant::Type it = index.builtin_type;
		bool valid = true;
		switch (bt) {
			case Variant::ARRAY:
			case Variant::STRING:
			case Variant::POOL_BYTE_ARRAY:
			case Variant::POOL_INT_ARRAY:
			case Variant::POOL_REAL_ARRAY:
			case Variant::POOL_STRING_ARRAY:
			case Variant::POOL_VECTOR2_ARRAY:
			case Variant::POOL_VECTOR3_ARRAY:
			case Variant::POOL_COLOR_ARRAY:
				valid = it == Variant::INT || it == Variant::REAL || it == Variant::BOOL;
				break;
			default: {
				// Fixed shapes: the index type is tried on a sample value; names are
				// tried only when the name is known.
				if (it == Variant::STRING) {
					break;
				}
				Variant::CallError ce;
				const Variant sample = Variant::construct(bt, nullptr, 0, ce);
				Variant sample_index = Variant::construct(it, nullptr, 0, ce);
				// This tries the type of the index and not its value, with a default such as 0. An
				// index that is out of range is caught further down, and only when it is a
				// literal: for a Vector2, v[5] passes here as an INT and fails when the key 5 is
				// read.
				sample.get(sample_index, &valid);
			} break;
		}
		if (!valid) {
			_set_node_error("Invalid index type (" + index.to_string() + ") for base \"" + base.to_string() + "\".", p_op);
			return untyped();
		}
	}
	switch (bt) {
		case Variant::ARRAY:
		case Variant::DICTIONARY:
			return untyped();
		case Variant::STRING:
		case Variant::POOL_STRING_ARRAY:
			return builtin_type(Variant::STRING);
		case Variant::POOL_BYTE_ARRAY:
		case Variant::POOL_INT_ARRAY:
			return builtin_type(Variant::INT);
		case Variant::POOL_REAL_ARRAY:
			return builtin_type(Variant::REAL);
		case Variant::POOL_VECTOR2_ARRAY:
			return builtin_type(Variant::VECTOR2);
		case Variant::POOL_VECTOR3_ARRAY:
			return builtin_type(Variant::VECTOR3);
		case Variant::POOL_COLOR_ARRAY:
			return builtin_type(Variant::COLOR);
		default:
			break;
	}
	if (p_op->arguments[1]->type != Node::TYPE_CONSTANT) {
		return untyped();
	}
	const Variant &key = static_cast<ConstantNode *>(p_op->arguments[1])->value;
	Variant::CallError ce;
	const Variant sample = Variant::construct(bt, nullptr, 0, ce);
	bool valid = false;
	const Variant value = sample.get(key, &valid);
	if (!valid) {
		_set_node_error("Can't get index \"" + String(key) + "\" on base \"" + base.to_string() + "\".", p_op);
		return untyped();
	}
	DataType result = _type_from_variant(value);
	result.is_constant = false;
	return result;
}

// p_first_argument is where the values begin: 1 for a parent call, 2 for a method call, which has
// the object and the name in front. The error is set before false is returned. Arguments beyond
// the declared ones, as in a vararg call, are not checked for type.
bool OVScriptParser::_check_call_arguments(OperatorNode *p_call, int p_first_argument, const StringName &p_name, const FunctionSignature &p_signature) {
	const int count = p_call->arguments.size() - p_first_argument;
	const int expected = p_signature.argument_types.size();
	if (p_signature.counts_known && !p_signature.is_vararg) {
		// With three declared arguments, one of them with a default, a call needs at least 3 - 1 =
		// 2. One value is too few, two or three pass, and four are too many.
		if (count < expected - p_signature.default_count) {
			_set_node_error("Too few arguments for \"" + String(p_name) + "()\" call. Expected at least " + itos(expected - p_signature.default_count) + ".", p_call);
			return false;
		}
		if (count > expected) {
			_set_node_error("Too many arguments for \"" + String(p_name) + "()\" call. Expected at most " + itos(expected) + ".", p_call);
			return false;
		}
	}
	for (int i = 0; i < count && i < expected; i++) {
		const DataType passed = _reduced_type(p_call->arguments[p_first_argument + i]);
		const DataType &wanted = p_signature.argument_types[i];
		// A base type of the wanted one may hold the right object when it runs.
		if (!_is_type_compatible(wanted, passed, true) && !_is_type_compatible(passed, wanted)) {
			_set_node_error("At \"" + String(p_name) + "()\" call, argument " + itos(i + 1) + ". The passed argument's type (" + passed.to_string() + ") doesn't match the function's expected argument's type (" + wanted.to_string() + ").", p_call);
			return false;
		}
	}
	return true;
}

_NO_INLINE_ OVScriptParser::DataType OVScriptParser::_call_rule_type(OperatorNode *p_call) {
	const int argc = p_call->arguments.size();
	if (argc < 1) {
		return untyped();
	}
	Node *callee = p_call->arguments[0];
	if (p_call->op == OperatorNode::OP_PARENT_CALL) {
		if (callee->type != Node::TYPE_IDENTIFIER || !current_class) {
			return untyped();
		}
		const StringName name = static_cast<IdentifierNode *>(callee)->name;
		FunctionSignature signature;
		if (!_get_function_signature(current_class->base_type, name, signature)) {
			return untyped();
		}
		// The base constructor's arguments are checked when an instance is made.
		if (name != "_init" && !_check_call_arguments(p_call, 1, name, signature)) {
			// The error is set already; the untyped result just ends the reduction.
			return untyped();
		}
		DataType result = signature.return_type;
		result.is_constant = false;
		return result;
	}

	if (callee->type == Node::TYPE_TYPE) {
		const Variant::Type vt = static_cast<TypeNode *>(callee)->vtype;
		Vector<DataType> types;
		bool all_typed = true;
		for (int i = 1; i < argc; i++) {
			types.push_back(_reduced_type(p_call->arguments[i]));
			all_typed = all_typed && types[types.size() - 1].has_type;
		}
		// A constructor is picked by the types of its arguments, so one unknown type makes the
		// choice impossible before run time and the check is left out. The result type is known in
		// either case.
		if (all_typed) {
			List<MethodInfo> constructors;
			Variant::get_constructor_list(vt, &constructors);
			bool match = constructors.empty();
			for (const List<MethodInfo>::Element *E = constructors.front(); E && !match; E = E->next()) {
				const MethodInfo &mi = E->get();
				// The number passed has to lie between the required and the full argument count of
				// this constructor. One that takes 3 arguments with 1 default is considered for 2
				// or 3 values. Implicit conversions are allowed in the comparison of types below.
				if (types.size() > mi.arguments.size() || types.size() < mi.arguments.size() - mi.default_arguments.size()) {
					continue;
				}
				bool fits = true;
				int i = 0;
				for (const List<PropertyInfo>::Element *A = mi.arguments.front(); A && i < types.size() && fits; A = A->next(), i++) {
					fits = _is_type_compatible(_type_from_property(A->get()), types[i], true);
				}
				match = fits;
			}
			if (!match) {
				String signature;
				for (int i = 0; i < types.size(); i++) {
					signature += (i ? ", " : "") + types[i].to_string();
				}
				const String name = Variant::get_type_name(vt);
				_set_node_error("No constructor of '" + name + "' matches the signature '" + name + "(" + signature + ")'.", p_call);
				return untyped();
			}
		}
		return builtin_type(vt);
	}

	if (callee->type == Node::TYPE_BUILT_IN_FUNCTION) {
		// Calls with constant arguments were tried when folded; the count is
		// checked for the others too.
		const OVScriptFunctions::Function f = static_cast<BuiltInFunctionNode *>(callee)->function;
		int min_args = 0;
		// A negative maximum, which is also the value set here, means that there is no upper
		// limit.
		int max_args = -1;
		OVScriptFunctions::get_argument_count_range(f, min_args, max_args);
		const int count = argc - 1;
		if (count < min_args) {
			_set_node_error("Too few arguments for '" + String(OVScriptFunctions::get_func_name(f)) + "' intrinsic function.", p_call);
			return untyped();
		}
		if (max_args >= 0 && count > max_args) {
			_set_node_error("Too many arguments for '" + String(OVScriptFunctions::get_func_name(f)) + "' intrinsic function.", p_call);
			return untyped();
		}
		return builtin_function_return(f);
	}

	// A method call: base, name, arguments.
	if (argc < 2 || p_call->arguments[1]->type != Node::TYPE_IDENTIFIER) {
		return untyped();
	}
	const StringName name = static_cast<IdentifierNode *>(p_call->arguments[1])->name;
	DataType base;
	if (callee->type == Node::TYPE_SELF) {
		if (current_class) {
			// In a static function there is no instance, so self stands for the class itself and
			// carries the meta flag.
			base = class_datatype(current_class, current_function && current_function->_static);
		}
	} else {
		base = _reduced_type(callee);
	}
	if (!base.has_type || base.kind == DataType::UNRESOLVED) {
		return untyped();
	}

	if (base.kind == DataType::BUILTIN) {
		if (base.builtin_type == Variant::NIL || base.is_meta_type) {
			return untyped();
		}
		if (!Variant::has_builtin_method(base.builtin_type, name)) {
			_set_node_error("The method \"" + String(name) + "\" isn't declared on base \"" + base.to_string() + "\".", p_call);
			return untyped();
		}
		FunctionSignature signature;
		const Vector<Variant::Type> arg_types = Variant::get_method_argument_types(base.builtin_type, name);
		for (int i = 0; i < arg_types.size(); i++) {
			// NIL as an argument type in the built-in method table stands for a value of any type.
			// It has to become untyped here, since a typed NIL would reject ordinary values.
			signature.argument_types.push_back(arg_types[i] == Variant::NIL ? untyped() : builtin_type(arg_types[i]));
		}
		signature.default_count = Variant::get_method_default_arguments(base.builtin_type, name).size();
		if (!_check_call_arguments(p_call, 2, name, signature)) {
			return untyped();
		}
		bool returns = false;
		const Variant::Type rt = Variant::get_method_return_type(base.builtin_type, name, &returns);
		if (!returns) {
			return builtin_type(Variant::NIL);
		}
		// The method does return something in this branch, so NIL stands for a value of unknown
		// type. Void was dealt with just above through the returns flag.
		return rt == Variant::NIL ? untyped() : builtin_type(rt);
	}

	if (name == "new" && base.is_meta_type) {
		// new() on a class gives an instance, so the meta flag is dropped. The flag is cleared on
		// a copy, because base is still needed with it for the signature lookup that follows.
		DataType result = base;
		result.is_meta_type = false;
		result.is_constant = false;
		// A class of this file is made through its own _init, whose signature is
		// known exactly.
		if (base.kind == DataType::CLASS && base.class_type) {
			const Map<StringName, FunctionNode *>::Element *F = base.class_type->function_index.find("_init");
			// Arguments are compared only when the class declares its own _init. Without one, or
			// for a base that is a script or an engine class, they are left unchecked here.
			if (F) {
				DataType instance = base;
				instance.is_meta_type = false;
				FunctionSignature signature;
				if (_get_function_signature(instance, "_init", signature) && !_check_call_arguments(p_call, 2, "_init", signature)) {
					return untyped();
				}
			}
		}
		return result;
	}
	if (name == "get_script" && callee->type == Node::TYPE_SELF && current_class) {
		DataType result = class_datatype(static_cast<ClassNode *>(head), true);
		return result;
	}
	FunctionSignature signature;
	if (!_get_function_signature(base, name, signature)) {
		return untyped(); // an object may answer calls no declaration shows
	}
	if (!_check_call_arguments(p_call, 2, name, signature)) {
		return untyped();
	}
	DataType result = signature.return_type;
	result.is_constant = false;
	return result;
}

// ---------------------------------------------------------------------------
// Passes

bool OVScriptParser::_check_assignment(const DataType &p_target, const DataType &p_value_type, Node *&r_value, int p_line) {
	if (_is_type_compatible(p_target, p_value_type)) {
		return true;
	}
	if (_is_type_compatible(p_value_type, p_target)) {
		return true; // a base type may hold the right object; checked when it runs
	}
	if (p_target.kind != DataType::BUILTIN || !_is_type_compatible(p_target, p_value_type, true)) {
		return false;
	}
	// An implicit conversion between built-in types happens here, so the stored
	// value has the declared type: convert(value, type).
	BuiltInFunctionNode *convert = alloc_node<BuiltInFunctionNode>();
	convert->function = OVScriptFunctions::TYPE_CONVERT;
	convert->line = p_line;
	OperatorNode *call = alloc_node<OperatorNode>();
	call->op = OperatorNode::OP_CALL;
	call->line = p_line;
	call->column = r_value->column;
	call->arguments.push_back(arena, convert);
	call->arguments.push_back(arena, r_value);
	// The target type is passed as a number, as in a call written by hand. The whole call is given
	// the declared type directly, because the rule for TYPE_CONVERT would make it untyped.
	ConstantNode *type = alloc_node<ConstantNode>();
	type->value = int(p_target.builtin_type);
	type->datatype = builtin_type(Variant::INT);
	type->line = p_line;
	call->arguments.push_back(arena, type);
	call->depth = r_value->depth + 1;
	call->datatype = p_target;
	r_value = call;
	return true;
}

// Resolves the signatures of one class, both lists of functions, and infers argument types from
// default values. A default that calls a function further down the list sees that function's
// unresolved types as untyped.
void OVScriptParser::_check_class_signatures(ClassNode *p_class) {
	// Every function's argument and return types, before anything calls them.
	for (const Vector<FunctionNode *> *list_ptr : { &p_class->functions, &p_class->static_functions }) {
		for (int i = 0; i < list_ptr->size() && !error_set; i++) {
			FunctionNode *f = (*list_ptr)[i];
			for (int j = 0; j < f->argument_types.size() && !error_set; j++) {
				DataType &t = f->argument_types.write[j];
				if (t.infer_type) {
					continue; // from the default value, below
				}
				t = _resolve_type(t, f->line);
			}
			// Defaults belong to the last arguments. With three arguments and one default,
			// first_default is 2, so default 0 goes with argument 2. Each default is stored as an
			// assignment, whose argument 1 is the value.
			const int first_default = f->arguments.size() - f->default_values.size();
			for (int j = 0; j < f->default_values.size() && !error_set; j++) {
				const int arg = first_default + j;
				if (arg < 0 || arg >= f->argument_types.size() || !f->argument_types[arg].infer_type || f->argument_types[arg].has_type) {
					continue;
				}
				OperatorNode *assign = static_cast<OperatorNode *>(f->default_values[j]);
				DataType value_type = _reduce_node_type(assign->arguments[1]);
				if (error_set) {
					return;
				}
				if (!value_type.has_type) {
					_set_error("The assigned value doesn't have a set type; the variable type can't be inferred.", assign->line);
					return;
				}
				value_type.is_constant = false;
				// The flag is kept beside the known type, to record that the type came from the
				// value. Code that asks whether a type is still open therefore tests infer_type
				// together with a missing has_type.
				value_type.infer_type = true;
				f->argument_types.write[arg] = value_type;
			}
			if (f->return_type.has_type) {
				f->return_type = _resolve_type(f->return_type, f->line);
			}
		}
	}
}

// Settles the types of constants, variables, setters and getters of a class, then does the same
// for its subclasses. Errors leave the loops with break and not with return, so that current_class
// is put back at the end.
void OVScriptParser::_check_class_level_types(ClassNode *p_class) {
	if (error_set || !_check_stack()) {
		return;
	}
	ClassNode *saved_class = current_class;
	current_class = p_class;
	_check_class_signatures(p_class);

	for (Map<StringName, ClassNode::Constant>::Element *E = p_class->constants.front(); E && !error_set; E = E->next()) {
		ClassNode::Constant &c = E->value();
		// An inferred type needs no comparison, so it counts as undeclared here. After the check
		// the value's own type is stored in both cases, as it is at least as exact as the declared
		// one.
		const DataType declared = c.type.infer_type ? untyped() : _resolve_type(c.type, c.expression->line);
		if (error_set) {
			break;
		}
		DataType value = _reduce_node_type(c.expression);
		if (error_set) {
			break;
		}
		if (declared.has_type && !_is_type_compatible(declared, value)) {
			_set_error("The constant value type (" + value.to_string() + ") isn't compatible with declared type (" + declared.to_string() + ").", c.expression->line);
			break;
		}
		value.is_constant = true;
		c.type = value;
		DataType inherited;
		// The lookup starts at the base type, so the class's own entry isn't found. A name that
		// exists further up the chain is refused, which keeps a member from hiding an inherited
		// one.
		if (_get_member_type(p_class->base_type, E->key(), inherited)) {
			_set_error("The member \"" + String(E->key()) + "\" already exists in a parent class.", c.expression->line);
			break;
		}
	}

	for (int i = 0; i < p_class->variables.size() && !error_set; i++) {
		ClassNode::Member &v = p_class->variables.write[i];
		DataType inherited;
		if (_get_member_type(p_class->base_type, v.identifier, inherited)) {
			_set_error("The member \"" + String(v.identifier) + "\" already exists in a parent class.", v.line);
			break;
		}
		if (v.data_type.has_type && !v.data_type.infer_type) {
			v.data_type = _resolve_type(v.data_type, v.line);
			if (error_set) {
				break;
			}
		}
		if (v.expression) {
			const DataType expr_type = _reduce_node_type(v.expression);
			if (error_set) {
				break;
			}
			if (v.data_type.infer_type) {
				if (!expr_type.has_type) {
					_set_error("The assigned value doesn't have a set type; the variable type can't be inferred.", v.line);
					break;
				}
				v.data_type = expr_type;
				v.data_type.is_constant = false;
				v.data_type.infer_type = true;
			} else if (v.data_type.has_type && v.initial_assignment) {
				Node *value = v.initial_assignment->arguments[1];
				if (!_check_assignment(v.data_type, expr_type, value, v.line)) {
					_set_error("The assigned expression's type (" + expr_type.to_string() + ") doesn't match the variable's type (" + v.data_type.to_string() + ").", v.line);
					break;
				}
				// The value is held twice, by the initial assignment and by the member's
				// expression. Both have to be updated, since _check_assignment may have wrapped it
				// in a conversion.
				v.initial_assignment->arguments.set(1, value);
				v.expression = value;
			}
		}
		if (v.initial_assignment) {
			v.initial_assignment->arguments[0]->set_datatype(v.data_type);
		}
		if (v.data_type.has_type && v._export.type != Variant::NIL) {
			const DataType export_type = _type_from_property(v._export);
			// Implicit conversion is allowed, so a REAL variable may carry an INT export hint.
			if (!_is_type_compatible(v.data_type, export_type, true)) {
				_set_error("The export hint's type (" + export_type.to_string() + ") doesn't match the variable's type (" + v.data_type.to_string() + ").", v.line);
				break;
			}
		}

		auto find_function = [&](const StringName &p_name, bool &r_static) -> FunctionNode * {
			// Looks in this class alone, so an inherited function doesn't serve as a setter or
			// getter.
			const Map<StringName, FunctionNode *>::Element *F = p_class->function_index.find(p_name);
			r_static = F && F->value()->_static;
			return F ? F->value() : nullptr;
		};
		auto see = [](const FunctionNode *p_f) {
			return " See \"" + String(p_f->name) + "()\" definition at line " + itos(p_f->line) + ".";
		};
		if (v.setter != StringName()) {
			bool is_static = false;
			FunctionNode *setter = find_function(v.setter, is_static);
			if (!setter) {
				_set_error("The setter function isn't defined.", v.line);
				break;
			}
			if (is_static) {
				_set_error("The setter can't be a static function." + see(setter), v.line);
				break;
			}
			// Extra arguments are accepted when they have defaults: set(v, quiet = false) has 2 -
			// 1 = 1 required argument and passes. A function without arguments is refused
			// separately, as its required count of 0 would slip through.
			const int required = setter->arguments.size() - setter->default_values.size();
			if (setter->arguments.empty() || required > 1) {
				_set_error("The setter function needs to receive exactly 1 argument." + see(setter), v.line);
				break;
			}
			if (!_is_type_compatible(v.data_type, setter->argument_types[0])) {
				_set_error("The setter argument's type (" + setter->argument_types[0].to_string() + ") doesn't match the variable's type (" + v.data_type.to_string() + ")." + see(setter), v.line);
				break;
			}
		}
		if (v.getter != StringName()) {
			bool is_static = false;
			FunctionNode *getter = find_function(v.getter, is_static);
			if (!getter) {
				_set_error("The getter function isn't defined.", v.line);
				break;
			}
			if (is_static) {
				_set_error("The getter can't be a static function." + see(getter), v.line);
				break;
			}
			if (!getter->arguments.empty()) {
				_set_error("The getter function can't receive arguments." + see(getter), v.line);
				break;
			}
			if (!_is_type_compatible(v.data_type, getter->return_type)) {
				_set_error("The getter return type (" + getter->return_type.to_string() + ") doesn't match the variable's type (" + v.data_type.to_string() + ")." + see(getter), v.line);
				break;
			}
		}
	}

	for (int i = 0; i < p_class->subclasses.size() && !error_set; i++) {
		_check_class_level_types(p_class->subclasses[i]);
	}
	current_class = saved_class;
}

// Checks the default values, the return rules and then the body, with current_function set so that
// argument names and return statements find their function. It needs the signatures from the
// class-level pass. Inferred argument types were taken from the default itself, so no conversion
// is tried for them.
void OVScriptParser::_check_function_types(FunctionNode *p_function) {
	FunctionNode *saved = current_function;
	current_function = p_function;
	const int first_default = p_function->arguments.size() - p_function->default_values.size();
	for (int i = 0; i < p_function->default_values.size() && !error_set; i++) {
		OperatorNode *assign = static_cast<OperatorNode *>(p_function->default_values[i]);
		const int arg = first_default + i;
		if (arg < 0 || arg >= p_function->argument_types.size()) {
			continue;
		}
		const DataType value_type = _reduce_node_type(assign->arguments[1]);
		if (error_set) {
			break;
		}
		const DataType &arg_type = p_function->argument_types[arg];
		Node *value = assign->arguments[1];
		if (!arg_type.infer_type && !_check_assignment(arg_type, value_type, value, assign->line)) {
			_set_error("Value type (" + value_type.to_string() + ") doesn't match the type of argument '" + String(p_function->arguments[arg]) + "' (" + arg_type.to_string() + ").", assign->line);
			break;
		}
		assign->arguments.set(1, value);
		assign->arguments[0]->set_datatype(arg_type);
	}
	if (!error_set && p_function->name == "_init" && p_function->return_type.has_type && !is_void(p_function->return_type)) {
		_set_error("The constructor can't return a value.", p_function->line);
	}
	// has_return is a flag of the body block that stands for a return on all paths. It is tested
	// before the body is walked, so this error comes ahead of errors inside the function.
	if (!error_set && p_function->return_type.has_type && !is_void(p_function->return_type) && !p_function->body->has_return) {
		_set_error("A non-void function must return a value in all possible paths.", p_function->line);
	}
	if (!error_set) {
		_check_block_types(p_function->body);
	}
	current_function = saved;
}

// Walks the function bodies of a class and then of its subclasses. The class-level types should be
// settled before this runs: a type that is still unresolved is read as untyped, so an earlier run
// would silently miss errors instead of failing.
void OVScriptParser::_check_class_blocks_types(ClassNode *p_class) {
	if (error_set || !_check_stack()) {
		return;
	}
	ClassNode *saved_class = current_class;
	current_class = p_class;
	for (int i = 0; i < p_class->functions.size() && !error_set; i++) {
		_check_function_types(p_class->functions[i]);
	}
	for (int i = 0; i < p_class->static_functions.size() && !error_set; i++) {
		_check_function_types(p_class->static_functions[i]);
	}
	for (int i = 0; i < p_class->subclasses.size() && !error_set; i++) {
		_check_class_blocks_types(p_class->subclasses[i]);
	}
	current_class = saved_class;
}

// A declared type is resolved and the value fitted to it, while an inferred type is taken from the
// value. A declaration without either stays untyped, even if its value has a known type, because
// something else may be assigned later.
void OVScriptParser::_check_local_var_types(LocalVarNode *p_local) {
	if (p_local->datatype.has_type && !p_local->datatype.infer_type) {
		p_local->datatype = _resolve_type(p_local->datatype, p_local->line);
		if (error_set) {
			return;
		}
	}
	if (!p_local->assign) {
		return;
	}
	const DataType assign_type = _reduce_node_type(p_local->assign);
	if (error_set) {
		return;
	}
	if (p_local->datatype.infer_type) {
		if (!assign_type.has_type) {
			_set_error("The assigned value doesn't have a set type; the variable type can't be inferred.", p_local->line);
			return;
		}
		p_local->datatype = assign_type;
		p_local->datatype.is_constant = false;
		p_local->datatype.infer_type = true;
	} else if (p_local->datatype.has_type) {
		Node *value = p_local->assign;
		if (!_check_assignment(p_local->datatype, assign_type, value, p_local->line)) {
			_set_error("The assigned value's type (" + assign_type.to_string() + ") doesn't match the variable's type (" + p_local->datatype.to_string() + ").", p_local->line);
			return;
		}
		p_local->assign = value;
		if (p_local->assign_op) {
			// The value is held by both the declaration and its assignment. They have to point to
			// the same node, so that a conversion added above is not lost in one of them.
			p_local->assign_op->arguments.set(1, value);
		}
	}
	if (p_local->assign_op) {
		p_local->assign_op->arguments[0]->set_datatype(p_local->datatype);
	}
}

// Handles plain and compound assignments. The target is reduced like an expression that is read,
// so an undeclared name is reported here as well. A target with no known type accepts whatever it
// is given.
void OVScriptParser::_check_assignment_statement(OperatorNode *p_op) {
	if (p_op->arguments.size() < 2) {
		return;
	}
	const DataType target = _reduce_node_type(p_op->arguments[0]);
	if (error_set) {
		return;
	}
	if (target.has_type && target.is_constant) {
		_set_node_error("Can't assign a new value to a constant.", p_op);
		return;
	}
	DataType value_type = _reduce_node_type(p_op->arguments[1]);
	if (error_set) {
		return;
	}
	if (p_op->op != OperatorNode::OP_ASSIGN && p_op->op != OperatorNode::OP_INIT_ASSIGN) {
		Variant::Operator vop;
		if (!get_variant_operator(p_op->op, vop)) {
			return;
		}
		bool valid = false;
		// For x += 1.5 with an INT x, the operation is tried as INT + REAL and gives REAL. That
		// result is then compared with the target, and passes because REAL converts to INT
		// implicitly.
		const DataType result = _get_operation_type(vop, target, value_type, valid);
		if (!valid) {
			_set_node_error("Invalid operand types (\"" + target.to_string() + "\" and \"" + value_type.to_string() + "\") to assignment operator \"" + Variant::get_operator_name(vop) + "\".", p_op);
			return;
		}
		value_type = result;
		// The operation's result is stored as it is; only the plain form converts.
		if (target.has_type && value_type.has_type && !_is_type_compatible(target, value_type) && !_is_type_compatible(value_type, target) && !_is_type_compatible(target, value_type, true)) {
			_set_node_error("The assigned value's type (" + value_type.to_string() + ") doesn't match the variable's type (" + target.to_string() + ").", p_op);
		}
		return;
	}
	Node *value = p_op->arguments[1];
	if (!_check_assignment(target, value_type, value, p_op->line)) {
		_set_node_error("The assigned value's type (" + value_type.to_string() + ") doesn't match the variable's type (" + target.to_string() + ").", p_op);
		return;
	}
	// Variables keep what they are given, so a conversion is stored for them; a
	// part of a value (v.x, a[i]) converts in the value's own store.
	const Node *to = p_op->arguments[0];
	const bool variable = to->type == Node::TYPE_IDENTIFIER || (to->type == Node::TYPE_OPERATOR && static_cast<const OperatorNode *>(to)->op == OperatorNode::OP_INDEX_NAMED && static_cast<const OperatorNode *>(to)->arguments[0]->type == Node::TYPE_SELF);
	if (variable) {
		// When the target is not a variable, the wrapped value is dropped and the original node
		// stays in the tree. The check for compatible types above has still taken place.
		p_op->arguments.set(1, value);
	}
}

// Without a function or a declared return type, just the returned expression is reduced. No
// implicit conversion is made for a return: in a REAL function, `return 1` is an error, while null
// is accepted where an object type is declared.
void OVScriptParser::_check_return(ControlFlowNode *p_return) {
	const DataType value = p_return->arguments.empty() ? untyped() : _reduce_node_type(p_return->arguments[0]);
	if (error_set || !current_function || !current_function->return_type.has_type) {
		return;
	}
	const DataType &function_type = current_function->return_type;
	if (function_type.kind == DataType::UNRESOLVED) {
		return;
	}
	if (is_void(function_type)) {
		if (!p_return->arguments.empty()) {
			_set_node_error("A void function cannot return a value.", p_return);
		}
		return;
	}
	if (p_return->arguments.empty()) {
		_set_node_error("A non-void function must return a value.", p_return);
		return;
	}
	// Objects of a base type may be the right object; values must be of the type.
	if (!_is_type_compatible(function_type, value) && !(function_type.kind != DataType::BUILTIN && _is_type_compatible(value, function_type))) {
		_set_node_error("The returned value type (" + value.to_string() + ") doesn't match the function return type (" + function_type.to_string() + ").", p_return);
	}
}

// Sends a statement to the check for its kind. p_block is the block that holds the statement; it
// is needed for match, where the hidden identifier for the value records it as its declaring
// block.
void OVScriptParser::_check_statement_types(Node *p_statement, BlockNode *p_block) {
	switch (p_statement->type) {
		case Node::TYPE_LOCAL_VAR:
			_check_local_var_types(static_cast<LocalVarNode *>(p_statement));
			break;
		case Node::TYPE_OPERATOR: {
			OperatorNode *op = static_cast<OperatorNode *>(p_statement);
			if (op->op == OperatorNode::OP_INIT_ASSIGN) {
				break; // member initializers are checked with the members
			}
			_reduce_node_type(op);
		} break;
		case Node::TYPE_ASSERT: {
			AssertNode *an = static_cast<AssertNode *>(p_statement);
			_reduce_node_type(an->condition);
			_reduce_node_type(an->message);
		} break;
		case Node::TYPE_CONTROL_FLOW: {
			ControlFlowNode *cf = static_cast<ControlFlowNode *>(p_statement);
			switch (cf->cf_type) {
				case ControlFlowNode::CF_IF:
					// An elif is an if alone in the else block of the previous one; the
					// chain is walked in a loop, however long it is.
					for (ControlFlowNode *branch = cf; branch && !error_set;) {
						if (!branch->arguments.empty()) {
							_reduce_node_type(branch->arguments[0]);
						}
						_check_block_types(branch->body);
						BlockNode *else_block = branch->body_else;
						// Clearing the pointer makes the loop end by default. It goes on only if
						// the else block turns out to hold a single `if`, whose condition and body
						// are then handled as the next round.
						branch = nullptr;
						if (!else_block || error_set) {
							break;
						}
						Node *only = else_block->statements.size() == 1 ? else_block->statements[0] : nullptr;
						if (only && only->type == Node::TYPE_CONTROL_FLOW && static_cast<ControlFlowNode *>(only)->cf_type == ControlFlowNode::CF_IF) {
							branch = static_cast<ControlFlowNode *>(only);
						} else {
							_check_block_types(else_block);
						}
					}
					break;
				case ControlFlowNode::CF_FOR:
					if (cf->arguments.size() > 1) {
						// Argument 1 is the sequence to run over. Argument 0 is the loop variable,
						// which is declared by the loop and not read here.
						_reduce_node_type(cf->arguments[1]);
					}
					_check_block_types(cf->body);
					break;
				case ControlFlowNode::CF_WHILE:
					if (!cf->arguments.empty()) {
						_reduce_node_type(cf->arguments[0]);
					}
					_check_block_types(cf->body);
					break;
				case ControlFlowNode::CF_RETURN:
					_check_return(cf);
					break;
				case ControlFlowNode::CF_MATCH:
					_transform_match_statement(cf->match, p_block);
					// The transformation has to come first, since it puts the bound names and
					// their assignments at the start of the bodies. They are then checked here
					// like other declarations.
					for (int i = 0; i < cf->match->compiled_pattern_branches.size() && !error_set; i++) {
						_check_block_types(cf->match->compiled_pattern_branches[i].body);
					}
					break;
				default:
					break;
			}
		} break;
		default:
			_reduce_node_type(p_statement);
			break;
	}
}

// Checks the statements in order and stops at the first error. Order matters because a local's
// type is settled at its declaration, and later statements read it from there.
void OVScriptParser::_check_block_types(BlockNode *p_block) {
	if (!p_block || error_set || !_check_stack()) {
		return;
	}
	BlockNode *saved_block = current_block;
	current_block = p_block;
	const Node *declaration_assign = nullptr;
	for (int i = 0; i < p_block->statements.size() && !error_set; i++) {
		Node *statement = p_block->statements[i];
		if (statement == declaration_assign) {
			// Going over the assignment again would do harm and not just cost time. If the value
			// was wrapped in convert(), reducing that call once more would replace its declared
			// type by the untyped result of TYPE_CONVERT.
			continue; // the assignment of the declaration just checked
		}
		if (statement->type == Node::TYPE_LOCAL_VAR) {
			declaration_assign = static_cast<LocalVarNode *>(statement)->assign_op;
		}
		_check_statement_types(statement, p_block);
	}
	current_block = saved_block;
}
