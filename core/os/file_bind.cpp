/*
 * Exposes files and directories to scripts through two wrapper classes registered with ClassDB. A
 * _File owns at most one FileAccess handle and a _Directory at most one DirAccess handle; calls
 * are checked for a usable handle, then forwarded, so misuse from a script gives an error message
 * and a neutral value instead of a null dereference. A _File has to be opened before it can read
 * or write, while queries that take a path work without that. A _Directory starts with a handle
 * for the resources area, so some calls work before open, and absolute paths are mostly routed to
 * a temporary handle for their own area.
 */
#include "core/os/file_bind.h"

#include "core/class_db.h"
#include "core/project_settings.h"

// _File

Error _File::open(const String &p_path, ModeFlags p_mode_flags) {
	// The old file is closed before the new one is tried, so after a failed open this object holds
	// no file at all, not the previous one.
	close();
	Error err;
	f = FileAccess::open(p_path, p_mode_flags, &err);
	if (f) {
		// A new handle starts with its own default byte order, so the setting remembered in eswap
		// is applied again after each open.
		f->set_endian_swap(eswap);
	}
	return err;
}

// Can be called repeatedly. Resetting the pointer matters because is_open, the checks in the other
// methods and the destructor all rely on it.
void _File::close() {
	if (f) {
		memdelete(f);
	}
	f = nullptr;
}

bool _File::is_open() const {
	return f != nullptr;
}

String _File::get_path() const {
	ERR_FAIL_COND_V_MSG(!f, "", "File must be opened before use.");
	return f->get_path();
}

String _File::get_path_absolute() const {
	ERR_FAIL_COND_V_MSG(!f, "", "File must be opened before use.");
	return f->get_path_absolute();
}

void _File::seek(int64_t p_position) {
	ERR_FAIL_COND_MSG(!f, "File must be opened before use.");
	// The value is converted to unsigned for FileAccess, where -1 would turn into a huge offset.
	// Zero is accepted.
	ERR_FAIL_COND_MSG(p_position < 0, "Seek position must be a positive integer.");
	f->seek(p_position);
}

// The offset is signed and passed on unchecked, so a negative value can name a position before the
// end.
void _File::seek_end(int64_t p_position) {
	ERR_FAIL_COND_MSG(!f, "File must be opened before use.");
	f->seek_end(p_position);
}

int64_t _File::get_position() const {
	ERR_FAIL_COND_V_MSG(!f, 0, "File must be opened before use.");
	return f->get_position();
}

int64_t _File::get_len() const {
	ERR_FAIL_COND_V_MSG(!f, 0, "File must be opened before use.");
	return f->get_len();
}

bool _File::eof_reached() const {
	ERR_FAIL_COND_V_MSG(!f, false, "File must be opened before use.");
	return f->eof_reached();
}

uint8_t _File::get_8() const {
	ERR_FAIL_COND_V_MSG(!f, 0, "File must be opened before use.");
	return f->get_8();
}

uint16_t _File::get_16() const {
	ERR_FAIL_COND_V_MSG(!f, 0, "File must be opened before use.");
	return f->get_16();
}

uint32_t _File::get_32() const {
	ERR_FAIL_COND_V_MSG(!f, 0, "File must be opened before use.");
	return f->get_32();
}

uint64_t _File::get_64() const {
	ERR_FAIL_COND_V_MSG(!f, 0, "File must be opened before use.");
	return f->get_64();
}

float _File::get_float() const {
	ERR_FAIL_COND_V_MSG(!f, 0, "File must be opened before use.");
	return f->get_float();
}

double _File::get_double() const {
	ERR_FAIL_COND_V_MSG(!f, 0, "File must be opened before use.");
	return f->get_double();
}

real_t _File::get_real() const {
	ERR_FAIL_COND_V_MSG(!f, 0, "File must be opened before use.");
	return f->get_real();
}

