/*
 * Builds the table of global values that scripts reach by index, and answers questions about
 * script text. Construction interns the special names and sets the call depth limit; init() then
 * fills the table in a fixed order: numeric constants, native classes, autoload names, engine
 * singletons. Each append hands the interpreter a fresh pointer through
 * OVScriptFunction::set_globals(), and destruction withdraws it. The text queries work on plain
 * strings or on a temporary OVScriptParser tree and leave the table alone.
 */
#include "modules/ovscript/ovscript_language.h"

#include <cmath>
#include <cstring>

#include "core/class_db.h"
#include "core/engine.h"
#include "core/error_macros.h"
#include "core/global_constants.h"
#include "core/math/math_defs.h"
#include "core/os/dir_access.h"
#include "core/os/file_access.h"
#include "core/pool_vector.h"
#include "core/project_settings.h"
#include "modules/ovscript/ovscript.h"
#include "modules/ovscript/ovscript_functions.h"
#include "modules/ovscript/ovscript_parser.h"

// Set by the first constructed instance and cleared by that same instance's destructor.
OVScriptLanguage *OVScriptLanguage::singleton = nullptr;

// One key for reading the value and for attaching its range hint; the two calls must name the same
// setting.
static const char *const MAX_CALL_STACK_SETTING = "debug/settings/ovscript/max_call_stack";

// A second instance stops at the first check: it interns no names, and its destructor does nothing
// because singleton points elsewhere.
OVScriptLanguage::OVScriptLanguage() {
	ERR_FAIL_COND(singleton);
	singleton = this;
	strings._init = StringName("_init");
	strings._notification = StringName("_notification");
	strings._set = StringName("_set");
	strings._get = StringName("_get");
	strings._get_property_list = StringName("_get_property_list");
	strings._script_source = StringName("script/source");
	strings._to_string = StringName("_to_string");
	_debug_parse_err_line = -1;

	// The built-in default holds when there are no project settings. The range is only a hint for
	// editing: a configured 8192 is passed on to set_max_call_depth() as it is.
	int max_stack = OVScriptFunction::DEFAULT_MAX_CALL_DEPTH;
	if (ProjectSettings::get_singleton()) {
		max_stack = int(GLOBAL_DEF(MAX_CALL_STACK_SETTING, OVScriptFunction::DEFAULT_MAX_CALL_DEPTH).operator int64_t());
		ProjectSettings::get_singleton()->set_custom_property_info(MAX_CALL_STACK_SETTING, PropertyInfo(Variant::INT, MAX_CALL_STACK_SETTING, PROPERTY_HINT_RANGE, "1024,4096,1,or_greater"));
	}
	// No script debugger exists in this build, so no call-level records are kept;
	// the limit still bounds the interpreter's recursion so that a runaway script
	// fails with a script error instead of overflowing the native stack.
	_debug_max_call_stack = 0;
	OVScriptFunction::set_max_call_depth(max_stack);
}

// The order matters: retired code gets a last chance to be collected, then the interpreter drops
// its pointer to the globals before global_array is destroyed along with the other members.
OVScriptLanguage::~OVScriptLanguage() {
	if (singleton == this) {
		frame();
		OVScriptFunction::set_globals(nullptr, 0);
		singleton = nullptr;
	}
}

// A known name keeps its index and only its value changes, so code compiled against that index
// stays correct. Indices are never reused, because nothing is erased from the table.
void OVScriptLanguage::_add_global(const StringName &p_name, const Variant &p_value) {
	const int *idx = globals.getptr(p_name);
	if (idx) {
		global_array.write[*idx] = p_value;
		return;
	}
	// The size is read before the append, so it is the index of the slot about to be filled: with
	// three entries present, the new name gets 3.
	globals[p_name] = global_array.size();
	global_array.push_back(p_value);
	// The array may have moved: the interpreter reads through this pointer.
	OVScriptFunction::set_globals(global_array.ptr(), global_array.size());
}

