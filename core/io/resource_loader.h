#pragma once

// The loading front end: a registry of format loaders consulted in order, path
// remapping (translation remaps, path remaps, ".remap" files), interactive
// (staged) loading and the loading map that stops a load from re-entering the
// path it is loading. A load of a path that another thread is already loading
// waits for that load and shares its result.

#include "core/list.h"
#include "core/resource.h"

class ResourceInteractiveLoader : public Reference {
	OVCLASS(ResourceInteractiveLoader, Reference);
	friend class ResourceLoader;

	String path_loading;
	uint64_t path_loading_thread = 0;

protected:
	static void _bind_methods();

public:
	virtual void set_local_path(const String &p_local_path) = 0;
	virtual Ref<Resource> get_resource() = 0;
	virtual Error poll() = 0;
	virtual int get_stage() const = 0;
	virtual int get_stage_count() const = 0;
	virtual void set_translation_remapped(bool p_remapped) = 0;
	virtual Error wait();

	ResourceInteractiveLoader() {}
	~ResourceInteractiveLoader();
};

// Wraps a resource that is already loaded (a cache hit, or a format without
// staged loading).
class ResourceInteractiveLoaderDefault : public ResourceInteractiveLoader {
	OVCLASS(ResourceInteractiveLoaderDefault, ResourceInteractiveLoader);

public:
	Ref<Resource> resource;

	void set_local_path(const String &) override {}
	Ref<Resource> get_resource() override { return resource; }
	Error poll() override { return ERR_FILE_EOF; }
	int get_stage() const override { return 1; }
	int get_stage_count() const override { return 1; }
	void set_translation_remapped(bool p_remapped) override { resource->set_as_translation_remapped(p_remapped); }
};

class ResourceFormatLoader : public Reference {
	OVCLASS(ResourceFormatLoader, Reference);

protected:
	static void _bind_methods();
	bool _script_has(const StringName &p_method) const;

public:
	virtual Ref<ResourceInteractiveLoader> load_interactive(const String &p_path, const String &p_original_path = "", Error *r_error = nullptr);
	virtual Ref<Resource> load(const String &p_path, const String &p_original_path = "", Error *r_error = nullptr);
	virtual bool exists(const String &p_path) const;
	virtual void get_recognized_extensions(List<String> *p_extensions) const;
	virtual void get_recognized_extensions_for_type(const String &p_type, List<String> *p_extensions) const;
	virtual bool recognize_path(const String &p_path, const String &p_for_type = String()) const;
	virtual bool handles_type(const String &p_type) const;
	virtual String get_resource_type(const String &p_path) const;
	virtual void get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types = false);
	virtual Error rename_dependencies(const String &p_path, const Map<String, String> &p_map);
	virtual bool is_import_valid(const String &) const { return true; }
	virtual bool is_imported(const String &) const { return false; }
	virtual int get_import_order(const String &) const { return 0; }
	virtual String get_import_group_file(const String &) const { return String(); }

	virtual ~ResourceFormatLoader() {}
};

class ResourceLoader {
	enum { MAX_LOADERS = 64 };

	static Ref<ResourceFormatLoader> loader[MAX_LOADERS];
	static int loader_count;
	static bool abort_on_missing_resource;
	static HashMap<String, Vector<String>> translation_remaps;
	static HashMap<String, String> path_remaps;

	friend class ResourceFormatImporter;
	friend class ResourceInteractiveLoader;

	static Ref<Resource> _load(const String &p_path, const String &p_original_path, const String &p_type_hint, bool p_no_cache, Error *r_error);

	// Registers (p_path, this thread) as loading. Another thread loading the same
	// path is waited for first; false when this thread (or a chain of threads
	// waiting on each other) is already loading it.
	static bool _add_to_loading_map(const String &p_path, uint64_t p_thread);
	static void _remove_from_loading_map(const String &p_path, uint64_t p_thread);

public:
	typedef void (*DependencyErrorNotify)(void *p_ud, const String &p_loading, const String &p_which, const String &p_type);
	typedef String (*LocaleFunc)();

	static DependencyErrorNotify dep_err_notify;
	static void *dep_err_notify_ud;
	// The locale translation remaps choose by; the OS locale when not set.
	static LocaleFunc locale_func;

	static Ref<ResourceInteractiveLoader> load_interactive(const String &p_path, const String &p_type_hint = "", bool p_no_cache = false, Error *r_error = nullptr);
	static Ref<Resource> load(const String &p_path, const String &p_type_hint = "", bool p_no_cache = false, Error *r_error = nullptr);
	static bool exists(const String &p_path, const String &p_type_hint = "");

	static void get_recognized_extensions_for_type(const String &p_type, List<String> *p_extensions);
	static void add_resource_format_loader(Ref<ResourceFormatLoader> p_format_loader, bool p_at_front = false);
	static void remove_resource_format_loader(Ref<ResourceFormatLoader> p_format_loader);
	static String get_resource_type(const String &p_path);
	static void get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types = false);
	static Error rename_dependencies(const String &p_path, const Map<String, String> &p_map);

	static void set_abort_on_missing_resources(bool p_abort) { abort_on_missing_resource = p_abort; }
	static bool get_abort_on_missing_resources() { return abort_on_missing_resource; }

	static String _path_remap(const String &p_path, bool *r_translation_remapped = nullptr);
	static String path_remap(const String &p_path) { return _path_remap(p_path); }
	static String localize(const String &p_path);

	static void reload_translation_remaps();
	static void load_translation_remaps();
	static void clear_translation_remaps();
	static void load_path_remaps();
	static void clear_path_remaps();

	static void add_translation_remap(const String &p_path, const Vector<String> &p_targets) { translation_remaps[p_path] = p_targets; }
	static void add_path_remap(const String &p_from, const String &p_to) { path_remaps[p_from] = p_to; }

	// Drops every registered loader (shutdown and tests).
	static void clear_loaders();
	static int get_loader_count() { return loader_count; }
};
