/*
 * Implements the platform-independent part of folder access: picking a handle for a path,
 * translating prefixed paths, and building larger operations out of primitives such as change_dir,
 * make_dir and remove. Handles come from a table of factory functions indexed by access type, and
 * the type stored in each handle decides how its paths are mapped. Handles carry a current folder
 * that the operations here read or move, and whoever obtains one from open or create must free it
 * with memdelete.
 */
#include "core/os/dir_access.h"

#include "core/list.h"
#include "core/os/file_access.h"
#include "core/os/os.h"
#include "core/project_settings.h"

// One factory per access type; while a slot is null, create returns null for that type.
DirAccess::CreateFunc DirAccess::create_func[ACCESS_MAX] = { nullptr, nullptr, nullptr };

String DirAccess::_get_root_path() const {
	switch (_access_type) {
		case ACCESS_RESOURCES:
			return ProjectSettings::get_singleton() ? ProjectSettings::get_singleton()->get_resource_path() : String();
		case ACCESS_USERDATA:
			return OS::get_singleton() ? OS::get_singleton()->get_user_data_dir() : String();
		default:
			return "";
	}
}

String DirAccess::_get_root_string() const {
	switch (_access_type) {
		case ACCESS_RESOURCES:
			return "res://";
		case ACCESS_USERDATA:
			return "user://";
		default:
			return "";
	}
}

// Both sides are lowercased, so case does not matter. With drives "C:" and "D:", the folder
// "d:/work" gives 1. No match gives 0, the same as the first drive.
int DirAccess::get_current_drive() {
	String path = get_current_dir().to_lower();
	for (int i = 0; i < get_drive_count(); i++) {
		String d = get_drive(i).to_lower();
		if (path.begins_with(d)) {
			return i;
		}
	}
	return 0;
}

// Tests by entering the folder with a temporary handle, so a folder that cannot be entered also
// counts as absent.
bool DirAccess::exists(String p_dir) {
	DirAccess *da = DirAccess::create_for_path(p_dir);
	if (!da) {
		return false;
	}
	bool valid = da->change_dir(p_dir) == OK;
	memdelete(da);
	return valid;
}

// Empties the handle's current folder but leaves the folder itself. The first error stops the
// work, and whatever was already removed stays removed.
static Error _erase_recursive(DirAccess *da) {
	List<String> dirs;
	List<String> files;

	// Names are gathered in full before anything is deleted, because the recursion below starts
	// listings on this same handle. Skipping "." and ".." keeps it from re-entering itself or
	// climbing to the parent.
	da->list_dir_begin();
	String n = da->get_next();
	while (n != String()) {
		if (n != "." && n != "..") {
			if (da->current_is_dir()) {
				dirs.push_back(n);
			} else {
				files.push_back(n);
			}
		}
		n = da->get_next();
	}
	da->list_dir_end();

	for (List<String>::Element *E = dirs.front(); E; E = E->next()) {
		Error err = da->change_dir(E->get());
		if (err != OK) {
			return err;
		}
		err = _erase_recursive(da);
		if (err) {
			// Each level steps back up after a failure below it, so the error travels out while
			// the handle returns towards its starting folder.
			da->change_dir("..");
			return err;
		}
		err = da->change_dir("..");
		if (err) {
			return err;
		}
		err = da->remove(da->get_current_dir().plus_file(E->get()));
		if (err) {
			return err;
		}
	}

	for (List<String>::Element *E = files.front(); E; E = E->next()) {
		Error err = da->remove(da->get_current_dir().plus_file(E->get()));
		if (err) {
			return err;
		}
	}
	return OK;
}

Error DirAccess::erase_contents_recursive() {
	return _erase_recursive(this);
}

Error DirAccess::make_dir_recursive(String p_dir) {
	if (p_dir.length() < 1) {
		return OK;
	}

	String full_dir;
	if (p_dir.is_rel_path()) {
		full_dir = get_current_dir().plus_file(p_dir);
	} else {
		full_dir = p_dir;
	}
	full_dir = full_dir.replace("\\", "/");

	String base;
	if (full_dir.begins_with("res://")) {
		base = "res://";
	} else if (full_dir.begins_with("user://")) {
		base = "user://";
	} else if (full_dir.begins_with("/")) {
		base = "/";
	} else if (full_dir.find(":/") != -1) {
		base = full_dir.substr(0, full_dir.find(":/") + 2);
	} else {
		ERR_FAIL_V(ERR_INVALID_PARAMETER);
	}

	full_dir = full_dir.replace_first(base, "").simplify_path();
	Vector<String> subdirs = full_dir.split("/");

	String curpath = base;
	for (int i = 0; i < subdirs.size(); i++) {
		curpath = curpath.plus_file(subdirs[i]);
		Error err = make_dir(curpath);
		if (err != OK && err != ERR_ALREADY_EXISTS) {
			ERR_FAIL_V(err);
		}
	}
	return OK;
}

