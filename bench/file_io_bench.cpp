// Text settings files and packs.
//
// ConfigFile: parsing and writing about 1 MB of mixed values (integers, reals,
// strings with escapes, vectors, colours, arrays, dictionaries, pool arrays), in
// MB/s of text. Packs: reading every file of a 200-file project through "res://"
// from a pack, beside the same files read through "res://" from a folder; the
// ratio of the two is the cost of serving a project from a pack.

#include "core/array.h"
#include "core/dictionary.h"
#include "core/io/config_file.h"
#include "core/io/file_access_pack.h"
#include "core/io/pck_packer.h"
#include "core/math/color.h"
#include "core/math/vector2.h"
#include "core/pool_vector.h"
#include "core/project_settings.h"
#include "core/string_name.h"
#include "drivers/unix/dir_access_unix.h"
#include "drivers/unix/file_access_unix.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The work sits in the initialiser of a function-local static, so it runs once however often this
// is called. Each benchmark calls it before touching a String, a config or a file, which lets any
// of them run alone or in any order.
void install_file_access() {
	static bool done = [] {
		if (!StringName::is_configured()) {
			StringName::setup();
		}
		_print_error_enabled = false;
		FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_RESOURCES);
		FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_FILESYSTEM);
		DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_FILESYSTEM);
		return true;
	}();
	(void)done;
}

// Returns an empty directory whose name holds the process id, so two runs at once do not share
// files. A second call with the same name wipes what the first one left there, which matters
// because the library may enter a benchmark function several times.
String temp_dir(const char *p_name) {
	String dir = String("/tmp/ov_bench_") + p_name + "_" + itos(getpid());
	std::string cmd = "rm -rf '" + std::string(dir.utf8().get_data()) + "' && mkdir -p '" + std::string(dir.utf8().get_data()) + "'";
	(void)system(cmd.c_str());
	return dir;
}

// About 1 MB of text once written.
Ref<ConfigFile> make_config() {
	Ref<ConfigFile> cf;
	cf.instance();
	int section = 0;
	// Measuring means encoding everything again, so the left test lets it happen only when section
	// is a multiple of 20. Section 0 enters with an empty file, sections 1 to 19 skip the
	// measurement, and 20 measures again; the result may therefore overshoot 1 MB by up to 20
	// sections.
	while (section % 20 != 0 || cf->encode_to_text().length() < 1024 * 1024) {
		String name = "section_" + itos(section);
		for (int i = 0; i < 50; i++) {
			String key = "key_" + itos(i);
			switch (i % 8) {
				case 0:
					// The cast comes before the multiplications to keep them in 64 bits: with i =
					// 48 the product passes the 32-bit range from section 44 on (48 * 1000003 * 45
					// = 2160006480).
					cf->set_value(name, key, (int64_t)i * 1000003 * (section + 1));
					break;
				case 1:
					cf->set_value(name, key, (i + 1) / 7.0 + section);
					break;
				case 2:
					cf->set_value(name, key, "text with \"quotes\" and\nlines " + itos(i));
					break;
				case 3:
					cf->set_value(name, key, Vector2(i * 0.5f, -i / 3.0f));
					break;
				case 4:
					cf->set_value(name, key, Color(i / 50.0f, 0.5f, 0.25f, 1));
					break;
				case 5: {
					Array a;
					for (int j = 0; j < 8; j++) {
						a.push_back(j * i);
					}
					cf->set_value(name, key, a);
				} break;
				case 6: {
					Dictionary d;
					d["name"] = key;
					d["value"] = i * 0.125;
					cf->set_value(name, key, d);
				} break;
				default: {
					PoolVector<real_t> p;
					for (int j = 0; j < 16; j++) {
						p.push_back(j / 3.0f);
					}
					cf->set_value(name, key, p);
				}
			}
		}
		section++;
	}
	return cf;
}

void BM_ConfigFileWrite(benchmark::State &state) {
	install_file_access();
	Ref<ConfigFile> cf = make_config();
	// Counted in UTF-8 bytes, not characters, and outside the loop so that only the encoding is
	// timed.
	int64_t size = cf->encode_to_text().utf8().length();
	for (auto _ : state) {
		String text = cf->encode_to_text();
		benchmark::DoNotOptimize(text);
	}
	state.SetBytesProcessed(size * state.iterations());
}
BENCHMARK(BM_ConfigFileWrite)->Unit(benchmark::kMillisecond);

// Starts from text that is already a String, so neither disk access nor decoding of bytes is part
// of the time.
void BM_ConfigFileParse(benchmark::State &state) {
	install_file_access();
	String text = make_config()->encode_to_text();
	int64_t size = text.utf8().length();
	for (auto _ : state) {
		// A new object for each pass, so that no parse meets the values of the previous one.
		Ref<ConfigFile> cf;
		cf.instance();
		Error err = cf->parse(text);
		benchmark::DoNotOptimize(err);
	}
	state.SetBytesProcessed(size * state.iterations());
}
BENCHMARK(BM_ConfigFileParse)->Unit(benchmark::kMillisecond);

