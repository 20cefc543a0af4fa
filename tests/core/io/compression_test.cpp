// Compression in its four modes, and the FastLZ block format byte for byte: blocks
// built by hand from the format rules decode to what the rules say, and malformed
// or cut blocks are refused without reading or writing out of range (the sanitizer
// build checks the latter).

#include "core/io/compression.h"

#include "core/io/fastlz.h"
#include "tests/core/captured_errors.h"

#include <climits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A xorshift generator that keeps the low byte of each state. The same seed gives the same bytes,
// so a failure can be repeated. The seed must not be 0, because shifting and xoring 0 leaves it 0
// and every byte would be 0.
Bytes random_bytes(size_t p_size, uint32_t p_seed) {
	Bytes out(p_size);
	uint32_t x = p_seed;
	for (uint8_t &b : out) {
		x ^= x << 13;
		x ^= x >> 17;
		x ^= x << 5;
		b = uint8_t(x);
	}
	return out;
}

// Repeatable text that compresses well, built from a few words picked by a linear congruential
// generator. The pick uses bits 16 and up because the low bits of such a generator repeat after
// short cycles. The final resize may cut the last word.
Bytes text_bytes(size_t p_size) {
	Bytes out;
	static const char *words[] = { "node ", "position ", "velocity ", "remote ", "call ", "0.125 ", "\n" };
	uint32_t x = 7;
	while (out.size() < p_size) {
		x = x * 1103515245u + 12345u;
		const char *w = words[(x >> 16) % 7];
		out.insert(out.end(), w, w + strlen(w));
	}
	out.resize(p_size);
	return out;
}

// Compresses and decompresses p_in; the decompressed bytes, or a note of what failed.
Bytes round_trip(const Bytes &p_in, Compression::Mode p_mode, int *r_compressed_size = nullptr) {
	const int bound = Compression::get_max_compressed_buffer_size(int(p_in.size()), p_mode);
	Bytes packed(size_t(bound) + 1);
	const int n = Compression::compress(packed.data(), p_in.data(), int(p_in.size()), p_mode);
	EXPECT_GE(n, 0);
	EXPECT_LE(n, bound);
	if (r_compressed_size) {
		*r_compressed_size = n;
	}
	// The spare 16 bytes keep the buffer non-empty for an empty input, while decompress is still
	// told only the true size.
	Bytes out(p_in.size() + 16);
	const int m = Compression::decompress(out.data(), int(p_in.size()), packed.data(), n, p_mode);
	EXPECT_EQ(m, int(p_in.size()));
	// A failure of -1 becomes an empty result here; converted directly to size_t it would ask for
	// an enormous vector.
	out.resize(size_t(m < 0 ? 0 : m));
	return out;
}

class CompressionTest : public CapturedErrors {};

TEST_F(CompressionTest, RoundTripsInEveryMode) {
	struct Input {
		const char *name;
		Bytes data;
		// Set for inputs that must pack to less than half their size. The others only have to
		// round-trip within the bound.
		bool shrinks;
	};
	const Input inputs[] = {
		{ "empty", {}, false },
		{ "one byte", { 42 }, false },
		{ "three bytes", { 1, 2, 3 }, false },
		{ "fifteen bytes", random_bytes(15, 1), false },
		{ "sixteen bytes", random_bytes(16, 2), false },
		{ "text", text_bytes(1000), true },
		{ "incompressible", random_bytes(4096, 3), false },
		{ "one repeated byte", Bytes(100000, 'z'), true },
		{ "large text (FastLZ level 2)", text_bytes(300000), true },
		{ "large noise (FastLZ level 2)", random_bytes(200000, 4), false },
	};
	const Compression::Mode modes[] = { Compression::MODE_FASTLZ, Compression::MODE_DEFLATE, Compression::MODE_ZSTD, Compression::MODE_GZIP };
	for (Compression::Mode mode : modes) {
		for (const Input &in : inputs) {
			SCOPED_TRACE(std::string(in.name) + ", mode " + std::to_string(int(mode)));
			int packed = 0;
			EXPECT_EQ(round_trip(in.data, mode, &packed), in.data);
			if (in.shrinks) {
				EXPECT_LT(packed, int(in.data.size()) / 2);
			}
		}
	}
	EXPECT_TRUE(errors.empty());
}