// The returned array holds the bytes really read, so it may be shorter than p_length; errors
// return it empty.
PoolVector<uint8_t> _File::get_buffer(int p_length) const {
	PoolVector<uint8_t> data;
	ERR_FAIL_COND_V_MSG(!f, data, "File must be opened before use.");
	ERR_FAIL_COND_V_MSG(p_length < 0, data, "Length of buffer cannot be smaller than 0.");
	if (p_length == 0) {
		return data;
	}
	// A script may ask for more than the file holds; no more than that is allocated.
	uint64_t pos = f->get_position();
	uint64_t len = f->get_len();
	uint64_t left = pos < len ? len - pos : 0;
	// With a 100-byte file at position 90, a request for 4096 gives left = 10 and reads 10 bytes.
	// A position at or past the end gives 0. The cast can't overflow, because the result is never
	// above p_length.
	int to_read = (int)MIN<uint64_t>((uint64_t)p_length, left);

	Error err = data.resize(to_read);
	ERR_FAIL_COND_V_MSG(err != OK, data, "Can't resize data to " + itos(to_read) + " elements.");

	int read = 0;
	{
		// The inner block ends the write access before the resize below, as a PoolVector can't be
		// resized while it is locked.
		PoolVector<uint8_t>::Write w = data.write();
		read = f->get_buffer(w.ptr(), to_read);
	}
	if (read < to_read) {
		data.resize(read < 0 ? 0 : read);
	}
	return data;
}

// Returns the whole file whatever the current position, and puts that position back afterwards, so
// a script can call it in the middle of reading.
String _File::get_as_text() const {
	ERR_FAIL_COND_V_MSG(!f, String(), "File must be opened before use.");

	String text;
	uint64_t original_pos = f->get_position();
	f->seek(0);

	String l = get_line();
	while (!eof_reached()) {
		// get_line strips the line feed, so it is put back here. The line that meets the end of
		// the file is added after the loop without one, which avoids a line feed the file doesn't
		// have. Carriage returns are lost, as the base get_line drops them.
		text += l + "\n";
		l = get_line();
	}
	text += l;

	f->seek(original_pos);
	return text;
}

// Works on the path given, not on the open file, so no open is needed and the current position
// isn't disturbed. An empty String means the file couldn't be opened.
String _File::get_md5(const String &p_path) const {
	return FileAccess::get_md5(p_path);
}

String _File::get_sha256(const String &p_path) const {
	return FileAccess::get_sha256(p_path);
}

String _File::get_line() const {
	ERR_FAIL_COND_V_MSG(!f, String(), "File must be opened before use.");
	return f->get_line();
}

Vector<String> _File::get_csv_line(const String &p_delim) const {
	ERR_FAIL_COND_V_MSG(!f, Vector<String>(), "File must be opened before use.");
	return f->get_csv_line(p_delim);
}

// May be called before open: the value is kept for later handles and also applied to the current
// one, where it affects the reads and writes that follow.
void _File::set_endian_swap(bool p_swap) {
	eswap = p_swap;
	if (f) {
		f->set_endian_swap(p_swap);
	}
}

bool _File::get_endian_swap() {
	return eswap;
}

// A missing file is reported through the return value alone, with no message, so scripts can poll
// this at any time.
Error _File::get_error() const {
	if (!f) {
		return ERR_UNCONFIGURED;
	}
	return f->get_error();
}

void _File::store_8(uint8_t p_dest) {
	ERR_FAIL_COND_MSG(!f, "File must be opened before use.");
	f->store_8(p_dest);
}

void _File::store_16(uint16_t p_dest) {
	ERR_FAIL_COND_MSG(!f, "File must be opened before use.");
	f->store_16(p_dest);
}

void _File::store_32(uint32_t p_dest) {
	ERR_FAIL_COND_MSG(!f, "File must be opened before use.");
	f->store_32(p_dest);
}

void _File::store_64(uint64_t p_dest) {
	ERR_FAIL_COND_MSG(!f, "File must be opened before use.");
	f->store_64(p_dest);
}

void _File::store_float(float p_dest) {
	ERR_FAIL_COND_MSG(!f, "File must be opened before use.");
	f->store_float(p_dest);
}