// Adding a name that init() reserved as nil fills the reserved slot, so scripts compiled earlier
// see the new value.
void OVScriptLanguage::add_global_constant(const StringName &p_variable, const Variant &p_value) {
	_add_global(p_variable, p_value);
}

// Kept by name in a separate map rather than in the indexed array, which is why these can be
// removed again without shifting any index.
void OVScriptLanguage::add_named_global_constant(const StringName &p_name, const Variant &p_value) {
	named_globals[p_name] = p_value;
}

void OVScriptLanguage::remove_named_global_constant(const StringName &p_name) {
	ERR_FAIL_COND(!named_globals.has(p_name));
	named_globals.erase(p_name);
}

// Every ".ov" file under p_dir that declares a class name becomes a global class.
// Hidden folders are skipped; p_depth bounds folder loops through links.
static void register_declared_classes(const OVScriptLanguage *p_language, const String &p_dir, int p_depth) {
	// init() starts at 32, so the top folder and folders nested up to 31 levels below it are read.
	if (p_depth <= 0) {
		return;
	}
	DirAccess *da = DirAccess::open(p_dir);
	if (!da) {
		return;
	}
	// Names are gathered first and the directory object is freed before any parsing or recursion,
	// so a deep tree does not hold one open listing per level.
	List<String> dirs;
	List<String> files;
	if (da->list_dir_begin() == OK) {
		for (String name = da->get_next(); !name.empty(); name = da->get_next()) {
			// This also drops "." and "..", which would otherwise send the recursion back into the
			// same folder or its parent.
			if (name.begins_with(".")) {
				continue;
			}
			if (da->current_is_dir()) {
				dirs.push_back(name);
			} else if (name.get_extension().to_lower() == "ov") {
				files.push_back(name);
			}
		}
		da->list_dir_end();
	}
	memdelete(da);
	// Sorting makes the outcome independent of the order in which the platform lists files. It
	// decides duplicates: the first file to declare a name keeps it, and files of a folder come
	// before those of its subfolders.
	files.sort();
	for (List<String>::Element *E = files.front(); E; E = E->next()) {
		const String path = p_dir.plus_file(E->get());
		String base;
		const String name = p_language->get_global_class_name(path, &base, nullptr);
		if (!name.empty() && !ScriptServer::is_global_class(name)) {
			ScriptServer::add_global_class(name, base, "OVScript", path);
		}
	}
	dirs.sort();
	for (List<String>::Element *E = dirs.front(); E; E = E->next()) {
		register_declared_classes(p_language, p_dir.plus_file(E->get()), p_depth - 1);
	}
}

