#pragma once

// The parse tree of one script and the parser that builds it.
//
// The parser reads tokens through the OVScriptTokenizer interface (text or compiled
// stream), builds one ClassNode per class with its functions, blocks, statements and
// expressions, and folds constant sub-expressions as it goes. Every node is also
// threaded on one list (Node::next) so clear() frees the tree without recursing:
// trees from hostile scripts may be deep.
//
// Nesting is bounded (MAX_NESTING for blocks, parentheses and containers, and
// MAX_EXPRESSION_DEPTH for the operator tree of one expression after folding) so a
// script of 10,000 nested brackets gets an error instead of exhausting the stack,
// here or later in the compiler, which walks the same tree recursively.
//
// The type pass. After a successful parse (not for dependencies only), every
// class's base is resolved (base_type), declared types are resolved, each
// expression node is left with its static type (get_datatype), type errors are
// reported like syntax errors, a value stored into a typed variable that needs an
// implicit conversion between built-in types is wrapped in a convert() call, and
// each `match` gets its compiled branch conditions. Untyped code stays untyped:
// only what is known for certain is an error.
//
// Folded containers. An Array or Dictionary literal whose elements are all constant
// folds into one ConstantNode holding the container. Handing that one value out on
// every evaluation would make every evaluation share (and mutate) the same storage,
// so such constants carry `fresh_copy`: whoever evaluates a ConstantNode with
// fresh_copy set must produce a deep duplicate of `value` each time (the compiler
// emits a constant plus a deep-duplicate step). The flag is set on every constant
// produced by folding whose value is an Array or Dictionary (literals, `Array()` and
// `Dictionary()`, operators and indexing on containers, defaults of typed `Array` /
// `Dictionary` variables, default arguments). It is cleared where the shared value is
// meant: `const` declarations (their value is the class constant itself and stays
// shared, also where the constant is referenced by name), `match` patterns (compared,
// never handed out) and the default-value records of exported members.

#include "core/list.h"
#include "core/map.h"
#include "core/reference.h"
#include "core/script_language.h"
#include "core/string_name.h"
#include "core/ustring.h"
#include "core/variant.h"
#include "core/vector.h"
#include "modules/ovscript/ovscript_functions.h"
#include "modules/ovscript/ovscript_tokenizer.h"

#include <vector>

class Script;

class OVScriptParser {
public:
	enum {
		MAX_NESTING = 512,
		MAX_EXPRESSION_DEPTH = 2048,
		MAX_STACK_BYTES = 1 << 20,
		// The type pass walks expression trees as deep as MAX_EXPRESSION_DEPTH.
		MAX_CHECK_STACK_BYTES = 4 << 20,
	};

	struct ClassNode;

	struct DataType {
		enum Kind {
			BUILTIN,
			NATIVE,
			SCRIPT,
			OVSCRIPT,
			CLASS,
			UNRESOLVED
		};
		Kind kind = UNRESOLVED;
		bool has_type = false;
		bool is_constant = false;
		bool is_meta_type = false;
		bool infer_type = false;
		bool may_yield = false;

		Variant::Type builtin_type = Variant::NIL;
		StringName native_type;
		Ref<Script> script_type;
		ClassNode *class_type = nullptr;

		// The type of a value of built-in type p_type.
		static DataType builtin(Variant::Type p_type);

		String to_string() const;
		bool operator==(const DataType &p_other) const;
		bool operator!=(const DataType &p_other) const { return !(*this == p_other); }
	};

	struct Node {
		enum Type {
			TYPE_CLASS,
			TYPE_FUNCTION,
			TYPE_BUILT_IN_FUNCTION,
			TYPE_BLOCK,
			TYPE_IDENTIFIER,
			TYPE_TYPE,
			TYPE_CONSTANT,
			TYPE_ARRAY,
			TYPE_DICTIONARY,
			TYPE_SELF,
			TYPE_OPERATOR,
			TYPE_CONTROL_FLOW,
			TYPE_LOCAL_VAR,
			TYPE_CAST,
			TYPE_ASSERT,
			TYPE_BREAKPOINT,
			TYPE_NEWLINE,
		};

