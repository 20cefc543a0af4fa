/*
 * Maps project paths to byte ranges inside pack files and serves them through the ordinary file
 * and directory interfaces. A pack goes to the registered sources in turn; the one that accepts it
 * reports its entries through add_path(), which fills a hash-keyed map for opening and a folder
 * tree for listing. Opening a path looks up the map and asks the entry's source for a reader. The
 * tree and the sources belong to the registry, which must exist before a pack is read or a
 * DirAccessPack is created.
 */
#include "core/io/file_access_pack.h"

#include <cstring>

PackedData *PackedData::singleton = nullptr;

// The 16 digest bytes fill two 64-bit halves, lowest byte first: r[0] lands in bits 0-7 of a, r[7]
// in bits 56-63, and r[8] starts b. The OR relies on both halves starting at zero.
PackedData::PathMD5::PathMD5(const String &p_path) {
	Vector<uint8_t> md5 = p_path.md5_buffer();
	const uint8_t *r = md5.ptr();
	for (int i = 0; i < 8; i++) {
		a |= uint64_t(r[i]) << (i * 8);
		b |= uint64_t(r[8 + i]) << (i * 8);
	}
}

void PackedData::add_path(const String &p_pkg_path, const String &p_path, uint64_t p_ofs, uint64_t p_size, const uint8_t *p_md5, PackSource *p_src) {
	PathMD5 pmd5(p_path);
	bool exists = files.has(pmd5);

	PackedFile pf;
	pf.pack = p_pkg_path;
	if (p_md5) {
		memcpy(pf.md5, p_md5, 16);
	}
	pf.offset = p_ofs;
	pf.size = p_size;
	pf.src = p_src;

	// The entry is replaced even for a known path, which lets a later pack win. The tree holds
	// names without locations, so a known path needs no change there.
	files[pmd5] = pf;

	if (exists) {
		return;
	}

	// A new path also enters the directory tree. Empty parts ("a//b") are kept as
	// folders with an empty name, as the path spells them.
	PackedDir *cd = root;
	String p = p_path.replace_first("res://", "");

	if (p.find("/") != -1) {
		Vector<String> ds = p.get_base_dir().split("/");
		for (int j = 0; j < ds.size(); j++) {
			Map<String, PackedDir *>::Element *E = cd->subdirs.find(ds[j]);
			if (!E) {
				PackedDir *pd = memnew(PackedDir);
				pd->name = ds[j];
				// The parent link is what DirAccessPack follows for ".." and for building the
				// current path; the root is recognised by having none.
				pd->parent = cd;
				cd->subdirs[pd->name] = pd;
				cd = pd;
			} else {
				cd = E->get();
			}
		}
	}
	String filename = p_path.get_file();
	// A path that ends in a slash has no file name. It still creates its folders but adds nothing
	// to the file set.
	if (filename != "") {
		cd->files.insert(filename);
	}
}

// The registry takes ownership and deletes the source in its destructor, so a source must be
// heap-allocated and added once. A null source is ignored.
void PackedData::add_pack_source(PackSource *p_source) {
	if (p_source != nullptr) {
		sources.push_back(p_source);
	}
}

// Order of registration matters: the first source that returns true ends the search. A false
// return covers both a foreign format and a failed load, and the next source is then tried.
Error PackedData::add_pack(const String &p_path) {
	for (int i = 0; i < sources.size(); i++) {
		if (sources[i]->try_open_pack(p_path)) {
			return OK;
		}
	}
	return ERR_FILE_UNRECOGNIZED;
}

FileAccess *PackedData::try_open_path(const String &p_path) {
	Map<PathMD5, PackedFile>::Element *E = files.find(PathMD5(p_path));
	if (!E) {
		return nullptr;
	}
	// Offset 0 is reserved for erasure. A source that does not use offsets must therefore register
	// a nonzero one, as the zip source does with 1.
	if (E->get().offset == 0) {
		return nullptr; // Erased.
	}
	return E->get().src->get_file(p_path, &E->get());
}

bool PackedData::has_path(const String &p_path) {
	return files.has(PathMD5(p_path));
}

// Children go first, because the pointers to them live in the map of the folder being deleted.
void PackedData::_free_packed_dirs(PackedDir *p_dir) {
	for (Map<String, PackedDir *>::Element *E = p_dir->subdirs.front(); E; E = E->next()) {
		_free_packed_dirs(E->get());
	}
	memdelete(p_dir);
}

PackedData::PackedData() {
	singleton = this;
	root = memnew(PackedDir);
}

