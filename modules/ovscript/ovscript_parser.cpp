/*
 * Turns OVScript source text or a compiled token buffer into a tree of nodes, then checks
 * inheritance and types on it. A class-level loop reads declarations, function bodies go through
 * the block and statement parsers, and these pull operands and operators from the expression
 * parser, which folds constant parts while it builds. The steps share a token cursor, a stack of
 * indentation levels, a parenthesis count and the current class, function and block. Failures
 * travel as null, false or the sticky error flag, whose first message is kept. The parser owns the
 * nodes, so a tree lasts only until the next parse, clear or destruction.
 */
#include "modules/ovscript/ovscript_parser.h"

#include "core/io/resource_loader.h"
#include "core/os/file_access.h"
#include "core/project_settings.h"
#include "core/script_language.h"

#include <cmath>

namespace {

// The default resolver goes through the resource loader (and its cache, so a
// script preloaded twice is one object).
bool resource_loader_resolver(const String &p_path, bool p_validating, Variant &r_value) {
	// A validating parse tests for existence and loads nothing. r_value then stays as the caller
	// left it, so a preload seen in validation becomes a null constant.
	if (p_validating) {
		return ResourceLoader::exists(p_path) || FileAccess::exists(p_path);
	}
	Ref<Resource> res = ResourceLoader::load(p_path);
	if (res.is_null()) {
		return false;
	}
	r_value = res;
	return true;
}

} // namespace

// A replaceable hook, shared by all parsers because it is static. _parse_preload accepts a null
// pointer here and then relies on a plain file test.
bool (*OVScriptParser::preload_resolver)(const String &p_path, bool p_validating, Variant &r_value) = resource_loader_resolver;

// ---------------------------------------------------------------------------
// DataType

String OVScriptParser::DataType::to_string() const {
	// Produces the type names used in messages. Untyped is tested first, because kind and the
	// other fields mean nothing while has_type is false.
	if (!has_type) {
		return "var";
	}
	switch (kind) {
		case BUILTIN:
			// NIL with has_type set is how _parse_type records "void", so a void return type
			// prints as "null".
			if (builtin_type == Variant::NIL) {
				return "null";
			}
			return Variant::get_type_name(builtin_type);
		case NATIVE:
			if (is_meta_type) {
				return "OVScriptNativeClass";
			}
			return String(native_type);
		case OVSCRIPT:
		case SCRIPT:
			// A script is named by its own name, else by the file part of its path. Without a
			// loaded script the textual native_type is the last resort.
			if (script_type.is_valid()) {
				if (is_meta_type) {
					return script_type->get_class();
				}
				if (script_type->get_name() != "") {
					return script_type->get_name();
				}
				return script_type->get_path().get_file();
			}
			return String(native_type);
		case CLASS:
			if (is_meta_type) {
				return "OVScript";
			}
			// An empty name belongs to the main class of a script without "class_name": _parse
			// creates that class unnamed, while _parse_inner_class gives its classes a name.
			if (class_type && class_type->name == StringName()) {
				return "self";
			}
			return class_type ? String(class_type->name) : String("self");
		default:
			return "Unresolved";
	}
}

OVScriptParser::DataType OVScriptParser::DataType::builtin(Variant::Type p_type) {
	DataType dt;
	dt.has_type = true;
	dt.kind = BUILTIN;
	dt.builtin_type = p_type;
	return dt;
}

// An untyped side equals everything, so this is a compatibility test and not an equivalence: int
// equals var and var equals String, yet int does not equal String. Don't use it to group or
// deduplicate types. is_meta_type is not compared either.
bool OVScriptParser::DataType::operator==(const DataType &p_other) const {
	if (!has_type || !p_other.has_type) {
		return true;
	}
	if (kind != p_other.kind) {
		return false;
	}
	switch (kind) {
		case BUILTIN:
			return builtin_type == p_other.builtin_type;
		case NATIVE:
			return native_type == p_other.native_type;
		// Scripts compare by reference. The kinds were compared above, so one script held once as
		// OVSCRIPT and once as SCRIPT counts as two different types.
		case OVSCRIPT:
		case SCRIPT:
			return script_type == p_other.script_type;
		case CLASS:
			return class_type == p_other.class_type;
		// Unresolved types end here, so two of them are unequal even when they carry the same
		// name. Compare after the names have been resolved.
		default:
			return false;
	}
}

// Wraps this class as a type. The cast drops const because DataType holds a mutable pointer; the
// type refers to the node without owning it, so it must not outlive the parser's tree.
OVScriptParser::DataType OVScriptParser::ClassNode::get_datatype() const {
	DataType dt;
	dt.has_type = true;
	dt.kind = DataType::CLASS;
	dt.class_type = const_cast<ClassNode *>(this);
	return dt;
}

// ---------------------------------------------------------------------------
// Helpers

void OVScriptParser::_set_error(const String &p_error, int p_line, int p_column) {
	if (error_set) {
		return; // only the first error is kept
	}
	error = p_error;
	// A negative line or column means the position of the current token. A caller that wants the
	// message to point at the offending token has to report before it advances, or pass a position
	// it saved.
	error_line = p_line < 0 ? tokenizer.get_token_line() : p_line;
	error_column = p_column < 0 ? tokenizer.get_token_column() : p_column;
	error_set = true;
}

// Admits one more level of recursion. A caller that gets true must create a NestingGuard at once,
// to lower the count again on return. After false the count was not raised, so there must be no
// guard.
bool OVScriptParser::_enter_nesting() {
	// The nesting count bounds the tree; the stack budget bounds the C stack, whose
	// frames differ widely between optimised and instrumented builds.
	char here;
	// stack_base is the address of a local in _parse. On a stack that grows downward, deeper
	// frames have lower addresses, so a base of 0x10000 and a local at 0xC000 give 0x4000, or
	// 16384 bytes in use. An address not below the base counts as zero, which leaves the nesting
	// count as the limit.
	const uintptr_t used = stack_base > uintptr_t(&here) ? stack_base - uintptr_t(&here) : 0;
	if (nesting >= MAX_NESTING || used > MAX_STACK_BYTES) {
		_set_error("Maximum nesting depth exceeded.");
		return false;
	}
	nesting++;
	return true;
}

namespace {

// Leaves one level of nesting on every return path.
struct NestingGuard {
	// Refers to the parser's own counter, so the destructor changes the shared count. Creating a
	// guard without a successful _enter_nesting before it would push the count too low and loosen
	// the limit.
	int &depth;
	explicit NestingGuard(int &p_depth) :
		depth(p_depth) {}
	~NestingGuard() { depth--; }
};

OVScriptParser::DataType builtin_datatype(Variant::Type p_type) {
	return OVScriptParser::DataType::builtin(p_type);
}

bool is_container(const Variant &p_value) {
	return p_value.get_type() == Variant::ARRAY || p_value.get_type() == Variant::DICTIONARY;
}

} // namespace

// The one place where constant nodes are made. p_fresh_copy asks that each evaluation gets its own
// container. It is kept for arrays and dictionaries and dropped for other values, so callers may
// pass true without looking at the type.
OVScriptParser::ConstantNode *OVScriptParser::_make_constant(const Variant &p_value, int p_line, bool p_fresh_copy) {
	ConstantNode *cn = alloc_node<ConstantNode>();
	cn->value = p_value;
	cn->datatype = builtin_datatype(p_value.get_type());
	cn->fresh_copy = p_fresh_copy && is_container(p_value);
	// A negative line keeps the line the node got when it was allocated.
	if (p_line >= 0) {
		cn->line = p_line;
	}
	return cn;
}

// A semicolon is consumed here, while a newline or the end of the file is left in place: the block
// and class loops need the newline token to follow the indentation. No error is set on false, so
// callers can word their own message.
bool OVScriptParser::_end_statement() {
	if (tokenizer.get_token() == OVScriptTokenizer::TK_SEMICOLON) {
		tokenizer.advance();
		return true;
	}
	const OVScriptTokenizer::Token t = tokenizer.get_token();
	return t == OVScriptTokenizer::TK_NEWLINE || t == OVScriptTokenizer::TK_EOF;
}

// Opens the block behind a header's colon and leaves the cursor on the first token of the body.
// Several failures return false without a message, and the caller then adds its own. If the
// missing colon was reported here, that first message wins and the caller's is dropped.
bool OVScriptParser::_enter_indent_block(BlockNode *p_block) {
	if (tokenizer.get_token() != OVScriptTokenizer::TK_COLON) {
		// The missing colon is noticed on the token after the header, often the newline, so the
		// message takes the position of the token before it.
		_set_error("':' expected at end of line.", tokenizer.get_token_line(-1), tokenizer.get_token_column(-1));
		return false;
	}
	tokenizer.advance();
	if (tokenizer.get_token() == OVScriptTokenizer::TK_EOF) {
		return false;
	}
	if (tokenizer.get_token() != OVScriptTokenizer::TK_NEWLINE) {
		// A statement on the same line: the block is that one line.
		if (p_block) {
			p_block->line = tokenizer.get_token_line();
		}
		// Nothing is pushed on tab_level for a one-line block. The flag tells _parse_block to stop
		// at the end of the line. Callers that refuse one-line bodies must clear it themselves, or
		// the next block parsed would take itself for one.
		single_line_block = true;
		return true;
	}
	// The current token is a newline, and the indentation read from it belongs to the line that
	// follows. Blank lines show up as two newlines in a row and are passed over until a line with
	// content decides.
	while (true) {
		if (tokenizer.get_token() != OVScriptTokenizer::TK_NEWLINE) {
			return false;
		}
		if (tokenizer.get_token(1) == OVScriptTokenizer::TK_EOF) {
			return false;
		}
		if (tokenizer.get_token(1) != OVScriptTokenizer::TK_NEWLINE) {
			const int indent = tokenizer.get_token_line_indent();
			// The body must be deeper than its header. With 1 on top of tab_level, a line at 2
			// opens the block and pushes 2, while a line at 1 means that there is no body.
			if (indent <= tab_level.back()) {
				return false;
			}
			tab_level.push_back(indent);
			tokenizer.advance();
			single_line_block = false;
			return true;
		}
		tokenizer.advance(); // a blank line
	}
}

// Consumes a newline and compares the next line's indentation with the open levels. True means
// that the same block goes on. False means either that the block has ended or that an error was
// set, so callers must look at error_set to tell them apart.
bool OVScriptParser::_parse_newline() {
	const OVScriptTokenizer::Token next = tokenizer.get_token(1);
	// An empty line or the end of the file carries no usable indentation. Without this test a
	// blank line inside a body would close it.
	if (next != OVScriptTokenizer::TK_EOF && next != OVScriptTokenizer::TK_NEWLINE) {
		const int indent = tokenizer.get_token_line_indent();
		int current = tab_level.back();
		if (indent > current) {
			_set_error("Unexpected indentation.");
			return false;
		}
		if (indent < current) {
			// One newline can close several blocks. With levels 0, 1, 2 and a next line at 0, both
			// 2 and 1 are popped here. The enclosing loops then find tab_level below the level
			// they started with and return one after another.
			while (indent < current) {
				tab_level.pop_back();
				// The bottom entry is the 0 pushed by _parse, so the stack runs empty only for an
				// indentation below zero.
				if (tab_level.empty()) {
					_set_error("Invalid indentation. Bug?");
					return false;
				}
				current = tab_level.back();
			}
			// The new indentation has to match a level that is still open. With levels 0 and 4, a
			// line at 2 pops the 4, finds 0 and is rejected.
			if (indent != current) {
				_set_error("Unindent does not match any outer indentation level.");
				return false;
			}
			// The newline is consumed on an unindent too, so the outer block resumes directly at
			// its next statement. _parse_block records the line in pending_newline to make up for
			// the newline token that the outer block won't see.
			tokenizer.advance();
			return false;
		}
	}
	tokenizer.advance();
	return true;
}

void OVScriptParser::_skip_newlines_in_parentheses() {
	// Newlines separate statements only outside brackets. Code that opens a bracket raises the
	// parenthesis count, and this skips line breaks for as long as the count is above zero.
	while (parenthesis > 0 && tokenizer.get_token() == OVScriptTokenizer::TK_NEWLINE) {
		tokenizer.advance();
	}
}

// ---------------------------------------------------------------------------
// Expressions

bool OVScriptParser::_parse_arguments(Node *p_parent, Vector<Node *> &p_args, bool p_static, bool p_parsing_constant) {
	// The current token is the opening parenthesis.
	tokenizer.advance();
	// Lets the argument list span lines. Both successful exits lower the count again. The error
	// exits don't, since an error ends the parse and clear() zeroes the count before the next one.
	parenthesis++;
	_skip_newlines_in_parentheses();
	if (tokenizer.get_token() == OVScriptTokenizer::TK_PARENTHESIS_CLOSE) {
		parenthesis--;
		tokenizer.advance();
		return true;
	}
	while (true) {
		_skip_newlines_in_parentheses();
		// Reached after a comma, so "f(1, )" is refused. Array and dictionary literals, in
		// contrast, accept a trailing comma.
		if (tokenizer.get_token() == OVScriptTokenizer::TK_PARENTHESIS_CLOSE) {
			_set_error("Expression expected");
			return false;
		}
		// The second flag is false, so an assignment inside an argument, as in "f(a = 1)", is
		// reported as unexpected.
		Node *arg = _parse_expression(p_parent, p_static, false, p_parsing_constant);
		if (!arg) {
			return false;
		}
		p_args.push_back(arg);
		_skip_newlines_in_parentheses();
		if (tokenizer.get_token() == OVScriptTokenizer::TK_PARENTHESIS_CLOSE) {
			tokenizer.advance();
			break;
		}
		if (tokenizer.get_token() == OVScriptTokenizer::TK_COMMA) {
			tokenizer.advance();
			continue;
		}
		_set_error("Expected ',' or ')'");
		return false;
	}
	parenthesis--;
	return true;
}

namespace {

using Op = OVScriptParser::OperatorNode::Operator;
using OperatorNode = OVScriptParser::OperatorNode;

// A lower number binds tighter. "a + b * c" multiplies first because 2 is below 3. Bit operators
// bind tighter than comparisons, unlike in C: "a & b == c" groups as "(a & b) == c", 5 against 8.
int operator_priority(Op p_op) {
	switch (p_op) {
		// The type test binds tighter than prefix operators, so "not x is T" negates the result of
		// the test.
		case OperatorNode::OP_IS:
		case OperatorNode::OP_IS_BUILTIN:
			return -1;
		case OperatorNode::OP_BIT_INVERT:
			return 0;
		case OperatorNode::OP_NEG:
		case OperatorNode::OP_POS:
			return 1;
		case OperatorNode::OP_MUL:
		case OperatorNode::OP_DIV:
		case OperatorNode::OP_MOD:
			return 2;
		case OperatorNode::OP_ADD:
		case OperatorNode::OP_SUB:
			return 3;
		case OperatorNode::OP_SHIFT_LEFT:
		case OperatorNode::OP_SHIFT_RIGHT:
			return 4;
		case OperatorNode::OP_BIT_AND:
			return 5;
		case OperatorNode::OP_BIT_XOR:
			return 6;
		case OperatorNode::OP_BIT_OR:
			return 7;
		case OperatorNode::OP_LESS:
		case OperatorNode::OP_LESS_EQUAL:
		case OperatorNode::OP_GREATER:
		case OperatorNode::OP_GREATER_EQUAL:
		case OperatorNode::OP_EQUAL:
		case OperatorNode::OP_NOT_EQUAL:
			return 8;
		// Below "not" at 11, so "not a in b" means "not (a in b)".
		case OperatorNode::OP_IN:
			return 10;
		case OperatorNode::OP_NOT:
			return 11;
		case OperatorNode::OP_AND:
			return 12;
		case OperatorNode::OP_OR:
			return 13;
		// Both halves of the ternary share one number. _parse_expression relies on this and treats
		// the pair as right associative.
		case OperatorNode::OP_TERNARY_IF:
		case OperatorNode::OP_TERNARY_ELSE:
			return 14;
		default:
			return 15; // assignments
	}
}

bool is_unary(Op p_op) {
	return p_op == OperatorNode::OP_NEG || p_op == OperatorNode::OP_POS || p_op == OperatorNode::OP_NOT || p_op == OperatorNode::OP_BIT_INVERT;
}

bool is_assignment(Op p_op) {
	// A range test, so the assignment operators must stay contiguous in the enum from OP_ASSIGN to
	// OP_ASSIGN_BIT_XOR. OP_INIT_ASSIGN is handled separately where it matters.
	return p_op >= OperatorNode::OP_ASSIGN && p_op <= OperatorNode::OP_ASSIGN_BIT_XOR;
}

// The binary operator a token stands for, or false.
bool token_operator(OVScriptTokenizer::Token p_token, Op &r_op) {
	switch (p_token) {
// Generates one case per pair. A minus or plus that gets here is binary, because _parse_expression
// takes the prefix forms before it reads an operand. "if" and "else" count as operators here,
// which is how the ternary enters the flat list.
#define TOKEN_OP(m_token, m_op)      \
	case OVScriptTokenizer::m_token: \
		r_op = OperatorNode::m_op;   \
		return true;
		TOKEN_OP(TK_OP_IN, OP_IN)
		TOKEN_OP(TK_OP_EQUAL, OP_EQUAL)
		TOKEN_OP(TK_OP_NOT_EQUAL, OP_NOT_EQUAL)
		TOKEN_OP(TK_OP_LESS, OP_LESS)
		TOKEN_OP(TK_OP_LESS_EQUAL, OP_LESS_EQUAL)
		TOKEN_OP(TK_OP_GREATER, OP_GREATER)
		TOKEN_OP(TK_OP_GREATER_EQUAL, OP_GREATER_EQUAL)
		TOKEN_OP(TK_OP_AND, OP_AND)
		TOKEN_OP(TK_OP_OR, OP_OR)
		TOKEN_OP(TK_OP_ADD, OP_ADD)
		TOKEN_OP(TK_OP_SUB, OP_SUB)
		TOKEN_OP(TK_OP_MUL, OP_MUL)
		TOKEN_OP(TK_OP_DIV, OP_DIV)
		TOKEN_OP(TK_OP_MOD, OP_MOD)
		TOKEN_OP(TK_OP_SHIFT_LEFT, OP_SHIFT_LEFT)
		TOKEN_OP(TK_OP_SHIFT_RIGHT, OP_SHIFT_RIGHT)
		TOKEN_OP(TK_OP_ASSIGN, OP_ASSIGN)
		TOKEN_OP(TK_OP_ASSIGN_ADD, OP_ASSIGN_ADD)
		TOKEN_OP(TK_OP_ASSIGN_SUB, OP_ASSIGN_SUB)
		TOKEN_OP(TK_OP_ASSIGN_MUL, OP_ASSIGN_MUL)
		TOKEN_OP(TK_OP_ASSIGN_DIV, OP_ASSIGN_DIV)
		TOKEN_OP(TK_OP_ASSIGN_MOD, OP_ASSIGN_MOD)
		TOKEN_OP(TK_OP_ASSIGN_SHIFT_LEFT, OP_ASSIGN_SHIFT_LEFT)
		TOKEN_OP(TK_OP_ASSIGN_SHIFT_RIGHT, OP_ASSIGN_SHIFT_RIGHT)
		TOKEN_OP(TK_OP_ASSIGN_BIT_AND, OP_ASSIGN_BIT_AND)
		TOKEN_OP(TK_OP_ASSIGN_BIT_OR, OP_ASSIGN_BIT_OR)
		TOKEN_OP(TK_OP_ASSIGN_BIT_XOR, OP_ASSIGN_BIT_XOR)
		TOKEN_OP(TK_OP_BIT_AND, OP_BIT_AND)
		TOKEN_OP(TK_OP_BIT_OR, OP_BIT_OR)
		TOKEN_OP(TK_OP_BIT_XOR, OP_BIT_XOR)
		TOKEN_OP(TK_IS, OP_IS)
		TOKEN_OP(TK_IF, OP_TERNARY_IF)
		TOKEN_OP(TK_ELSE, OP_TERNARY_ELSE)
#undef TOKEN_OP
		default:
			return false;
	}
}

// A method of a built-in type whose result is a value of that type.
bool _is_constructor_method(Variant::Type p_type, const StringName &p_name) {
	// has_return is required as well, since the returned type alone could match without the method
	// giving back a value. The test goes by type, so an ordinary method that returns its own type
	// passes too.
	bool has_return = false;
	return Variant::get_method_return_type(p_type, p_name, &has_return) == p_type && has_return;
}

// Null is answered with false, so the result of a lookup can be passed in directly.
bool is_constant(const OVScriptParser::Node *p_node) {
	return p_node && p_node->type == OVScriptParser::Node::TYPE_CONSTANT;
}

const Variant &constant_value(const OVScriptParser::Node *p_node) {
	// An unchecked cast: call it only after is_constant or an equal test of the node type. The
	// reference is valid for as long as the node is.
	return static_cast<const OVScriptParser::ConstantNode *>(p_node)->value;
}

} // namespace