		Node *next = nullptr;
		int line = 0;
		int column = 0;
		Type type = TYPE_NEWLINE;
		// Height of the expression tree below this node (0 for leaves).
		int depth = 0;

		virtual DataType get_datatype() const { return DataType(); }
		virtual void set_datatype(const DataType &p_datatype) {}
		virtual ~Node() {}
	};

	struct FunctionNode;
	struct BlockNode;
	struct ConstantNode;
	struct LocalVarNode;
	struct OperatorNode;

	struct ClassNode : public Node {
		bool tool = false;
		StringName name;
		bool classname_used = false;
		String icon_path;
		bool extends_used = false;
		StringName extends_file;
		Vector<StringName> extends_class;
		DataType base_type;

		struct Member {
			PropertyInfo _export;
			Variant default_value;
			StringName identifier;
			DataType data_type;
			StringName setter;
			StringName getter;
			int line = 0;
			Node *expression = nullptr;
			OperatorNode *initial_assignment = nullptr;
			int rpc_mode = 0;
			int usages = 0;
			bool onready = false;
		};

		struct Constant {
			Node *expression = nullptr;
			DataType type;
		};

		struct Signal {
			StringName name;
			Vector<StringName> arguments;
			int emissions = 0;
			int line = 0;
		};

		Vector<ClassNode *> subclasses;
		Vector<Member> variables;
		Map<StringName, Constant> constants;
		Vector<FunctionNode *> functions;
		Vector<FunctionNode *> static_functions;
		// Both lists by name: classes may hold thousands of functions.
		Map<StringName, FunctionNode *> function_index;
		Vector<Signal> _signals;
		BlockNode *initializer = nullptr;
		BlockNode *ready = nullptr;
		ClassNode *owner = nullptr;
		int end_line = 0;

		ClassNode() { type = TYPE_CLASS; }
		DataType get_datatype() const override;
	};

	struct FunctionNode : public Node {
		bool _static = false;
		int rpc_mode = 0;
		bool has_yield = false;
		bool has_unreachable_code = false;
		StringName name;
		DataType return_type;
		Vector<StringName> arguments;
		Vector<DataType> argument_types;
		Vector<Node *> default_values;
		BlockNode *body = nullptr;
		// The arguments of `_init(...).(args)`, the base constructor's.
		Vector<Node *> parent_init_arguments;
		bool has_parent_init = false;

		FunctionNode() { type = TYPE_FUNCTION; }
		DataType get_datatype() const override { return return_type; }
		void set_datatype(const DataType &p_datatype) override { return_type = p_datatype; }
	};

	struct BlockNode : public Node {
		ClassNode *parent_class = nullptr;
		BlockNode *parent_block = nullptr;
		List<Node *> statements;
		Map<StringName, LocalVarNode *> variables;
		bool has_return = false;
		bool can_break = false;
		bool can_continue = false;
		int end_line = 0;
		Node *if_condition = nullptr; // the condition, for the block of an `if`
		List<BlockNode *> sub_blocks;

		BlockNode() { type = TYPE_BLOCK; }
	};

	struct TypeNode : public Node {
		Variant::Type vtype = Variant::NIL;
		TypeNode() { type = TYPE_TYPE; }
	};

	struct BuiltInFunctionNode : public Node {
		OVScriptFunctions::Function function = OVScriptFunctions::FUNC_MAX;
		BuiltInFunctionNode() { type = TYPE_BUILT_IN_FUNCTION; }
	};

	struct IdentifierNode : public Node {
		StringName name;
		BlockNode *declared_block = nullptr; // for locals
		DataType datatype;
		IdentifierNode() { type = TYPE_IDENTIFIER; }
		DataType get_datatype() const override { return datatype; }
		void set_datatype(const DataType &p_datatype) override { datatype = p_datatype; }
	};

	struct LocalVarNode : public Node {
		StringName name;
		Node *assign = nullptr;
		OperatorNode *assign_op = nullptr;
		int assignments = 0;
		int usages = 0;
		DataType datatype;
		LocalVarNode() { type = TYPE_LOCAL_VAR; }
		DataType get_datatype() const override { return datatype; }
		void set_datatype(const DataType &p_datatype) override { datatype = p_datatype; }
	};

