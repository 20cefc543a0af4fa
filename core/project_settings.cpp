/*
 * Keeps the project's settings in a map from name to value, and finds and loads the project that
 * fills it. setup() tries several sources in a fixed order, reads a text or binary settings file,
 * then applies an override file on top. Loaded values go through set() and so _set, which also
 * records the feature overrides that _get follows. Defaults come in through _GLOBAL_DEF, which
 * needs the singleton set by the constructor. Saving sorts the settings by order, groups them by
 * section and writes either format. The mutex is recursive, so a method holding it can call
 * another that locks it again.
 */
#include "core/project_settings.h"

#include "core/array.h"
#include "core/class_db.h"
#include "core/dictionary.h"
#include "core/io/compression.h"
#include "core/io/file_access_pack.h"
#include "core/io/marshalls.h"
#include "core/os/dir_access.h"
#include "core/os/file_access.h"
#include "core/os/os.h"
#include "core/pool_vector.h"
#include "core/reference.h"
#include "core/variant_parser.h"

// Null until the constructor runs, and null again once that instance is destroyed.
ProjectSettings *ProjectSettings::singleton = nullptr;

ProjectSettings *ProjectSettings::get_singleton() {
	return singleton;
}

// The project folder without a trailing '/'. It stays empty when the project is loaded from a pack
// or a remote server, and the path conversions below treat empty as a case of its own.
String ProjectSettings::get_resource_path() const {
	return resource_path;
}

String ProjectSettings::localize_path(const String &p_path) const {
	if (resource_path == "") {
		return p_path; // Not initialized yet.
	}

	// Paths that already have a scheme, and absolute paths outside the project, only get
	// simplified. This test is a plain prefix match, so "/p/game2" passes it for the project
	// "/p/game" and is sorted out by the folder check further down.
	if (p_path.begins_with("res://") || p_path.begins_with("user://") ||
		(p_path.is_abs_path() && !p_path.begins_with(resource_path))) {
		return p_path.simplify_path();
	}

	DirAccess *dir = DirAccess::create(DirAccess::ACCESS_FILESYSTEM);
	String path = p_path.replace("\\", "/").simplify_path();

	// Changing into the folder both proves that it exists and yields its full path, so relative
	// paths become comparable with resource_path.
	if (dir && dir->change_dir(path) == OK) {
		String cwd = dir->get_current_dir();
		cwd = cwd.replace("\\", "/");
		memdelete(dir);

		// Both end in '/', so a folder named like the project's prefix does not match.
		String res_path = resource_path.plus_file("");
		cwd = cwd.plus_file("");

		if (!cwd.begins_with(res_path)) {
			// The folder exists but lies outside the project, so the caller gets its path back
			// unchanged.
			return p_path;
		}
		return cwd.replace_first(res_path, "res://");
	}

	if (dir) {
		memdelete(dir);
	}

	int sep = path.rfind("/");
	if (sep == -1) {
		return "res://" + path;
	}

	String parent = path.substr(0, sep);
	String plocal = localize_path(parent);
	if (plocal == "") {
		return "";
	}
	// Only strip the '/' of the last part when the parent already ends with one.
	if (plocal[plocal.length() - 1] == '/') {
		sep += 1;
	}
	return plocal + path.substr(sep, path.length() - sep);
}

// Records the value that property_get_revert returns. The setting must already exist, and its
// current value is not touched.
void ProjectSettings::set_initial_value(const String &p_name, const Variant &p_value) {
	std::lock_guard<std::recursive_mutex> lock(mutex);
	ERR_FAIL_COND(!props.has(p_name));
	props[p_name].initial = p_value;
}

void ProjectSettings::set_restart_if_changed(const String &p_name, bool p_restart) {
	std::lock_guard<std::recursive_mutex> lock(mutex);
	ERR_FAIL_COND(!props.has(p_name));
	props[p_name].restart_if_changed = p_restart;
}

String ProjectSettings::globalize_path(const String &p_path) const {
	if (p_path.begins_with("res://")) {
		if (resource_path != "") {
			return p_path.replace("res:/", resource_path);
		}
		return p_path.replace("res://", "");
	} else if (p_path.begins_with("user://")) {
		String data_dir = OS::get_singleton() ? OS::get_singleton()->get_user_data_dir() : String();
		if (data_dir != "") {
			return p_path.replace("user:/", data_dir);
		}
		return p_path.replace("user://", "");
	}
	return p_path;
}

// Receives the values passed to set(), from code and from the loaded settings files alike.
// Returning true tells the object system that the property was handled, which holds for every name
// here.
bool ProjectSettings::_set(const StringName &p_name, const Variant &p_value) {
	std::lock_guard<std::recursive_mutex> lock(mutex);

	// NIL means removal, so a setting can never be stored with a NIL value. Unlike clear(), this
	// accepts a name that does not exist.
	if (p_value.get_type() == Variant::NIL) {
		props.erase(p_name);
		return true;
	}

	// A comma-separated list of extra feature names, which is merged into the set and not stored
	// as a setting. It has to arrive before the settings that use those features, because
	// overrides are judged at the moment they are set.
	if (String(p_name) == "_custom_features") {
		Vector<String> custom_feature_array = String(p_value).split(",");
		for (int i = 0; i < custom_feature_array.size(); i++) {
			custom_features.insert(custom_feature_array[i]);
		}
		return true;
	}

	if (!disable_feature_overrides) {
		String name = p_name;
		int dot = name.find(".");
		// A dot separates the base name from its feature tags. "a/b.mobile" splits into "a/b" and
		// "mobile", and one matching tag is enough: "a/b.x.mobile" also applies when only "mobile"
		// is present.
		if (dot != -1) {
			Vector<String> s = name.split(".");

			bool override_valid = false;
			for (int i = 1; i < s.size(); i++) {
				String feature = s[i].strip_edges();
				if ((OS::get_singleton() && OS::get_singleton()->has_feature(feature)) || custom_features.has(feature)) {
					override_valid = true;
					break;
				}
			}

			if (override_valid) {
				// Only the redirection is recorded here; the value is stored below under its full
				// dotted name, and the base setting keeps its own. When several overrides of one
				// base apply, the last one set wins.
				feature_overrides[s[0]] = p_name;
			}
		}
	}

	if (props.has(p_name)) {
		// A setting marked as overridden keeps its value, and the call still reports success.
		if (!props[p_name].overridden) {
			props[p_name].variant = p_value;
		}
	} else {
		// A new setting takes the next running number, so settings keep the order in which they
		// first appeared until set_order or set_builtin_order changes it.
		props[p_name] = VariantContainer(p_value, last_order++);
	}
	return true;
}

