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
#include "core/project_settings.h"
#include "core/script_language.h"
#include "modules/ovscript/ovscript_language.h"

namespace {

using Parser = OVScriptParser;

Parser::DataType builtin_type(Variant::Type p_type) {
	return Parser::DataType::builtin(p_type);
}

} // namespace

bool OVScriptParser::_check_stack() {
	char here;
	const uintptr_t used = stack_base > uintptr_t(&here) ? stack_base - uintptr_t(&here) : 0;
	if (used > MAX_CHECK_STACK_BYTES) {
		_set_error("Maximum nesting depth exceeded.");
		return false;
	}
	return true;
}

OVScriptParser::DataType OVScriptParser::_reduce_node_type(Node *p_node) {
	if (!p_node || error_set) {
		return DataType();
	}
	switch (p_node->type) {
		case Node::TYPE_CONSTANT:
			return static_cast<ConstantNode *>(p_node)->datatype;
		case Node::TYPE_IDENTIFIER: {
			IdentifierNode *id = static_cast<IdentifierNode *>(p_node);
			if (id->declared_block) {
				const Map<StringName, LocalVarNode *>::Element *E = id->declared_block->variables.find(id->name);
				if (E && E->value()->datatype.has_type) {
					return E->value()->datatype;
				}
			}
			return id->datatype;
		}
		default:
			return p_node->get_datatype();
	}
}

// ---------------------------------------------------------------------------
// match

namespace {

Parser::ConstantNode *new_constant(Parser::ConstantNode *p_node, const Variant &p_value, int p_line) {
	p_node->value = p_value;
	p_node->datatype = builtin_type(p_value.get_type());
	p_node->line = p_line;
	return p_node;
}

} // namespace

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
		for (Node *n : { p_a, p_b, p_c }) {
			if (n) {
				op->arguments.push_back(n);
				op->depth = MAX(op->depth, n->depth + 1);
			}
		}
		return op;
	};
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
		r_test = nullptr;
		if (to_match_type.has_type) {
			if (to_match_type.kind != DataType::BUILTIN || to_match_type.builtin_type != p_type) {
				_set_error(p_error, line);
				return false;
			}
			return true;
		}
		r_test = op_node(OperatorNode::OP_EQUAL, typeof_call(p_node_to_match), new_constant(alloc_node<ConstantNode>(), int(p_type), line));
		return true;
	};
	auto size_test = [&](int p_count, bool p_open_ended) {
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
				if (!_is_type_compatible(to_match_type, pattern_type) && !_is_type_compatible(pattern_type, to_match_type)) {
					_set_error("The pattern type (" + pattern_type.to_string() + ") isn't compatible with the type of the value to match (" + to_match_type.to_string() + ").", line);
					return;
				}
			} else {
				type_test = op_node(OperatorNode::OP_EQUAL, typeof_call(p_node_to_match), typeof_call(p_pattern->constant));
			}
			Node *value_test = op_node(OperatorNode::OP_EQUAL, p_pattern->constant, p_node_to_match);
			r_resulting_node = type_test ? op_node(OperatorNode::OP_AND, type_test, value_test) : value_test;
		} break;
		case PatternNode::PT_BIND:
			r_bindings.push_back({ p_pattern->bind, p_node_to_match });
			r_resulting_node = true_node();
			break;
		case PatternNode::PT_ARRAY: {
			const bool open_ended = !p_pattern->array.empty() && p_pattern->array[p_pattern->array.size() - 1]->pt_type == PatternNode::PT_IGNORE_REST;
			Node *type_test;
			if (!container_test(Variant::ARRAY, "Cannot match an array pattern with a non-array expression.", type_test)) {
				return;
			}
			Node *size = size_test(open_ended ? p_pattern->array.size() - 1 : p_pattern->array.size(), open_ended);
			r_resulting_node = type_test ? op_node(OperatorNode::OP_AND, type_test, size) : size;
			for (int i = 0; i < p_pattern->array.size(); i++) {
				PatternNode *element = p_pattern->array[i];
				if (element->pt_type == PatternNode::PT_IGNORE_REST) {
					break;
				}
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
				OperatorNode *has_call = op_node(OperatorNode::OP_CALL, p_node_to_match, identifier("has"), E->key());
				has_call->datatype = builtin_type(Variant::BOOL);
				Node *condition = has_call;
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

void OVScriptParser::_transform_match_statement(MatchNode *p_match, BlockNode *p_block) {
	IdentifierNode *id = alloc_node<IdentifierNode>();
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
				_set_error("Multipatterns can't contain bindings", branch->patterns[j]->line);
				return;
			}
			if (!bindings.empty()) {
				binding = bindings;
			}
			DataType bool_type = builtin_type(Variant::BOOL);
			bool_type.is_constant = true;
			condition->set_datatype(bool_type);
			if (compiled.compiled_pattern) {
				OperatorNode *or_node = alloc_node<OperatorNode>();
				or_node->op = OperatorNode::OP_OR;
				or_node->line = condition->line;
				or_node->arguments.push_back(compiled.compiled_pattern);
				or_node->arguments.push_back(condition);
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
			assign->arguments.push_back(target);
			assign->arguments.push_back(local->assign);
			assign->datatype = local->datatype;
			local->assign_op = assign;

			branch->body->statements.push_front(assign);
			branch->body->statements.push_front(local);
		}
		compiled.body = branch->body;
		p_match->compiled_pattern_branches.push_back(compiled);
	}
}

