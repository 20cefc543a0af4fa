/*
 * Feeds source text to the parser and checks what comes out: the tree, the error text with its
 * position, or the class record. Two tables cover single expressions and single errors, with each
 * entry run as its own test on a new parser; expressions are compared through dump(), which turns
 * a node into a short text. The tests after them cover size limits, order in long lists, the
 * fresh_copy mark on folded containers, declarations and compiled tokens. Nodes are read only
 * while the parser that built them is alive and has not parsed again.
 */
#include "modules/ovscript/ovscript_parser.h"
#include "tests/modules/ovscript/ovscript_tree_dump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gives the value of a class constant, or null when the name is absent or its expression is not a
// constant node. The lookup has to be tested first, since find() gives a null element for an
// unknown name, and the cast at the end relies on the type check.
Variant constant_of(const Parser::ClassNode *p_class, const char *p_name) {
	const Map<StringName, Parser::ClassNode::Constant>::Element *E = p_class->constants.find(p_name);
	if (!E || E->value().expression->type != Parser::Node::TYPE_CONSTANT) {
		return Variant();
	}
	return static_cast<const Parser::ConstantNode *>(E->value().expression)->value;
}

struct ExprCase {
	const char *expression;
	// Text form of the first statement. A constant is its type and value, an operator is a
	// bracketed list that starts with its number, and nesting shows precedence: "a + b * c" gives
	// (20 a (22 b c)), with the product inside the sum. Literals are folded before the dump, so "1
	// << 3 | 1" is int:9 (8, then 9). Folded arrays and dictionaries end in an exclamation mark.
	const char *tree;
};

// Operator numbers: 0 call, 3 is, 4 is-builtin, 5 index, 6 named index, 7 neg,
// 9 not, 12 ==, 20 +, 22 *, 28 =, 42 ternary.
const ExprCase EXPR_CASES[] = {
	{ "1 + 2 * 3", "int:7" },
	{ "-2 * 3", "int:-6" },
	{ "not a == b", "(9 (12 a b))" },
	{ "a if c else b if d else e", "(42 c a (42 d b e))" },
	{ "x is int", "(4 x type:2)" },
	{ "x is Reference", "(3 x Reference)" },
	{ "a + b * c", "(20 a (22 b c))" },
	{ "-a * b", "(22 (7 a) b)" },
	{ "[1, 2,]", "Array:[1, 2]!" },
	{ "{a = 1, 2: 3}", "Dictionary:{2:3, a:1}!" },
	{ "Array()", "Array:[]!" },
	{ "[a, 1]", "[a int:1]" },
	{ "Vector2(1, 2)", "Vector2:(1, 2)" },
	{ "$Player/Sprite", "(0 self get_node NodePath:Player/Sprite)" },
	{ "$\"../A\"", "(0 self get_node NodePath:../A)" },
	{ "randi()", "(0 func:randi)" },
	{ "sin(0)", "float:0" },
	{ "len([1, 2])", "int:2" },
	{ "a.b.c(1)", "(0 (6 a b) c int:1)" },
	{ "a[1] = 2", "(28 (5 a int:1) int:2)" },
	{ "a as Reference", "(as a)" },
	{ "true if 1 > 2 else false", "bool:False" },
	{ "(1 +\n\t\t2)", "int:3" },
	{ "[[1], 2][0]", "Array:[1]!" },
	{ "\"x\" + \"y\"", "String:xy" },
	{ "1 << 3 | 1", "int:9" },
	{ "Vector2.ZERO", "Vector2:(0, 0)" },
};

class ParserExpressionTest : public ::testing::TestWithParam<ExprCase> {};

TEST_P(ParserExpressionTest, GivesTheTree) {
	Parser p;
	// The expression becomes the only statement of a function that has the table's variables as
	// parameters. The tab puts it in the body, so an entry that spans lines has to do so inside
	// brackets, as the split sum does.
	const String code = String("func f(a, b, c, d, e, x):\n\t") + String::utf8(GetParam().expression) + "\n";
	// Ends the test on a failed parse, since there may then be no first statement to dump.
	ASSERT_EQ(p.parse(code), OK) << GetParam().expression << ": " << utf8(p.get_error());
	EXPECT_EQ(dump(first_statement(p)), GetParam().tree) << GetParam().expression;
}

// Tests are numbered by position, so an entry added in the middle renames those after it. The
// failure messages print the expression, which finds the entry without counting.
INSTANTIATE_TEST_SUITE_P(Table, ParserExpressionTest, ::testing::ValuesIn(EXPR_CASES));

struct ErrorCase {
	const char *source;
	// Compared whole and exactly, so spacing counts, down to the two spaces before 'NOPE'.
	// Rewording a message in the parser means changing its entry here.
	const char *message;
	int line; // 0: not checked
	int column;
};

