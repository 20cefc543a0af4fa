#include "modules/ovscript/ovscript_parser.h"
#include "tests/modules/ovscript/ovscript_test_script.h"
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

namespace {

// ---------------------------------------------------------------------------
// Inheritance

class InheritanceTest : public ::testing::Test {
protected:
	static Ref<TestScript> add_script(const String &p_path, bool p_valid = true) {
		Ref<TestScript> s;
		s.instance();
		s->valid = p_valid;
		s->set_path(p_path);
		TestScriptLoader::scripts()[p_path] = s;
		return s;
	}

	static void SetUpTestSuite() {
		TestScriptLoader::install();
		Ref<TestScript> base = add_script("res://base.ov");
		Ref<TestScript> inner;
		inner.instance();
		base->constants["Inner"] = inner;
		base->constants["K"] = 5;
		add_script("res://broken.ov", false);
		add_script("res://glob.ov");
		ScriptServer::add_global_class("Glob", "Reference", "OVScript", "res://glob.ov");
		ScriptServer::add_global_class("GlobBroken", "Reference", "OVScript", "res://broken.ov");
		ScriptServer::add_global_class("Me", "Reference", "OVScript", "res://me.ov");
	}

	static void TearDownTestSuite() {
		ScriptServer::remove_global_class("Glob");
		ScriptServer::remove_global_class("GlobBroken");
		ScriptServer::remove_global_class("Me");
		TestScriptLoader::scripts().clear();
	}

