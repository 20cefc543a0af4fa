// Writes the seed corpus of fuzz_compression: well-formed compressed data of short
// and long texts in every mode, each after the selector byte the target reads (the
// mode, and a destination large enough), one file per sample. Generated rather
// than stored, so that it follows the encoders.

#include "core/io/compression.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv) {
	if (argc != 2) {
		fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
		return 2;
	}
	std::vector<std::string> texts = { "abc", "hello hello hello hello", std::string(300, 'x') };
	std::string long_text;
	for (int i = 0; i < 150; i++) {
		long_text += "node " + std::to_string(i % 13) + " moves to " + std::to_string(i * 7 % 101) + "\n";
	}
	texts.push_back(long_text);
	int written = 0;
	for (int mode = 0; mode < 4; mode++) {
		for (const std::string &t : texts) {
			std::vector<uint8_t> buf(size_t(Compression::get_max_compressed_buffer_size(int(t.size()), Compression::Mode(mode))) + 1);
			// Selector 9 << 2 picks a 4096-byte destination.
			buf[0] = uint8_t((9 << 2) | mode);
			const int n = Compression::compress(buf.data() + 1, (const uint8_t *)t.data(), int(t.size()), Compression::Mode(mode));
			if (n < 0) {
				return 1;
			}
			const std::string path = std::string(argv[1]) + "/seed_" + std::to_string(written++) + ".bin";
			FILE *f = fopen(path.c_str(), "wb");
			if (!f || fwrite(buf.data(), 1, size_t(n) + 1, f) != size_t(n) + 1) {
				return 1;
			}
			fclose(f);
		}
	}
	printf("%d seeds\n", written);
	return 0;
}