bool OVScriptParser::get_variant_operator(OperatorNode::Operator p_op, Variant::Operator &r_op) {
	// Compound assignments map to their arithmetic operator, for example OP_ASSIGN_ADD to OP_ADD.
	// Plain assignment, type tests, the ternary, calls and indexing have no counterpart. They
	// return false and leave r_op unset, so r_op must not be read then.
	switch (p_op) {
#define VARIANT_OP(m_op, m_vop) \
	case OperatorNode::m_op:    \
		r_op = Variant::m_vop;  \
		return true;
		VARIANT_OP(OP_NEG, OP_NEGATE)
		VARIANT_OP(OP_POS, OP_POSITIVE)
		VARIANT_OP(OP_NOT, OP_NOT)
		VARIANT_OP(OP_BIT_INVERT, OP_BIT_NEGATE)
		VARIANT_OP(OP_IN, OP_IN)
		VARIANT_OP(OP_EQUAL, OP_EQUAL)
		VARIANT_OP(OP_NOT_EQUAL, OP_NOT_EQUAL)
		VARIANT_OP(OP_LESS, OP_LESS)
		VARIANT_OP(OP_LESS_EQUAL, OP_LESS_EQUAL)
		VARIANT_OP(OP_GREATER, OP_GREATER)
		VARIANT_OP(OP_GREATER_EQUAL, OP_GREATER_EQUAL)
		VARIANT_OP(OP_AND, OP_AND)
		VARIANT_OP(OP_OR, OP_OR)
		VARIANT_OP(OP_ADD, OP_ADD)
		VARIANT_OP(OP_SUB, OP_SUBTRACT)
		VARIANT_OP(OP_MUL, OP_MULTIPLY)
		VARIANT_OP(OP_DIV, OP_DIVIDE)
		VARIANT_OP(OP_MOD, OP_MODULE)
		VARIANT_OP(OP_SHIFT_LEFT, OP_SHIFT_LEFT)
		VARIANT_OP(OP_SHIFT_RIGHT, OP_SHIFT_RIGHT)
		VARIANT_OP(OP_BIT_AND, OP_BIT_AND)
		VARIANT_OP(OP_BIT_OR, OP_BIT_OR)
		VARIANT_OP(OP_BIT_XOR, OP_BIT_XOR)
		VARIANT_OP(OP_ASSIGN_ADD, OP_ADD)
		VARIANT_OP(OP_ASSIGN_SUB, OP_SUBTRACT)
		VARIANT_OP(OP_ASSIGN_MUL, OP_MULTIPLY)
		VARIANT_OP(OP_ASSIGN_DIV, OP_DIVIDE)
		VARIANT_OP(OP_ASSIGN_MOD, OP_MODULE)
		VARIANT_OP(OP_ASSIGN_SHIFT_LEFT, OP_SHIFT_LEFT)
		VARIANT_OP(OP_ASSIGN_SHIFT_RIGHT, OP_SHIFT_RIGHT)
		VARIANT_OP(OP_ASSIGN_BIT_AND, OP_BIT_AND)
		VARIANT_OP(OP_ASSIGN_BIT_OR, OP_BIT_OR)
		VARIANT_OP(OP_ASSIGN_BIT_XOR, OP_BIT_XOR)
#undef VARIANT_OP
		default:
			return false;
	}
}

// Appends two nodes with one allocation (pushing them one by one reallocates).
static void append_nodes(Vector<OVScriptParser::Node *> &r_nodes, OVScriptParser::Node *p_a, OVScriptParser::Node *p_b) {
	const int size = r_nodes.size();
	r_nodes.resize(size + 2);
	// Fetched after the resize, which may move the storage.
	OVScriptParser::Node **nodes = r_nodes.ptrw();
	nodes[size] = p_a;
	nodes[size + 1] = p_b;
}

// Builds an operator node and folds it at once. The result may be a constant instead of the
// operator, or null after an error, so callers must go on with the returned node. Null operands
// are left out: a unary operator gets one argument, a binary two, the ternary three.
OVScriptParser::Node *OVScriptParser::_build_operator(OperatorNode::Operator p_op, Node *p_a, Node *p_b, Node *p_c, int p_line, int p_column) {
	OperatorNode *op = alloc_node<OperatorNode>();
	op->op = p_op;
	op->line = p_line;
	op->column = p_column;
	// One allocation for the operands (pushing them one by one reallocates).
	Node *const operands[3] = { p_a, p_b, p_c };
	int count = 0;
	for (Node *n : operands) {
		count += n ? 1 : 0;
	}
	op->arguments.resize(count);
	Node **args = op->arguments.ptrw();
	int depth = 0;
	count = 0;
	for (Node *n : operands) {
		if (n) {
			args[count++] = n;
			depth = MAX(depth, n->depth);
		}
	}
	// One more than the deepest operand: operands of depth 3 and 1 give 4.
	op->depth = depth + 1;
	Node *reduced = _reduce_expression(op);
	// Tested after folding, so a long sum of constants stays flat. A chain such as "a + b + c +
	// ..." gains a level with each operator, although it is read in a loop and so doesn't count in
	// _enter_nesting. This limit catches it before later passes have to walk the tree.
	if (reduced && reduced->depth > MAX_EXPRESSION_DEPTH) {
		_set_error("Expression is too deeply nested.");
		return nullptr;
	}
	return reduced;
}

// Works in two phases. The first collects operands and operators in source order, and the second
// groups them by priority with a value stack and an operator stack. Parentheses, arguments and
// index brackets recurse into this method. p_allow_assign doesn't carry over into them.
OVScriptParser::Node *OVScriptParser::_parse_expression(Node *p_parent, bool p_static, bool p_allow_assign, bool p_parsing_constant) {
	if (!_enter_nesting()) {
		return nullptr;
	}
	NestingGuard guard(nesting);

	// The flat list of operands and operators, reduced by priority below.
	using Element = ExpressionElement;
	// The scratch stacks work on buffers that belong to the parser. Recursive calls below open
	// their own on the same buffers while this one is in use, so a stack must leave the entries
	// beneath it alone.
	ScratchStack<Element> expression(expression_elements);
	// Permits one assignment per statement: "a = b = c" is refused at the second equals sign.
	bool assigned = false;

	while (true) {
		_skip_newlines_in_parentheses();
		// Prefix operators.
		while (true) {
			// Prefix operators may be repeated, as in "- -x" or "not not x". They go into the list
			// in source order and are applied from the inside out in the second phase.
			Op uop;
			const OVScriptTokenizer::Token t = tokenizer.get_token();
			if (t == OVScriptTokenizer::TK_OP_SUB) {
				uop = OperatorNode::OP_NEG;
			} else if (t == OVScriptTokenizer::TK_OP_ADD) {
				uop = OperatorNode::OP_POS;
			} else if (t == OVScriptTokenizer::TK_OP_NOT) {
				uop = OperatorNode::OP_NOT;
				// "not" binds looser than minus, plus and bit inversion, so "-not x" could not be
				// grouped by priority. A "not" behind a tighter binary operator is caught in the
				// second phase.
				if (!expression.empty() && expression[expression.size() - 1].is_op) {
					const Op prev = expression[expression.size() - 1].op;
					if (prev == OperatorNode::OP_NEG || prev == OperatorNode::OP_POS || prev == OperatorNode::OP_BIT_INVERT) {
						_set_error("Misplaced 'not'.");
						return nullptr;
					}
				}
			} else if (t == OVScriptTokenizer::TK_OP_BIT_INVERT) {
				uop = OperatorNode::OP_BIT_INVERT;
			} else {
				break;
			}
			Element e;
			e.is_op = true;
			e.op = uop;
			e.line = tokenizer.get_token_line();
			e.column = tokenizer.get_token_column();
			expression.push_back(e);
			tokenizer.advance();
			_skip_newlines_in_parentheses();
		}

		Node *operand = _parse_operand(p_parent, p_static, p_parsing_constant);
		if (!operand) {
			return nullptr;
		}

		// Postfix: member access, calls, indexing, `is` with a built-in type.
		while (true) {
			// Each postfix wraps the operand read so far, so "a.b(c)[d]" becomes an index into the
			// call. This happens before any operator is applied, hence "-a.b" negates the member.
			const OVScriptTokenizer::Token t = tokenizer.get_token();
			if (t == OVScriptTokenizer::TK_PERIOD) {
				if (!tokenizer.is_token_literal(1)) {
					_set_error("Expected identifier as member");
					return nullptr;
				}
				IdentifierNode *id = alloc_node<IdentifierNode>();
				tokenizer.advance();
				// The current token is the member name now. Both the identifier and the node
				// around it take their position from the name rather than the period.
				id->name = tokenizer.get_token_literal();
				id->line = tokenizer.get_token_line();
				id->column = tokenizer.get_token_column();
				const int line = tokenizer.get_token_line();
				const int col = tokenizer.get_token_column();
				tokenizer.advance();
				if (tokenizer.get_token() == OVScriptTokenizer::TK_PARENTHESIS_OPEN) {
					OperatorNode *call = alloc_node<OperatorNode>();
					call->op = OperatorNode::OP_CALL;
					call->line = line;
					call->column = col;
					// A method call holds receiver, name and then the arguments. _parse_operand
					// gives a bare "f(c)" the same layout with self as the receiver, so later code
					// can treat both alike.
					append_nodes(call->arguments, operand, id);
					if (!_parse_arguments(call, call->arguments, p_static, p_parsing_constant)) {
						return nullptr;
					}
					int depth = 0;
					for (int i = 0; i < call->arguments.size(); i++) {
						depth = MAX(depth, call->arguments[i]->depth);
					}
					call->depth = depth + 1;
					operand = _reduce_expression(call);
				} else {
					operand = _build_operator(OperatorNode::OP_INDEX_NAMED, operand, id, nullptr, line, col);
				}
			} else if (t == OVScriptTokenizer::TK_BRACKET_OPEN) {
				const int line = tokenizer.get_token_line();
				const int col = tokenizer.get_token_column();
				tokenizer.advance();
				// Allows line breaks inside the index brackets. Breaks in front of the closing
				// bracket are skipped within the call, which passes over newlines after each
				// operand while the count is still raised.
				parenthesis++;
				Node *index = _parse_expression(p_parent, p_static, false, p_parsing_constant);
				parenthesis--;
				if (!index) {
					return nullptr;
				}
				_skip_newlines_in_parentheses();
				if (tokenizer.get_token() != OVScriptTokenizer::TK_BRACKET_CLOSE) {
					_set_error("Expected ']'");
					return nullptr;
				}
				tokenizer.advance();
				operand = _build_operator(OperatorNode::OP_INDEX, operand, index, nullptr, line, col);
			} else if (t == OVScriptTokenizer::TK_IS && tokenizer.get_token(1) == OVScriptTokenizer::TK_BUILT_IN_TYPE) {
				// The right side is a type and not a value, so it can't go through _parse_operand
				// and is handled as a postfix. A test against a class name takes the ordinary
				// operator path as OP_IS.
				TypeNode *tn = alloc_node<TypeNode>();
				tokenizer.advance();
				tn->vtype = tokenizer.get_token_type();
				tn->line = tokenizer.get_token_line();
				tn->column = tokenizer.get_token_column();
				// The cursor stands on the type, so offset -1 is the "is" keyword.
				const int line = tokenizer.get_token_line(-1);
				const int col = tokenizer.get_token_column(-1);
				tokenizer.advance();
				operand = _build_operator(OperatorNode::OP_IS_BUILTIN, operand, tn, nullptr, line, col);
			} else {
				break;
			}
			if (!operand) {
				return nullptr;
			}
		}

		if (tokenizer.get_token() == OVScriptTokenizer::TK_AS) {
			// A value can be cast once. Parentheses leave no node behind, so "(a as T) as U" is
			// refused here just like "a as T as U". The cast applies to the nearest operand: in "a
			// + b as T" only b is cast.
			if (operand->type == Node::TYPE_CAST) {
				_set_error("Unexpected 'as'.");
				return nullptr;
			}
			CastNode *cn = alloc_node<CastNode>();
			tokenizer.advance();
			// _parse_type may already have set a more precise error; the message below is then
			// ignored.
			if (!_parse_type(cn->cast_type)) {
				_set_error("Expected type after 'as'.");
				return nullptr;
			}
			cn->source_node = operand;
			cn->return_type = cn->cast_type;
			cn->depth = operand->depth + 1;
			operand = cn;
			if (tokenizer.get_token() == OVScriptTokenizer::TK_AS) {
				_set_error("Unexpected 'as'.");
				return nullptr;
			}
		}

		Element e;
		e.node = operand;
		expression.push_back(e);

		_skip_newlines_in_parentheses();
		Op op;
		// A token that is no operator ends the expression and is left unconsumed. Whether it may
		// stand there is for the caller to decide.
		if (!token_operator(tokenizer.get_token(), op)) {
			break;
		}
		if (is_assignment(op)) {
			// This tests only the operand next to the equals sign. Other unsuitable targets, such
			// as constants and calls, are rejected in _reduce_expression once the assignment node
			// exists.
			if (!p_allow_assign || assigned || operand->type == Node::TYPE_CAST) {
				_set_error("Unexpected assign.");
				return nullptr;
			}
			assigned = true;
		}
		Element oe;
		oe.is_op = true;
		oe.op = op;
		oe.line = tokenizer.get_token_line();
		oe.column = tokenizer.get_token_column();
		expression.push_back(oe);
		tokenizer.advance();
	}

	if (expression.size() == 1) {
		return expression[0].node; // a lone operand, the most common expression
	}

	// Reduction by priority: the lowest number binds tightest, equal priorities
	// group to the left, the ternary to the right. An operator stack keeps this
	// linear in the length of the expression.
	ScratchStack<Node *> values(expression_values);
	ScratchStack<Element> ops(expression_operators);
	// Takes one operator off its stack, builds its node from the topmost values and pushes the
	// result. For "a + b * c" the values are a, b, c and the operators are plus and times.
	// Applying times first leaves a and "b * c", which plus then joins.
	auto apply = [&]() -> bool {
		const Element e = ops[ops.size() - 1];
		ops.resize(ops.size() - 1);
		if (is_unary(e.op)) {
			if (values.empty()) {
				_set_error("Unexpected end of expression...");
				return false;
			}
			Node *a = values[values.size() - 1];
			values.resize(values.size() - 1);
			Node *r = _build_operator(e.op, a, nullptr, nullptr, e.line, e.column);
			if (!r) {
				return false;
			}
			values.push_back(r);
			return true;
		}
		// An "if" is normally removed together with its "else" below. Finding it on top means that
		// no "else" followed.
		if (e.op == OperatorNode::OP_TERNARY_IF) {
			_set_error("Expected else after ternary if.", e.line, e.column);
			return false;
		}
		if (e.op == OperatorNode::OP_TERNARY_ELSE) {
			if (ops.empty() || ops[ops.size() - 1].op != OperatorNode::OP_TERNARY_IF) {
				_set_error("Unexpected operator", e.line, e.column);
				return false;
			}
			// The "if" lies directly below its "else". Both are removed, and the node takes the
			// position of the "if".
			const Element ie = ops[ops.size() - 1];
			ops.resize(ops.size() - 1);
			if (values.size() < 3) {
				_set_error("Expected value after ternary else.", e.line, e.column);
				return false;
			}
			// In "x if c else y" the values were pushed in the order x, c, y. The node stores
			// condition, true value and false value, so c and x change places.
			Node *false_value = values[values.size() - 1];
			Node *condition = values[values.size() - 2];
			Node *true_value = values[values.size() - 3];
			values.resize(values.size() - 3);
			Node *r = _build_operator(OperatorNode::OP_TERNARY_IF, condition, true_value, false_value, ie.line, ie.column);
			if (!r) {
				return false;
			}
			values.push_back(r);
			return true;
		}
		if (values.size() < 2) {
			_set_error("Unexpected two consecutive operators.", e.line, e.column);
			return false;
		}
		// The right operand was pushed last and comes off first. Swapping the two would reverse
		// subtraction, division and the comparisons.
		Node *b = values[values.size() - 1];
		Node *a = values[values.size() - 2];
		values.resize(values.size() - 2);
		Node *r = _build_operator(e.op, a, b, nullptr, e.line, e.column);
		if (!r) {
			return false;
		}
		values.push_back(r);
		return true;
	};

	for (int i = 0; i < expression.size(); i++) {
		const Element &e = expression[i];
		if (!e.is_op) {
			values.push_back(e.node);
			continue;
		}
		// A prefix operator is pushed without applying anything, since its operand comes later.
		// The test inside accepts "a * -b" (2 is not below 1) and "a and not b" (12 is not below
		// 11), and refuses "a + not b" (3 is below 11).
		if (is_unary(e.op)) {
			// A binary operator that binds tighter than the prefix operator after it
			// has no operand on its right.
			if (i > 0 && expression[i - 1].is_op && !is_unary(expression[i - 1].op) && operator_priority(expression[i - 1].op) < operator_priority(e.op)) {
				_set_error("Unexpected two consecutive operators.", e.line, e.column);
				return nullptr;
			}
			ops.push_back(e);
			continue;
		}
		const int priority = operator_priority(e.op);
		const bool right_associative = e.op == OperatorNode::OP_TERNARY_IF || e.op == OperatorNode::OP_TERNARY_ELSE;
		// Operators that bind tighter are finished before the new one is pushed. Equal priority
		// finishes too, so "a - b - c" groups as "(a - b) - c". Ternary parts wait instead, so in
		// "a if b else c if d else e" the second ternary becomes the false value of the first.
		while (!ops.empty()) {
			const int top = operator_priority(ops[ops.size() - 1].op);
			if (top < priority || (!right_associative && top == priority)) {
				if (!apply()) {
					return nullptr;
				}
			} else {
				break;
			}
		}
		ops.push_back(e);
	}
	while (!ops.empty()) {
		if (!apply()) {
			return nullptr;
		}
	}
	// A well-formed list reduces to a single value.
	if (values.size() != 1) {
		_set_error("Parser bug...");
		return nullptr;
	}
	return values[0];
}

OVScriptParser::Node *OVScriptParser::_lookup_constant_identifier(const StringName &p_name) {
	// Searches outward from the class being parsed, so an inner constant hides an outer one of the
	// same name. The maps fill up as declarations are read, hence constants further down in the
	// file are not found. The result is the declaring class's own node, not a copy.
	for (ClassNode *c = current_class; c; c = c->owner) {
		const Map<StringName, ClassNode::Constant>::Element *E = c->constants.find(p_name);
		if (E) {
			return E->value().expression;
		}
	}
	return nullptr;
}

// Rewrites "$A/B" as a call of get_node on self with the path as a constant. need_identifier
// alternates between names and slashes: it starts true, A clears it, the slash sets it, B clears
// it.
OVScriptParser::Node *OVScriptParser::_parse_dollar() {
	const int line = tokenizer.get_token_line();
	tokenizer.advance();
	String path;
	bool need_identifier = true;
	while (true) {
		const OVScriptTokenizer::Token t = tokenizer.get_token();
		if (t == OVScriptTokenizer::TK_CONSTANT) {
			if (!need_identifier) {
				break;
			}
			// A number can't be part of a path. As a slash after a name continues the path, "$A /
			// 2" stops here, while "($A) / 2" divides.
			if (tokenizer.get_token_constant().get_type() != Variant::STRING) {
				_set_error("Expected string constant or identifier after '$' or '/'.");
				return nullptr;
			}
			path += String(tokenizer.get_token_constant());
			tokenizer.advance();
			need_identifier = false;
		} else if (t == OVScriptTokenizer::TK_OP_DIV) {
			if (need_identifier) {
				break;
			}
			path += "/";
			tokenizer.advance();
			need_identifier = true;
		} else if (need_identifier && tokenizer.is_token_literal()) {
			path += String(tokenizer.get_token_literal());
			tokenizer.advance();
			need_identifier = false;
		} else {
			break;
		}
	}
	// Also reached for "$/A", because a slash isn't accepted before the first name.
	if (path.empty()) {
		_set_error("Path expected after $.");
		return nullptr;
	}
	OperatorNode *op = alloc_node<OperatorNode>();
	op->op = OperatorNode::OP_CALL;
	op->line = line;
	op->arguments.push_back(alloc_node<SelfNode>());
	IdentifierNode *funcname = alloc_node<IdentifierNode>();
	funcname->name = "get_node";
	op->arguments.push_back(funcname);
	op->arguments.push_back(_make_constant(NodePath(path), line));
	op->depth = 1;
	return op;
}

