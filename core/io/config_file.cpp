/*
 * Holds settings as an ordered map of sections, each an ordered map of keys to Variants, and
 * converts it to and from text. load and parse differ only in their stream: both feed
 * _parse_config_stream, which stores each assignment through set_value. In the other direction,
 * save passes _write_text as a callback that writes the result of encode_to_text. Loading does not
 * clear the map first, so it merges into what is already there, and after a parse error the values
 * read so far remain.
 */
#include "core/io/config_file.h"

#include "core/class_db.h"
#include "core/os/file_access.h"
#include "core/pool_vector.h"
#include "core/variant_parser.h"

// Script-facing form of get_sections: copies the list into an array, sized up front because set()
// writes to existing slots.
PoolStringArray ConfigFile::_get_sections() const {
	List<String> s;
	get_sections(&s);
	PoolStringArray arr;
	arr.resize(s.size());
	int idx = 0;
	for (const List<String>::Element *E = s.front(); E; E = E->next()) {
		arr.set(idx++, E->get());
	}
	return arr;
}

PoolStringArray ConfigFile::_get_section_keys(const String &p_section) const {
	List<String> s;
	// For a missing section this call reports the error and leaves the list empty, so the result
	// is an empty array.
	get_section_keys(p_section, &s);
	PoolStringArray arr;
	arr.resize(s.size());
	int idx = 0;
	for (const List<String>::Element *E = s.front(); E; E = E->next()) {
		arr.set(idx++, E->get());
	}
	return arr;
}

void ConfigFile::set_value(const String &p_section, const String &p_key, const Variant &p_value) {
	if (p_value.get_type() == Variant::NIL) {
		// Erase the key, and the section with its last key.
		if (!values.has(p_section)) {
			return;
		}
		// Removing an absent key from an existing section is harmless. The emptiness test has to
		// follow the erase, so that has_section turns false along with the last key.
		values[p_section].erase(p_key);
		if (values[p_section].empty()) {
			values.erase(p_section);
		}
	} else {
		if (!values.has(p_section)) {
			values[p_section] = OrderedHashMap<String, Variant>();
		}
		values[p_section][p_key] = p_value;
	}
}

Variant ConfigFile::get_value(const String &p_section, const String &p_key, Variant p_default) const {
	if (!values.has(p_section) || !values[p_section].has(p_key)) {
		// A missing entry counts as an error only when the caller gave no default, or an explicit
		// NIL one; with any other default the lookup falls back silently.
		ERR_FAIL_COND_V(p_default.get_type() == Variant::NIL, p_default);
		return p_default;
	}
	return values[p_section][p_key];
}

bool ConfigFile::has_section(const String &p_section) const {
	return values.has(p_section);
}

bool ConfigFile::has_section_key(const String &p_section, const String &p_key) const {
	if (!values.has(p_section)) {
		return false;
	}
	return values[p_section].has(p_key);
}

void ConfigFile::get_sections(List<String> *r_sections) const {
	// Appends in stored order without clearing r_sections first.
	for (OrderedHashMap<String, OrderedHashMap<String, Variant>>::ConstElement E = values.front(); E; E = E.next()) {
		r_sections->push_back(E.key());
	}
}

void ConfigFile::get_section_keys(const String &p_section, List<String> *r_keys) const {
	ERR_FAIL_COND_MSG(!values.has(p_section), "Cannot get keys from nonexistent section \"" + p_section + "\".");

	for (OrderedHashMap<String, Variant>::ConstElement E = values[p_section].front(); E; E = E.next()) {
		r_keys->push_back(E.key());
	}
}

void ConfigFile::erase_section(const String &p_section) {
	ERR_FAIL_COND_MSG(!values.has(p_section), "Cannot erase nonexistent section \"" + p_section + "\".");
	values.erase(p_section);
}

// A key that the loader would read back differently (spaces are dropped from bare
// keys, and '=', ';', '"' or a leading '[' end or start other items) is written
// quoted, which the loader accepts.
static String _key_text(const String &p_key) {
	// For example, volume stays bare, while "my key" gets quotes because a space is 32. The loop
	// stops at the first character that forces them.
	bool needs_quotes = p_key.empty() || p_key[0] == '[';
	for (int i = 0; i < p_key.length() && !needs_quotes; i++) {
		CharType c = p_key[i];
		needs_quotes = c <= 32 || c == '=' || c == ';' || c == '"';
	}
	if (needs_quotes) {
		return "\"" + p_key.c_escape_multiline() + "\"";
	}
	return p_key;
}