// Reads a setting, following at most one redirection: if "a/b" maps to "a/b.mobile", the value of
// the dotted setting is returned. A missing name logs a warning and leaves r_ret untouched.
bool ProjectSettings::_get(const StringName &p_name, Variant &r_ret) const {
	std::lock_guard<std::recursive_mutex> lock(mutex);

	StringName name = p_name;
	if (!disable_feature_overrides && feature_overrides.has(name)) {
		name = feature_overrides[name];
	}
	if (!props.has(name)) {
		WARN_PRINT("Property not found: " + String(name));
		return false;
	}
	r_ret = props[name].variant;
	return true;
}

namespace {
struct _VCSort {
	String name;
	Variant::Type type = Variant::NIL;
	int order = 0;
	int flags = 0;

	// Orders by position and then by name. The name is needed because a Set drops elements that
	// compare equal: two settings with the same order would otherwise collapse into one.
	bool operator<(const _VCSort &p_vcs) const { return order == p_vcs.order ? name < p_vcs.name : order < p_vcs.order; }
};
} // namespace

// Lists the settings for the object system in their display order. The map itself is sorted by
// key, so the entries pass through a Set of _VCSort first.
void ProjectSettings::_get_property_list(List<PropertyInfo> *p_list) const {
	std::lock_guard<std::recursive_mutex> lock(mutex);

	Set<_VCSort> vclist;

	for (const Map<StringName, VariantContainer>::Element *E = props.front(); E; E = E->next()) {
		const VariantContainer *v = &E->get();
		if (v->hide_from_editor) {
			continue;
		}

		_VCSort vc;
		vc.name = E->key();
		vc.order = v->order;
		vc.type = v->variant.get_type();
		// These groups are saved but not offered as plain properties in the editor.
		if (vc.name.begins_with("input/") || vc.name.begins_with("import/") || vc.name.begins_with("export/") || vc.name.begins_with("/remap") || vc.name.begins_with("/locale") || vc.name.begins_with("/autoload")) {
			vc.flags = PROPERTY_USAGE_STORAGE;
		} else {
			vc.flags = PROPERTY_USAGE_EDITOR | PROPERTY_USAGE_STORAGE;
		}
		if (v->restart_if_changed) {
			vc.flags |= PROPERTY_USAGE_RESTART_IF_CHANGED;
		}
		vclist.insert(vc);
	}

	for (Set<_VCSort>::Element *E = vclist.front(); E; E = E->next()) {
		String prop_info_name = E->get().name;
		// The hint is looked up under the base name, so "a/b.mobile" is edited with the same hint
		// as "a/b".
		int dot = prop_info_name.find(".");
		if (dot != -1) {
			prop_info_name = prop_info_name.substr(0, dot);
		}

		if (custom_prop_info.has(prop_info_name)) {
			// Works on a copy, because the name must be the full dotted one and the usage flags
			// the ones computed above, while the registered entry stays as it is.
			PropertyInfo pi = custom_prop_info[prop_info_name];
			pi.name = E->get().name;
			pi.usage = E->get().flags;
			p_list->push_back(pi);
		} else {
			p_list->push_back(PropertyInfo(E->get().type, E->get().name, PROPERTY_HINT_NONE, "", E->get().flags));
		}
	}
}

bool ProjectSettings::_load_resource_pack(const String &p_pack) {
	if (!PackedData::get_singleton() || PackedData::get_singleton()->is_disabled()) {
		return false;
	}

	bool ok = PackedData::get_singleton()->add_pack(p_pack) == OK;
	if (!ok) {
		return false;
	}

	// From now on, every directory listing of "res://" walks the packs.
	DirAccess::make_default<DirAccessPack>(DirAccess::ACCESS_RESOURCES);
	using_datapack = true;
	return true;
}

// Has to be called before setup(), which tests the flag ahead of every other source.
void ProjectSettings::set_remote_filesystem_active(bool p_active) {
	remote_filesystem_active = p_active;
}

bool ProjectSettings::remote_filesystem_active = false;

// Loads the base settings first and the override file second, so that values in the override
// replace those of the project. The result is that of the base file alone, and the override is
// skipped when the base fails.
Error ProjectSettings::_load_project_in(const String &p_folder, const String &p_override_path) {
	Error err = _load_settings_text_or_binary(p_folder.plus_file("project.orvane"), p_folder.plus_file("project.binary"));
	if (err == OK) {
		// A missing override file is not an error.
		_load_settings_text(p_override_path);
	}
	return err;
}