void _File::store_double(double p_dest) {
	ERR_FAIL_COND_MSG(!f, "File must be opened before use.");
	f->store_double(p_dest);
}

// Width follows the handle's real_is_double, which isn't changed here.
void _File::store_real(real_t p_real) {
	ERR_FAIL_COND_MSG(!f, "File must be opened before use.");
	f->store_real(p_real);
}

void _File::store_string(const String &p_string) {
	ERR_FAIL_COND_MSG(!f, "File must be opened before use.");
	f->store_string(p_string);
}

// Writes a length prefix, unlike store_string, so that get_pascal_string can find the end of the
// text again.
void _File::store_pascal_string(const String &p_string) {
	ERR_FAIL_COND_MSG(!f, "File must be opened before use.");
	f->store_pascal_string(p_string);
}

String _File::get_pascal_string() {
	ERR_FAIL_COND_V_MSG(!f, "", "File must be opened before use.");
	return f->get_pascal_string();
}

void _File::store_line(const String &p_string) {
	ERR_FAIL_COND_MSG(!f, "File must be opened before use.");
	f->store_line(p_string);
}

// Values that contain quotes, line feeds or the delimiter are quoted on the way out, so
// get_csv_line must be called with the same delimiter to recover them.
void _File::store_csv_line(const Vector<String> &p_values, const String &p_delim) {
	ERR_FAIL_COND_MSG(!f, "File must be opened before use.");
	f->store_csv_line(p_values, p_delim);
}

void _File::store_buffer(const PoolVector<uint8_t> &p_buffer) {
	ERR_FAIL_COND_MSG(!f, "File must be opened before use.");

	int len = p_buffer.size();
	// An empty array has nothing to lock or write, so it returns before asking for read access.
	if (len == 0) {
		return;
	}
	// This read access has to outlive the call below, since it is what keeps the pointer valid.
	PoolVector<uint8_t>::Read r = p_buffer.read();
	f->store_buffer(r.ptr(), len);
}

// Needs no open file. Packed files count as existing too.
bool _File::file_exists(const String &p_name) const {
	return FileAccess::exists(p_name);
}

// Gives 0 for a file served from a pack, so scripts can't use it to compare packed files by age.
uint64_t _File::get_modified_time(const String &p_file) const {
	return FileAccess::get_modified_time(p_file);
}

