// Arbitrary bytes as a pack file (standalone, embedded or zip): registered, then
// every registered file is opened and read through "res://" and the directory
// tree is walked. Seeds: tests/fuzz/corpus/pack.

#include "core/error_macros.h"
#include "core/io/file_access_pack.h"
#include "core/io/file_access_zip.h"
#include "core/string_name.h"
#include "drivers/unix/dir_access_unix.h"
#include "drivers/unix/file_access_unix.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

// Depth-first walk in which each directory is listed in full before anything in it is opened or
// entered. The recursion uses the same p_da, and its change_dir and list_dir_begin would disturb a
// listing still in progress.
static void _read_tree(DirAccessPack &p_da, const String &p_dir, int p_depth) {
	// Depths 0 to 64 are read, so a crafted pack with deeper nesting cannot exhaust the stack.
	if (p_depth > 64 || p_da.change_dir(p_dir) != OK) {
		return;
	}
	p_da.list_dir_begin();
	Vector<String> dirs;
	Vector<String> files;
	for (String n = p_da.get_next(); n != ""; n = p_da.get_next()) {
		(p_da.current_is_dir() ? dirs : files).push_back(n);
	}
	for (int i = 0; i < files.size(); i++) {
		FileAccess *f = FileAccess::open(p_dir.plus_file(files[i]), FileAccess::READ);
		if (!f) {
			continue;
		}
		uint8_t buf[4096];
		int guard = 0;
		// Stops at the first short read. The guard lets the body run 64 times, so a file yields at
		// most 65 full reads, 65 * 4096 = 266240 bytes, whatever size the pack claims.
		while (f->get_buffer(buf, sizeof(buf)) == (int)sizeof(buf) && guard++ < 64) {
		}
		// For an empty file both this seek and the one from the end point outside the data.
		f->seek(1);
		f->get_8();
		f->seek_end(-1);
		f->get_8();
		memdelete(f);
	}
	for (int i = 0; i < dirs.size(); i++) {
		_read_tree(p_da, p_dir.plus_file(dirs[i]), p_depth + 1);
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	static String base;
	static bool initialized = [] {
		_print_error_enabled = false;
		if (!StringName::is_configured()) {
			StringName::setup();
		}
		FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_FILESYSTEM);
		FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_RESOURCES);
		DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_FILESYSTEM);
		base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
		// The process id keeps parallel runs from overwriting each other's input.
		base = base.plus_file("ov_pack_fuzz_" + itos(getpid()));
		return true;
	}();
	(void)initialized;

	for (const char *ext : { ".pck", ".zip" }) {
		String path = base + ext;
		FILE *f = fopen(path.utf8().get_data(), "wb");
		if (!f) {
			return 0;
		}
		fwrite(p_data, 1, p_size, f);
		fclose(f);

		PackedData *packed = memnew(PackedData);
		packed->add_pack_source(memnew(PackedSourcePCK));
		packed->add_pack_source(ZipArchive::get_singleton());
		if (packed->add_pack(path) == OK) {
			// Scoped to this block, so it is gone before packed is deleted.
			DirAccessPack da;
			_read_tree(da, "res://", 0);
		}
		memdelete(packed);
		unlink(path.utf8().get_data());
	}
	return 0;
}