OVScriptParser::Node *OVScriptParser::_parse_preload(bool p_parsing_constant) {
	const int line = tokenizer.get_token_line();
	// The path has to be known while parsing, as the resource is resolved here and the whole
	// expression becomes a constant.
	tokenizer.advance();
	if (tokenizer.get_token() != OVScriptTokenizer::TK_PARENTHESIS_OPEN) {
		_set_error("Expected '(' after 'preload'");
		return nullptr;
	}
	tokenizer.advance();
	parenthesis++;
	// Parsed as a static constant expression: "self" is refused, and class constants are replaced
	// by their values, so a path may be put together from constants.
	Node *subexpr = _parse_and_reduce_expression(nullptr, true, true);
	parenthesis--;
	if (!subexpr) {
		return nullptr;
	}
	String path;
	bool found = false;
	if (subexpr->type == Node::TYPE_CONSTANT && constant_value(subexpr).get_type() == Variant::STRING) {
		path = constant_value(subexpr);
		found = true;
	} else if (subexpr->type == Node::TYPE_IDENTIFIER) {
		// A plain name that was not folded gets one more lookup among the class constants.
		Node *c = _lookup_constant_identifier(static_cast<IdentifierNode *>(subexpr)->name);
		if (is_constant(c) && constant_value(c).get_type() == Variant::STRING) {
			path = constant_value(c);
			found = true;
		}
	}
	if (!found) {
		_set_error("expected string constant as 'preload' argument.");
		return nullptr;
	}
	// A relative path counts from the directory of the script. With an empty base path it is left
	// as written.
	if (!path.is_abs_path() && base_path != "") {
		path = base_path.plus_file(path);
	}
	path = path.replace("///", "//").simplify_path();
	if (path == self_path) {
		_set_error("Can't preload itself (use 'get_script()').");
		return nullptr;
	}
	// Noted before the path is resolved, so the list contains the path even if loading it fails.
	dependencies.push_back(path);

	Variant res;
	bool ok;
	if (preload_resolver) {
		ok = preload_resolver(path, validating, res);
	} else {
		// No resource loader yet: validation can still test that the file is there.
		ok = validating && FileAccess::exists(path);
	}
	if (!ok) {
		_set_error("Can't preload resource at path: " + path);
		return nullptr;
	}
	// Holds a script only if the resource is one, and is null otherwise. While validating nothing
	// was loaded, so this check is skipped.
	Ref<Script> script = res;
	if (!validating && script.is_valid() && !script->is_valid()) {
		_set_error("Couldn't fully preload the script, possible cyclic reference or compilation error. Use \"load()\" instead if a cyclic reference is intended.");
		return nullptr;
	}
	_skip_newlines_in_parentheses();
	if (tokenizer.get_token() != OVScriptTokenizer::TK_PARENTHESIS_CLOSE) {
		_set_error("Expected ')' after 'preload' path");
		return nullptr;
	}
	tokenizer.advance();
	ConstantNode *cn = _make_constant(res, line);
	// has_type is cleared, which makes the object compatible with every type in comparisons. The
	// native kind and name stay in the node's type for code that looks at them directly.
	if (res.get_type() == Variant::OBJECT) {
		cn->datatype.kind = DataType::NATIVE;
		cn->datatype.native_type = script.is_valid() ? StringName("Script") : StringName();
		cn->datatype.has_type = false;
	}
	return cn;
}

OVScriptParser::Node *OVScriptParser::_parse_array_literal(Node *p_parent, bool p_static, bool p_parsing_constant) {
	ArrayNode *arr = alloc_node<ArrayNode>();
	tokenizer.advance();
	// Tracks whether an element or a separator is due. "[1, 2, ]" is accepted, because a closing
	// bracket is fine in both states, while "[1,, 2]" and "[1 2]" are errors.
	bool expecting_comma = false;
	int depth = 0;
	while (true) {
		const OVScriptTokenizer::Token t = tokenizer.get_token();
		if (t == OVScriptTokenizer::TK_EOF || t == OVScriptTokenizer::TK_ERROR) {
			_set_error("Unterminated array");
			return nullptr;
		} else if (t == OVScriptTokenizer::TK_BRACKET_CLOSE) {
			tokenizer.advance();
			break;
		} else if (t == OVScriptTokenizer::TK_NEWLINE) {
			// Line breaks between elements are consumed by this loop, independently of the
			// parenthesis count. The count is raised just around an element, for breaks inside it.
			tokenizer.advance();
		} else if (t == OVScriptTokenizer::TK_COMMA) {
			if (!expecting_comma) {
				_set_error("expression or ']' expected");
				return nullptr;
			}
			expecting_comma = false;
			tokenizer.advance();
		} else {
			if (expecting_comma) {
				_set_error("',' or ']' expected");
				return nullptr;
			}
			parenthesis++;
			Node *n = _parse_expression(p_parent, p_static, false, p_parsing_constant);
			parenthesis--;
			if (!n) {
				return nullptr;
			}
			depth = MAX(depth, n->depth);
			arr->elements.push_back(n);
			expecting_comma = true;
		}
	}
	arr->depth = depth + 1;
	// If the elements are all constant, this returns a constant that is marked to be copied on
	// evaluation.
	return _reduce_expression(arr);
}

OVScriptParser::Node *OVScriptParser::_parse_dictionary_literal(Node *p_parent, bool p_static, bool p_parsing_constant) {
	DictionaryNode *dict = alloc_node<DictionaryNode>();
	tokenizer.advance();
	enum State {
		EXPECT_KEY,
		EXPECT_COLON,
		EXPECT_VALUE,
		EXPECT_COMMA
	};
	// The states run key, colon, value, comma and back to key. A closing brace is accepted where a
	// key or a comma is expected, which covers the empty literal and a trailing comma.
	State state = EXPECT_KEY;
	Node *key = nullptr;
	int depth = 0;
	while (true) {
		const OVScriptTokenizer::Token t = tokenizer.get_token();
		if (t == OVScriptTokenizer::TK_EOF || t == OVScriptTokenizer::TK_ERROR) {
			_set_error("Unterminated dictionary");
			return nullptr;
		} else if (t == OVScriptTokenizer::TK_CURLY_BRACKET_CLOSE) {
			if (state == EXPECT_COLON) {
				_set_error("':' expected");
				return nullptr;
			}
			if (state == EXPECT_VALUE) {
				_set_error("value expected");
				return nullptr;
			}
			tokenizer.advance();
			break;
		} else if (t == OVScriptTokenizer::TK_NEWLINE) {
			tokenizer.advance();
		} else if (t == OVScriptTokenizer::TK_COMMA) {
			if (state == EXPECT_KEY) {
				_set_error("key or '}' expected");
				return nullptr;
			}
			if (state == EXPECT_VALUE) {
				_set_error("value expected");
				return nullptr;
			}
			if (state == EXPECT_COLON) {
				_set_error("':' expected");
				return nullptr;
			}
			tokenizer.advance();
			state = EXPECT_KEY;
		} else if (t == OVScriptTokenizer::TK_COLON) {
			if (state == EXPECT_KEY) {
				_set_error("key or '}' expected");
				return nullptr;
			}
			if (state == EXPECT_VALUE) {
				_set_error("value expected");
				return nullptr;
			}
			if (state == EXPECT_COMMA) {
				_set_error("',' or '}' expected");
				return nullptr;
			}
			tokenizer.advance();
			state = EXPECT_VALUE;
		} else {
			if (state == EXPECT_COMMA) {
				_set_error("',' or '}' expected");
				return nullptr;
			}
			if (state == EXPECT_COLON) {
				_set_error("':' expected");
				return nullptr;
			}
			parenthesis++;
			if (state == EXPECT_KEY) {
				// The equals sign has to be looked for ahead: without it a name in this place is
				// an expression, and the variable's value becomes the key. Both tokens are skipped
				// at once, so the colon state is bypassed.
				if (tokenizer.is_token_literal() && tokenizer.get_token(1) == OVScriptTokenizer::TK_OP_ASSIGN) {
					// name = value: the name is a String key.
					key = _make_constant(String(tokenizer.get_token_literal()), tokenizer.get_token_line());
					tokenizer.advance(2);
					state = EXPECT_VALUE;
				} else {
					key = _parse_expression(p_parent, p_static, false, p_parsing_constant);
					state = EXPECT_COLON;
				}
				// Balances the increment above for the key path, which leaves through the
				// continue. The value path lowers the count separately.
				parenthesis--;
				if (!key) {
					return nullptr;
				}
				continue;
			}
			Node *value = _parse_expression(p_parent, p_static, false, p_parsing_constant);
			parenthesis--;
			if (!value) {
				return nullptr;
			}
			if (is_constant(key)) {
				// Compares a constant key with the earlier constant keys. The types must match as
				// well, so 1 and 1.0 may both appear even though they compare equal as numbers.
				// Keys known only at run time are not checked.
				for (int i = 0; i < dict->elements.size(); i++) {
					const Node *other = dict->elements[i].key;
					if (is_constant(other) && constant_value(other).get_type() == constant_value(key).get_type() && constant_value(other) == constant_value(key)) {
						_set_error("Duplicate key found in Dictionary literal");
						return nullptr;
					}
				}
			}
			DictionaryNode::Pair pair;
			pair.key = key;
			pair.value = value;
			depth = MAX(depth, MAX(key->depth, value->depth));
			dict->elements.push_back(pair);
			state = EXPECT_COMMA;
		}
	}
	dict->depth = depth + 1;
	return _reduce_expression(dict);
}

// Reads one operand without prefix or postfix operators. Tokens with a fixed meaning are handled
// in the switch, then a name followed by a parenthesis is taken as a call, then a plain name is
// looked up. What is left is reported as misplaced.
OVScriptParser::Node *OVScriptParser::_parse_operand(Node *p_parent, bool p_static, bool p_parsing_constant) {
	const OVScriptTokenizer::Token t = tokenizer.get_token();
	const int line = tokenizer.get_token_line();
	if (t == OVScriptTokenizer::TK_ERROR) {
		// Replaced by the tokenizer's message when the parse ends.
		_set_error("Parse error: " + tokenizer.get_token_error());
		return nullptr;
	}
	switch (t) {
		case OVScriptTokenizer::TK_PARENTHESIS_OPEN: {
			tokenizer.advance();
			parenthesis++;
			Node *sub = _parse_expression(p_parent, p_static, false, p_parsing_constant);
			parenthesis--;
			if (!sub) {
				return nullptr;
			}
			_skip_newlines_in_parentheses();
			if (tokenizer.get_token() != OVScriptTokenizer::TK_PARENTHESIS_CLOSE) {
				_set_error("Expected ')' in expression");
				return nullptr;
			}
			tokenizer.advance();
			// The inner node is returned as it is. The grouping survives in the shape of the tree
			// and not as a node of its own.
			return sub;
		}
		case OVScriptTokenizer::TK_DOLLAR:
			return _parse_dollar();
		case OVScriptTokenizer::TK_CONSTANT: {
			ConstantNode *cn = _make_constant(tokenizer.get_token_constant(), line);
			tokenizer.advance();
			return cn;
		}
		case OVScriptTokenizer::TK_CONST_PI:
			tokenizer.advance();
			return _make_constant(3.141592653589793, line);
		case OVScriptTokenizer::TK_CONST_TAU:
			tokenizer.advance();
			return _make_constant(6.283185307179586, line);
		case OVScriptTokenizer::TK_CONST_INF:
			tokenizer.advance();
			return _make_constant(double(INFINITY), line);
		case OVScriptTokenizer::TK_CONST_NAN:
			tokenizer.advance();
			return _make_constant(double(NAN), line);
		case OVScriptTokenizer::TK_PRELOAD:
			return _parse_preload(p_parsing_constant);
		case OVScriptTokenizer::TK_YIELD: {
			// Member initializers and constants are parsed without a current function, so a yield
			// in them is refused.
			if (!current_function) {
				_set_error("\"yield()\" can only be used inside function blocks.");
				return nullptr;
			}
			current_function->has_yield = true;
			OperatorNode *yield = alloc_node<OperatorNode>();
			yield->op = OperatorNode::OP_YIELD;
			tokenizer.advance();
			if (tokenizer.get_token() != OVScriptTokenizer::TK_PARENTHESIS_OPEN) {
				_set_error("Expected \"(\" after \"yield\".");
				return nullptr;
			}
			tokenizer.advance();
			parenthesis++;
			_skip_newlines_in_parentheses();
			// yield takes no arguments, or exactly an object and a signal. The empty form has no
			// arguments in its node, which tells the two apart.
			if (tokenizer.get_token() == OVScriptTokenizer::TK_PARENTHESIS_CLOSE) {
				parenthesis--;
				tokenizer.advance();
				yield->depth = 1;
				return yield;
			}
			Node *object = _parse_and_reduce_expression(p_parent, p_static);
			if (!object) {
				return nullptr;
			}
			_skip_newlines_in_parentheses();
			if (tokenizer.get_token() != OVScriptTokenizer::TK_COMMA) {
				_set_error("Expected \",\" after the first argument of \"yield\".");
				return nullptr;
			}
			tokenizer.advance();
			Node *signal = _parse_and_reduce_expression(p_parent, p_static);
			if (!signal) {
				return nullptr;
			}
			_skip_newlines_in_parentheses();
			if (tokenizer.get_token() != OVScriptTokenizer::TK_PARENTHESIS_CLOSE) {
				_set_error("Expected \")\" after the second argument of \"yield\".");
				return nullptr;
			}
			parenthesis--;
			tokenizer.advance();
			yield->arguments.push_back(object);
			yield->arguments.push_back(signal);
			yield->depth = MAX(object->depth, signal->depth) + 1;
			return yield;
		}
		case OVScriptTokenizer::TK_SELF: {
			// There is no instance in a static function or a constant. _parse_preload,
			// _parse_constant and _parse_enum parse their expressions with both flags set for this
			// reason.
			if (p_static || p_parsing_constant) {
				_set_error("\"self\" isn't allowed in a static function or constant expression.");
				return nullptr;
			}
			SelfNode *self = alloc_node<SelfNode>();
			tokenizer.advance();
			return self;
		}
		case OVScriptTokenizer::TK_BRACKET_OPEN:
			return _parse_array_literal(p_parent, p_static, p_parsing_constant);
		case OVScriptTokenizer::TK_CURLY_BRACKET_OPEN:
			return _parse_dictionary_literal(p_parent, p_static, p_parsing_constant);
		case OVScriptTokenizer::TK_PERIOD: {
			// .name(args): the parent class's version of a method.
			if (!tokenizer.is_token_literal(1)) {
				// A lone period starts no operand. Leaving the switch takes it to the checks at
				// the end.
				break;
			}
			OperatorNode *op = alloc_node<OperatorNode>();
			op->op = OperatorNode::OP_PARENT_CALL;
			tokenizer.advance();
			IdentifierNode *id = alloc_node<IdentifierNode>();
			id->name = tokenizer.get_token_literal();
			// A parent call stores the method name first and has no receiver, unlike OP_CALL,
			// where the name is at index 1.
			op->arguments.push_back(id);
			tokenizer.advance();
			if (tokenizer.get_token() != OVScriptTokenizer::TK_PARENTHESIS_OPEN) {
				_set_error("Expected '(' for parent function call.");
				return nullptr;
			}
			if (!_parse_arguments(op, op->arguments, p_static, p_parsing_constant)) {
				return nullptr;
			}
			int depth = 0;
			for (int i = 0; i < op->arguments.size(); i++) {
				depth = MAX(depth, op->arguments[i]->depth);
			}
			op->depth = depth + 1;
			return op;
		}
		case OVScriptTokenizer::TK_BUILT_IN_TYPE:
			if (tokenizer.get_token(1) == OVScriptTokenizer::TK_PERIOD) {
				const Variant::Type bi_type = tokenizer.get_token_type();
				// Moves from the type over the period to the name behind it.
				tokenizer.advance(2);
				if (!tokenizer.is_token_literal()) {
					_set_error("Built-in type constant or static function expected after \".\".");
					return nullptr;
				}
				const StringName name = tokenizer.get_token_literal();
				if (bi_type == Variant::OBJECT) {
					bool success = false;
					// Constants of Object come from the class database, since the Variant tables
					// used below cover the value types.
					const int value = ClassDB::get_integer_constant("Object", name, &success);
					if (success) {
						tokenizer.advance();
						return _make_constant(value, line);
					}
				} else if (Variant::has_constant(bi_type, name)) {
					tokenizer.advance();
					return _make_constant(Variant::get_constant_value(bi_type, name), line, true);
				} else if (tokenizer.get_token(1) == OVScriptTokenizer::TK_PARENTHESIS_OPEN && _is_constructor_method(bi_type, name)) {
					// A method of the type that makes a value of the type, called on a
					// default-constructed value.
					OperatorNode *construct = alloc_node<OperatorNode>();
					// Two nested calls: the inner one holds just the type and stands for a
					// default-constructed value, and the outer one calls the named method on it.
					// "T.name(x)" therefore has the same tree as "T().name(x)".
					construct->op = OperatorNode::OP_CALL;
					TypeNode *tn = alloc_node<TypeNode>();
					tn->vtype = bi_type;
					construct->arguments.push_back(tn);
					construct->depth = 1;
					OperatorNode *call = alloc_node<OperatorNode>();
					call->op = OperatorNode::OP_CALL;
					call->arguments.push_back(construct);
					IdentifierNode *id = alloc_node<IdentifierNode>();
					id->name = name;
					call->arguments.push_back(id);
					tokenizer.advance();
					if (!_parse_arguments(call, call->arguments, p_static, p_parsing_constant)) {
						return nullptr;
					}
					call->depth = 2;
					for (int i = 0; i < call->arguments.size(); i++) {
						call->depth = MAX(call->depth, call->arguments[i]->depth + 1);
					}
					return call;
				}
				_set_error("Static constant  '" + String(name) + "' not present in built-in type " + Variant::get_type_name(bi_type) + ".");
				return nullptr;
			}
			// A type without a period behind it may still be a constructor such as "Vector2(1,
			// 2)", which the call check after the switch handles.
			[[fallthrough]];
		default:
			break;
	}

	if (tokenizer.get_token(1) == OVScriptTokenizer::TK_PARENTHESIS_OPEN && (t == OVScriptTokenizer::TK_BUILT_IN_TYPE || t == OVScriptTokenizer::TK_BUILT_IN_FUNC || tokenizer.is_token_literal())) {
		// In a constant expression the ordinary constructor folding below does the job, so the
		// shortcut is limited to other contexts. The three tokens skipped are the type and both
		// parentheses.
		if (t == OVScriptTokenizer::TK_BUILT_IN_TYPE && !p_parsing_constant && tokenizer.get_token(2) == OVScriptTokenizer::TK_PARENTHESIS_CLOSE) {
			const Variant::Type vt = tokenizer.get_token_type();
			if (vt == Variant::ARRAY || vt == Variant::DICTIONARY) {
				// Array() and Dictionary(): a fresh empty container on every evaluation.
				Node *n = vt == Variant::ARRAY ? static_cast<Node *>(alloc_node<ArrayNode>()) : static_cast<Node *>(alloc_node<DictionaryNode>());
				n->depth = 1;
				tokenizer.advance(3);
				return _reduce_expression(n);
			}
		}
		OperatorNode *call = alloc_node<OperatorNode>();
		call->op = OperatorNode::OP_CALL;
		if (t == OVScriptTokenizer::TK_BUILT_IN_TYPE) {
			TypeNode *tn = alloc_node<TypeNode>();
			tn->vtype = tokenizer.get_token_type();
			call->arguments.push_back(tn);
		} else if (t == OVScriptTokenizer::TK_BUILT_IN_FUNC) {
			BuiltInFunctionNode *bn = alloc_node<BuiltInFunctionNode>();
			bn->function = tokenizer.get_token_built_in_func();
			call->arguments.push_back(bn);
		} else {
			SelfNode *self = alloc_node<SelfNode>();
			IdentifierNode *id = alloc_node<IdentifierNode>();
			id->name = tokenizer.get_token_literal();
			// A bare call is a method call on self, in the same receiver, name, arguments layout
			// as "a.f()".
			append_nodes(call->arguments, self, id);
		}
		tokenizer.advance();
		if (!_parse_arguments(call, call->arguments, p_static, p_parsing_constant)) {
			return nullptr;
		}
		int depth = 0;
		for (int i = 0; i < call->arguments.size(); i++) {
			depth = MAX(depth, call->arguments[i]->depth);
		}
		call->depth = depth + 1;
		// Folds constructors and built-in functions when their arguments are constant. A call on
		// self stays as it is.
		return _reduce_expression(call);
	}

	if (tokenizer.is_token_literal()) {
		const StringName name = tokenizer.get_token_literal();
		IdentifierNode *id = alloc_node<IdentifierNode>();
		id->name = name;
		tokenizer.advance();
		// Looks for a local from the innermost block outward. The maps fill as statements are
		// parsed, so a variable declared further down is not seen. Recording the declaring block
		// ties the name to that variable; for names not found here declared_block is left alone.
		for (BlockNode *b = current_block; b; b = b->parent_block) {
			const Map<StringName, LocalVarNode *>::Element *E = b->variables.find(name);
			if (E) {
				id->declared_block = b;
				E->value()->usages++;
				return id;
			}
		}
		// Constant contexts replace a name by its value at once: first constants of this class and
		// the classes around it, then whatever _find_outer_constant supplies. An unknown name
		// still returns as an identifier. _parse_export_hint depends on that to recognise class
		// names.
		if (p_parsing_constant) {
			Node *c = _lookup_constant_identifier(name);
			if (is_constant(c)) {
				// The class constant itself: shared, never copied.
				ConstantNode *cn = _make_constant(constant_value(c), line);
				return cn;
			}
			if (c) {
				return c;
			}
			Variant value;
			if (_find_outer_constant(name, value)) {
				return _make_constant(value, line);
			}
		}
		return id;
	}

	_set_error("Error parsing expression, misplaced: " + String(OVScriptTokenizer::get_token_name(t)));
	return nullptr;
}

