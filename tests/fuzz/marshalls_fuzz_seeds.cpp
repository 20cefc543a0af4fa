// Writes the seed corpus of fuzz_marshalls: the encoding of one value of every type
// (and of the awkward corners of each), one file per value, into the folder given.
// The corpus is generated rather than stored so that it follows the encoder.

#include "core/io/marshalls.h"
#include "core/register_core_types.h"
#include "tests/core/io/marshalls_samples.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
	if (argc != 2) {
		fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
		return 2;
	}
	register_core_types();
	int written = 0;
	{
		const std::vector<Variant> samples = marshalls_sample_values();
		for (size_t i = 0; i < samples.size(); i++) {
			int len = 0;
			if (encode_variant(samples[i], nullptr, len) != OK) {
				return 1;
			}
			std::vector<uint8_t> buf(len);
			encode_variant(samples[i], buf.data(), len);
			const std::string path = std::string(argv[1]) + "/seed_" + std::to_string(i) + ".bin";
			FILE *f = fopen(path.c_str(), "wb");
			if (!f || fwrite(buf.data(), 1, buf.size(), f) != buf.size()) {
				fprintf(stderr, "cannot write %s\n", path.c_str());
				return 1;
			}
			fclose(f);
			written++;
		}
	}
	unregister_core_types();
	printf("%d seeds written to %s\n", written, argv[1]);
	return 0;
}
