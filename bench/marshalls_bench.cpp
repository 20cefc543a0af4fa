// The binary value encoding of a 1,000-element Array of mixed values (numbers,
// strings, vectors, colors, small nested arrays), as a multiplayer update or a
// saved resource carries them: encoding (measuring pass and writing pass, as callers
// do), decoding, and memcpy of the same bytes as the physical limit. All three report
// bytes/s of encoded data.

#include "core/io/marshalls.h"
#include "core/math/color.h"
#include "core/math/vector3.h"
#include "core/string_name.h"
#include "core/variant_internal.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

Array mixed_array() {
	static bool configured = [] {
		if (!StringName::is_configured()) {
			StringName::setup();
		}
		return true;
	}();
	(void)configured;
	Array a;
	for (int i = 0; i < 1000; i++) {
		switch (i % 8) {
			case 0:
				a.push_back(i);
				break;
			case 1:
				a.push_back(i * 0.37);
				break;
			case 2:
				a.push_back(String("player_") + itos(i));
				break;
			case 3:
				a.push_back(Vector2(i, -i));
				break;
			case 4:
				a.push_back(Vector3(i, 0.5f, -i));
				break;
			case 5:
				a.push_back(Color(0.1f, 0.2f, 0.3f, 1));
				break;
			case 6:
				a.push_back(i % 3 == 0);
				break;
			case 7: {
				Array inner;
				inner.push_back(i);
				inner.push_back("hp");
				a.push_back(inner);
			} break;
		}
	}
	return a;
}

std::vector<uint8_t> encoded(const Variant &p_value) {
	int len = 0;
	encode_variant(p_value, nullptr, len);
	std::vector<uint8_t> buf(len);
	encode_variant(p_value, buf.data(), len);
	return buf;
}

void BM_EncodeMixedArray(benchmark::State &state) {
	const Variant value = mixed_array();
	std::vector<uint8_t> buf(encoded(value).size());
	for (auto _ : state) {
		int len = 0;
		encode_variant(value, nullptr, len);
		encode_variant(value, buf.data(), len);
		benchmark::DoNotOptimize(buf.data());
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buf.size()));
	state.counters["bytes"] = double(buf.size());
}
BENCHMARK(BM_EncodeMixedArray);

void BM_DecodeMixedArray(benchmark::State &state) {
	const std::vector<uint8_t> buf = encoded(mixed_array());
	for (auto _ : state) {
		Variant out;
		int used = 0;
		decode_variant(out, buf.data(), int(buf.size()), &used);
		benchmark::DoNotOptimize(out);
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buf.size()));
}
BENCHMARK(BM_DecodeMixedArray);

// The same bytes copied: what any encoder or decoder of them is bounded by.
void BM_MemcpyMixedArrayBytes(benchmark::State &state) {
	const std::vector<uint8_t> buf = encoded(mixed_array());
	std::vector<uint8_t> dst(buf.size());
	for (auto _ : state) {
		memcpy(dst.data(), buf.data(), buf.size());
		benchmark::DoNotOptimize(dst.data());
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buf.size()));
}
BENCHMARK(BM_MemcpyMixedArrayBytes);

} // namespace
