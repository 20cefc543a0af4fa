// Blocks and control flow of the code generator.
//
// Jump targets not known yet are emitted as 0 and patched once the target is
// reached. A loop's break target is a JUMP placed before its body that is patched to
// the loop's end, so every break in the body can be emitted before the end exists.

#include "modules/ovscript/ovscript_compiler.h"

#include "modules/ovscript/ovscript.h"
#include "modules/ovscript/ovscript_function.h"
#include "modules/ovscript/ovscript_functions.h"

namespace {

using F = OVScriptFunction;
using Parser = OVScriptParser;

constexpr int address(F::AddressType p_type, int p_index) {
	return F::make_address(p_type, p_index);
}

// Emits a jump whose target is patched later; returns the operand position.
int emit_forward_jump(OVScriptCompiler::CodeGen &p_codegen, F::Opcode p_op, int p_condition = -1) {
	p_codegen.emit(p_op);
	if (p_op != F::OPCODE_JUMP) {
		p_codegen.emit(p_condition);
	}
	const int at = p_codegen.position();
	p_codegen.emit(0);
	return at;
}

void emit_jump(OVScriptCompiler::CodeGen &p_codegen, int p_target) {
	p_codegen.emit(F::OPCODE_JUMP);
	p_codegen.emit(p_target);
}

void emit_operator(OVScriptCompiler::CodeGen &p_codegen, Variant::Operator p_op, int p_a, int p_b, int p_dst) {
	p_codegen.emit(F::OPCODE_OPERATOR);
	p_codegen.emit(p_op);
	p_codegen.emit(p_a);
	p_codegen.emit(p_b);
	p_codegen.emit(p_dst);
}

void emit_assign(OVScriptCompiler::CodeGen &p_codegen, int p_dst, int p_src) {
	p_codegen.emit(F::OPCODE_ASSIGN);
	p_codegen.emit(p_dst);
	p_codegen.emit(p_src);
}

// The head of a for loop over the iteration protocol:
//   ITERATE_BEGIN counter, container, exit, var; JUMP body
//   exit: JUMP end (patched by the caller)
//   iterate: ITERATE counter, container, exit, var
//   body: (the caller's code follows)
struct LoopLabels {
	int exit_addr = 0;	  // break target
	int iterate_addr = 0; // continue target
	int end_jump = 0;	  // operand to patch with the loop's end
};

LoopLabels emit_iteration(OVScriptCompiler::CodeGen &p_codegen, int p_counter, int p_container, int p_var) {
	LoopLabels labels;
	p_codegen.emit(F::OPCODE_ITERATE_BEGIN);
	p_codegen.emit(p_counter);
	p_codegen.emit(p_container);
	const int begin_exit = p_codegen.position();
	p_codegen.emit(0);
	p_codegen.emit(p_var);
	const int body_jump = emit_forward_jump(p_codegen, F::OPCODE_JUMP);
	labels.exit_addr = p_codegen.position();
	labels.end_jump = emit_forward_jump(p_codegen, F::OPCODE_JUMP);
	p_codegen.patch(begin_exit, labels.exit_addr);
	labels.iterate_addr = p_codegen.position();
	p_codegen.emit(F::OPCODE_ITERATE);
	p_codegen.emit(p_counter);
	p_codegen.emit(p_container);
	p_codegen.emit(labels.exit_addr);
	p_codegen.emit(p_var);
	p_codegen.patch(body_jump, p_codegen.position());
	return labels;
}

// The range(...) call a for loop iterates, or null.
const Parser::OperatorNode *range_call(const Parser::Node *p_container) {
	if (p_container->type != Parser::Node::TYPE_OPERATOR) {
		return nullptr;
	}
	const Parser::OperatorNode *op = static_cast<const Parser::OperatorNode *>(p_container);
	if (op->op != Parser::OperatorNode::OP_CALL || op->arguments.size() < 2 || op->arguments.size() > 4) {
		return nullptr;
	}
	const Parser::Node *callee = op->arguments[0];
	if (callee->type != Parser::Node::TYPE_BUILT_IN_FUNCTION || static_cast<const Parser::BuiltInFunctionNode *>(callee)->function != OVScriptFunctions::GEN_RANGE) {
		return nullptr;
	}
	return op;
}

// Whether a range() argument is known to be an int or a float without a test.
bool is_number(const Parser::Node *p_node) {
	Parser::DataType type = p_node->get_datatype();
	if (p_node->type == Parser::Node::TYPE_CONSTANT) {
		type.has_type = true;
		type.kind = Parser::DataType::BUILTIN;
		type.builtin_type = static_cast<const Parser::ConstantNode *>(p_node)->value.get_type();
	}
	return type.has_type && type.kind == Parser::DataType::BUILTIN && (type.builtin_type == Variant::INT || type.builtin_type == Variant::REAL);
}

} // namespace

