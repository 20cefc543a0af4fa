/*
 * Parses small script sources and compares what the parser leaves behind, either the tree dumped
 * as text or the error's message, line and column, with literal expectations. Most cases are rows
 * of a table that a parameterized fixture turns into one test each, while the rest are single
 * tests that walk the tree by hand. Tree checks start from the root class, go down to a function
 * body and then to the match or local of interest, after a fatal assertion that parsing succeeded.
 * The inheritance and type check tests also need scripts registered in TestScriptLoader and class
 * names registered in ScriptServer, which each suite sets up before its first test and removes
 * after its last.
 */
#include "core/project_settings.h"
#include "modules/ovscript/ovscript_parser.h"
#include "tests/modules/ovscript/ovscript_test_script.h"
#include "tests/modules/ovscript/ovscript_tree_dump.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The cast is unchecked, so the tests call this after asserting that parse() returned OK. The node
// is borrowed from the parser's tree: nothing here frees it, and the tests use it while the Parser
// is still in scope.
const Parser::ClassNode *main_class(const Parser &p_parser) {
	return static_cast<const Parser::ClassNode *>(p_parser.get_parse_tree());
}

// The first statement of kind p_type in a block, or null.
const Parser::Node *find_statement(const Parser::BlockNode *p_block, Parser::Node::Type p_type) {
	// Looks at the block's direct statements and does not descend into nested blocks. A match
	// inside an `if` has to be reached by finding the `if` first and then searching its body.
	for (Parser::Node *statement : p_block->statements) {
		if (statement->type == p_type) {
			return statement;
		}
	}
	return nullptr;
}

// Considers the first control flow statement of the block and gives null when that one isn't a
// match. A test source may therefore declare locals before its match, but an `if` or a loop ahead
// of it would hide the match.
const Parser::MatchNode *first_match(const Parser::BlockNode *p_block) {
	const Parser::Node *n = find_statement(p_block, Parser::Node::TYPE_CONTROL_FLOW);
	// The null test has to come first, because the kind of control flow can be read only from a
	// node that was found.
	if (!n || static_cast<const Parser::ControlFlowNode *>(n)->cf_type != Parser::ControlFlowNode::CF_MATCH) {
		return nullptr;
	}
	return static_cast<const Parser::ControlFlowNode *>(n)->match;
}

// The statements of a block other than newline markers, dumped.
std::string dump_statements(const Parser::BlockNode *p_block) {
	std::string s;
	for (Parser::Node *statement : p_block->statements) {
		const Parser::Node *n = statement;
		if (n->type == Parser::Node::TYPE_NEWLINE) {
			continue;
		}
		// The separator depends on what was already written, not on the position in the block, so
		// skipped newline markers leave no stray "; " behind.
		if (!s.empty()) {
			s += "; ";
		}
		// A local is shown by name alone because its initial value is a separate assignment
		// statement that follows it. `var a` bound to the first array element thus reads "var a;
		// (28 a (5 #match_value int:0))".
		s += n->type == Parser::Node::TYPE_LOCAL_VAR ? "var " + utf8(static_cast<const Parser::LocalVarNode *>(n)->name) : dump(n);
	}
	return s;
}

// ---------------------------------------------------------------------------
// match

