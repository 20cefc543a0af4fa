#pragma once

// ConfigFile: a sectioned key/value file in the engine's text value syntax.
//
//   [section]
//
//   key=value
//
// Sections and keys keep the order in which they were first set, so a file that
// is loaded, changed and saved again keeps its layout. Saving writes a temporary
// file beside the target and renames it over the target, so a crash or a full
// disk leaves either the old file or the new one, never a mix.

#include "core/ordered_hash_map.h"
#include "core/reference.h"
#include "core/variant.h"

class FileAccess;

class ConfigFile : public Reference {
	OVCLASS(ConfigFile, Reference);

	OrderedHashMap<String, OrderedHashMap<String, Variant>> values;

	PoolStringArray _get_sections() const;
	PoolStringArray _get_section_keys(const String &p_section) const;
	Error _internal_load(const String &p_path, FileAccess *f);
	static Error _write_text(FileAccess *p_file, void *p_self);

protected:
	static void _bind_methods();

public:
	// A NIL value removes the key, and the section once it is empty.
	void set_value(const String &p_section, const String &p_key, const Variant &p_value);
	Variant get_value(const String &p_section, const String &p_key, Variant p_default = Variant()) const;

	bool has_section(const String &p_section) const;
	bool has_section_key(const String &p_section, const String &p_key) const;

	void get_sections(List<String> *r_sections) const;
	void get_section_keys(const String &p_section, List<String> *r_keys) const;

	void erase_section(const String &p_section);

	Error save(const String &p_path);
	Error load(const String &p_path);

	// The whole file as the text save() writes, and the reverse.
	String encode_to_text() const;
	Error parse(const String &p_text);

	ConfigFile();
};
