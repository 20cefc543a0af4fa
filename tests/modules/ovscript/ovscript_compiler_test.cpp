// The compiler end to end: scripts compiled from source and run through the
// interpreter (printed output and returned values), the code shapes the runtime
// relies on (default-argument entries, implicit initializers, write-backs of value
// types, shared constant and name slots), every compile error text, fresh
// containers per evaluation and the integer counter of range() loops.

#include "core/io/resource_loader.h"
#include "core/math/vector2.h"
#include "core/object.h"
#include "core/os/dir_access.h"
#include "core/os/file_access.h"
#include "core/print_string.h"
#include "core/reference.h"
#include "core/script_language.h"
#include "drivers/unix/dir_access_unix.h"
#include "drivers/unix/file_access_unix.h"
#include "modules/ovscript/ovscript.h"
#include "modules/ovscript/ovscript_compiler.h"
#include "modules/ovscript/ovscript_function.h"
#include "modules/ovscript/ovscript_language.h"
#include "modules/ovscript/ovscript_parser.h"
#include "modules/ovscript/register_types.h"
#include "tests/common/temp_dir.h"
#include "tests/core/captured_errors.h"
#include "tests/modules/ovscript/ovscript_test_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies the bytes while the temporary returned by utf8() still exists. Keeping the raw get_data()
// pointer past this statement would leave it dangling.
std::string utf8(const String &p_text) {
	return std::string(p_text.utf8().get_data());
}

// An engine class with a value-type property, for writes through native properties.
class CompilerTestBody : public Reference {
	OVCLASS(CompilerTestBody, Reference);

	Vector2 position;
	// Counts setter calls, not changed values, so a write that stores the same position still adds
	// one. The property write-back test uses the count to tell two separate writes from one merged
	// write.
	int64_t writes = 0;

protected:
	// The property is reached through the two bound accessors, so a script that writes position
	// ends up in set_position() and raises the write count. The names given to ADD_PROPERTY must
	// match the bound method names.
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("set_position", "position"), &CompilerTestBody::set_position);
		ClassDB::bind_method(D_METHOD("get_position"), &CompilerTestBody::get_position);
		ClassDB::bind_method(D_METHOD("get_writes"), &CompilerTestBody::get_writes);
		ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "position"), "set_position", "get_position");
	}

public:
	void set_position(const Vector2 &p_position) {
		position = p_position;
		writes++;
	}
	Vector2 get_position() const { return position; }
	int64_t get_writes() const { return writes; }
};

// Shared fixture. compile() goes through the script's own reload(), instance() and call() then run
// it, and run() chains the three. first_error() instead drives the parser and the compiler
// directly, for tests that want the bare error text and line. Printed lines and reported errors
// are collected on the side, and the take functions empty those collections, so a loop over cases
// can check them case by case.
class OVScriptCompilerTest : public CapturedErrors {
protected:
	// One entry for each callback from the print system, in order. take_printed() puts the line
	// breaks back between the entries.
	std::vector<std::string> printed;
	PrintHandlerList print_handler;

	// GoogleTest runs this once for each test suite built on the fixture, so it runs again for
	// ProgramTest in the same process. Whatever is set up here must therefore stand being repeated
	// or be undone in TearDownTestSuite().
	static void SetUpTestSuite() {
		ensure_ovscript_test_types();
		// The function-local static makes the class registration happen once per process, even
		// though the set-up runs for two suites and the tear-down does not unregister the class.
		// The comma expression only exists to give the static a value to be initialized with.
		static bool body_registered = (ClassDB::register_class<CompilerTestBody>(), true);
		(void)body_registered;
		FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_FILESYSTEM);
		FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_RESOURCES);
		DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_FILESYSTEM);
		register_ovscript_types();
		OVScriptLanguage::get_singleton()->init();
	}
	static void TearDownTestSuite() {
		unregister_ovscript_types();
	}

	// A plain function pointer is required here, so the fixture travels through the userdata
	// pointer. The error flag is ignored, which means that text printed as an error also lands in
	// the printed lines.
	static void capture_print(void *p_userdata, const String &p_text, bool p_error) {
		static_cast<OVScriptCompilerTest *>(p_userdata)->printed.push_back(utf8(p_text));
	}

	void SetUp() override {
		CapturedErrors::SetUp();
		// The handler must be filled in before it is added, and it points at this fixture object.
		// GoogleTest builds a new fixture for each test, so the pointer is good for one test only.
		print_handler.printfunc = capture_print;
		print_handler.userdata = this;
		add_print_handler(&print_handler);
	}
	void TearDown() override {
		// Unhooking comes first, because the handler is a member of this object: left in the list,
		// it would be called with a destroyed fixture during the next test.
		remove_print_handler(&print_handler);
		CapturedErrors::TearDown();
	}

	// A script compiled from source; null (with the failure recorded) when it fails.
	Ref<OVScript> compile(const std::string &p_source) {
		Ref<OVScript> script;
		script.instance();
		script->set_source_code(String::utf8(p_source.c_str()));
		const Error err = script->reload();
		// EXPECT is used because the ASSERT macros cannot return from a function that has a
		// result. The failure is recorded with the source and the latest captured error, and the
		// caller gets a null reference to test before using it.
		EXPECT_EQ(err, OK) << p_source << "\n"
						   << (errors.empty() ? std::string() : errors.back());
		return err == OK ? script : Ref<OVScript>();
	}

	Variant instance(const Ref<OVScript> &p_script) {
		Variant::CallError ce;
		// No arguments are passed, so a script whose _init has required parameters cannot be
		// created through this helper. A failed construction is recorded, but the value is still
		// returned.
		Variant obj = p_script->_new(nullptr, 0, ce);
		EXPECT_EQ(ce.error, Variant::CallError::CALL_OK);
		return obj;
	}

	// Calls p_method on a new instance of the script and returns its result.
	Variant run(const std::string &p_source, const char *p_method = "run", std::vector<Variant> p_args = {}) {
		// The local reference keeps the script alive during the call. When compilation fails the
		// result is a null Variant and no second failure is added, since compile() has recorded
		// one already.
		Ref<OVScript> script = compile(p_source);
		if (script.is_null()) {
			return Variant();
		}
		Variant obj = instance(script);
		return call(obj, p_method, p_args);
	}

	static Variant call(Variant &p_obj, const char *p_method, std::vector<Variant> p_args = {}) {
		// The call interface takes an array of pointers. They point into p_args, which was
		// received by value and does not change after this loop, so they stay valid until the
		// function returns. With no arguments the count is 0 and the pointer array is not meant to
		// be read.
		std::vector<const Variant *> ptrs;
		for (const Variant &v : p_args) {
			ptrs.push_back(&v);
		}
		Variant::CallError ce;
		Variant ret = p_obj.call(StringName(p_method), ptrs.data(), int(ptrs.size()), ce);
		// Checks that the call was accepted, which is separate from errors inside the script
		// function: those are reported through the error handler, and the call can still count as
		// successful.
		EXPECT_EQ(ce.error, Variant::CallError::CALL_OK) << p_method;
		return ret;
	}

	std::string take_printed() {
		// Joins the lines without a trailing break, the form used by the expected outputs, and
		// then clears the list so the next call sees new output only.
		std::string out;
		for (size_t i = 0; i < printed.size(); i++) {
			out += (i ? "\n" : "") + printed[i];
		}
		printed.clear();
		return out;
	}

	// The first error of parsing then compiling p_source ("" when both succeed),
	// with its line.
	std::string first_error(const std::string &p_source, int *r_line = nullptr) {
		// Goes around reload(), so the text comes back exactly as the parser or compiler states
		// it. The "parse: " prefix keeps a test that expects a compile error from passing on a
		// parse error. r_line is optional and is left untouched when both steps succeed.
		OVScriptParser parser;
		if (parser.parse(String::utf8(p_source.c_str())) != OK) {
			if (r_line) {
				*r_line = parser.get_error_line();
			}
			return "parse: " + utf8(parser.get_error());
		}
		Ref<OVScript> script;
		script.instance();
		OVScriptCompiler compiler;
		if (compiler.compile(&parser, script.ptr()) != OK) {
			if (r_line) {
				*r_line = compiler.get_error_line();
			}
			return utf8(compiler.get_error());
		}
		return "";
	}

	static const OVScriptFunction *function_of(const Ref<OVScript> &p_script, const char *p_name) {
		// The map stores function pointers, so getptr() gives a pointer to a pointer, or null for
		// an unknown name. The result still belongs to the script: keep a reference to the script
		// for as long as the function is inspected.
		const OVScriptFunction *const *f = p_script->debug_get_member_functions().getptr(StringName(p_name));
		return f ? *f : nullptr;
	}
};