// The order of the steps settles name clashes. Native classes and autoloads give way to a name
// already present, while engine singletons come last and replace the value in its existing slot.
void OVScriptLanguage::init() {
	// A project saved by the editor lists its script classes in its settings;
	// one written by hand does not, and its class names must still resolve.
	if (ProjectSettings::get_singleton() && !ProjectSettings::get_singleton()->has_setting("_global_script_classes")) {
		register_declared_classes(this, "res://", 32);
	}

	for (int i = 0; i < GlobalConstants::get_global_constant_count(); i++) {
		_add_global(StringName(GlobalConstants::get_global_constant_name(i)), GlobalConstants::get_global_constant_value(i));
	}

	_add_global(StringName("PI"), Math_PI);
	_add_global(StringName("TAU"), Math_TAU);
	_add_global(StringName("INF"), double(INFINITY));
	// Built from its bits so that the value is a quiet NaN with a clear sign bit on every run;
	// memcpy moves the bits without breaking the aliasing rules.
	const uint64_t nan_bits = 0x7FF8000000000000ULL;
	double nan_value;
	memcpy(&nan_value, &nan_bits, sizeof(nan_value));
	_add_global(StringName("NAN"), nan_value);

	List<StringName> class_list;
	ClassDB::get_class_list(&class_list);
	for (List<StringName>::Element *E = class_list.front(); E; E = E->next()) {
		StringName n = E->get();
		// A class registered with a leading underscore is published without it: "_Foo" becomes the
		// global "Foo", while the wrapper below is still created from the registered name "_Foo".
		String s = String(n);
		if (s.begins_with("_")) {
			n = StringName(s.substr(1, s.length()));
		}
		// Keeps an earlier constant of the same name, and if both "_Foo" and "Foo" are registered,
		// the one listed first.
		if (globals.has(n)) {
			continue;
		}
		Ref<OVScriptNativeClass> nc = memnew(OVScriptNativeClass(E->get()));
		_add_global(n, nc);
	}

	// Autoload singletons are globals from the start, nil until start-up creates
	// their nodes, so scripts compiled before that can already name them.
	if (ProjectSettings::get_singleton()) {
		List<PropertyInfo> props;
		ProjectSettings::get_singleton()->get_property_list(&props);
		for (List<PropertyInfo>::Element *E = props.front(); E; E = E->next()) {
			const String s = E->get().name;
			if (!s.begins_with("autoload/")) {
				continue;
			}
			const String path = ProjectSettings::get_singleton()->get(s);
			if (path.begins_with("*")) {
				const StringName name = StringName(s.get_slice("/", 1));
				// Without this check, a native class or constant sharing the name would be
				// overwritten with nil.
				if (!globals.has(name)) {
					_add_global(name, Variant());
				}
			}
		}
	}

	if (Engine::get_singleton()) {
		List<Engine::Singleton> singletons;
		Engine::get_singleton()->get_singletons(&singletons);
		// There is no check for an existing name here: a singleton named like its class must win,
		// so that scripts calling the bare name reach the live object and not the class wrapper.
		for (List<Engine::Singleton>::Element *E = singletons.front(); E; E = E->next()) {
			_add_global(E->get().name, E->get().ptr);
		}
	}
}

// Garbage that cannot be released during this call simply stays for a later one; the destructor
// makes the final call.
void OVScriptLanguage::frame() {
	// Code released by reloads while scripts ran goes once none runs.
	if (OVScriptCode::has_garbage() && !OVScriptFunction::is_running_scripts()) {
		OVScriptCode::collect_garbage();
	}
}

// ---------------------------------------------------------------------------
// Debugger state

bool OVScriptLanguage::debug_break_parse(const String &p_file, int p_line, const String &p_error) {
	// Only a script debugger could stop here, and none exists in this build.
	return false;
}

// A parse error is presented as a stack of exactly one level, whatever the call stack holds. The
// other stack queries follow the same rule, so a caller can loop from 0 to this count in both
// cases.
int OVScriptLanguage::debug_get_stack_level_count() const {
	if (_debug_parse_err_line >= 0) {
		return 1;
	}
	return _debug_call_stack_pos;
}

// During a parse error the level is ignored and the error's line is returned; otherwise the level
// is range-checked, and -1 means that no line is known.
int OVScriptLanguage::debug_get_stack_level_line(int p_level) const {
	if (_debug_parse_err_line >= 0) {
		return _debug_parse_err_line;
	}
	ERR_FAIL_INDEX_V(p_level, _debug_call_stack_pos, -1);
	return -1;
}

// A parse error belongs to a file and a line, not to a function, so its single level has an empty
// name.
String OVScriptLanguage::debug_get_stack_level_function(int p_level) const {
	if (_debug_parse_err_line >= 0) {
		return "";
	}
	ERR_FAIL_INDEX_V(p_level, _debug_call_stack_pos, "");
	return "";
}

String OVScriptLanguage::debug_get_stack_level_source(int p_level) const {
	if (_debug_parse_err_line >= 0) {
		return _debug_parse_err_file;
	}
	ERR_FAIL_INDEX_V(p_level, _debug_call_stack_pos, "");
	return "";
}

// Unlike the other level queries, this one reports misuse during a parse error, since no script
// instance belongs to that state.
ScriptInstance *OVScriptLanguage::debug_get_stack_level_instance(int p_level) {
	ERR_FAIL_COND_V(_debug_parse_err_line >= 0, NULL);
	ERR_FAIL_INDEX_V(p_level, _debug_call_stack_pos, NULL);
	return nullptr;
}