void _File::_bind_methods() {
	// The names in D_METHOD are what scripts see, so renaming one breaks existing scripts even if
	// the C++ method is unchanged.
	ClassDB::bind_method(D_METHOD("open", "path", "flags"), &_File::open);
	ClassDB::bind_method(D_METHOD("close"), &_File::close);
	ClassDB::bind_method(D_METHOD("get_path"), &_File::get_path);
	ClassDB::bind_method(D_METHOD("get_path_absolute"), &_File::get_path_absolute);
	ClassDB::bind_method(D_METHOD("is_open"), &_File::is_open);
	ClassDB::bind_method(D_METHOD("seek", "position"), &_File::seek);
	// ClassDB can't see C++ default arguments, so optional parameters need a DEFVAL here.
	ClassDB::bind_method(D_METHOD("seek_end", "position"), &_File::seek_end, DEFVAL(0));
	ClassDB::bind_method(D_METHOD("get_position"), &_File::get_position);
	ClassDB::bind_method(D_METHOD("get_len"), &_File::get_len);
	ClassDB::bind_method(D_METHOD("eof_reached"), &_File::eof_reached);
	ClassDB::bind_method(D_METHOD("get_8"), &_File::get_8);
	ClassDB::bind_method(D_METHOD("get_16"), &_File::get_16);
	ClassDB::bind_method(D_METHOD("get_32"), &_File::get_32);
	ClassDB::bind_method(D_METHOD("get_64"), &_File::get_64);
	ClassDB::bind_method(D_METHOD("get_float"), &_File::get_float);
	ClassDB::bind_method(D_METHOD("get_double"), &_File::get_double);
	ClassDB::bind_method(D_METHOD("get_real"), &_File::get_real);
	ClassDB::bind_method(D_METHOD("get_buffer", "len"), &_File::get_buffer);
	ClassDB::bind_method(D_METHOD("get_line"), &_File::get_line);
	ClassDB::bind_method(D_METHOD("get_csv_line", "delim"), &_File::get_csv_line, DEFVAL(","));
	ClassDB::bind_method(D_METHOD("get_as_text"), &_File::get_as_text);
	ClassDB::bind_method(D_METHOD("get_md5", "path"), &_File::get_md5);
	ClassDB::bind_method(D_METHOD("get_sha256", "path"), &_File::get_sha256);
	ClassDB::bind_method(D_METHOD("get_endian_swap"), &_File::get_endian_swap);
	ClassDB::bind_method(D_METHOD("set_endian_swap", "enable"), &_File::set_endian_swap);
	ClassDB::bind_method(D_METHOD("get_error"), &_File::get_error);
	ClassDB::bind_method(D_METHOD("store_8", "value"), &_File::store_8);
	ClassDB::bind_method(D_METHOD("store_16", "value"), &_File::store_16);
	ClassDB::bind_method(D_METHOD("store_32", "value"), &_File::store_32);
	ClassDB::bind_method(D_METHOD("store_64", "value"), &_File::store_64);
	ClassDB::bind_method(D_METHOD("store_float", "value"), &_File::store_float);
	ClassDB::bind_method(D_METHOD("store_double", "value"), &_File::store_double);
	ClassDB::bind_method(D_METHOD("store_real", "value"), &_File::store_real);
	ClassDB::bind_method(D_METHOD("store_buffer", "buffer"), &_File::store_buffer);
	ClassDB::bind_method(D_METHOD("store_line", "line"), &_File::store_line);
	ClassDB::bind_method(D_METHOD("store_csv_line", "values", "delim"), &_File::store_csv_line, DEFVAL(","));
	ClassDB::bind_method(D_METHOD("store_string", "string"), &_File::store_string);
	ClassDB::bind_method(D_METHOD("store_pascal_string", "string"), &_File::store_pascal_string);
	ClassDB::bind_method(D_METHOD("get_pascal_string"), &_File::get_pascal_string);
	ClassDB::bind_method(D_METHOD("file_exists", "path"), &_File::file_exists);
	ClassDB::bind_method(D_METHOD("get_modified_time", "file"), &_File::get_modified_time);

	// The property goes through the bound setter, so assigning it also updates a file that is
	// already open.
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "endian_swap"), "set_endian_swap", "get_endian_swap");

	// Makes the flags for open available to scripts by name.
	BIND_ENUM_CONSTANT(READ);
	BIND_ENUM_CONSTANT(WRITE);
	BIND_ENUM_CONSTANT(READ_WRITE);
	BIND_ENUM_CONSTANT(WRITE_READ);
}

// A script that drops its last use of the object without calling close still releases the handle.
_File::~_File() {
	if (f) {
		memdelete(f);
	}
}

// _Directory

Error _Directory::open(const String &p_path) {
	// The new directory is opened into a separate pointer first. If that fails, the previous
	// handle and its current directory stay in use, unlike _File::open, which gives up the old
	// file.
	Error err;
	DirAccess *alt = DirAccess::open(p_path, &err);
	if (!alt) {
		return err;
	}
	if (d) {
		memdelete(d);
	}
	d = alt;
	dir_open = true;
	return OK;
}

// Having a handle isn't enough, because the constructor already creates one; dir_open records that
// open or change_dir has succeeded.
bool _Directory::is_open() const {
	return d && dir_open;
}

Error _Directory::list_dir_begin(bool p_skip_navigational, bool p_skip_hidden) {
	ERR_FAIL_COND_V_MSG(!is_open(), ERR_UNCONFIGURED, "Directory must be opened before use.");
	// The filters are just stored here and applied in get_next. They stay in force until the next
	// call to this method.
	_list_skip_navigational = p_skip_navigational;
	_list_skip_hidden = p_skip_hidden;
	return d->list_dir_begin();
}