// The opcodes of a function in order (operands skipped).
std::vector<int> opcodes_of(const OVScriptFunction *p_function) {
	using F = OVScriptFunction;
	// Code is a flat list of words in which operands look just like opcodes, so the walk has to
	// know the exact length of each instruction. One wrong length would make every later word be
	// misread.
	std::vector<int> out;
	const Vector<int> &c = p_function->code;
	for (int i = 0; i < c.size();) {
		const int op = c[i];
		out.push_back(op);
		int len = 1;
		switch (op) {
// Expands the opcode list into one case per opcode, so a newly listed opcode with a fixed operand
// count is handled here without an edit. An operand count below zero gives a length of 0 or less,
// which marks an opcode whose length depends on its operands.
#define OVS_LEN(m_name, m_operands) \
	case F::OPCODE_##m_name:        \
		len = 1 + (m_operands);     \
		break;
			OVSCRIPT_OPCODE_LIST(OVS_LEN)
#undef OVS_LEN
			default:
				// An unknown word means the walk has lost its place, so it stops and returns what
				// was read up to here instead of guessing a length.
				return out;
		}
		// Lengths that depend on a count stored in the code. A base call with no arguments takes 4
		// + 0 = 4 words, and a dictionary literal of two pairs takes 3 + 2 * 2 = 7, because each
		// pair brings a key and a value. A new variable-length opcode needs its own case,
		// otherwise the list is cut short at that point.
		if (len <= 0) {
			switch (op) {
				case F::OPCODE_CONSTRUCT:
				case F::OPCODE_CALL_BUILT_IN:
				case F::OPCODE_CALL_SELF_BASE:
					len = 4 + c[i + 2];
					break;
				case F::OPCODE_CONSTRUCT_ARRAY:
					len = 3 + c[i + 1];
					break;
				case F::OPCODE_CONSTRUCT_DICTIONARY:
					len = 3 + c[i + 1] * 2;
					break;
				case F::OPCODE_CALL:
				case F::OPCODE_CALL_RETURN:
					len = 5 + c[i + 1];
					break;
				default:
					return out;
			}
		}
		i += len;
	}
	return out;
}

// Whether p_sequence occurs in p_ops in this order (other opcodes may come between).
bool contains_in_order(const std::vector<int> &p_ops, std::initializer_list<int> p_sequence) {
	// The search resumes just after the previous match, so an opcode listed twice must occur
	// twice. For example, A B is found in A C B, but A A is not.
	auto it = p_ops.begin();
	for (int op : p_sequence) {
		it = std::find(it, p_ops.end(), op);
		if (it == p_ops.end()) {
			return false;
		}
		++it;
	}
	return true;
}

bool contains_sequence(const std::vector<int> &p_ops, std::initializer_list<int> p_sequence) {
	const std::vector<int> seq(p_sequence);
	// The bound is written as a sum because the sizes are unsigned: subtracting a longer sequence
	// from a shorter list would wrap around to a huge count. Here a match must be unbroken, so A B
	// is not found in A C B.
	for (size_t i = 0; i + seq.size() <= p_ops.size(); i++) {
		if (std::equal(seq.begin(), seq.end(), p_ops.begin() + i)) {
			return true;
		}
	}
	return false;
}

// ---------------------------------------------------------------------------
// Programs and their output

struct ProgramCase {
	// Turned into the test's name with every character other than a letter or digit replaced by an
	// underscore, so names must stay distinct after that replacement.
	const char *name;
	const char *source; // a class with func run()
	const char *output; // printed lines joined with '\n'
};

// print() puts nothing between its arguments, hence outputs such as "+-0". Some results pin down
// subtle rules. 6 & 3 ^ 1 is 3 because & binds tighter than ^: 6 & 3 is 2, and 2 ^ 1 is 3. In
// "short circuit" the counter ends at 2 since two of the four operators need their right side. In
// "compound assignment" x goes 10, 15, 12, 24, 6, 2, 16, 8, 9, 1, 3.
const ProgramCase PROGRAM_CASES[] = {
	{ "arithmetic and precedence", "func run():\n\tvar x = 4\n\tprint(1 + 2 * x)\n\tprint((1 + 2) * x)\n\tprint(-x * 3)\n\tprint(7 / 2, \" \", 7 % 3, \" \", 7.0 / 2)\n\tprint(1 << 4 | 1, \" \", ~0, \" \", 6 & 3 ^ 1)\n", "9\n12\n-12\n3 1 3.5\n17 -1 3" },
	{ "negative zero keeps its own constant", "func run():\n\tvar a = 0.0\n\tvar b = -0.0\n\tprint(1.0 / a, \" \", 1.0 / b, \" \", Vector2(0.0, 1), Vector2(-0.0, 1), \" \", [0.0], [-0.0])\n", "inf -inf (0, 1)(-0, 1) [0][-0]" },
	{ "comparisons and logic", "func run():\n\tvar a = 3\n\tprint(a < 4, \" \", a >= 4, \" \", a == 3 and a != 2, \" \", not a == 3, \" \", a > 5 or a < 0)\n\tprint(2 in [1, 2], \" \", \"k\" in {\"k\": 1})\n", "True False True False False\nTrue True" },
	{ "short circuit", "var calls = 0\nfunc t():\n\tcalls += 1\n\treturn true\nfunc run():\n\tvar r = false and t()\n\tr = true or t()\n\tr = true and t()\n\tr = false or t()\n\tprint(calls, \" \", r)\n", "2 True" },
	{ "ternary", "func run():\n\tfor i in 3:\n\t\tprint(\"zero\" if i == 0 else \"one\" if i == 1 else \"many\")\n", "zero\none\nmany" },
	{ "if elif else", "func sign_of(x):\n\tif x > 0:\n\t\treturn \"+\"\n\telif x < 0:\n\t\treturn \"-\"\n\telse:\n\t\treturn \"0\"\nfunc run():\n\tprint(sign_of(5), sign_of(-2), sign_of(0))\n", "+-0" },
	{ "while break continue", "func run():\n\tvar i = 0\n\tvar seen = []\n\twhile true:\n\t\ti += 1\n\t\tif i % 2 == 0:\n\t\t\tcontinue\n\t\tif i > 7:\n\t\t\tbreak\n\t\tseen.append(i)\n\tprint(seen)\n", "[1, 3, 5, 7]" },
	{ "for over containers", "func run():\n\tvar out = []\n\tfor x in [3, 4]:\n\t\tout.append(x)\n\tfor k in {\"a\": 1, \"b\": 2}:\n\t\tout.append(k)\n\tfor c in \"hi\":\n\t\tout.append(c)\n\tfor i in 2:\n\t\tout.append(i)\n\tfor e in []:\n\t\tout.append(\"never\")\n\tprint(out)\n", "[3, 4, a, b, h, i, 0, 1]" },
	{ "loop variable named like its container", "func run():\n\tvar v = [5, 6]\n\tvar n = 2\n\tvar out = []\n\tfor v in v:\n\t\tout.append(v)\n\tfor n in range(n):\n\t\tout.append(n)\n\tprint(out)\n", "[5, 6, 0, 1]" },
	{ "nested loops with break", "func run():\n\tvar pairs = []\n\tfor i in 3:\n\t\tfor j in 3:\n\t\t\tif j > i:\n\t\t\t\tbreak\n\t\t\tpairs.append(i * 10 + j)\n\tprint(pairs)\n", "[0, 10, 11, 20, 21, 22]" },
	{ "locals in sibling blocks", "func run():\n\tfor i in 2:\n\t\tvar a\n\t\tif i == 0:\n\t\t\ta = 5\n\t\tprint(a)\n\tif true:\n\t\tvar b = 1\n\t\tprint(b)\n\tif true:\n\t\tvar c\n\t\tprint(c)\n", "5\nNull\n1\nNull" },
	{ "member initializers do not see the constructor arguments", "class P:\n\tvar x = 5\n\tvar a = x + 1\n\tfunc _init(x):\n\t\tprint(a, \" \", self.x, \" \", x)\nfunc run():\n\tP.new(9)\n", "6 5 9" },
	{ "compound assignment", "func run():\n\tvar x: int = 10\n\tx += 5\n\tx -= 3\n\tx *= 2\n\tx /= 4\n\tx %= 4\n\tx <<= 3\n\tx >>= 1\n\tx |= 1\n\tx &= 7\n\tx ^= 2\n\tprint(x)\n\tvar s = \"a\"\n\ts += \"b\"\n\tprint(s)\n", "3\nab" },
	{ "index reads and writes", "func run():\n\tvar a = [1, [2, 3]]\n\ta[1][0] = 5\n\ta[0] += 10\n\tvar d = {\"p\": Vector2(1, 2)}\n\td.p.x = 7\n\td[\"p\"].y += 1\n\tvar v = Vector2()\n\tv.x = 3\n\tv.y -= 1\n\tprint(a, \" \", d[\"p\"], \" \", v, \" \", a[1][1], \" \", d.p.x)\n", "[11, [5, 3]] (7, 3) (3, -1) 3 7" },
	{ "members and self", "var n = 1\nvar m: int\nfunc bump():\n\tn += 1\n\tself.m += 2\nfunc run():\n\tbump()\n\tbump()\n\tprint(n, \" \", m, \" \", self.n)\n", "3 4 3" },
	{ "setget through self only", "var v = 0 setget set_v, get_v\nvar calls = []\nfunc set_v(x):\n\tcalls.append(\"set\")\n\tv = x\nfunc get_v():\n\tcalls.append(\"get\")\n\treturn v\nfunc run():\n\tv = 1\n\tvar a = v\n\tself.v = 2\n\tvar b = self.v\n\tprint(calls, \" \", a, \" \", b)\n", "[set, get] 1 2" },
	{ "default arguments", "func f(a, b = 1, c = b + 1):\n\treturn [a, b, c]\nfunc run():\n\tprint(f(0), f(0, 5), f(0, 5, 9))\n", "[0, 1, 2][0, 5, 6][0, 5, 9]" },
	{ "static functions and constants", "const K = 3\nenum {A, B = 5, C}\nenum E {X, Y}\nstatic func twice(x):\n\treturn x * 2\nstatic func call_twice():\n\treturn twice(K)\nfunc run():\n\tprint(call_twice(), \" \", A, B, C, \" \", E.Y, \" \", E)\n", "6 056 1 {X:0, Y:1}" },
	{ "inner classes", "class Pair:\n\tvar a\n\tvar b\n\tfunc _init(x, y):\n\t\ta = x\n\t\tb = y\n\tfunc sum():\n\t\treturn a + b\nclass Triple extends Pair:\n\tvar c = 10\n\tfunc _init(x).(x, x):\n\t\tpass\n\tfunc sum():\n\t\treturn .sum() + c\nfunc run():\n\tprint(Pair.new(1, 2).sum(), \" \", Triple.new(4).sum())\n", "3 18" },
	{ "is, typeof and casts", "class Thing:\n\tvar unused\nfunc run():\n\tvar t = Thing.new()\n\tprint(t is Thing, \" \", t is Reference, \" \", 3 is int, \" \", \"s\" is int, \" \", typeof(1.5) == TYPE_REAL)\n\tprint(3.7 as int, \" \", \"12\" as int)\n", "True True True False True\n3 12" },
	{ "built-in calls and constructors", "func run():\n\tvar v = Vector2(3, 4)\n\tprint(v.length(), \" \", max(2, 9), \" \", str(1, \"a\"), \" \", \"%d-%s\" % [4, \"x\"], \" \", int(\"42\") + 1)\n", "5 9 1a 4-x 43" },
	{ "match", "func kind(v):\n\tmatch v:\n\t\t1, 2:\n\t\t\treturn \"small\"\n\t\t\"s\":\n\t\t\treturn \"string\"\n\t\t[var first, ..]:\n\t\t\treturn \"array from \" + str(first)\n\t\t{\"k\": var x}:\n\t\t\treturn \"dict \" + str(x)\n\t\tvar other:\n\t\t\treturn \"other \" + str(other)\nfunc run():\n\tprint(kind(2), \"|\", kind(\"s\"), \"|\", kind([7, 8]), \"|\", kind({\"k\": 3}), \"|\", kind(9.5))\n", "small|string|array from 7|dict 3|other 9.5" },
	{ "match continue tries the next branch", "func run():\n\tvar hits = []\n\tfor x in [1, 2]:\n\t\tmatch x:\n\t\t\t1:\n\t\t\t\thits.append(\"one\")\n\t\t\t\tcontinue\n\t\t\t_:\n\t\t\t\thits.append(\"any\" + str(x))\n\tprint(hits)\n", "[one, any1, any2]" },
	{ "yield and resume", "func gen():\n\tvar got = yield()\n\tprint(\"got \", got)\n\treturn got * 2\nfunc run():\n\tvar state = gen()\n\tprint(state.resume(21))\n", "got 21\n42" },
	{ "recursion", "func fib(n):\n\treturn n if n < 2 else fib(n - 1) + fib(n - 2)\nfunc run():\n\tprint(fib(15))\n", "610" },
	{ "dictionary and array literals with expressions", "func run():\n\tvar k = \"key\"\n\tvar d = {k: [k, 1 + 1], \"n\": {\"m\": k}}\n\tprint(d[\"key\"], \" \", d.n.m, \" \", [k, [k]])\n", "[key, 2] key [key, [key]]" },
};