// Names and values are appended in step, so equal positions in the two lists belong together.
// Autoloads that are still nil are listed; once they hold a node they are skipped like other
// objects. The two limits are not applied.
void OVScriptLanguage::debug_get_globals(List<String> *p_globals, List<Variant> *p_values, int p_max_subitems, int p_max_depth) {
	for (const StringName *k = globals.next(nullptr); k; k = globals.next(k)) {
		const Variant &v = global_array[globals[*k]];
		if (v.get_type() == Variant::OBJECT) {
			// Native classes and engine singletons are not game state.
			continue;
		}
		p_globals->push_back(String(*k));
		p_values->push_back(v);
	}
}

// Assembled from the per-level queries, so a parse error yields one entry with its file, its line
// and an empty function name, and an empty stack yields an empty vector.
Vector<ScriptLanguageStackInfo> OVScriptLanguage::debug_get_current_stack_info() {
	Vector<ScriptLanguageStackInfo> stack;
	const int count = debug_get_stack_level_count();
	for (int i = 0; i < count; i++) {
		ScriptLanguageStackInfo info;
		info.file = debug_get_stack_level_source(i);
		info.func = debug_get_stack_level_function(i);
		info.line = debug_get_stack_level_line(i);
		stack.push_back(info);
	}
	return stack;
}

// ---------------------------------------------------------------------------
// Language queries

void OVScriptLanguage::get_reserved_words(List<String> *p_words) const {
	// The loop below stops at the closing nullptr, so new words must go before it.
	static const char *const words[] = {
		"and", "in", "not", "or", "false", "float", "int", "bool", "null", "PI", "TAU", "INF", "NAN", "self", "true", "void",
		"as", "assert", "breakpoint", "class", "class_name", "extends", "is", "func", "preload", "setget", "signal", "tool", "yield",
		"const", "enum", "export", "onready", "static", "var", "break", "continue", "if", "elif", "else", "for", "pass", "return",
		"match", "while", "remote", "sync", "master", "puppet", "slave", "remotesync", "mastersync", "puppetsync", nullptr
	};
	for (const char *const *w = words; *w; w++) {
		p_words->push_back(*w);
	}
	for (int i = 0; i < OVScriptFunctions::FUNC_MAX; i++) {
		p_words->push_back(OVScriptFunctions::get_func_name(OVScriptFunctions::Function(i)));
	}
}

void OVScriptLanguage::get_comment_delimiters(List<String> *p_delimiters) const {
	p_delimiters->push_back("#");
}

// Each entry holds the opening and the closing delimiter, separated by one space.
void OVScriptLanguage::get_string_delimiters(List<String> *p_delimiters) const {
	p_delimiters->push_back("\" \"");
	p_delimiters->push_back("' '");
	p_delimiters->push_back("\"\"\" \"\"\"");
}

// The type placeholders are replaced with nothing, which leaves an untyped script: "func
// _ready()%VOID_RETURN%:" becomes "func _ready():". A placeholder added to the text needs a
// matching replace here, or it ends up in the user's script.
static String processed_template(const String &p_base_class_name) {
	String text = "extends %BASE%\n\n# Declare member variables here. Examples:\n# var a%INT_TYPE% = 2\n# var b%STRING_TYPE% = \"text\"\n\n# Called when the node enters the scene tree for the first time.\nfunc _ready()%VOID_RETURN%:\n%TS%pass # Replace with function body.\n\n# Called every frame. 'delta' is the elapsed time since the previous frame.\n#func _process(delta%FLOAT_TYPE%)%VOID_RETURN%:\n#%TS%pass\n";
	text = text.replace("%INT_TYPE%", "");
	text = text.replace("%STRING_TYPE%", "");
	text = text.replace("%FLOAT_TYPE%", "");
	text = text.replace("%VOID_RETURN%", "");
	text = text.replace("%BASE%", p_base_class_name);
	text = text.replace("%TS%", "\t");
	return text;
}

