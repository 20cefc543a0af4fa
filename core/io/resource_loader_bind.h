#pragma once

// _ResourceLoader and _ResourceSaver: the loader and saver registries as scripts see
// them, through the engine singletons "ResourceLoader" and "ResourceSaver".

#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/pool_vector.h"

class _ResourceLoader : public Object {
	OVCLASS(_ResourceLoader, Object);

protected:
	static void _bind_methods();

public:
	Ref<ResourceInteractiveLoader> load_interactive(const String &p_path, const String &p_type_hint = "");
	RES load(const String &p_path, const String &p_type_hint = "", bool p_no_cache = false);
	PoolStringArray get_recognized_extensions_for_type(const String &p_type);
	void set_abort_on_missing_resources(bool p_abort);
	PoolStringArray get_dependencies(const String &p_path);
	bool has_cached(const String &p_path);
	bool exists(const String &p_path, const String &p_type_hint = "");
	// Kept for old scripts: warns, then answers like has_cached.
	bool has(const String &p_path);
};

class _ResourceSaver : public Object {
	OVCLASS(_ResourceSaver, Object);

protected:
	static void _bind_methods();

public:
	enum SaverFlags : int {
		FLAG_RELATIVE_PATHS = 1,
		FLAG_BUNDLE_RESOURCES = 2,
		FLAG_CHANGE_PATH = 4,
		FLAG_OMIT_EDITOR_PROPERTIES = 8,
		FLAG_SAVE_BIG_ENDIAN = 16,
		FLAG_COMPRESS = 32,
		FLAG_REPLACE_SUBRESOURCE_PATHS = 64,
	};

	Error save(const String &p_path, const RES &p_resource, uint32_t p_flags = 0);
	PoolStringArray get_recognized_extensions(const RES &p_resource);
};

VARIANT_ENUM_CAST(_ResourceSaver::SaverFlags);