Error OVScriptCompiler::_parse_block(CodeGen &p_codegen, const Parser::BlockNode *p_block, int p_stack_level, int p_break_addr, int p_continue_addr) {
	p_codegen.push_scope();
	int stack_level = p_stack_level;

	for (const Parser::Node *s : p_block->statements) {
		switch (s->type) {
			case Parser::Node::TYPE_NEWLINE:
				// Lines mark where errors happen and where the debugger may stop.
				p_codegen.emit(F::OPCODE_LINE);
				p_codegen.emit(s->line);
				p_codegen.current_line = s->line;
				break;
			case Parser::Node::TYPE_ASSERT:
			case Parser::Node::TYPE_BREAKPOINT:
				break;
			case Parser::Node::TYPE_LOCAL_VAR: {
				const Parser::LocalVarNode *lv = static_cast<const Parser::LocalVarNode *>(s);
				p_codegen.add_local(lv->name, stack_level++, lv->datatype);
				p_codegen.alloc_stack(stack_level);
			} break;
			case Parser::Node::TYPE_CONTROL_FLOW: {
				const Parser::ControlFlowNode *cf = static_cast<const Parser::ControlFlowNode *>(s);
				switch (cf->cf_type) {
					case Parser::ControlFlowNode::CF_IF: {
						const int cond = _parse_expression(p_codegen, cf->arguments[0], stack_level);
						if (cond < 0) {
							p_codegen.pop_scope();
							return ERR_PARSE_ERROR;
						}
						const int else_jump = emit_forward_jump(p_codegen, F::OPCODE_JUMP_IF_NOT, cond);
						if (_parse_block(p_codegen, cf->body, stack_level, p_break_addr, p_continue_addr) != OK) {
							p_codegen.pop_scope();
							return ERR_PARSE_ERROR;
						}
						if (cf->body_else) {
							const int end_jump = emit_forward_jump(p_codegen, F::OPCODE_JUMP);
							p_codegen.patch(else_jump, p_codegen.position());
							if (_parse_block(p_codegen, cf->body_else, stack_level, p_break_addr, p_continue_addr) != OK) {
								p_codegen.pop_scope();
								return ERR_PARSE_ERROR;
							}
							p_codegen.patch(end_jump, p_codegen.position());
						} else {
							p_codegen.patch(else_jump, p_codegen.position());
						}
					} break;
					case Parser::ControlFlowNode::CF_WHILE: {
						const int cond_jump = emit_forward_jump(p_codegen, F::OPCODE_JUMP);
						const int break_addr = p_codegen.position();
						const int end_jump = emit_forward_jump(p_codegen, F::OPCODE_JUMP);
						const int cond_addr = p_codegen.position();
						p_codegen.patch(cond_jump, cond_addr);
						const int cond = _parse_expression(p_codegen, cf->arguments[0], stack_level);
						if (cond < 0) {
							p_codegen.pop_scope();
							return ERR_PARSE_ERROR;
						}
						p_codegen.emit(F::OPCODE_JUMP_IF_NOT);
						p_codegen.emit(cond);
						p_codegen.emit(break_addr);
						if (_parse_block(p_codegen, cf->body, stack_level, break_addr, cond_addr) != OK) {
							p_codegen.pop_scope();
							return ERR_PARSE_ERROR;
						}
						emit_jump(p_codegen, cond_addr);
						p_codegen.patch(end_jump, p_codegen.position());
					} break;
					case Parser::ControlFlowNode::CF_FOR:
						if (_parse_for(p_codegen, cf, stack_level) != OK) {
							p_codegen.pop_scope();
							return ERR_PARSE_ERROR;
						}
						break;
					case Parser::ControlFlowNode::CF_BREAK:
					case Parser::ControlFlowNode::CF_CONTINUE: {
						const bool is_break = cf->cf_type == Parser::ControlFlowNode::CF_BREAK;
						const int target = is_break ? p_break_addr : p_continue_addr;
						if (target < 0) {
							_set_error(is_break ? "'break'' not within loop" : "'continue' not within loop", cf);
							p_codegen.pop_scope();
							return ERR_PARSE_ERROR;
						}
						emit_jump(p_codegen, target);
					} break;
					case Parser::ControlFlowNode::CF_RETURN: {
						int value = address(F::ADDR_TYPE_NIL, 0);
						if (cf->arguments.size()) {
							value = _parse_expression(p_codegen, cf->arguments[0], stack_level);
							if (value < 0) {
								p_codegen.pop_scope();
								return ERR_PARSE_ERROR;
							}
						}
						p_codegen.emit(F::OPCODE_RETURN);
						p_codegen.emit(value);
					} break;
					case Parser::ControlFlowNode::CF_MATCH:
						if (_parse_match(p_codegen, cf, stack_level, p_break_addr) != OK) {
							p_codegen.pop_scope();
							return ERR_PARSE_ERROR;
						}
						break;
				}
			} break;
			default:
				// An expression statement: results of calls are discarded.
				if (_parse_expression(p_codegen, s, stack_level, true) < 0) {
					p_codegen.pop_scope();
					return ERR_PARSE_ERROR;
				}
				break;
		}
		if (error_set) {
			p_codegen.pop_scope();
			return ERR_PARSE_ERROR;
		}
	}
	p_codegen.pop_scope();
	return OK;
}

