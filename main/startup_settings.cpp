/*
 * Finds a project file, flattens it into a map from "section/key" to raw value text, and converts
 * that text anew at each look-up. setup() walks the folders and hands the first match to
 * load_file(), which fills the map. Until that has happened the typed getters return their
 * defaults. The path helper relies on the folder that setup() records.
 */
#include "main/startup_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "core/os/os.h"

StartupSettings *StartupSettings::singleton = nullptr;

// stat() follows symbolic links, so a link to a regular file counts, while a folder with the same
// name does not.
static bool is_file(const String &p_path) {
	struct stat st;
	return stat(p_path.utf8().get_data(), &st) == 0 && S_ISREG(st.st_mode);
}

static String current_dir() {
	std::vector<char> buf(4096);
	if (!getcwd(buf.data(), buf.size())) {
		return ".";
	}
	return String::utf8(buf.data());
}

static std::string trim(const std::string &p_text) {
	// Carriage return is in the set so that files with CRLF line ends leave no stray character on
	// a value.
	size_t b = p_text.find_first_not_of(" \t\r");
	if (b == std::string::npos) {
		return std::string();
	}
	size_t e = p_text.find_last_not_of(" \t\r");
	return p_text.substr(b, e - b + 1);
}

// Bracket depth of a value's text outside string literals; > 0 means it continues on
// the next line.
static int open_brackets(const std::string &p_text) {
	// The text [1, "]" gives 1, because the bracket inside the quotes is not counted. Surplus
	// closing brackets give a negative depth, which callers treat as complete.
	int depth = 0;
	bool in_string = false;
	for (size_t i = 0; i < p_text.size(); i++) {
		char c = p_text[i];
		if (in_string) {
			if (c == '\\') {
				// Skips the escaped character, so \" does not end the string.
				i++;
			} else if (c == '"') {
				in_string = false;
			}
		} else if (c == '"') {
			in_string = true;
		} else if (c == '[' || c == '{' || c == '(') {
			depth++;
		} else if (c == ']' || c == '}' || c == ')') {
			depth--;
		}
	}
	return depth;
}

// The escapes of a string value: \" \\ \n \t \r.
static std::string unescape(const std::string &p_text) {
	std::string out;
	for (size_t i = 0; i < p_text.size(); i++) {
		char c = p_text[i];
		// A lone backslash at the very end has nothing to escape and is kept as it is.
		if (c == '\\' && i + 1 < p_text.size()) {
			char n = p_text[++i];
			switch (n) {
				case 'n':
					c = '\n';
					break;
				case 't':
					c = '\t';
					break;
				case 'r':
					c = '\r';
					break;
				// Covers \" and \\, and any unknown escape simply loses its backslash.
				default:
					c = n;
					break;
			}
		}
		out += c;
	}
	return out;
}

Error StartupSettings::load_file(const String &p_file) {
	FILE *f = fopen(p_file.utf8().get_data(), "rb");
	if (!f) {
		return ERR_CANT_OPEN;
	}
	std::string section;
	std::string pending_key, pending_value;
	char line_buf[4096];
	std::string line;
	while (fgets(line_buf, sizeof(line_buf), f)) {
		line += line_buf;
		if (!line.empty() && line.back() != '\n' && !feof(f)) {
			continue; // a line longer than the buffer
		}
		std::string text = trim(line.substr(0, line.find('\n')));
		line.clear();

		// Has to come before the comment and header tests: a continuation line may itself start
		// with '[' or ';'. The whole joined value is rescanned each time, since a string can span
		// lines.
		if (!pending_key.empty()) {
			pending_value += "\n" + text;
			if (open_brackets(pending_value) <= 0) {
				values[pending_key] = pending_value;
				pending_key.clear();
			}
			continue;
		}
		if (text.empty() || text[0] == ';' || text[0] == '#') {
			continue;
		}
		if (text[0] == '[') {
			size_t end = text.find(']');
			// For "[a]" the bracket is at index 2, so one character is taken. Without a closing
			// bracket the rest of the line is the name.
			section = trim(text.substr(1, end == std::string::npos ? std::string::npos : end - 1));
			continue;
		}
		// Splits at the first '=', so a value may contain more of them. Lines without one are
		// skipped silently.
		size_t eq = text.find('=');
		if (eq == std::string::npos) {
			continue;
		}
		std::string key = trim(text.substr(0, eq));
		if (key.size() >= 2 && key.front() == '"' && key.back() == '"') {
			key = key.substr(1, key.size() - 2);
		}
		std::string value = trim(text.substr(eq + 1));
		if (section.empty() && key == "config_version") {
			continue;
		}
		// Under [probe], the line run_seconds=2 is stored as "probe/run_seconds" with the text
		// "2".
		std::string full_key = section.empty() ? key : section + "/" + key;
		if (open_brackets(value) > 0) {
			pending_key = full_key;
			pending_value = value;
			continue;
		}
		// A repeated key replaces the earlier value.
		values[full_key] = value;
	}
	fclose(f);
	return OK;
}