// The result carries source text only; nothing here compiles it. The class name has no influence
// on the text.
Ref<Script> OVScriptLanguage::get_template(const String &p_class_name, const String &p_base_class_name) const {
	Ref<OVScript> script;
	script.instance();
	script->set_source_code(processed_template(p_base_class_name));
	return script;
}

// Replaces the source of an existing script and leaves a null reference as it is.
void OVScriptLanguage::make_template(const String &p_class_name, const String &p_base_class_name, Ref<Script> &p_script) {
	if (p_script.is_valid()) {
		p_script->set_source_code(processed_template(p_base_class_name));
	}
}

// The error outputs are written only when false is returned, and the function list only when
// parsing succeeds, so callers must look at the result first.
bool OVScriptLanguage::validate(const String &p_script, int &r_line_error, int &r_col_error, String &r_test_error, const String &p_path, List<String> *r_functions, List<String> *r_warnings) const {
	OVScriptParser parser;
	Error err = parser.parse(p_script, p_path.get_base_dir(), true, p_path);
	if (err) {
		r_line_error = parser.get_error_line();
		r_col_error = parser.get_error_column();
		r_test_error = parser.get_error();
		return false;
	}
	const OVScriptParser::Node *root = parser.get_parse_tree();
	if (r_functions && root && root->type == OVScriptParser::Node::TYPE_CLASS) {
		const OVScriptParser::ClassNode *cl = static_cast<const OVScriptParser::ClassNode *>(root);
		Map<int, String> by_line;
		for (int i = 0; i < cl->static_functions.size(); i++) {
			by_line[cl->static_functions[i]->line] = cl->static_functions[i]->name;
		}
		for (int i = 0; i < cl->functions.size(); i++) {
			by_line[cl->functions[i]->line] = cl->functions[i]->name;
		}
		for (Map<int, String>::Element *E = by_line.front(); E; E = E->next()) {
			r_functions->push_back(E->get() + ":" + itos(E->key()));
		}
	}
	return true;
}

// The new script is returned as a raw pointer, so the caller has to take ownership.
Script *OVScriptLanguage::create_script() const {
	return memnew(OVScript);
}

int OVScriptLanguage::find_function(const String &p_function, const String &p_code) const {
	// The line (from 0) of "func <name>" at the start of a line, or -1.
	const Vector<String> lines = p_code.split("\n");
	for (int i = 0; i < lines.size(); i++) {
		// Indentation is stripped before matching, so methods of inner classes are found too; the
		// first match in the text wins.
		String line = lines[i].strip_edges();
		if (line.begins_with("static ")) {
			// 7 is the length of "static ", and the 5 further down is the length of "func ".
			line = line.substr(7, line.length()).strip_edges();
		}
		if (!line.begins_with("func ")) {
			continue;
		}
		line = line.substr(5, line.length()).strip_edges();
		// The parenthesis must follow the name directly, so a search for "run" does not stop at
		// "run_all(", where the next character is "_". The second test also accepts one space, as
		// in "run (".
		if (line.begins_with(p_function) && line.substr(p_function.length(), 1).strip_edges() == "(") {
			return i;
		}
		if (line.begins_with(p_function + "(") || line.begins_with(p_function + " (")) {
			return i;
		}
	}
	return -1;
}

// Arguments may arrive as "name:type"; only the part before the colon is used. "a:int" and "b" for
// a function "f" give "func f(a, b):".
String OVScriptLanguage::make_function(const String &p_class, const String &p_name, const PoolStringArray &p_args) const {
	String s = "func " + p_name + "(";
	for (int i = 0; i < p_args.size(); i++) {
		if (i > 0) {
			s += ", ";
		}
		s += p_args[i].get_slice(":", 0);
	}
	s += "):\n\tpass # Replace with function body.\n";
	return s;
}