TEST_F(CompressionTest, StreamFormsAndBounds) {
	const Bytes in = text_bytes(5000);
	Bytes out(size_t(Compression::get_max_compressed_buffer_size(int(in.size()), Compression::MODE_GZIP)));
	ASSERT_GT(Compression::compress(out.data(), in.data(), int(in.size()), Compression::MODE_GZIP), 2);
	EXPECT_EQ(out[0], 0x1f); // gzip magic
	EXPECT_EQ(out[1], 0x8b);
	ASSERT_GT(Compression::compress(out.data(), in.data(), int(in.size()), Compression::MODE_DEFLATE), 2);
	EXPECT_EQ(out[0] & 0x0f, 8); // zlib header: deflate method
	ASSERT_GT(Compression::compress(out.data(), in.data(), int(in.size()), Compression::MODE_ZSTD), 4);
	EXPECT_EQ(out[0], 0x28); // zstd frame magic, little-endian
	EXPECT_EQ(out[3], 0xfd);

	// The FastLZ bound adds 6 percent, 10000 + 600 = 10600, but does not drop below 66 bytes even
	// for an empty input.
	EXPECT_EQ(Compression::get_max_compressed_buffer_size(0, Compression::MODE_FASTLZ), 66);
	EXPECT_EQ(Compression::get_max_compressed_buffer_size(10000, Compression::MODE_FASTLZ), 10600);
	// Below 131072 bytes the zstd bound has an extra margin that shrinks as the input grows: 1000
	// + 3 + 63 = 1066. At 200000 that margin is gone, leaving 200000 + 781 = 200781.
	EXPECT_EQ(Compression::get_max_compressed_buffer_size(1000, Compression::MODE_ZSTD), 1000 + (1000 >> 8) + ((131072 - 1000) >> 11));
	EXPECT_EQ(Compression::get_max_compressed_buffer_size(200000, Compression::MODE_ZSTD), 200000 + (200000 >> 8));
	// Worst cases beyond an int are refused, not wrapped around.
	for (Compression::Mode mode : { Compression::MODE_FASTLZ, Compression::MODE_DEFLATE, Compression::MODE_ZSTD, Compression::MODE_GZIP }) {
		// This size leaves 10 bytes before INT_MAX, less than the worst-case overhead of any of
		// the four modes.
		EXPECT_EQ(Compression::get_max_compressed_buffer_size(INT_MAX - 10, mode), -1) << int(mode);
	}
}

TEST_F(CompressionTest, LevelsAndLongDistanceMatchingAreUsed) {
	const Bytes in = text_bytes(50000);
	Bytes out(size_t(Compression::get_max_compressed_buffer_size(int(in.size()), Compression::MODE_DEFLATE)));
	Compression::zlib_level = 0; // stored blocks
	const int stored = Compression::compress(out.data(), in.data(), int(in.size()), Compression::MODE_DEFLATE);
	Compression::zlib_level = 9;
	const int best = Compression::compress(out.data(), in.data(), int(in.size()), Compression::MODE_DEFLATE);
	// The settings are static and outlive this test, so a level left at 9 would carry over into
	// later ones. -1 selects zlib's default level.
	Compression::zlib_level = -1;
	// Stored blocks hold the input unchanged plus headers, so the result is larger than the input.
	// This shows that level 0 really reached zlib.
	EXPECT_GT(stored, int(in.size()));
	EXPECT_LT(best, stored / 3);

	Compression::zstd_long_distance_matching = true;
	Compression::zstd_window_log_size = 20;
	EXPECT_EQ(round_trip(in, Compression::MODE_ZSTD), in);
	Compression::zstd_long_distance_matching = false;
	Compression::zstd_window_log_size = 27;
}