// Tries the sources from the most explicit to the most general. Once a source is chosen, its
// result is returned even if its settings file fails to load; only the folder search of step 5
// goes on to another place. Steps 1 to 3 do not set resource_path, since there is no project
// folder on disk.
Error ProjectSettings::_setup(const String &p_path, const String &p_main_pack, bool p_upwards) {
	// 1. The project comes from a remote file server.
	if (remote_filesystem_active) {
		return _load_project_in("res://", "res://override.cfg");
	}

	// 2. A pack named on the command line.
	if (p_main_pack != "") {
		bool ok = _load_resource_pack(p_main_pack);
		// A pack that was asked for by name must open. There is no fallback to the other sources,
		// which could start a different project.
		ERR_FAIL_COND_V(!ok, ERR_CANT_OPEN);
		return _load_project_in("res://", p_main_pack.get_base_dir().plus_file("override.cfg"));
	}

	// 3. A pack beside the executable, in the working folder, or inside the
	// executable itself.
	String exec_path = OS::get_singleton() ? OS::get_singleton()->get_executable_path() : String();
	if (exec_path != "") {
		bool found = false;

		String exec_dir = exec_path.get_base_dir();
		String exec_filename = exec_path.get_file();
		String exec_basename = exec_filename.get_basename();

		// The base name first: "game.x86_64" looks for "game.pck" before
		// "game.x86_64.pck".
		if (_load_resource_pack(exec_dir.plus_file(exec_basename + ".pck")) ||
			_load_resource_pack(exec_dir.plus_file(exec_filename + ".pck"))) {
			found = true;
		} else if (_load_resource_pack(exec_basename + ".pck") ||
				   _load_resource_pack(exec_filename + ".pck")) {
			found = true;
		}

		// Tried last among the packs, so a separate pack file takes precedence over data inside
		// the executable.
		if (!found && _load_resource_pack(exec_path)) {
			found = true;
		}

		if (found) {
			// The override file is read from the executable's folder, not from the pack, so it can
			// be changed without rebuilding the pack.
			return _load_project_in("res://", exec_dir.plus_file("override.cfg"));
		}
	}

	// 4. A platform that keeps the resources in a fixed folder.
	String os_resource_dir = OS::get_singleton() ? OS::get_singleton()->get_resource_dir() : String();
	if (os_resource_dir != "") {
		// Set before loading, and stored with forward slashes and no trailing '/', the form that
		// localize_path and globalize_path expect.
		resource_path = os_resource_dir.replace("\\", "/");
		if (resource_path.length() && resource_path[resource_path.length() - 1] == '/') {
			resource_path = resource_path.substr(0, resource_path.length() - 1);
		}
		return _load_project_in("res://", "res://override.cfg");
	}

	// 5. A folder on disk, optionally searched upwards.
	DirAccess *d = DirAccess::create(DirAccess::ACCESS_FILESYSTEM);
	ERR_FAIL_COND_V(!d, ERR_CANT_CREATE);

	d->change_dir(p_path);

	String current_dir = d->get_current_dir();
	// Stays at the starting folder unless a project is found higher up.
	String candidate = current_dir;
	bool found = false;
	Error err = ERR_FILE_NOT_FOUND;

	while (true) {
		// The folder is given as a file system path because resource_path is not known until the
		// search ends.
		err = _load_project_in(current_dir, current_dir.plus_file("override.cfg"));
		if (err == OK) {
			candidate = current_dir;
			found = true;
			break;
		}

		if (p_upwards) {
			// Stop at the root, where ".." no longer changes the folder.
			d->change_dir("..");
			if (d->get_current_dir() == current_dir) {
				// The root has been tried as well, so err holds the result of the last folder.
				break;
			}
			current_dir = d->get_current_dir();
		} else {
			break;
		}
	}

	// Assigned even when nothing was found; resource_path is then the starting folder, and the
	// error is returned below.
	resource_path = candidate;
	resource_path = resource_path.replace("\\", "/");

	memdelete(d);

	if (!found) {
		return err;
	}

	if (resource_path.length() && resource_path[resource_path.length() - 1] == '/') {
		resource_path = resource_path.substr(0, resource_path.length() - 1);
	}
	return OK;
}

Error ProjectSettings::setup(const String &p_path, const String &p_main_pack, bool p_upwards) {
	return _setup(p_path, p_main_pack, p_upwards);
}

// Looks for the exact name only. Feature overrides are not followed, so a setting that exists just
// as "a/b.mobile" is not reported under "a/b".
bool ProjectSettings::has_setting(String p_var) const {
	std::lock_guard<std::recursive_mutex> lock(mutex);
	return props.has(p_var);
}

// Reads the format written by _save_settings_binary: the four header bytes, a 32-bit record count,
// then for each record a key length, the UTF-8 key, a value length and the encoded value. Records
// are applied as they are read, so a failure halfway leaves the earlier ones in place.
Error ProjectSettings::_load_settings_binary(const String &p_path) {
	Error err;
	FileAccessRef f = FileAccess::open(p_path, FileAccess::READ, &err);
	if (err != OK) {
		return err;
	}

	uint8_t hdr[4];
	f->get_buffer(hdr, 4);
	if (hdr[0] != 'E' || hdr[1] != 'C' || hdr[2] != 'F' || hdr[3] != 'G') {
		ERR_FAIL_V(ERR_FILE_CORRUPT);
	}

	const uint64_t len = f->get_len();
	uint32_t count = f->get_32();

	// Every length comes from the file and is checked against what is left of it
	// before anything is allocated; a record that cannot fit ends the load.
	auto left = [&]() -> uint64_t {
		uint64_t pos = f->get_position();
		return pos < len ? len - pos : 0;
	};
	// A record takes at least 8 bytes, its two 32-bit lengths. With 20 bytes left, a count of 3 is
	// therefore refused, since 20 / 8 gives 2.
	if ((uint64_t)count > left() / 8) {
		ERR_FAIL_V_MSG(ERR_FILE_CORRUPT, "Settings file '" + p_path + "' lists " + uitos(count) + " records, more than the file holds.");
	}

	for (uint32_t i = 0; i < count; i++) {
		uint32_t slen = f->get_32();
		// The last test keeps the length within a signed int, as the casts below need. A length of
		// 0 passes and gives an empty key.
		if (f->eof_reached() || slen > left() || slen > 0x7FFFFFFF) {
			ERR_FAIL_V_MSG(ERR_FILE_CORRUPT, "Settings file '" + p_path + "' has a key length beyond the end of the file in record " + uitos(i) + ".");
		}
		Vector<uint8_t> key_bytes;
		if (slen > 0 && key_bytes.resize((int)slen) != OK) {
			ERR_FAIL_V(ERR_OUT_OF_MEMORY);
		}
		f->get_buffer(key_bytes.ptrw(), (int)slen);
		String key;
		key.parse_utf8((const char *)key_bytes.ptr(), (int)slen);

		uint32_t vlen = f->get_32();
		if (f->eof_reached() || vlen > left() || vlen > 0x7FFFFFFF) {
			ERR_FAIL_V_MSG(ERR_FILE_CORRUPT, "Settings file '" + p_path + "' has a value length beyond the end of the file for '" + key + "'.");
		}
		Vector<uint8_t> d;
		d.resize(vlen);
		f->get_buffer(d.ptrw(), vlen);
		Variant value;
		err = decode_variant(value, d.ptr(), d.size(), nullptr, true);
		// A value that cannot be decoded costs only its own setting. Its bytes have already been
		// read, so the file position is at the next record and the loop can go on.
		ERR_CONTINUE(err != OK);
		set(key, value);
	}
	return OK;
}