// A suite of its own, so the inherited suite set-up and tear-down run once more around these
// cases.
class ProgramTest : public OVScriptCompilerTest, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(ProgramTest, PrintsTheExpectedOutput) {
	const ProgramCase &c = GetParam();
	run(c.source);
	EXPECT_EQ(take_printed(), c.output) << c.source;
	// A program can print the right text and still report a runtime error, so the captured errors
	// are checked as well. The message with errs[0] is evaluated only on failure, that is, when
	// the list has at least one entry.
	const std::vector<std::string> errs = take_errors();
	EXPECT_TRUE(errs.empty()) << errs[0];
}

// GoogleTest accepts only letters, digits and underscores in parameterized test names, so "if elif
// else" becomes if_elif_else. The cast to unsigned char is needed because isalnum() is undefined
// for negative char values.
INSTANTIATE_TEST_SUITE_P(Compiler, ProgramTest, ::testing::ValuesIn(PROGRAM_CASES), [](const ::testing::TestParamInfo<ProgramCase> &p_info) {
	std::string name = p_info.param.name;
	for (char &ch : name) {
		if (!isalnum((unsigned char)ch)) {
			ch = '_';
		}
	}
	return name;
});

// ---------------------------------------------------------------------------
// Code shapes

TEST_F(OVScriptCompilerTest, DefaultArgumentEntriesRunFromTheFirstMissingArgument) {
	using F = OVScriptFunction;
	Ref<OVScript> script = compile("func f(a, b = 1, c = 2):\n\treturn [a, b, c]\n");
	ASSERT_TRUE(script.is_valid());
	const OVScriptFunction *f = function_of(script, "f");
	ASSERT_TRUE(f);
	// Two defaults need three entries, since a call may leave out two, one or none of them. The
	// index is the number of arguments that are missing.
	ASSERT_EQ(f->default_arguments.size(), 3);
	EXPECT_EQ(f->get_default_argument_count(), 2);
	ASSERT_EQ(f->code[0], F::OPCODE_JUMP_TO_DEF_ARGUMENT);
	// [after all defaults, start of c's default, start of b's default]
	EXPECT_EQ(f->default_arguments[2], 1);
	// The entry for two missing arguments is 1, the word right after the one-word jump opcode.
	// From there the code sets b and runs on into c's default, and that is why the entries must
	// grow in this order: starting at b's default has to pass through c's.
	EXPECT_GT(f->default_arguments[1], f->default_arguments[2]);
	EXPECT_GT(f->default_arguments[0], f->default_arguments[1]);
	EXPECT_EQ(f->code[f->default_arguments[2]], F::OPCODE_ASSIGN);
	EXPECT_EQ(f->code[f->default_arguments[1]], F::OPCODE_ASSIGN);

	// With one argument both defaults run, with two only c's, and with three neither. The last
	// call would show 2 in place of 9 if the jump landed too early.
	Variant obj = instance(script);
	EXPECT_EQ(utf8(call(obj, "f", { 7 }).stringify()), "[7, 1, 2]");
	EXPECT_EQ(utf8(call(obj, "f", { 7, 8 }).stringify()), "[7, 8, 2]");
	EXPECT_EQ(utf8(call(obj, "f", { 7, 8, 9 }).stringify()), "[7, 8, 9]");
}

TEST_F(OVScriptCompilerTest, ImplicitInitCallsTheBaseInitBeforeMemberInitializers) {
	using F = OVScriptFunction;
	Ref<OVScript> script = compile("class A:\n\tvar order = []\n\tfunc _init():\n\t\torder.append(\"A._init\")\n"
								   "class B extends A:\n\tvar y = note()\n\tfunc note():\n\t\torder.append(\"B.member\")\n\t\treturn 1\n"
								   "func run():\n\treturn B.new().order\n");
	ASSERT_TRUE(script.is_valid());
	// B's initializer appends to a list that A's _init creates. If B's members were set first,
	// note() would find no array in order, so the base call has to lead.
	Variant obj = instance(script);
	EXPECT_EQ(utf8(call(obj, "run").stringify()), "[A._init, B.member]");

	const Ref<OVScript> *b = script->get_subclasses().getptr("B");
	ASSERT_TRUE(b);
	const OVScriptFunction *init = function_of(*b, "_init");
	ASSERT_TRUE(init);
	// The implicit initializer opens with a four-word base call: the opcode, the index of "_init"
	// in the function's name table, an argument count of 0, and a destination in stack slot 0. The
	// size check guards these reads.
	ASSERT_GE(init->code.size(), 4);
	EXPECT_EQ(init->code[0], F::OPCODE_CALL_SELF_BASE);
	EXPECT_EQ(utf8(init->global_names[init->code[1]]), "_init");
	EXPECT_EQ(init->code[2], 0);
	EXPECT_EQ(init->code[3], F::make_address(F::ADDR_TYPE_STACK, 0));
	EXPECT_EQ((*b)->get_initializer(), init);
	// A class on an engine base has no base script to call.
	const Ref<OVScript> *a = script->get_subclasses().getptr("A");
	ASSERT_TRUE(a);
	EXPECT_NE(function_of(*a, "_init")->code[0], F::OPCODE_CALL_SELF_BASE);
}