OVScriptParser::Node *OVScriptParser::_reduce_expression(Node *p_node, bool p_to_const) {
	// Children are reduced when they are built, so this looks one level down only.
	if (!p_node || error_set) {
		// With an error pending, the node comes back unchanged instead of as null. A result that
		// isn't null is therefore no proof of success, and _parse_and_reduce_expression tests
		// error_set as well.
		return p_node;
	}
	switch (p_node->type) {
		case Node::TYPE_ARRAY: {
			ArrayNode *an = static_cast<ArrayNode *>(p_node);
			// Checked before the container is made: most literals are not constant.
			for (int i = 0; i < an->elements.size(); i++) {
				// One element that isn't constant keeps the whole literal a run-time node.
				if (!is_constant(an->elements[i])) {
					return p_node;
				}
			}
			Array arr;
			for (int i = 0; i < an->elements.size(); i++) {
				arr.push_back(constant_value(an->elements[i]));
			}
			// The folded container is a single value inside the tree. The fresh-copy mark keeps
			// one evaluation from seeing what the script did to the container in an earlier one.
			return _make_constant(arr, p_node->line, true);
		}
		case Node::TYPE_DICTIONARY: {
			DictionaryNode *dn = static_cast<DictionaryNode *>(p_node);
			for (int i = 0; i < dn->elements.size(); i++) {
				if (!is_constant(dn->elements[i].key) || !is_constant(dn->elements[i].value)) {
					return p_node;
				}
			}
			Dictionary dict;
			for (int i = 0; i < dn->elements.size(); i++) {
				dict[constant_value(dn->elements[i].key)] = constant_value(dn->elements[i].value);
			}
			return _make_constant(dict, p_node->line, true);
		}
		case Node::TYPE_OPERATOR:
			break;
		default:
			return p_node;
	}
	OperatorNode *op = static_cast<OperatorNode *>(p_node);
	const int argc = op->arguments.size();
	switch (op->op) {
		case OperatorNode::OP_CALL: {
			if (argc < 1) {
				return p_node;
			}
			const Node *callee = op->arguments[0];
			// Constructors and built-in functions carry their callee in slot 0. Method calls have
			// a receiver there and are not folded, whatever their arguments are.
			if (callee->type != Node::TYPE_TYPE && callee->type != Node::TYPE_BUILT_IN_FUNCTION) {
				return p_node;
			}
			for (int i = 1; i < argc; i++) {
				if (!is_constant(op->arguments[i])) {
					return p_node;
				}
			}
			// The argument pointers, on the stack for the usual few.
			const int arg_count = argc - 1;
			const Variant *few[8];
			std::vector<const Variant *> many;
			const Variant **args = few;
			// Up to 8 pointers fit the stack array. The vector is declared outside this branch
			// because args keeps pointing into it during the call.
			if (arg_count > 8) {
				many.resize(size_t(arg_count));
				args = many.data();
			}
			for (int i = 0; i < arg_count; i++) {
				// The shift by one skips the callee in slot 0. The pointers refer to values in the
				// nodes and copy nothing.
				args[i] = &static_cast<ConstantNode *>(op->arguments[i + 1])->value;
			}
			Variant::CallError ce;
			Variant value;
			if (callee->type == Node::TYPE_TYPE) {
				value = Variant::construct(static_cast<const TypeNode *>(callee)->vtype, arg_count ? args : nullptr, arg_count, ce, true);
			} else {
				const OVScriptFunctions::Function f = static_cast<const BuiltInFunctionNode *>(callee)->function;
				// A function whose result may differ between calls must run each time the script
				// reaches it, so it stays a call.
				if (!OVScriptFunctions::is_deterministic(f)) {
					return p_node;
				}
				OVScriptFunctions::call(f, arg_count ? args : nullptr, arg_count, value, ce);
			}
			// A failed call turns into a parse error, so a wrong count or type of constant
			// arguments shows up before the script runs. The same mistake with a variable among
			// the arguments is not noticed here.
			if (ce.error == Variant::CallError::CALL_OK) {
				return _make_constant(value, op->line, true);
			}
			const String what = callee->type == Node::TYPE_TYPE ? "'" + Variant::get_type_name(static_cast<const TypeNode *>(callee)->vtype) + "' constructor" : "'" + String(OVScriptFunctions::get_func_name(static_cast<const BuiltInFunctionNode *>(callee)->function)) + "' intrinsic function";
			switch (ce.error) {
				case Variant::CallError::CALL_ERROR_TOO_MANY_ARGUMENTS:
					_set_error("Too many arguments for " + what + ".");
					break;
				case Variant::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS:
					_set_error("Too few arguments for " + what + ".");
					break;
				case Variant::CallError::CALL_ERROR_INVALID_ARGUMENT:
					// The index counts from 0 and the message from 1.
					_set_error("Invalid argument (#" + itos(ce.argument + 1) + ") for " + what + ".");
					break;
				default:
					_set_error("Invalid arguments for " + what + ".");
					break;
			}
			return nullptr;
		}
		case OperatorNode::OP_INDEX: {
			if (!is_constant(op->arguments[0]) || !is_constant(op->arguments[1])) {
				return p_node;
			}
			bool valid = false;
			// Looks up at parse time, so "[5, 6][1]" becomes 6 and an index the value doesn't have
			// is a parse error.
			const Variant v = constant_value(op->arguments[0]).get(constant_value(op->arguments[1]), &valid);
			if (!valid) {
				_set_error("invalid index in constant expression");
				return nullptr;
			}
			return _make_constant(v, op->line, true);
		}
		case OperatorNode::OP_INDEX_NAMED: {
			// Only the base is tested: the second argument is an identifier that holds the
			// member's name. This is what turns "MyEnum.VALUE" into a number once the enum itself
			// was replaced by its dictionary.
			if (!is_constant(op->arguments[0])) {
				return p_node;
			}
			const StringName name = static_cast<IdentifierNode *>(op->arguments[1])->name;
			bool valid = false;
			const Variant v = constant_value(op->arguments[0]).get_named(name, &valid);
			if (!valid) {
				_set_error("invalid index '" + String(name) + "' in constant expression");
				return nullptr;
			}
			return _make_constant(v, op->line, true);
		}
		case OperatorNode::OP_TERNARY_IF: {
			if (!is_constant(op->arguments[0]) || !is_constant(op->arguments[1]) || !is_constant(op->arguments[2])) {
				return p_node;
			}
			// Returns the chosen branch's own node, with its line and fresh-copy mark. The
			// condition goes by truthiness, so 0 selects the false value. A constant condition
			// with branches that aren't constant was left alone above.
			Node *chosen = constant_value(op->arguments[0]).booleanize() ? op->arguments[1] : op->arguments[2];
			return chosen;
		}
		default:
			break;
	}
	if (is_assignment(op->op) || op->op == OperatorNode::OP_INIT_ASSIGN) {
		const Node *target = op->arguments[0];
		if (target->type == Node::TYPE_CONSTANT) {
			_set_error("Can't assign to constant", tokenizer.get_token_line() - 1, tokenizer.get_token_column());
			return nullptr;
		}
		if (target->type == Node::TYPE_OPERATOR) {
			const Op top = static_cast<const OperatorNode *>(target)->op;
			// Elements and members can be assigned to, as in "a[0] = 1" or "a.b = 1". The result
			// of a call or of arithmetic can't.
			if (top != OperatorNode::OP_INDEX && top != OperatorNode::OP_INDEX_NAMED) {
				_set_error("Can't assign to an expression", tokenizer.get_token_line() - 1, tokenizer.get_token_column());
				return nullptr;
			}
		}
		// Assignments leave here before the operator lookup, which would map "+=" to a plain
		// addition.
		return p_node;
	}
	Variant::Operator vop;
	// Type tests, yield and parent calls have no Variant operator and stay in the tree.
	if (!get_variant_operator(op->op, vop)) {
		return p_node;
	}
	if (is_unary(op->op)) {
		if (!is_constant(op->arguments[0])) {
			return p_node;
		}
		Variant result;
		bool valid = false;
		// evaluate takes two operands, so a unary operator gets an empty Variant as the unused
		// second one.
		Variant::evaluate(vop, constant_value(op->arguments[0]), Variant(), result, valid);
		if (!valid) {
			_set_error("Invalid operand for unary operator");
			return nullptr;
		}
		return _make_constant(result, op->line, true);
	}
	// Both sides must be constant. "true or x" is therefore kept as an operator, even though its
	// left side would settle it.
	if (!is_constant(op->arguments[0]) || !is_constant(op->arguments[1])) {
		return p_node;
	}
	Variant result;
	bool valid = false;
	Variant::evaluate(vop, constant_value(op->arguments[0]), constant_value(op->arguments[1]), result, valid);
	// Operand types that don't go together, as in "a string minus 1", are reported at parse time.
	if (!valid) {
		_set_error("Invalid operands for operator");
		return nullptr;
	}
	return _make_constant(result, op->line, true);
}

// The usual way to read a whole expression. Unlike _parse_expression it returns null whenever an
// error is set, so callers need just the null test. Mind that the last two flags are passed on in
// the opposite order.
OVScriptParser::Node *OVScriptParser::_parse_and_reduce_expression(Node *p_parent, bool p_static, bool p_reduce_const, bool p_allow_assign) {
	Node *expr = _parse_expression(p_parent, p_static, p_allow_assign, p_reduce_const);
	if (!expr || error_set) {
		return nullptr;
	}
	return _reduce_expression(expr, p_reduce_const);
}

// Gives the value for a declaration without an initializer: an int starts at 0, whereas untyped
// variables and those of a class type start as null.
OVScriptParser::Node *OVScriptParser::_type_default_value(const DataType &p_type, int p_line) {
	if (!p_type.has_type || p_type.kind != DataType::BUILTIN || p_type.builtin_type == Variant::NIL || p_type.builtin_type == Variant::OBJECT) {
		return _make_constant(Variant(), p_line);
	}
	// Containers carry the fresh-copy mark, so two variables declared without a value don't share
	// one array.
	if (p_type.builtin_type == Variant::ARRAY) {
		return _make_constant(Array(), p_line, true);
	}
	if (p_type.builtin_type == Variant::DICTIONARY) {
		return _make_constant(Dictionary(), p_line, true);
	}
	Variant::CallError ce;
	return _make_constant(Variant::construct(p_type.builtin_type, nullptr, 0, ce), p_line);
}

// Reads a type and moves past it. A class name is recorded as UNRESOLVED, with its text in
// native_type, because the class may be declared further down. On false an error may or may not
// have been set, so callers add their own.
bool OVScriptParser::_parse_type(DataType &r_type, bool p_can_be_void) {
	r_type = DataType();
	r_type.has_type = true;
	switch (tokenizer.get_token()) {
		case OVScriptTokenizer::TK_VOID:
			if (!p_can_be_void) {
				return false;
			}
			r_type.kind = DataType::BUILTIN;
			r_type.builtin_type = Variant::NIL;
			break;
		case OVScriptTokenizer::TK_BUILT_IN_TYPE:
			r_type.kind = DataType::BUILTIN;
			r_type.builtin_type = tokenizer.get_token_type();
			// Object is a class and not a value type, so it is stored as the native class of that
			// name.
			if (r_type.builtin_type == Variant::OBJECT) {
				r_type.kind = DataType::NATIVE;
				r_type.native_type = "Object";
			}
			break;
		case OVScriptTokenizer::TK_IDENTIFIER: {
			String name = tokenizer.get_token_identifier();
			// Collects a dotted name such as "A.B.C". The cursor stays on the last identifier, and
			// the common advance at the end steps over it.
			while (tokenizer.get_token(1) == OVScriptTokenizer::TK_PERIOD) {
				tokenizer.advance(2);
				if (tokenizer.get_token() != OVScriptTokenizer::TK_IDENTIFIER) {
					_set_error("Expected a subclass identifier.");
					return false;
				}
				name += "." + String(tokenizer.get_token_identifier());
			}
			// Advances first so that the message points at the second name. Other tokens behind a
			// type are left for the caller to judge.
			if (tokenizer.get_token(1) == OVScriptTokenizer::TK_IDENTIFIER) {
				tokenizer.advance();
				_set_error("Unexpected identifier.");
				return false;
			}
			r_type.kind = DataType::UNRESOLVED;
			r_type.native_type = name;
		} break;
		default:
			return false;
	}
	tokenizer.advance();
	return true;
}

// ---------------------------------------------------------------------------
// Statements

OVScriptParser::BlockNode *OVScriptParser::_new_block(BlockNode *p_parent) {
	BlockNode *b = alloc_node<BlockNode>();
	b->parent_class = current_class;
	// The parent link is the chain that variable lookup climbs. Without a parent, as for a
	// function body, the lookup ends at this block.
	b->parent_block = p_parent;
	if (p_parent) {
		p_parent->sub_blocks.push_back(b);
	}
	return b;
}

// Reads a colon and the body behind it into p_block. Afterwards current_block is p_parent and not
// whatever it was before, so a caller that passes another block as the parent has to reset it.
bool OVScriptParser::_parse_sub_block(BlockNode *p_parent, BlockNode *p_block, bool p_static, const char *p_missing) {
	if (!_enter_indent_block(p_block)) {
		_set_error(p_missing);
		return false;
	}
	if (!_enter_nesting()) {
		return false;
	}
	NestingGuard guard(nesting);
	current_block = p_block;
	_parse_block(p_block, p_static);
	current_block = p_parent;
	// _parse_block returns nothing, so the error flag decides.
	return !error_set;
}

// Appends statements to p_block until the indentation falls below the level found at entry, the
// file ends or an error is set. A one-line block ends at its newline and leaves it for the block
// around it.
void OVScriptParser::_parse_block(BlockNode *p_block, bool p_static) {
	// A block on the line of its colon holds the rest of that line.
	const bool single_line = single_line_block;
	// Copied and cleared before any statement is read, as blocks nested in this one set and test
	// the same flag.
	single_line_block = false;
	const int indent_level = tab_level.back();
	// The newline before a block's first statement was taken by the block's opening
	// (after its colon), so that statement gets its line marker here. Without one,
	// an error in it named the line of whatever ran before it, or the line a
	// pending newline still held: the "else:" of the block, or the "func" line
	// where the previous function's body ended. That pending line is for a line
	// before this statement and is dropped.
	if (tokenizer.get_token() != OVScriptTokenizer::TK_NEWLINE && tokenizer.get_token() != OVScriptTokenizer::TK_EOF) {
		NewLineNode *nl = alloc_node<NewLineNode>();
		p_block->statements.push_back(nl);
		pending_newline = -1;
	}
	while (true) {
		if (error_set) {
			return;
		}
		// A nested block may have popped more than its own level. This test then ends the current
		// block too, without consuming anything more.
		if (!single_line && tab_level.back() < indent_level) {
			return;
		}
		if (pending_newline != -1) {
			// The newline that closed a nested block was consumed inside it. Its line marker
			// belongs in the block that continues, so it is added here, in front of the next
			// statement.
			NewLineNode *nl = alloc_node<NewLineNode>();
			nl->line = pending_newline;
			p_block->statements.push_back(nl);
			pending_newline = -1;
		}
		const OVScriptTokenizer::Token t = tokenizer.get_token();
		// In "if a: b; c" the semicolon is consumed by _end_statement, so the loop goes round
		// again and c still belongs to the block.
		if (single_line && (t == OVScriptTokenizer::TK_NEWLINE || t == OVScriptTokenizer::TK_EOF)) {
			p_block->end_line = tokenizer.get_token_line();
			return;
		}
		switch (t) {
			case OVScriptTokenizer::TK_EOF:
				p_block->end_line = tokenizer.get_token_line();
				return;
			case OVScriptTokenizer::TK_ERROR:
				return;
			case OVScriptTokenizer::TK_NEWLINE: {
				// Read now, because _parse_newline moves the cursor to the following line.
				const int line = tokenizer.get_token_line();
				if (!_parse_newline()) {
					if (!error_set) {
						// False without an error means that the block has ended. The cursor is
						// already on the first token after it, and that line is handed to the
						// outer block through pending_newline.
						p_block->end_line = tokenizer.get_token_line();
						pending_newline = p_block->end_line;
					}
					return;
				}
				NewLineNode *nl = alloc_node<NewLineNode>();
				nl->line = line;
				p_block->statements.push_back(nl);
			} break;
			default:
				// Has no result to test: a failure sets error_set, which the top of the loop
				// checks.
				_parse_statement(p_block, p_static);
				break;
		}
	}
}

// An elif chain is stored as nested ifs: "if a, elif b, else c" becomes an if on a whose else
// block contains an if on b, and c is the else of that inner one. has_return is passed up to
// p_block when the whole chain returns.
void OVScriptParser::_parse_if(BlockNode *p_block, bool p_static) {
	tokenizer.advance();
	Node *condition = _parse_and_reduce_expression(p_block, p_static);
	if (!condition) {
		return;
	}
	ControlFlowNode *cf_if = alloc_node<ControlFlowNode>();
	cf_if->cf_type = ControlFlowNode::CF_IF;
	cf_if->arguments.push_back(condition);
	cf_if->body = _new_block(p_block);
	cf_if->body->if_condition = condition;
	if (!_parse_sub_block(p_block, cf_if->body, p_static, "Expected an indented block after \"if\".")) {
		return;
	}
	// Added once its body has been parsed. The body block was linked to its parent earlier, in
	// _new_block, since name lookup inside it needs the link.
	p_block->statements.push_back(cf_if);
	bool all_return = cf_if->body->has_return;
	bool have_else = false;
	const int if_indent = tab_level.back();
	while (true) {
		// After a one-line body the newline is still ahead of elif / else, maybe
		// behind blank and comment lines, which carry nothing and are passed over
		// (as an indented body passes over them).
		while (tokenizer.get_token() == OVScriptTokenizer::TK_NEWLINE && tokenizer.get_token(1) == OVScriptTokenizer::TK_NEWLINE) {
			tokenizer.advance();
		}
		if (tokenizer.get_token() == OVScriptTokenizer::TK_NEWLINE && (tokenizer.get_token(1) == OVScriptTokenizer::TK_ELIF || tokenizer.get_token(1) == OVScriptTokenizer::TK_ELSE)) {
			if (tokenizer.get_token_line_indent() > if_indent) {
				_set_error("Invalid indentation.");
				return;
			}
			if (tokenizer.get_token_line_indent() < if_indent) {
				break;
			}
			tokenizer.advance();
		}
		const OVScriptTokenizer::Token t = tokenizer.get_token();
		if (t == OVScriptTokenizer::TK_ELIF) {
			tokenizer.advance();
			BlockNode *else_block = _new_block(p_block);
			ControlFlowNode *cf_elif = alloc_node<ControlFlowNode>();
			cf_elif->cf_type = ControlFlowNode::CF_IF;
			// The condition belongs to the else block that wraps the elif, so lookups start there
			// and climb to p_block. current_block is put back right after, before the null test.
			current_block = else_block;
			Node *c = _parse_and_reduce_expression(else_block, p_static);
			current_block = p_block;
			if (!c) {
				return;
			}
			cf_elif->arguments.push_back(c);
			cf_elif->body = _new_block(else_block);
			cf_elif->body->if_condition = c;
			else_block->statements.push_back(cf_elif);
			// Linked both ways: body_else is the wrapping block, and _else points straight at the
			// nested if inside it.
			cf_if->body_else = else_block;
			cf_if->_else = cf_elif;
			if (!_parse_sub_block(else_block, cf_elif->body, p_static, "Expected an indented block after \"elif\".")) {
				return;
			}
			// _parse_sub_block left current_block at else_block, the parent it was given.
			current_block = p_block;
			all_return = all_return && cf_elif->body->has_return;
			// Later elif and else branches attach to the innermost if of the chain.
			cf_if = cf_elif;
		} else if (t == OVScriptTokenizer::TK_ELSE) {
			tokenizer.advance();
			cf_if->body_else = _new_block(p_block);
			if (!_parse_sub_block(p_block, cf_if->body_else, p_static, "Expected an indented block after \"else\".")) {
				return;
			}
			all_return = all_return && cf_if->body_else->has_return;
			have_else = true;
			break;
		} else {
			break;
		}
	}
	// Without an else, control can run past the chain even if each written branch returns.
	if (all_return && have_else) {
		p_block->has_return = true;
	}
}

