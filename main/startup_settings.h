#pragma once

// A stand-in for the project settings store, so that start-up can read the project's
// `project.orvane` before that store exists.
//
// It finds the project folder (optionally searching upwards), reads the file's
// "[section]" headers and "key=value" lines (values kept as their text; multi-line
// arrays and dictionaries are joined), and answers typed look-ups with a default.
// Every "define" of start-up goes through Main's global_def_* helpers, which are the
// one place to switch to GLOBAL_DEF when the real store lands.
// FIXME: removed when ProjectSettings exists; nothing outside main/ uses it.

#include <map>
#include <string>

#include "core/ustring.h"

class StartupSettings {
	std::map<std::string, std::string> values; // full key -> value text
	String resource_path;

	Error load_file(const String &p_file);

public:
	static StartupSettings *singleton;

	// Loads "project.orvane" from p_path (or a parent folder with p_upwards). Packs are
	// not readable yet, so a main pack fails.
	Error setup(const String &p_path, const String &p_main_pack, bool p_upwards);

	bool has_setting(const String &p_key) const;
	// The value's text with the quotes and escapes of a string value removed.
	String get_string(const String &p_key, const String &p_default = String()) const;
	bool get_bool(const String &p_key, bool p_default) const;
	int64_t get_int(const String &p_key, int64_t p_default) const;
	double get_float(const String &p_key, double p_default) const;

	// The project's folder, absolute.
	String get_resource_path() const { return resource_path; }
	// "res://" and "user://" to file-system paths; other paths unchanged.
	String globalize_path(const String &p_path) const;

	StartupSettings() { singleton = this; }
	~StartupSettings() {
		if (singleton == this) {
			singleton = nullptr;
		}
	}
};