// ---------------------------------------------------------------------------
// Passes

void OVScriptParser::_check_class_level_types(ClassNode *p_class) {
	(void)p_class;
}

void OVScriptParser::_check_function_types(FunctionNode *p_function) {
	FunctionNode *saved = current_function;
	current_function = p_function;
	_check_block_types(p_function->body);
	current_function = saved;
}

void OVScriptParser::_check_class_blocks_types(ClassNode *p_class) {
	if (!_check_stack()) {
		return;
	}
	ClassNode *saved_class = current_class;
	current_class = p_class;
	_check_block_types(p_class->initializer);
	_check_block_types(p_class->ready);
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

void OVScriptParser::_check_local_var_types(LocalVarNode *p_local) {
	if (!p_local->assign) {
		return;
	}
	DataType assign_type = _reduce_node_type(p_local->assign);
	if (error_set) {
		return;
	}
	if (p_local->datatype.infer_type) {
		if (!assign_type.has_type) {
			_set_error("The assigned value doesn't have a set type; the variable type can't be inferred.", p_local->line);
			return;
		}
		assign_type.is_constant = false;
		assign_type.infer_type = true;
		p_local->datatype = assign_type;
	}
}

void OVScriptParser::_check_block_types(BlockNode *p_block) {
	if (!p_block || error_set || !_check_stack()) {
		return;
	}
	BlockNode *saved_block = current_block;
	current_block = p_block;
	for (List<Node *>::Element *E = p_block->statements.front(); E && !error_set; E = E->next()) {
		Node *statement = E->get();
		if (statement->type == Node::TYPE_LOCAL_VAR) {
			_check_local_var_types(static_cast<LocalVarNode *>(statement));
			continue;
		}
		if (statement->type != Node::TYPE_CONTROL_FLOW) {
			continue;
		}
		ControlFlowNode *cf = static_cast<ControlFlowNode *>(statement);
		switch (cf->cf_type) {
			case ControlFlowNode::CF_IF: {
				// An elif is an if alone in the else block of the previous one; the chain
				// is walked in a loop, however long it is.
				for (ControlFlowNode *branch = cf; branch && !error_set;) {
					_check_block_types(branch->body);
					BlockNode *else_block = branch->body_else;
					branch = nullptr;
					if (!else_block) {
						break;
					}
					ControlFlowNode *elif = nullptr;
					int other = 0;
					for (List<Node *>::Element *S = else_block->statements.front(); S; S = S->next()) {
						if (S->get()->type == Node::TYPE_CONTROL_FLOW && static_cast<ControlFlowNode *>(S->get())->cf_type == ControlFlowNode::CF_IF && !elif) {
							elif = static_cast<ControlFlowNode *>(S->get());
						} else if (S->get()->type != Node::TYPE_NEWLINE) {
							other++;
						}
					}
					if (elif && other == 0 && else_block->statements.size() == 1) {
						branch = elif;
					} else {
						_check_block_types(else_block);
					}
				}
			} break;
			case ControlFlowNode::CF_FOR:
			case ControlFlowNode::CF_WHILE:
				_check_block_types(cf->body);
				break;
			case ControlFlowNode::CF_MATCH:
				_transform_match_statement(cf->match, p_block);
				for (int i = 0; i < cf->match->compiled_pattern_branches.size() && !error_set; i++) {
					_check_block_types(cf->match->compiled_pattern_branches[i].body);
				}
				break;
			default:
				break;
		}
	}
	current_block = saved_block;
}

// ---------------------------------------------------------------------------
// Compatibility

namespace {

StringName registered_class(const StringName &p_name) {
	// Some engine classes are registered under a leading underscore.
	if (ClassDB::class_exists(p_name)) {
		return p_name;
	}
	return StringName("_" + String(p_name));
}

} // namespace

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
			expr_native = p_expression.is_meta_type ? StringName("OVScriptNativeClass") : p_expression.native_type;
			break;
		case DataType::SCRIPT:
		case DataType::OVSCRIPT:
			if (p_container.kind == DataType::CLASS) {
				return false; // can't be told without loading cycles
			}
			if (p_expression.is_meta_type) {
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

bool (*OVScriptParser::global_constant_resolver)(const StringName &p_name, Variant &r_value) = language_globals;

bool OVScriptParser::_find_outer_constant(const StringName &p_name, Variant &r_value) {
	if (global_constant_resolver && global_constant_resolver(p_name, r_value)) {
		return true;
	}
	if (!dependencies_only && ScriptServer::is_global_class(p_name)) {
		const String path = ScriptServer::get_global_class_path(p_name);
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

Parser::DataType script_datatype(const Ref<Script> &p_script) {
	Parser::DataType dt;
	dt.has_type = true;
	dt.kind = p_script->is_class("OVScript") ? Parser::DataType::OVSCRIPT : Parser::DataType::SCRIPT;
	dt.script_type = p_script;
	dt.native_type = p_script->get_instance_base_type();
	return dt;
}

} // namespace

Ref<Script> OVScriptParser::_load_script(const String &p_path) const {
	Variant loaded;
	if (!preload_resolver || !preload_resolver(p_path, false, loaded)) {
		return Ref<Script>();
	}
	return Ref<Script>(loaded);
}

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