	static Ref<Script> script_at(const char *p_path) { return TestScriptLoader::scripts()[p_path]; }
};

struct BaseCase {
	const char *source;
	const char *base_path;
	// The resolved base of the last inner class (or the main class when it has
	// none), as "native:Name", "script:path", "inner" or "class:Name".
	const char *base;
};

std::string describe_base(const Parser::DataType &p_type) {
	switch (p_type.kind) {
		case Parser::DataType::NATIVE:
			return "native:" + utf8(p_type.native_type);
		case Parser::DataType::SCRIPT:
		case Parser::DataType::OVSCRIPT:
			return p_type.script_type->get_path().empty() ? "inner" : "script:" + utf8(p_type.script_type->get_path());
		case Parser::DataType::CLASS:
			return "class:" + utf8(p_type.class_type->name);
		default:
			return "unresolved";
	}
}

const BaseCase BASE_CASES[] = {
	{ "var a\n", "res://", "native:Reference" },
	{ "extends Object\n", "res://", "native:Object" },
	{ "extends \"res://base.ov\"\n", "", "script:res://base.ov" },
	{ "extends \"base.ov\"\n", "res://", "script:res://base.ov" },
	{ "extends \"../base.ov\"\n", "res://dir", "script:res://base.ov" },
	{ "extends \"res://base.ov\".Inner\n", "", "inner" },
	{ "extends Glob\n", "", "script:res://glob.ov" },
	{ "class A:\n\tclass X:\n\t\tvar v\nclass B extends A.X:\n\tvar v\n", "", "class:X" },
	{ "class A extends B:\n\tvar v\nclass B:\n\tvar v\n", "", "native:Reference" },
	{ "const S = preload(\"res://base.ov\")\nclass B extends S:\n\tvar v\n", "", "script:res://base.ov" },
	{ "const S = preload(\"res://base.ov\")\nclass B extends S.Inner:\n\tvar v\n", "", "inner" },
	{ "class_name Me\nclass X extends Me:\n\tvar v\n", "", "class:Me" },
};

class BaseResolutionTest : public InheritanceTest, public ::testing::WithParamInterface<BaseCase> {};

TEST_P(BaseResolutionTest, FindsTheBase) {
	Parser p;
	ASSERT_EQ(p.parse(String::utf8(GetParam().source), GetParam().base_path, false, "res://me.ov"), OK) << GetParam().source << ": " << utf8(p.get_error());
	const Parser::ClassNode *c = main_class(p);
	if (!c->subclasses.empty()) {
		c = c->subclasses[c->subclasses.size() - 1];
	}
	EXPECT_EQ(describe_base(c->base_type), GetParam().base) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(Table, BaseResolutionTest, ::testing::ValuesIn(BASE_CASES));

struct BaseErrorCase {
	const char *source;
	const char *base_path;
	const char *error;
	int line;
};

const BaseErrorCase BASE_ERROR_CASES[] = {
	{ "extends \"base.ov\"\n", "", "Couldn't resolve relative path for the parent class: base.ov", 1 },
	{ "extends \"res://missing.ov\"\n", "", "Couldn't load the base class: res://missing.ov", 1 },
	{ "extends \"res://broken.ov\"\n", "", "Script isn't fully loaded (cyclic preload?): res://broken.ov", 1 },
	{ "extends \"res://base.ov\".Nope\n", "", "Couldn't find the subclass: Nope", 1 },
	{ "extends \"res://base.ov\".K\n", "", "Constant isn't a class: K", 1 },
	{ "extends \"res://me.ov\"\n", "", "Cyclic inheritance.", 1 },
	{ "extends GlobBroken\n", "", "The class \"GlobBroken\" couldn't be fully loaded (script error or cyclic dependency).", 1 },
	{ "extends Nope\n", "", "Unknown class: \"Nope\"", 1 },
	{ "extends Reference.X\n", "", "Invalid inheritance (unknown class + subclasses).", 1 },
	{ "\nclass A extends B:\n\tvar v\nclass B extends A:\n\tvar v\n", "", "Cyclic inheritance.", 4 },
	{ "class A:\n\tvar v\nclass B extends A.Y:\n\tvar v\n", "", "Couldn't find the subclass: Y", 3 },
	{ "const N = 1\nclass B extends N:\n\tvar v\n", "", "Constant isn't a class: N", 2 },
	{ "class A:\n\tconst N = 1\nclass B extends A.N:\n\tvar v\n", "", "Constant isn't a class: N", 3 },
};

class BaseErrorTest : public InheritanceTest, public ::testing::WithParamInterface<BaseErrorCase> {};

TEST_P(BaseErrorTest, ReportsTheError) {
	Parser p;
	EXPECT_EQ(p.parse(String::utf8(GetParam().source), GetParam().base_path, false, "res://me.ov"), ERR_PARSE_ERROR) << GetParam().source;
	EXPECT_EQ(utf8(p.get_error()), GetParam().error) << GetParam().source;
	EXPECT_EQ(p.get_error_line(), GetParam().line) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(Table, BaseErrorTest, ::testing::ValuesIn(BASE_ERROR_CASES));

// Only the class pass runs for dependencies: nothing is loaded.
TEST_F(InheritanceTest, DependenciesOnlyLoadsNothing) {
	Parser p;
	EXPECT_EQ(p.parse("extends \"res://missing.ov\"\n", "", false, "res://me.ov", false, true), OK);
	ASSERT_EQ(p.get_dependencies().size(), 1);
	EXPECT_EQ(utf8(p.get_dependencies().front()->get()), "res://missing.ov");
}

// The default resolver loads preloads through the resource loader.
TEST_F(InheritanceTest, PreloadGoesThroughTheResourceLoader) {
	Parser p;
	ASSERT_EQ(p.parse("const B = preload(\"base.ov\")\n", "res://", false, "res://me.ov"), OK) << utf8(p.get_error());
	const Parser::ConstantNode *c = static_cast<const Parser::ConstantNode *>(main_class(p)->constants["B"].expression);
	EXPECT_EQ(Ref<Script>(c->value), script_at("res://base.ov"));
	EXPECT_EQ(p.parse("func f():\n\tpreload(\"res://broken.ov\")\n", "", false, "res://me.ov"), ERR_PARSE_ERROR);
	EXPECT_EQ(utf8(p.get_error()), "Couldn't fully preload the script, possible cyclic reference or compilation error. Use \"load()\" instead if a cyclic reference is intended.");
}

// Constant expressions see the engine's constants and the global classes besides
// the class's own constants.
TEST_F(InheritanceTest, ConstantsBeyondTheClass) {
	Parser p;
	ASSERT_EQ(p.parse("const T = TYPE_ARRAY + 1\nconst G = Glob\nconst E = [OK, FAILED]\n", "", false, "res://me.ov"), OK) << utf8(p.get_error());
	const Parser::ClassNode *c = main_class(p);
	EXPECT_EQ(int(static_cast<const Parser::ConstantNode *>(c->constants["T"].expression)->value), 20);
	EXPECT_EQ(Ref<Script>(static_cast<const Parser::ConstantNode *>(c->constants["G"].expression)->value), script_at("res://glob.ov"));
	EXPECT_EQ(utf8(String(static_cast<const Parser::ConstantNode *>(c->constants["E"].expression)->value)), "[0, 1]");
}

} // namespace