String _Directory::get_next() {
	ERR_FAIL_COND_V_MSG(!is_open(), "", "Directory must be opened before use.");

	String next = d->get_next();
	// The empty name is tested first because it marks the end and must stop the loop.
	// current_is_hidden describes the entry fetched last, so it is asked again after each
	// get_next. With both filters on, the entries ".", "..", a hidden file and "a.txt" give
	// "a.txt" at the first call.
	while (next != "" && ((_list_skip_navigational && (next == "." || next == "..")) || (_list_skip_hidden && d->current_is_hidden()))) {
		next = d->get_next();
	}
	return next;
}

// Refers to the entry returned by the latest get_next, so call it before moving on to the next
// one.
bool _Directory::current_is_dir() const {
	ERR_FAIL_COND_V_MSG(!is_open(), false, "Directory must be opened before use.");
	return d->current_is_dir();
}

void _Directory::list_dir_end() {
	ERR_FAIL_COND_MSG(!is_open(), "Directory must be opened before use.");
	d->list_dir_end();
}

int _Directory::get_drive_count() {
	ERR_FAIL_COND_V_MSG(!is_open(), 0, "Directory must be opened before use.");
	return d->get_drive_count();
}

String _Directory::get_drive(int p_drive) {
	ERR_FAIL_COND_V_MSG(!is_open(), "", "Directory must be opened before use.");
	return d->get_drive(p_drive);
}

int _Directory::get_current_drive() {
	ERR_FAIL_COND_V_MSG(!is_open(), 0, "Directory must be opened before use.");
	return d->get_current_drive();
}

// Needs a handle but not an earlier open, so on a new object it can take the place of open,
// starting from the resources area. A failure leaves dir_open as it was.
Error _Directory::change_dir(String p_dir) {
	ERR_FAIL_COND_V_MSG(!d, ERR_UNCONFIGURED, "Directory is not configured properly.");
	Error err = d->change_dir(p_dir);
	if (err != OK) {
		return err;
	}
	dir_open = true;
	return OK;
}

String _Directory::get_current_dir() {
	ERR_FAIL_COND_V_MSG(!is_open(), "", "Directory must be opened before use.");
	return d->get_current_dir();
}

Error _Directory::make_dir(String p_dir) {
	ERR_FAIL_COND_V_MSG(!d, ERR_UNCONFIGURED, "Directory is not configured properly.");
	if (!p_dir.is_rel_path()) {
		DirAccessRef da = DirAccess::create_for_path(p_dir);
		ERR_FAIL_COND_V(!da, ERR_CANT_CREATE);
		return da->make_dir(p_dir);
	}
	return d->make_dir(p_dir);
}

// Same routing as make_dir, with the recursive call at the end. Relative paths are left to the
// current handle.
Error _Directory::make_dir_recursive(String p_dir) {
	ERR_FAIL_COND_V_MSG(!d, ERR_UNCONFIGURED, "Directory is not configured properly.");
	if (!p_dir.is_rel_path()) {
		DirAccessRef da = DirAccess::create_for_path(p_dir);
		ERR_FAIL_COND_V(!da, ERR_CANT_CREATE);
		return da->make_dir_recursive(p_dir);
	}
	return d->make_dir_recursive(p_dir);
}

bool _Directory::file_exists(String p_file) {
	ERR_FAIL_COND_V_MSG(!d, false, "Directory is not configured properly.");
	if (!p_file.is_rel_path()) {
		// Absolute paths go to FileAccess, so packed files are found as well and the current
		// directory plays no part.
		return FileAccess::exists(p_file);
	}
	return d->file_exists(p_file);
}

// Here a path that can't get a handle counts as a missing directory, after an error message.
bool _Directory::dir_exists(String p_dir) {
	ERR_FAIL_COND_V_MSG(!d, false, "Directory is not configured properly.");
	if (!p_dir.is_rel_path()) {
		DirAccessRef da = DirAccess::create_for_path(p_dir);
		ERR_FAIL_COND_V(!da, false);
		return da->dir_exists(p_dir);
	}
	return d->dir_exists(p_dir);
}