void OVScriptLanguage::auto_indent_code(String &p_code, int p_from_line, int p_to_line) const {
	// Re-indents the lines with tabs, one level deeper after a line ending in ':'.
	Vector<String> lines = p_code.split("\n");
	// The walk starts at the first line even when p_from_line is later, because the lines before
	// the range determine the depth at which it begins. Lines outside the range and blank lines
	// keep their text.
	int indent = 0;
	for (int i = 0; i < lines.size(); i++) {
		String line = lines[i];
		const String stripped = line.strip_edges();
		if (i >= p_from_line && i <= p_to_line && !stripped.empty()) {
			String tabs;
			for (int j = 0; j < indent; j++) {
				tabs += "\t";
			}
			lines.write[i] = tabs + stripped;
		}
		if (stripped.ends_with(":")) {
			indent++;
		} else if (stripped.begins_with("return") || stripped == "pass" || stripped == "break" || stripped == "continue") {
			indent = MAX(0, indent - 1);
		}
	}
	// Separators go between lines only, so the text keeps its line count and gains no trailing
	// newline.
	String out;
	for (int i = 0; i < lines.size(); i++) {
		if (i > 0) {
			out += "\n";
		}
		out += lines[i];
	}
	p_code = out;
}

void OVScriptLanguage::get_recognized_extensions(List<String> *p_extensions) const {
	p_extensions->push_back("ov");
}

void OVScriptLanguage::get_public_functions(List<MethodInfo> *p_functions) const {
	for (int i = 0; i < OVScriptFunctions::FUNC_MAX; i++) {
		p_functions->push_back(MethodInfo());
	}
	{
		// preload, yield and assert are described by hand, with their argument names and result
		// types.
		MethodInfo mi;
		mi.name = "preload";
		mi.arguments.push_back(PropertyInfo(Variant::STRING, "path"));
		mi.return_val = PropertyInfo(Variant::OBJECT, "", PROPERTY_HINT_RESOURCE_TYPE, "Resource");
		p_functions->push_back(mi);
	}
	{
		MethodInfo mi;
		mi.name = "yield";
		mi.arguments.push_back(PropertyInfo(Variant::OBJECT, "object"));
		mi.arguments.push_back(PropertyInfo(Variant::STRING, "signal"));
		// Both arguments have defaults, so a bare yield() with no object and no signal is also a
		// valid call.
		mi.default_arguments.push_back(Variant());
		mi.default_arguments.push_back(String());
		mi.return_val = PropertyInfo(Variant::OBJECT, "", PROPERTY_HINT_RESOURCE_TYPE, "OVScriptFunctionState");
		p_functions->push_back(mi);
	}
	{
		MethodInfo mi;
		mi.name = "assert";
		mi.return_val.type = Variant::NIL;
		mi.arguments.push_back(PropertyInfo(Variant::BOOL, "condition"));
		p_functions->push_back(mi);
	}
}

// These repeat the values init() stores in the global table under the same names; a change to one
// place must be made in the other as well.
void OVScriptLanguage::get_public_constants(List<Pair<String, Variant>> *p_constants) const {
	p_constants->push_back(Pair<String, Variant>("PI", Math_PI));
	p_constants->push_back(Pair<String, Variant>("TAU", Math_TAU));
	p_constants->push_back(Pair<String, Variant>("INF", double(INFINITY)));
	const uint64_t nan_bits = 0x7FF8000000000000ULL;
	double nan_value;
	memcpy(&nan_value, &nan_bits, sizeof(nan_value));
	p_constants->push_back(Pair<String, Variant>("NAN", nan_value));
}

// ---------------------------------------------------------------------------
// Global class names

// Parses a file in dependency mode; false when it cannot be read.
static bool parse_class_file(const String &p_path, OVScriptParser &r_parser) {
	Error err;
	const String source = FileAccess::get_file_as_string(p_path, &err);
	if (err != OK) {
		return false;
	}
	// The parse result is not passed on. A true return only means that the text was read, so
	// callers must check the tree for null and for a class root before using it.
	r_parser.parse(source, p_path.get_base_dir(), true, p_path, false, true);
	return true;
}