TEST_F(OVScriptCompilerTest, ImplicitReadyRunsOnreadyInitializers) {
	Ref<OVScript> script = compile("onready var r = 5\nvar plain = 1\n");
	ASSERT_TRUE(script.is_valid());
	ASSERT_TRUE(function_of(script, "_ready"));
	// Creating the instance leaves r null while plain members are set. The value 5 appears only
	// after _ready is called, here by hand because no scene tree does it.
	Variant obj = instance(script);
	EXPECT_EQ(obj.get_named("r").get_type(), Variant::NIL);
	call(obj, "_ready");
	EXPECT_EQ(int64_t(obj.get_named("r")), 5);
	// Without onready variables no _ready function is generated. The temporary script is gone
	// after this statement, so the pointer may be tested for null but not read.
	EXPECT_FALSE(function_of(compile("var plain = 1\n"), "_ready"));
}

TEST_F(OVScriptCompilerTest, CompoundAssignmentOnATypedLocal) {
	using F = OVScriptFunction;
	// The source is parsed a second time just to look at the syntax tree: the parser used inside
	// reload() is out of reach. Both parses see the same text, so the types found here are those
	// the compiler worked from.
	OVScriptParser parser;
	const char *source = "func f():\n\tvar x: int = 1\n\tx += 1\n\treturn x\n";
	ASSERT_EQ(parser.parse(source), OK);
	Ref<OVScript> script = compile(source);
	ASSERT_TRUE(script.is_valid());
	const std::vector<int> ops = opcodes_of(function_of(script, "f"));
	// The type pass may give the sum a static type; only an untyped result needs the
	// type-enforcing store.
	const OVScriptParser::ClassNode *c = static_cast<const OVScriptParser::ClassNode *>(parser.get_parse_tree());
	const OVScriptParser::OperatorNode *assign = nullptr;
	// The body also holds line markers and the variable declaration, so the assignment is searched
	// for by type and operator instead of by position.
	for (OVScriptParser::Node *statement : c->functions[0]->body->statements) {
		if (statement->type == OVScriptParser::Node::TYPE_OPERATOR && static_cast<const OVScriptParser::OperatorNode *>(statement)->op == OVScriptParser::OperatorNode::OP_ASSIGN_ADD) {
			assign = static_cast<const OVScriptParser::OperatorNode *>(statement);
		}
	}
	ASSERT_TRUE(assign);
	const int store = assign->datatype.has_type ? F::OPCODE_ASSIGN : F::OPCODE_ASSIGN_TYPED_BUILTIN;
	// The store must follow the operator directly. Another opcode in between would mean the sum
	// takes a detour before reaching x.
	EXPECT_TRUE(contains_sequence(ops, { F::OPCODE_OPERATOR, store }));
	Variant obj = instance(script);
	EXPECT_EQ(int64_t(call(obj, "f")), 2);
}

TEST_F(OVScriptCompilerTest, NativePropertyWritesBackWithSetMember) {
	using F = OVScriptFunction;
	Ref<OVScript> script = compile("extends CompilerTestBody\nfunc f():\n\tposition.x = 5\n\tposition.y += 2\n\treturn position\n");
	ASSERT_TRUE(script.is_valid());
	const std::vector<int> ops = opcodes_of(function_of(script, "f"));
	// Reading position gives a copy of the vector, so changing x touches a temporary until
	// SET_MEMBER hands it back. The first three opcodes are position.x = 5. The rest are
	// position.y += 2, which also has to read y and add. Dropping a final SET_MEMBER would lose
	// that change without an error.
	EXPECT_TRUE(contains_in_order(ops, { F::OPCODE_GET_MEMBER, F::OPCODE_SET_NAMED, F::OPCODE_SET_MEMBER, F::OPCODE_GET_MEMBER, F::OPCODE_GET_NAMED, F::OPCODE_OPERATOR, F::OPCODE_SET_NAMED, F::OPCODE_SET_MEMBER }));
	Variant obj = instance(script);
	EXPECT_EQ(Vector2(call(obj, "f")), Vector2(5, 2));
	CompilerTestBody *body = Object::cast_to<CompilerTestBody>(obj.get_object());
	ASSERT_TRUE(body);
	EXPECT_EQ(body->get_position(), Vector2(5, 2));
	// One setter call for each of the two statements: the write-back is neither skipped nor
	// doubled.
	EXPECT_EQ(body->get_writes(), 2);
}

TEST_F(OVScriptCompilerTest, EqualConstantsAndNamesShareOneSlot) {
	Ref<OVScript> script = compile("func f(o):\n\tvar a = 7\n\tvar b = 7\n\tvar c = 7.0\n\to.size()\n\to.size()\n\treturn [a, b, c]\n");
	ASSERT_TRUE(script.is_valid());
	const OVScriptFunction *f = function_of(script, "f");
	// Each comparison adds 0 or 1. The type is tested before the value because 7 and 7.0 would
	// both convert to the integer 7, and they must keep separate slots for c to stay a real
	// number.
	int sevens = 0, reals = 0, sizes = 0;
	for (int i = 0; i < f->constants.size(); i++) {
		sevens += f->constants[i].get_type() == Variant::INT && int64_t(f->constants[i]) == 7;
		reals += f->constants[i].get_type() == Variant::REAL;
	}
	for (int i = 0; i < f->global_names.size(); i++) {
		sizes += f->global_names[i] == StringName("size");
	}
	EXPECT_EQ(sevens, 1);
	EXPECT_EQ(reals, 1); // 7.0 is not the int 7
	EXPECT_EQ(sizes, 1);
}

TEST_F(OVScriptCompilerTest, FunctionRecordsCarryTheDeclaration) {
	Ref<OVScript> script = compile("remote func r(a: int, b: float = 1.0) -> int:\n\treturn a\nstatic func s():\n\tpass\n");
	ASSERT_TRUE(script.is_valid());
	const OVScriptFunction *r = function_of(script, "r");
	ASSERT_TRUE(r);
	// The mode recorded for remote, the same value a remote member variable gets in the
	// class-level test.
	EXPECT_EQ(r->rpc_mode, 1);
	EXPECT_FALSE(r->is_static);
	EXPECT_EQ(r->get_argument_count(), 2);
	EXPECT_EQ(r->get_default_argument_count(), 1);
	EXPECT_EQ(r->argument_types[0].builtin_type, Variant::INT);
	EXPECT_EQ(r->argument_types[1].builtin_type, Variant::REAL);
	EXPECT_EQ(r->return_type.builtin_type, Variant::INT);
	EXPECT_EQ(r->first_line, 1);
	EXPECT_TRUE(function_of(script, "s")->is_static);
	// The source declares no _init, yet one exists and is registered as the initializer, so the
	// runtime finds an initializer on a script that declares none.
	ASSERT_TRUE(function_of(script, "_init"));
	EXPECT_EQ(script->get_initializer(), function_of(script, "_init"));
}

TEST_F(OVScriptCompilerTest, ClassLevelRecords) {
	Ref<OVScript> script = compile("tool\nextends Reference\nsignal hit(a, b)\nexport(int, 10) var e = 2\nvar t: String\nremote var rv\nconst C = 4\nclass Inner:\n\tvar x\n\tconst D = 5\n");
	ASSERT_TRUE(script.is_valid());
	EXPECT_TRUE(script->is_tool());
	EXPECT_EQ(utf8(script->get_native()->get_name()), "Reference");
	const Map<StringName, OVScript::MemberInfo> &members = script->debug_get_member_indices();
	// Only variables take a member slot. The signal, the constant and the inner class are left
	// out, and e, t and rv get 0, 1 and 2 in order of declaration.
	ASSERT_EQ(members.size(), 3);
	EXPECT_EQ(members["e"].index, 0);
	EXPECT_EQ(members["t"].index, 1);
	EXPECT_EQ(members["rv"].index, 2);
	EXPECT_EQ(members["rv"].rpc_mode, 1);
	EXPECT_EQ(members["t"].data_type.builtin_type, Variant::STRING);
	const PropertyInfo &e = script->debug_get_member_info()["e"];
	EXPECT_EQ(e.hint, PROPERTY_HINT_RANGE);
	// An exported variable carries more usage flags than this one, so a single bit is tested. The
	// plain variable t below must have exactly this flag and no other.
	EXPECT_TRUE(e.usage & PROPERTY_USAGE_SCRIPT_VARIABLE);
	const PropertyInfo &t = script->debug_get_member_info()["t"];
	EXPECT_EQ(t.type, Variant::STRING);
	EXPECT_EQ(t.usage, uint32_t(PROPERTY_USAGE_SCRIPT_VARIABLE));
	EXPECT_EQ(script->debug_get_signals()["hit"].size(), 2);
	EXPECT_EQ(int64_t(script->debug_get_constants()["C"]), 4);
	// An inner class is reachable in two ways: as a constant, which lets code name it like a
	// value, and through the subclass map, which gives the typed script reference.
	ASSERT_TRUE(script->debug_get_constants().has("Inner"));
	const Ref<OVScript> inner = script->get_subclasses()["Inner"];
	EXPECT_EQ(inner->get_enclosing_class(), script.ptr());
	EXPECT_EQ(utf8(inner->get_declared_name()), "Inner");
	EXPECT_EQ(int64_t(inner->debug_get_constants()["D"]), 5);
}