PackedData::~PackedData() {
	for (int i = 0; i < sources.size(); i++) {
		memdelete(sources[i]);
	}
	_free_packed_dirs(root);
	// The pointer is cleared only if it still refers to this object, so destroying an older
	// registry leaves a newer one in place.
	if (singleton == this) {
		singleton = nullptr;
	}
}

// Reading the engine's own pack format.

namespace {
// Directory entry: 4-byte path length, path, 8-byte offset, 8-byte size, 16-byte MD5.
const uint64_t PACK_ENTRY_MIN_SIZE = 4 + 8 + 8 + 16;
// Sixteen reserved words follow the version fields.
const int PACK_RESERVED_WORDS = 16;

} // namespace

// Entry paths name files inside the project: "res://" and nothing that climbs
// out or starts over at the root once the prefix is removed.
bool PackedData::is_safe_path(const String &p_path) {
	if (!p_path.begins_with("res://")) {
		return false;
	}
	// File handles read backslashes as separators, so they count as such here.
	String rest = p_path.substr(6, p_path.length() - 6).replace("\\", "/");
	if (rest.begins_with("/")) {
		return false;
	}
	Vector<String> parts = rest.split("/");
	for (int i = 0; i < parts.size(); i++) {
		if (parts[i] == "..") {
			return false;
		}
	}
	return true;
}

namespace {
// Holds one directory entry between reading and registration.
struct PendingEntry {
	String path;
	uint64_t offset;
	uint64_t size;
	uint8_t md5[16];
};
} // namespace

bool PackedSourcePCK::try_open_pack(const String &p_path) {
	FileAccessRef f = FileAccess::open(p_path, FileAccess::READ);
	if (!f) {
		return false;
	}

	const uint64_t file_len = f->get_len();
	uint32_t magic = f->get_32();

	if (magic != PACK_HEADER_MAGIC) {
		// Not at the start; maybe appended to another file, with a trailer of the
		// pack's size and the magic at the very end.
		if (file_len < 12) {
			return false;
		}
		// The last 12 bytes are an 8-byte pack size followed by the 4-byte magic. In a 1000-byte
		// file with a size of 200, the pack starts at 1000 - 12 - 200 = 788, where the magic must
		// appear again. The size test before the seek keeps that subtraction from wrapping.
		f->seek_end(-4);
		magic = f->get_32();
		if (magic != PACK_HEADER_MAGIC) {
			return false;
		}
		f->seek_end(-12);
		uint64_t ds = f->get_64();
		if (ds > file_len - 12) {
			ERR_FAIL_V_MSG(false, "Pack trailer in '" + p_path + "' gives a size of " + uitos(ds) + " bytes, larger than the file.");
		}
		f->seek(file_len - 12 - ds);
		magic = f->get_32();
		if (magic != PACK_HEADER_MAGIC) {
			return false;
		}
	}

	uint32_t version = f->get_32();
	uint32_t ver_major = f->get_32();
	uint32_t ver_minor = f->get_32();
	f->get_32(); // Patch number, not used.

	ERR_FAIL_COND_V(version != 1, false);
	// Accepts packs written by 3.2 or lower: 3.2 passes, while 3.3 and 4.0 are refused.
	ERR_FAIL_COND_V(ver_major > 3 || (ver_major == 3 && ver_minor > 2), false);

	for (int i = 0; i < PACK_RESERVED_WORDS; i++) {
		f->get_32();
	}

	uint32_t file_count = f->get_32();
	if (f->eof_reached()) {
		ERR_FAIL_V_MSG(false, "Pack '" + p_path + "' ends inside its header.");
	}

	uint64_t dir_start = f->get_position();
	// Bounds the count by the space left: 360 bytes hold at most 10 entries of 36 bytes, the size
	// of an entry with an empty path. Testing dir_start first keeps the subtraction from wrapping.
	if (dir_start > file_len || (uint64_t)file_count > (file_len - dir_start) / PACK_ENTRY_MIN_SIZE) {
		ERR_FAIL_V_MSG(false, "Pack '" + p_path + "' lists " + uitos(file_count) + " files, more than the file can hold.");
	}

	// The whole directory is read and checked before anything is registered, so a
	// damaged pack adds nothing.
	Vector<PendingEntry> entries;
	for (uint32_t i = 0; i < file_count; i++) {
		uint32_t sl = f->get_32();
		uint64_t here = f->get_position();
		// The length must be checked before it sizes the buffer, or a damaged value could request
		// gigabytes.
		if (f->eof_reached() || here > file_len || sl > file_len - here) {
			ERR_FAIL_V_MSG(false, "Pack '" + p_path + "' has a path length beyond the end of the file in entry " + uitos(i) + ".");
		}
		CharString cs;
		cs.resize(sl + 1);
		f->get_buffer((uint8_t *)cs.ptrw(), sl);
		cs.ptrw()[sl] = 0;

		PendingEntry e;
		e.path.parse_utf8(cs.ptr(), sl);
		e.offset = f->get_64();
		e.size = f->get_64();
		f->get_buffer(e.md5, 16);
		if (f->eof_reached()) {
			ERR_FAIL_V_MSG(false, "Pack '" + p_path + "' ends inside its directory.");
		}

		// A refused entry is skipped alone, and the rest of the pack still loads. The test comes
		// after all its fields are read, so the next entry starts at the right byte.
		if (!PackedData::is_safe_path(e.path)) {
			ERR_PRINT("Pack '" + p_path + "' holds an entry outside \"res://\", ignored: '" + e.path + "'.");
			continue;
		}
		// Written as a subtraction because offset + size could wrap around. Offsets count from the
		// start of the containing file, even for an appended pack. An offset of 0 passes and
		// registers the path as erased.
		if (e.offset > file_len || e.size > file_len - e.offset) {
			ERR_PRINT("Pack '" + p_path + "' entry '" + e.path + "' lies beyond the end of the file, ignored.");
			continue;
		}
		entries.push_back(e);
	}

	for (int i = 0; i < entries.size(); i++) {
		const PendingEntry &e = entries[i];
		PackedData::get_singleton()->add_path(p_path, e.path, e.offset, e.size, e.md5, this);
	}
	return true;
}

