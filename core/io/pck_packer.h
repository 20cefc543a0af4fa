#pragma once

// PCKPacker writes packs in the engine's own format from script: start a pack,
// add files by their future "res://" path and the file to copy, then flush. The
// directory is written first with placeholder offsets, which are patched as each
// file's data is copied, so the sources are read only once.

#include "core/reference.h"

class FileAccess;

class PCKPacker : public Reference {
	OVCLASS(PCKPacker, Reference);

	FileAccess *file = nullptr;
	int alignment = 0;

	static void _bind_methods();

	struct File {
		String path;
		String src_path;
		uint64_t size = 0;
		uint64_t offset_offset = 0;
	};
	Vector<File> files;

public:
	Error pck_start(const String &p_file, int p_alignment = 0);
	Error add_file(const String &p_file, const String &p_src);
	Error flush(bool p_verbose = false);

	PCKPacker() {}
	~PCKPacker() override;
};
