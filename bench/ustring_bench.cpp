// String against the standard strings it replaces: appending (one unit, short
// pieces), copying, and the UTF-8 round trip (encode to bytes, decode back).
// The standard side of the round trip converts with c32rtomb/mbrtoc32 under a
// UTF-8 locale, the library's own UTF-8 <-> UTF-32 path.

#include "core/ustring.h"

#include <benchmark/benchmark.h>

#include <clocale>
#include <cuchar>
#include <cwchar>
#include <string>

namespace {

// Pairs each String operation with the same work on std::u32string, so the two figures of a pair
// can be read side by side. Append loops start from an empty string in every iteration, so growing
// the storage is part of the cost. The round trips share sample_text() and report bytes of UTF-8,
// while the append runs report items per append.
void BM_StringAppendUnit(benchmark::State &state) {
	const int n = (int)state.range(0);
	for (auto _ : state) {
		String s;
		for (int i = 0; i < n; i++) {
			// The mask cycles through 'a' to 'p': i = 15 gives 'p' and i = 16 gives 'a' again.
			s += (CharType)('a' + (i & 15));
		}
		benchmark::DoNotOptimize(s.ptr());
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StringAppendUnit)->Arg(16)->Arg(1024);

void BM_StdU32AppendUnit(benchmark::State &state) {
	const int n = (int)state.range(0);
	for (auto _ : state) {
		std::u32string s;
		for (int i = 0; i < n; i++) {
			s += (char32_t)('a' + (i & 15));
		}
		benchmark::DoNotOptimize(s.data());
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdU32AppendUnit)->Arg(16)->Arg(1024);

void BM_StringAppendPiece(benchmark::State &state) {
	const String piece = "node_name/";
	const int n = (int)state.range(0);
	for (auto _ : state) {
		String s;
		for (int i = 0; i < n; i++) {
			s += piece;
		}
		benchmark::DoNotOptimize(s.ptr());
	}
	// An item is one piece of ten characters, so Arg(256) builds 2,560 characters but counts 256
	// items.
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StringAppendPiece)->Arg(16)->Arg(256);

void BM_StdU32AppendPiece(benchmark::State &state) {
	const std::u32string piece = U"node_name/";
	const int n = (int)state.range(0);
	for (auto _ : state) {
		std::u32string s;
		for (int i = 0; i < n; i++) {
			s += piece;
		}
		benchmark::DoNotOptimize(s.data());
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdU32AppendPiece)->Arg(16)->Arg(256);

void BM_StringCopy(benchmark::State &state) {
	const String text = String("a longer piece of text that does not fit any small buffer").repeat(4);
	for (auto _ : state) {
		String copy = text;
		benchmark::DoNotOptimize(copy.ptr());
	}
}
BENCHMARK(BM_StringCopy);

void BM_StdU32Copy(benchmark::State &state) {
	std::u32string text;
	// Four times 57 characters makes 228, too long for in-object storage, so each copy has to
	// allocate.
	for (int i = 0; i < 4; i++) {
		text += U"a longer piece of text that does not fit any small buffer";
	}
	for (auto _ : state) {
		std::u32string copy = text;
		benchmark::DoNotOptimize(copy.data());
	}
}
BENCHMARK(BM_StdU32Copy);

// About 1 KiB of mixed text: ASCII with two-, three- and four-byte characters.
std::u32string sample_text() {
	std::u32string t;
	// Size counts code points, not bytes. Each round adds 36, so 29 rounds end at 1,044 code
	// points, or 1,363 bytes at 47 UTF-8 bytes a round.
	while (t.size() < 1024) {
		t += U"Player_1 scored 42 points \u00e9\u00e8 \u20ac \u4e2d\u6587 \U0001F600 ";
	}
	return t;
}

void BM_StringUtf8RoundTrip(benchmark::State &state) {
	const std::u32string t = sample_text();
	const String text(t.c_str());
	for (auto _ : state) {
		CharString bytes = text.utf8();
		String back;
		back.parse_utf8(bytes.get_data(), bytes.length());
		benchmark::DoNotOptimize(back.ptr());
	}
	state.SetBytesProcessed(state.iterations() * text.utf8().length());
}
BENCHMARK(BM_StringUtf8RoundTrip);

void BM_StdUtf8RoundTrip(benchmark::State &state) {
	// The conversion functions follow LC_CTYPE, so without this locale the text could not be
	// relied on to become UTF-8.
	if (!setlocale(LC_CTYPE, "C.UTF-8")) {
		state.SkipWithError("no C.UTF-8 locale");
		return;
	}
	const std::u32string text = sample_text();
	size_t byte_count = 0;
	for (auto _ : state) {
		std::string bytes;
		std::mbstate_t out{};
		char buf[MB_LEN_MAX];
		for (char32_t c : text) {
			const size_t n = c32rtomb(buf, c, &out);
			// An error return of -1 is no length; appending that many bytes would overrun buf, so
			// the character is dropped.
			if (n != (size_t)-1) {
				bytes.append(buf, n);
			}
		}
		std::u32string back;
		std::mbstate_t in{};
		const char *p = bytes.data();
		const char *end = p + bytes.size();
		while (p < end) {
			char32_t c;
			const size_t n = mbrtoc32(&c, p, end - p, &in);
			// Zero means a null character, and the error codes are huge as size_t, so both stop
			// the loop before p can move past end.
			if (n == 0 || n > (size_t)(end - p)) {
				break;
			}
			back += c;
			p += n;
		}
		// Saved here because bytes dies with the iteration, while the throughput is set after the
		// loop.
		byte_count = bytes.size();
		benchmark::DoNotOptimize(back.data());
	}
	state.SetBytesProcessed(state.iterations() * byte_count);
	// The locale is process-wide, so it is put back to "C" for whatever runs next.
	setlocale(LC_CTYPE, "C");
}
BENCHMARK(BM_StdUtf8RoundTrip);

} // namespace
