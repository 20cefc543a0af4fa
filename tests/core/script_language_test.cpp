#include "core/script_language.h"

#include "tests/core/captured_errors.h"

namespace {

// A language that records its init/finish calls and does nothing else.
class RecordingLanguage : public ScriptLanguage {
public:
	String name;
	// Raised by init() and finish(), so a test can tell that a call was made exactly once and not
	// merely at least once.
	int inits = 0;
	int finishes = 0;

	explicit RecordingLanguage(const String &p_name) :
		name(p_name) {}
	String get_name() const override { return name; }
	void init() override { inits++; }
	// The same text serves as name and type, which is enough to tell instances apart.
	String get_type() const override { return name; }
	String get_extension() const override { return "rec"; }
	Error execute_file(const String &p_path) override { return ERR_UNAVAILABLE; }
	void finish() override { finishes++; }
	void get_reserved_words(List<String> *p_words) const override {}
	void get_comment_delimiters(List<String> *p_delimiters) const override {}
	void get_string_delimiters(List<String> *p_delimiters) const override {}
	Ref<Script> get_template(const String &p_class_name, const String &p_base_class_name) const override { return Ref<Script>(); }
	bool validate(const String &p_script, int &r_line_error, int &r_col_error, String &r_test_error, const String &p_path, List<String> *r_functions, List<String> *r_warnings) const override { return true; }
	Script *create_script() const override { return nullptr; }
	bool has_named_classes() const override { return false; }
	bool supports_builtin_mode() const override { return false; }
	// -1 stands for "not found", as this language has no functions to look for.
	int find_function(const String &p_function, const String &p_code) const override { return -1; }
	String make_function(const String &p_class, const String &p_name, const PoolStringArray &p_args) const override { return String(); }
	void auto_indent_code(String &p_code, int p_from_line, int p_to_line) const override {}
	void add_global_constant(const StringName &p_variable, const Variant &p_value) override {}
	String debug_get_error() const override { return String(); }
	int debug_get_stack_level_count() const override { return 0; }
	int debug_get_stack_level_line(int p_level) const override { return -1; }
	String debug_get_stack_level_function(int p_level) const override { return String(); }
	String debug_get_stack_level_source(int p_level) const override { return String(); }
	void debug_get_stack_level_locals(int p_level, List<String> *p_locals, List<Variant> *p_values, int p_max_subitems, int p_max_depth) override {}
	void debug_get_stack_level_members(int p_level, List<String> *p_members, List<Variant> *p_values, int p_max_subitems, int p_max_depth) override {}
	void debug_get_globals(List<String> *p_globals, List<Variant> *p_values, int p_max_subitems, int p_max_depth) override {}
	String debug_parse_stack_level_expression(int p_level, const String &p_expression, int p_max_subitems, int p_max_depth) override { return String(); }
	void reload_all_scripts() override {}
	void reload_tool_script(const Ref<Script> &p_script, bool p_soft_reload) override {}
	void get_recognized_extensions(List<String> *p_extensions) const override {}
	void get_public_functions(List<MethodInfo> *p_functions) const override {}
	void get_public_constants(List<Pair<String, Variant>> *p_constants) const override {}
	void profiling_start() override {}
	void profiling_stop() override {}
	int profiling_get_accumulated_data(ProfilingInfo *p_info_arr, int p_info_max) override { return 0; }
	int profiling_get_frame_data(ProfilingInfo *p_info_arr, int p_info_max) override { return 0; }
};

class ScriptServerTest : public CapturedErrors {
protected:
	// The registered languages are locals of the test bodies, so their entries must not stay in
	// the table for the next test.
	void TearDown() override {
		// Removal closes the gap, so index 0 stays valid until the count reaches zero.
		while (ScriptServer::get_language_count()) {
			ScriptServer::unregister_language(ScriptServer::get_language(0));
		}
		ScriptServer::global_classes_clear();
		CapturedErrors::TearDown();
	}
};

TEST_F(ScriptServerTest, RegistryLimitAndUnorderedRemoval) {
	// One more than the table's limit of 16, so registering l16 must be refused with a single
	// report.
	RecordingLanguage langs[17] = {
		RecordingLanguage("l0"), RecordingLanguage("l1"), RecordingLanguage("l2"), RecordingLanguage("l3"), RecordingLanguage("l4"), RecordingLanguage("l5"),
		RecordingLanguage("l6"), RecordingLanguage("l7"), RecordingLanguage("l8"), RecordingLanguage("l9"), RecordingLanguage("l10"), RecordingLanguage("l11"),
		RecordingLanguage("l12"), RecordingLanguage("l13"), RecordingLanguage("l14"), RecordingLanguage("l15"), RecordingLanguage("l16")
	};
	for (RecordingLanguage &l : langs) {
		ScriptServer::register_language(&l);
	}
	EXPECT_EQ(ScriptServer::get_language_count(), 16);
	std::vector<std::string> e = take_errors();
	ASSERT_EQ(e.size(), 1u);
	EXPECT_EQ(e[0], "Condition ' _language_count >= MAX_LANGUAGES ' is true.");
	// Empties the table so that the removal checks below start from known positions.
	while (ScriptServer::get_language_count()) {
		ScriptServer::unregister_language(ScriptServer::get_language(0));
	}

	ScriptServer::register_language(&langs[0]);
	ScriptServer::register_language(&langs[1]);
	ScriptServer::register_language(&langs[2]);
	// The last entry moves into the freed place instead of the rest shifting down: l0, l1, l2
	// becomes l2, l1. Indices are therefore not stable across a removal.
	ScriptServer::unregister_language(&langs[0]);
	ScriptServer::unregister_language(&langs[5]); // not registered: ignored
	ASSERT_EQ(ScriptServer::get_language_count(), 2);
	EXPECT_EQ(ScriptServer::get_language(0), &langs[2]);
	EXPECT_EQ(ScriptServer::get_language(1), &langs[1]);
	// Asking for an index equal to the count gives null and a report. It is the only report in
	// this part, so removing an unregistered language was silent.
	EXPECT_EQ(ScriptServer::get_language(2), nullptr);
	e = take_errors();
	ASSERT_EQ(e.size(), 1u);
	EXPECT_EQ(e[0], "Index p_idx=2 out of size (_language_count=2)");
}

TEST_F(ScriptServerTest, GlobalClassesFromSettingsThenInit) {
	RecordingLanguage lang("rec");
	ScriptServer::register_language(&lang);
	// Static so that the hook below can reach it without a capture; a lambda that captures cannot
	// become a plain function pointer.
	static Array setting;
	// The array outlives the test, so entries from an earlier run in the same process have to go.
	setting.clear();
	Dictionary full;
	full["class"] = "Zed";
	full["language"] = "OVScript";
	full["path"] = "res://zed.ov";
	full["base"] = "Alpha";
	// Each entry needs a dictionary of its own: alpha is edited next, while full must still
	// describe Zed.
	Dictionary alpha = full.duplicate();
	alpha["class"] = "Alpha";
	alpha["path"] = "res://alpha.ov";
	alpha["base"] = "Node";
	Dictionary no_base = full.duplicate();
	no_base["class"] = "Missing";
	// Without a base the entry is incomplete, and loading must skip it while keeping those before
	// and after it.
	no_base.erase("base");
	// Zed goes in ahead of Alpha, its own base, so the result cannot depend on bases being listed
	// first.
	setting.push_back(full);
	setting.push_back(no_base);
	setting.push_back(alpha);
	ScriptServer::global_classes_setting = [](Variant &r_value) {
		r_value = setting;
		return true;
	};
	ScriptServer::init_languages();
	// The hook is static too, and would otherwise feed these classes to any later init_languages
	// call.
	ScriptServer::global_classes_setting = nullptr;
	EXPECT_EQ(lang.inits, 1);
	EXPECT_FALSE(ScriptServer::is_global_class("Missing"));
	List<StringName> names;
	ScriptServer::get_global_class_list(&names);
	ASSERT_EQ(names.size(), 2);
	// The list comes back sorted by name, not in the order in which the entries were pushed.
	EXPECT_EQ(String(names.front()->get()), "Alpha");
	EXPECT_EQ(String(names.back()->get()), "Zed");
	// The walk goes from Zed to Alpha to Node and stops there, because Node is not itself a global
	// class.
	EXPECT_EQ(String(ScriptServer::get_global_class_native_base("Zed")), "Node");
	EXPECT_EQ(ScriptServer::get_global_class_path("Zed"), "res://zed.ov");
	EXPECT_EQ(ScriptServer::get_global_class_path("Nope"), "");
	const std::vector<std::string> e = take_errors();
	// The single report comes from the path lookup of "Nope"; is_global_class answers for an
	// unknown name without one.
	ASSERT_EQ(e.size(), 1u);
	EXPECT_EQ(e[0], "Condition ' !global_classes.has(p_class) ' is true. returned: String()");

	ScriptServer::finish_languages();
	EXPECT_EQ(lang.finishes, 1);
	// Finishing the languages also clears the global classes.
	EXPECT_FALSE(ScriptServer::is_global_class("Zed"));
}

// A base chain that loops must end rather than hang.
TEST_F(ScriptServerTest, NativeBaseOfACycle) {
	// The server accepts a base that is not registered yet, which is what allows A and B to name
	// each other.
	ScriptServer::add_global_class("A", "B", "OVScript", "res://a.ov");
	ScriptServer::add_global_class("B", "A", "OVScript", "res://b.ov");
	const String base = ScriptServer::get_global_class_native_base("A");
	// Either name is accepted, since what matters is that the walk ends, not where in the loop it
	// stops.
	EXPECT_TRUE(base == "A" || base == "B");
}

} // namespace