Error StartupSettings::setup(const String &p_path, const String &p_main_pack, bool p_upwards) {
	if (!p_main_pack.empty()) {
		return ERR_FILE_CANT_OPEN;
	}
	String dir = p_path.empty() ? String(".") : p_path;
	// The path is made absolute so that the upward search has parent folders to climb through.
	if (!dir.is_abs_path()) {
		dir = current_dir().plus_file(dir);
	}
	dir = dir.simplify_path();
	while (true) {
		String file = dir.plus_file("project.orvane");
		if (is_file(file)) {
			// Set before loading, so it stays set even when the file cannot be opened.
			resource_path = dir;
			return load_file(file);
		}
		if (!p_upwards || dir == "/" || dir.empty()) {
			break;
		}
		String parent = dir.get_base_dir();
		// A folder that is its own parent would otherwise loop forever.
		if (parent == dir) {
			break;
		}
		dir = parent;
	}
	return ERR_FILE_NOT_FOUND;
}

bool StartupSettings::has_setting(const String &p_key) const {
	return values.count(p_key.utf8().get_data()) > 0;
}

String StartupSettings::get_string(const String &p_key, const String &p_default) const {
	auto it = values.find(p_key.utf8().get_data());
	if (it == values.end()) {
		return p_default;
	}
	const std::string &v = it->second;
	// The length test keeps a single quote character from matching as both ends. Unquoted text,
	// such as a number or an array, is returned without unescaping.
	if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
		return String::utf8(unescape(v.substr(1, v.size() - 2)).c_str());
	}
	return String::utf8(v.c_str());
}

bool StartupSettings::get_bool(const String &p_key, bool p_default) const {
	if (!has_setting(p_key)) {
		return p_default;
	}
	String v = get_string(p_key);
	// Accepts true, quoted or not, and non-zero integers. Other text, "True" included, reads as
	// false and not as the default, which is for absent keys.
	return v == "true" || (v.is_valid_integer() && v.to_int() != 0);
}

int64_t StartupSettings::get_int(const String &p_key, int64_t p_default) const {
	if (!has_setting(p_key)) {
		return p_default;
	}
	return get_string(p_key).to_int64();
}

double StartupSettings::get_float(const String &p_key, double p_default) const {
	if (!has_setting(p_key)) {
		return p_default;
	}
	return get_string(p_key).to_double();
}

String StartupSettings::globalize_path(const String &p_path) const {
	if (p_path.begins_with("res://")) {
		return resource_path.empty() ? p_path.substr(6) : resource_path.plus_file(p_path.substr(6));
	}
	if (p_path.begins_with("user://")) {
		String user_dir = OS::get_singleton()->get_user_data_dir();
		return user_dir.empty() ? p_path.substr(7) : user_dir.plus_file(p_path.substr(7));
	}
	return p_path;
}