String DirAccess::fix_path(const String &p_path) const {
	switch (_access_type) {
		case ACCESS_RESOURCES: {
			if (ProjectSettings::get_singleton() && p_path.begins_with("res://")) {
				String resource_path = ProjectSettings::get_singleton()->get_resource_path();
				if (resource_path != "") {
					return p_path.replace_first("res:/", resource_path);
				}
				return p_path.replace_first("res://", "");
			}
		} break;
		case ACCESS_USERDATA: {
			if (p_path.begins_with("user://")) {
				String data_dir = OS::get_singleton() ? OS::get_singleton()->get_user_data_dir() : String();
				if (data_dir != "") {
					return p_path.replace_first("user:/", data_dir);
				}
				return p_path.replace_first("user://", "");
			}
		} break;
		case ACCESS_FILESYSTEM:
		case ACCESS_MAX:
			break;
	}
	return p_path;
}

DirAccess *DirAccess::open(const String &p_path, Error *r_error) {
	DirAccess *da = create_for_path(p_path);

	ERR_FAIL_COND_V(!da, NULL);
	Error err = da->change_dir(p_path);
	if (r_error) {
		*r_error = err;
	}
	if (err != OK) {
		memdelete(da);
		return nullptr;
	}
	return da;
}

// Only the prefix decides; relative paths and everything else get a filesystem handle.
DirAccess *DirAccess::create_for_path(const String &p_path) {
	if (p_path.begins_with("res://")) {
		return create(ACCESS_RESOURCES);
	} else if (p_path.begins_with("user://")) {
		return create(ACCESS_USERDATA);
	}
	return create(ACCESS_FILESYSTEM);
}

DirAccess *DirAccess::create(AccessType p_access) {
	ERR_FAIL_INDEX_V(p_access, ACCESS_MAX, nullptr);
	if (!create_func[p_access]) {
		return nullptr;
	}
	DirAccess *da = create_func[p_access]();
	// Must be set before the change_dir below, because _get_root_string chooses the prefix from
	// it.
	da->_access_type = p_access;
	// A fresh handle starts at the area's root.
	if (p_access != ACCESS_FILESYSTEM) {
		da->change_dir(da->_get_root_string());
	}
	return da;
}

DirAccess::CreateFunc DirAccess::get_create_func(AccessType p_access) {
	ERR_FAIL_INDEX_V(p_access, ACCESS_MAX, nullptr);
	return create_func[p_access];
}

String DirAccess::get_full_path(const String &p_path, AccessType p_access) {
	DirAccess *d = DirAccess::create(p_access);
	if (!d) {
		return p_path;
	}
	d->change_dir(p_path);
	String full = d->get_current_dir();
	memdelete(d);
	return full;
}

Error DirAccess::copy(String p_from, String p_to, int p_chmod_flags) {
	// Relative names are relative to this handle's folder, as for every other call.
	if (p_from.is_rel_path()) {
		p_from = get_current_dir().plus_file(p_from);
	}
	if (p_to.is_rel_path()) {
		p_to = get_current_dir().plus_file(p_to);
	}
	Error err;
	FileAccess *fsrc = FileAccess::open(p_from, FileAccess::READ, &err);
	if (err) {
		ERR_PRINT("Failed to open " + p_from);
		return err;
	}

	FileAccess *fdst = FileAccess::open(p_to, FileAccess::WRITE, &err);
	if (err) {
		fsrc->close();
		memdelete(fsrc);
		ERR_PRINT("Failed to open " + p_to);
		return err;
	}

	// Copied in blocks rather than byte by byte; the bytes are the same.
	uint8_t buf[65536];
	while (true) {
		int r = fsrc->get_buffer(buf, sizeof(buf));
		if (r > 0) {
			fdst->store_buffer(buf, r);
		}
		// A short block marks the end. A file of 150000 bytes is read as 65536, 65536 and 18928;
		// one of exactly 65536 needs a second read that returns 0. The cast keeps the comparison
		// signed, so a negative r also ends the loop.
		if (r < (int)sizeof(buf)) {
			break;
		}
	}
	// Flushed before the error check so that buffered data which cannot be written is noticed too.
	fdst->flush();
	if (fdst->get_error() == ERR_FILE_CANT_WRITE) {
		err = ERR_FILE_CANT_WRITE;
	}

	// A value of -1 leaves the permissions alone. Otherwise the target is closed first, so they
	// are applied to a finished file.
	if (err == OK && p_chmod_flags != -1) {
		fdst->close();
		err = FileAccess::set_unix_permissions(p_to, p_chmod_flags);
		// Not all file systems support permissions.
		if (err == ERR_UNAVAILABLE) {
			err = OK;
		}
	}

	memdelete(fsrc);
	memdelete(fdst);
	return err;
}