String ConfigFile::encode_to_text() const {
	String text;
	// Puts a blank line between sections but none before the first: section a with x=1 and section
	// b with y=2 give "[a]\n\nx=1\n\n[b]\n\ny=2\n".
	bool first = true;
	for (OrderedHashMap<String, OrderedHashMap<String, Variant>>::ConstElement E = values.front(); E; E = E.next()) {
		if (first) {
			first = false;
		} else {
			text += "\n";
		}
		text += "[" + E.key() + "]\n\n";

		for (OrderedHashMap<String, Variant>::ConstElement F = E.get().front(); F; F = F.next()) {
			String vstr;
			VariantWriter::write_to_string(F.get(), vstr);
			text += _key_text(F.key()) + "=" + vstr + "\n";
		}
	}
	return text;
}

Error ConfigFile::save(const String &p_path) {
	return FileAccess::save_atomically(p_path, _write_text, this);
}

// Static so that it can be passed as a plain function pointer; p_self is the ConfigFile that save
// handed over.
Error ConfigFile::_write_text(FileAccess *p_file, void *p_self) {
	p_file->store_string(static_cast<ConfigFile *>(p_self)->encode_to_text());
	return OK;
}

Error ConfigFile::load(const String &p_path) {
	Error err;
	FileAccess *f = FileAccess::open(p_path, FileAccess::READ, &err);
	if (!f) {
		return err;
	}
	// _internal_load takes over f and deletes it, whether parsing succeeds or not.
	return _internal_load(p_path, f);
}

static Error _parse_config_stream(ConfigFile *p_config, VariantParser::Stream *p_stream, const String &p_path) {
	String assign;
	Variant value;
	VariantParser::Tag next_tag;

	int lines = 1;
	String error_text;
	String section;

	while (true) {
		// Each pass starts with both results empty, since the tests below tell an assignment from
		// a section tag by which one got filled. A name left from the previous pass would be taken
		// for a new tag.
		assign = Variant();
		next_tag.fields.clear();
		next_tag.name = String();

		Error err = VariantParser::parse_tag_assign_eof(p_stream, lines, error_text, next_tag, assign, value, nullptr, true);
		// Running out of input is the normal way to finish.
		if (err == ERR_FILE_EOF) {
			return OK;
		} else if (err != OK) {
			ERR_PRINT("ConfgFile::load - " + p_path + ":" + itos(lines) + " error: " + error_text + ".");
			return err;
		}

		if (assign != String()) {
			// A NIL value in the text therefore erases the key, even one that was set before
			// loading.
			p_config->set_value(section, assign, value);
		} else if (next_tag.name != String()) {
			// Only remembers the name. The section is created by its first assignment, so a header
			// without keys leaves no trace in the map.
			section = next_tag.name;
		}
	}
}

Error ConfigFile::_internal_load(const String &p_path, FileAccess *f) {
	VariantParser::StreamFile stream;
	stream.f = f;
	Error err = _parse_config_stream(this, &stream, p_path);
	// Must wait until parsing is done, because the stream reads through f.
	memdelete(f);
	return err;
}

Error ConfigFile::parse(const String &p_text) {
	VariantParser::StreamString stream;
	stream.s = p_text;
	// The placeholder stands where a path would appear in error messages.
	return _parse_config_stream(this, &stream, "<string>");
}

void ConfigFile::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_value", "section", "key", "value"), &ConfigFile::set_value);
	ClassDB::bind_method(D_METHOD("get_value", "section", "key", "default"), &ConfigFile::get_value, DEFVAL(Variant()));

	ClassDB::bind_method(D_METHOD("has_section", "section"), &ConfigFile::has_section);
	ClassDB::bind_method(D_METHOD("has_section_key", "section", "key"), &ConfigFile::has_section_key);

	// Scripts get the array-returning wrappers under the public names, as the native versions fill
	// a List through a pointer.
	ClassDB::bind_method(D_METHOD("get_sections"), &ConfigFile::_get_sections);
	ClassDB::bind_method(D_METHOD("get_section_keys", "section"), &ConfigFile::_get_section_keys);

	ClassDB::bind_method(D_METHOD("erase_section", "section"), &ConfigFile::erase_section);

	ClassDB::bind_method(D_METHOD("load", "path"), &ConfigFile::load);
	ClassDB::bind_method(D_METHOD("save", "path"), &ConfigFile::save);
}

ConfigFile::ConfigFile() {
}