// The reader gets its own copy of the entry, so replacing the entry later does not disturb a file
// already open.
FileAccess *PackedSourcePCK::get_file(const String &p_path, PackedData::PackedFile *p_file) {
	return memnew(FileAccessPack(p_path, *p_file));
}

// FileAccessPack

Error FileAccessPack::_open(const String &, int) {
	ERR_FAIL_V(ERR_UNAVAILABLE);
}

// Closes the pack handle but keeps the object, which the destructor frees.
void FileAccessPack::close() {
	if (f) {
		f->close();
	}
}

bool FileAccessPack::is_open() const {
	return f && f->is_open();
}

// Seeking exactly to the end is not end of file; going past it is. For a 100-byte file, 150 sets
// eof and is kept as the position, while the pack handle stops at byte 100 of the entry.
void FileAccessPack::seek(uint64_t p_position) {
	if (p_position > pf.size) {
		eof = true;
	} else {
		eof = false;
	}
	if (f) {
		f->seek(pf.offset + MIN(p_position, pf.size));
	}
	pos = p_position;
}

// The offset is normally negative: -10 in a 100-byte file gives 90. Going back past the start
// wraps to a huge unsigned value, which seek() treats as past the end.
void FileAccessPack::seek_end(int64_t p_position) {
	seek(pf.size + p_position);
}

uint64_t FileAccessPack::get_position() const {
	return pos;
}

uint64_t FileAccessPack::get_len() const {
	return pf.size;
}

bool FileAccessPack::eof_reached() const {
	return eof;
}

uint8_t FileAccessPack::get_8() const {
	// The limit is the entry's size, since the pack handle would run on into whatever bytes
	// follow. Within the entry, pos and the pack handle advance together.
	if (pos >= pf.size) {
		eof = true;
		return 0;
	}
	ERR_FAIL_COND_V(!f, 0);
	pos++;
	return f->get_8();
}

int FileAccessPack::get_buffer(uint8_t *p_dst, int p_length) const {
	ERR_FAIL_COND_V(!p_dst && p_length > 0, -1);
	ERR_FAIL_COND_V(p_length < 0, -1);

	if (eof) {
		return 0;
	}

	uint64_t to_read = p_length;
	// With size 100 and position 90, a request for 20 reads 10 and sets eof. A request for exactly
	// 10 does not set it. Once set, further calls return 0 until a seek clears it.
	if (to_read + pos > pf.size) {
		eof = true;
		to_read = pos < pf.size ? pf.size - pos : 0;
	}

	// The position moves by the requested length even when the read is short.
	pos += p_length;

	if (to_read == 0) {
		return 0;
	}
	ERR_FAIL_COND_V(!f, -1);
	f->get_buffer(p_dst, (int)to_read);
	return (int)to_read;
}

void FileAccessPack::set_endian_swap(bool p_swap) {
	FileAccess::set_endian_swap(p_swap);
	// The pack handle receives the same setting so the two do not disagree on byte order.
	if (f) {
		f->set_endian_swap(p_swap);
	}
}

Error FileAccessPack::get_error() const {
	if (eof) {
		return ERR_FILE_EOF;
	}
	return OK;
}

void FileAccessPack::flush() {
	ERR_FAIL();
}

void FileAccessPack::store_8(uint8_t) {
	ERR_FAIL();
}