struct MatchCase {
	// The test puts "func f(v):" and one tab in front, so the first line carries no indentation
	// while the later ones carry all of theirs. The parameter v has no static type; rows that need
	// a typed value declare a local x or a and match on that.
	const char *source; // the body of f(), which starts with `match`
	// Dump of the condition built for the first branch. Later branches are counted but their
	// conditions aren't compared.
	const char *first_condition;
	// Patterns separated by commas share one branch, so `1, 2:` followed by `_:` counts as 2, not
	// 3.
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

// Holds no state of its own: each row is parsed by a Parser local to the test body.
class MatchTransformTest : public ::testing::TestWithParam<MatchCase> {};

// A pattern becomes one boolean expression over #match_value. For `1` against the untyped v, a
// typeof comparison guards the value comparison, and with `var x: int = 0` that guard disappears.
// `[_, ..]` has one element before the `..`, so it asks for a size of at least 1, and `_` itself
// adds bool:True. In `[1]` on a typed Array the array's own typeof test is gone, but element 0 is
// still untyped and keeps its guard.
TEST_P(MatchTransformTest, BuildsTheBranchCondition) {
	Parser p;
	// The tab ends the prefix so that the row's first line lands inside the function body, level
	// with the row's later statements of the same depth.
	const String code = String("func f(v):\n\t") + String::utf8(GetParam().source) + "\n";
	ASSERT_EQ(p.parse(code), OK) << GetParam().source << ": " << utf8(p.get_error());
	const Parser::MatchNode *m = first_match(main_class(p)->functions[0]->body);
	ASSERT_NE(m, nullptr);
	// Fatal on a mismatch, since the checks below index branch 0.
	ASSERT_EQ(m->compiled_pattern_branches.size(), GetParam().branches);
	EXPECT_EQ(dump(m->compiled_pattern_branches[0].compiled_pattern), GetParam().first_condition) << GetParam().source;
	// Compares pointers: the compiled branch shares the block of the source branch and doesn't
	// copy it, so work done on one is seen through the other.
	EXPECT_EQ(m->compiled_pattern_branches[0].body, m->branches[0]->body);
}

// Generated test names end in the row's index, so a row inserted in the middle of the table
// renumbers those after it. The same holds for the other tables.
INSTANTIATE_TEST_SUITE_P(Table, MatchTransformTest, ::testing::ValuesIn(MATCH_CASES));

// Bindings become locals of their branch, assigned from the matched part before
// the branch's own statements.
TEST(MatchTransform, BindingsAreBranchLocals) {
	Parser p;
	// The second binding sits inside a dictionary inside the array, so its value has to be reached
	// through two index steps: element 1, then key "k".
	ASSERT_EQ(p.parse("func f(v):\n\tmatch v:\n\t\t[var a, {\"k\": var b}]:\n\t\t\tprint(a, b)\n"), OK) << utf8(p.get_error());
	const Parser::MatchNode *m = first_match(main_class(p)->functions[0]->body);
	ASSERT_NE(m, nullptr);
	ASSERT_EQ(m->compiled_pattern_branches.size(), 1);
	const Parser::BlockNode *body = m->compiled_pattern_branches[0].body;
	// The order matters as much as the content: each local is followed by its own assignment, and
	// both pairs come before print(), which reads them.
	EXPECT_EQ(dump_statements(body), "var a; (28 a (5 #match_value int:0)); var b; (28 b (5 (5 #match_value int:1) String:k)); (0 func:print a b)");
	ASSERT_TRUE(body->variables.has("a"));
	// The binding itself counts as the one assignment, although the source contains no `=` for a.
	EXPECT_EQ(body->variables["a"]->assignments, 1);
	EXPECT_NE(body->variables["a"]->assign_op, nullptr);
}

// The inner match is two blocks down, in an `if` inside the outer branch. A pass that handled just
// the direct statements of a function or branch would leave its compiled branches empty, and the
// last check would see 0 in place of 1.
TEST(MatchTransform, NestedMatchesAreTransformedToo) {
	Parser p;
	ASSERT_EQ(p.parse("func f(v):\n\tmatch v:\n\t\t_:\n\t\t\tif v:\n\t\t\t\tmatch v:\n\t\t\t\t\t2:\n\t\t\t\t\t\tpass\n"), OK) << utf8(p.get_error());
	const Parser::MatchNode *outer = first_match(main_class(p)->functions[0]->body);
	ASSERT_NE(outer, nullptr);
	// The `if` is the sole control flow statement in the branch, so the search can't pick another
	// one. Casting a null result keeps it null, which lets the assertion below catch a missing
	// node.
	const Parser::ControlFlowNode *cf_if = static_cast<const Parser::ControlFlowNode *>(find_statement(outer->compiled_pattern_branches[0].body, Parser::Node::TYPE_CONTROL_FLOW));
	ASSERT_NE(cf_if, nullptr);
	const Parser::MatchNode *inner = first_match(cf_if->body);
	ASSERT_NE(inner, nullptr);
	EXPECT_EQ(inner->compiled_pattern_branches.size(), 1);
}

// Shared by the match errors and the general type checks. Unlike MatchCase, the source is a
// complete script.
struct TypeErrorCase {
	const char *source;
	const char *error;
	int line;
	// Counted from 1, with a tab as one column. In "\tprint(nope)" the tab is 1 and the
	// parenthesis 7, so the unknown name is reported at 8. Operator errors point at the operator:
	// the `=` of "\tC = 2" is column 4. Errors in a local's declaration report column 1 even
	// though the line is indented.
	int column;
};

// The first four rows need a static type on both sides, since an untyped value would get a typeof
// test in the condition and no error. An int pattern is refused for a float value here, although
// storing an int in a float variable is accepted. In the last row the position is that of the
// second pattern: two tabs, then "[var a], " fill columns 1 to 11.
const TypeErrorCase MATCH_ERROR_CASES[] = {
	{ "func f():\n\tvar x: int = 0\n\tmatch x:\n\t\t\"a\":\n\t\t\tpass\n", "The pattern type (String) isn't compatible with the type of the value to match (int).", 4, 3 },
	{ "func f():\n\tvar x := 2.5\n\tmatch x:\n\t\t1:\n\t\t\tpass\n", "The pattern type (int) isn't compatible with the type of the value to match (float).", 4, 3 },
	{ "func f():\n\tvar x: int = 0\n\tmatch x:\n\t\t[1]:\n\t\t\tpass\n", "Cannot match an array pattern with a non-array expression.", 4, 3 },
	{ "func f():\n\tvar x: Array\n\tmatch x:\n\t\t{}:\n\t\t\tpass\n", "Cannot match an dictionary pattern with a non-dictionary expression.", 4, 3 },
	{ "func f(v):\n\tmatch v:\n\t\t[var a], [var b]:\n\t\t\tpass\n", "Multipatterns can't contain bindings", 3, 12 },
};

class MatchErrorTest : public ::testing::TestWithParam<TypeErrorCase> {};

// The checks are non-fatal, so a failing row shows its message and its position together. Messages
// are compared in full, which means a change of wording in the parser has to be repeated in the
// table.
TEST_P(MatchErrorTest, ReportsTheError) {
	Parser p;
	EXPECT_EQ(p.parse(String::utf8(GetParam().source)), ERR_PARSE_ERROR) << GetParam().source;
	EXPECT_EQ(utf8(p.get_error()), GetParam().error) << GetParam().source;
	EXPECT_EQ(p.get_error_line(), GetParam().line) << GetParam().source;
	EXPECT_EQ(p.get_error_column(), GetParam().column) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(Table, MatchErrorTest, ::testing::ValuesIn(MATCH_ERROR_CASES));

// ---------------------------------------------------------------------------
// Constructors

// An `_init` of a class with `extends` starts with the base constructor's call.
TEST(ParentConstructor, ExplicitInitCallsTheBaseFirst) {
	Parser p;
	// The `.(a, 2)` after the parameter list holds the arguments for the base constructor, and the
	// class's own parameter a can be used in it.
	ASSERT_EQ(p.parse("extends Reference\nfunc _init(a).(a, 2):\n\tprint(a)\nclass Inner:\n\tfunc _init():\n\t\tpass\n"), OK) << utf8(p.get_error());
	const Parser::ClassNode *c = main_class(p);
	// The base call stands ahead of print(a) in the same body, so the base is constructed before
	// the derived constructor's statements run.
	EXPECT_EQ(dump_statements(c->functions[0]->body), "(1 _init a int:2); (0 func:print a)");
	// Inner has no `extends`, so no base call is added, and `pass` leaves no statement to dump.
	EXPECT_EQ(dump_statements(c->subclasses[0]->functions[0]->body), "");
}

// ---------------------------------------------------------------------------
// Limits

// Each elif nests one level deeper in the tree; the type pass must not recurse
// once per branch.
TEST(TypePassLimits, LongElifChainsAndDeepExpressions) {
	// Three sources, each large in its own direction: branches of one `if`, operands of one
	// expression, and postfix steps inside nested blocks. Only success is checked, because a pass
	// that recursed too deeply would exhaust the stack and end the test program instead of failing
	// an expectation.
	std::string chain = "func f(v):\n\tif v == 0:\n\t\tpass\n";
	// Starts at 1 because the `if` above already tests 0. The chain ends up with 50000 conditions,
	// 49999 of them `elif`.
	for (int i = 1; i < 50000; i++) {
		chain += "\telif v == " + std::to_string(i) + ":\n\t\tpass\n";
	}
	// The match goes into the final `else`, the deepest point of the chain, so both its
	// transformation and its type check have to reach the very end.
	chain += "\telse:\n\t\tmatch v:\n\t\t\t_:\n\t\t\t\tpass\n";
	std::string sum = "func f(a):\n\treturn a";
	// Gives one expression with 2001 operands and 2000 additions.
	for (int i = 0; i < 2000; i++) {
		sum += "+a";
	}
	sum += "\n";
	// Postfix chains are as deep as the operator tree allows, inside nested blocks.
	std::string postfix = "func f(a):\n";
	// Always the indentation of the next line to write: one tab for the function body, then one
	// more for each `if`, which makes 201 tabs for the print() call.
	std::string indent = "\t";
	for (int i = 0; i < 200; i++) {
		postfix += indent + "if a:\n";
		indent += "\t";
	}
	std::string calls = "a";
	std::string indexes = "a";
	// Each round adds one call to the first chain but two index steps to the second, a bracket and
	// a name, so they end with 1000 and 2000 steps.
	for (int i = 0; i < 1000; i++) {
		calls += ".f(1)";
		indexes += "[0].b";
	}
	postfix += indent + "print(" + calls + ", " + indexes + ")\n";
	// Every source gets a new Parser, so nothing of one tree carries over to the next.
	for (const std::string &source : { chain, sum, postfix }) {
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
	// The path is stored twice on purpose: as the key under which the test loader's table holds
	// the script, and on the script itself, where describe_base() and the messages that show a
	// file name get it from.
	static Ref<TestScript> add_script(const String &p_path, bool p_valid = true) {
		Ref<TestScript> s;
		s.instance();
		// A script added with false can be found but counts as not fully loaded. That is a
		// different error from a path with no script at all, as the rows for broken.ov and
		// missing.ov show.
		s->valid = p_valid;
		s->set_path(p_path);
		TestScriptLoader::scripts()[p_path] = s;
		return s;
	}

	// GoogleTest calls this once per suite, and each fixture derived from this one is a suite of
	// its own. The registration is therefore repeated for every such suite and has to be undone
	// completely in between.
	static void SetUpTestSuite() {
		TestScriptLoader::install();
		Ref<TestScript> base = add_script("res://base.ov");
		// Gets neither a path nor an entry in the loader's table, so it can be reached only as a
		// constant of base.ov. The missing path is also how describe_base() recognizes it.
		Ref<TestScript> inner;
		inner.instance();
		base->constants["Inner"] = inner;
		// A constant that isn't a class, for the row that tries to extend it.
		base->constants["K"] = 5;
		add_script("res://broken.ov", false);
		add_script("res://glob.ov");
		// A script base with typed members and functions, as a compiled one.
		Ref<TestScript> typed = add_script("res://typed.ov");
		typed->members.push_back(PropertyInfo(Variant::INT, "hp"));
		typed->methods.push_back(MethodInfo("level_up", PropertyInfo(Variant::INT, "by")));
		typed->constants["K"] = 7;
		Ref<TestScript> named = add_script("res://named.ov");
		// With a resource name set, messages call the script "Named". Glob, which has none,
		// appears as "glob.ov".
		named->set_name("Named");
		// The arguments are the class name, its native base, the language and the script's path. A
		// global name is resolved through that path, so the same scripts serve as path bases and
		// as named ones.
		ScriptServer::add_global_class("NamedClass", "Reference", "OVScript", "res://named.ov");
		ScriptServer::add_global_class("Glob", "Reference", "OVScript", "res://glob.ov");
		ScriptServer::add_global_class("GlobBroken", "Reference", "OVScript", "res://broken.ov");
		// No script is registered for this path, because it is the one the tests pass to parse()
		// as the source's own. Using Me must therefore lead to the class being parsed, not to a
		// load.
		ScriptServer::add_global_class("Me", "Reference", "OVScript", "res://me.ov");
	}

	// The class names live in ScriptServer, which outlasts the suite, so a name added in the setup
	// has to be removed here too. Clearing the table drops its references to the scripts.
	static void TearDownTestSuite() {
		ScriptServer::remove_global_class("Glob");
		ScriptServer::remove_global_class("GlobBroken");
		ScriptServer::remove_global_class("Me");
		ScriptServer::remove_global_class("NamedClass");
		TestScriptLoader::scripts().clear();
	}

	// Comparing a parsed value with this reference checks that it is the very same script object,
	// which is stricter than comparing paths.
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
	// The kind decides which field may be read: the native name, the loaded script, or the class
	// node from the source being parsed. Other kinds fall to the default, so a failed resolution
	// shows up as a readable mismatch and no pointer is followed.
	switch (p_type.kind) {
		case Parser::DataType::NATIVE:
			return "native:" + utf8(p_type.native_type);
		case Parser::DataType::SCRIPT:
		case Parser::DataType::OVSCRIPT:
			// An empty path means the script was found as a constant of another one, as Inner is
			// in base.ov.
			return p_type.script_type->get_path().empty() ? "inner" : "script:" + utf8(p_type.script_type->get_path());
		case Parser::DataType::CLASS:
			return "class:" + utf8(p_type.class_type->name);
		default:
			return "unresolved";
	}
}

// In the row where A extends B, B is declared after A. The test describes B, the last class, so
// what the row shows about A is that a base may be named before its declaration. The last row
// yields "class:Me" and not a script path, because the global name belongs to the source itself.
const BaseCase BASE_CASES[] = {
	{ "var a\n", "res://", "native:Reference" },
	{ "extends Object\n", "res://", "native:Object" },
	{ "extends \"res://base.ov\"\n", "", "script:res://base.ov" },
	{ "extends \"base.ov\"\n", "res://", "script:res://base.ov" },
	{ "extends \"../base.ov\"\n", "res://dir", "script:res://base.ov" },
	{ "extends \"res://base.ov\".Inner\n", "", "inner" },
	{ "extends Glob\n", "", "script:res://glob.ov" },
	{ "class A:\n\tclass X:\n\t\tvar v\nclass B extends A.X:\n\tvar w\n", "", "class:X" },
	{ "class A extends B:\n\tvar v\nclass B:\n\tvar w\n", "", "native:Reference" },
	{ "const S = preload(\"res://base.ov\")\nclass B extends S:\n\tvar v\n", "", "script:res://base.ov" },
	{ "const S = preload(\"res://base.ov\")\nclass B extends S.Inner:\n\tvar v\n", "", "inner" },
	{ "class_name Me\nclass X extends Me:\n\tvar v\n", "", "class:Me" },
};

// Takes GetParam() from WithParamInterface because InheritanceTest already derives from
// ::testing::Test. Using TestWithParam would bring in a second Test base.
class BaseResolutionTest : public InheritanceTest, public ::testing::WithParamInterface<BaseCase> {};

TEST_P(BaseResolutionTest, FindsTheBase) {
	Parser p;
	// The last argument is the path of the source itself, which lets the parser recognize
	// references to the script it is parsing.
	ASSERT_EQ(p.parse(String::utf8(GetParam().source), GetParam().base_path, false, "res://me.ov"), OK) << GetParam().source << ": " << utf8(p.get_error());
	const Parser::ClassNode *c = main_class(p);
	// A script without inner classes is described by its main class. Otherwise the last inner
	// class is taken, so a row has to place the class under test at the end.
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
	int column;
};

const BaseErrorCase BASE_ERROR_CASES[] = {
	{ "extends \"base.ov\"\n", "", "Couldn't resolve relative path for the parent class: base.ov", 1, 1 },
	{ "extends \"res://missing.ov\"\n", "", "Couldn't load the base class: res://missing.ov", 1, 1 },
	{ "extends \"res://broken.ov\"\n", "", "Script isn't fully loaded (cyclic preload?): res://broken.ov", 1, 1 },
	{ "extends \"res://base.ov\".Nope\n", "", "Couldn't find the subclass: Nope", 1, 1 },
	{ "extends \"res://base.ov\".K\n", "", "Constant isn't a class: K", 1, 1 },
	{ "extends \"res://me.ov\"\n", "", "Cyclic inheritance.", 1, 1 },
	{ "extends GlobBroken\n", "", "The class \"GlobBroken\" couldn't be fully loaded (script error or cyclic dependency).", 1, 1 },
	{ "extends Nope\n", "", "Unknown class: \"Nope\"", 1, 1 },
	{ "extends Reference.X\n", "", "Invalid inheritance (unknown class + subclasses).", 1, 1 },
	{ "\nclass A extends B:\n\tvar v\nclass B extends A:\n\tvar v\n", "", "Cyclic inheritance.", 4, 1 },
	{ "class A:\n\tvar v\nclass B extends A.Y:\n\tvar v\n", "", "Couldn't find the subclass: Y", 3, 1 },
	{ "const N = 1\nclass B extends N:\n\tvar v\n", "", "Constant isn't a class: N", 2, 1 },
	{ "class A:\n\tconst N = 1\nclass B extends A.N:\n\tvar v\n", "", "Constant isn't a class: N", 3, 1 },
};

// A suite separate from BaseResolutionTest, so the scripts and global classes are registered anew
// for it.
class BaseErrorTest : public InheritanceTest, public ::testing::WithParamInterface<BaseErrorCase> {};

TEST_P(BaseErrorTest, ReportsTheError) {
	Parser p;
	EXPECT_EQ(p.parse(String::utf8(GetParam().source), GetParam().base_path, false, "res://me.ov"), ERR_PARSE_ERROR) << GetParam().source;
	EXPECT_EQ(utf8(p.get_error()), GetParam().error) << GetParam().source;
	EXPECT_EQ(p.get_error_line(), GetParam().line) << GetParam().source;
	EXPECT_EQ(p.get_error_column(), GetParam().column) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(Table, BaseErrorTest, ::testing::ValuesIn(BASE_ERROR_CASES));

// Only the class pass runs for dependencies: nothing is loaded.
TEST_F(InheritanceTest, DependenciesOnlyLoadsNothing) {
	Parser p;
	// The final true asks for dependencies alone. The same source fails in BASE_ERROR_CASES
	// because missing.ov can't be loaded, so OK here shows that no load was tried.
	EXPECT_EQ(p.parse("extends \"res://missing.ov\"\n", "", false, "res://me.ov", false, true), OK);
	// Fatal, because front() is dereferenced next and would be null for an empty list.
	ASSERT_EQ(p.get_dependencies().size(), 1);
	EXPECT_EQ(utf8(p.get_dependencies().front()->get()), "res://missing.ov");
}

// The default resolver loads preloads through the resource loader.
TEST_F(InheritanceTest, PreloadGoesThroughTheResourceLoader) {
	Parser p;
	ASSERT_EQ(p.parse("const B = preload(\"base.ov\")\n", "res://", false, "res://me.ov"), OK) << utf8(p.get_error());
	// The preload has been folded into a constant by now, which is what makes this cast valid.
	const Parser::ConstantNode *c = static_cast<const Parser::ConstantNode *>(main_class(p)->constants["B"].expression);
	EXPECT_EQ(Ref<Script>(c->value), script_at("res://base.ov"));
	// The same Parser is used again, so c, which points into the first tree, is read before this
	// call and not after it. Here the script is found but isn't valid, which gives the preload
	// error.
	EXPECT_EQ(p.parse("func f():\n\tpreload(\"res://broken.ov\")\n", "", false, "res://me.ov"), ERR_PARSE_ERROR);
	EXPECT_EQ(utf8(p.get_error()), "Couldn't fully preload the script, possible cyclic reference or compilation error. Use \"load()\" instead if a cyclic reference is intended.");
}

// Constant expressions see the engine's constants and the global classes besides
// the class's own constants.
TEST_F(InheritanceTest, ConstantsBeyondTheClass) {
	Parser p;
	// One constant for each source of names: T uses an engine constant inside an operator, G names
	// a global class, and E puts engine constants in an array that must itself fold to one value.
	ASSERT_EQ(p.parse("const T = TYPE_ARRAY + 1\nconst G = Glob\nconst E = [OK, FAILED]\n", "", false, "res://me.ov"), OK) << utf8(p.get_error());
	const Parser::ClassNode *c = main_class(p);
	// TYPE_ARRAY is 19, the number the array patterns in MATCH_CASES compare typeof with, so
	// adding 1 gives 20.
	EXPECT_EQ(int(static_cast<const Parser::ConstantNode *>(c->constants["T"].expression)->value), 20);
	EXPECT_EQ(Ref<Script>(static_cast<const Parser::ConstantNode *>(c->constants["G"].expression)->value), script_at("res://glob.ov"));
	// OK is 0 and FAILED is 1. Comparing the array as a string checks its length, order and values
	// at once.
	EXPECT_EQ(utf8(String(static_cast<const Parser::ConstantNode *>(c->constants["E"].expression)->value)), "[0, 1]");
}

// ---------------------------------------------------------------------------
// Type checks

// Each message of the type checks with the script that gives it and its line.
const TypeErrorCase TYPE_ERROR_CASES[] = {
	// Members.
	{ "class A:\n\tvar v\nclass B extends A:\n\tvar v\n", "The member \"v\" already exists in a parent class.", 4, 1 },
	{ "class A:\n\tconst C = 1\nclass B extends A:\n\tconst C = 2\n", "The member \"C\" already exists in a parent class.", 4, 1 },
	{ "extends \"res://typed.ov\"\nvar hp\n", "The member \"hp\" already exists in a parent class.", 2, 1 },
	{ "const C: String = 1\n", "The constant value type (int) isn't compatible with declared type (String).", 1, 1 },
	{ "var v: int = \"a\"\n", "The assigned expression's type (String) doesn't match the variable's type (int).", 1, 1 },
	{ "var u\nvar v := u\n", "The assigned value doesn't have a set type; the variable type can't be inferred.", 2, 1 },
	{ "export(String) var v: int\n", "The export hint's type (String) doesn't match the variable's type (int).", 1, 1 },
	{ "var v: Nope\n", "The identifier \"Nope\" isn't a valid type (not a script or class), or couldn't be found on base \"self\".", 1, 1 },
	{ "class A:\n\tvar v\nvar w: A.Nope\n", "The identifier \"Nope\" isn't a valid type (not a script or class), or couldn't be found on base \"A\".", 3, 1 },
	// Setters and getters.
	{ "var v setget nope\n", "The setter function isn't defined.", 1, 1 },
	{ "var v setget , nope\n", "The getter function isn't defined.", 1, 1 },
	{ "var v setget s\nfunc s():\n\tpass\n", "The setter function needs to receive exactly 1 argument. See \"s()\" definition at line 2.", 1, 1 },
	{ "var v: int setget s\nfunc s(x: String):\n\tpass\n", "The setter argument's type (String) doesn't match the variable's type (int). See \"s()\" definition at line 2.", 1, 1 },
	{ "var v setget , g\nfunc g(a):\n\treturn 1\n", "The getter function can't receive arguments. See \"g()\" definition at line 2.", 1, 1 },
	{ "var v: int setget , g\nfunc g() -> String:\n\treturn \"\"\n", "The getter return type (String) doesn't match the variable's type (int). See \"g()\" definition at line 2.", 1, 1 },
	{ "var v setget s\nstatic func s(x):\n\tpass\n", "The setter can't be a static function. See \"s()\" definition at line 2.", 1, 1 },
	{ "var v setget , g\nstatic func g():\n\treturn 1\n", "The getter can't be a static function. See \"g()\" definition at line 2.", 1, 1 },
	// Functions.
	{ "func f(a: int = \"x\"):\n\tpass\n", "Value type (String) doesn't match the type of argument 'a' (int).", 1, 1 },
	{ "func f(a := u):\n\tpass\nvar u\n", "The assigned value doesn't have a set type; the variable type can't be inferred.", 1, 1 },
	{ "func _init() -> int:\n\treturn 1\n", "The constructor can't return a value.", 1, 1 },
	{ "func f(a) -> int:\n\tif a:\n\t\treturn 1\n", "A non-void function must return a value in all possible paths.", 1, 1 },
	// Blocks.
	{ "const C = 1\nfunc f():\n\tC = 2\n", "Can't assign a new value to a constant.", 3, 4 },
	{ "enum E {A}\nfunc f():\n\tE = {}\n", "Can't assign a new value to a constant.", 3, 4 },
	{ "func f():\n\tvar v: int\n\tv = \"a\"\n", "The assigned value's type (String) doesn't match the variable's type (int).", 3, 4 },
	{ "func f():\n\tvar v: int = \"a\"\n", "The assigned value's type (String) doesn't match the variable's type (int).", 2, 1 },
	{ "var m: Array\nfunc f():\n\tself.m = 1\n", "The assigned value's type (int) doesn't match the variable's type (Array).", 3, 9 },
	{ "func f():\n\tvar v: int\n\tv += \"a\"\n", "Invalid operand types (\"int\" and \"String\") to assignment operator \"+\".", 3, 4 },
	{ "func f(a):\n\tvar v := a\n", "The assigned value doesn't have a set type; the variable type can't be inferred.", 2, 1 },
	{ "func f(a) -> int:\n\tif a:\n\t\treturn\n\treturn 1\n", "A non-void function must return a value.", 3, 3 },
	{ "func f() -> int:\n\treturn \"a\"\n", "The returned value type (String) doesn't match the function return type (int).", 2, 2 },
	{ "func f() -> float:\n\treturn 1\n", "The returned value type (int) doesn't match the function return type (float).", 2, 2 },
	{ "func f() -> void:\n\treturn 1\n", "A void function cannot return a value.", 2, 2 },
	// Expressions.
	{ "func f():\n\tyield(1, \"x\")\n", "The first argument of \"yield()\" must be an object.", 2, 2 },
	{ "func f():\n\tyield(self, 1)\n", "The second argument of \"yield()\" must be a string.", 2, 2 },
	{ "func f(a):\n\tprint(a is 5)\n", "Invalid \"is\" test: the right operand isn't a type (neither a native type nor a script).", 2, 10 },
	{ "func f():\n\tvar s := \"x\"\n\tprint(s is Reference)\n", "A value of type \"String\" will never be an instance of \"Reference\".", 3, 10 },
	{ "func f():\n\tvar a := []\n\tprint(a[\"x\"])\n", "Invalid index type (String) for base \"Array\".", 3, 9 },
	{ "func f():\n\tvar v := Vector2()\n\tprint(v[Vector2()])\n", "Invalid index type (Vector2) for base \"Vector2\".", 3, 9 },
	{ "func f():\n\tvar v := Vector2()\n\tprint(v.z)\n", "Can't get index \"z\" on base \"Vector2\".", 3, 10 },
	{ "func f():\n\tvar v := Vector2()\n\tprint(v[\"z\"])\n", "Can't get index \"z\" on base \"Vector2\".", 3, 9 },
	{ "func f():\n\tvar i := 1\n\tprint(i[0])\n", "Can't index on a value of type \"int\".", 3, 9 },
	{ "enum E {A}\nfunc f():\n\tprint(E.B)\n", "Can't get index \"B\" on base \"Dictionary\".", 3, 10 },
	{ "enum E {A}\nfunc f():\n\tE.A = 2\n", "Can't assign a new value to a constant.", 3, 6 },
	{ "func f():\n\tvar r := Reference.new()\n\tprint(r[0])\n", "Only strings can be used as an index in the base type \"Reference\".", 3, 9 },
	{ "func f():\n\tvar s := \"x\"\n\tprint(-s)\n", "Invalid operand type (\"String\") to unary operator \"- (negation)\".", 3, 8 },
	{ "func f():\n\tvar i := 1\n\tprint(i + \"a\")\n", "Invalid operand types (\"int\" and \"String\") to operator \"+\".", 3, 10 },
	{ "func f():\n\tvar v := Vector2()\n\tprint(v as Reference)\n", "Invalid cast. Cannot convert from \"Vector2\" to \"Reference\".", 3, 10 },
	{ "func f():\n\tvar r := Reference.new()\n\tprint(r as int)\n", "Invalid cast. Cannot convert from \"Reference\" to \"int\".", 3, 10 },
	{ "func f():\n\tvar s := \"a\"\n\tprint(Vector2(s))\n", "No constructor of 'Vector2' matches the signature 'Vector2(String)'.", 3, 8 },
	{ "func f():\n\tvar s := \"a\"\n\ts.nope()\n", "The method \"nope\" isn't declared on base \"String\".", 3, 4 },
	{ "func f():\n\tprint(nope)\n", "The identifier \"nope\" isn't declared in the current scope.", 2, 8 },
	{ "static func f():\n\tprint(GlobBroken)\n", "The class \"GlobBroken\" was found in global scope, but its script couldn't be loaded.", 2, 8 },
	{ "var v: GlobBroken\n", "The class \"GlobBroken\" was found in global scope, but its script couldn't be loaded.", 1, 1 },
	{ "func f():\n\tprint(Single)\n", "Couldn't fully load the singleton script \"Single\" (possible cyclic reference or parse error).", 2, 8 },
	// Scripts in messages: by resource name, else by file name; the class itself by
	// the script's class.
	{ "func f(g: Glob):\n\tg = 1\n", "The assigned value's type (int) doesn't match the variable's type (glob.ov).", 2, 4 },
	{ "func f(g: NamedClass):\n\tg = 1\n", "The assigned value's type (int) doesn't match the variable's type (Named).", 2, 4 },
	{ "func f():\n\tvar v: int = Glob\n", "The assigned value's type (TestScript) doesn't match the variable's type (int).", 2, 1 },
	// Calls of known functions.
	{ "func f(a):\n\tprint(sin(a, a))\n", "Too many arguments for 'sin' intrinsic function.", 2, 8 },
	{ "func f(a):\n\tprint(atan2(a))\n", "Too few arguments for 'atan2' intrinsic function.", 2, 8 },
	{ "func g(a, b = 1):\n\tpass\nfunc f():\n\tg()\n", "Too few arguments for \"g()\" call. Expected at least 1.", 4, 2 },
	{ "func g(a, b = 1):\n\tpass\nfunc f():\n\tg(1, 2, 3)\n", "Too many arguments for \"g()\" call. Expected at most 2.", 4, 2 },
	{ "func g(a: int):\n\tpass\nfunc f():\n\tg(\"x\")\n", "At \"g()\" call, argument 1. The passed argument's type (String) doesn't match the function's expected argument's type (int).", 4, 2 },
	{ "class A:\n\tfunc _init(x: int):\n\t\tpass\nfunc f():\n\tA.new()\n", "Too few arguments for \"_init()\" call. Expected at least 1.", 5, 4 },
	{ "class A:\n\tfunc _init(x: int):\n\t\tpass\nfunc f():\n\tA.new(\"x\")\n", "At \"_init()\" call, argument 1. The passed argument's type (String) doesn't match the function's expected argument's type (int).", 5, 4 },
	{ "func f():\n\tvar s := \"abc\"\n\ts.substr()\n", "Too few arguments for \"substr()\" call. Expected at least 1.", 3, 4 },
	{ "func f():\n\tvar r := Reference.new()\n\tr.reference(1)\n", "Too many arguments for \"reference()\" call. Expected at most 0.", 3, 4 },
	{ "extends \"res://typed.ov\"\nfunc f():\n\tlevel_up(\"x\")\n", "At \"level_up()\" call, argument 1. The passed argument's type (String) doesn't match the function's expected argument's type (int).", 3, 2 },
};

// Adds an autoload named Single that points at the invalid script, for the row that uses a
// singleton whose script can't be fully loaded.
class TypeCheckErrorTest : public InheritanceTest, public ::testing::WithParamInterface<TypeErrorCase> {
protected:
	// Set only when this suite created the ProjectSettings object, so it doubles as the mark of
	// ownership for the teardown.
	static ProjectSettings *settings;

	// Hides the static function of the base fixture, and GoogleTest calls just this one. Without
	// the explicit call below, none of the scripts and global classes would be registered.
	static void SetUpTestSuite() {
		InheritanceTest::SetUpTestSuite();
		// The test program may already have an instance, which must be kept. Constructing one
		// makes it the singleton, and the next statement relies on that.
		if (!ProjectSettings::get_singleton()) {
			settings = memnew(ProjectSettings);
		}
		// The leading `*` marks the autoload as a singleton that scripts can use by its name.
		ProjectSettings::get_singleton()->set_setting("autoload/Single", "*res://broken.ov");
	}

	static void TearDownTestSuite() {
		// Setting an empty Variant removes the entry. This has to come before the delete below,
		// since it goes through the singleton, and it matters most when the instance is shared
		// with other suites.
		ProjectSettings::get_singleton()->set_setting("autoload/Single", Variant());
		// An instance that existed before this suite is left alone. The pointer is reset so that a
		// repeated setup doesn't mistake the old object for its own.
		if (settings) {
			memdelete(settings);
			settings = nullptr;
		}
		InheritanceTest::TearDownTestSuite();
	}
};

ProjectSettings *TypeCheckErrorTest::settings = nullptr;

TEST_P(TypeCheckErrorTest, ReportsTheError) {
	Parser p;
	EXPECT_EQ(p.parse(String::utf8(GetParam().source), "", false, "res://me.ov"), ERR_PARSE_ERROR) << GetParam().source;
	EXPECT_EQ(utf8(p.get_error()), GetParam().error) << GetParam().source;
	EXPECT_EQ(p.get_error_line(), GetParam().line) << GetParam().source;
	EXPECT_EQ(p.get_error_column(), GetParam().column) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(Table, TypeCheckErrorTest, ::testing::ValuesIn(TYPE_ERROR_CASES));

// Scripts the checks must accept: dynamic code, downcasts, conversions, and the
// members, constants and functions of bases and enclosing classes.
TEST_F(InheritanceTest, AcceptsValidScripts) {
	// Many entries are the accepted neighbours of rows in TYPE_ERROR_CASES. An int function whose
	// if, elif and else all return passes, while one with a lone `if` doesn't. `var l: float = 2`
	// converts, though returning an int from a float function is an error. An Object may be stored
	// in a Reference variable, because the value could turn out to be one at run time.
	const char *sources[] = {
		"func f(a, b):\n\tvar c = a + b\n\tc.anything().goes = 1\n\treturn c[a]\n",
		"var f: float = 1\nvar i: int = 2.5\nfunc g(x: float = 1) -> float:\n\tvar l: float = 2\n\tl = 3\n\tl += 1\n\treturn l\n",
		"var r: Reference\nfunc g(o: Object):\n\tr = o\n\tvar q: Reference = o\n\treturn q\n",
		"func g() -> Reference:\n\tvar o: Object = Reference.new()\n\treturn o\n",
		"enum E {A, B}\nconst K = 3\nclass Inner:\n\tconst J = K + 1\n\tfunc g():\n\t\treturn [K, J, E.A, Inner]\n",
		"class Base:\n\tvar hp := 3\n\tfunc hit(n: int) -> int:\n\t\treturn hp - n\nclass Derived extends Base:\n\tfunc g():\n\t\thp = hit(1)\n\t\treturn .hit(2)\n",
		"extends \"res://typed.ov\"\nfunc g():\n\thp += 1\n\tlevel_up(2)\n\treturn K\n",
		"func g(v: Vector2, c: Color, s: String, a: Array, d: Dictionary):\n\tv.x = 1\n\tc[0] = 0.5\n\tvar n := s.length()\n\tvar k = d.key\n\ta[0] = v\n\treturn [n + 1, v[0], v[\"y\"], s[0], a.size()]\n",
		"func g(x):\n\tmatch x:\n\t\t[var a, var b]:\n\t\t\ta = b\n\t\t{\"k\": var v}:\n\t\t\tv = 1\n\t\t_:\n\t\t\tpass\n",
		"func g(x) -> int:\n\tif x:\n\t\treturn 1\n\telif x == 2:\n\t\treturn 2\n\telse:\n\t\treturn 3\n",
		"func g(x: int):\n\tvar y := x * 2.0\n\tvar z: float = y\n\tvar w := -x\n\tvar b := not x\n\tvar t := x if x else 2\n\treturn [y, z, w, b, t, x is int, x == null]\n",
		"func g():\n\tvar r := Reference.new()\n\tr.reference()\n\tvar s = r.get_reference_count()\n\treturn s\n",
		"func g():\n\tvar h := Glob\n\treturn [h, TYPE_ARRAY, OK, Vector2.ZERO, Reference]\n",
		"enum E {A, B}\nclass Inner:\n\tfunc g() -> int:\n\t\tvar e := E.B\n\t\tvar d: Dictionary = E\n\t\treturn e + d.size()\n",
		"var x setget set_x, get_x\nfunc set_x(v = 1):\n\tx = v\nfunc get_x():\n\treturn x\n",
		"func g():\n\tvar s := \"%s and %d\" % [\"a\", 1]\n\tvar t := \"v: %s\" % 5\n\treturn s + t\n",
		"func g():\n\tyield()\n\tyield(self, \"done\")\n\treturn 1\n",
		"extends Reference\nfunc _init().():\n\tpass\n",
		"static func make():\n\treturn other()\nstatic func other():\n\treturn 1\n",
		"class A:\n\tfunc _init(x, y = 2):\n\t\tpass\nclass B:\n\tvar v\nfunc f():\n\treturn [A.new(1), A.new(1, 2), B.new()]\n",
	};
	// Non-fatal with a new Parser per source, so one rejected script doesn't hide the results of
	// those after it.
	for (const char *source : sources) {
		Parser p;
		EXPECT_EQ(p.parse(String::utf8(source), "", false, "res://me.ov"), OK) << source << "\n"
																			   << utf8(p.get_error()) << " at line " << p.get_error_line();
	}
}

// The types the compiler relies on are left on the tree.
TEST_F(InheritanceTest, TypesAreLeftOnTheTree) {
	Parser p;
	ASSERT_EQ(p.parse("var m := 2.5\nvar c: float = 1\nfunc f(a := 3, b: int = 1.5):\n\tvar l := a + 1\n\tvar k: float = l\n\treturn k\n"), OK) << utf8(p.get_error());
	const Parser::ClassNode *c = main_class(p);
	// The type comes from the value alone, and infer_type records that `:=` was used and no type
	// was written.
	EXPECT_EQ(utf8(c->variables[0].data_type.to_string()), "float");
	EXPECT_TRUE(c->variables[0].data_type.infer_type);
	// int into a float member: converted where it is stored.
	EXPECT_EQ(dump(c->variables[1].initial_assignment), "(27 c (0 func:convert int:1 int:3))");
	const Parser::FunctionNode *f = c->functions[0];
	// The parameter a takes its type from its default value, 3.
	EXPECT_EQ(utf8(f->argument_types[0].to_string()), "int");
	// Default values are indexed here like the parameters, both of which have one. The second
	// argument of convert is the target type: int:2 for the int parameter b, int:3 for a float
	// target such as c or k.
	EXPECT_EQ(dump(f->default_values[1]), "(28 b (0 func:convert float:1.5 int:2))");
	// Inference builds on inference: l is int because a was already known to be int when `a + 1`
	// was typed.
	const Parser::LocalVarNode *l = f->body->variables["l"];
	EXPECT_EQ(utf8(l->datatype.to_string()), "int");
	const Parser::LocalVarNode *k = f->body->variables["k"];
	// The value l is an int and k a float, so the conversion is wrapped around the value inside
	// the assignment, and nothing is left to convert when k is read.
	EXPECT_EQ(dump(k->assign_op), "(28 k (0 func:convert l int:3))");
	// Argument 0 of the assignment is its target, k. It must carry the declared float, not the int
	// of the value being stored.
	EXPECT_EQ(utf8(k->assign_op->arguments[0]->get_datatype().to_string()), "float");
}

} // namespace