TEST_F(OVScriptCompilerTest, DerivedInnerClassesIndexAfterTheBaseMembers) {
	Ref<OVScript> script = compile("class A:\n\tvar a1\n\tvar a2\nclass B extends A:\n\tvar b1 = 3\n\tfunc get_all():\n\t\treturn [a1, a2, b1]\n");
	ASSERT_TRUE(script.is_valid());
	const Ref<OVScript> b = script->get_subclasses()["B"];
	// The base's a1 and a2 hold indices 0 and 1, so the first variable of B starts at 2. Starting
	// again from 0 would make b1 share storage with a1, and the list returned by get_all() would
	// show it.
	EXPECT_EQ(b->debug_get_member_indices()["b1"].index, 2);
	EXPECT_EQ(b->get_base().ptr(), script->get_subclasses()["A"].ptr());
	Variant::CallError ce;
	Variant obj = b->_new(nullptr, 0, ce);
	EXPECT_EQ(utf8(call(obj, "get_all").stringify()), "[Null, Null, 3]");
}

// ---------------------------------------------------------------------------
// Compile errors

using Parser = OVScriptParser;

// The tree of a successful parse, for tests that edit it to reach checks the type
// pass normally answers first.
Parser::ClassNode *tree_of(Parser &p_parser) {
	// The cast to a class node is unchecked, so call this only after a successful parse. The nodes
	// are reached through the parser, which must stay alive while they are edited and compiled.
	return const_cast<Parser::ClassNode *>(static_cast<const Parser::ClassNode *>(p_parser.get_parse_tree()));
}

// The first statement of the function's body that is not a line marker.
Parser::Node *first_statement(Parser::FunctionNode *p_function) {
	for (Parser::Node *statement : p_function->body->statements) {
		if (statement->type != Parser::Node::TYPE_NEWLINE) {
			return statement;
		}
	}
	return nullptr;
}

// The value of a `return value` statement.
Parser::Node *returned(Parser::FunctionNode *p_function) {
	Parser::Node *n = first_statement(p_function);
	// Gives null for a function whose first statement is not a control-flow one, and for a return
	// without a value. rename() accepts that null and records a failure.
	if (!n || n->type != Parser::Node::TYPE_CONTROL_FLOW) {
		return nullptr;
	}
	Parser::ControlFlowNode *cf = static_cast<Parser::ControlFlowNode *>(n);
	return cf->arguments.size() ? cf->arguments[0] : nullptr;
}

void rename(Parser::Node *p_node, const char *p_name) {
	// The check must come before the cast, since writing a name into a node of another type would
	// corrupt memory. A failed ASSERT leaves this helper only; the calling test goes on.
	ASSERT_TRUE(p_node && p_node->type == Parser::Node::TYPE_IDENTIFIER);
	static_cast<Parser::IdentifierNode *>(p_node)->name = StringName(p_name);
}

// Put into a parsed tree where a function name belongs. Static storage keeps the pointer valid for
// as long as the tree holds it, and the node is not one the parser created.
Parser::ConstantNode stray_constant;

struct ErrorCase {
	const char *source;
	const char *error;
	int line;
	// Edits the parsed tree first (null: compile it as parsed).
	void (*edit)(Parser::ClassNode *p_class);
};

// An unknown name would be stopped by the parser, so several sources use a declared placeholder
// that is renamed after parsing; the compiler then meets a name no earlier pass has checked. In an
// assignment, argument 0 is the target. Renaming it to an engine class gives the same error as a
// script constant, because class names cannot be assigned either.
const ErrorCase ERROR_CASES[] = {
	{ "func f():\n\tbreak\n", "'break'' not within loop", 2, nullptr },
	{ "func f():\n\tif true:\n\t\tcontinue\n", "'continue' not within loop", 3, nullptr },
	{ "func f():\n\tmatch 1:\n\t\t_:\n\t\t\tbreak\n", "'break'' not within loop", 4, nullptr },
	{ "signal s\nsignal s\n", "Signal 's' redefined (in current or parent class)", 2, nullptr },
	{ "class A:\n\tsignal s\nclass B extends A:\n\tsignal s\n", "Signal 's' redefined (in current or parent class)", 4, nullptr },
	{ "signal script_changed\n", "Signal 'script_changed' redefined (original in native class 'Reference')", 1, nullptr },
	{ "var placeholder\nfunc f():\n\treturn placeholder\n", "Identifier not found: nope", 3, [](Parser::ClassNode *c) { rename(returned(c->functions[0]), "nope"); } },
	{ "var placeholder\nfunc f():\n\tplaceholder = 1\n", "Identifier not found: nope", 3, [](Parser::ClassNode *c) { rename(static_cast<Parser::OperatorNode *>(first_statement(c->functions[0]))->arguments[0], "nope"); } },
	{ "var placeholder\nconst K = 1\nfunc f():\n\tplaceholder = 2\n", "Can't assign a new value to a constant.", 4, [](Parser::ClassNode *c) { rename(static_cast<Parser::OperatorNode *>(first_statement(c->functions[0]))->arguments[0], "K"); } },
	{ "var placeholder\nfunc f():\n\tplaceholder = 2\n", "Can't assign a new value to a constant.", 3, [](Parser::ClassNode *c) { rename(static_cast<Parser::OperatorNode *>(first_statement(c->functions[0]))->arguments[0], "Reference"); } },
	{ "func f():\n\treturn self\n", "'self' not present in static function!", 2, [](Parser::ClassNode *c) { c->functions[0]->_static = true; } },
	{ "func f():\n\treturn g()\nfunc g():\n\treturn 1\n", "Attempt to call a non-identifier.", 2, [](Parser::ClassNode *c) {
		 Parser::OperatorNode *call = static_cast<Parser::OperatorNode *>(returned(c->functions[0]));
		 // Argument 1 of a call node is the name of the function. Replacing it with a constant
		 // node leaves the call well-formed in size but without an identifier to call.
		 call->arguments.set(1, &stray_constant);
	 } },
	{ "func f(x):\n\treturn x as Reference\n", "Invalid native class type 'NoSuchClass'.", 2, [](Parser::ClassNode *c) { Parser::DataType &type = static_cast<Parser::CastNode *>(returned(c->functions[0]))->cast_type;
		 // The source names a class that exists so that it parses; the type is then pointed at one
		 // that does not, which leaves the lookup failure to the compiler.
		 type.kind = Parser::DataType::NATIVE;
		 type.native_type = "NoSuchClass"; } },
	{ "func f(x):\n\treturn x as Reference\n", "Parser bug: unresolved data type.", 2, [](Parser::ClassNode *c) { static_cast<Parser::CastNode *>(returned(c->functions[0]))->cast_type.kind = Parser::DataType::UNRESOLVED; } },
	{ "var x: int\nfunc f():\n\tpass\n", "Parser bug: converting unresolved type.", 1, [](Parser::ClassNode *c) { c->variables.write[0].data_type.kind = Parser::DataType::UNRESOLVED; } },
	{ "func f(a: int):\n\tpass\n", "Parser bug: converting unresolved type.", 1, [](Parser::ClassNode *c) { c->functions[0]->argument_types.write[0].kind = Parser::DataType::UNRESOLVED; } },
	{ "func f():\n\tpass\n", "Parser bug: invalid inheritance.", 1, [](Parser::ClassNode *c) { c->base_type.kind = Parser::DataType::UNRESOLVED; } },
	{ "class A:\n\tvar a\nclass B extends A:\n\tvar b\n", "Cyclic class reference for 'A'.", 1, [](Parser::ClassNode *c) {
		 // B already extends A. Making B the base of A closes the circle A, B, A, and the compiler
		 // reports it at A, where it starts.
		 c->subclasses[0]->base_type.kind = Parser::DataType::CLASS;
		 c->subclasses[0]->base_type.class_type = c->subclasses[1];
	 } },
};