// Parses the text format, where each pass of the loop yields either a section tag or one
// assignment. Settings are applied at once, so those ahead of a syntax error stay in force
// although an error is returned.
Error ProjectSettings::_load_settings_text(const String &p_path) {
	Error err;
	FileAccess *f = FileAccess::open(p_path, FileAccess::READ, &err);
	if (!f) {
		// Also when it exists but cannot be read: callers treat the file as absent.
		return ERR_FILE_NOT_FOUND;
	}

	VariantParser::StreamFile stream;
	stream.f = f;

	String assign;
	Variant value;
	VariantParser::Tag next_tag;

	int lines = 1;
	String error_text;
	String section;
	// Remains 0 when the file does not state a version, which makes the conversion at the end run.
	int config_version = 0;

	while (true) {
		// The code after the parse tells an assignment from a section by which of the two is not
		// empty, so leftovers from the previous pass must be cleared.
		assign = Variant();
		next_tag.fields.clear();
		next_tag.name = String();

		err = VariantParser::parse_tag_assign_eof(&stream, lines, error_text, next_tag, assign, value, nullptr, true);
		if (err == ERR_FILE_EOF) {
			memdelete(f);
			// Conversion waits for the end of the file, when all input actions have been stored.
			_convert_to_last_version(config_version);
			return OK;
		} else if (err != OK) {
			ERR_PRINT("Error parsing " + p_path + " at line " + itos(lines) + ": " + error_text + " File might be corrupted.");
			memdelete(f);
			return err;
		}

		if (assign != String()) {
			// The version counts only ahead of the first section. Inside a section the same word
			// is an ordinary setting, such as "a/config_version".
			if (section == String() && assign == "config_version") {
				config_version = value;
				// A file of a newer format is refused as soon as its version is read. An older one
				// is accepted and converted.
				if (config_version > CONFIG_VERSION) {
					memdelete(f);
					ERR_FAIL_V(ERR_FILE_CANT_OPEN);
				}
			} else {
				if (section == String()) {
					set(assign, value);
				} else {
					set(section + "/" + assign, value);
				}
			}
		} else if (next_tag.name != String()) {
			// Applies to the assignments that follow: after "[a]", the line "b/c=1" sets "a/b/c".
			section = next_tag.name;
		}
	}
}

Error ProjectSettings::_load_settings_text_or_binary(const String &p_text_path, const String &p_bin_path) {
	// The text file wins when both exist.
	Error err = _load_settings_text(p_text_path);
	if (err == OK) {
		// Only an absent text file leads to the binary one. A text file with errors ends the load,
		// so the damage is reported and not hidden behind the other file.
		return OK;
	} else if (err != ERR_FILE_NOT_FOUND) {
		ERR_PRINT("Couldn't load file '" + p_text_path + "', error code " + itos(err) + ".");
		return err;
	}

	return _load_settings_binary(p_bin_path);
}

int ProjectSettings::get_order(const String &p_name) const {
	std::lock_guard<std::recursive_mutex> lock(mutex);
	// An unknown name gives -1 as well as an error message.
	ERR_FAIL_COND_V(!props.has(p_name), -1);
	return props[p_name].order;
}

void ProjectSettings::set_order(const String &p_name, int p_order) {
	std::lock_guard<std::recursive_mutex> lock(mutex);
	ERR_FAIL_COND(!props.has(p_name));
	props[p_name].order = p_order;
}

// Moves a setting into the range below NO_BUILTIN_ORDER_BASE, so that settings defined by the
// engine sort ahead of those at or above it. One already in that range keeps its number, which
// makes it harmless to define the same setting twice.
void ProjectSettings::set_builtin_order(const String &p_name) {
	std::lock_guard<std::recursive_mutex> lock(mutex);
	ERR_FAIL_COND(!props.has(p_name));
	if (props[p_name].order >= NO_BUILTIN_ORDER_BASE) {
		props[p_name].order = last_builtin_order++;
	}
}

// Removes the value, its initial value and its order together. A hint registered in
// custom_prop_info stays and applies again if the setting comes back.
void ProjectSettings::clear(const String &p_name) {
	std::lock_guard<std::recursive_mutex> lock(mutex);
	ERR_FAIL_COND(!props.has(p_name));
	props.erase(p_name);
}

// The file extension makes save_custom choose the text format.
Error ProjectSettings::save() {
	return save_custom(get_resource_path().plus_file("project.orvane"));
}

// Writes p_file atomically (see FileAccess::save_atomically) with a lambda.
template <class F>
static Error _write_atomically(const String &p_file, F p_write) {
	// save_atomically takes a plain function and a void pointer, and a lambda with captures does
	// not convert to a function pointer. The static call() serves as that function and finds the
	// lambda again through the pointer.
	struct Adapter {
		F *write;
		static Error call(FileAccess *p_fa, void *p_self) {
			return (*static_cast<Adapter *>(p_self)->write)(p_fa);
		}
	} adapter{ &p_write };
	// The adapter and the lambda live on the stack, so they are valid only during this call.
	return FileAccess::save_atomically(p_file, Adapter::call, &adapter);
}