TEST_F(CompressionTest, FastLZPadsShortInputsTo16Bytes) {
	const uint8_t in[3] = { 'a', 'b', 'c' };
	uint8_t packed[66];
	const int n = Compression::compress(packed, in, 3, Compression::MODE_FASTLZ);
	ASSERT_GT(n, 0);
	uint8_t whole[16];
	// Decoding without the Compression wrapper exposes the padding: three input bytes followed by
	// 13 zeros.
	ASSERT_EQ(fastlz::decompress(packed, n, whole, 16), 16);
	EXPECT_EQ(std::string((const char *)whole, 16), std::string("abc") + std::string(13, '\0'));

	uint8_t three[3] = {};
	// The block holds 16 bytes but the destination only 3, so the wrapper has to return the wanted
	// part without writing the padding into the caller's buffer.
	EXPECT_EQ(Compression::decompress(three, 3, packed, n, Compression::MODE_FASTLZ), 3);
	EXPECT_EQ(std::string((const char *)three, 3), "abc");
}

// Decodes a block with the decoder's most literal reading of the format, for
// blocks whose expected output is easier to compute than to write down.
Bytes reference_expand(const std::vector<std::pair<int, int>> &p_ops, const std::string &p_literals) {
	// Each op: (distance, length) for a match, or (0, n) for n literals taken in order.
	Bytes out;
	size_t lit = 0;
	for (const auto &op : p_ops) {
		if (op.first == 0) {
			out.insert(out.end(), p_literals.begin() + long(lit), p_literals.begin() + long(lit + size_t(op.second)));
			lit += size_t(op.second);
		} else {
			for (int i = 0; i < op.second; i++) {
				// Copying one byte at a time lets a match read bytes it has just written, so a
				// length greater than the distance repeats the data. Distance 2 and length 3 after
				// "ab" gives "ababa"; a block copy would read bytes that do not exist yet.
				out.push_back(out[out.size() - size_t(op.first)]);
			}
		}
	}
	return out;
}

TEST_F(CompressionTest, HandBuiltFastLZBlocksDecodeByteForByte) {
	std::string pattern;
	for (int i = 0; i < 32; i++) {
		// 7 and 26 share no factor, so the first 26 letters are all different and a match copied
		// from a slightly wrong distance gives visibly wrong output.
		pattern += char('A' + (i * 7) % 26);
	}
	// Level 2: 32 literals, a near match repeating them (length 9000: top bits 7,
	// then length bytes), then a far match of length 5 at distance
	// 8197 (low bits 31, byte 255, then 8197 - 8192 as 16 bits big-endian).
	// 9000 - 9 = 35 * 255 + 66.
	Bytes far_block;
	far_block.reserve(64);
	// The top three bits of the first byte hold the level minus one, here 1 for level 2. The low
	// five bits hold the literal count minus one, 31 for 32 literals.
	far_block.push_back(0x20 | 31);
	for (char ch : pattern) {
		far_block.push_back(uint8_t(ch));
	}
	far_block.push_back(0xE0);
	for (int i = 0; i < 35; i++) {
		far_block.push_back(255);
	}
	far_block.push_back(66);
	// Distances are stored less one, so 31 means 32, the length of the pattern.
	far_block.push_back(31);
	// 0x7F is 3 * 32 + 31. Top bits 3 mean length 3 + 2 = 5, and low bits 31 followed by 255
	// announce the 16-bit far distance.
	for (uint8_t b : { 0x7F, 0xFF, 0x00, 0x05 }) {
		far_block.push_back(b);
	}
	// The far match starts at offset 32 + 9000 - 8197 = 835, and 835 % 32 = 3, so the block ends
	// with pattern characters 3 to 7. A distance that is off by one would change them.
	const Bytes far_expected = reference_expand({ { 0, 32 }, { 32, 9000 }, { 8197, 5 } }, pattern);

	struct Case {
		const char *name;
		Bytes block;
		Bytes expected;
	};
	// A block opens with a literal run, so 0x02 means level 1 with three literals and 0x20 means
	// level 2 with one. After that, top bits of 0 mean literals and other values a match of that
	// value plus 2, with 7 adding length bytes.
	const Case cases[] = {
		{ "level 1 literals", { 0x02, 'a', 'b', 'c' }, { 'a', 'b', 'c' } },
		// "ab", then a match of length 3 (top bits 1) at distance 2 (byte 1).
		{ "level 1 overlapping match", { 0x01, 'a', 'b', 0x20, 0x01 }, { 'a', 'b', 'a', 'b', 'a' } },
		// "x", then length 20: top bits 7, one length byte 11, distance 1.
		{ "level 1 long match", { 0x00, 'x', 0xE0, 11, 0x00 }, Bytes(21, 'x') },
		// A match of length 3 at distance 1, then a run of two literals.
		{ "level 1 literal after a match", { 0x00, 'q', 0x20, 0x00, 0x01, 'r', 's' }, { 'q', 'q', 'q', 'q', 'r', 's' } },
		// Level 2: length 300 = 9 + 255 + 36.
		{ "level 2 long match", { 0x20, 'y', 0xE0, 255, 36, 0x00 }, Bytes(301, 'y') },
		{ "level 2 far match", far_block, far_expected },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// The spare room shows that decoding stops at the end of the block and not merely at the
		// end of the buffer.
		Bytes out(c.expected.size() + 100);
		const int n = fastlz::decompress(c.block.data(), int(c.block.size()), out.data(), int(out.size()));
		ASSERT_EQ(n, int(c.expected.size()));
		out.resize(size_t(n));
		EXPECT_EQ(out, c.expected);
		// Exactly enough room is enough; one byte less is refused.
		Bytes exact(c.expected.size());
		EXPECT_EQ(fastlz::decompress(c.block.data(), int(c.block.size()), exact.data(), int(exact.size())), n);
		EXPECT_EQ(fastlz::decompress(c.block.data(), int(c.block.size()), exact.data(), int(exact.size()) - 1), -1);
	}
}