TEST_F(OVScriptCompilerTest, CompileErrorTexts) {
	for (const ErrorCase &c : ERROR_CASES) {
		// Parser, script and compiler are new for each case, so an error left in one of them
		// cannot satisfy the next. Parsing must succeed first, which proves that the error comes
		// from the compiler.
		Parser parser;
		ASSERT_EQ(parser.parse(String::utf8(c.source)), OK) << c.source << utf8(parser.get_error());
		if (c.edit) {
			c.edit(tree_of(parser));
		}
		Ref<OVScript> script;
		script.instance();
		OVScriptCompiler compiler;
		EXPECT_EQ(compiler.compile(&parser, script.ptr()), ERR_COMPILATION_FAILED) << c.source;
		EXPECT_EQ(utf8(compiler.get_error()), c.error) << c.source;
		EXPECT_EQ(compiler.get_error_line(), c.line) << c.source;
	}
	take_errors();
}

TEST_F(OVScriptCompilerTest, InternalChecksReportAndGoOn) {
	// A class constant that is not a constant node is skipped with the check's text.
	Parser parser;
	ASSERT_EQ(parser.parse("var placeholder\nconst K = 1\nconst J = 2\nfunc f():\n\treturn placeholder\n"), OK);
	Parser::ClassNode *c = tree_of(parser);
	// K now refers to the identifier node from the return statement, so its value is no longer
	// known at compile time. J comes through unharmed, which shows that the loop over constants
	// goes on after the bad entry.
	c->constants["K"].expression = returned(c->functions[0]);
	Ref<OVScript> script;
	script.instance();
	OVScriptCompiler compiler;
	EXPECT_EQ(compiler.compile(&parser, script.ptr()), OK);
	EXPECT_FALSE(script->debug_get_constants().has("K"));
	EXPECT_TRUE(script->debug_get_constants().has("J"));
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(errs.size(), 1u);
	// The message quotes the source text of the failed condition, spaces included, so rewording
	// that condition in the compiler changes the expected string.
	EXPECT_EQ(errs[0], "Condition ' E->get().expression->type != OVScriptParser::Node::TYPE_CONSTANT ' is true. Continuing..:");

	// A typed store of a kind no store exists for is reported and stays a plain one.
	Parser typed;
	ASSERT_EQ(typed.parse("func f():\n\tvar x: int\n\tx = g()\n\treturn x\nfunc g():\n\treturn 4\n"), OK);
	Parser::FunctionNode *f = tree_of(typed)->functions[0];
	for (Parser::Node *statement : f->body->statements) {
		if (statement->type == Parser::Node::TYPE_LOCAL_VAR) {
			static_cast<Parser::LocalVarNode *>(statement)->datatype.kind = Parser::DataType::UNRESOLVED;
		}
		if (statement->type == Parser::Node::TYPE_OPERATOR) {
			Parser::OperatorNode *op = static_cast<Parser::OperatorNode *>(statement);
			// Clearing the result type makes the assigned value count as untyped, while the target
			// still claims to have a type. That combination selects the type-enforcing store, and
			// the unresolved kind then matches none of the stores.
			op->datatype = Parser::DataType();
			Parser::DataType unresolved;
			unresolved.has_type = true;
			unresolved.kind = Parser::DataType::UNRESOLVED;
			op->arguments[0]->set_datatype(unresolved);
		}
	}
	Ref<OVScript> typed_script;
	typed_script.instance();
	// The compiler object from the first half is used again, so this also relies on compile()
	// starting afresh.
	EXPECT_EQ(compiler.compile(&typed, typed_script.ptr()), OK) << utf8(compiler.get_error());
	errs = take_errors();
	// The same unresolved type was put on the declaration and on the assignment, so more than one
	// report is allowed. Only the text of the first one is fixed.
	ASSERT_GE(errs.size(), 1u);
	EXPECT_EQ(errs[0], "Compiler bug: unresolved assign.");
}

TEST_F(OVScriptCompilerTest, GlobalClassErrors) {
	// Global class names live in ScriptServer, outside the fixture, so they are removed again at
	// the end to keep later tests from seeing them.
	ScriptServer::add_global_class("CompilerMissingClass", "Reference", "OVScript", "res://compiler_missing_class.ov");
	ScriptServer::add_global_class("CompilerOwnClass", "Reference", "OVScript", "res://compiler_own_class.ov");
	struct Case {
		const char *name;
		const char *path;
		const char *error;
	};
	const Case cases[] = {
		{ "CompilerMissingClass", "", "Can't load global class CompilerMissingClass, cyclic reference?" },
		{ "CompilerOwnClass", "res://compiler_own_class.ov", "Using own name in class file is not allowed (creates a cyclic reference)" },
	};
	for (const Case &c : cases) {
		Parser parser;
		ASSERT_EQ(parser.parse("var placeholder\nfunc f():\n\treturn placeholder\n"), OK);
		// The name goes in after parsing, because the parser would otherwise look up the global
		// class itself and the compiler's own check would not be reached.
		rename(returned(tree_of(parser)->functions[0]), c.name);
		Ref<OVScript> script;
		script.instance();
		// A script is recognized as the global class by its path: when it equals the registered
		// path, using the class name inside the script is a reference to itself and is reported as
		// such instead of being loaded.
		script->set_script_path(c.path);
		OVScriptCompiler compiler;
		EXPECT_EQ(compiler.compile(&parser, script.ptr()), ERR_COMPILATION_FAILED);
		EXPECT_EQ(utf8(compiler.get_error()), c.error);
		EXPECT_EQ(compiler.get_error_line(), 3);
	}
	take_errors();
	ScriptServer::remove_global_class("CompilerMissingClass");
	ScriptServer::remove_global_class("CompilerOwnClass");
}

TEST_F(OVScriptCompilerTest, RootMustBeAClass) {
	OVScriptParser parser; // never parsed: no tree
	Ref<OVScript> script;
	script.instance();
	OVScriptCompiler compiler;
	EXPECT_EQ(compiler.compile(&parser, script.ptr()), ERR_INVALID_DATA);
	take_errors();
}

TEST_F(OVScriptCompilerTest, ScriptsNamedAsTypesStayAliveWithTheFunction) {
	// The parse loads the script a type names; once the tree is gone, the compiled
	// argument, member and return types still need that very script: instances of
	// it must pass, and nothing may read a freed one.
	TempDir dir;
	// The file has to exist before the scripts below are compiled, since naming the type makes the
	// parser load it.
	dir.write("typed_b.ov", "extends Reference\nvar tag = 1\n");
	const String path = String::utf8((dir.path + "/typed_b.ov").c_str());
	ScriptServer::add_global_class("CompilerTypedB", "Reference", "OVScript", path);
	Ref<OVScript> script = compile("var member: CompilerTypedB\nfunc f(x: CompilerTypedB) -> CompilerTypedB:\n\treturn x\n");
	Ref<OVScript> argument_only = compile("func f(x: CompilerTypedB):\n\treturn x\n");
	ASSERT_TRUE(script.is_valid() && argument_only.is_valid());
	// The second script has no member or return type that names the class, so its argument type
	// has to keep the loaded script alive without help from those.
	const OVScriptDataType &type = function_of(argument_only, "f")->argument_types[0];
	ASSERT_TRUE(type.get_script_type());

	// Loaded after both compilations on purpose. Equal pointers below mean that this load returned
	// the script already held by the types; if it had been released, a new object would be created
	// here. The casts bring both sides to the same base pointer type for the comparison.
	Ref<OVScript> b = ResourceLoader::load(path);
	ASSERT_TRUE(b.is_valid());
	EXPECT_EQ(static_cast<OVScriptClassLink *>(b.ptr()), type.get_script_type());
	EXPECT_EQ(static_cast<OVScriptClassLink *>(b.ptr()), script->debug_get_member_indices()["member"].data_type.get_script_type());
	Variant::CallError new_error;
	Variant b_obj = b->_new(nullptr, 0, new_error);
	// A plain Reference has the right engine base but not the script, so it tells a check of the
	// script type apart from a check of the native class.
	Ref<Reference> plain;
	plain.instance();
	const Variant other = plain;
	for (Ref<OVScript> s : { script, argument_only }) {
		Variant obj = instance(s);
		// The result must be the very object passed in, not just a non-null value.
		EXPECT_EQ(call(obj, "f", { b_obj }).get_object(), b_obj.get_object());
		// Not an instance of the type: refused as a null, the function runs.
		EXPECT_EQ(call(obj, "f", { other }).get_type(), Variant::NIL);
	}
	ScriptServer::remove_global_class("CompilerTypedB");
	take_errors();
}

// ---------------------------------------------------------------------------
// Fresh containers

