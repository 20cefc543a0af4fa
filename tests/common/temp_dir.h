#pragma once

// A fresh folder under /tmp for one test, removed with everything in it afterwards.
// Tests never depend on the working directory: they build absolute paths from this.

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class TempDir {
public:
	std::string path;

	TempDir() {
		char tmpl[] = "/tmp/orvane-test-XXXXXX";
		const char *made = mkdtemp(tmpl);
		path = made ? made : "/tmp";
	}
	~TempDir() {
		if (path != "/tmp") {
			std::system(("rm -rf '" + path + "'").c_str());
		}
	}

	// Writes p_text to p_name (relative to the folder), creating folders on the way.
	void write(const std::string &p_name, const std::string &p_text) const {
		const std::string full = path + "/" + p_name;
		std::system(("mkdir -p '" + full.substr(0, full.rfind('/')) + "'").c_str());
		std::ofstream(full) << p_text;
	}

	std::string read(const std::string &p_name) const {
		std::ifstream f(path + "/" + p_name);
		std::stringstream s;
		s << f.rdbuf();
		return s.str();
	}

	// The names in p_sub (relative), sorted, without "." and "..".
	std::vector<std::string> list(const std::string &p_sub = "") const {
		std::vector<std::string> names;
		if (DIR *d = opendir((path + "/" + p_sub).c_str())) {
			while (struct dirent *e = readdir(d)) {
				std::string n = e->d_name;
				if (n != "." && n != "..") {
					names.push_back(n);
				}
			}
			closedir(d);
		}
		std::sort(names.begin(), names.end());
		return names;
	}
};