	struct ConstantNode : public Node {
		Variant value;
		DataType datatype;
		// Evaluations must each get a deep duplicate of value (see the file comment).
		bool fresh_copy = false;
		ConstantNode() { type = TYPE_CONSTANT; }
		DataType get_datatype() const override { return datatype; }
		void set_datatype(const DataType &p_datatype) override { datatype = p_datatype; }
	};

	struct ArrayNode : public Node {
		Vector<Node *> elements;
		DataType datatype;
		ArrayNode() {
			type = TYPE_ARRAY;
			datatype.has_type = true;
			datatype.kind = DataType::BUILTIN;
			datatype.builtin_type = Variant::ARRAY;
		}
		DataType get_datatype() const override { return datatype; }
		void set_datatype(const DataType &p_datatype) override { datatype = p_datatype; }
	};

	struct DictionaryNode : public Node {
		struct Pair {
			Node *key = nullptr;
			Node *value = nullptr;
		};
		Vector<Pair> elements;
		DataType datatype;
		DictionaryNode() {
			type = TYPE_DICTIONARY;
			datatype.has_type = true;
			datatype.kind = DataType::BUILTIN;
			datatype.builtin_type = Variant::DICTIONARY;
		}
		DataType get_datatype() const override { return datatype; }
		void set_datatype(const DataType &p_datatype) override { datatype = p_datatype; }
	};

	struct SelfNode : public Node {
		SelfNode() { type = TYPE_SELF; }
	};

	struct OperatorNode : public Node {
		enum Operator {
			OP_CALL,
			OP_PARENT_CALL,
			OP_YIELD,
			OP_IS,
			OP_IS_BUILTIN,
			OP_INDEX,
			OP_INDEX_NAMED,
			OP_NEG,
			OP_POS,
			OP_NOT,
			OP_BIT_INVERT,
			OP_IN,
			OP_EQUAL,
			OP_NOT_EQUAL,
			OP_LESS,
			OP_LESS_EQUAL,
			OP_GREATER,
			OP_GREATER_EQUAL,
			OP_AND,
			OP_OR,
			OP_ADD,
			OP_SUB,
			OP_MUL,
			OP_DIV,
			OP_MOD,
			OP_SHIFT_LEFT,
			OP_SHIFT_RIGHT,
			OP_INIT_ASSIGN,
			OP_ASSIGN,
			OP_ASSIGN_ADD,
			OP_ASSIGN_SUB,
			OP_ASSIGN_MUL,
			OP_ASSIGN_DIV,
			OP_ASSIGN_MOD,
			OP_ASSIGN_SHIFT_LEFT,
			OP_ASSIGN_SHIFT_RIGHT,
			OP_ASSIGN_BIT_AND,
			OP_ASSIGN_BIT_OR,
			OP_ASSIGN_BIT_XOR,
			OP_BIT_AND,
			OP_BIT_OR,
			OP_BIT_XOR,
			OP_TERNARY_IF,
			OP_TERNARY_ELSE,
		};

		Operator op = OP_CALL;
		Vector<Node *> arguments;
		DataType datatype;
		OperatorNode() { type = TYPE_OPERATOR; }
		DataType get_datatype() const override { return datatype; }
		void set_datatype(const DataType &p_datatype) override { datatype = p_datatype; }
	};

	struct PatternNode : public Node {
		enum PatternType {
			PT_CONSTANT,
			PT_BIND,
			PT_DICTIONARY,
			PT_ARRAY,
			PT_IGNORE_REST,
			PT_WILDCARD
		};
		PatternType pt_type = PT_CONSTANT;
		Node *constant = nullptr;
		StringName bind;
		Map<ConstantNode *, PatternNode *> dictionary;
		Vector<PatternNode *> array;
	};

	struct PatternBranchNode : public Node {
		Vector<PatternNode *> patterns;
		BlockNode *body = nullptr;
	};