TEST_F(CompressionTest, MalformedFastLZBlocksAreRefused) {
	// A length byte of 255 says that another one follows, so this block ends while its length is
	// still open.
	Bytes endless_length = { 0x20, 'a', 0xE0 };
	endless_length.insert(endless_length.end(), 1000, 255);
	struct Case {
		const char *name;
		Bytes block;
	};
	// The marker 0x40 has top bits 2, which would be level 3. The near match before the start
	// wants distance 5 + 1 = 6 and the far one 8192 + 0, each with a single byte written so far.
	const Case cases[] = {
		{ "empty", {} },
		{ "level 3 marker", { 0x40, 'a' } },
		{ "literal run past the end", { 0x05, 'a', 'b' } },
		{ "match before the start", { 0x00, 'a', 0x20, 0x05 } },
		{ "match without distance byte", { 0x00, 'a', 0x20 } },
		{ "long match without length byte", { 0x00, 'a', 0xE0 } },
		{ "far match cut short", { 0x20, 'a', 0x7F, 0xFF, 0x00 } },
		{ "far match before the start", { 0x20, 'a', 0x7F, 0xFF, 0x00, 0x00 } },
		{ "length bytes without end", endless_length },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Bytes out(64);
		EXPECT_EQ(fastlz::decompress(c.block.data(), int(c.block.size()), out.data(), int(out.size())), -1);
		EXPECT_EQ(Compression::decompress(out.data(), int(out.size()), c.block.data(), int(c.block.size()), Compression::MODE_FASTLZ), -1);
		// FastLZ inputs under 16 bytes are padded, so a destination of 8 covers the short case as
		// well.
		EXPECT_EQ(Compression::decompress(out.data(), 8, c.block.data(), int(c.block.size()), Compression::MODE_FASTLZ), -1);
	}
}

