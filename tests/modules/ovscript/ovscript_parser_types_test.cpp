#include "modules/ovscript/ovscript_parser.h"
#include "tests/modules/ovscript/ovscript_tree_dump.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const Parser::ClassNode *main_class(const Parser &p_parser) {
	return static_cast<const Parser::ClassNode *>(p_parser.get_parse_tree());
}

// The first statement of kind p_type in a block, or null.
const Parser::Node *find_statement(const Parser::BlockNode *p_block, Parser::Node::Type p_type) {
	for (const List<Parser::Node *>::Element *E = p_block->statements.front(); E; E = E->next()) {
		if (E->get()->type == p_type) {
			return E->get();
		}
	}
	return nullptr;
}

const Parser::MatchNode *first_match(const Parser::BlockNode *p_block) {
	const Parser::Node *n = find_statement(p_block, Parser::Node::TYPE_CONTROL_FLOW);
	if (!n || static_cast<const Parser::ControlFlowNode *>(n)->cf_type != Parser::ControlFlowNode::CF_MATCH) {
		return nullptr;
	}
	return static_cast<const Parser::ControlFlowNode *>(n)->match;
}

// The statements of a block other than newline markers, dumped.
std::string dump_statements(const Parser::BlockNode *p_block) {
	std::string s;
	for (const List<Parser::Node *>::Element *E = p_block->statements.front(); E; E = E->next()) {
		const Parser::Node *n = E->get();
		if (n->type == Parser::Node::TYPE_NEWLINE) {
			continue;
		}
		if (!s.empty()) {
			s += "; ";
		}
		s += n->type == Parser::Node::TYPE_LOCAL_VAR ? "var " + utf8(static_cast<const Parser::LocalVarNode *>(n)->name) : dump(n);
	}
	return s;
}

// ---------------------------------------------------------------------------
// match

struct MatchCase {
	const char *source; // the body of f(), which starts with `match`
	const char *first_condition;
	int branches;
};

// Operator numbers: 0 call, 5 index, 12 ==, 17 >=, 18 and, 19 or. typeof is
// left out when both sides have a static type.
const MatchCase MATCH_CASES[] = {
	{ "match v:\n\t\t1:\n\t\t\tpass", "(18 (12 (0 func:typeof #match_value) (0 func:typeof int:1)) (12 int:1 #match_value))", 1 },
	{ "var x: int = 0\n\tmatch x:\n\t\t1:\n\t\t\tpass", "(12 int:1 #match_value)", 1 },
	{ "var x := 2\n\tmatch x:\n\t\t1:\n\t\t\tpass", "(12 int:1 #match_value)", 1 },
	{ "match v:\n\t\t_:\n\t\t\tpass", "bool:True", 1 },
	{ "match v:\n\t\tvar b:\n\t\t\tpass", "bool:True", 1 },
	{ "match v:\n\t\t1, 2:\n\t\t\tpass\n\t\t_:\n\t\t\tpass", "(19 (18 (12 (0 func:typeof #match_value) (0 func:typeof int:1)) (12 int:1 #match_value)) (18 (12 (0 func:typeof #match_value) (0 func:typeof int:2)) (12 int:2 #match_value)))", 2 },
	{ "match v:\n\t\t[]:\n\t\t\tpass", "(18 (12 (0 func:typeof #match_value) int:19) (12 (0 #match_value size) int:0))", 1 },
	{ "match v:\n\t\t[_, ..]:\n\t\t\tpass", "(18 (18 (12 (0 func:typeof #match_value) int:19) (17 (0 #match_value size) int:1)) bool:True)", 1 },
	{ "var a: Array\n\tmatch a:\n\t\t[1]:\n\t\t\tpass", "(18 (12 (0 #match_value size) int:1) (18 (12 (0 func:typeof (5 #match_value int:0)) (0 func:typeof int:1)) (12 int:1 (5 #match_value int:0))))", 1 },
	{ "match v:\n\t\t{\"k\": 1}:\n\t\t\tpass", "(18 (18 (12 (0 func:typeof #match_value) int:18) (12 (0 #match_value size) int:1)) (18 (0 #match_value has String:k) (18 (12 (0 func:typeof (5 #match_value String:k)) (0 func:typeof int:1)) (12 int:1 (5 #match_value String:k)))))", 1 },
	{ "match v:\n\t\t{\"k\", ..}:\n\t\t\tpass", "(18 (18 (12 (0 func:typeof #match_value) int:18) (17 (0 #match_value size) int:1)) (0 #match_value has String:k))", 1 },
};

class MatchTransformTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchTransformTest, BuildsTheBranchCondition) {
	Parser p;
	const String code = String("func f(v):\n\t") + String::utf8(GetParam().source) + "\n";
	ASSERT_EQ(p.parse(code), OK) << GetParam().source << ": " << utf8(p.get_error());
	const Parser::MatchNode *m = first_match(main_class(p)->functions[0]->body);
	ASSERT_NE(m, nullptr);
	ASSERT_EQ(m->compiled_pattern_branches.size(), GetParam().branches);
	EXPECT_EQ(dump(m->compiled_pattern_branches[0].compiled_pattern), GetParam().first_condition) << GetParam().source;
	EXPECT_EQ(m->compiled_pattern_branches[0].body, m->branches[0]->body);
}

INSTANTIATE_TEST_SUITE_P(Table, MatchTransformTest, ::testing::ValuesIn(MATCH_CASES));