// Declares a local with two statements: the variable node and an assignment to it. The assignment
// is there even without an initializer, so a loop that runs the declaration again resets the
// variable.
void OVScriptParser::_parse_local_var(BlockNode *p_block, bool p_static) {
	tokenizer.advance();
	if (!tokenizer.is_token_literal(0, true)) {
		_set_error("Expected an identifier for the local variable name.");
		return;
	}
	const StringName name = tokenizer.get_token_literal();
	const int var_line = tokenizer.get_token_line();
	// Arguments are kept by name in the function and not in the variable map of its body, so they
	// need a search of their own.
	if (current_function) {
		for (int i = 0; i < current_function->arguments.size(); i++) {
			if (current_function->arguments[i] == name) {
				_set_error("Variable \"" + String(name) + "\" already defined in the scope (at line " + itos(current_function->line) + ").");
				return;
			}
		}
	}
	// A name visible from an enclosing block can't be declared again. Sibling blocks may use the
	// same name, because the search only goes upward.
	for (BlockNode *b = p_block; b; b = b->parent_block) {
		const Map<StringName, LocalVarNode *>::Element *E = b->variables.find(name);
		if (E) {
			_set_error("Variable \"" + String(name) + "\" already defined in the scope (at line " + itos(E->value()->line) + ").");
			return;
		}
	}
	LocalVarNode *lv = alloc_node<LocalVarNode>();
	lv->name = name;
	tokenizer.advance();
	if (tokenizer.get_token() == OVScriptTokenizer::TK_COLON) {
		// The inferring form ":=" is seen as a colon followed by an equals sign. The colon is
		// skipped, and the equals sign leads into the assignment branch below.
		if (tokenizer.get_token(1) == OVScriptTokenizer::TK_OP_ASSIGN) {
			lv->datatype = DataType();
			lv->datatype.infer_type = true;
			tokenizer.advance();
		} else {
			tokenizer.advance();
			if (!_parse_type(lv->datatype)) {
				_set_error("Expected a type for the variable.");
				return;
			}
		}
	}
	Node *assigned;
	if (tokenizer.get_token() == OVScriptTokenizer::TK_OP_ASSIGN) {
		tokenizer.advance();
		assigned = _parse_and_reduce_expression(p_block, p_static);
		if (!assigned) {
			return;
		}
		lv->assignments++;
	} else {
		assigned = _type_default_value(lv->datatype, var_line);
	}
	lv->assign = assigned;
	IdentifierNode *id = alloc_node<IdentifierNode>();
	id->name = name;
	id->declared_block = p_block;
	id->line = var_line;
	OperatorNode *op = alloc_node<OperatorNode>();
	op->op = OperatorNode::OP_ASSIGN;
	append_nodes(op->arguments, id, assigned);
	op->line = var_line;
	lv->assign_op = op;
	p_block->statements.push_back(lv);
	p_block->statements.push_back(op);
	// Registered after the initializer was parsed, so in "var x = x" the right side doesn't refer
	// to the new variable.
	p_block->variables[name] = lv;
	if (!_end_statement()) {
		_set_error("Expected end of statement (\"var\").");
	}
}

// Reads one pattern and recurses for array elements and dictionary values. It expects
// current_block to be the body of the branch, as bindings are declared there.
OVScriptParser::PatternNode *OVScriptParser::_parse_pattern(bool p_static) {
	PatternNode *pattern = alloc_node<PatternNode>();
	const OVScriptTokenizer::Token t = tokenizer.get_token();
	if (!_enter_nesting()) {
		return nullptr;
	}
	NestingGuard guard(nesting);
	switch (t) {
		case OVScriptTokenizer::TK_VAR: {
			tokenizer.advance();
			if (tokenizer.get_token() != OVScriptTokenizer::TK_IDENTIFIER) {
				_set_error("Expected identifier for binding variable name.");
				return nullptr;
			}
			pattern->pt_type = PatternNode::PT_BIND;
			pattern->bind = tokenizer.get_token_identifier();
			// Starts at the parent, since current_block is the branch body and so far holds
			// nothing but bindings from its own patterns.
			for (BlockNode *b = current_block->parent_block; b; b = b->parent_block) {
				if (b->variables.has(pattern->bind)) {
					_set_error("Binding name of '" + String(pattern->bind) + "' is already declared in this scope.");
					return nullptr;
				}
			}
			LocalVarNode *lv = alloc_node<LocalVarNode>();
			lv->name = pattern->bind;
			// Makes the binding a local of the branch body, so the statements in the branch find
			// it through the ordinary lookup.
			current_block->variables[pattern->bind] = lv;
			tokenizer.advance();
		} break;
		case OVScriptTokenizer::TK_WILDCARD:
			pattern->pt_type = PatternNode::PT_WILDCARD;
			tokenizer.advance();
			break;
		case OVScriptTokenizer::TK_PERIOD:
			// ".." consists of two period tokens; a single one is no pattern.
			if (tokenizer.get_token(1) != OVScriptTokenizer::TK_PERIOD) {
				_set_error("Not a valid pattern");
				return nullptr;
			}
			pattern->pt_type = PatternNode::PT_IGNORE_REST;
			tokenizer.advance(2);
			break;
		case OVScriptTokenizer::TK_BRACKET_OPEN: {
			pattern->pt_type = PatternNode::PT_ARRAY;
			tokenizer.advance();
			while (true) {
				if (tokenizer.get_token() == OVScriptTokenizer::TK_BRACKET_CLOSE) {
					tokenizer.advance();
					break;
				}
				PatternNode *sub = _parse_pattern(p_static);
				if (!sub) {
					return nullptr;
				}
				// The rest marker must be followed by the closing bracket at once; even a trailing
				// comma after it is refused. In front of other elements it would leave their
				// positions open.
				if (sub->pt_type == PatternNode::PT_IGNORE_REST && tokenizer.get_token() != OVScriptTokenizer::TK_BRACKET_CLOSE) {
					_set_error("'..' pattern only allowed at the end of an array pattern");
					return nullptr;
				}
				pattern->array.push_back(sub);
				if (tokenizer.get_token() == OVScriptTokenizer::TK_COMMA) {
					tokenizer.advance();
				} else if (tokenizer.get_token() != OVScriptTokenizer::TK_BRACKET_CLOSE) {
					_set_error("Not a valid pattern");
					return nullptr;
				}
			}
		} break;
		case OVScriptTokenizer::TK_CURLY_BRACKET_OPEN: {
			pattern->pt_type = PatternNode::PT_DICTIONARY;
			tokenizer.advance();
			while (true) {
				if (tokenizer.get_token() == OVScriptTokenizer::TK_CURLY_BRACKET_CLOSE) {
					tokenizer.advance();
					break;
				}
				// Handled before the key is parsed, because ".." isn't an expression.
				if (tokenizer.get_token() == OVScriptTokenizer::TK_PERIOD && tokenizer.get_token(1) == OVScriptTokenizer::TK_PERIOD) {
					tokenizer.advance(2);
					if (tokenizer.get_token() != OVScriptTokenizer::TK_CURLY_BRACKET_CLOSE) {
						_set_error("'..' pattern only allowed at the end of a dictionary pattern");
						return nullptr;
					}
					PatternNode *rest = alloc_node<PatternNode>();
					rest->pt_type = PatternNode::PT_IGNORE_REST;
					// The marker goes into the array list even for a dictionary pattern, since the
					// dictionary member maps keys to value patterns and has no key for it. Code
					// that reads dictionary patterns has to look in both places.
					pattern->array.push_back(rest);
					continue;
				}
				Node *key = _parse_and_reduce_expression(pattern, p_static, true);
				if (!key) {
					_set_error("Not a valid key in pattern");
					return nullptr;
				}
				if (key->type != Node::TYPE_CONSTANT) {
					_set_error("Not a constant expression as key");
					return nullptr;
				}
				ConstantNode *ck = static_cast<ConstantNode *>(key);
				ck->fresh_copy = false;
				// Stays null for a key without a colon, meaning that no pattern was given for its
				// value.
				PatternNode *value = nullptr;
				if (tokenizer.get_token() == OVScriptTokenizer::TK_COLON) {
					tokenizer.advance();
					value = _parse_pattern(p_static);
					if (!value) {
						_set_error("Expected pattern in dictionary value");
						return nullptr;
					}
				}
				pattern->dictionary[ck] = value;
				if (tokenizer.get_token() == OVScriptTokenizer::TK_COMMA) {
					tokenizer.advance();
				} else if (tokenizer.get_token() != OVScriptTokenizer::TK_CURLY_BRACKET_CLOSE) {
					_set_error("Not a valid pattern");
					return nullptr;
				}
			}
		} break;
		default: {
			Node *value = _parse_and_reduce_expression(pattern, p_static);
			if (!value) {
				_set_error("Expect constant expression or variables in a pattern");
				return nullptr;
			}
			if (value->type == Node::TYPE_OPERATOR) {
				// SomeEnum.VALUE and the like.
				Node *current = value;
				// Walks down a chain of member accesses. "A.B.C" is an access of C on an access of
				// B on A, so the loop ends at A, which must be a plain name. An index, a call or
				// arithmetic on the way is refused.
				while (current->type == Node::TYPE_OPERATOR) {
					OperatorNode *on = static_cast<OperatorNode *>(current);
					if (on->op != OperatorNode::OP_INDEX_NAMED) {
						_set_error("Invalid operator in pattern. Only index (`A.B`) is allowed");
						return nullptr;
					}
					current = on->arguments[0];
				}
				if (current->type != Node::TYPE_IDENTIFIER) {
					_set_error("Only constant expressions or variables allowed in a pattern");
					return nullptr;
				}
			} else if (value->type == Node::TYPE_CONSTANT) {
				static_cast<ConstantNode *>(value)->fresh_copy = false; // compared, never handed out
			} else if (value->type != Node::TYPE_IDENTIFIER) {
				_set_error("Only constant expressions or variables allowed in a pattern");
				return nullptr;
			}
			pattern->pt_type = PatternNode::PT_CONSTANT;
			pattern->constant = value;
		} break;
	}
	return pattern;
}

// Reads the branches of a match until the indentation falls below that of the first one. p_block
// is the holder block made by _parse_statement, and its has_return tells whether the match returns
// on every path.
void OVScriptParser::_parse_pattern_block(BlockNode *p_block, Vector<PatternBranchNode *> &p_branches, bool p_static) {
	const int indent_level = tab_level.back();
	bool all_return = true;
	bool catch_all = false;
	while (true) {
		// Consumes line breaks up to the next branch. _parse_newline also returns false when the
		// match block ends or an error occurs, and the test below tells these cases apart.
		while (tokenizer.get_token() == OVScriptTokenizer::TK_NEWLINE && _parse_newline()) {
		}
		if (error_set || tokenizer.get_token() == OVScriptTokenizer::TK_EOF || tab_level.back() < indent_level) {
			break;
		}
		PatternBranchNode *branch = alloc_node<PatternBranchNode>();
		branch->body = _new_block(p_block);
		// The body exists before its patterns are read, because _parse_pattern puts bindings into
		// current_block.
		current_block = branch->body;
		PatternNode *first = _parse_pattern(p_static);
		if (!first) {
			current_block = p_block;
			return;
		}
		branch->patterns.push_back(first);
		bool has_binding = first->pt_type == PatternNode::PT_BIND;
		// A plain binding accepts any value, just like the wildcard. Either makes this the branch
		// that plays the part of an else.
		bool branch_catches_all = has_binding || first->pt_type == PatternNode::PT_WILDCARD;
		while (tokenizer.get_token() == OVScriptTokenizer::TK_COMMA) {
			tokenizer.advance();
			PatternNode *p = _parse_pattern(p_static);
			if (!p) {
				current_block = p_block;
				return;
			}
			has_binding = has_binding || p->pt_type == PatternNode::PT_BIND;
			branch_catches_all = branch_catches_all || p->pt_type == PatternNode::PT_WILDCARD;
			branch->patterns.push_back(p);
		}
		current_block = p_block;
		// In "1, var x:" the name x would have no value when the 1 matched.
		if (has_binding && branch->patterns.size() > 1) {
			_set_error("Cannot use bindings with multipattern.");
			return;
		}
		if (!_parse_sub_block(p_block, branch->body, p_static, "Expected block in pattern branch")) {
			return;
		}
		all_return = all_return && branch->body->has_return;
		catch_all = catch_all || branch_catches_all;
		p_branches.push_back(branch);
	}
	// The same reasoning as for an if: a value that fits no branch falls through, so returning
	// from each branch counts only if one of them catches everything.
	if (all_return && catch_all && !p_branches.empty()) {
		p_block->has_return = true;
	}
}

// Reads one statement and appends its nodes to p_block. Failures are reported through error_set
// alone. A token that starts no known statement is tried as an expression.
void OVScriptParser::_parse_statement(BlockNode *p_block, bool p_static) {
	const OVScriptTokenizer::Token t = tokenizer.get_token();
	switch (t) {
		case OVScriptTokenizer::TK_PASS:
			tokenizer.advance();
			if (tokenizer.get_token() == OVScriptTokenizer::TK_SEMICOLON) {
				tokenizer.advance();
			} else if (tokenizer.get_token() != OVScriptTokenizer::TK_NEWLINE && tokenizer.get_token() != OVScriptTokenizer::TK_EOF) {
				_set_error("Expected \";\" or a line break.");
			}
			return;
		case OVScriptTokenizer::TK_VAR:
			_parse_local_var(p_block, p_static);
			return;
		case OVScriptTokenizer::TK_IF:
			_parse_if(p_block, p_static);
			return;
		case OVScriptTokenizer::TK_WHILE: {
			tokenizer.advance();
			Node *condition = _parse_and_reduce_expression(p_block, p_static);
			if (!condition) {
				return;
			}
			ControlFlowNode *cf = alloc_node<ControlFlowNode>();
			cf->cf_type = ControlFlowNode::CF_WHILE;
			cf->arguments.push_back(condition);
			cf->body = _new_block(p_block);
			// Marks the body as a loop body. The for statement does the same.
			cf->body->can_break = true;
			cf->body->can_continue = true;
			if (!_parse_sub_block(p_block, cf->body, p_static, "Expected an indented block after \"while\".")) {
				return;
			}
			p_block->statements.push_back(cf);
			return;
		}
		case OVScriptTokenizer::TK_FOR: {
			tokenizer.advance();
			if (!tokenizer.is_token_literal(0, true)) {
				_set_error("Identifier expected after \"for\".");
				return;
			}
			IdentifierNode *id = alloc_node<IdentifierNode>();
			id->name = tokenizer.get_token_literal();
			tokenizer.advance();
			if (tokenizer.get_token() != OVScriptTokenizer::TK_OP_IN) {
				_set_error("\"in\" expected after identifier.");
				return;
			}
			tokenizer.advance();
			// Parsed before the loop variable is registered, so a name in the container expression
			// refers to something declared earlier.
			Node *container = _parse_and_reduce_expression(p_block, p_static);
			if (!container) {
				return;
			}
			DataType iterator_type;
			if (container->type == Node::TYPE_OPERATOR) {
				OperatorNode *op = static_cast<OperatorNode *>(container);
				// Argument 0 is the function itself, so sizes 2 to 4 stand for range with one to
				// three arguments.
				if (op->op == OperatorNode::OP_CALL && op->arguments[0]->type == Node::TYPE_BUILT_IN_FUNCTION && static_cast<BuiltInFunctionNode *>(op->arguments[0])->function == OVScriptFunctions::GEN_RANGE && op->arguments.size() >= 2 && op->arguments.size() <= 4) {
					// range(...) in a for stays the call: the compiler runs it as an
					// integer counter without building the array.
					iterator_type = builtin_datatype(Variant::INT);
				}
			}
			ControlFlowNode *cf = alloc_node<ControlFlowNode>();
			cf->cf_type = ControlFlowNode::CF_FOR;
			append_nodes(cf->arguments, id, container);
			cf->body = _new_block(p_block);
			cf->body->can_break = true;
			cf->body->can_continue = true;
			LocalVarNode *lv = alloc_node<LocalVarNode>();
			lv->name = id->name;
			lv->datatype = iterator_type;
			id->datatype = iterator_type;
			// The loop variable lives in the body's variable map. It is visible inside the loop
			// and gone after it, so two loops in a row may use the same name.
			id->declared_block = cf->body;
			cf->body->variables[id->name] = lv;
			if (!_parse_sub_block(p_block, cf->body, p_static, "Expected indented block after \"for\".")) {
				return;
			}
			p_block->statements.push_back(cf);
			return;
		}
		case OVScriptTokenizer::TK_BREAK:
		case OVScriptTokenizer::TK_CONTINUE: {
			ControlFlowNode *cf = alloc_node<ControlFlowNode>();
			cf->cf_type = t == OVScriptTokenizer::TK_BREAK ? ControlFlowNode::CF_BREAK : ControlFlowNode::CF_CONTINUE;
			tokenizer.advance();
			p_block->statements.push_back(cf);
			if (!_end_statement()) {
				_set_error(t == OVScriptTokenizer::TK_BREAK ? "Expected end of statement (\"break\")." : "Expected end of statement (\"continue\").");
			}
			return;
		}
		case OVScriptTokenizer::TK_RETURN: {
			ControlFlowNode *cf = alloc_node<ControlFlowNode>();
			cf->cf_type = ControlFlowNode::CF_RETURN;
			tokenizer.advance();
			const OVScriptTokenizer::Token n = tokenizer.get_token();
			if (n == OVScriptTokenizer::TK_SEMICOLON || n == OVScriptTokenizer::TK_NEWLINE || n == OVScriptTokenizer::TK_EOF) {
				// The result can be ignored, because the three tokens tested above are the ones it
				// accepts. The call is there to consume a semicolon.
				_end_statement();
			} else {
				Node *value = _parse_and_reduce_expression(p_block, p_static);
				if (!value) {
					return;
				}
				cf->arguments.push_back(value);
				if (!_end_statement()) {
					_set_error("Expected end of statement after return expression.");
					return;
				}
			}
			p_block->statements.push_back(cf);
			// Read by _parse_if and _parse_pattern_block to find out whether control can get past
			// a group of branches.
			p_block->has_return = true;
			return;
		}
		case OVScriptTokenizer::TK_MATCH: {
			tokenizer.advance();
			Node *value = _parse_and_reduce_expression(p_block, p_static);
			if (!value) {
				return;
			}
			ControlFlowNode *cf = alloc_node<ControlFlowNode>();
			cf->cf_type = ControlFlowNode::CF_MATCH;
			cf->match = alloc_node<MatchNode>();
			cf->match->val_to_match = value;
			cf->arguments.push_back(value);
			// A match needs its branches on lines of their own. No _parse_block follows to reset
			// the one-line flag, so it is cleared here.
			if (!_enter_indent_block() || single_line_block) {
				single_line_block = false;
				_set_error("Expected indented pattern matching block after \"match\".");
				return;
			}
			if (!_enter_nesting()) {
				return;
			}
			NestingGuard guard(nesting);
			// Parent of the branch bodies, and collector of their has_return. It is not a
			// statement itself; the branches are reached through the match node.
			BlockNode *holder = _new_block(p_block);
			_parse_pattern_block(holder, cf->match->branches, p_static);
			current_block = p_block;
			if (error_set) {
				return;
			}
			// Combined with "or", so a return earlier in this block isn't lost.
			p_block->has_return = p_block->has_return || holder->has_return;
			p_block->statements.push_back(cf);
			return;
		}
		case OVScriptTokenizer::TK_ASSERT: {
			tokenizer.advance();
			if (tokenizer.get_token() != OVScriptTokenizer::TK_PARENTHESIS_OPEN) {
				_set_error("Expected '(' after assert");
				return;
			}
			Vector<Node *> args;
			if (!_parse_arguments(p_block, args, p_static)) {
				return;
			}
			if (args.size() < 1 || args.size() > 2) {
				_set_error("Wrong number of arguments, expected 1 or 2");
				return;
			}
			AssertNode *an = alloc_node<AssertNode>();
			an->condition = _reduce_expression(args[0]);
			// Without a message an empty string constant is stored, so the message is a node in
			// both forms.
			an->message = args.size() == 2 ? _reduce_expression(args[1]) : _make_constant(String(), an->line);
			p_block->statements.push_back(an);
			if (!_end_statement()) {
				_set_error("Expected end of statement after \"assert\".");
			}
			return;
		}
		case OVScriptTokenizer::TK_BREAKPOINT: {
			tokenizer.advance();
			p_block->statements.push_back(alloc_node<BreakpointNode>());
			if (!_end_statement()) {
				_set_error("Expected end of statement after \"breakpoint\".");
			}
			return;
		}
		default: {
			// The last flag permits an assignment, which in this language is a statement and can't
			// be nested in another expression.
			Node *expr = _parse_and_reduce_expression(p_block, p_static, false, true);
			if (!expr) {
				return;
			}
			p_block->statements.push_back(expr);
			if (!_end_statement()) {
				_set_error("Expected end of statement after expression.");
			}
			return;
		}
	}
}