Error OVScriptCompiler::_parse_for(CodeGen &p_codegen, const Parser::ControlFlowNode *p_cf, int p_stack_level) {
	if (p_cf->arguments.size() != 2 || p_cf->arguments[0]->type != Parser::Node::TYPE_IDENTIFIER) {
		_set_error("Parser bug: invalid for loop.", p_cf);
		return ERR_BUG;
	}
	const Parser::OperatorNode *range = range_call(p_cf->arguments[1]);
	if (range) {
		return _parse_range_for(p_codegen, p_cf, range, p_stack_level);
	}

	// Slots: s loop variable, s+1 counter, s+2 container.
	const int s = p_stack_level;
	const int var = p_codegen.temp(s);
	const int counter = p_codegen.temp(s + 1);
	const int container = p_codegen.temp(s + 2);
	int slevel = s + 3;
	p_codegen.alloc_stack(slevel);

	p_codegen.push_scope();
	const Parser::IdentifierNode *id = static_cast<const Parser::IdentifierNode *>(p_cf->arguments[0]);

	// A flat literal needs no private copy: the loop only reads it.
	const Parser::Node *container_node = p_cf->arguments[1];
	const bool flat = container_node->type == Parser::Node::TYPE_CONSTANT && static_cast<const Parser::ConstantNode *>(container_node)->value.get_type() == Variant::ARRAY;
	bool read_only = false;
	if (flat) {
		const Array a = static_cast<const Parser::ConstantNode *>(container_node)->value;
		read_only = true;
		for (int i = 0; i < a.size(); i++) {
			if (a[i].get_type() == Variant::ARRAY || a[i].get_type() == Variant::DICTIONARY) {
				read_only = false;
				break;
			}
		}
	}
	const int value = _parse_expression(p_codegen, container_node, slevel, false, false, read_only);
	if (value < 0) {
		p_codegen.pop_scope();
		return ERR_PARSE_ERROR;
	}
	emit_assign(p_codegen, container, value);
	// The loop variable is named only now: the container is read from outside it.
	p_codegen.add_local(id->name, s, id->datatype);

	const LoopLabels labels = emit_iteration(p_codegen, counter, container, var);

	const Error err = _parse_block(p_codegen, p_cf->body, slevel, labels.exit_addr, labels.iterate_addr);
	p_codegen.pop_scope();
	if (err != OK) {
		return err;
	}
	emit_jump(p_codegen, labels.iterate_addr);
	p_codegen.patch(labels.end_jump, p_codegen.position());
	return OK;
}