const ErrorCase ERROR_CASES[] = {
	{ "func f():\n\ta = b = 1\n", "Unexpected assign.", 2, 8 },
	{ "func f():\n\tprint(a = 1)\n", "Unexpected assign.", 0, 0 },
	{ "func f():\n\t[,]\n", "expression or ']' expected", 2, 3 },
	{ "func f():\n\t[1 2]\n", "',' or ']' expected", 0, 0 },
	{ "func f():\n\t[1,\n", "Unterminated array", 0, 0 },
	{ "func f():\n\t{1: 1, 1: 2}\n", "Duplicate key found in Dictionary literal", 0, 0 },
	{ "func f():\n\t{1 2}\n", "':' expected", 0, 0 },
	{ "func f():\n\t{1:}\n", "value expected", 0, 0 },
	{ "func f():\n\t{,}\n", "key or '}' expected", 0, 0 },
	{ "func f():\n\t{1: 2 3}\n", "',' or '}' expected", 0, 0 },
	{ "func f():\n\t{1: 2\n", "Unterminated dictionary", 0, 0 },
	{ "func f():\n\tVector2(1)\n", "Invalid arguments for 'Vector2' constructor.", 0, 0 },
	{ "func f():\n\tVector2(1, 2, 3)\n", "Invalid arguments for 'Vector2' constructor.", 0, 0 },
	{ "func f():\n\tsin()\n", "Too few arguments for 'sin' intrinsic function.", 0, 0 },
	{ "func f():\n\tsin(1, 2)\n", "Too many arguments for 'sin' intrinsic function.", 0, 0 },
	{ "func f():\n\tabs(\"a\")\n", "Invalid argument (#1) for 'abs' intrinsic function.", 0, 0 },
	{ "func f():\n\tx = (1 + 2\n", "Expected ')' in expression", 0, 0 },
	{ "func f():\n\t$\n", "Path expected after $.", 0, 0 },
	{ "func f():\n\t$5\n", "Expected string constant or identifier after '$' or '/'.", 0, 0 },
	{ "var x = yield()\n", "\"yield()\" can only be used inside function blocks.", 0, 0 },
	{ "func f():\n\tyield 1\n", "Expected \"(\" after \"yield\".", 0, 0 },
	{ "func f():\n\tyield(a b)\n", "Expected \",\" after the first argument of \"yield\".", 0, 0 },
	{ "func f():\n\tyield(a, b c)\n", "Expected \")\" after the second argument of \"yield\".", 0, 0 },
	{ "static func f():\n\tself\n", "\"self\" isn't allowed in a static function or constant expression.", 0, 0 },
	{ "func f():\n\tVector2.NOPE\n", "Static constant  'NOPE' not present in built-in type Vector2.", 0, 0 },
	{ "func f():\n\tVector2.(1)\n", "Built-in type constant or static function expected after \".\".", 0, 0 },
	{ "func f():\n\t- not a\n", "Misplaced 'not'.", 0, 0 },
	{ "func f():\n\ta == not b\n", "Unexpected two consecutive operators.", 0, 0 },
	{ "func f():\n\t.g\n", "Expected '(' for parent function call.", 0, 0 },
	{ "func f():\n\t)\n", "Error parsing expression, misplaced: ')'", 2, 2 },
	{ "func f():\n\ta.+\n", "Expected identifier as member", 0, 0 },
	{ "func f():\n\ta[1\n", "Expected ']'", 0, 0 },
	{ "func f():\n\ta as\n", "Expected type after 'as'.", 0, 0 },
	{ "func f():\n\ta as B as C\n", "Unexpected 'as'.", 0, 0 },
	{ "func f():\n\ta if b\n", "Expected else after ternary if.", 0, 0 },
	{ "func f():\n\ta else b\n", "Unexpected operator", 0, 0 },
	{ "func f():\n\tf(1,)\n", "Expression expected", 0, 0 },
	{ "func f():\n\tf(1 2)\n", "Expected ',' or ')'", 0, 0 },
	{ "func f():\n\t[1][5]\n", "invalid index in constant expression", 0, 0 },
	{ "func f():\n\tVector2(1, 2).nope\n", "invalid index 'nope' in constant expression", 0, 0 },
	{ "func f():\n\t1 = 2\n", "Can't assign to constant", 0, 0 },
	{ "func f():\n\ta + b = 2\n", "Can't assign to an expression", 0, 0 },
	{ "func f():\n\t-\"a\"\n", "Invalid operand for unary operator", 0, 0 },
	{ "func f():\n\t1 + \"a\"\n", "Invalid operands for operator", 0, 0 },
	{ "func f():\n\tpreload(1)\n", "expected string constant as 'preload' argument.", 0, 0 },
	{ "func f():\n\tpreload \"x\"\n", "Expected '(' after 'preload'", 0, 0 },
	{ "func f():\n\tpreload(\"missing.ov\")\n", "Can't preload resource at path: res://dir/missing.ov", 0, 0 },
	{ "func f():\n\tpreload(\"../self.ov\")\n", "Can't preload itself (use 'get_script()').", 0, 0 },
	// Statements and blocks.
	{ "func f():\n\tpass 1\n", "Expected \";\" or a line break.", 0, 0 },
	{ "func f():\n\ta b\n", "Expected end of statement after expression.", 0, 0 },
	{ "func f():\n\tif a\n\t\tpass\n", "':' expected at end of line.", 2, 5 },
	{ "func f():\n\tif a:\n\tpass\n", "Expected an indented block after \"if\".", 0, 0 },
	{ "func f():\n\tif a:\n\t\tpass\n\telif b:\n\tpass\n", "Expected an indented block after \"elif\".", 0, 0 },
	{ "func f():\n\tif a:\n\t\tpass\n\telse:\n\tpass\n", "Expected an indented block after \"else\".", 0, 0 },
	{ "func f():\n\twhile a:\n\tpass\n", "Expected an indented block after \"while\".", 0, 0 },
	{ "func f():\n\tfor 1 in a:\n\t\tpass\n", "Identifier expected after \"for\".", 0, 0 },
	{ "func f():\n\tfor i a:\n\t\tpass\n", "\"in\" expected after identifier.", 0, 0 },
	{ "func f():\n\tfor i in a:\n\tpass\n", "Expected indented block after \"for\".", 0, 0 },
	{ "func f():\n\tbreak 1\n", "Expected end of statement (\"break\").", 0, 0 },
	{ "func f():\n\tcontinue 1\n", "Expected end of statement (\"continue\").", 0, 0 },
	{ "func f():\n\treturn 1 2\n", "Expected end of statement after return expression.", 0, 0 },
	{ "func f():\n\tmatch a:\n\tpass\n", "Expected indented pattern matching block after \"match\".", 0, 0 },
	{ "func f():\n\tmatch a:\n\t\t1\n", "':' expected at end of line.", 0, 0 },
	{ "func f():\n\tmatch a:\n\t\t1:\n\t\tpass\n", "Expected block in pattern branch", 0, 0 },
	{ "func f():\n\tmatch a:\n\t\tvar x, 1:\n\t\t\tpass\n", "Cannot use bindings with multipattern.", 0, 0 },
	{ "func f():\n\tmatch a:\n\t\tvar 1:\n\t\t\tpass\n", "Expected identifier for binding variable name.", 0, 0 },
	{ "func f():\n\tvar x = 1\n\tmatch a:\n\t\tvar x:\n\t\t\tpass\n", "Binding name of 'x' is already declared in this scope.", 0, 0 },
	{ "func f():\n\tmatch a:\n\t\t[.., 1]:\n\t\t\tpass\n", "'..' pattern only allowed at the end of an array pattern", 0, 0 },
	{ "func f():\n\tmatch a:\n\t\t{b: 1}:\n\t\t\tpass\n", "Not a constant expression as key", 0, 0 },
	{ "func f():\n\tmatch a:\n\t\t[1 2]:\n\t\t\tpass\n", "Not a valid pattern", 0, 0 },
	{ "func f():\n\tmatch a:\n\t\t{.., 1: 2}:\n\t\t\tpass\n", "'..' pattern only allowed at the end of a dictionary pattern", 0, 0 },
	{ "func f():\n\tmatch a:\n\t\ta + 1:\n\t\t\tpass\n", "Invalid operator in pattern. Only index (`A.B`) is allowed", 0, 0 },
	{ "func f():\n\tmatch a:\n\t\tself:\n\t\t\tpass\n", "Only constant expressions or variables allowed in a pattern", 0, 0 },
	{ "func f():\n\tvar 1\n", "Expected an identifier for the local variable name.", 0, 0 },
	{ "func f(a):\n\tvar a\n", "Variable \"a\" already defined in the scope (at line 1).", 0, 0 },
	{ "func f():\n\tvar a\n\tif 1:\n\t\tvar a\n", "Variable \"a\" already defined in the scope (at line 2).", 0, 0 },
	{ "func f():\n\tvar a:\n", "Expected a type for the variable.", 0, 0 },
	{ "func f():\n\tvar a b\n", "Expected end of statement (\"var\").", 0, 0 },
	{ "func f():\n\tassert true\n", "Expected '(' after assert", 0, 0 },
	{ "func f():\n\tassert(1, 2, 3)\n", "Wrong number of arguments, expected 1 or 2", 0, 0 },
	{ "func f():\n\tassert(1) 2\n", "Expected end of statement after \"assert\".", 0, 0 },
	{ "func f():\n\tbreakpoint 1\n", "Expected end of statement after \"breakpoint\".", 0, 0 },
	{ "func f():\n\tpass\n\t\tpass\n", "Unexpected indentation.", 0, 0 },
	{ "func f():\n\t\tpass\n\tpass\n", "Unindent does not match any outer indentation level.", 0, 0 },
	{ "func f():\n\t\tif a:\n\t\t\t\tpass\n\t\t\tpass\n", "Unindent does not match any outer indentation level.", 0, 0 },
	{ "func f():\n\ta `\n", "Parse error: Unknown character", 0, 0 },
	// Class declarations.
	{ "var a\nextends Node\n", "\"extends\" must be used before anything else.", 0, 0 },
	{ "extends Node\nextends Node\n", "\"extends\" can only be present once per script.", 0, 0 },
	{ "extends 5\n", "\"extends\" constant must be a string.", 0, 0 },
	{ "extends +\n", "Invalid \"extends\" syntax, expected string constant (path) and/or identifier (parent class).", 0, 0 },
	{ "extends Node Node\n", "Expected end of statement after \"extends\".", 0, 0 },
	{ "extends NoSuchClass\n", "Unknown class: \"NoSuchClass\"", 0, 0 },
	{ "5\n", "Unexpected constant of type: int", 0, 0 },
	{ "tool\ntool\n", "The \"tool\" keyword can only be present once per script.", 0, 0 },
	{ "onready func f():\n\tpass\n", "Expected \"var\".", 0, 0 },
	{ "static var a\n", "Expected \"func\".", 0, 0 },
	{ "a = 1\n", "Unexpected token: Identifier:a", 0, 0 },
	{ "class_name 5\n", "\"class_name\" syntax: \"class_name <UniqueName>\"", 0, 0 },
	{ "class_name A\nclass_name B\n", "\"class_name\" can only be present once per script.", 0, 0 },
	{ "class_name A, 5\n", "The optional parameter after \"class_name\" must be a string constant file path to an icon.", 0, 0 },
	{ "class_name A \"icon.png\"\n", "The class icon must be separated by a comma.", 0, 0 },
	{ "class B:\n\tclass_name A\n", "\"class_name\" is only valid for the main class namespace.", 0, 0 },
	{ "class 5:\n\tpass\n", "\"class\" syntax: \"class <Name>:\" or \"class <Name> extends <BaseClass>:\"", 0, 0 },
	{ "class Reference:\n\tvar x\n", "The class \"Reference\" shadows a native class.", 0, 0 },
	{ "class B:\n\tvar x\nclass B:\n\tvar x\n", "Another class named \"B\" already exists in this scope (at line 1).", 0, 0 },
	{ "const B = 1\nclass B:\n\tvar x\n", "A constant named \"B\" already exists in the outer class scope (at line1).", 0, 0 },
	{ "class B:\npass\n", "Indented block expected.", 0, 0 },
	{ "func 5():\n\tpass\n", "Expected an identifier after \"func\" (syntax: \"func <identifier>([arguments]):\").", 0, 0 },
	{ "func f():\n\tpass\nfunc f():\n\tpass\n", "The function \"f\" already exists in this class (at line 1).", 0, 0 },
	{ "func f:\n\tpass\n", "Expected \"(\" after the identifier (syntax: \"func <identifier>([arguments]):\" ).", 0, 0 },
	{ "func f(1):\n\tpass\n", "Expected an identifier for an argument.", 0, 0 },
	{ "func f(a:):\n\tpass\n", "Expected a type for an argument.", 0, 0 },
	{ "func f(a = 1, b):\n\tpass\n", "Default parameter expected.", 0, 0 },
	{ "func f(a b):\n\tpass\n", "Expected \",\" or \")\".", 0, 0 },
	{ "static func _init():\n\tpass\n", "The constructor cannot be static.", 0, 0 },
	{ "func _init().(1):\n\tpass\n", "Parent constructor call found for a class without inheritance.", 0, 0 },
	{ "extends Node\nfunc _init().x:\n\tpass\n", "Expected \"(\" for parent constructor arguments.", 0, 0 },
	{ "func f() -> 5:\n\tpass\n", "Expected a return type for the function.", 0, 0 },
	{ "func f():\npass\n", "Indented block expected.", 0, 0 },
	{ "const 5 = 1\n", "Expected an identifier for the constant.", 0, 0 },
	{ "const A = 1\nconst A = 2\n", "Constant \"A\" already exists in this class (at line 1).", 0, 0 },
	{ "var A\nconst A = 2\n", "A variable named \"A\" already exists in this class (at line 1).", 0, 0 },
	{ "const A:\n", "Expected a type for the class constant.", 0, 0 },
	{ "const A\n", "Constants must be assigned immediately.", 0, 0 },
	{ "const A = b\n", "Expected a constant expression.", 0, 0 },
	{ "const A = 1 2\n", "Expected end of statement (constant).", 0, 0 },
	{ "enum E A\n", "Expected \"{\" in the enum declaration.", 0, 0 },
	{ "enum {A = \"x\"}\n", "Expected an integer value for \"enum\".", 0, 0 },
	{ "enum {A = b}\n", "Expected a constant expression.", 0, 0 },
	{ "enum {A B}\n", "Unexpected identifier.", 0, 0 },
	{ "enum {A,\n", "Unexpected end of file.", 0, 0 },
	{ "enum {5}\n", "Unexpected Constant, expected an identifier.", 0, 0 },
	{ "enum {A} 1\n", "Expected end of statement (\"enum\").", 0, 0 },
	{ "signal 5\n", "Expected an identifier after \"signal\".", 0, 0 },
	{ "signal s(5)\n", "Expected an identifier in a \"signal\" argument.", 0, 0 },
	{ "signal s(a b)\n", "Expected \",\" or \")\" after a \"signal\" parameter identifier.", 0, 0 },
	{ "signal s 1\n", "Expected end of statement (\"signal\").", 0, 0 },
	{ "var 5\n", "Expected an identifier for the member variable name.", 0, 0 },
	{ "var a\nvar a\n", "Variable \"a\" already exists in this class (at line: 1).", 0, 0 },
	{ "const a = 1\nvar a\n", "Constant \"a\" already exists in this class (at line: 1).", 0, 0 },
	{ "var a:\n", "Expected a type for the class variable.", 0, 0 },
	{ "var n = $Node\n", "Use \"onready var n = get_node(...)\" instead.", 0, 0 },
	{ "export var a\n", "Type-less export needs a constant expression assigned to infer type.", 0, 0 },
	{ "export var a = null\n", "Can't accept a null constant expression for inferring export type.", 0, 0 },
	{ "var a setget 5\n", "Expected an identifier for the setter function after \"setget\".", 0, 0 },
	{ "var a setget s, 5\n", "Expected an identifier for the getter function after \",\".", 0, 0 },
	{ "var a 1\n", "Expected end of statement (\"var\").", 0, 0 },
	{ "export(int) func f():\n\tpass\n", "Expected \"var\", \"onready\", \"remote\", \"master\", \"puppet\", \"sync\", \"remotesync\", \"mastersync\", \"puppetsync\".", 0, 0 },
	{ "export(int) master func f():\n\tpass\n", "Expected \"var\".", 0, 0 },
	{ "remote const a = 1\n", "Expected \"var\" or \"func\".", 0, 0 },
	{ "export(Object) var a\n", "Can't export raw object type.", 0, 0 },
	{ "export(int, FLAGS 1) var a\n", "Expected \",\" in the bit flags hint.", 0, 0 },
	{ "export(int, FLAGS, 1) var a\n", "Expected a string constant in the named bit flags hint.", 0, 0 },
	{ "export(int, FLAGS, \"a\" 1) var a\n", "Expected \")\" or \",\" in the named bit flags hint.", 0, 0 },
	{ "export(int, LAYERS_2D_RENDER, 1) var a\n", "Expected \")\" in the layers 2D render hint.", 0, 0 },
	{ "export(int, LAYERS_3D_PHYSICS 1) var a\n", "Expected \")\" in the layers 3D physics hint.", 0, 0 },
	{ "export(int, \"a\", 1) var a\n", "Expected a string constant in the enumeration hint.", 0, 0 },
	{ "export(int, \"a\" 1) var a\n", "Expected \")\" or \",\" in the enumeration hint.", 0, 0 },
	{ "export(float, EASE, 1) var a\n", "Expected \")\" in the hint.", 0, 0 },
	{ "export(float, EXP 1) var a\n", "Expected \")\" or \",\" in the exponential range hint.", 0, 0 },
	{ "export(float, x) var a\n", "Expected a range in the numeric hint.", 0, 0 },
	{ "export(float, 1 2) var a\n", "Expected \",\" or \")\" in the numeric range hint.", 0, 0 },
	{ "export(float, 1, x) var a\n", "Expected a number as upper bound in the numeric range hint.", 0, 0 },
	{ "export(float, 1, 2, x) var a\n", "Expected a number as step in the numeric range hint.", 0, 0 },
	{ "export(String, DIR, 1) var a\n", "Expected \"GLOBAL\" after comma in the directory hint.", 0, 0 },
	{ "export(String, DIR, GLOBAL) var a\n", "Global filesystem hints may only be used in tool scripts.", 0, 0 },
	{ "tool\nexport(String, FILE, GLOBAL, 1) var a\n", "Expected string constant with filter.", 0, 0 },
	{ "export(String, FILE, 1) var a\n", "Expected \"GLOBAL\" or string constant with filter.", 0, 0 },
	{ "export(String, BAD) var a\n", "Expected \")\" or \",\" in the hint.", 0, 0 },
	{ "export(Color, HSV) var a\n", "Color type hint expects RGB or RGBA as hints.", 0, 0 },
	{ "export(Vector2, 1) var a\n", "Type \"Vector2\" can't take hints.", 0, 0 },
	{ "export(Reference) var a\n", "The export hint isn't a resource type.", 0, 0 },
	{ "export(5) var a\n", "Expected type for export.", 0, 0 },
	{ "enum E {A}\nexport(E, 1) var a\n", "Expected \"FLAGS\" after comma.", 0, 0 },
	{ "export(int 1) var a\n", "Expected \")\" or \",\" after the export hint.", 0, 0 },
	{ "export(int, EXP, 1, 2, 3 4) var a\n", "Expected \")\" in the hint.", 0, 0 },
	{ "export var a: Node\n", "Invalid export type. Only built-in and native resource types can be exported.", 0, 0 },
};

class ParserErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParserErrorTest, ReportsTheError) {
	Parser p;
	// These parses are meant to fail, so error printing is switched off around the call. It goes
	// back on before the checks, so that later code does not run with its errors silenced.
	_print_error_enabled = false;
	const Error err = p.parse(String::utf8(GetParam().source), "res://dir", true, "res://self.ov");
	_print_error_enabled = true;
	EXPECT_EQ(err, ERR_PARSE_ERROR) << GetParam().source;
	EXPECT_EQ(utf8(p.get_error()), GetParam().message) << GetParam().source;
	if (GetParam().line) {
		EXPECT_EQ(p.get_error_line(), GetParam().line) << GetParam().source;
		EXPECT_EQ(p.get_error_column(), GetParam().column) << GetParam().source;
	}
}

INSTANTIATE_TEST_SUITE_P(Table, ParserErrorTest, ::testing::ValuesIn(ERROR_CASES));

} // namespace

namespace {

// Hostile sizes end in an error (or a parse) without exhausting the stack.
TEST(ParserLimits, DeepAndLongInputs) {
	struct Case {
		std::string source;
		Error expected;
	};
	// Every bracket is closed again, here and in the two sources that follow, so the refusal comes
	// from the depth and not from a missing bracket.
	std::string brackets = "func f():\n\tx = " + std::string(10000, '[') + std::string(10000, ']') + "\n";
	std::string parens = "func f():\n\tx = " + std::string(10000, '(') + "1" + std::string(10000, ')') + "\n";
	std::string calls = "func f():\n\tx = ";
	for (int i = 0; i < 10000; i++) {
		calls += "g(";
	}
	calls += std::string(10000, ')') + "\n";
	// Each "if" sits one space deeper than the last and "pass" one deeper still, so the blocks are
	// properly indented and only their depth is excessive. The indents add up to about 50 million
	// characters, and a larger count makes the source grow with its square.
	std::string blocks = "func f():\n";
	for (int i = 1; i <= 10000; i++) {
		blocks += std::string(i, ' ') + "if a:\n";
	}
	blocks += std::string(10001, ' ') + "pass\n";
	// A chain of additions has no brackets, yet its tree gets as deep as the chain is long, since
	// each sum is an operand of the next. The variable keeps it from being folded away.
	std::string sum = "func f():\n\tx = a";
	for (int i = 0; i < 200000; i++) {
		sum += "+a";
	}
	sum += "\n";
	// The same length in literals has to parse: constants are folded as in "1 + 2 * 3", which
	// leaves one value, 200001, instead of a deep tree.
	std::string folded = "func f(x):\n\tx = 1";
	for (int i = 0; i < 200000; i++) {
		folded += "+1";
	}
	folded += "\n";
	// Prefix operators in a row on a literal must parse as well, although there are ten times as
	// many as the brackets refused above.
	std::string nots = "func f(x):\n\tx = " + std::string(100000, '~') + "1\n";
	// The last three entries are about content: a string of 1048576 characters, one whose bytes
	// are not valid UTF-8 (0xff and 0xfe never occur in it, and 0xc3 needs a continuation byte,
	// which 0x28 is not), and an enum whose first value is the largest signed 64-bit integer,
	// which leaves no next value in range for B. They only have to parse; the resulting values are
	// not checked.
	const Case cases[] = {
		{ brackets, ERR_PARSE_ERROR },
		{ parens, ERR_PARSE_ERROR },
		{ calls, ERR_PARSE_ERROR },
		{ blocks, ERR_PARSE_ERROR },
		{ sum, ERR_PARSE_ERROR },
		{ folded, OK },
		{ nots, OK },
		{ "func f(x):\n\tx = \"" + std::string(1 << 20, 'x') + "\"\n", OK },
		{ "var a = \"\xff\xfe\xc3\x28\"\n", OK },
		{ "enum {A = 9223372036854775807, B}\n", OK }, // found by the parser fuzz target
	};
	for (const Case &c : cases) {
		Parser p;
		String code;
		code.parse_utf8(c.source.c_str(), int(c.source.size()));
		// Only the first 40 characters of the source go into the message, as some sources run to
		// megabytes.
		EXPECT_EQ(p.parse(code), c.expected) << c.source.substr(0, 40) << ": " << utf8(p.get_error());
	}
	// The table checks only that these sources fail; here the text tells two limits apart, one for
	// the depth of an expression and one for nesting. The same parser is used twice, so the second
	// message also has to replace the first.
	Parser p;
	p.parse(String::utf8(sum.c_str()));
	EXPECT_EQ(utf8(p.get_error()), "Expression is too deeply nested.");
	p.parse(String::utf8(brackets.c_str()));
	EXPECT_EQ(utf8(p.get_error()), "Maximum nesting depth exceeded.");
}

// Sequences far longer than a small list (the statements of one block, the elements
// of a literal, the arguments of a call) keep every entry in source order, also when
// the same parser parses again after a tree of them.
TEST(ParserLimits, LongSequencesKeepTheirOrder) {
	const int STATEMENTS = 5000;
	const int ELEMENTS = 3000;
	std::string source = "func f(a):\n";
	// Statement i assigns the number i, so a lost, repeated or swapped entry shows up as a wrong
	// number at its index. The elements and arguments below are numbered the same way.
	for (int i = 0; i < STATEMENTS; i++) {
		source += "\ta = " + std::to_string(i) + "\n";
	}
	source += "\tvar arr = [";
	// Leaves a comma after the last element, which an array literal allows, as in "[1, 2,]".
	for (int i = 0; i < ELEMENTS; i++) {
		source += "a + " + std::to_string(i) + ", ";
	}
	source += "]\n\tprint(";
	// Puts the comma before each argument but the first, because a call, unlike an array, refuses
	// one before the closing bracket (see the "f(1,)" entry).
	for (int i = 0; i < ELEMENTS; i++) {
		source += (i ? ", a - " : "a - ") + std::to_string(i);
	}
	source += ")\n";
	Parser p;
	// The tree is fetched again in each round, so no pointer from the first round is used once the
	// second parse has replaced it.
	for (int round = 0; round < 2; round++) {
		ASSERT_EQ(p.parse(String::utf8(source.c_str())), OK) << utf8(p.get_error());
		const Parser::FunctionNode *f = static_cast<const Parser::ClassNode *>(p.get_parse_tree())->functions[0];
		std::vector<const Parser::Node *> statements;
		for (const Parser::Node *statement : f->body->statements) {
			// The body also holds newline nodes, which would shift the indexes used below.
			if (statement->type != Parser::Node::TYPE_NEWLINE) {
				statements.push_back(statement);
			}
		}
		ASSERT_EQ(int(statements.size()), STATEMENTS + 3); // the assignments, var arr and its assignment, print
		for (int i = 0; i < STATEMENTS; i++) {
			ASSERT_EQ(dump(statements[i]), "(28 a int:" + std::to_string(i) + ")");
			ASSERT_EQ(statements[i]->line, i + 2);
		}
		// Index 5000 is the declaration of arr, 5001 its assignment and 5002 the print call.
		const Parser::OperatorNode *assign = static_cast<const Parser::OperatorNode *>(statements[STATEMENTS + 1]);
		// The elements contain the variable a, so the literal can't be folded and stays an array
		// node. The cast below depends on that.
		ASSERT_EQ(assign->arguments[1]->type, Parser::Node::TYPE_ARRAY);
		const Parser::ArrayNode *arr = static_cast<const Parser::ArrayNode *>(assign->arguments[1]);
		ASSERT_EQ(arr->elements.size(), ELEMENTS);
		const Parser::OperatorNode *call = static_cast<const Parser::OperatorNode *>(statements[STATEMENTS + 2]);
		ASSERT_EQ(call->arguments.size(), ELEMENTS + 1); // print, then the arguments
		for (int i = 0; i < ELEMENTS; i++) {
			// Elements are sums (20) and arguments are differences (21), so an entry that lands in
			// the wrong list is caught even when its number is right.
			ASSERT_EQ(dump(arr->elements[i]), "(20 a int:" + std::to_string(i) + ")");
			ASSERT_EQ(dump(call->arguments[i + 1]), "(21 a int:" + std::to_string(i) + ")");
		}
	}
}

// Folded containers are marked for a fresh copy except where the shared value is
// meant: constants, patterns, the export default record.
TEST(ParserFoldedContainers, FreshCopyMarking) {
	Parser p;
	// The source covers a constant, an exported default, a typed member with no value, a member
	// set from C, two parameter defaults, a match pattern and a local. Without the mark, a
	// container built once by the parser would be shared between uses, so an element appended in
	// one call of f would still be there in the next.
	ASSERT_EQ(p.parse("const C = [1]\nexport var e = [2]\nvar t: Array\nvar d = C\nfunc f(a = [3], b = {}):\n\tmatch a:\n\t\tArray([1]):\n\t\t\tpass\n\tvar l := Dictionary()\n"), OK) << utf8(p.get_error());
	const Parser::ClassNode *c = static_cast<const Parser::ClassNode *>(p.get_parse_tree());
	const Parser::ConstantNode *cc = static_cast<const Parser::ConstantNode *>(c->constants["C"].expression);
	EXPECT_FALSE(cc->fresh_copy);
	ASSERT_EQ(c->variables.size(), 3);
	EXPECT_TRUE(static_cast<const Parser::ConstantNode *>(c->variables[0].expression)->fresh_copy);
	// The declaration of e names no type, so the export type is taken from its default value.
	EXPECT_EQ(c->variables[0]._export.type, Variant::ARRAY);
	EXPECT_TRUE(static_cast<const Parser::ConstantNode *>(c->variables[1].expression)->fresh_copy); // typed default
	EXPECT_EQ(c->variables[2].expression->type, Parser::Node::TYPE_IDENTIFIER);						// C is not folded outside constants
	const Parser::FunctionNode *f = c->functions[0];
	ASSERT_EQ(f->default_values.size(), 2);
	for (int i = 0; i < 2; i++) {
		// A default value is stored as an assignment, with the container as the right-hand
		// operand, which is why the mark is looked for in argument 1.
		const Parser::OperatorNode *assign = static_cast<const Parser::OperatorNode *>(f->default_values[i]);
		EXPECT_TRUE(static_cast<const Parser::ConstantNode *>(assign->arguments[1])->fresh_copy);
	}
	const Parser::ControlFlowNode *match = nullptr;
	const Parser::OperatorNode *local_assign = nullptr;
	// Finds the match and the assignment to l by node type, because the body holds other nodes
	// too. The last node of each type wins, which works here as the body has one of each; another
	// such statement in the source could displace them.
	for (Parser::Node *statement : f->body->statements) {
		if (statement->type == Parser::Node::TYPE_CONTROL_FLOW) {
			match = static_cast<const Parser::ControlFlowNode *>(statement);
		} else if (statement->type == Parser::Node::TYPE_OPERATOR) {
			local_assign = static_cast<const Parser::OperatorNode *>(statement);
		}
	}
	ASSERT_TRUE(match && match->match);
	const Parser::PatternNode *pattern = match->match->branches[0]->patterns[0];
	EXPECT_EQ(pattern->pt_type, Parser::PatternNode::PT_CONSTANT);
	// A pattern is only compared with a value and never handed to the script, so one folded array
	// can serve every match.
	EXPECT_FALSE(static_cast<const Parser::ConstantNode *>(pattern->constant)->fresh_copy);
	ASSERT_TRUE(local_assign);
	EXPECT_TRUE(static_cast<const Parser::ConstantNode *>(local_assign->arguments[1])->fresh_copy);
}

TEST(ParserClass, DeclarationsShape) {
	Parser p;
	// The counts and indexes below depend on the order of declarations in this script. Its
	// variables are r, f, arr, en, o, rv and g, numbered 0 to 6; the x inside Inner belongs to the
	// subclass. A declaration added here means going over those numbers again.
	ASSERT_EQ(p.parse("extends Reference\nclass_name Thing, \"res://icon.png\"\nenum {A, B = 5, C}\nenum E {X, Y}\nsignal hit(a, b)\nexport(int, 10) var r\nexport(float, -1, 1, 0.1) var f\nexport(Array, Array, int) var arr\nexport(E) var en\nonready var o = 1\nremote var rv\nmaster func m():\n\tpass\nstatic func s():\n\treturn 1\nvar g setget set_g, get_g\nfunc set_g(v):\n\tg = v\nfunc get_g():\n\treturn g\nclass Inner extends Reference:\n\tvar x\n\nfunc _init():\n\tfor i in range(10):\n\t\tpass\n", "res://", false, ""), OK) << utf8(p.get_error());
	const Parser::ClassNode *c = static_cast<const Parser::ClassNode *>(p.get_parse_tree());
	EXPECT_EQ(utf8(c->name), "Thing");
	EXPECT_EQ(utf8(c->icon_path), "res://icon.png");
	// Entries of an unnamed enum become constants of the class, and one without a value goes on
	// from the one before: A starts at 0, B is set to 5, so C gets 6.
	EXPECT_EQ(int(constant_of(c, "A")), 0);
	EXPECT_EQ(int(constant_of(c, "B")), 5);
	EXPECT_EQ(int(constant_of(c, "C")), 6);
	// A named enum is a single dictionary constant, so X and Y are found inside E and not among
	// the class constants.
	EXPECT_EQ(utf8(String(constant_of(c, "E"))), "{X:0, Y:1}");
	EXPECT_FALSE(c->constants.has("X"));
	ASSERT_EQ(c->_signals.size(), 1);
	EXPECT_EQ(c->_signals[0].arguments.size(), 2);
	ASSERT_EQ(c->variables.size(), 7);
	EXPECT_EQ(c->variables[0]._export.hint, PROPERTY_HINT_RANGE);
	// A range given as one number takes it as the upper bound and 0 as the lower, so 10 becomes
	// "0,10".
	EXPECT_EQ(utf8(c->variables[0]._export.hint_string), "0,10");
	EXPECT_EQ(utf8(c->variables[1]._export.hint_string), "-1,1,0.1");
	EXPECT_EQ(c->variables[2]._export.type, Variant::ARRAY);
	EXPECT_EQ(int(c->variables[2]._export.hint), 24);
	// The hint string spells out the nested element types. Its 2 is the type number of int, the
	// same one that "x is int" shows in the expression table.
	EXPECT_EQ(utf8(c->variables[2]._export.hint_string), "19:2:");
	EXPECT_EQ(c->variables[3]._export.hint, PROPERTY_HINT_ENUM);
	// The hint lists the members of E as name and value pairs, in the order of their declaration.
	EXPECT_EQ(utf8(c->variables[3]._export.hint_string), "X:0,Y:1");
	EXPECT_TRUE(c->variables[4].onready);
	// An onready variable gets its value through an assignment in the ready block, and o is the
	// only such variable in the script.
	EXPECT_EQ(c->ready->statements.size(), 1);
	// The mode is compared as a bare number: "remote" gives 1 here, and "master" gives 2 for the
	// function m below.
	EXPECT_EQ(c->variables[5].rpc_mode, 1);
	EXPECT_EQ(utf8(c->variables[6].setter), "set_g");
	EXPECT_EQ(utf8(c->variables[6].getter), "get_g");
	// These are m, set_g, get_g and _init in source order; the static s is kept in a list of its
	// own. The loop check below relies on _init being at index 3.
	ASSERT_EQ(c->functions.size(), 4);
	EXPECT_EQ(c->functions[0]->rpc_mode, 2);
	ASSERT_EQ(c->static_functions.size(), 1);
	EXPECT_TRUE(c->static_functions[0]->body->has_return);
	ASSERT_EQ(c->subclasses.size(), 1);
	EXPECT_EQ(c->subclasses[0]->base_type.kind, Parser::DataType::NATIVE);
	EXPECT_EQ(utf8(c->base_type.native_type), "Reference");
	// range(10) in a for stays the (unfolded) call, which the compiler runs as a
	// counter; the loop variable is an int.
	const Parser::FunctionNode *init = c->functions[3];
	const Parser::ControlFlowNode *loop = nullptr;
	// Searches by type, as the position of the loop in the body depends on the newline nodes
	// around it.
	for (Parser::Node *statement : init->body->statements) {
		if (statement->type == Parser::Node::TYPE_CONTROL_FLOW) {
			loop = static_cast<const Parser::ControlFlowNode *>(statement);
		}
	}
	ASSERT_TRUE(loop);
	EXPECT_EQ(dump(loop->arguments[1]), "(0 func:range int:10)");
	EXPECT_EQ(static_cast<const Parser::IdentifierNode *>(loop->arguments[0])->datatype.builtin_type, Variant::INT);

	// A script without "extends" gets Reference as its base.
	Parser q;
	ASSERT_EQ(q.parse("func f():\n\tpass\n"), OK);
	EXPECT_EQ(static_cast<const Parser::ClassNode *>(q.get_parse_tree())->base_type.native_type, StringName("Reference"));
}

// The compiled token stream parses to the same result as the text.
TEST(ParserBytecode, SameErrorsFromCompiledTokens) {
	// The first source parses and the second leaves a bracket open, so both success and failure
	// are compared.
	const char *sources[] = { "func f():\n\tvar a = [1, 2]\n\treturn a\n", "func f():\n\tx = (1\n" };
	for (const char *src : sources) {
		Parser a, b;
		const Error ea = a.parse(src);
		// Turns the text into the tokenizer's byte form, which the second parser reads in place of
		// characters. The line check at the end therefore also shows that positions are carried in
		// the bytes, as that parser never sees the text.
		const Vector<uint8_t> bytes = OVScriptTokenizerBuffer::parse_code_string(src);
		const Error eb = b.parse_bytecode(bytes);
		EXPECT_EQ(ea, eb) << src;
		EXPECT_EQ(utf8(a.get_error()), utf8(b.get_error())) << src;
		EXPECT_EQ(a.get_error_line(), b.get_error_line()) << src;
	}
}

} // namespace