void BM_ConfigFileLoadFromDisk(benchmark::State &state) {
	install_file_access();
	String dir = temp_dir("cfg");
	String path = dir.plus_file("big.cfg");
	Ref<ConfigFile> src = make_config();
	// Written once before timing starts. The loop reads the same file again and again, so the
	// system's file cache will usually serve it.
	src->save(path);
	int64_t size = src->encode_to_text().utf8().length();
	for (auto _ : state) {
		Ref<ConfigFile> cf;
		cf.instance();
		Error err = cf->load(path);
		benchmark::DoNotOptimize(err);
	}
	state.SetBytesProcessed(size * state.iterations());
}
BENCHMARK(BM_ConfigFileLoadFromDisk)->Unit(benchmark::kMillisecond);

void BM_ConfigFileSaveToDisk(benchmark::State &state) {
	install_file_access();
	String dir = temp_dir("cfgsave");
	String path = dir.plus_file("big.cfg");
	Ref<ConfigFile> src = make_config();
	int64_t size = src->encode_to_text().utf8().length();
	for (auto _ : state) {
		// Each pass writes to the same path, so from the second one on an existing file is
		// replaced.
		Error err = src->save(path);
		benchmark::DoNotOptimize(err);
	}
	state.SetBytesProcessed(size * state.iterations());
}
BENCHMARK(BM_ConfigFileSaveToDisk)->Unit(benchmark::kMillisecond);

// 200 files of 1 to 20 KB, in a folder and in a pack of the same files.
struct PackFixture {
	String folder;
	String pack;
	Vector<String> paths;
	int64_t total = 0;

	// Writes each file to the folder first and then hands that file to the packer, so both copies
	// hold the same bytes. File access must be installed before this runs.
	PackFixture() {
		String dir = temp_dir("pack");
		folder = dir.plus_file("project");
		pack = dir.plus_file("project.pck");
		DirAccess *da = DirAccess::create(DirAccess::ACCESS_FILESYSTEM);
		Ref<PCKPacker> packer;
		packer.instance();
		packer->pck_start(pack);
		for (int i = 0; i < 200; i++) {
			// Ten directories of 20 files each; i = 37 gives dir7/file37.bin.
			String rel = "dir" + itos(i % 10) + "/file" + itos(i) + ".bin";
			da->make_dir_recursive(folder.plus_file(rel).get_base_dir());
			FileAccess *f = FileAccess::open(folder.plus_file(rel), FileAccess::WRITE);
			// Spreads the sizes from 1024 to 20479 bytes without a random source, so every run has
			// the same files. For i = 3: 23757 % 19456 = 4301, giving 5325 bytes.
			int size = 1024 + (i * 7919) % (19 * 1024);
			for (int j = 0; j < size; j++) {
				f->store_8((uint8_t)(i + j));
			}
			// The writer is deleted before the packer is given the path, so no data is still
			// waiting in an open handle.
			memdelete(f);
			total += size;
			packer->add_file("res://" + rel, folder.plus_file(rel));
			paths.push_back("res://" + rel);
		}
		packer->flush();
		memdelete(da);
	}
};

// Built on the first call and shared by both read benchmarks, whose timed loops therefore never
// include creating the files.
PackFixture &pack_fixture() {
	static PackFixture fixture;
	return fixture;
}

// Returns the bytes actually read, which become the reported rate. The buffer is larger than the
// largest file, and a file ends when a read returns nothing. Being static, the buffer allows one
// caller at a time.
int64_t read_all(const Vector<String> &p_paths) {
	static uint8_t buf[65536];
	int64_t read = 0;
	for (int i = 0; i < p_paths.size(); i++) {
		FileAccess *f = FileAccess::open(p_paths[i], FileAccess::READ);
		// A file that does not open adds nothing to the count.
		if (!f) {
			continue;
		}
		int r;
		while ((r = f->get_buffer(buf, sizeof(buf))) > 0) {
			read += r;
		}
		memdelete(f);
	}
	return read;
}

void BM_ReadProjectFromFolder(benchmark::State &state) {
	install_file_access();
	PackFixture &fx = pack_fixture();
	ProjectSettings *ps = memnew(ProjectSettings);
	ps->setup(fx.folder, "");
	// The folder has no project file; "res://" still points into it.
	int64_t bytes = 0;
	for (auto _ : state) {
		bytes += read_all(fx.paths);
	}
	state.SetBytesProcessed(bytes);
	memdelete(ps);
}
BENCHMARK(BM_ReadProjectFromFolder)->Unit(benchmark::kMillisecond);

void BM_ReadProjectFromPack(benchmark::State &state) {
	install_file_access();
	PackFixture &fx = pack_fixture();
	PackedData *packed = memnew(PackedData);
	// The source is registered before add_pack, which needs a reader for the pack's format. Both
	// steps stay outside the loop, so opening the pack is not timed.
	packed->add_pack_source(memnew(PackedSourcePCK));
	packed->add_pack(fx.pack);
	int64_t bytes = 0;
	for (auto _ : state) {
		bytes += read_all(fx.paths);
	}
	state.SetBytesProcessed(bytes);
	memdelete(packed);
}
BENCHMARK(BM_ReadProjectFromPack)->Unit(benchmark::kMillisecond);

} // namespace
