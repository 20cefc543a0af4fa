/*
 * Parses, compares and rewrites node paths held in reference-counted records. The string
 * constructor splits text into names and subnames, _make turns the parts into a record, and copies
 * only add a reference that unref later drops. Operations such as simplify and rel_path_to leave
 * existing records untouched and build new ones from changed parts. A null data pointer is the
 * empty path, so it is tested before the record is read.
 */
#include "core/node_path.h"

#include "core/error_macros.h"
#include "core/os/memory.h"

// XOR ignores order, so "a/b" and "b/a" hash alike and operator== has to tell them apart. Threads
// that race here compute the same value from the same record.
void NodePath::_update_hash_cache() const {
	uint32_t h = data->absolute ? 1 : 0;
	const int pc = data->path.size();
	const StringName *sn = data->path.ptr();
	for (int i = 0; i < pc; i++) {
		h = h ^ sn[i].hash();
	}
	const int spc = data->subpath.size();
	const StringName *ssn = data->subpath.ptr();
	for (int i = 0; i < spc; i++) {
		h = h ^ ssn[i].hash();
	}
	data->hash_cache.store(h, std::memory_order_relaxed);
	// Stored after the hash with release order, so a reader in hash() that sees the flag also sees
	// the value.
	data->hash_cache_valid.store(true, std::memory_order_release);
}

void NodePath::unref() {
	// An old count of 1 marks the last owner. Acquire-release order makes other threads' earlier
	// use of the record happen before the delete.
	if (data && data->refcount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
		memdelete(data);
	}
	data = nullptr;
}

static StringName concatenate(const Vector<StringName> &p_names, const char *p_separator) {
	String joined;
	for (int i = 0; i < p_names.size(); i++) {
		if (i > 0) {
			joined += p_separator;
		}
		joined += String(p_names[i]);
	}
	return joined;
}

// Overwrites data without dropping it, so the caller must hold no record at this point. It
// allocates unconditionally; callers turn away the empty path first.
void NodePath::_make(const Vector<StringName> &p_path, const Vector<StringName> &p_subpath, bool p_absolute, bool p_has_slashes) {
	data = memnew(Data);
	data->refcount.store(1, std::memory_order_relaxed);
	data->path = p_path;
	data->subpath = p_subpath;
	data->absolute = p_absolute;
	data->has_slashes = p_has_slashes;
	data->hash_cache_valid.store(false, std::memory_order_relaxed);
	data->hash_cache.store(0, std::memory_order_relaxed);
	// Computed up front: records are shared between threads and never change after.
	if (p_subpath.size()) {
		data->concatenated_subpath = concatenate(p_subpath, ":");
	}
}

bool NodePath::is_absolute() const {
	return data && data->absolute;
}

int NodePath::get_name_count() const {
	return data ? data->path.size() : 0;
}

StringName NodePath::get_name(int p_idx) const {
	ERR_FAIL_COND_V(!data, StringName());
	ERR_FAIL_INDEX_V(p_idx, data->path.size(), StringName());
	return data->path[p_idx];
}

int NodePath::get_subname_count() const {
	return data ? data->subpath.size() : 0;
}

StringName NodePath::get_subname(int p_idx) const {
	ERR_FAIL_COND_V(!data, StringName());
	ERR_FAIL_INDEX_V(p_idx, data->subpath.size(), StringName());
	return data->subpath[p_idx];
}

Vector<StringName> NodePath::get_names() const {
	return data ? data->path : Vector<StringName>();
}

Vector<StringName> NodePath::get_subnames() const {
	return data ? data->subpath : Vector<StringName>();
}

StringName NodePath::get_concatenated_subnames() const {
	ERR_FAIL_COND_V(!data, StringName());
	return data->concatenated_subpath;
}

NodePath::operator String() const {
	if (!data) {
		return String();
	}
	String ret;
	if (data->absolute) {
		ret = "/";
	}
	for (int i = 0; i < data->path.size(); i++) {
		if (i > 0) {
			ret += "/";
		}
		ret += String(data->path[i]);
	}
	for (int i = 0; i < data->subpath.size(); i++) {
		ret += ":";
		ret += String(data->subpath[i]);
	}
	return ret;
}

bool NodePath::is_empty() const {
	return !data;
}

// has_slashes takes no part, so a path built from names can equal one parsed from text.
bool NodePath::operator==(const NodePath &p_path) const {
	if (data == p_path.data) {
		return true;
	}
	if (!data || !p_path.data) {
		return false;
	}
	if (data->absolute != p_path.data->absolute) {
		return false;
	}
	const int path_size = data->path.size();
	if (path_size != p_path.data->path.size()) {
		return false;
	}
	const int subpath_size = data->subpath.size();
	if (subpath_size != p_path.data->subpath.size()) {
		return false;
	}
	for (int i = 0; i < path_size; i++) {
		if (data->path[i] != p_path.data->path[i]) {
			return false;
		}
	}
	for (int i = 0; i < subpath_size; i++) {
		if (data->subpath[i] != p_path.data->subpath[i]) {
			return false;
		}
	}
	return true;
}

bool NodePath::operator!=(const NodePath &p_path) const {
	return !(*this == p_path);
}

NodePath &NodePath::operator=(const NodePath &p_path) {
	if (this == &p_path || data == p_path.data) {
		return *this;
	}
	unref();
	if (p_path.data) {
		// Relaxed order is enough: p_path's own reference keeps the record alive during the
		// increment.
		p_path.data->refcount.fetch_add(1, std::memory_order_relaxed);
		data = p_path.data;
	}
	return *this;
}