// ---------------------------------------------------------------------------
// Class bodies

bool OVScriptParser::_class_has_any_member(ClassNode *p_class) const {
	// Signals are not counted, so a signal may come before "extends". The tool and class_name
	// markers don't count either.
	return !p_class->constants.empty() || !p_class->variables.empty() || !p_class->functions.empty() || !p_class->static_functions.empty() || !p_class->subclasses.empty();
}

// Fills extends_file, extends_class or both. A quoted path names a script file, and identifiers
// after it or on their own name a class, with dots leading to inner classes. "extends" must
// precede the members.
void OVScriptParser::_parse_extends(ClassNode *p_class) {
	if (p_class->extends_used) {
		_set_error("\"extends\" can only be present once per script.");
		return;
	}
	if (_class_has_any_member(p_class)) {
		_set_error("\"extends\" must be used before anything else.");
		return;
	}
	p_class->extends_used = true;
	tokenizer.advance();
	// Object is read as a built-in type token and not as an identifier, so the loop below would
	// reject it.
	if (tokenizer.get_token() == OVScriptTokenizer::TK_BUILT_IN_TYPE && tokenizer.get_token_type() == Variant::OBJECT) {
		p_class->extends_class.push_back("Object");
		tokenizer.advance();
		return;
	}
	if (tokenizer.get_token() == OVScriptTokenizer::TK_CONSTANT) {
		const Variant &c = tokenizer.get_token_constant();
		if (c.get_type() != Variant::STRING) {
			_set_error("\"extends\" constant must be a string.");
			return;
		}
		String path = c;
		// Relative paths count from the script's directory, as in preload. Absolute ones are taken
		// as written.
		if (path.is_rel_path() && base_path != "") {
			path = base_path.plus_file(path).simplify_path();
		}
		p_class->extends_file = path;
		dependencies.push_back(path);
		tokenizer.advance();
		// A path on its own is complete. A period after it leads to an inner class of that file,
		// collected by the loop.
		if (tokenizer.get_token() != OVScriptTokenizer::TK_PERIOD) {
			return;
		}
		tokenizer.advance();
	}
	while (true) {
		if (tokenizer.get_token() != OVScriptTokenizer::TK_IDENTIFIER) {
			_set_error("Invalid \"extends\" syntax, expected string constant (path) and/or identifier (parent class).");
			return;
		}
		p_class->extends_class.push_back(tokenizer.get_token_identifier());
		tokenizer.advance(1);
		if (tokenizer.get_token() != OVScriptTokenizer::TK_PERIOD) {
			return;
		}
		tokenizer.advance();
	}
}

void OVScriptParser::_parse_class_name(ClassNode *p_class) {
	if (p_class->owner) {
		_set_error("\"class_name\" is only valid for the main class namespace.");
		return;
	}
	// A path with "::" refers to a script stored inside another resource, which has no file of its
	// own.
	if (self_path.begins_with("res://") && self_path.find("::") != -1) {
		_set_error("\"class_name\" isn't allowed in built-in scripts.");
		return;
	}
	// The name is read by looking ahead while the cursor stays on the keyword, so the errors below
	// are placed there. Both tokens are skipped once the checks have passed.
	if (tokenizer.get_token(1) != OVScriptTokenizer::TK_IDENTIFIER) {
		_set_error("\"class_name\" syntax: \"class_name <UniqueName>\"");
		return;
	}
	if (p_class->classname_used) {
		_set_error("\"class_name\" can only be present once per script.");
		return;
	}
	p_class->classname_used = true;
	p_class->name = tokenizer.get_token_identifier(1);
	const String name = p_class->name;
	// Clashes are looked for only when the script's path is known. An entry registered under the
	// same path is this very script from an earlier registration and no conflict.
	if (self_path != "") {
		if (ScriptServer::is_global_class(p_class->name) && ScriptServer::get_global_class_path(name) != self_path) {
			_set_error("Unique global class \"" + name + "\" already exists at path: " + ScriptServer::get_global_class_path(name));
			return;
		}
		// Also tries the name with a leading underscore, under which the engine registers some
		// native classes.
		if (ClassDB::class_exists(p_class->name) || ClassDB::class_exists("_" + name)) {
			_set_error("The class \"" + name + "\" shadows a native class.");
			return;
		}
		if (ProjectSettings::get_singleton() && ProjectSettings::get_singleton()->has_setting("autoload/" + name)) {
			_set_error("The class \"" + name + "\" conflicts with the AutoLoad singleton of the same name, and is therefore redundant. Remove the class_name declaration to fix this error.");
			return;
		}
	}
	tokenizer.advance(2);
	if (tokenizer.get_token() == OVScriptTokenizer::TK_COMMA) {
		tokenizer.advance();
		if (tokenizer.get_token() != OVScriptTokenizer::TK_CONSTANT || tokenizer.get_token_constant().get_type() != Variant::STRING) {
			_set_error("The optional parameter after \"class_name\" must be a string constant file path to an icon.");
			return;
		}
		p_class->icon_path = tokenizer.get_token_constant();
		tokenizer.advance();
	} else if (tokenizer.get_token() == OVScriptTokenizer::TK_CONSTANT) {
		_set_error("The class icon must be separated by a comma.");
	}
}

// Reads a nested class: its header, an optional "extends" and an indented body, which goes through
// the same _parse_class as the main class. The name must be free among native classes, global
// classes, sibling classes and the constants of the surrounding classes.
void OVScriptParser::_parse_inner_class(ClassNode *p_class) {
	tokenizer.advance();
	if (tokenizer.get_token() != OVScriptTokenizer::TK_IDENTIFIER) {
		_set_error("\"class\" syntax: \"class <Name>:\" or \"class <Name> extends <BaseClass>:\"");
		return;
	}
	const StringName name = tokenizer.get_token_identifier();
	const String sname = name;
	if (ClassDB::class_exists(name) || ClassDB::class_exists("_" + sname)) {
		_set_error("The class \"" + sname + "\" shadows a native class.");
		return;
	}
	if (ScriptServer::is_global_class(name)) {
		_set_error("Can't override name of the unique global class \"" + sname + "\". It already exists at: " + ScriptServer::get_global_class_path(sname));
		return;
	}
	for (int i = 0; i < p_class->subclasses.size(); i++) {
		if (p_class->subclasses[i]->name == name) {
			_set_error("Another class named \"" + sname + "\" already exists in this scope (at line " + itos(p_class->subclasses[i]->line) + ").");
			return;
		}
	}
	// Goes up through all enclosing classes, because their constants are visible in here and the
	// new class name would compete with them.
	for (ClassNode *c = p_class; c; c = c->owner) {
		const Map<StringName, ClassNode::Constant>::Element *E = c->constants.find(name);
		if (E) {
			_set_error("A constant named \"" + sname + "\" already exists in the outer class scope (at line" + itos(E->value().expression->line) + ").");
			return;
		}
	}
	ClassNode *newclass = alloc_node<ClassNode>();
	// These two blocks collect the member assignments that _parse_member generates: initializer
	// for plain variables, ready for "onready" ones.
	newclass->initializer = alloc_node<BlockNode>();
	newclass->initializer->parent_class = newclass;
	newclass->ready = alloc_node<BlockNode>();
	newclass->ready->parent_class = newclass;
	newclass->name = name;
	newclass->owner = p_class;
	// Listed in its owner before the body is read, which a later class of the same name is checked
	// against.
	p_class->subclasses.push_back(newclass);
	tokenizer.advance();
	if (tokenizer.get_token() == OVScriptTokenizer::TK_EXTENDS) {
		_parse_extends(newclass);
		if (error_set) {
			return;
		}
	}
	// One-line classes are refused. As in match, the flag has to be cleared here because no
	// _parse_block will do it.
	if (!_enter_indent_block() || single_line_block) {
		single_line_block = false;
		_set_error("Indented block expected.");
		return;
	}
	if (!_enter_nesting()) {
		return;
	}
	NestingGuard guard(nesting);
	// current_class steers constant lookup and the class recorded in new blocks, so it must name
	// the inner class during the body and the outer one again afterwards.
	ClassNode *saved = current_class;
	current_class = newclass;
	_parse_class(newclass);
	current_class = saved;
}

void OVScriptParser::_parse_function(ClassNode *p_class, bool p_static) {
	// Taken and cleared before anything can fail, so the mode set by a keyword applies to this
	// function and doesn't reach the next declaration.
	const int rpc_mode = pending_rpc_mode;
	pending_rpc_mode = 0;
	tokenizer.advance();
	if (!tokenizer.is_token_literal(0, true) && tokenizer.get_token() != OVScriptTokenizer::TK_IDENTIFIER) {
		_set_error("Expected an identifier after \"func\" (syntax: \"func <identifier>([arguments]):\").");
		return;
	}
	const StringName name = tokenizer.get_token_literal();
	// Static and ordinary functions share one index, so a name can be used once across both.
	const Map<StringName, FunctionNode *>::Element *existing = p_class->function_index.find(name);
	if (existing) {
		_set_error("The function \"" + String(name) + "\" already exists in this class (at line " + itos(existing->value()->line) + ").");
		return;
	}
	FunctionNode *function = alloc_node<FunctionNode>();
	function->name = name;
	function->_static = p_static;
	function->rpc_mode = rpc_mode;
	tokenizer.advance();
	if (tokenizer.get_token() != OVScriptTokenizer::TK_PARENTHESIS_OPEN) {
		_set_error("Expected \"(\" after the identifier (syntax: \"func <identifier>([arguments]):\" ).");
		return;
	}
	tokenizer.advance();
	bool defaulting = false;
	FunctionNode *saved_function = current_function;
	current_function = function;
	BlockNode *saved_block = current_block;
	// Created before the arguments, so default values are parsed with the function body as the
	// current block. It has no parent block, hence a lookup from inside the function never reaches
	// locals of another one.
	function->body = alloc_node<BlockNode>();
	function->body->parent_class = p_class;
	current_block = function->body;
	while (tokenizer.get_token() != OVScriptTokenizer::TK_PARENTHESIS_CLOSE) {
		while (tokenizer.get_token() == OVScriptTokenizer::TK_NEWLINE) {
			tokenizer.advance();
		}
		// "var" in front of an argument is accepted and has no effect.
		if (tokenizer.get_token() == OVScriptTokenizer::TK_VAR) {
			tokenizer.advance();
		}
		if (!tokenizer.is_token_literal(0, true)) {
			_set_error("Expected an identifier for an argument.");
			return;
		}
		const StringName argname = tokenizer.get_token_literal();
		const int arg_line = tokenizer.get_token_line();
		function->arguments.push_back(argname);
		tokenizer.advance();
		DataType argtype;
		if (tokenizer.get_token() == OVScriptTokenizer::TK_COLON) {
			if (tokenizer.get_token(1) == OVScriptTokenizer::TK_OP_ASSIGN) {
				argtype.infer_type = true;
				tokenizer.advance();
			} else {
				tokenizer.advance();
				if (!_parse_type(argtype)) {
					_set_error("Expected a type for an argument.");
					return;
				}
			}
		}
		// Kept in step with the arguments list: the same index holds the name and the type. An
		// argument without a type gets an untyped entry.
		function->argument_types.push_back(argtype);
		// After the first default, the remaining arguments need one too. default_values therefore
		// lines up with the end of the argument list: with three arguments and one default, entry
		// 0 belongs to the third.
		if (defaulting && tokenizer.get_token() != OVScriptTokenizer::TK_OP_ASSIGN) {
			_set_error("Default parameter expected.");
			return;
		}
		if (tokenizer.get_token() == OVScriptTokenizer::TK_OP_ASSIGN) {
			defaulting = true;
			tokenizer.advance();
			Node *defval = _parse_and_reduce_expression(function, p_static);
			if (!defval) {
				return;
			}
			IdentifierNode *id = alloc_node<IdentifierNode>();
			id->name = argname;
			id->line = arg_line;
			// A default is stored as an assignment to its argument and not as a bare value.
			OperatorNode *on = alloc_node<OperatorNode>();
			on->op = OperatorNode::OP_ASSIGN;
			on->line = arg_line;
			on->arguments.push_back(id);
			on->arguments.push_back(defval);
			function->default_values.push_back(on);
		}
		while (tokenizer.get_token() == OVScriptTokenizer::TK_NEWLINE) {
			tokenizer.advance();
		}
		if (tokenizer.get_token() == OVScriptTokenizer::TK_COMMA) {
			tokenizer.advance();
		} else if (tokenizer.get_token() != OVScriptTokenizer::TK_PARENTHESIS_CLOSE) {
			_set_error("Expected \",\" or \")\".");
			return;
		}
	}
	tokenizer.advance();

	if (name == "_init") {
		if (p_static) {
			_set_error("The constructor cannot be static.");
			return;
		}
		if (tokenizer.get_token() == OVScriptTokenizer::TK_PERIOD) {
			// "extends" has to come before the members, so at this point it is known whether the
			// class has a written base.
			if (!p_class->extends_used) {
				_set_error("Parent constructor call found for a class without inheritance.");
				return;
			}
			tokenizer.advance();
			if (tokenizer.get_token() != OVScriptTokenizer::TK_PARENTHESIS_OPEN) {
				_set_error("Expected \"(\" for parent constructor arguments.");
				return;
			}
			function->has_parent_init = true;
			if (!_parse_arguments(function, function->parent_init_arguments, p_static)) {
				return;
			}
		}
		if (p_class->extends_used) {
			// The base constructor runs first, with the `.(args)` arguments if any; the
			// compiler puts the member initializers in front of this call.
			OperatorNode *parent_call = alloc_node<OperatorNode>();
			parent_call->op = OperatorNode::OP_PARENT_CALL;
			IdentifierNode *init_name = alloc_node<IdentifierNode>();
			init_name->name = "_init";
			parent_call->arguments.push_back(init_name);
			int depth = 0;
			for (int i = 0; i < function->parent_init_arguments.size(); i++) {
				// The argument nodes are shared between parent_init_arguments and this call, so a
				// change made to one is seen through the other.
				parent_call->arguments.push_back(function->parent_init_arguments[i]);
				depth = MAX(depth, function->parent_init_arguments[i]->depth);
			}
			parent_call->depth = depth + 1;
			// The body has no statements yet, which makes the parent call the first. It is added
			// for a class with "extends" even when no parent arguments were written.
			function->body->statements.push_back(parent_call);
		}
	}
	if (tokenizer.get_token() == OVScriptTokenizer::TK_FORWARD_ARROW) {
		tokenizer.advance();
		// The second argument permits "void", which is accepted only as a return type.
		if (!_parse_type(function->return_type, true)) {
			_set_error("Expected a return type for the function.");
			return;
		}
	}
	if (!_enter_indent_block(function->body)) {
		_set_error("Indented block expected.");
		return;
	}
	if (p_static) {
		p_class->static_functions.push_back(function);
		p_class->function_index[name] = function;
	} else {
		p_class->functions.push_back(function);
		p_class->function_index[name] = function;
	}
	// Errors inside the body surface at the top of the _parse_class loop. The function and block
	// saved above are put back so that later member initializers are not taken for part of this
	// function.
	_parse_block(function->body, p_static);
	current_function = saved_function;
	current_block = saved_block;
}

// Variables, constants and inner classes of a class share one set of names. Functions and signals
// are not looked at here. p_is_variable changes the wording of the messages and nothing else.
bool OVScriptParser::_check_member_name(ClassNode *p_class, const StringName &p_name, bool p_is_variable) {
	const String n = p_name;
	for (int i = 0; i < p_class->variables.size(); i++) {
		if (p_class->variables[i].identifier == p_name) {
			_set_error(String(p_is_variable ? "Variable \"" : "A variable named \"") + n + (p_is_variable ? "\" already exists in this class (at line: " : "\" already exists in this class (at line ") + itos(p_class->variables[i].line) + ").");
			return false;
		}
	}
	const Map<StringName, ClassNode::Constant>::Element *E = p_class->constants.find(p_name);
	if (E) {
		_set_error("Constant \"" + n + (p_is_variable ? "\" already exists in this class (at line: " : "\" already exists in this class (at line ") + itos(E->value().expression->line) + ").");
		return false;
	}
	for (int i = 0; i < p_class->subclasses.size(); i++) {
		if (p_class->subclasses[i]->name == p_name) {
			_set_error("A class named \"" + n + "\" already exists in this class (at line " + itos(p_class->subclasses[i]->line) + ").");
			return false;
		}
	}
	return true;
}

void OVScriptParser::_parse_constant(ClassNode *p_class) {
	tokenizer.advance();
	if (!tokenizer.is_token_literal(0, true)) {
		_set_error("Expected an identifier for the constant.");
		return;
	}
	const StringName name = tokenizer.get_token_literal();
	if (!_check_member_name(p_class, name, false)) {
		return;
	}
	const int line = tokenizer.get_token_line();
	tokenizer.advance();
	ClassNode::Constant constant;
	if (tokenizer.get_token() == OVScriptTokenizer::TK_COLON) {
		if (tokenizer.get_token(1) == OVScriptTokenizer::TK_OP_ASSIGN) {
			constant.type.infer_type = true;
			tokenizer.advance();
		} else {
			tokenizer.advance();
			if (!_parse_type(constant.type)) {
				_set_error("Expected a type for the class constant.");
				return;
			}
		}
	}
	if (tokenizer.get_token() != OVScriptTokenizer::TK_OP_ASSIGN) {
		_set_error("Constants must be assigned immediately.");
		return;
	}
	tokenizer.advance();
	// Parsed as static and constant, so "self" is refused and names of earlier constants are
	// replaced by their values. The new constant is inserted afterwards and can't refer to itself.
	Node *value = _parse_and_reduce_expression(p_class, true, true);
	if (!value) {
		return;
	}
	// A name that could not be resolved comes back as an identifier, and a call that can't be
	// folded as an operator. Both end here.
	if (value->type != Node::TYPE_CONSTANT) {
		_set_error("Expected a constant expression.");
		return;
	}
	static_cast<ConstantNode *>(value)->fresh_copy = false; // const values are shared
	// Reported by later duplicate-name messages. The node belongs to this constant alone, since a
	// reference to another constant was wrapped in a new node, so the other one keeps its line.
	value->line = line;
	constant.expression = value;
	p_class->constants.insert(name, constant);
	if (!_end_statement()) {
		_set_error("Expected end of statement (constant).", line);
	}
}

