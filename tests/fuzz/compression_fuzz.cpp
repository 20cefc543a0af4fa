// Compressed data from peers and files: decompressing arbitrary bytes in every mode
// must never read or write outside the buffers and never report more bytes than
// the destination holds; and whatever is compressed decompresses to itself.
//
// Input: byte 0 picks the mode (low two bits) and the destination size (the rest);
// the remaining bytes are the data.

#include "core/io/compression.h"
#include "core/io/fastlz.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static void fail(const char *p_what) {
	fprintf(stderr, "compression_fuzz: %s\n", p_what);
	abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	if (p_size < 1 || p_size > (1 << 20)) {
		return 0;
	}
	static const int capacities[] = { 0, 1, 3, 15, 16, 17, 64, 255, 1024, 4096, 65536, 70000, 262144, 8, 100, 2000 };
	const Compression::Mode mode = Compression::Mode(p_data[0] & 3);
	const int capacity = capacities[(p_data[0] >> 2) & 15];
	const uint8_t *src = p_data + 1;
	const int src_size = int(p_size - 1);

	// Exactly sized heap buffers, so the sanitizer sees any byte past their end.
	std::vector<uint8_t> out(size_t(capacity) + (capacity == 0 ? 1 : 0));
	const int n = Compression::try_decompress(capacity ? out.data() : nullptr, capacity, src, src_size, mode);
	if (n > capacity) {
		fail("decompressed size above the destination's");
	}
	if (src_size > 0) {
		std::vector<uint8_t> raw(src, src + src_size);
		const int m = fastlz::decompress(raw.data(), src_size, capacity ? out.data() : nullptr, capacity);
		if (m > capacity) {
			fail("FastLZ size above the destination's");
		}
	}

	// Round trip of the same bytes.
	const int bound = Compression::get_max_compressed_buffer_size(src_size, mode);
	if (bound < 0) {
		fail("no bound");
	}
	std::vector<uint8_t> packed(size_t(bound) + 1);
	const int packed_size = Compression::compress(packed.data(), src, src_size, mode);
	if (packed_size < 0 || packed_size > bound) {
		fail("compressed size outside the bound");
	}
	std::vector<uint8_t> back(size_t(src_size) + 1);
	const int back_size = Compression::decompress(back.data(), src_size, packed.data(), packed_size, mode);
	if (back_size != src_size || (src_size > 0 && memcmp(back.data(), src, size_t(src_size)) != 0)) {
		fail("round trip changed the data");
	}
	return 0;
}