// Writes the records that _load_settings_binary reads. p_props maps a section to its names in
// order; a value in p_custom takes precedence over the stored one. An error returned from the
// lambda is passed to save_atomically.
Error ProjectSettings::_save_settings_binary(const String &p_file, const Map<String, List<String>> &p_props, const CustomMap &p_custom, const String &p_custom_features) {
	return _write_atomically(p_file, [&](FileAccess *file) -> Error {
		uint8_t hdr[4] = { 'E', 'C', 'F', 'G' };
		file->store_buffer(hdr, 4);

		int count = 0;
		// The count precedes the records in the file, so it has to be summed up before the first
		// one is written.
		for (const Map<String, List<String>>::Element *E = p_props.front(); E; E = E->next()) {
			count += E->get().size();
		}

		if (p_custom_features != String()) {
			file->store_32(count + 1);
			// Store how many properties are saved, add one for custom featuers, which must always go first.
			String key = "_custom_features";
			CharString ckey = key.utf8();
			file->store_32(ckey.length());
			file->store_buffer((const uint8_t *)ckey.get_data(), ckey.length());

			int len;
			// Encoding takes two passes: with a null buffer it only reports the length, then the
			// buffer of that size is filled. The values further down are encoded the same way.
			Error err = encode_variant(p_custom_features, nullptr, len, false);
			ERR_FAIL_COND_V(err != OK, err);

			Vector<uint8_t> buff;
			buff.resize(len);
			err = encode_variant(p_custom_features, buff.ptrw(), len, false);
			ERR_FAIL_COND_V(err != OK, err);
			file->store_32(len);
			file->store_buffer(buff.ptr(), buff.size());
		} else {
			file->store_32(count);
		}

		for (const Map<String, List<String>>::Element *E = p_props.front(); E; E = E->next()) {
			for (const List<String>::Element *F = E->get().front(); F; F = F->next()) {
				String key = F->get();
				if (E->key() != "") {
					// Undoes the split made by save_custom, because the file and both lookups use
					// the full name. Names without a section have an empty group key and are left
					// as they are.
					key = E->key() + "/" + key;
				}
				Variant value;
				if (p_custom.has(key)) {
					value = p_custom[key];
				} else {
					value = get(key);
				}

				CharString ckey = key.utf8();
				file->store_32(ckey.length());
				file->store_buffer((const uint8_t *)ckey.get_data(), ckey.length());

				int len;
				Error err = encode_variant(value, nullptr, len, true);
				ERR_FAIL_COND_V_MSG(err != OK, ERR_INVALID_DATA, "Error when trying to encode Variant.");

				Vector<uint8_t> buff;
				buff.resize(len);
				err = encode_variant(value, buff.ptrw(), len, true);
				ERR_FAIL_COND_V_MSG(err != OK, ERR_INVALID_DATA, "Error when trying to encode Variant.");
				file->store_32(len);
				file->store_buffer(buff.ptr(), buff.size());
			}
		}
		return OK;
	});
}

// Writes the layout that _load_settings_text parses, with the section in brackets and the rest of
// each name before the '='. A value that cannot be written as text ends the save with its error.
Error ProjectSettings::_save_settings_text(const String &p_file, const Map<String, List<String>> &p_props, const CustomMap &p_custom, const String &p_custom_features) {
	Error err = _write_atomically(p_file, [&](FileAccess *file) -> Error {
		file->store_line("; Engine configuration file.");
		file->store_line("; It's best edited using the editor UI and not directly,");
		file->store_line("; since the parameters that go here are not all obvious.");
		file->store_line(";");
		file->store_line("; Format:");
		file->store_line(";   [section] ; section goes between []");
		file->store_line(";   param=value ; assign values to parameters");
		file->store_line("");

		// Has to precede the first section, since the loader recognizes the version only there.
		file->store_string("config_version=" + itos(CONFIG_VERSION) + "\n");
		if (p_custom_features != String()) {
			file->store_string("custom_features=\"" + p_custom_features + "\"\n");
		}

		// The map is sorted, so the empty section comes first. This matters because the format has
		// no way to leave a section: a name without one, written later, would be read back as part
		// of the section above it.
		for (const Map<String, List<String>>::Element *E = p_props.front(); E; E = E->next()) {
			file->store_string("\n");
			if (E->key() != "") {
				file->store_string("[" + E->key() + "]\n\n");
			}
			for (const List<String>::Element *F = E->get().front(); F; F = F->next()) {
				String key = F->get();
				if (E->key() != "") {
					key = E->key() + "/" + key;
				}
				Variant value;
				if (p_custom.has(key)) {
					value = p_custom[key];
				} else {
					value = get(key);
				}

				String vstr;
				Error err = VariantWriter::write_to_string(value, vstr);
				if (err != OK) {
					return err;
				}
				String name = F->get();
				// A name with a space is quoted so that it is read back as a single name.
				if (name.find(" ") != -1) {
					name = "\"" + name + "\"";
				}
				file->store_string(name + "=" + vstr + "\n");
			}
		}
		return OK;
	});
	ERR_FAIL_COND_V(err != OK, err);
	return OK;
}

// Collects the settings to write, sorts and groups them, and hands them to the writer for the
// file's extension. With p_merge_with_current off, only the entries of p_custom are written.
Error ProjectSettings::save_custom(const String &p_path, const CustomMap &p_custom, const Vector<String> &p_custom_features, bool p_merge_with_current) {
	ERR_FAIL_COND_V(p_path == "", ERR_INVALID_PARAMETER);

	Set<_VCSort> vclist;

	if (p_merge_with_current) {
		std::lock_guard<std::recursive_mutex> lock(mutex);
		for (Map<StringName, VariantContainer>::Element *G = props.front(); G; G = G->next()) {
			const VariantContainer *v = &G->get();
			if (v->hide_from_editor) {
				continue;
			}
			// The entry from p_custom replaces this one and is added by the next loop. Adding both
			// could list the name twice if their orders differed.
			if (p_custom.has(G->key())) {
				continue;
			}

			_VCSort vc;
			vc.name = G->key();
			vc.order = v->order;
			vc.type = v->variant.get_type();
			vc.flags = PROPERTY_USAGE_EDITOR | PROPERTY_USAGE_STORAGE;
			vclist.insert(vc);
		}
	}

	for (const Map<String, Variant>::Element *E = p_custom.front(); E; E = E->next()) {
		// The extra values keep the place their setting has, or go last.
		std::lock_guard<std::recursive_mutex> lock(mutex);
		Map<StringName, VariantContainer>::Element *global_prop = props.find(E->key());

		_VCSort vc;
		vc.name = E->key();
		// New names share this one large order, so among themselves they are sorted by name
		// through the tie-break in _VCSort.
		vc.order = global_prop ? global_prop->get().order : 0xFFFFFFF;
		vc.type = E->get().get_type();
		vc.flags = PROPERTY_USAGE_STORAGE;
		vclist.insert(vc);
	}

	// Hides the member of the same name for the rest of the function; from here on props holds the
	// grouped names and not the settings.
	Map<String, List<String>> props;

	for (Set<_VCSort>::Element *E = vclist.front(); E; E = E->next()) {
		String category = E->get().name;
		String name = E->get().name;

		// Only the first '/' splits: "a/b/c" goes to section "a" as "b/c", and "version" goes to
		// the empty section.
		int div = category.find("/");
		if (div < 0) {
			category = "";
		} else {
			category = category.substr(0, div);
			name = name.substr(div + 1, name.length());
		}
		// Names are appended in the order of vclist, so each section keeps its setting order,
		// while the sections themselves come out alphabetically.
		props[category].push_back(name);
	}

	String custom_features;
	for (int i = 0; i < p_custom_features.size(); i++) {
		if (i > 0) {
			custom_features += ",";
		}
		// Quotes are removed because the text format puts the whole list between quotes.
		String f = p_custom_features[i].strip_edges().replace("\"", "");
		custom_features += f;
	}

	if (p_path.ends_with(".orvane")) {
		return _save_settings_text(p_path, props, p_custom, custom_features);
	} else if (p_path.ends_with(".binary")) {
		return _save_settings_binary(p_path, props, p_custom, custom_features);
	}
	ERR_FAIL_V_MSG(ERR_FILE_UNRECOGNIZED, "Unknown config file format: " + p_path + ".");
}

