/*
 * Picks a format saver for a resource and a target path, and lets scripts act as savers.
 * ResourceSaver::save() walks the static saver array from the front and filters by resource, then
 * by extension, before it hands over the write. The base ResourceFormatSaver methods forward to an
 * attached script, so native and scripted savers go through the same calls. Array order is
 * priority, which is why registration and removal keep the other savers in sequence.
 */
#include "core/io/resource_saver.h"

#include "core/io/resource_loader.h"
#include "core/pool_vector.h"
#include "core/script_instance.h"

Ref<ResourceFormatSaver> ResourceSaver::saver[ResourceSaver::MAX_SAVERS];
int ResourceSaver::saver_count = 0;

Error ResourceFormatSaver::save(const String &p_path, const Ref<Resource> &p_resource, uint32_t p_flags) {
	// Without a script that defines the method, the base class reports ERR_METHOD_NOT_FOUND, which
	// save() in the registry treats like any other failed attempt.
	if (get_script_instance() && get_script_instance()->has_method("save")) {
		return Error(int(call("save", p_path, p_resource, p_flags)));
	}
	return ERR_METHOD_NOT_FOUND;
}

bool ResourceFormatSaver::recognize(const Ref<Resource> &p_resource) const {
	if (get_script_instance() && get_script_instance()->has_method("recognize")) {
		// call() isn't const, hence the cast in this const method.
		return const_cast<ResourceFormatSaver *>(this)->call("recognize", p_resource);
	}
	return false;
}

void ResourceFormatSaver::get_recognized_extensions(const Ref<Resource> &p_resource, List<String> *p_extensions) const {
	if (get_script_instance() && get_script_instance()->has_method("get_recognized_extensions")) {
		PoolStringArray exts = const_cast<ResourceFormatSaver *>(this)->call("get_recognized_extensions", p_resource);
		for (int i = 0; i < exts.size(); i++) {
			// Appends without clearing, so one list can collect the extensions of several savers.
			p_extensions->push_back(exts[i]);
		}
	}
}

void ResourceFormatSaver::_bind_methods() {
	// These names must match the strings passed to has_method() and call() above, or a script's
	// implementation would not be found.
	ClassDB::add_virtual_method(get_class_static(), MethodInfo(Variant::INT, "save", PropertyInfo(Variant::STRING, "path"), PropertyInfo(Variant::OBJECT, "resource", PROPERTY_HINT_RESOURCE_TYPE, "Resource"), PropertyInfo(Variant::INT, "flags")));
	ClassDB::add_virtual_method(get_class_static(), MethodInfo(Variant::BOOL, "recognize", PropertyInfo(Variant::OBJECT, "resource", PROPERTY_HINT_RESOURCE_TYPE, "Resource")));
	ClassDB::add_virtual_method(get_class_static(), MethodInfo(Variant::POOL_STRING_ARRAY, "get_recognized_extensions", PropertyInfo(Variant::OBJECT, "resource", PROPERTY_HINT_RESOURCE_TYPE, "Resource")));
}

Error ResourceSaver::save(const String &p_path, const Ref<Resource> &p_resource, uint32_t p_flags) {
	const String extension = p_path.get_extension();
	// Returned unchanged when no saver accepts both the resource and the extension. Otherwise a
	// failure returns the error of the last saver that was tried.
	Error err = ERR_FILE_UNRECOGNIZED;

	for (int i = 0; i < saver_count; i++) {
		if (!saver[i]->recognize(p_resource)) {
			continue;
		}
		List<String> extensions;
		bool recognized = false;
		saver[i]->get_recognized_extensions(p_resource, &extensions);
		for (const List<String>::Element *E = extensions.front(); E; E = E->next()) {
			// The comparison ignores case, so "TRES" in the path matches a saver that lists
			// "tres".
			if (E->get().nocasecmp_to(extension) == 0) {
				recognized = true;
			}
		}
		if (!recognized) {
			continue;
		}

		const String old_path = p_resource->get_path();
		// Lets the saver see the resource under its localized target path while it writes.
		if (p_flags & FLAG_CHANGE_PATH) {
			p_resource->set_path(ResourceLoader::localize(p_path));
		}
		err = saver[i]->save(p_path, p_resource, p_flags);
		if (err == OK) {
			if (p_flags & FLAG_CHANGE_PATH) {
				p_resource->set_path(old_path);
			}
			return OK;
		}
	}
	return err;
}

void ResourceSaver::get_recognized_extensions(const Ref<Resource> &p_resource, List<String> *p_extensions) {
	// recognize() isn't consulted here, so each saver must itself add only extensions that suit
	// the resource.
	for (int i = 0; i < saver_count; i++) {
		saver[i]->get_recognized_extensions(p_resource, p_extensions);
	}
}

void ResourceSaver::add_resource_format_saver(Ref<ResourceFormatSaver> p_format_saver, bool p_at_front) {
	ERR_FAIL_COND(p_format_saver.is_null());
	ERR_FAIL_COND(saver_count >= MAX_SAVERS);
	if (p_at_front) {
		// Shifts from the end so no entry is overwritten before it is moved: [A, B] becomes [A, A,
		// B], then slot 0 takes the new saver.
		for (int i = saver_count; i > 0; i--) {
			saver[i] = saver[i - 1];
		}
		saver[0] = p_format_saver;
		saver_count++;
	} else {
		saver[saver_count++] = p_format_saver;
	}
}

void ResourceSaver::remove_resource_format_saver(Ref<ResourceFormatSaver> p_format_saver) {
	ERR_FAIL_COND(p_format_saver.is_null());
	int i = 0;
	for (; i < saver_count; ++i) {
		if (saver[i] == p_format_saver) {
			break;
		}
	}
	ERR_FAIL_COND(i >= saver_count);
	// Closes the gap in order: removing B from [A, B, C] gives [A, C, C], and the unref below
	// drops the extra reference in the last slot.
	for (int j = i; j < saver_count - 1; j++) {
		saver[j] = saver[j + 1];
	}
	saver[saver_count - 1].unref();
	--saver_count;
}

void ResourceSaver::clear_savers() {
	for (int i = 0; i < saver_count; i++) {
		// Lowering the count alone would leave the static array holding references to the savers.
		saver[i].unref();
	}
	saver_count = 0;
}