// An enum without a name adds each entry as a constant of the class. A named one becomes a single
// dictionary constant from entry name to value. For "A, B = 5, C" the values are 0, 5 and 6.
void OVScriptParser::_parse_enum(ClassNode *p_class) {
	tokenizer.advance();
	StringName enum_name;
	if (tokenizer.is_token_literal(0, true)) {
		enum_name = tokenizer.get_token_literal();
		if (!_check_member_name(p_class, enum_name, false)) {
			return;
		}
		tokenizer.advance();
	}
	if (tokenizer.get_token() != OVScriptTokenizer::TK_CURLY_BRACKET_OPEN) {
		_set_error("Expected \"{\" in the enum declaration.");
		return;
	}
	tokenizer.advance();
	const int line = tokenizer.get_token_line();
	int64_t next_value = 0;
	Dictionary enum_dict;
	while (true) {
		const OVScriptTokenizer::Token t = tokenizer.get_token();
		// Commas and line breaks are treated alike, so a line break alone separates two entries
		// and a trailing comma is fine.
		if (t == OVScriptTokenizer::TK_NEWLINE || t == OVScriptTokenizer::TK_COMMA) {
			tokenizer.advance();
			continue;
		}
		if (t == OVScriptTokenizer::TK_CURLY_BRACKET_CLOSE) {
			tokenizer.advance();
			break;
		}
		if (t == OVScriptTokenizer::TK_EOF) {
			_set_error("Unexpected end of file.");
			return;
		}
		if (!tokenizer.is_token_literal(0, true)) {
			_set_error("Unexpected " + String(OVScriptTokenizer::get_token_name(t)) + ", expected an identifier.");
			return;
		}
		const StringName entry = tokenizer.get_token_literal();
		const int entry_line = tokenizer.get_token_line();
		tokenizer.advance();
		if (tokenizer.get_token() == OVScriptTokenizer::TK_OP_ASSIGN) {
			tokenizer.advance();
			Node *value = _parse_and_reduce_expression(p_class, true, true);
			if (!value) {
				return;
			}
			if (value->type != Node::TYPE_CONSTANT) {
				_set_error("Expected a constant expression.");
				return;
			}
			const Variant &v = constant_value(value);
			// Only integers qualify: 1.0 is refused and not converted.
			if (v.get_type() != Variant::INT) {
				_set_error("Expected an integer value for \"enum\".");
				return;
			}
			next_value = int64_t(v);
		} else if (tokenizer.get_token() == OVScriptTokenizer::TK_IDENTIFIER) {
			_set_error("Unexpected identifier.");
			return;
		}
		if (enum_name == StringName()) {
			if (!_check_member_name(p_class, entry, false)) {
				return;
			}
			ClassNode::Constant c;
			// Inserted at once, so later entries can build on it: in an unnamed enum "A = 3, B = A
			// + 2" makes B 5. Entries of a named enum go into the dictionary, which isn't visible
			// until the enum is complete.
			c.expression = _make_constant(next_value, entry_line);
			c.type = builtin_datatype(Variant::INT);
			p_class->constants.insert(entry, c);
		} else {
			enum_dict[String(entry)] = next_value;
		}
		// Wraps like the runtime integers rather than overflowing after INT64_MAX.
		next_value = int64_t(uint64_t(next_value) + 1);
	}
	if (enum_name != StringName()) {
		ClassNode::Constant c;
		c.expression = _make_constant(enum_dict, line);
		c.type = builtin_datatype(Variant::DICTIONARY);
		p_class->constants.insert(enum_name, c);
	}
	if (!_end_statement()) {
		_set_error("Expected end of statement (\"enum\").");
	}
}

void OVScriptParser::_parse_signal(ClassNode *p_class) {
	tokenizer.advance();
	if (!tokenizer.is_token_literal()) {
		_set_error("Expected an identifier after \"signal\".");
		return;
	}
	ClassNode::Signal sig;
	sig.name = tokenizer.get_token_literal();
	sig.line = tokenizer.get_token_line();
	tokenizer.advance();
	// The argument list is optional, and "signal hit" and "signal hit()" give the same result.
	// Only names are read, without types or defaults.
	if (tokenizer.get_token() == OVScriptTokenizer::TK_PARENTHESIS_OPEN) {
		tokenizer.advance();
		while (true) {
			while (tokenizer.get_token() == OVScriptTokenizer::TK_NEWLINE) {
				tokenizer.advance();
			}
			if (tokenizer.get_token() == OVScriptTokenizer::TK_PARENTHESIS_CLOSE) {
				tokenizer.advance();
				break;
			}
			if (!tokenizer.is_token_literal(0, true)) {
				_set_error("Expected an identifier in a \"signal\" argument.");
				return;
			}
			sig.arguments.push_back(tokenizer.get_token_literal());
			tokenizer.advance();
			while (tokenizer.get_token() == OVScriptTokenizer::TK_NEWLINE) {
				tokenizer.advance();
			}
			if (tokenizer.get_token() == OVScriptTokenizer::TK_COMMA) {
				tokenizer.advance();
			} else if (tokenizer.get_token() != OVScriptTokenizer::TK_PARENTHESIS_CLOSE) {
				_set_error("Expected \",\" or \")\" after a \"signal\" parameter identifier.");
				return;
			}
		}
	}
	p_class->_signals.push_back(sig);
	if (!_end_statement()) {
		_set_error("Expected end of statement (\"signal\").");
	}
}

namespace {

// Must list the same tokens as rpc_mode_of: a keyword known only there would never reach it from
// _parse_class.
bool is_rpc_keyword(OVScriptTokenizer::Token p_token) {
	switch (p_token) {
		case OVScriptTokenizer::TK_REMOTE:
		case OVScriptTokenizer::TK_MASTER:
		case OVScriptTokenizer::TK_PUPPET:
		case OVScriptTokenizer::TK_SLAVE:
		case OVScriptTokenizer::TK_SYNC:
		case OVScriptTokenizer::TK_REMOTESYNC:
		case OVScriptTokenizer::TK_MASTERSYNC:
		case OVScriptTokenizer::TK_PUPPETSYNC:
			return true;
		default:
			return false;
	}
}

// The result ends up in the rpc_mode of a member or function. "slave" and "puppet" are two words
// for one mode, and so are "sync" and "remotesync". Zero means no keyword and is also the value
// pending_rpc_mode is reset to.
int rpc_mode_of(OVScriptTokenizer::Token p_token) {
	switch (p_token) {
		case OVScriptTokenizer::TK_REMOTE:
			return 1;
		case OVScriptTokenizer::TK_MASTER:
			return 2;
		case OVScriptTokenizer::TK_PUPPET:
		case OVScriptTokenizer::TK_SLAVE:
			return 3;
		case OVScriptTokenizer::TK_SYNC:
		case OVScriptTokenizer::TK_REMOTESYNC:
			return 4;
		case OVScriptTokenizer::TK_MASTERSYNC:
			return 5;
		case OVScriptTokenizer::TK_PUPPETSYNC:
			return 6;
		default:
			return 0;
	}
}

// The number of a range hint bound, with an optional leading minus.
bool read_number(OVScriptTokenizer *p_tk, String &r_text) {
	bool negative = false;
	// The tokenizer delivers "-5" as a minus and a number, so the sign is taken separately and
	// applied to the value.
	if (p_tk->get_token() == OVScriptTokenizer::TK_OP_SUB) {
		negative = true;
		p_tk->advance();
	}
	// A minus may already have been consumed on this exit, so the caller has to report an error
	// and can't try another reading.
	if (p_tk->get_token() != OVScriptTokenizer::TK_CONSTANT || !p_tk->get_token_constant().is_num()) {
		return false;
	}
	double v = p_tk->get_token_constant();
	r_text = rtos(negative ? -v : v);
	p_tk->advance();
	return true;
}

} // namespace

bool OVScriptParser::_parse_export_hint(ClassNode *p_class) {
	// The current token follows "export(".
	PropertyInfo &current_export = pending_export.info;
	current_export = PropertyInfo();
	bool is_typed_array = false;
	String array_prefix;
	// Strips leading "Array," parts, which announce a typed array. A plain "export(Array)" has no
	// comma behind it and is handled as a built-in type below.
	while (tokenizer.get_token() == OVScriptTokenizer::TK_BUILT_IN_TYPE && tokenizer.get_token_type() == Variant::ARRAY && tokenizer.get_token(1) == OVScriptTokenizer::TK_COMMA) {
		// The first Array is the exported property itself and adds nothing to the prefix. Each
		// further one is a level of nesting and adds the array type's number and a colon.
		if (is_typed_array) {
			array_prefix += itos(Variant::ARRAY) + ":";
		}
		is_typed_array = true;
		tokenizer.advance(2);
	}
	auto expect_close = [&](const char *p_message) -> bool {
		// Tests for the closing parenthesis without consuming it; the shared code at the end of
		// the method does that for all hints.
		if (tokenizer.get_token() != OVScriptTokenizer::TK_PARENTHESIS_CLOSE) {
			_set_error(p_message);
			return false;
		}
		return true;
	};
	auto string_list = [&](const char *p_expect_string, const char *p_expect_close) -> bool {
		// "a", "b", ... up to the closing parenthesis
		while (true) {
			if (tokenizer.get_token() != OVScriptTokenizer::TK_CONSTANT || tokenizer.get_token_constant().get_type() != Variant::STRING) {
				_set_error(p_expect_string);
				return false;
			}
			// Joins the entries with commas, so "a", "b" gives the hint string "a,b".
			if (current_export.hint_string != "") {
				current_export.hint_string += ",";
			}
			current_export.hint_string += String(tokenizer.get_token_constant()).xml_escape();
			tokenizer.advance();
			if (tokenizer.get_token() == OVScriptTokenizer::TK_PARENTHESIS_CLOSE) {
				return true;
			}
			if (tokenizer.get_token() != OVScriptTokenizer::TK_COMMA) {
				_set_error(p_expect_close);
				return false;
			}
			tokenizer.advance();
		}
	};

	if (tokenizer.get_token() == OVScriptTokenizer::TK_BUILT_IN_TYPE) {
		const Variant::Type type = tokenizer.get_token_type();
		if (type == Variant::NIL) {
			_set_error("Can't export null type.");
			return false;
		}
		if (type == Variant::OBJECT) {
			_set_error("Can't export raw object type.");
			return false;
		}
		current_export.type = type;
		current_export.usage |= PROPERTY_USAGE_SCRIPT_VARIABLE;
		tokenizer.advance();
		if (tokenizer.get_token() == OVScriptTokenizer::TK_COMMA) {
			tokenizer.advance();
			const OVScriptTokenizer::Token t = tokenizer.get_token();
			// Empty unless the token is an identifier, so the comparisons below fail for numbers
			// and strings.
			const String word = t == OVScriptTokenizer::TK_IDENTIFIER ? String(tokenizer.get_token_identifier()) : String();
			switch (type) {
				case Variant::INT:
					if (word == "FLAGS") {
						tokenizer.advance();
						// "FLAGS" without names is still accepted: it warns once per process and
						// exports a plain integer without a hint.
						if (tokenizer.get_token() == OVScriptTokenizer::TK_PARENTHESIS_CLOSE) {
							static bool warned = false;
							if (!warned) {
								warned = true;
								WARN_PRINT("This method has been deprecated and will be removed in the future");
							}
							break;
						}
						if (tokenizer.get_token() != OVScriptTokenizer::TK_COMMA) {
							_set_error("Expected \",\" in the bit flags hint.");
							return false;
						}
						current_export.hint = PROPERTY_HINT_FLAGS;
						tokenizer.advance();
						if (!string_list("Expected a string constant in the named bit flags hint.", "Expected \")\" or \",\" in the named bit flags hint.")) {
							return false;
						}
						break;
					}
					if (word == "LAYERS_2D_RENDER" || word == "LAYERS_2D_PHYSICS" || word == "LAYERS_3D_RENDER" || word == "LAYERS_3D_PHYSICS") {
						static const char *const MESSAGES[] = { "Expected \")\" in the layers 2D render hint.", "Expected \")\" in the layers 2D physics hint.", "Expected \")\" in the layers 3D render hint.", "Expected \")\" in the layers 3D physics hint." };
						const int index = word == "LAYERS_2D_RENDER" ? 0 : word == "LAYERS_2D_PHYSICS" ? 1
																	   : word == "LAYERS_3D_RENDER"	   ? 2
																									   : 3;
						// Adds an offset to the first of four hints, so these must stay
						// consecutive in the engine's enum, in the order 2D render, 2D physics, 3D
						// render, 3D physics.
						current_export.hint = PropertyHint(PROPERTY_HINT_LAYERS_2D_RENDER + index);
						tokenizer.advance();
						if (!expect_close(MESSAGES[index])) {
							return false;
						}
						break;
					}
					if (t == OVScriptTokenizer::TK_CONSTANT && tokenizer.get_token_constant().get_type() == Variant::STRING) {
						current_export.hint = PROPERTY_HINT_ENUM;
						if (!string_list("Expected a string constant in the enumeration hint.", "Expected \")\" or \",\" in the enumeration hint.")) {
							return false;
						}
						break;
					}
					// Integers take the easing and range hints of floating-point numbers as well.
					[[fallthrough]];
				case Variant::REAL: {
					if (word == "EASE") {
						current_export.hint = PROPERTY_HINT_EXP_EASING;
						tokenizer.advance();
						if (!expect_close("Expected \")\" in the hint.")) {
							return false;
						}
						break;
					}
					if (word == "EXP") {
						// "EXP" may stand alone or be followed by the same bounds as a plain
						// range.
						current_export.hint = PROPERTY_HINT_EXP_RANGE;
						tokenizer.advance();
						if (tokenizer.get_token() == OVScriptTokenizer::TK_PARENTHESIS_CLOSE) {
							break;
						}
						if (tokenizer.get_token() != OVScriptTokenizer::TK_COMMA) {
							_set_error("Expected \")\" or \",\" in the exponential range hint.");
							return false;
						}
						tokenizer.advance();
					} else {
						// Without a keyword a range is assumed, so an unknown word here is
						// reported as a missing range.
						current_export.hint = PROPERTY_HINT_RANGE;
					}
					String first;
					if (!read_number(tokenizer.base(), first)) {
						_set_error("Expected a range in the numeric hint.");
						return false;
					}
					if (tokenizer.get_token() == OVScriptTokenizer::TK_PARENTHESIS_CLOSE) {
						// A single number is the upper bound, with 0 as the lower: "export(int,
						// 10)" gives "0,10".
						current_export.hint_string = "0," + first;
						break;
					}
					if (tokenizer.get_token() != OVScriptTokenizer::TK_COMMA) {
						_set_error("Expected \",\" or \")\" in the numeric range hint.");
						return false;
					}
					tokenizer.advance();
					String second;
					if (!read_number(tokenizer.base(), second)) {
						_set_error("Expected a number as upper bound in the numeric range hint.");
						return false;
					}
					// Two numbers are the bounds, and a third is the step: -1, 1 and 0.1 end up as
					// "-1,1,0.1".
					current_export.hint_string = first + "," + second;
					if (tokenizer.get_token() == OVScriptTokenizer::TK_PARENTHESIS_CLOSE) {
						break;
					}
					if (tokenizer.get_token() != OVScriptTokenizer::TK_COMMA) {
						_set_error("Expected \",\" or \")\" in the numeric range hint.");
						return false;
					}
					tokenizer.advance();
					String step;
					if (!read_number(tokenizer.base(), step)) {
						_set_error("Expected a number as step in the numeric range hint.");
						return false;
					}
					current_export.hint_string += "," + step;
					if (!expect_close("Expected \")\" in the hint.")) {
						return false;
					}
				} break;
				case Variant::STRING:
					if (t == OVScriptTokenizer::TK_CONSTANT && tokenizer.get_token_constant().get_type() == Variant::STRING) {
						current_export.hint = PROPERTY_HINT_ENUM;
						if (!string_list("Expected a string constant in the enumeration hint.", "Expected \")\" or \",\" in the enumeration hint.")) {
							return false;
						}
						break;
					}
					if (word == "DIR") {
						tokenizer.advance();
						if (tokenizer.get_token() == OVScriptTokenizer::TK_PARENTHESIS_CLOSE) {
							current_export.hint = PROPERTY_HINT_DIR;
						} else if (tokenizer.get_token() == OVScriptTokenizer::TK_COMMA) {
							tokenizer.advance();
							if (tokenizer.get_token() != OVScriptTokenizer::TK_IDENTIFIER || String(tokenizer.get_token_identifier()) != "GLOBAL") {
								_set_error("Expected \"GLOBAL\" after comma in the directory hint.");
								return false;
							}
							// Access outside the project is reserved for tool scripts. The flag is
							// set when the "tool" keyword is read, so the keyword must come before
							// the export.
							if (!p_class->tool) {
								_set_error("Global filesystem hints may only be used in tool scripts.");
								return false;
							}
							current_export.hint = PROPERTY_HINT_GLOBAL_DIR;
							tokenizer.advance();
							if (!expect_close("Expected \")\" in the hint.")) {
								return false;
							}
						} else {
							_set_error("Expected \")\" or \",\" in the hint.");
							return false;
						}
						break;
					}
					if (word == "FILE") {
						// The hint for project files, replaced further down if "GLOBAL" follows.
						// The accepted forms are FILE alone, FILE with a filter, FILE with GLOBAL,
						// and FILE with GLOBAL and a filter.
						current_export.hint = PROPERTY_HINT_FILE;
						tokenizer.advance();
						if (tokenizer.get_token() == OVScriptTokenizer::TK_COMMA) {
							tokenizer.advance();
							if (tokenizer.get_token() == OVScriptTokenizer::TK_IDENTIFIER && String(tokenizer.get_token_identifier()) == "GLOBAL") {
								if (!p_class->tool) {
									_set_error("Global filesystem hints may only be used in tool scripts.");
									return false;
								}
								current_export.hint = PROPERTY_HINT_GLOBAL_FILE;
								tokenizer.advance();
								if (tokenizer.get_token() == OVScriptTokenizer::TK_PARENTHESIS_CLOSE) {
									break;
								}
								if (tokenizer.get_token() != OVScriptTokenizer::TK_COMMA) {
									_set_error("Expected \")\" or \",\" in the hint.");
									return false;
								}
								tokenizer.advance();
								if (tokenizer.get_token() != OVScriptTokenizer::TK_CONSTANT || tokenizer.get_token_constant().get_type() != Variant::STRING) {
									_set_error("Expected string constant with filter.");
									return false;
								}
							} else if (tokenizer.get_token() != OVScriptTokenizer::TK_CONSTANT || tokenizer.get_token_constant().get_type() != Variant::STRING) {
								_set_error("Expected \"GLOBAL\" or string constant with filter.");
								return false;
							}
							// Both branches above arrive here with the filter string as the
							// current token.
							current_export.hint_string = tokenizer.get_token_constant();
							tokenizer.advance();
						}
						if (!expect_close("Expected \")\" in the hint.")) {
							return false;
						}
						break;
					}
					if (word == "MULTILINE") {
						current_export.hint = PROPERTY_HINT_MULTILINE_TEXT;
						tokenizer.advance();
						if (!expect_close("Expected \")\" in the hint.")) {
							return false;
						}
						break;
					}
					_set_error("Expected \")\" or \",\" in the hint.");
					return false;
				case Variant::COLOR:
					// "RGBA" is accepted but sets no hint.
					if (word == "RGB") {
						current_export.hint = PROPERTY_HINT_COLOR_NO_ALPHA;
					} else if (word != "RGBA") {
						_set_error("Color type hint expects RGB or RGBA as hints.");
						return false;
					}
					tokenizer.advance();
					if (!expect_close("Expected \")\" in the hint.")) {
						return false;
					}
					break;
				default:
					_set_error("Type \"" + Variant::get_type_name(type) + "\" can't take hints.");
					return false;
			}
		}
	} else {
		// A resource class or a named enum, as a constant expression.
		parenthesis++;
		// A named enum folds to its dictionary here, while the name of a native class is no
		// constant and comes back as an identifier. The code below tells the two apart by that.
		Node *subexpr = _parse_and_reduce_expression(p_class, true, true);
		parenthesis--;
		if (!subexpr) {
			return false;
		}
		Node *resolved = subexpr;
		if (subexpr->type == Node::TYPE_IDENTIFIER) {
			const StringName cls = static_cast<IdentifierNode *>(subexpr)->name;
			if (ClassDB::class_exists(cls)) {
				// Of the native classes only resources can be exported.
				if (!ClassDB::is_parent_class(cls, "Resource")) {
					_set_error("The export hint isn't a resource type.");
					return false;
				}
				current_export.type = Variant::OBJECT;
				current_export.hint = PROPERTY_HINT_RESOURCE_TYPE;
				current_export.hint_string = cls;
				current_export.usage |= PROPERTY_USAGE_SCRIPT_VARIABLE;
				// Marks the hint as settled, so the enum handling is skipped.
				resolved = nullptr;
			}
		}
		if (resolved) {
			if (resolved->type != Node::TYPE_CONSTANT) {
				_set_error("Expected a constant expression.");
				return false;
			}
			const Variant &v = constant_value(resolved);
			// A named enum is a dictionary constant, so the constant found must be one. The
			// property itself becomes an integer.
			if (v.get_type() != Variant::DICTIONARY) {
				_set_error("Expected type for export.");
				return false;
			}
			const Dictionary d = v;
			current_export.type = Variant::INT;
			current_export.hint = PROPERTY_HINT_ENUM;
			current_export.usage |= PROPERTY_USAGE_SCRIPT_VARIABLE;
			bool flags = false;
			if (tokenizer.get_token() == OVScriptTokenizer::TK_COMMA) {
				tokenizer.advance();
				if (tokenizer.get_token() != OVScriptTokenizer::TK_IDENTIFIER || String(tokenizer.get_token_identifier()) != "FLAGS") {
					_set_error("Expected \"FLAGS\" after comma.");
					return false;
				}
				flags = true;
				current_export.hint = PROPERTY_HINT_FLAGS;
				tokenizer.advance();
			}
			const Array keys = d.keys();
			for (int i = 0; i < keys.size(); i++) {
				// Entries with other values are left out, since a dictionary constant that isn't
				// an enum can get here too.
				if (d[keys[i]].get_type() != Variant::INT) {
					continue;
				}
				if (current_export.hint_string != "") {
					current_export.hint_string += ",";
				}
				// Makes the names readable: keys FIRE = 0 and ICE = 1 give "Fire:0,Ice:1". With
				// "FLAGS" the values are left out, which gives "Fire,Ice".
				current_export.hint_string += String(keys[i]).camelcase_to_underscore(true).capitalize().xml_escape();
				if (!flags) {
					current_export.hint_string += ":" + String(d[keys[i]]);
				}
			}
		}
	}
	if (tokenizer.get_token() != OVScriptTokenizer::TK_PARENTHESIS_CLOSE) {
		_set_error("Expected \")\" or \",\" after the export hint.");
		return false;
	}
	tokenizer.advance();
	if (is_typed_array) {
		// Encodes the element as its type number, an optional slash with the hint number, a colon
		// and the hint string, behind the prefix for nested arrays. It has to be built before type
		// and hint are overwritten with those of the array.
		String hint = array_prefix + itos(current_export.type);
		if (current_export.hint != PROPERTY_HINT_NONE) {
			hint += "/" + itos(current_export.hint);
		}
		hint += ":" + current_export.hint_string;
		current_export.type = Variant::ARRAY;
		current_export.hint = PropertyHint(24); // typed array: element type string
		current_export.hint_string = hint;
	}
	// The finished description waits in pending_export until _parse_member takes it.
	pending_export.pending = true;
	return true;
}