NodePath &NodePath::operator=(NodePath &&p_path) {
	if (this != &p_path) {
		unref();
		data = p_path.data;
		p_path.data = nullptr;
	}
	return *this;
}

NodePath::NodePath(const NodePath &p_path) {
	if (p_path.data) {
		p_path.data->refcount.fetch_add(1, std::memory_order_relaxed);
		data = p_path.data;
	}
}

NodePath::NodePath(const Vector<StringName> &p_path, bool p_absolute) {
	if (p_path.size() == 0) {
		return;
	}
	_make(p_path, Vector<StringName>(), p_absolute, false);
}

NodePath::NodePath(const Vector<StringName> &p_path, const Vector<StringName> &p_subpath, bool p_absolute) {
	if (p_path.size() == 0 && p_subpath.size() == 0) {
		return;
	}
	_make(p_path, p_subpath, p_absolute, false);
}

NodePath::NodePath(const String &p_path) {
	if (p_path.length() == 0) {
		return;
	}

	String path = p_path;
	Vector<StringName> subpath;
	const bool absolute = path[0] == '/';

	const int subpath_pos = path.find_char(':');
	if (subpath_pos != -1) {
		const int len = path.length();
		int from = subpath_pos + 1;
		// Running i up to len closes the last subname like the others: "a:b:c" yields b at i = 3
		// and c at i = 5.
		for (int i = from; i <= len; i++) {
			if (i < len && path[i] != ':') {
				continue;
			}
			if (i == from) {
				if (i == len) {
					break; // a trailing ':' names nothing and is allowed
				}
				// "a::b" ends here with data still null, so a malformed path becomes the empty
				// path.
				ERR_FAIL_MSG("Invalid NodePath '" + p_path + "'.");
			}
			subpath.push_back(path.substr(from, i - from));
			from = i + 1;
		}
		path = path.substr(0, subpath_pos);
	}

	Vector<StringName> names;
	bool has_slashes = false;
	const int len = path.length();
	int from = absolute ? 1 : 0;
	for (int i = from; i <= len; i++) {
		if (i < len && path[i] != '/') {
			continue;
		}
		// The leading '/' does not count, as the scan starts behind it: "/a" leaves this false,
		// "a/b" sets it.
		if (i < len && i > 0) {
			has_slashes = true;
		}
		// Empty pieces are dropped, so "a//b/" gives a and b.
		if (i > from) {
			names.push_back(path.substr(from, i - from));
		}
		from = i + 1;
	}

	// "/" has no names but still gets a record because it is absolute; ":" alone gives the empty
	// path.
	if (names.size() == 0 && !absolute && subpath.size() == 0) {
		return;
	}
	_make(names, subpath, absolute, has_slashes);
}

NodePath::~NodePath() {
	unref();
}

NodePath NodePath::rel_path_to(const NodePath &p_np) const {
	ERR_FAIL_COND_V(!is_absolute(), NodePath());
	ERR_FAIL_COND_V(!p_np.is_absolute(), NodePath());

	const Vector<StringName> src_dirs = get_names();
	const Vector<StringName> dst_dirs = p_np.get_names();
	int common = 0;
	// From "/a/b/c" to "/a/d:x" one name is shared, so two ".." climb past c and b, and the result
	// is "../../d:x".
	while (common < src_dirs.size() && common < dst_dirs.size() && src_dirs[common] == dst_dirs[common]) {
		common++;
	}
	Vector<StringName> relpath;
	for (int i = common; i < src_dirs.size(); i++) {
		relpath.push_back("..");
	}
	for (int i = common; i < dst_dirs.size(); i++) {
		relpath.push_back(dst_dirs[i]);
	}
	if (relpath.size() == 0) {
		// Without this, a path to the same node with no subnames would become the empty path.
		relpath.push_back(".");
	}
	return NodePath(relpath, p_np.get_subnames(), false);
}

NodePath NodePath::get_as_property_path() const {
	if (!data || !data->path.size()) {
		return *this;
	}
	Vector<StringName> new_path = data->subpath;
	// The leading '/' is not carried over: "/a/b:c" also gives ":a/b:c".
	new_path.insert(0, concatenate(data->path, "/"));
	return NodePath(Vector<StringName>(), new_path, false);
}

void NodePath::simplify() {
	if (!data) {
		return;
	}
	Vector<StringName> names = data->path;
	const StringName dot = ".";
	const StringName dot_dot = "..";
	const bool had_names = names.size() > 0;
	// Removals move i back so that new neighbours are compared. In "a/b/../..", i = 2 removes b
	// and "..", i drops to 0, and the increment brings it to 1, where the second ".." cancels a. A
	// leading ".." has nothing to cancel and stays.
	for (int i = 0; i < names.size(); i++) {
		if (names[i] == dot) {
			names.remove(i);
			i--;
		} else if (names[i] == dot_dot && i > 0 && names[i - 1] != dot && names[i - 1] != dot_dot) {
			names.remove(i - 1);
			names.remove(i - 1);
			i -= 2;
		}
	}
	// "a/.." cancels out entirely and becomes "."; a path with only subnames stays without names.
	if (had_names && names.size() == 0) {
		names.push_back(dot);
	}
	// Records are shared: the simplified path gets a record of its own.
	const Vector<StringName> subpath = data->subpath;
	const bool absolute = data->absolute;
	const bool has_slashes = data->has_slashes;
	// May delete the record, so the parts had to be copied out first.
	unref();
	_make(names, subpath, absolute, has_slashes);
}

NodePath NodePath::simplified() const {
	NodePath np = *this;
	np.simplify();
	return np;
}