TEST_F(OVScriptCompilerTest, LiteralsGiveAFreshContainerEachEvaluation) {
	// Two variables from [] do not alias; neither do two evaluations of one literal.
	EXPECT_EQ(utf8(run("func run():\n\tvar a = []\n\tvar b = []\n\ta.append(1)\n\tvar d1 = {}\n\tvar d2 = {}\n\td1[1] = 2\n\treturn [a, b, d1, d2]\n").stringify()), "[[1], [], {1:2}, {}]");
	// A function appending to a local literal gives the same result every call.
	Ref<OVScript> script = compile("func f():\n\tvar a = [1, 2]\n\ta.append(3)\n\tvar d = {\"k\": 1}\n\td[\"n\"] = 2\n\treturn [a, d]\n");
	ASSERT_TRUE(script.is_valid());
	Variant obj = instance(script);
	// Repeating the call matters: if the literal were one shared array, the first round would look
	// right and the second would return [1, 2, 3, 3].
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(utf8(call(obj, "f").stringify()), "[[1, 2, 3], {k:1, n:2}]") << i;
	}
}

TEST_F(OVScriptCompilerTest, NestedLiteralsAreFreshAtEveryLevel) {
	Ref<OVScript> script = compile("func f():\n\tvar x = [[1], {\"a\": [2]}]\n\tx[0].append(9)\n\tx[1][\"a\"].append(9)\n\treturn x\n");
	ASSERT_TRUE(script.is_valid());
	Variant obj = instance(script);
	EXPECT_EQ(utf8(call(obj, "f").stringify()), "[[1, 9], {a:[2, 9]}]");
	// The second call finds shared inner containers. Copying the outer array alone would pass the
	// first check and then give [1, 9, 9] here.
	EXPECT_EQ(utf8(call(obj, "f").stringify()), "[[1, 9], {a:[2, 9]}]");
}

TEST_F(OVScriptCompilerTest, MembersDefaultsAndEmptyConstructorsAreFreshPerInstance) {
	Ref<OVScript> script = compile("var list = []\nvar typed: Array\nvar dict: Dictionary\nvar made = Array()\nvar nested = [[0]]\n"
								   "func add(x):\n\tlist.append(x)\n\ttyped.append(x)\n\tdict[x] = x\n\tmade.append(x)\n\tnested[0].append(x)\n"
								   "func state():\n\treturn [list, typed, dict, made, nested]\n"
								   "func defaulted(a = [], d = {}):\n\ta.append(1)\n\td[1] = 1\n\treturn [a, d]\n");
	ASSERT_TRUE(script.is_valid());
	// Both instances exist before the first change, so a container shared through the script would
	// show up in the second one's state. The five members cover a literal, two typed declarations
	// without a value, an empty constructor and a nested literal.
	Variant one = instance(script);
	Variant two = instance(script);
	call(one, "add", { 5 });
	EXPECT_EQ(utf8(call(one, "state").stringify()), "[[5], [5], {5:5}, [5], [[0, 5]]]");
	EXPECT_EQ(utf8(call(two, "state").stringify()), "[[], [], {}, [], [[0]]]");
	EXPECT_EQ(utf8(call(one, "defaulted").stringify()), "[[1], {1:1}]");
	// The same call once more: a default value evaluated once and kept would now hold two entries,
	// giving [1, 1].
	EXPECT_EQ(utf8(call(one, "defaulted").stringify()), "[[1], {1:1}]");
}

TEST_F(OVScriptCompilerTest, ConstArraysStayOneSharedObject) {
	Ref<OVScript> script = compile("const C = [1]\nconst D = {\"a\": 1}\nfunc get_c():\n\treturn C\nfunc get_d():\n\treturn D\n");
	ASSERT_TRUE(script.is_valid());
	Variant obj = instance(script);
	Array first = call(obj, "get_c");
	Array second = call(obj, "get_c");
	// Identities are compared, because two separate copies would still be equal by content.
	// Constants are the deliberate opposite of literals in function bodies: both reads and the
	// script's constant table hand out one object.
	EXPECT_EQ(first.id(), second.id());
	EXPECT_EQ(first.id(), Array(script->debug_get_constants()["C"]).id());
	Dictionary d1 = call(obj, "get_d");
	Dictionary d2 = call(obj, "get_d");
	EXPECT_EQ(d1.id(), d2.id());
}

TEST_F(OVScriptCompilerTest, ReadOnlyUsesOfALiteralNeedNoCopy) {
	using F = OVScriptFunction;
	Ref<OVScript> script = compile("func f(x):\n\tvar n = 0\n\tif x in [1, 2, 3]:\n\t\tn += 1\n\tfor v in [4, 5]:\n\t\tn += v\n\treturn n + [7, 8][1]\n");
	ASSERT_TRUE(script.is_valid());
	const std::vector<int> ops = opcodes_of(function_of(script, "f"));
	// The script itself calls no method whose result it uses, so an opcode of this kind could only
	// come from copying a literal. Membership tests, iteration and indexing leave the literal
	// unchanged and can use the stored one.
	EXPECT_EQ(std::count(ops.begin(), ops.end(), int(F::OPCODE_CALL_RETURN)), 0);
	Variant obj = instance(script);
	// With x = 2 the test adds 1, the loop adds 4 and 5, and the index gives 8, so the result is
	// 18. With x = 9 the first step is skipped, which gives 17.
	EXPECT_EQ(int64_t(call(obj, "f", { 2 })), 18);
	EXPECT_EQ(int64_t(call(obj, "f", { 9 })), 17);
}

// ---------------------------------------------------------------------------
// range() loops

struct RangeCase {
	// Pasted into the program twice, as the loop's container and as an ordinary expression, so it
	// must be valid in both places. It may use n, which is 3.
	const char *loop; // the for header's container
	const char *output;
};

// Real arguments are cut to integers first: range(3.7) counts to 3, and a step of 2.5 becomes 2.
// The large bounds need whole 64-bit integers: 16777217 has no exact 32-bit real, and
// 1099511627776 does not fit a 32-bit integer. A start that already lies past the end for the
// step's direction gives an empty list.
const RangeCase RANGE_CASES[] = {
	{ "range(4)", "[0, 1, 2, 3]" },
	{ "range(0)", "[]" },
	{ "range(-3)", "[]" },
	{ "range(2, 5)", "[2, 3, 4]" },
	{ "range(5, 2)", "[]" },
	{ "range(5, 0, -2)", "[5, 3, 1]" },
	{ "range(0, 5, -1)", "[]" },
	{ "range(0, 10, 3)", "[0, 3, 6, 9]" },
	{ "range(1, 2, 100)", "[1]" },
	{ "range(3.7)", "[0, 1, 2]" },
	{ "range(0, 10, 2.5)", "[0, 2, 4, 6, 8]" },
	{ "range(16777216, 16777219)", "[16777216, 16777217, 16777218]" },
	{ "range(1099511627776, 1099511627779, 2)", "[1099511627776, 1099511627778]" },
	{ "range(n)", "[0, 1, 2]" },
	{ "range(n, n + 2)", "[3, 4]" },
	{ "range(n * 2, 0, -n)", "[6, 3]" },
	{ "range(\"3\")", "[0, 1, 2]" },
	{ "range(true, 3)", "[1, 2]" },
};

TEST_F(OVScriptCompilerTest, RangeLoopsYieldWhatRangeReturns) {
	for (const RangeCase &c : RANGE_CASES) {
		// Setting i to 100 at the end of the body must not end the loop or shift it, so the
		// counter has to be kept apart from the visible variable. The last line compares the
		// collected values with what the range() function returns for the same arguments.
		const std::string source = std::string("func run():\n\tvar n = 3\n\tvar out = []\n\tfor i in ") + c.loop + ":\n\t\tout.append(i)\n\t\ti = 100\n\tprint(out)\n\tprint(out == " + c.loop + ")\n";
		run(source);
		EXPECT_EQ(take_printed(), std::string(c.output) + "\nTrue") << c.loop;
		const std::vector<std::string> errs = take_errors();
		EXPECT_TRUE(errs.empty()) << c.loop << ": " << errs[0];
	}
}

TEST_F(OVScriptCompilerTest, RangeLoopsBuildNoArray) {
	using F = OVScriptFunction;
	Ref<OVScript> script = compile("func f(n):\n\tvar s = 0\n\tfor i in range(n):\n\t\ts += i\n\tfor j in range(1, n, 2):\n\t\ts += j\n\treturn s\n");
	ASSERT_TRUE(script.is_valid());
	const OVScriptFunction *f = function_of(script, "f");
	// range() is only there for arguments that are not numbers.
	Variant obj = instance(script);
	// For n = 10 the first loop adds 0 to 9, which is 45, and the second adds 1, 3, 5, 7 and 9,
	// which is 25.
	EXPECT_EQ(int64_t(call(obj, "f", { 10 })), 45 + 25);
	const std::vector<int> ops = opcodes_of(f);
	EXPECT_EQ(std::count(ops.begin(), ops.end(), int(F::OPCODE_ITERATE)), 2);
	Ref<OVScript> constant = compile("func f():\n\tvar s = 0\n\tfor i in range(1000):\n\t\ts += i\n\treturn s\n");
	const std::vector<int> const_ops = opcodes_of(function_of(constant, "f"));
	// A literal integer bound is known to be a number at compile time, so even the fallback call
	// to range() is left out. The sum is 999 * 1000 / 2 = 499500.
	EXPECT_EQ(std::count(const_ops.begin(), const_ops.end(), int(F::OPCODE_CALL_BUILT_IN)), 0);
	Variant obj2 = instance(constant);
	EXPECT_EQ(int64_t(call(obj2, "f")), 499500);
}