TEST_F(CompressionTest, CutAndDamagedStreamsNeverDecodeOutOfRange) {
	const Bytes in = text_bytes(20000);
	const Compression::Mode modes[] = { Compression::MODE_FASTLZ, Compression::MODE_DEFLATE, Compression::MODE_ZSTD, Compression::MODE_GZIP };
	for (Compression::Mode mode : modes) {
		SCOPED_TRACE(int(mode));
		Bytes packed(size_t(Compression::get_max_compressed_buffer_size(int(in.size()), mode)));
		const int n = Compression::compress(packed.data(), in.data(), int(in.size()), mode);
		ASSERT_GT(n, 0);
		Bytes out(in.size());
		// The step grows with the position: cuts run 0, 1, 2 up to 8, then 10, 12 and so on.
		// Stream headers are cut at every byte without trying every length of the whole stream.
		for (int cut = 0; cut < n; cut += 1 + cut / 8) {
			const int m = Compression::try_decompress(out.data(), int(out.size()), packed.data(), cut, mode);
			// The check is for fewer bytes, not for -1, because a FastLZ block has no end marker:
			// cut between two instructions, it is a valid shorter block.
			EXPECT_LT(m, int(in.size())) << "cut at " << cut;
		}
		// A short destination is refused, not overrun.
		EXPECT_EQ(Compression::try_decompress(out.data(), int(in.size()) / 2, packed.data(), n, mode), -1);
		// Flipped bytes may decode to something, but within the buffer.
		for (int i = 0; i < n; i += 97) {
			Bytes damaged(packed.begin(), packed.begin() + n);
			// Xor with a non-zero value changes the byte whatever it was, and the fresh copy keeps
			// the damage to one byte at a time.
			damaged[size_t(i)] ^= 0x5a;
			const int m = Compression::try_decompress(out.data(), int(out.size()), damaged.data(), n, mode);
			EXPECT_LE(m, int(out.size()));
		}
	}
	EXPECT_TRUE(errors.empty());
}

TEST_F(CompressionTest, FailuresAreReported) {
	const uint8_t garbage[] = { 1, 2, 3, 4, 5, 6, 7, 8 };
	uint8_t out[64];
	EXPECT_EQ(Compression::decompress(out, 64, garbage, 8, Compression::MODE_DEFLATE), -1);
	EXPECT_EQ(Compression::decompress(out, 64, garbage, 8, Compression::MODE_GZIP), -1);
	EXPECT_EQ(Compression::decompress(out, 64, garbage, 8, Compression::MODE_ZSTD), -1);
	// Three calls fail but only two messages arrive, because the zstd failure returns -1 without a
	// report.
	EXPECT_EQ(take_errors(), (std::vector<std::string>{ "Condition ' err != 1 ' is true. returned: -1", "Condition ' err != 1 ' is true. returned: -1" }));

	const Compression::Mode bad = Compression::Mode(9);
	EXPECT_EQ(Compression::get_max_compressed_buffer_size(8, bad), -1);
	EXPECT_EQ(Compression::compress(out, garbage, 8, bad), -1);
	EXPECT_EQ(Compression::decompress(out, 64, garbage, 8, bad), -1);
	EXPECT_EQ(take_errors(), std::vector<std::string>(3, "Method/Function Failed, returning: -1"));

	// The same garbage made decompress report above. The list was emptied since then, so finding
	// it empty shows that try_decompress fails silently.
	EXPECT_EQ(Compression::try_decompress(out, 64, garbage, 8, Compression::MODE_DEFLATE), -1);
	EXPECT_TRUE(take_errors().empty());
}

TEST(FastLZEncoderTest, BothLevelsRoundTripAndStayWithinTheirBound) {
	const Bytes inputs[] = { text_bytes(70000), random_bytes(70000, 9), Bytes(70000, 0) };
	for (const Bytes &in : inputs) {
		for (int level = 1; level <= 2; level++) {
			// compress is not told the output size, so the buffer must cover the worst case: 70000
			// + 4375 + 2 = 74377 bytes. Pure literals cost one extra byte per run of up to 32.
			Bytes packed(in.size() + in.size() / 16 + 2);
			const int n = fastlz::compress(level, in.data(), int(in.size()), packed.data());
			ASSERT_GT(n, 0);
			EXPECT_EQ(packed[0] >> 5, level - 1);
			Bytes out(in.size());
			ASSERT_EQ(fastlz::decompress(packed.data(), n, out.data(), int(out.size())), int(in.size()));
			EXPECT_EQ(out, in);
		}
	}
	uint8_t b[4];
	// 0 is the encoder's refusal, given for an unknown level or an empty input; a real block has a
	// positive size.
	EXPECT_EQ(fastlz::compress(3, b, 4, b), 0);
	EXPECT_EQ(fastlz::compress(1, b, 0, b), 0);
}

} // namespace