// for x in range(a[, b[, c]]): the loop iterates an int count with the ordinary
// iteration protocol and maps each index i to a + i * c, all in 64-bit integers, so
// no array is built, nothing rounds through floats and a fractional step cannot make
// the loop endless. The arguments convert to int as range() converts them; when one
// is not a number the loop calls range() itself and iterates its result, and when
// range() refuses (a zero step) its error is reported and the body never runs.
Error OVScriptCompiler::_parse_range_for(CodeGen &p_codegen, const Parser::ControlFlowNode *p_cf, const Parser::OperatorNode *p_range, int p_stack_level) {
	const int argc = p_range->arguments.size() - 1;

	// Slots: s loop variable, s+1 counter, s+2 container (the count, or range()'s
	// array), s+3 index, s+4 first value, s+5 step.
	const int s = p_stack_level;
	const int var = p_codegen.temp(s);
	const int counter = p_codegen.temp(s + 1);
	const int container = p_codegen.temp(s + 2);
	const int index = argc > 1 ? p_codegen.temp(s + 3) : var;
	const int from = argc > 1 ? p_codegen.temp(s + 4) : 0;
	const int step = argc > 1 ? p_codegen.temp(s + 5) : 0;
	int slevel = argc > 1 ? s + 6 : s + 3;
	p_codegen.alloc_stack(slevel);

	p_codegen.push_scope();
	const Parser::IdentifierNode *id = static_cast<const Parser::IdentifierNode *>(p_cf->arguments[0]);

	Vector<int> args;
	if (!_parse_arguments(p_codegen, p_range->arguments.ptr(), p_range->arguments.size(), 1, slevel, args)) {
		p_codegen.pop_scope();
		return ERR_PARSE_ERROR;
	}
	p_codegen.add_local(id->name, s, id->datatype);
	const int t0 = p_codegen.temp(slevel);
	const int t1 = p_codegen.temp(slevel + 1);
	const int zero = address(F::ADDR_TYPE_LOCAL_CONSTANT, p_codegen.get_constant_pos(int64_t(0)));
	const int one = address(F::ADDR_TYPE_LOCAL_CONSTANT, p_codegen.get_constant_pos(int64_t(1)));

	// Any argument that is neither int nor float goes to range() itself.
	Vector<int> to_fallback;
	for (int i = 0; i < argc; i++) {
		if (is_number(p_range->arguments[i + 1])) {
			continue;
		}
		p_codegen.emit(F::OPCODE_IS_BUILTIN);
		p_codegen.emit(args[i]);
		p_codegen.emit(Variant::INT);
		p_codegen.emit(t0);
		p_codegen.emit(F::OPCODE_JUMP_IF);
		p_codegen.emit(t0);
		const int next = p_codegen.position();
		p_codegen.emit(0);
		p_codegen.emit(F::OPCODE_IS_BUILTIN);
		p_codegen.emit(args[i]);
		p_codegen.emit(Variant::REAL);
		p_codegen.emit(t0);
		to_fallback.push_back(emit_forward_jump(p_codegen, F::OPCODE_JUMP_IF_NOT, t0));
		p_codegen.patch(next, p_codegen.position());
	}

	// The int value of argument i in p_dst (range() converts the same way).
	auto to_int = [&](int p_arg, int p_dst) {
		const Parser::Node *n = p_range->arguments[p_arg + 1];
		if (n->type == Parser::Node::TYPE_CONSTANT && static_cast<const Parser::ConstantNode *>(n)->value.get_type() == Variant::INT) {
			emit_assign(p_codegen, p_dst, args[p_arg]);
			return;
		}
		p_codegen.alloc_call(1);
		p_codegen.emit(F::OPCODE_CONSTRUCT);
		p_codegen.emit(Variant::INT);
		p_codegen.emit(1);
		p_codegen.emit(args[p_arg]);
		p_codegen.emit(p_dst);
	};

	Vector<int> to_loop;
	if (argc == 1) {
		to_int(0, container);
	} else {
		to_int(0, from);
		to_int(1, t1); // the end
		if (argc == 2) {
			emit_assign(p_codegen, step, one);
		} else {
			to_int(2, step);
			emit_operator(p_codegen, Variant::OP_EQUAL, step, zero, t0);
			to_fallback.push_back(emit_forward_jump(p_codegen, F::OPCODE_JUMP_IF, t0));
		}
		// count = distance > 0 ? (distance - 1) / |step| + 1 : 0, as range() counts.
		const int distance = t1;
		const int magnitude = p_codegen.temp(slevel + 2);
		emit_operator(p_codegen, Variant::OP_GREATER, step, zero, t0);
		const int negative = emit_forward_jump(p_codegen, F::OPCODE_JUMP_IF_NOT, t0);
		emit_operator(p_codegen, Variant::OP_SUBTRACT, t1, from, distance);
		emit_assign(p_codegen, magnitude, step);
		const int counted = emit_forward_jump(p_codegen, F::OPCODE_JUMP);
		p_codegen.patch(negative, p_codegen.position());
		emit_operator(p_codegen, Variant::OP_SUBTRACT, from, t1, distance);
		emit_operator(p_codegen, Variant::OP_NEGATE, step, step, magnitude);
		p_codegen.patch(counted, p_codegen.position());
		emit_assign(p_codegen, container, zero);
		emit_operator(p_codegen, Variant::OP_GREATER, distance, zero, t0);
		to_loop.push_back(emit_forward_jump(p_codegen, F::OPCODE_JUMP_IF_NOT, t0));
		emit_operator(p_codegen, Variant::OP_SUBTRACT, distance, one, distance);
		emit_operator(p_codegen, Variant::OP_DIVIDE, distance, magnitude, distance);
		emit_operator(p_codegen, Variant::OP_ADD, distance, one, container);
	}
	int end_jump_fallback = -1;
	if (to_fallback.size()) {
		to_loop.push_back(emit_forward_jump(p_codegen, F::OPCODE_JUMP));
		for (int i = 0; i < to_fallback.size(); i++) {
			p_codegen.patch(to_fallback[i], p_codegen.position());
		}
		p_codegen.alloc_call(argc);
		p_codegen.emit(F::OPCODE_CALL_BUILT_IN);
		p_codegen.emit(OVScriptFunctions::GEN_RANGE);
		p_codegen.emit(argc);
		for (int i = 0; i < argc; i++) {
			p_codegen.emit(args[i]);
		}
		p_codegen.emit(container);
		// A refused range() (already reported) gives no array: nothing to run.
		p_codegen.emit(F::OPCODE_IS_BUILTIN);
		p_codegen.emit(container);
		p_codegen.emit(Variant::ARRAY);
		p_codegen.emit(t0);
		end_jump_fallback = emit_forward_jump(p_codegen, F::OPCODE_JUMP_IF_NOT, t0);
		if (argc > 1) {
			// The array holds the values themselves: index i maps to 0 + i * 1.
			emit_assign(p_codegen, from, zero);
			emit_assign(p_codegen, step, one);
		}
	}
	for (int i = 0; i < to_loop.size(); i++) {
		p_codegen.patch(to_loop[i], p_codegen.position());
	}

	const LoopLabels labels = emit_iteration(p_codegen, counter, container, index);
	if (argc > 1) {
		if (argc == 3) {
			emit_operator(p_codegen, Variant::OP_MULTIPLY, index, step, var);
			emit_operator(p_codegen, Variant::OP_ADD, from, var, var);
		} else {
			emit_operator(p_codegen, Variant::OP_ADD, from, index, var);
		}
	}

	const Error err = _parse_block(p_codegen, p_cf->body, slevel, labels.exit_addr, labels.iterate_addr);
	p_codegen.pop_scope();
	if (err != OK) {
		return err;
	}
	emit_jump(p_codegen, labels.iterate_addr);
	p_codegen.patch(labels.end_jump, p_codegen.position());
	if (end_jump_fallback >= 0) {
		p_codegen.patch(end_jump_fallback, p_codegen.position());
	}
	return OK;
}