void FileAccessPack::store_buffer(const uint8_t *, int) {
	ERR_FAIL();
}

bool FileAccessPack::file_exists(const String &) {
	return false;
}

FileAccessPack::FileAccessPack(const String &, const PackedData::PackedFile &p_file) :
	pf(p_file) {
	// A private handle lets several packed files be read at once without moving each other's
	// position. If opening fails, f stays null and is_open() returns false.
	f = FileAccess::open(pf.pack, FileAccess::READ);
	ERR_FAIL_COND_MSG(!f, "Can't open pack-referenced file '" + String(pf.pack) + "'.");

	f->seek(pf.offset);
	pos = 0;
	eof = false;
}

FileAccessPack::~FileAccessPack() {
	if (f) {
		memdelete(f);
	}
}

// DirAccessPack

Error DirAccessPack::list_dir_begin() {
	list_dirs.clear();
	list_files.clear();

	for (Map<String, PackedData::PackedDir *>::Element *E = current->subdirs.front(); E; E = E->next()) {
		list_dirs.push_back(E->key());
	}
	for (Set<String>::Element *E = current->files.front(); E; E = E->next()) {
		list_files.push_back(E->get());
	}
	return OK;
}

// Folders come before files. cdir describes the name just returned, so current_is_dir() must be
// asked before the next call. An empty String marks the end.
String DirAccessPack::get_next() {
	if (list_dirs.size()) {
		cdir = true;
		String d = list_dirs.front()->get();
		list_dirs.pop_front();
		return d;
	} else if (list_files.size()) {
		cdir = false;
		String f = list_files.front()->get();
		list_files.pop_front();
		return f;
	}
	return String();
}

bool DirAccessPack::current_is_dir() const {
	return cdir;
}

bool DirAccessPack::current_is_hidden() const {
	return false;
}

void DirAccessPack::list_dir_end() {
	list_dirs.clear();
	list_files.clear();
}

int DirAccessPack::get_drive_count() {
	return 0;
}

String DirAccessPack::get_drive(int) {
	return "";
}

PackedData::PackedDir *DirAccessPack::_find_dir(String p_dir) {
	String nd = p_dir.replace("\\", "/");

	bool absolute = false;
	if (nd.begins_with("res://")) {
		nd = nd.replace_first("res://", "");
		absolute = true;
	}
	if (nd.begins_with("/")) {
		nd = nd.replace_first("/", "");
		absolute = true;
	}

	// Walked part by part rather than simplified first, so that leading ".."
	// parts still climb (and stop at the root).
	Vector<String> paths = nd.split("/");

	PackedData::PackedDir *pd = absolute ? PackedData::get_singleton()->root : current;

	for (int i = 0; i < paths.size(); i++) {
		const String &p = paths[i];
		if (p == "." || p == "") {
			continue;
		} else if (p == "..") {
			if (pd->parent) {
				pd = pd->parent;
			}
		} else {
			Map<String, PackedData::PackedDir *>::Element *E = pd->subdirs.find(p);
			// A missing part ends the lookup with null, and change_dir() then leaves the current
			// folder as it was.
			if (!E) {
				return nullptr;
			}
			pd = E->get();
		}
	}
	return pd;
}

Error DirAccessPack::change_dir(String p_dir) {
	PackedData::PackedDir *pd = _find_dir(p_dir);
	if (pd) {
		current = pd;
		return OK;
	}
	return ERR_INVALID_PARAMETER;
}

String DirAccessPack::get_current_dir() {
	PackedData::PackedDir *pd = current;
	String p = current->name;

	while (pd->parent) {
		pd = pd->parent;
		p = pd->name.plus_file(p);
	}
	return "res://" + p;
}

bool DirAccessPack::file_exists(String p_file) {
	p_file = fix_path(p_file);
	// The set holds bare file names, so only a file directly in the current folder can match.
	return current->files.has(p_file);
}

bool DirAccessPack::dir_exists(String p_dir) {
	p_dir = fix_path(p_dir);
	return current->subdirs.has(p_dir);
}

Error DirAccessPack::make_dir(String) {
	return ERR_UNAVAILABLE;
}

Error DirAccessPack::rename(String, String) {
	return ERR_UNAVAILABLE;
}

Error DirAccessPack::remove(String) {
	return ERR_UNAVAILABLE;
}

uint64_t DirAccessPack::get_space_left() {
	return 0;
}

String DirAccessPack::get_filesystem_type() const {
	return "PCK";
}

DirAccessPack::DirAccessPack() {
	// Points straight into the registry's tree, so this object must not be used after the registry
	// is destroyed.
	current = PackedData::get_singleton()->root;
}