void OVScriptParser::_parse_member(ClassNode *p_class, bool p_onready) {
	// Both the RPC mode and the export description are taken and cleared first, so they apply to
	// this variable and can't reach the next one. The description is copied because its source is
	// reset.
	const int rpc_mode = pending_rpc_mode;
	pending_rpc_mode = 0;
	const bool exported = pending_export.pending;
	PropertyInfo export_info = pending_export.info;
	pending_export.pending = false;
	pending_export.info = PropertyInfo();

	tokenizer.advance();
	if (!tokenizer.is_token_literal(0, true)) {
		_set_error("Expected an identifier for the member variable name.");
		return;
	}
	ClassNode::Member member;
	member.identifier = tokenizer.get_token_literal();
	member.line = tokenizer.get_token_line();
	member.rpc_mode = rpc_mode;
	member.onready = p_onready;
	if (!_check_member_name(p_class, member.identifier, true)) {
		return;
	}
	tokenizer.advance();
	if (tokenizer.get_token() == OVScriptTokenizer::TK_COLON) {
		if (tokenizer.get_token(1) == OVScriptTokenizer::TK_OP_ASSIGN) {
			member.data_type.infer_type = true;
			tokenizer.advance();
		} else {
			tokenizer.advance();
			if (!_parse_type(member.data_type)) {
				_set_error("Expected a type for the class variable.");
				return;
			}
		}
	}
	// A hint sets a type, so type NIL means that "export" stood alone and the type must come from
	// the declaration or the value.
	const bool export_without_hint = exported && export_info.type == Variant::NIL;
	Node *initial = nullptr;
	if (tokenizer.get_token() == OVScriptTokenizer::TK_OP_ASSIGN) {
		tokenizer.advance();
		const int line = tokenizer.get_token_line();
		BlockNode *saved = current_block;
		// The initializer is parsed in the block in which it will run, so names are looked up from
		// there.
		current_block = p_onready ? p_class->ready : p_class->initializer;
		// For exported variables, class constants are replaced by their values, so that a default
		// built from them can be recorded below.
		initial = _parse_and_reduce_expression(p_class, false, exported, false);
		current_block = saved;
		if (!initial) {
			return;
		}
		if (!p_onready && initial->type == Node::TYPE_OPERATOR) {
			const OperatorNode *op = static_cast<const OperatorNode *>(initial);
			// Recognises the tree of "get_node(...)" on self. "$Path" is built with the same
			// layout, so it is caught too. Plain initializers run at construction, before the node
			// has its children, whereas "onready" ones wait for the ready step.
			if (op->op == OperatorNode::OP_CALL && op->arguments.size() >= 2 && op->arguments[0]->type == Node::TYPE_SELF && op->arguments[1]->type == Node::TYPE_IDENTIFIER && static_cast<const IdentifierNode *>(op->arguments[1])->name == "get_node") {
				_set_error("Use \"onready var " + String(member.identifier) + " = get_node(...)\" instead.", line);
				return;
			}
		}
		// Only a constant can be recorded as the default value. Other initializers still run, but
		// leave default_value unset.
		if (is_constant(initial)) {
			member.default_value = constant_value(initial);
		}
	} else if (member.data_type.has_type) {
		// A typed variable without an initializer starts at its type's default. An untyped one
		// gets no assignment at all, and initial stays null.
		initial = _type_default_value(member.data_type, member.line);
	}
	if (initial) {
		IdentifierNode *id = alloc_node<IdentifierNode>();
		id->name = member.identifier;
		id->line = member.line;
		OperatorNode *op = alloc_node<OperatorNode>();
		// Built directly and not passed to _reduce_expression. The separate operator sets the
		// first assignment of a member apart from an ordinary one.
		op->op = OperatorNode::OP_INIT_ASSIGN;
		op->line = member.line;
		op->arguments.push_back(id);
		op->arguments.push_back(initial);
		member.expression = initial;
		member.initial_assignment = op;
		(p_onready ? p_class->ready : p_class->initializer)->statements.push_back(op);
	}

	if (exported) {
		if (export_without_hint) {
			if (member.data_type.has_type) {
				if (member.data_type.kind == DataType::BUILTIN) {
					export_info.type = member.data_type.builtin_type;
				} else if (member.data_type.kind == DataType::NATIVE || member.data_type.kind == DataType::UNRESOLVED) {
					const StringName cls = member.data_type.native_type;
					// A class type is known by name only at this stage. It must be a native
					// resource class; a script class or a dotted name isn't in the class database
					// and is refused.
					if (!ClassDB::class_exists(cls) || !ClassDB::is_parent_class(cls, "Resource")) {
						_set_error("Invalid export type. Only built-in and native resource types can be exported.", member.line);
						return;
					}
					export_info.type = Variant::OBJECT;
					export_info.hint = PROPERTY_HINT_RESOURCE_TYPE;
					export_info.hint_string = cls;
				}
			} else {
				// Also covers a variable without any initializer, as is_constant(nullptr) is
				// false. Variables declared with ":=" come this way too, since their type has not
				// been inferred yet.
				if (!is_constant(initial)) {
					_set_error("Type-less export needs a constant expression assigned to infer type.", member.line);
					return;
				}
				const Variant &v = constant_value(initial);
				if (v.get_type() == Variant::NIL) {
					_set_error("Can't accept a null constant expression for inferring export type.", member.line);
					return;
				}
				if (v.get_type() == Variant::OBJECT) {
					Object *obj = v;
					if (!obj || !obj->is_class("Resource")) {
						_set_error("The exported constant isn't a type or resource.", member.line);
						return;
					}
					export_info.type = Variant::OBJECT;
					export_info.hint = PROPERTY_HINT_RESOURCE_TYPE;
					// The object's actual class becomes the accepted resource type.
					export_info.hint_string = obj->get_class();
				} else {
					export_info.type = v.get_type();
				}
			}
		}
		export_info.name = member.identifier;
		export_info.usage |= PROPERTY_USAGE_SCRIPT_VARIABLE;
		member._export = export_info;
		// The default-value record is the shared value itself; the initializer above
		// still makes a fresh container per instance.
	}

	if (tokenizer.get_token() == OVScriptTokenizer::TK_SETGET) {
		tokenizer.advance();
		// Three forms are possible: "setget s", "setget s, g" and "setget , g". A leading comma
		// means that there is no setter.
		if (tokenizer.get_token() != OVScriptTokenizer::TK_COMMA) {
			if (!tokenizer.is_token_literal()) {
				_set_error("Expected an identifier for the setter function after \"setget\".");
				return;
			}
			member.setter = tokenizer.get_token_literal();
			tokenizer.advance();
		}
		if (tokenizer.get_token() == OVScriptTokenizer::TK_COMMA) {
			tokenizer.advance();
			if (!tokenizer.is_token_literal()) {
				_set_error("Expected an identifier for the getter function after \",\".");
				return;
			}
			member.getter = tokenizer.get_token_literal();
			tokenizer.advance();
		}
	}
	// Stored last, so a declaration that failed on the way leaves no half-filled member behind.
	p_class->variables.push_back(member);
	if (!_end_statement()) {
		_set_error("Expected end of statement (\"var\").");
	}
}

// Stores the mode and moves to the "var" or "func" behind the keyword. The mode waits in
// pending_rpc_mode until _parse_member or _parse_function takes it.
void OVScriptParser::_parse_rpc_keyword() {
	const OVScriptTokenizer::Token t = tokenizer.get_token();
	pending_rpc_mode = rpc_mode_of(t);
	const OVScriptTokenizer::Token next = tokenizer.get_token(1);
	if (pending_export.pending) {
		// An export applies to variables, so "func" is excluded once one is pending.
		if (next != OVScriptTokenizer::TK_VAR) {
			_set_error("Expected \"var\".");
			return;
		}
	} else if (next != OVScriptTokenizer::TK_VAR && next != OVScriptTokenizer::TK_FUNC) {
		_set_error("Expected \"var\" or \"func\".");
		return;
	}
	tokenizer.advance();
}

// Reads declarations for the main class and for inner ones. It ends when the indentation falls
// below the level at entry, at the end of the file, or on an error. The methods it calls return
// nothing, so error_set is tested on each round.
void OVScriptParser::_parse_class(ClassNode *p_class) {
	const int indent_level = tab_level.back();
	while (true) {
		if (error_set) {
			return;
		}
		// The last function or class inside this one may have popped several levels. If this
		// class's level is gone too, the cursor is already at the declaration behind it.
		if (tab_level.back() < indent_level) {
			return;
		}
		const OVScriptTokenizer::Token t = tokenizer.get_token();
		switch (t) {
			case OVScriptTokenizer::TK_CURSOR:
				tokenizer.advance();
				break;
			case OVScriptTokenizer::TK_EOF:
				p_class->end_line = tokenizer.get_token_line();
				return;
			case OVScriptTokenizer::TK_ERROR:
				return;
			case OVScriptTokenizer::TK_NEWLINE:
				// At this point the innermost level is that of the class, so a line further to the
				// left ends the class.
				if (!_parse_newline()) {
					if (!error_set) {
						p_class->end_line = tokenizer.get_token_line();
					}
					return;
				}
				break;
			case OVScriptTokenizer::TK_CONSTANT:
				if (tokenizer.get_token_constant().get_type() == Variant::STRING) {
					tokenizer.advance(); // a free-standing text
					break;
				}
				_set_error("Unexpected constant of type: " + Variant::get_type_name(tokenizer.get_token_constant().get_type()));
				return;
			case OVScriptTokenizer::TK_EXTENDS:
				_parse_extends(p_class);
				if (error_set) {
					return;
				}
				if (!_end_statement()) {
					_set_error("Expected end of statement after \"extends\".");
					return;
				}
				break;
			case OVScriptTokenizer::TK_CLASS_NAME:
				_parse_class_name(p_class);
				if (error_set) {
					return;
				}
				if (!_end_statement()) {
					_set_error("Expected end of statement after \"class_name\".");
					return;
				}
				break;
			case OVScriptTokenizer::TK_TOOL:
				if (p_class->tool) {
					_set_error("The \"tool\" keyword can only be present once per script.");
					return;
				}
				p_class->tool = true;
				tokenizer.advance();
				// No end of statement is demanded here, so "tool" and another declaration may
				// share a line.
				break;
			case OVScriptTokenizer::TK_CLASS:
				_parse_inner_class(p_class);
				break;
			case OVScriptTokenizer::TK_STATIC:
				tokenizer.advance();
				if (tokenizer.get_token() != OVScriptTokenizer::TK_FUNC) {
					_set_error("Expected \"func\".");
					return;
				}
				_parse_function(p_class, true);
				break;
			case OVScriptTokenizer::TK_FUNC:
				_parse_function(p_class, false);
				break;
			case OVScriptTokenizer::TK_EXPORT: {
				tokenizer.advance();
				// Set here for a bare "export" and once more by the hint parser. The flag survives
				// the following rounds of the loop until a "var" is reached, so "onready" or an
				// RPC keyword may stand in between.
				pending_export.pending = true;
				pending_export.info = PropertyInfo();
				if (tokenizer.get_token() == OVScriptTokenizer::TK_PARENTHESIS_OPEN) {
					tokenizer.advance();
					if (!_parse_export_hint(p_class)) {
						return;
					}
				}
				const OVScriptTokenizer::Token n = tokenizer.get_token();
				if (n != OVScriptTokenizer::TK_VAR && n != OVScriptTokenizer::TK_ONREADY && !is_rpc_keyword(n)) {
					_set_error("Expected \"var\", \"onready\", \"remote\", \"master\", \"puppet\", \"sync\", \"remotesync\", \"mastersync\", \"puppetsync\".");
					return;
				}
			} break;
			case OVScriptTokenizer::TK_ONREADY:
				tokenizer.advance();
				if (is_rpc_keyword(tokenizer.get_token())) {
					_parse_rpc_keyword();
					if (error_set) {
						return;
					}
				}
				// Tested again after the RPC keyword, because _parse_rpc_keyword also accepts
				// "func", which can't follow "onready".
				if (tokenizer.get_token() != OVScriptTokenizer::TK_VAR) {
					_set_error("Expected \"var\".");
					return;
				}
				_parse_member(p_class, true);
				break;
			case OVScriptTokenizer::TK_VAR:
				_parse_member(p_class, false);
				break;
			case OVScriptTokenizer::TK_CONST:
				_parse_constant(p_class);
				break;
			case OVScriptTokenizer::TK_ENUM:
				_parse_enum(p_class);
				break;
			case OVScriptTokenizer::TK_SIGNAL:
				_parse_signal(p_class);
				break;
			default:
				if (is_rpc_keyword(t)) {
					_parse_rpc_keyword();
					break;
				}
				_set_error(String("Unexpected token: ") + OVScriptTokenizer::get_token_name(t) + ":" + (t == OVScriptTokenizer::TK_IDENTIFIER ? String(tokenizer.get_token_identifier()) : String()));
				return;
		}
	}
}

// ---------------------------------------------------------------------------
// Entry points

Error OVScriptParser::_parse(const String &p_base_path) {
	// Common to both entry points. The caller must have run clear() and attached a tokenizer
	// first.
	base_path = p_base_path;
	char here;
	// The reference point for the stack budget in _enter_nesting. It must be taken in this frame,
	// above the recursion it measures.
	stack_base = uintptr_t(&here);
	ClassNode *main_class = alloc_node<ClassNode>();
	main_class->initializer = alloc_node<BlockNode>();
	main_class->initializer->parent_class = main_class;
	main_class->ready = alloc_node<BlockNode>();
	main_class->ready->parent_class = main_class;
	current_class = main_class;
	head = main_class;
	tab_level.clear();
	// The base level, which matches unindented lines and is not popped by them.
	tab_level.push_back(0);

	_parse_class(main_class);

	if (tokenizer.get_token() == OVScriptTokenizer::TK_ERROR) {
		// A tokenizer error outranks what the parser made of it. Clearing the flag lets _set_error
		// replace the message that was kept first.
		error_set = false;
		_set_error("Parse error: " + tokenizer.get_token_error());
	}
	if (error_set) {
		return ERR_PARSE_ERROR;
	}
	// The paths were collected while reading the file, so the inheritance and type passes aren't
	// needed for a dependency list.
	if (dependencies_only) {
		return OK;
	}
	// The passes build on each other: base classes are settled first, then the types of
	// class-level declarations, then the code in the blocks. Each runs only if the one before it
	// set no error.
	_determine_inheritance(main_class);
	if (error_set) {
		return ERR_PARSE_ERROR;
	}
	// Reading the file has moved these markers, so they are reset before the type passes start.
	current_class = main_class;
	current_function = nullptr;
	current_block = nullptr;
	_check_class_level_types(main_class);
	if (error_set) {
		return ERR_PARSE_ERROR;
	}
	_check_class_blocks_types(main_class);
	if (error_set) {
		return ERR_PARSE_ERROR;
	}
	return OK;
}

Error OVScriptParser::parse(const String &p_code, const String &p_base_path, bool p_just_validate, const String &p_self_path, bool p_for_completion, bool p_dependencies_only) {
	// Destroys the tree of the previous parse, so pointers into it are invalid from here on. It
	// also resets the mode flags, which is why they are set after this call.
	clear();
	self_path = p_self_path;
	OVScriptTokenizerText *tt = memnew(OVScriptTokenizerText);
	tt->set_code(p_code);
	validating = p_just_validate;
	for_completion = p_for_completion;
	dependencies_only = p_dependencies_only;
	tokenizer.set(tt, tt);
	const Error ret = _parse(p_base_path);
	memdelete(tt);
	// The tokenizer object was just deleted; dropping the pointers keeps a later token access from
	// reaching freed memory.
	tokenizer.set(nullptr, nullptr);
	return ret;
}

Error OVScriptParser::parse_bytecode(const Vector<uint8_t> &p_bytecode, const String &p_base_path, const String &p_self_path) {
	// Resets validating and dependencies_only to false, and nothing sets them afterwards. A
	// compiled script is therefore parsed in full, and its preloads are really loaded.
	clear();
	self_path = p_self_path;
	OVScriptTokenizerBuffer *tb = memnew(OVScriptTokenizerBuffer);
	const Error load_error = tb->set_code_buffer(p_bytecode);
	if (load_error != OK) {
		memdelete(tb);
		// Written directly, because _set_error would ask the tokenizer for the position and none
		// is attached yet. The line stays 0.
		error = "Invalid compiled script.";
		error_set = true;
		return load_error;
	}
	tokenizer.set(tb, nullptr);
	const Error ret = _parse(p_base_path);
	memdelete(tb);
	tokenizer.set(nullptr, nullptr);
	return ret;
}

// A block of raw memory from which nodes are cut one after another. The chunks form a list, newest
// first, and are freed together in clear().
struct OVScriptParser::NodeChunk {
	enum {
		SIZE = 64 * 1024,
	};
	NodeChunk *prev = nullptr;
	// Aligned so that the first node of a chunk is placed correctly. Later nodes depend on the
	// sizes requested before them.
	alignas(16) uint8_t data[SIZE];
};

// Starts a new chunk and serves the request from its beginning. For 96 bytes, node_free moves to
// offset 96 and 65440 bytes remain. Whatever was left in the previous chunk is not used again.
// node_free advances by exactly p_size, so the size must already be a multiple of the alignment
// the nodes need.
void *OVScriptParser::_alloc_node_memory_slow(size_t p_size) {
	// A request larger than a chunk could not be met by any new one, so it stops the program
	// instead of writing past the end.
	CRASH_COND(p_size > NodeChunk::SIZE);
	NodeChunk *chunk = memnew(NodeChunk);
	chunk->prev = node_chunks;
	node_chunks = chunk;
	node_free = chunk->data + p_size;
	node_end = chunk->data + NodeChunk::SIZE;
	return chunk->data;
}

void OVScriptParser::clear() {
	// Nodes live in chunk memory and can't be deleted one by one, so their destructors are called
	// by hand to release what they own. This must come before the chunks are freed, and the next
	// pointer has to be read before its node is destroyed.
	while (list) {
		Node *n = list;
		list = n->next;
		n->~Node();
	}
	while (node_chunks) {
		NodeChunk *chunk = node_chunks;
		node_chunks = chunk->prev;
		memdelete(chunk);
	}
	// With no chunk left, empty bounds keep the next allocation from using freed memory.
	node_free = nullptr;
	node_end = nullptr;
	head = nullptr;
	list = nullptr;
	error_set = false;
	error = "";
	error_line = 0;
	error_column = 0;
	current_class = nullptr;
	current_function = nullptr;
	current_block = nullptr;
	parenthesis = 0;
	nesting = 0;
	tab_level.clear();
	pending_newline = -1;
	single_line_block = false;
	dependencies.clear();
	pending_rpc_mode = 0;
	pending_export = PendingExport();
	validating = false;
	for_completion = false;
	dependencies_only = false;
}

OVScriptParser::~OVScriptParser() {
	// Frees the tree along with the parser, so code that still uses the nodes must keep the parser
	// alive.
	clear();
}