// Registers a setting with its default and returns the value in force. A value that is already
// there, for instance from the project file, is kept, while the initial value is always the given
// default. The singleton must exist, and p_default must not be NIL, because storing NIL erases.
Variant _GLOBAL_DEF(const String &p_var, const Variant &p_default, bool p_restart_if_changed) {
	ProjectSettings *ps = ProjectSettings::get_singleton();
	Variant ret;
	if (!ps->has_setting(p_var)) {
		ps->set(p_var, p_default);
	}
	// Read through get(), so an active feature override decides the returned value.
	ret = ps->get(p_var);

	ps->set_initial_value(p_var, p_default);
	// Also covers settings that were loaded before they were defined here: they leave the running
	// numbers of _set and join the built-in ones.
	ps->set_builtin_order(p_var);
	ps->set_restart_if_changed(p_var, p_restart_if_changed);
	return ret;
}

// Rewrites input actions in place: an array [e1, e2] under "input/jump" becomes a dictionary with
// "deadzone" 0.5 and "events" [e1, e2]. Running it again changes nothing, since converted actions
// are no longer arrays. That matters because an override file without a version triggers it a
// second time over all settings.
void ProjectSettings::_convert_to_last_version(int p_from_version) {
	if (p_from_version == CONFIG_VERSION) {
		return;
	}
	// Input actions were plain arrays of events before dead zones existed.
	std::lock_guard<std::recursive_mutex> lock(mutex);
	for (Map<StringName, VariantContainer>::Element *E = props.front(); E; E = E->next()) {
		Variant value = E->get().variant;
		if (String(E->key()).begins_with("input/") && value.get_type() == Variant::ARRAY) {
			Array array = value;
			Dictionary action;
			action["deadzone"] = Variant(0.5f);
			action["events"] = array;
			E->get().variant = action;
		}
	}
}

// Builds a PropertyInfo from a script dictionary. "name" and "type" are required and the setting
// must exist; "hint" and "hint_string" are optional and keep the PropertyInfo defaults when
// absent.
void ProjectSettings::_add_property_info_bind(const Dictionary &p_info) {
	ERR_FAIL_COND(!p_info.has("name"));
	ERR_FAIL_COND(!p_info.has("type"));

	PropertyInfo pinfo;
	pinfo.name = p_info["name"];
	ERR_FAIL_COND(!props.has(pinfo.name));
	pinfo.type = Variant::Type(p_info["type"].operator int());
	// The type arrives as a plain integer, so it is checked against the range of Variant types
	// before it is registered.
	ERR_FAIL_INDEX(pinfo.type, Variant::VARIANT_MAX);

	if (p_info.has("hint")) {
		pinfo.hint = PropertyHint(p_info["hint"].operator int());
	}
	if (p_info.has("hint_string")) {
		pinfo.hint_string = p_info["hint_string"];
	}

	set_custom_property_info(pinfo.name, pinfo);
}

void ProjectSettings::set_custom_property_info(const String &p_prop, const PropertyInfo &p_info) {
	std::lock_guard<std::recursive_mutex> lock(mutex);
	ERR_FAIL_COND(!props.has(p_prop));
	custom_prop_info[p_prop] = p_info;
	// The map key decides the name, whatever p_info carried.
	custom_prop_info[p_prop].name = p_prop;
}

// Refers to the live map and takes no lock, so later registrations show through the reference.
const Map<StringName, PropertyInfo> &ProjectSettings::get_custom_property_info() const {
	return custom_prop_info;
}

// Affects both ends: _set stops recording overrides and _get stops following them. Overrides set
// while this is on are stored as ordinary settings and are not picked up when it is turned off
// again.
void ProjectSettings::set_disable_feature_overrides(bool p_disable) {
	disable_feature_overrides = p_disable;
}

// Becomes true with the first pack that _load_resource_pack adds.
bool ProjectSettings::is_using_datapack() const {
	return using_datapack;
}

bool ProjectSettings::has_custom_feature(const String &p_feature) const {
	std::lock_guard<std::recursive_mutex> lock(mutex);
	return custom_features.has(p_feature);
}

// Compares the stored value of exactly this name with its initial value. An active feature
// override plays no part.
bool ProjectSettings::property_can_revert(const String &p_name) {
	std::lock_guard<std::recursive_mutex> lock(mutex);
	if (!props.has(p_name)) {
		return false;
	}
	return props[p_name].initial != props[p_name].variant;
}

// An unknown name gives NIL without an error message.
Variant ProjectSettings::property_get_revert(const String &p_name) {
	std::lock_guard<std::recursive_mutex> lock(mutex);
	if (!props.has(p_name)) {
		return Variant();
	}
	return props[p_name].initial;
}

void ProjectSettings::set_setting(const String &p_setting, const Variant &p_value) {
	set(p_setting, p_value);
}

Variant ProjectSettings::get_setting(const String &p_setting) const {
	return get(p_setting);
}

