/*
 * Writes a pack file in three steps that must come in order: pck_start opens the output and writes
 * the header, add_file only records paths and sizes, and flush writes the directory, copies the
 * data and closes the output. The list of files and the open output are the state shared between
 * the calls. After flush both are gone, so another pack needs a new pck_start.
 */
#include "core/io/pck_packer.h"

#include "core/class_db.h"
#include "core/io/file_access_pack.h"
#include "core/os/file_access.h"

#include <cstdio>

static uint64_t _get_pad(uint64_t p_alignment, uint64_t p_n) {
	if (p_alignment == 0) {
		return 0;
	}
	// With an alignment of 16 and a position of 100 the rest is 4, so 12 bytes of padding lead to
	// 112.
	uint64_t rest = p_n % p_alignment;
	return rest == 0 ? 0 : p_alignment - rest;
}

void PCKPacker::_bind_methods() {
	ClassDB::bind_method(D_METHOD("pck_start", "pck_name", "alignment"), &PCKPacker::pck_start, DEFVAL(0));
	ClassDB::bind_method(D_METHOD("add_file", "pck_path", "source_path"), &PCKPacker::add_file);
	ClassDB::bind_method(D_METHOD("flush", "verbose"), &PCKPacker::flush, DEFVAL(false));
}

Error PCKPacker::pck_start(const String &p_file, int p_alignment) {
	// Starting again drops a pack that was not flushed, along with its recorded files.
	if (file != nullptr) {
		memdelete(file);
	}
	files.clear();

	file = FileAccess::open(p_file, FileAccess::WRITE);
	ERR_FAIL_COND_V(!file, ERR_CANT_CREATE);

	// A negative alignment counts as 0, for which _get_pad adds no padding.
	alignment = p_alignment < 0 ? 0 : p_alignment;

	file->store_32(PACK_HEADER_MAGIC);
	file->store_32(PACK_FORMAT_VERSION);
	file->store_32(PACK_WRITER_VERSION_MAJOR);
	file->store_32(PACK_WRITER_VERSION_MINOR);
	file->store_32(PACK_WRITER_VERSION_PATCH);

	for (int i = 0; i < 16; i++) {
		file->store_32(0); // Reserved.
	}
	return OK;
}

Error PCKPacker::add_file(const String &p_file, const String &p_src) {
	FileAccess *f = FileAccess::open(p_src, FileAccess::READ);
	if (!f) {
		return ERR_FILE_CANT_OPEN;
	}

	File pf;
	pf.path = p_file;
	pf.src_path = p_src;
	// The size is fixed here and goes into the directory before any data is copied, so flush has
	// to write exactly this many bytes.
	pf.size = f->get_len();
	pf.offset_offset = 0;

	files.push_back(pf);

	f->close();
	memdelete(f);
	return OK;
}

Error PCKPacker::flush(bool p_verbose) {
	ERR_FAIL_COND_V(!file, ERR_INVALID_PARAMETER);

	// The directory, with a placeholder offset per file.
	file->store_32(files.size());

	for (int i = 0; i < files.size(); i++) {
		file->store_pascal_string(files[i].path);
		// Paths vary in length, so the position of each offset field has to be remembered for
		// patching.
		files.write[i].offset_offset = file->get_position();
		file->store_64(0); // Offset, patched below.
		file->store_64(files[i].size);

		// The data digest is left as zeros; readers do not check it.
		for (int j = 0; j < 4; j++) {
			file->store_32(0);
		}
	}

	// The padding makes the first file's data start on an aligned position too.
	uint64_t header_padding = _get_pad(alignment, file->get_position());
	for (uint64_t i = 0; i < header_padding; i++) {
		file->store_8(0);
	}

	uint64_t ofs = file->get_position();

	const int buf_max = 65536;
	Vector<uint8_t> buf;
	buf.resize(buf_max);

	int count = 0;
	for (int i = 0; i < files.size(); i++) {
		FileAccess *src = FileAccess::open(files[i].src_path, FileAccess::READ);
		ERR_CONTINUE_MSG(!src, "Can't open '" + files[i].src_path + "' to add it to the pack.");
		uint64_t to_write = files[i].size;
		while (to_write > 0) {
			int read = src->get_buffer(buf.ptrw(), (int)MIN<uint64_t>(to_write, buf_max));
			if (read <= 0) {
				break;
			}
			file->store_buffer(buf.ptr(), read);
			to_write -= read;
		}
		// A source that shrank since add_file keeps the recorded size.
		for (; to_write > 0; to_write--) {
			file->store_8(0);
		}

		// The end of the data is saved, because writing must resume there after the patch.
		uint64_t pos = file->get_position();
		file->seek(files[i].offset_offset); // Go back to store the file's offset.
		file->store_64(ofs);
		file->seek(pos);

		// The running offset matches the write position because size and padding are written in
		// full. With alignment 16, a file of 100 bytes at 192 ends at 292, gets 12 bytes of
		// padding, and the next one starts at 304.
		ofs += files[i].size;
		uint64_t pad = _get_pad(alignment, ofs);
		for (uint64_t j = 0; j < pad; j++) {
			file->store_8(0);
		}
		ofs += pad;

		src->close();
		memdelete(src);
		count += 1;
		if (p_verbose && files.size() > 0) {
			if (count % 100 == 0) {
				printf("%i/%i (%.2f)\r", count, files.size(), float(count) / files.size() * 100);
				fflush(stdout);
			}
		}
	}

	if (p_verbose) {
		printf("\n");
	}

	file->flush();
	// The error is read before the file object is closed and deleted.
	Error err = file->get_error();
	file->close();
	memdelete(file);
	file = nullptr;
	files.clear();

	if (err != OK && err != ERR_FILE_EOF) {
		return ERR_FILE_CANT_WRITE;
	}
	return OK;
}

PCKPacker::~PCKPacker() {
	if (file != nullptr) {
		memdelete(file);
	}
	file = nullptr;
}