static String resolve_relative(const String &p_from_file, const String &p_path) {
	if (p_path.is_rel_path()) {
		return p_from_file.get_base_dir().plus_file(p_path).simplify_path();
	}
	return p_path;
}

// Returns an empty string for an unreadable file, a file without a class tree and a class that
// declares no name. r_base_type is written only when the chain of extends leads to a name;
// otherwise it keeps the caller's value.
String OVScriptLanguage::get_global_class_name(const String &p_path, String *r_base_type, String *r_icon_path) const {
	OVScriptParser parser;
	if (!parse_class_file(p_path, parser)) {
		return String();
	}
	const OVScriptParser::Node *root = parser.get_parse_tree();
	if (!root || root->type != OVScriptParser::Node::TYPE_CLASS) {
		return String();
	}
	const OVScriptParser::ClassNode *c = static_cast<const OVScriptParser::ClassNode *>(root);
	// A relative icon path is taken from the script's own folder; an empty or absolute one is kept
	// as written.
	if (r_icon_path) {
		if (c->icon_path.empty() || c->icon_path.is_abs_path()) {
			*r_icon_path = c->icon_path;
		} else {
			*r_icon_path = p_path.get_base_dir().plus_file(c->icon_path).simplify_path();
		}
	}
	if (r_base_type) {
		// Parsers of files visited while following the chain keep their trees alive.
		List<OVScriptParser *> held;
		const OVScriptParser::ClassNode *subclass = c;
		String path = p_path;
		// Bounded: a chain of files extending each other in a circle must end.
		for (int guard = 0; subclass && guard < 64; guard++) {
			if (!subclass->extends_used) {
				*r_base_type = "Reference";
				break;
			}
			// The class extends a file, or with extra names an inner class of that file, as in
			// "base.ov" followed by Inner.Deep.
			if (subclass->extends_file) {
				const String file = resolve_relative(path, String(subclass->extends_file));
				// With no inner names, the base of that file is also the base of this one, so the
				// question is passed on and the file's own class name is ignored.
				if (subclass->extends_class.size() == 0) {
					get_global_class_name(file, r_base_type, nullptr);
					break;
				}
				// Allocated on the heap because subclass will point into this tree in later
				// rounds. It is listed in held before anything can fail, so each way out of the
				// loop reaches the cleanup below.
				OVScriptParser *sub = memnew(OVScriptParser);
				held.push_back(sub);
				if (!parse_class_file(file, *sub) || !sub->get_parse_tree() || sub->get_parse_tree()->type != OVScriptParser::Node::TYPE_CLASS) {
					break;
				}
				const OVScriptParser::ClassNode *at = static_cast<const OVScriptParser::ClassNode *>(sub->get_parse_tree());
				bool found_all = true;
				// Each name goes one class deeper: for Inner.Deep, Inner is looked up among the
				// file's classes, then Deep among the classes of Inner. A name that is not found
				// ends the search with no base.
				for (int i = 0; i < subclass->extends_class.size() && at; i++) {
					const OVScriptParser::ClassNode *next = nullptr;
					for (int j = 0; j < at->subclasses.size(); j++) {
						if (at->subclasses[j]->name == subclass->extends_class[i]) {
							next = at->subclasses[j];
							break;
						}
					}
					if (!next) {
						found_all = false;
						break;
					}
					at = next;
				}
				if (!found_all) {
					break;
				}
				subclass = at;
				// Relative paths in the class just reached refer to the file it was written in, so
				// the starting point must move along with it.
				path = file;
				continue;
			}
			// A single name is reported as written, whether it is a native class or a script
			// class; a dotted name leaves the output unset.
			if (subclass->extends_class.size() == 1) {
				*r_base_type = subclass->extends_class[0];
			}
			break;
		}
		// Only after the loop, since subclass may point into any of these trees. The name returned
		// below is unaffected, because c belongs to the local parser.
		for (List<OVScriptParser *>::Element *E = held.front(); E; E = E->next()) {
			memdelete(E->get());
		}
	}
	return String(c->name);
}