// Bindings become locals of their branch, assigned from the matched part before
// the branch's own statements.
TEST(MatchTransform, BindingsAreBranchLocals) {
	Parser p;
	ASSERT_EQ(p.parse("func f(v):\n\tmatch v:\n\t\t[var a, {\"k\": var b}]:\n\t\t\tprint(a, b)\n"), OK) << utf8(p.get_error());
	const Parser::MatchNode *m = first_match(main_class(p)->functions[0]->body);
	ASSERT_NE(m, nullptr);
	ASSERT_EQ(m->compiled_pattern_branches.size(), 1);
	const Parser::BlockNode *body = m->compiled_pattern_branches[0].body;
	EXPECT_EQ(dump_statements(body), "var a; (28 a (5 #match_value int:0)); var b; (28 b (5 (5 #match_value int:1) String:k)); (0 func:print a b)");
	ASSERT_TRUE(body->variables.has("a"));
	EXPECT_EQ(body->variables["a"]->assignments, 1);
	EXPECT_NE(body->variables["a"]->assign_op, nullptr);
}

TEST(MatchTransform, NestedMatchesAreTransformedToo) {
	Parser p;
	ASSERT_EQ(p.parse("func f(v):\n\tmatch v:\n\t\t_:\n\t\t\tif v:\n\t\t\t\tmatch v:\n\t\t\t\t\t2:\n\t\t\t\t\t\tpass\n"), OK) << utf8(p.get_error());
	const Parser::MatchNode *outer = first_match(main_class(p)->functions[0]->body);
	ASSERT_NE(outer, nullptr);
	const Parser::ControlFlowNode *cf_if = static_cast<const Parser::ControlFlowNode *>(find_statement(outer->compiled_pattern_branches[0].body, Parser::Node::TYPE_CONTROL_FLOW));
	ASSERT_NE(cf_if, nullptr);
	const Parser::MatchNode *inner = first_match(cf_if->body);
	ASSERT_NE(inner, nullptr);
	EXPECT_EQ(inner->compiled_pattern_branches.size(), 1);
}

struct TypeErrorCase {
	const char *source;
	const char *error;
	int line;
};

const TypeErrorCase MATCH_ERROR_CASES[] = {
	{ "func f():\n\tvar x: int = 0\n\tmatch x:\n\t\t\"a\":\n\t\t\tpass\n", "The pattern type (String) isn't compatible with the type of the value to match (int).", 4 },
	{ "func f():\n\tvar x := 2.5\n\tmatch x:\n\t\t1:\n\t\t\tpass\n", "The pattern type (int) isn't compatible with the type of the value to match (float).", 4 },
	{ "func f():\n\tvar x: int = 0\n\tmatch x:\n\t\t[1]:\n\t\t\tpass\n", "Cannot match an array pattern with a non-array expression.", 4 },
	{ "func f():\n\tvar x: Array\n\tmatch x:\n\t\t{}:\n\t\t\tpass\n", "Cannot match an dictionary pattern with a non-dictionary expression.", 4 },
	{ "func f(v):\n\tmatch v:\n\t\t[var a], [var b]:\n\t\t\tpass\n", "Multipatterns can't contain bindings", 3 },
};

class MatchErrorTest : public ::testing::TestWithParam<TypeErrorCase> {};

TEST_P(MatchErrorTest, ReportsTheError) {
	Parser p;
	EXPECT_EQ(p.parse(String::utf8(GetParam().source)), ERR_PARSE_ERROR) << GetParam().source;
	EXPECT_EQ(utf8(p.get_error()), GetParam().error) << GetParam().source;
	EXPECT_EQ(p.get_error_line(), GetParam().line) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(Table, MatchErrorTest, ::testing::ValuesIn(MATCH_ERROR_CASES));

// ---------------------------------------------------------------------------
// Constructors

// An `_init` of a class with `extends` starts with the base constructor's call.
TEST(ParentConstructor, ExplicitInitCallsTheBaseFirst) {
	Parser p;
	ASSERT_EQ(p.parse("extends Reference\nfunc _init(a).(a, 2):\n\tprint(a)\nclass Inner:\n\tfunc _init():\n\t\tpass\n"), OK) << utf8(p.get_error());
	const Parser::ClassNode *c = main_class(p);
	EXPECT_EQ(dump_statements(c->functions[0]->body), "(1 _init a int:2); (0 func:print a)");
	EXPECT_EQ(dump_statements(c->subclasses[0]->functions[0]->body), "");
}

// ---------------------------------------------------------------------------
// Limits

// Each elif nests one level deeper in the tree; the type pass must not recurse
// once per branch.
TEST(TypePassLimits, LongElifChainsAndDeepExpressions) {
	std::string chain = "func f(v):\n\tif v == 0:\n\t\tpass\n";
	for (int i = 1; i < 50000; i++) {
		chain += "\telif v == " + std::to_string(i) + ":\n\t\tpass\n";
	}
	chain += "\telse:\n\t\tmatch v:\n\t\t\t_:\n\t\t\t\tpass\n";
	std::string sum = "func f(a):\n\treturn a";
	for (int i = 0; i < 2000; i++) {
		sum += "+a";
	}
	sum += "\n";
	for (const std::string &source : { chain, sum }) {
		Parser p;
		EXPECT_EQ(p.parse(String::utf8(source.c_str())), OK) << utf8(p.get_error());
	}
}

} // namespace