uint64_t _Directory::get_space_left() {
	ERR_FAIL_COND_V_MSG(!d, 0, "Directory must be opened before use.");
	return d->get_space_left();
}

// Both paths go to the current handle, with no temporary one for absolute paths. The permissions
// argument keeps its default of -1.
Error _Directory::copy(String p_from, String p_to) {
	ERR_FAIL_COND_V_MSG(!is_open(), ERR_UNCONFIGURED, "Directory must be opened before use.");
	return d->copy(p_from, p_to);
}

Error _Directory::rename(String p_from, String p_to) {
	ERR_FAIL_COND_V_MSG(!is_open(), ERR_UNCONFIGURED, "Directory must be opened before use.");
	// The source path alone decides which handle is used, and p_to is passed to that same handle.
	if (!p_from.is_rel_path()) {
		DirAccessRef da = DirAccess::create_for_path(p_from);
		ERR_FAIL_COND_V(!da, ERR_CANT_CREATE);
		return da->rename(p_from, p_to);
	}
	return d->rename(p_from, p_to);
}

// Requires an open directory even for an absolute path, which is then handled by a temporary
// handle.
Error _Directory::remove(String p_name) {
	ERR_FAIL_COND_V_MSG(!is_open(), ERR_UNCONFIGURED, "Directory must be opened before use.");
	if (!p_name.is_rel_path()) {
		DirAccessRef da = DirAccess::create_for_path(p_name);
		ERR_FAIL_COND_V(!da, ERR_CANT_CREATE);
		return da->remove(p_name);
	}
	return d->remove(p_name);
}

void _Directory::_bind_methods() {
	ClassDB::bind_method(D_METHOD("open", "path"), &_Directory::open);
	// Both filters are off by default, so a script that passes nothing gets "." and ".." whenever
	// the handle lists them.
	ClassDB::bind_method(D_METHOD("list_dir_begin", "skip_navigational", "skip_hidden"), &_Directory::list_dir_begin, DEFVAL(false), DEFVAL(false));
	ClassDB::bind_method(D_METHOD("get_next"), &_Directory::get_next);
	ClassDB::bind_method(D_METHOD("current_is_dir"), &_Directory::current_is_dir);
	ClassDB::bind_method(D_METHOD("list_dir_end"), &_Directory::list_dir_end);
	ClassDB::bind_method(D_METHOD("get_drive_count"), &_Directory::get_drive_count);
	ClassDB::bind_method(D_METHOD("get_drive", "idx"), &_Directory::get_drive);
	ClassDB::bind_method(D_METHOD("get_current_drive"), &_Directory::get_current_drive);
	ClassDB::bind_method(D_METHOD("change_dir", "todir"), &_Directory::change_dir);
	ClassDB::bind_method(D_METHOD("get_current_dir"), &_Directory::get_current_dir);
	ClassDB::bind_method(D_METHOD("make_dir", "path"), &_Directory::make_dir);
	ClassDB::bind_method(D_METHOD("make_dir_recursive", "path"), &_Directory::make_dir_recursive);
	ClassDB::bind_method(D_METHOD("file_exists", "path"), &_Directory::file_exists);
	ClassDB::bind_method(D_METHOD("dir_exists", "path"), &_Directory::dir_exists);
	ClassDB::bind_method(D_METHOD("get_space_left"), &_Directory::get_space_left);
	ClassDB::bind_method(D_METHOD("copy", "from", "to"), &_Directory::copy);
	ClassDB::bind_method(D_METHOD("rename", "from", "to"), &_Directory::rename);
	ClassDB::bind_method(D_METHOD("remove", "path"), &_Directory::remove);
}

_Directory::_Directory() {
	// Gives the object a handle before any open, which is what lets make_dir, file_exists and
	// similar calls work at once. It is null if no factory is installed for this area, hence the
	// checks on d in those methods.
	d = DirAccess::create(DirAccess::ACCESS_RESOURCES);
}

_Directory::~_Directory() {
	if (d) {
		memdelete(d);
	}
}