// Scripts call these methods by the quoted names, which are independent of the C++ ones:
// "load_resource_pack" reaches _load_resource_pack. Changing a string breaks the scripts that use
// it.
void ProjectSettings::_bind_methods() {
	ClassDB::bind_method(D_METHOD("has_setting", "name"), &ProjectSettings::has_setting);
	ClassDB::bind_method(D_METHOD("set_setting", "name", "value"), &ProjectSettings::set_setting);
	ClassDB::bind_method(D_METHOD("get_setting", "name"), &ProjectSettings::get_setting);
	ClassDB::bind_method(D_METHOD("set_order", "name", "position"), &ProjectSettings::set_order);
	ClassDB::bind_method(D_METHOD("get_order", "name"), &ProjectSettings::get_order);
	ClassDB::bind_method(D_METHOD("set_initial_value", "name", "value"), &ProjectSettings::set_initial_value);
	ClassDB::bind_method(D_METHOD("add_property_info", "hint"), &ProjectSettings::_add_property_info_bind);
	ClassDB::bind_method(D_METHOD("clear", "name"), &ProjectSettings::clear);
	ClassDB::bind_method(D_METHOD("localize_path", "path"), &ProjectSettings::localize_path);
	ClassDB::bind_method(D_METHOD("globalize_path", "path"), &ProjectSettings::globalize_path);
	ClassDB::bind_method(D_METHOD("save"), &ProjectSettings::save);
	ClassDB::bind_method(D_METHOD("load_resource_pack", "pack"), &ProjectSettings::_load_resource_pack);
	ClassDB::bind_method(D_METHOD("property_can_revert", "name"), &ProjectSettings::property_can_revert);
	ClassDB::bind_method(D_METHOD("property_get_revert", "name"), &ProjectSettings::property_get_revert);
	ClassDB::bind_method(D_METHOD("save_custom", "file"), &ProjectSettings::_save_custom_bnd);
}

// Gives scripts the one-argument form, in which the extra values, features and merge flag take
// their defaults.
Error ProjectSettings::_save_custom_bnd(const String &p_file) {
	return save_custom(p_file);
}

// Default input actions. Key events carry a key code: printable keys their
// character, special keys 1 << 24 plus a small number.
namespace {
// 1 << 24 is 16777216, above the highest Unicode code point (1114111), so a special key can never
// be confused with a character. KEY_ENTER, for example, is 16777221.
const int64_t SPKEY = 1 << 24;
const int64_t KEY_ESCAPE = SPKEY | 0x01;
const int64_t KEY_TAB = SPKEY | 0x02;
const int64_t KEY_ENTER = SPKEY | 0x05;
const int64_t KEY_KP_ENTER = SPKEY | 0x06;
const int64_t KEY_HOME = SPKEY | 0x0D;
const int64_t KEY_END = SPKEY | 0x0E;
const int64_t KEY_LEFT = SPKEY | 0x0F;
const int64_t KEY_UP = SPKEY | 0x10;
const int64_t KEY_RIGHT = SPKEY | 0x11;
const int64_t KEY_DOWN = SPKEY | 0x12;
const int64_t KEY_PAGEUP = SPKEY | 0x13;
const int64_t KEY_PAGEDOWN = SPKEY | 0x14;
const int64_t KEY_SPACE = 32;

// The input-event classes live above the core; an event whose class is not
// registered is left out of the action.
Variant _make_event(const char *p_class, const char *p_property, int64_t p_value, bool p_shift = false) {
	if (!ClassDB::class_exists(p_class)) {
		return Variant();
	}
	Object *o = ClassDB::instance(p_class);
	if (!o) {
		return Variant();
	}
	o->set(p_property, p_value);
	if (p_shift) {
		o->set("shift", true);
	}
	Reference *r = Object::cast_to<Reference>(o);
	if (r) {
		// A reference-counted object is wrapped in a Ref, so the returned Variant shares ownership
		// and the event lives as long as an action holds it.
		return Ref<Reference>(r);
	}
	return o;
}

Variant _key(int64_t p_code, bool p_shift = false) {
	return _make_event("InputEventKey", "scancode", p_code, p_shift);
}

Variant _joy(int64_t p_button) {
	return _make_event("InputEventJoypadButton", "button_index", p_button);
}

// Defines an action in the same dictionary form that _convert_to_last_version produces. If none of
// the events could be created, the action still exists with an empty list.
void _define_action(const char *p_name, std::initializer_list<Variant> p_events) {
	Array events;
	for (const Variant &e : p_events) {
		if (e.get_type() != Variant::NIL) {
			events.push_back(e);
		}
	}
	Dictionary action;
	action["deadzone"] = Variant(0.5f);
	action["events"] = events;
	GLOBAL_DEF(p_name, action);
}
} // namespace

