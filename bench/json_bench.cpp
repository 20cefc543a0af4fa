// JSON reading and printing of one generated 5 MB document: records of the shape
// game servers exchange (ids, names, flags, positions, tags, free text with escapes
// and non-ASCII characters). bench/json_peer.py runs Python's C-accelerated json
// module on the same document and prints the ratios; for that the program writes
// the document with --write-document PATH instead of running the benchmarks.

#include "core/io/json.h"
#include "core/string_name.h"
#include "core/ustring.h"
#include "core/variant.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A fixed pseudo-random sequence, so every run and every peer sees the same text.
struct Generator {
	uint64_t state = 0x853c49e6748fea9bull;
	uint32_t next() {
		state = state * 6364136223846793005ull + 1442695040888963407ull;
		return uint32_t(state >> 33);
	}
	double real(double p_scale) { return (double(next() % 2000001) - 1000000.0) / 1000000.0 * p_scale; }
};

std::string make_document(size_t p_size) {
	static const char *const words[] = { "alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india",
		"juliett", "kilo", "lima", "caf\xc3\xa9", "\303\274ber",
		"\xe6\x97\xa5\xe6\x9c\xac", "say \\\"hi\\\"", "tab\\there", "line\\nbreak" };
	const int word_count = int(sizeof(words) / sizeof(words[0]));
	Generator g;
	std::string out = "[";
	char buf[128];
	for (int id = 0; out.size() < p_size; id++) {
		if (id > 0) {
			out += ",";
		}
		snprintf(buf, sizeof(buf), "{\"id\":%d,\"name\":\"player_%u\",\"active\":%s,\"score\":%.3f,", id, g.next() % 100000,
			(g.next() & 1) ? "true" : "false", g.real(10000));
		out += buf;
		snprintf(buf, sizeof(buf), "\"position\":{\"x\":%.6g,\"y\":%.6g,\"z\":%.6g},\"level\":%u,\"parent\":null,", g.real(500),
			g.real(500), g.real(500), g.next() % 100);
		out += buf;
		out += "\"tags\":[";
		const int tags = 1 + int(g.next() % 4);
		for (int t = 0; t < tags; t++) {
			if (t > 0) {
				out += ",";
			}
			out += "\"";
			out += words[g.next() % word_count];
			out += "\"";
		}
		out += "],\"bio\":\"";
		const int bio = 4 + int(g.next() % 12);
		for (int w = 0; w < bio; w++) {
			if (w > 0) {
				out += " ";
			}
			out += words[g.next() % word_count];
		}
		out += "\"}";
	}
	out += "]";
	return out;
}

const std::string &document_utf8() {
	static const std::string doc = make_document(5 * 1024 * 1024);
	return doc;
}

const String &document() {
	static const String doc = String::utf8(document_utf8().data(), (int)document_utf8().size());
	return doc;
}

void BM_JSONParse(benchmark::State &state) {
	const String &text = document();
	for (auto _ : state) {
		Variant v;
		String err;
		int line = 0;
		if (JSON::parse(text, v, err, line) != OK) {
			state.SkipWithError("parse failed");
			break;
		}
		benchmark::DoNotOptimize(v);
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document_utf8().size()));
}
BENCHMARK(BM_JSONParse)->Unit(benchmark::kMillisecond);

// The same with the UTF-8 decoding of the bytes, as when reading a file.
void BM_JSONParseFromUTF8(benchmark::State &state) {
	const std::string &bytes = document_utf8();
	for (auto _ : state) {
		const String text = String::utf8(bytes.data(), (int)bytes.size());
		Variant v;
		String err;
		int line = 0;
		if (JSON::parse(text, v, err, line) != OK) {
			state.SkipWithError("parse failed");
			break;
		}
		benchmark::DoNotOptimize(v);
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_JSONParseFromUTF8)->Unit(benchmark::kMillisecond);

void print_document(benchmark::State &state, const char *p_indent, bool p_sort_keys) {
	Variant v;
	String err;
	int line = 0;
	JSON::parse(document(), v, err, line);
	const String indent = p_indent;
	for (auto _ : state) {
		const String text = JSON::print(v, indent, p_sort_keys);
		benchmark::DoNotOptimize(text.ptr());
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document_utf8().size()));
}

void BM_JSONPrint(benchmark::State &state) {
	print_document(state, "", false);
}
BENCHMARK(BM_JSONPrint)->Unit(benchmark::kMillisecond);

void BM_JSONPrintIndentedSorted(benchmark::State &state) {
	print_document(state, "\t", true);
}
BENCHMARK(BM_JSONPrintIndentedSorted)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	if (argc == 3 && strcmp(argv[1], "--write-document") == 0) {
		FILE *f = fopen(argv[2], "wb");
		if (!f) {
			perror(argv[2]);
			return 1;
		}
		const std::string &doc = document_utf8();
		const bool ok = fwrite(doc.data(), 1, doc.size(), f) == doc.size();
		return (fclose(f) == 0 && ok) ? 0 : 1;
	}
	StringName::setup();
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