	struct MatchNode : public Node {
		Node *val_to_match = nullptr;
		Vector<PatternBranchNode *> branches;
		// Filled by the type pass: one entry per branch, in order. compiled_pattern is
		// a bool expression over the identifier "#match_value" (a local the compiler
		// declares in the block of the match and assigns val_to_match to before the
		// branches); body is the branch block, whose statements start with the
		// LocalVarNode and OP_ASSIGN of each binding of the branch.
		struct CompiledPatternBranch {
			Node *compiled_pattern = nullptr;
			BlockNode *body = nullptr;
		};
		Vector<CompiledPatternBranch> compiled_pattern_branches;
	};

	struct ControlFlowNode : public Node {
		enum CFType {
			CF_IF,
			CF_FOR,
			CF_WHILE,
			CF_BREAK,
			CF_CONTINUE,
			CF_RETURN,
			CF_MATCH
		};
		CFType cf_type = CF_IF;
		Vector<Node *> arguments;
		BlockNode *body = nullptr;
		BlockNode *body_else = nullptr;
		MatchNode *match = nullptr;
		ControlFlowNode *_else = nullptr; // for the tree's convenience; mirrors body_else
		ControlFlowNode() { type = TYPE_CONTROL_FLOW; }
	};

	struct CastNode : public Node {
		Node *source_node = nullptr;
		DataType cast_type;
		DataType return_type;
		CastNode() { type = TYPE_CAST; }
		DataType get_datatype() const override { return return_type; }
	};

	struct AssertNode : public Node {
		Node *condition = nullptr;
		Node *message = nullptr;
		AssertNode() { type = TYPE_ASSERT; }
	};

	struct BreakpointNode : public Node {
		BreakpointNode() { type = TYPE_BREAKPOINT; }
	};

	struct NewLineNode : public Node {
		NewLineNode() { type = TYPE_NEWLINE; }
	};

	// Resolves a `preload` path, and loads base and global class scripts. When
	// validating, only whether the file exists is asked (r_value stays null);
	// otherwise r_value receives the loaded resource. Returns false when the file is
	// missing or fails to load. Defaults to the resource loader; while null,
	// validation tests the file's existence and loading fails.
	static bool (*preload_resolver)(const String &p_path, bool p_validating, Variant &r_value);

	// The language's globals (engine constants, engine classes, singletons) and
	// named globals by name, for constant expressions. Defaults to the language
	// singleton's tables, or the engine's integer constants while there is none.
	static bool (*global_constant_resolver)(const StringName &p_name, Variant &r_value);

	// The Variant operator an operator node (or a compound assignment) applies.
	static bool get_variant_operator(OperatorNode::Operator p_op, Variant::Operator &r_op);

private:
	// The tokenizer being read. Source text (nearly every parse) goes through the
	// text tokenizer's inline getters by their qualified names, without a virtual
	// call per token query; compiled streams through the interface.
	class TokenSource {
		OVScriptTokenizer *any = nullptr;
		OVScriptTokenizerText *text = nullptr; // any, when it reads source text

	public:
		using Token = OVScriptTokenizer::Token;
		void set(OVScriptTokenizer *p_any, OVScriptTokenizerText *p_text) {
			any = p_any;
			text = p_text;
		}
		OVScriptTokenizer *base() const { return any; }