TEST_F(OVScriptCompilerTest, RangeLoopWithZeroOrFractionalStepEnds) {
	// int(0.5) is 0: range() refuses the step, and so does the loop, with range's own
	// report and without running the body.
	run("func run():\n\tvar out = []\n\tfor i in range(0, 10, 0.5):\n\t\tout.append(i)\n\tfor i in range(0, 3, 0):\n\t\tout.append(i)\n\tprint(out)\n");
	EXPECT_EQ(take_printed(), "[]");
	const std::vector<std::string> errs = take_errors();
	// One report for each loop. Their texts must be equal, so the fractional step is treated
	// exactly like a literal zero.
	ASSERT_EQ(errs.size(), 2u);
	EXPECT_NE(errs[0].find("Step argument is zero!"), std::string::npos) << errs[0];
	EXPECT_EQ(errs[0], errs[1]);
}

TEST_F(OVScriptCompilerTest, RangeLoopBreakAndContinue) {
	// The counter runs 1, 4, 7, 10, 13. The continue at 4 must still advance it, or the loop would
	// not end, and the break at 13 leaves three values.
	EXPECT_EQ(utf8(run("func run():\n\tvar out = []\n\tfor i in range(1, 20, 3):\n\t\tif i == 4:\n\t\t\tcontinue\n\t\tif i > 12:\n\t\t\tbreak\n\t\tout.append(i)\n\treturn out\n").stringify()), "[1, 7, 10]");
}

// ---------------------------------------------------------------------------
// Limits

TEST_F(OVScriptCompilerTest, DeepestInputsTheParserAcceptsCompileAndRun) {
	// The compiler walks the same tree recursively: what the parser's bounds let
	// through must compile without exhausting the stack. The parser's stack budget
	// depends on the build, so each shape starts near the parser's nesting limits
	// and halves until it parses.
	enum Shape {
		// A long sum without brackets makes a tree that is deep on its left side, and the
		// bracketed one is deep on its right. The other three nest calls, literals and statements,
		// which take different recursive paths.
		SUM,
		NESTED_SUM,
		CALLS,
		ARRAYS,
		BLOCKS,
	};
	auto make = [](Shape p_shape, int p_depth) {
		// The blocks go into head, ahead of the return, and bracketed shapes collect their closing
		// brackets in tail. With a depth of 2, SUM gives a + a + a and ARRAYS gives [a, [a, a]].
		std::string head = "func g(v):\n\treturn v\nfunc run():\n\tvar a = 1\n";
		std::string body = "\treturn ";
		std::string tail;
		for (int i = 0; i < p_depth; i++) {
			switch (p_shape) {
				case SUM:
					body += "a + ";
					break;
				case NESTED_SUM:
					body += "a + (";
					tail += ")";
					break;
				case CALLS:
					body += "g(";
					tail += ")";
					break;
				case ARRAYS:
					body += "[a, ";
					tail += "]";
					break;
				case BLOCKS:
					head += std::string(i + 1, '\t') + "if a > 0:\n" + std::string(i + 2, '\t') + "a += 1\n";
					break;
			}
		}
		return head + body + "a" + tail + "\n";
	};
	const struct {
		Shape shape;
		int depth;
	} cases[] = { { SUM, 2040 }, { NESTED_SUM, 500 }, { CALLS, 500 }, { ARRAYS, 500 }, { BLOCKS, 500 } };
	for (const auto &c : cases) {
		int depth = c.depth;
		std::string source = make(c.shape, depth);
		// Halves the depth, for example 2040, 1020, 510, until the parser accepts the source. At 8
		// or less it stops without another try, and run() then reports a failure if even that is
		// too deep. The final depth is kept because the expected results depend on it.
		for (OVScriptParser parser; depth > 8 && parser.parse(String::utf8(source.c_str())) != OK;) {
			depth /= 2;
			source = make(c.shape, depth);
		}
		Variant result = run(source);
		switch (c.shape) {
			case SUM:
			case NESTED_SUM:
			case BLOCKS:
				// Both sums add depth + 1 ones. The blocks start from 1 and each level adds one
				// before opening the next, so they reach the same number and prove that the
				// innermost block ran.
				EXPECT_EQ(int64_t(result), depth + 1) << c.shape;
				break;
			case CALLS:
				EXPECT_EQ(int64_t(result), 1);
				break;
			case ARRAYS: {
				// Unwraps the second element again and again until it is the innermost a, which is
				// not an array. The count shows that no level was lost.
				int levels = 0;
				while (result.get_type() == Variant::ARRAY && Array(result).size() == 2) {
					result = Array(result)[1];
					levels++;
				}
				EXPECT_EQ(levels, depth);
			} break;
		}
	}
	take_errors();
}

TEST_F(OVScriptCompilerTest, LongLiteralsFillEntryByEntry) {
	// 300 computed values, and a dictionary of 300 computed pairs with one key
	// repeated (the later value wins, as in a short literal).
	std::string array = "func run():\n\tvar a = 1\n\tvar d = {";
	std::string list = "[";
	for (int i = 0; i < 300; i++) {
		list += (i ? ", a + " : "a + ") + std::to_string(i);
		// The last pair uses the key a + 0, which repeats the first pair's key 1. So d holds 299
		// entries, and d[1] is 299 instead of 0. The key 299 comes from a + 298 and has the value
		// 298. Adding the variable a keeps the entries from being compile-time constants.
		array += (i ? ", " : "") + std::string(i == 299 ? "a + 0" : "a + " + std::to_string(i)) + ": a * " + std::to_string(i);
	}
	array += "}\n\tvar l = " + list + "]\n\treturn [l.size(), l[0], l[299], d.size(), d[1], d[299]]\n";
	EXPECT_EQ(utf8(run(array).stringify()), "[300, 1, 300, 299, 299, 298]");
	Ref<OVScript> script = compile(array);
	ASSERT_TRUE(script.is_valid());
	// Holding 300 computed values at once would need hundreds of slots. A frame this small shows
	// that each value is stored and its temporary reused before the next one is computed.
	EXPECT_LT(function_of(script, "run")->stack_size, 16);
	take_errors();
}

TEST_F(OVScriptCompilerTest, AFrameTooLargeForTheStackIsRefused) {
	std::string source = "func f(a):\n\tprint(";
	// Each a + 1 is an argument of the same call, so its temporary must live until print() runs
	// and none can be reused. As many temporaries as the limit allows, plus the slot of a, go past
	// it.
	for (int i = 0; i < OVScriptCompiler::MAX_FRAME_SLOTS; i++) {
		source += (i ? ", a + 1" : "a + 1");
	}
	source += ")\n";
	int line = 0;
	EXPECT_EQ(first_error(source, &line), "The function \"f\" needs more than 16384 stack slots; split it into smaller functions.");
	// The report points at the function's header, not at the print call on the second line, since
	// the limit concerns the function as a whole.
	EXPECT_EQ(line, 1);
	take_errors();
}

// ---------------------------------------------------------------------------
// Temporaries

TEST_F(OVScriptCompilerTest, AFailedOperatorLeavesNoStaleValue) {
	// The sum's slot held 3 from the previous statement; the invalid sum must not
	// hand that value on.
	EXPECT_EQ(utf8(run("func run():\n\tvar a = 1 + int(\"2\")\n\tvar b = a + \"x\"\n\treturn [a, b]\n").stringify()), "[3, Null]");
	const std::vector<std::string> errs = take_errors();
	// Exactly one report, and the list was still returned: an invalid operator does not stop the
	// function, so its result has to be a well-defined null.
	ASSERT_EQ(errs.size(), 1u);
	EXPECT_EQ(errs[0], "Invalid operands 'int' and 'String' in operator '+'.");
}

TEST_F(OVScriptCompilerTest, AFailedCallLeavesNoStaleValue) {
	// Each failed call's destination is the temporary that held the previous sum (or
	// its own argument); the variables must read null instead.
	EXPECT_EQ(utf8(run("func run():\n\tvar a = 1 + int(\"2\")\n\tvar b = a.nonexistent()\n\tvar c = [1]\n\tvar d = c.bad_method(a + 1)\n\treturn [a, b, d]\n").stringify()), "[3, Null, Null]");
	const std::vector<std::string> errs = take_errors();
	// The second failed call takes a + 1 as its argument, so a result slot shared with that
	// argument would show 4 in d if it were not cleared.
	ASSERT_EQ(errs.size(), 2u);
	EXPECT_EQ(errs[0], "Invalid call. Nonexistent function 'nonexistent' in base 'int'.");
}

} // namespace