Error OVScriptCompiler::_parse_match(CodeGen &p_codegen, const Parser::ControlFlowNode *p_cf, int &r_stack_level, int p_break_addr) {
	const Parser::MatchNode *match = p_cf->match;
	if (!match || (match->compiled_pattern_branches.empty() && !match->branches.empty())) {
		_set_error("Parser bug: match statement was not transformed.", p_cf);
		return ERR_BUG;
	}
	// var #match_value = <value>
	const int slot = r_stack_level++;
	p_codegen.alloc_stack(r_stack_level);
	const int value = _parse_expression(p_codegen, match->val_to_match, r_stack_level);
	if (value < 0) {
		return ERR_PARSE_ERROR;
	}
	p_codegen.add_local("#match_value", slot, match->val_to_match->get_datatype());
	emit_assign(p_codegen, address(F::ADDR_TYPE_STACK_VARIABLE, slot), value);

	// A break label inside the match: the jump to its end.
	p_codegen.emit(F::OPCODE_JUMP);
	p_codegen.emit(p_codegen.position() + 3);
	const int break_addr = p_codegen.position();
	const int end_jump = emit_forward_jump(p_codegen, F::OPCODE_JUMP);

	for (int i = 0; i < match->compiled_pattern_branches.size(); i++) {
		const Parser::MatchNode::CompiledPatternBranch &branch = match->compiled_pattern_branches[i];
		const int cond = _parse_expression(p_codegen, branch.compiled_pattern, r_stack_level);
		if (cond < 0) {
			return ERR_PARSE_ERROR;
		}
		p_codegen.emit(F::OPCODE_JUMP_IF);
		p_codegen.emit(cond);
		p_codegen.emit(p_codegen.position() + 3);
		// `continue` in a branch goes on with the following branches.
		const int next_addr = p_codegen.position();
		const int next_jump = emit_forward_jump(p_codegen, F::OPCODE_JUMP);
		if (_parse_block(p_codegen, branch.body, r_stack_level, p_break_addr, next_addr) != OK) {
			return ERR_PARSE_ERROR;
		}
		emit_jump(p_codegen, break_addr);
		p_codegen.patch(next_jump, p_codegen.position());
	}
	p_codegen.patch(end_jump, p_codegen.position());
	return OK;
}