		_FORCE_INLINE_ const Variant &get_token_constant(int p_offset = 0) const { return text ? text->OVScriptTokenizerText::get_token_constant(p_offset) : any->get_token_constant(p_offset); }
		_FORCE_INLINE_ Token get_token(int p_offset = 0) const { return text ? text->OVScriptTokenizerText::get_token(p_offset) : any->get_token(p_offset); }
		_FORCE_INLINE_ StringName get_token_identifier(int p_offset = 0) const { return text ? text->OVScriptTokenizerText::get_token_identifier(p_offset) : any->get_token_identifier(p_offset); }
		_FORCE_INLINE_ OVScriptFunctions::Function get_token_built_in_func(int p_offset = 0) const { return text ? text->OVScriptTokenizerText::get_token_built_in_func(p_offset) : any->get_token_built_in_func(p_offset); }
		_FORCE_INLINE_ Variant::Type get_token_type(int p_offset = 0) const { return text ? text->OVScriptTokenizerText::get_token_type(p_offset) : any->get_token_type(p_offset); }
		_FORCE_INLINE_ int get_token_line(int p_offset = 0) const { return text ? text->OVScriptTokenizerText::get_token_line(p_offset) : any->get_token_line(p_offset); }
		_FORCE_INLINE_ int get_token_column(int p_offset = 0) const { return text ? text->OVScriptTokenizerText::get_token_column(p_offset) : any->get_token_column(p_offset); }
		_FORCE_INLINE_ int get_token_line_indent(int p_offset = 0) const { return text ? text->OVScriptTokenizerText::get_token_line_indent(p_offset) : any->get_token_line_indent(p_offset); }
		_FORCE_INLINE_ String get_token_error(int p_offset = 0) const { return text ? text->OVScriptTokenizerText::get_token_error(p_offset) : any->get_token_error(p_offset); }
		_FORCE_INLINE_ void advance(int p_amount = 1) {
			if (text) {
				text->OVScriptTokenizerText::advance(p_amount);
			} else {
				any->advance(p_amount);
			}
		}
		bool is_token_literal(int p_offset = 0, bool p_variable = false) const { return any->is_token_literal(p_offset, p_variable); }
		StringName get_token_literal(int p_offset = 0) const { return any->get_token_literal(p_offset); }
	};
	TokenSource tokenizer;

	Node *head = nullptr;
	Node *list = nullptr;

	bool error_set = false;
	String error;
	int error_line = 0;
	int error_column = 0;

	String base_path;
	String self_path;
	bool validating = false;
	bool for_completion = false;
	bool dependencies_only = false;

	ClassNode *current_class = nullptr;
	FunctionNode *current_function = nullptr;
	BlockNode *current_block = nullptr;

	int parenthesis = 0;
	bool single_line_block = false; // set by _enter_indent_block for "if x: y"
	int nesting = 0;
	uintptr_t stack_base = 0;	// address near the top of the parse, for the stack budget
	std::vector<int> tab_level; // indentation of each open block, outermost first
	int pending_newline = -1;

	List<String> dependencies;

	int pending_rpc_mode = 0; // the remote-call keyword waiting for its var or func
	struct PendingExport {
		bool pending = false;
		PropertyInfo info;
	} pending_export;

	// The flat list of operands and operators of an expression being parsed, and the
	// two stacks of its reduction. Every expression of a script needs them, and a
	// nested expression is always finished before its outer one goes on, so each
	// parse of an expression takes the top of one parser-owned stack (ScratchStack)
	// instead of allocating three containers of its own.
	struct ExpressionElement {
		bool is_op = false;
		OperatorNode::Operator op = OperatorNode::OP_CALL;
		Node *node = nullptr;
		int line = 0;
		int column = 0;
	};
	template <class T>
	class ScratchStack {
		std::vector<T> &stack;
		const size_t base;

	public:
		explicit ScratchStack(std::vector<T> &p_stack) :
			stack(p_stack), base(p_stack.size()) {}
		~ScratchStack() { stack.erase(stack.begin() + ptrdiff_t(base), stack.end()); }
		ScratchStack(const ScratchStack &) = delete;
		ScratchStack &operator=(const ScratchStack &) = delete;
		int size() const { return int(stack.size() - base); }
		bool empty() const { return stack.size() == base; }
		void push_back(const T &p_value) { stack.push_back(p_value); }
		void resize(int p_size) {
			const size_t size = base + size_t(p_size);
			if (size <= stack.size()) {
				stack.erase(stack.begin() + ptrdiff_t(size), stack.end()); // no call for a shrink
			} else {
				stack.resize(size);
			}
		}
		// References stay valid only until the next push onto the same stack.
		const T &operator[](int p_index) const { return stack[base + size_t(p_index)]; }
	};
	std::vector<ExpressionElement> expression_elements;
	std::vector<ExpressionElement> expression_operators;
	std::vector<Node *> expression_values;

