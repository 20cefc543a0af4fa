// Writes the seed corpus of the two OVScript targets from the repository's own
// scripts (the script cases, the fixture projects, the benchmarks and the examples):
// for fuzz_ovscript_parser their text, for fuzz_ovscript_tokens their compiled token
// streams. Starting from real scripts lets the mutations reach deep into the grammar
// (and past the stream header's checks) within a short run. The folder to read is
// compiled in; a script that does not tokenize is skipped.

#include "core/register_core_types.h"
#include "core/string_name.h"
#include "core/ustring.h"
#include "modules/ovscript/ovscript_tokenizer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#ifndef OVSCRIPT_SEEDS_COMPILED
#define OVSCRIPT_SEEDS_COMPILED 0
#endif

static bool write_seed(const std::string &p_path, const void *p_data, size_t p_size) {
	FILE *f = fopen(p_path.c_str(), "wb");
	if (!f) {
		return false;
	}
	const bool ok = fwrite(p_data, 1, p_size, f) == p_size;
	return fclose(f) == 0 && ok;
}

int main(int argc, char **argv) {
	if (argc != 2) {
		fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
		return 2;
	}
	StringName::setup();
	register_core_types();
	namespace fs = std::filesystem;
	int written = 0;
	for (const char *folder : { "tests", "examples", "bench" }) {
		const fs::path root = fs::path(ORVANE_SOURCE_DIR) / folder;
		std::error_code ec;
		for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
			if (!it->is_regular_file() || it->path().extension() != ".ov") {
				continue;
			}
			std::ifstream in(it->path(), std::ios::binary);
			const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
			const std::string out = std::string(argv[1]) + "/seed_" + std::to_string(written);
			bool ok;
			if (OVSCRIPT_SEEDS_COMPILED) {
				const Vector<uint8_t> compiled = OVScriptTokenizerBuffer::parse_code_string(String::utf8(text.data(), int(text.size())));
				if (compiled.empty()) {
					continue;
				}
				ok = write_seed(out + ".ovc", compiled.ptr(), size_t(compiled.size()));
			} else {
				ok = write_seed(out + ".ov", text.data(), text.size());
			}
			if (!ok) {
				fprintf(stderr, "cannot write %s\n", out.c_str());
				return 1;
			}
			written++;
		}
	}
	printf("%d seeds\n", written);
	return written > 0 ? 0 : 1;
}