ProjectSettings::ProjectSettings() {
	// Comes first because the GLOBAL_DEF calls below reach this object through get_singleton().
	singleton = this;

	GLOBAL_DEF("application/config/name", "");
	GLOBAL_DEF("application/config/description", "");
	// Hints are written straight into the map here, where the key and the name inside PropertyInfo
	// have to be kept equal by hand; set_custom_property_info would do that itself.
	custom_prop_info["application/config/description"] = PropertyInfo(Variant::STRING, "application/config/description", PROPERTY_HINT_MULTILINE_TEXT);
	GLOBAL_DEF("application/run/main_scene", "");
	custom_prop_info["application/run/main_scene"] = PropertyInfo(Variant::STRING, "application/run/main_scene", PROPERTY_HINT_FILE, "*.tscn,*.scn,*.res");
	GLOBAL_DEF("application/run/disable_stdout", false);
	GLOBAL_DEF("application/run/disable_stderr", false);
	GLOBAL_DEF("application/config/use_custom_user_dir", false);
	GLOBAL_DEF("application/config/custom_user_dir_name", "");
	GLOBAL_DEF("application/config/project_settings_override", "");
	GLOBAL_DEF("audio/default_bus_layout", "res://default_bus_layout.tres");
	custom_prop_info["audio/default_bus_layout"] = PropertyInfo(Variant::STRING, "audio/default_bus_layout", PROPERTY_HINT_FILE, "*.tres");

	PoolStringArray extensions;
	extensions.push_back("ov");
	extensions.push_back("shader");
	GLOBAL_DEF("editor/search_in_file_extensions", extensions);
	custom_prop_info["editor/search_in_file_extensions"] = PropertyInfo(Variant::POOL_STRING_ARRAY, "editor/search_in_file_extensions");

	GLOBAL_DEF("editor/script_templates_search_path", "res://script_templates");
	custom_prop_info["editor/script_templates_search_path"] = PropertyInfo(Variant::STRING, "editor/script_templates_search_path", PROPERTY_HINT_DIR);

	_define_action("input/ui_accept", { _key(KEY_ENTER), _key(KEY_KP_ENTER), _key(KEY_SPACE), _joy(0) });
	_define_action("input/ui_select", { _key(KEY_SPACE), _joy(3) });
	_define_action("input/ui_cancel", { _key(KEY_ESCAPE), _joy(1) });
	_define_action("input/ui_focus_next", { _key(KEY_TAB) });
	// The same key as ui_focus_next, told apart by the shift flag.
	_define_action("input/ui_focus_prev", { _key(KEY_TAB, true) });
	_define_action("input/ui_left", { _key(KEY_LEFT), _joy(14) });
	_define_action("input/ui_right", { _key(KEY_RIGHT), _joy(15) });
	_define_action("input/ui_up", { _key(KEY_UP), _joy(12) });
	_define_action("input/ui_down", { _key(KEY_DOWN), _joy(13) });
	_define_action("input/ui_page_up", { _key(KEY_PAGEUP) });
	_define_action("input/ui_page_down", { _key(KEY_PAGEDOWN) });
	_define_action("input/ui_home", { _key(KEY_HOME) });
	_define_action("input/ui_end", { _key(KEY_END) });

	GLOBAL_DEF("debug/settings/profiler/max_functions", 16384);
	custom_prop_info["debug/settings/profiler/max_functions"] = PropertyInfo(Variant::INT, "debug/settings/profiler/max_functions", PROPERTY_HINT_RANGE, "128,65535,1");

	// The value returned by GLOBAL_DEF is copied into the static fields of Compression, here and
	// for the levels below.
	Compression::zstd_long_distance_matching = GLOBAL_DEF("compression/formats/zstd/long_distance_matching", false);
	Compression::zstd_level = GLOBAL_DEF("compression/formats/zstd/compression_level", 3);
	custom_prop_info["compression/formats/zstd/compression_level"] = PropertyInfo(Variant::INT, "compression/formats/zstd/compression_level", PROPERTY_HINT_RANGE, "1,22,1");
	// zstd takes the window size as a power of two: 27 means 2^27 bytes, or 128 MiB.
	Compression::zstd_window_log_size = GLOBAL_DEF("compression/formats/zstd/window_log_size", 27);
	custom_prop_info["compression/formats/zstd/window_log_size"] = PropertyInfo(Variant::INT, "compression/formats/zstd/window_log_size", PROPERTY_HINT_RANGE, "10,30,1");
	// For zlib, -1 selects the library's own default level, which is why the range starts there
	// and not at 0.
	Compression::zlib_level = GLOBAL_DEF("compression/formats/zlib/compression_level", -1);
	custom_prop_info["compression/formats/zlib/compression_level"] = PropertyInfo(Variant::INT, "compression/formats/zlib/compression_level", PROPERTY_HINT_RANGE, "-1,9,1");
	Compression::gzip_level = GLOBAL_DEF("compression/formats/gzip/compression_level", -1);
	custom_prop_info["compression/formats/gzip/compression_level"] = PropertyInfo(Variant::INT, "compression/formats/gzip/compression_level", PROPERTY_HINT_RANGE, "-1,9,1");

	GLOBAL_DEF("android/modules", "");

	// Hints for settings defined elsewhere.
	custom_prop_info["display/window/handheld/orientation"] = PropertyInfo(Variant::STRING, "display/window/handheld/orientation", PROPERTY_HINT_ENUM, "landscape,portrait,reverse_landscape,reverse_portrait,sensor_landscape,sensor_portrait,sensor");
	// On an integer setting the enum hint maps each label to its position, so "Single-Unsafe" is
	// 0, "Single-Safe" 1 and "Multi-Threaded" 2. These entries go directly into the map because
	// set_custom_property_info refuses names that have no setting yet.
	custom_prop_info["rendering/threads/thread_model"] = PropertyInfo(Variant::INT, "rendering/threads/thread_model", PROPERTY_HINT_ENUM, "Single-Unsafe,Single-Safe,Multi-Threaded");
	custom_prop_info["physics/2d/thread_model"] = PropertyInfo(Variant::INT, "physics/2d/thread_model", PROPERTY_HINT_ENUM, "Single-Unsafe,Single-Safe,Multi-Threaded");
	custom_prop_info["rendering/quality/intended_usage/framebuffer_allocation"] = PropertyInfo(Variant::INT, "rendering/quality/intended_usage/framebuffer_allocation", PROPERTY_HINT_ENUM, "2D,2D Without Sampling,3D,3D Without Effects");
}

ProjectSettings::~ProjectSettings() {
	// If another instance has since taken over the singleton, destroying this one must not clear
	// it.
	if (singleton == this) {
		singleton = nullptr;
	}
}

// Needs a constructed ProjectSettings. Each setting is defined before its hint is registered,
// because set_custom_property_info rejects a name that is not in the map.
void register_core_settings() {
	GLOBAL_DEF("network/limits/tcp/connect_timeout_seconds", 30);
	ProjectSettings::get_singleton()->set_custom_property_info("network/limits/tcp/connect_timeout_seconds", PropertyInfo(Variant::INT, "network/limits/tcp/connect_timeout_seconds", PROPERTY_HINT_RANGE, "1,1800,1"));
	GLOBAL_DEF_RST("network/limits/packet_peer_stream/max_buffer_po2", 16);
	ProjectSettings::get_singleton()->set_custom_property_info("network/limits/packet_peer_stream/max_buffer_po2", PropertyInfo(Variant::INT, "network/limits/packet_peer_stream/max_buffer_po2", PROPERTY_HINT_RANGE, "0,64,1,or_greater"));
	GLOBAL_DEF("network/ssl/certificates", "");
	ProjectSettings::get_singleton()->set_custom_property_info("network/ssl/certificates", PropertyInfo(Variant::STRING, "network/ssl/certificates", PROPERTY_HINT_FILE, "*.crt"));
}
