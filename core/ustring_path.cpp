// Path text: absolute and relative forms, parts, joining, simplification and
// relative paths between directories.

#include "core/ustring.h"

#include "core/error_macros.h"

#include <cstring>

/* Paths */

bool String::is_abs_path() const {
	const int len = length();
	if (len == 0) {
		return false;
	}
	if (operator[](0) == '/' || operator[](0) == '\\') {
		return true;
	}
	return len > 1 && (find(":/") != -1 || find(":\\") != -1);
}

bool String::is_rel_path() const {
	return !is_abs_path();
}

bool String::is_resource_file() const {
	return begins_with("res://") && find("::") == -1;
}

String String::get_base_dir() const {
	// The drive ("res://", "C:/", "/") stays on the result.
	int basepos = find(":/");
	if (basepos == -1) {
		basepos = find(":\\");
	}
	String rs;
	String base;
	if (basepos != -1) {
		int end = basepos + 2;
		while (end < length() && (operator[](end) == '/' || operator[](end) == '\\')) {
			end++;
		}
		rs = substr(end, length());
		base = substr(0, end);
	} else if (begins_with("/")) {
		rs = substr(1, length());
		base = "/";
	} else {
		rs = *this;
	}
	const int sep = MAX(rs.find_last("/"), rs.find_last("\\"));
	if (sep == -1) {
		return base;
	}
	return base + rs.substr(0, sep);
}

String String::get_file() const {
	const int sep = MAX(find_last("/"), find_last("\\"));
	if (sep == -1) {
		return *this;
	}
	return substr(sep + 1, length());
}

String String::get_extension() const {
	const int pos = find_last(".");
	if (pos < 0 || pos < MAX(find_last("/"), find_last("\\"))) {
		return "";
	}
	return substr(pos + 1, length());
}

String String::get_basename() const {
	const int pos = find_last(".");
	if (pos < 0 || pos < MAX(find_last("/"), find_last("\\"))) {
		return *this;
	}
	return substr(0, pos);
}

String String::plus_file(const String &p_file) const {
	if (empty()) {
		return p_file;
	}
	if (operator[](length() - 1) == '/' || (p_file.size() > 0 && p_file.operator[](0) == '/')) {
		return *this + p_file;
	}
	return *this + "/" + p_file;
}

String String::simplify_path() const {
	String s = *this;
	String drive;
	if (s.begins_with("local://")) {
		drive = "local://";
		s = s.substr(8, s.length());
	} else if (s.begins_with("res://")) {
		drive = "res://";
		s = s.substr(6, s.length());
	} else if (s.begins_with("user://")) {
		drive = "user://";
		s = s.substr(7, s.length());
	} else if (s.begins_with("/") || s.begins_with("\\")) {
		drive = s.substr(0, 1);
		s = s.substr(1, s.length() - 1);
	} else {
		int p = s.find(":/");
		if (p == -1) {
			p = s.find(":\\");
		}
		if (p != -1 && p < s.find("/")) {
			drive = s.substr(0, p + 2);
			s = s.substr(p + 2, s.length());
		}
	}

	s = s.replace("\\", "/");
	// Empty segments are dropped by the split, so "a//b" is "a/b".
	Vector<String> dirs = s.split("/", false);
	Vector<String> kept;
	for (int i = 0; i < dirs.size(); i++) {
		const String &d = dirs[i];
		if (d == ".") {
			continue;
		}
		if (d == "..") {
			// ".." above the top of the path has nowhere to go and is dropped.
			if (kept.size()) {
				kept.remove(kept.size() - 1);
			}
			continue;
		}
		kept.push_back(d);
	}
	s = "";
	for (int i = 0; i < kept.size(); i++) {
		if (i > 0) {
			s += "/";
		}
		s += kept[i];
	}
	return drive + s;
}

/* Relative paths */

// The relative path from this directory to the directory p_path, ending in '/'
// ("./" for the same directory). Paths on different drives have no relative form
// and p_path is returned as given.
String String::path_to(const String &p_path) const {
	String src = replace("\\", "/");
	String dst = p_path.replace("\\", "/");
	if (!src.ends_with("/")) {
		src += "/";
	}
	if (!dst.ends_with("/")) {
		dst += "/";
	}

	const char *drives[] = { "res://", "user://" };
	bool same_drive = false;
	for (const char *drive : drives) {
		if (src.begins_with(drive) && dst.begins_with(drive)) {
			const int l = (int)strlen(drive) - 1; // keep the last '/' as the root
			src = src.substr(l, src.length());
			dst = dst.substr(l, dst.length());
			same_drive = true;
			break;
		}
	}
	if (!same_drive && !(src.begins_with("/") && dst.begins_with("/"))) {
		// Drive-letter paths ("C:/..."): the first segment must agree.
		const String src_begin = src.get_slicec('/', 0);
		const String dst_begin = dst.get_slicec('/', 0);
		if (src_begin != dst_begin) {
			return p_path;
		}
		src = src.substr(src_begin.length(), src.length());
		dst = dst.substr(dst_begin.length(), dst.length());
	}

	const Vector<String> src_dirs = src.split("/", false);
	const Vector<String> dst_dirs = dst.split("/", false);
	int common = 0;
	while (common < src_dirs.size() && common < dst_dirs.size() && src_dirs[common] == dst_dirs[common]) {
		common++;
	}
	String dir;
	for (int i = common; i < src_dirs.size(); i++) {
		dir += "../";
	}
	for (int i = common; i < dst_dirs.size(); i++) {
		dir += dst_dirs[i] + "/";
	}
	if (dir.empty()) {
		dir = "./";
	}
	return dir;
}

// The relative path from this directory to the file p_path.
String String::path_to_file(const String &p_path) const {
	const String src = replace("\\", "/");
	const String dst = p_path.replace("\\", "/").get_base_dir();
	const String rel = src.path_to(dst);
	if (rel == dst) {
		return p_path; // no relative form
	}
	return rel + p_path.get_file();
}
