/*
 * Declares the saver interface and the static registry that drives it. For each registered saver,
 * ResourceSaver::save() calls recognize(), then get_recognized_extensions(), and only on a match
 * the saver's own save().
 */
#pragma once

// The saving front end: a registry of format savers, tried in order until one
// that recognises the resource and the target's extension succeeds.

#include "core/list.h"
#include "core/resource.h"

class ResourceFormatSaver : public Reference {
	OVCLASS(ResourceFormatSaver, Reference);

protected:
	static void _bind_methods();

public:
	virtual Error save(const String &p_path, const Ref<Resource> &p_resource, uint32_t p_flags = 0);
	virtual bool recognize(const Ref<Resource> &p_resource) const;
	virtual void get_recognized_extensions(const Ref<Resource> &p_resource, List<String> *p_extensions) const;

	virtual ~ResourceFormatSaver() {}
};

class ResourceSaver {
	enum { MAX_SAVERS = 64 };

	// Slots 0 to saver_count - 1 hold the registered savers without gaps.
	static Ref<ResourceFormatSaver> saver[MAX_SAVERS];
	static int saver_count;

public:
	// Single bits, combined with |. _ResourceSaver::SaverFlags repeats these values for scripts
	// and passes them on unconverted, so both enums must stay equal.
	enum SaverFlags {
		FLAG_RELATIVE_PATHS = 1,
		FLAG_BUNDLE_RESOURCES = 2,
		FLAG_CHANGE_PATH = 4,
		FLAG_OMIT_EDITOR_PROPERTIES = 8,
		FLAG_SAVE_BIG_ENDIAN = 16,
		FLAG_COMPRESS = 32,
		FLAG_REPLACE_SUBRESOURCE_PATHS = 64,
	};

	static Error save(const String &p_path, const Ref<Resource> &p_resource, uint32_t p_flags = 0);
	static void get_recognized_extensions(const Ref<Resource> &p_resource, List<String> *p_extensions);
	static void add_resource_format_saver(Ref<ResourceFormatSaver> p_format_saver, bool p_at_front = false);
	static void remove_resource_format_saver(Ref<ResourceFormatSaver> p_format_saver);
	static void clear_savers();
};