	// Node bodies come from large chunks owned by the parser and are destroyed in
	// place by clear(): a script is tens of thousands of small nodes, and allocating
	// each on its own was the largest cost of a parse.
	struct NodeChunk;
	NodeChunk *node_chunks = nullptr;
	uint8_t *node_free = nullptr; // the unused rest of the newest chunk
	uint8_t *node_end = nullptr;
	void *_alloc_node_memory_slow(size_t p_size);
	void *_alloc_node_memory(size_t p_size) {
		const size_t size = (p_size + 15) & ~size_t(15);
		if (size_t(node_end - node_free) < size) {
			return _alloc_node_memory_slow(size);
		}
		void *memory = node_free;
		node_free += size;
		return memory;
	}

	// Every node is threaded on `list`; its position is the current token's.
	template <class T>
	T *alloc_node() {
		static_assert(alignof(T) <= 16, "node chunks align to 16 bytes");
		T *t = new (_alloc_node_memory(sizeof(T))) T;
		t->next = list;
		list = t;
		if (!head) {
			head = t;
		}
		t->line = tokenizer.get_token_line();
		t->column = tokenizer.get_token_column();
		return t;
	}

	void _set_error(const String &p_error, int p_line = -1, int p_column = -1);
	bool _enter_nesting();
	void _leave_nesting() { nesting--; }

	bool _end_statement();
	bool _enter_indent_block(BlockNode *p_block = nullptr);
	bool _parse_newline();

	void _skip_newlines_in_parentheses();
	bool _parse_arguments(Node *p_parent, Vector<Node *> &p_args, bool p_static, bool p_parsing_constant = false);
	BlockNode *_new_block(BlockNode *p_parent);
	bool _parse_sub_block(BlockNode *p_parent, BlockNode *p_block, bool p_static, const char *p_missing);
	bool _check_member_name(ClassNode *p_class, const StringName &p_name, bool p_is_variable);
	Node *_parse_expression(Node *p_parent, bool p_static, bool p_allow_assign = false, bool p_parsing_constant = false);
	Node *_parse_operand(Node *p_parent, bool p_static, bool p_parsing_constant);
	Node *_reduce_expression(Node *p_node, bool p_to_const = false);
	Node *_parse_and_reduce_expression(Node *p_parent, bool p_static, bool p_reduce_const = false, bool p_allow_assign = false);
	Node *_build_operator(OperatorNode::Operator p_op, Node *p_a, Node *p_b, Node *p_c, int p_line, int p_column);
	ConstantNode *_make_constant(const Variant &p_value, int p_line, bool p_fresh_copy = false);
	Node *_type_default_value(const DataType &p_type, int p_line);
	Node *_parse_preload(bool p_parsing_constant);
	Node *_parse_dollar();
	Node *_parse_array_literal(Node *p_parent, bool p_static, bool p_parsing_constant);
	Node *_parse_dictionary_literal(Node *p_parent, bool p_static, bool p_parsing_constant);
	Node *_lookup_constant_identifier(const StringName &p_name);

	PatternNode *_parse_pattern(bool p_static);
	void _parse_pattern_block(BlockNode *p_block, Vector<PatternBranchNode *> &p_branches, bool p_static);
	void _parse_block(BlockNode *p_block, bool p_static);
	void _parse_statement(BlockNode *p_block, bool p_static);
	void _parse_if(BlockNode *p_block, bool p_static);
	void _parse_local_var(BlockNode *p_block, bool p_static);

	void _parse_extends(ClassNode *p_class);
	bool _parse_type(DataType &r_type, bool p_can_be_void = false);
	void _parse_class(ClassNode *p_class);
	void _parse_class_name(ClassNode *p_class);
	void _parse_inner_class(ClassNode *p_class);
	void _parse_function(ClassNode *p_class, bool p_static);
	void _parse_constant(ClassNode *p_class);
	void _parse_enum(ClassNode *p_class);
	void _parse_signal(ClassNode *p_class);
	void _parse_member(ClassNode *p_class, bool p_onready);
	bool _parse_export_hint(ClassNode *p_class);
	void _parse_rpc_keyword();

	void _determine_inheritance(ClassNode *p_class, bool p_recursive = true);
	bool _class_has_any_member(ClassNode *p_class) const;

	// The type pass (ovscript_parser_types.cpp).
	Ref<Script> _load_script(const String &p_path) const;
	bool _find_outer_constant(const StringName &p_name, Variant &r_value);
	bool _constant_script(const ClassNode::Constant &p_constant, const StringName &p_name, int p_line, Ref<Script> &r_script);
	bool _check_stack();
	void _set_node_error(const String &p_error, const Node *p_node);

	// What a call of a known function accepts and gives.
	struct FunctionSignature {
		DataType return_type;
		Vector<DataType> argument_types;
		int default_count = 0;
		bool is_static = false;
		bool is_vararg = false;
		// False where the source of the signature does not tell its defaults.
		bool counts_known = true;
	};

	DataType _resolve_type(const DataType &p_source, int p_line);
	DataType _type_from_variant(const Variant &p_value) const;
	DataType _type_from_property(const PropertyInfo &p_property, bool p_nil_is_variant = true) const;
	DataType _reduce_node_type(Node *p_node);
	DataType _reduced_type(const Node *p_node) const;
	DataType _identifier_node_type(IdentifierNode *p_id);
	DataType _reduce_operator_type(OperatorNode *p_op);
	DataType _operator_rule_type(OperatorNode *p_op);
	DataType _index_rule_type(OperatorNode *p_op);
	bool _constant_value_of(const Node *p_node, Variant &r_value) const;
	DataType _cast_rule_type(CastNode *p_cast);
	DataType _call_rule_type(OperatorNode *p_call);
	DataType _reduce_identifier_type(const DataType *p_base_type, const StringName &p_identifier, int p_line, int p_column);
	DataType _get_operation_type(Variant::Operator p_op, const DataType &p_a, const DataType &p_b, bool &r_valid) const;
	bool _get_member_type(const DataType &p_base_type, const StringName &p_member, DataType &r_member_type) const;
	bool _get_function_signature(const DataType &p_base_type, const StringName &p_function, FunctionSignature &r_signature) const;
	bool _check_call_arguments(OperatorNode *p_call, int p_first_argument, const StringName &p_name, const FunctionSignature &p_signature);
	bool _is_type_compatible(const DataType &p_container, const DataType &p_expression, bool p_allow_implicit_conversion = false) const;
	// Whether p_value may be stored where p_target is declared; an implicit
	// conversion between built-in types rewrites r_value into a convert() call.
	bool _check_assignment(const DataType &p_target, const DataType &p_value_type, Node *&r_value, int p_line);
	void _check_class_level_types(ClassNode *p_class);
	void _check_class_signatures(ClassNode *p_class);
	void _check_class_blocks_types(ClassNode *p_class);
	void _check_function_types(FunctionNode *p_function);
	void _check_block_types(BlockNode *p_block);
	void _check_statement_types(Node *p_statement, BlockNode *p_block);
	void _check_local_var_types(LocalVarNode *p_local);
	void _check_assignment_statement(OperatorNode *p_op);
	void _check_return(ControlFlowNode *p_return);
	void _transform_match_statement(MatchNode *p_match, BlockNode *p_block);
	struct PatternBinding {
		StringName name;
		Node *value = nullptr;
	};
	void _generate_pattern(PatternNode *p_pattern, Node *p_node_to_match, Node *&r_resulting_node, Vector<PatternBinding> &r_bindings);

	Error _parse(const String &p_base_path);

public:
	bool has_error() const { return error_set; }
	const String &get_error() const { return error; }
	int get_error_line() const { return error_line; }
	int get_error_column() const { return error_column; }
	const List<String> &get_dependencies() const { return dependencies; }

	Error parse(const String &p_code, const String &p_base_path = "", bool p_just_validate = false, const String &p_self_path = "", bool p_for_completion = false, bool p_dependencies_only = false);
	Error parse_bytecode(const Vector<uint8_t> &p_bytecode, const String &p_base_path = "", const String &p_self_path = "");

	const Node *get_parse_tree() const { return head; }
	void clear();

	OVScriptParser() {}
	~OVScriptParser();
};
