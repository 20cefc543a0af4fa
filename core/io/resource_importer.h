/*
 * Declares a format loader that recognizes a path by its import file instead of its extension. It
 * overrides load but not load_interactive, so interactive loading falls back to the base class,
 * which loads everything in one go through load.
 */
#pragma once

// Resources imported from source assets: a file X with a sibling "X.import" is
// loaded from the target that the import file's [remap] section names.

#include "core/io/resource_loader.h"

class ResourceFormatImporter : public ResourceFormatLoader {
	OVCLASS(ResourceFormatImporter, ResourceFormatLoader);

	static ResourceFormatImporter *singleton;

public:
	// Holds the values read from one import file; keys that are absent leave their fields empty.
	struct PathAndType {
		String path;
		String type;
		String importer;
		String group_file;
		Variant metadata;
	};

	// The optional r_valid reports validity apart from the returned error, so callers can ask for
	// it alone.
	Error _get_path_and_type(const String &p_path, PathAndType &r_path_and_type, bool *r_valid = nullptr) const;

	static ResourceFormatImporter *get_singleton() { return singleton; }

	Ref<Resource> load(const String &p_path, const String &p_original_path = "", Error *r_error = nullptr) override;
	void get_recognized_extensions(List<String> *p_extensions) const override;
	void get_recognized_extensions_for_type(const String &p_type, List<String> *p_extensions) const override;
	bool recognize_path(const String &p_path, const String &p_for_type = String()) const override;
	// Any type is accepted, because the real type is known only from the import file.
	bool handles_type(const String &) const override { return true; }
	String get_resource_type(const String &p_path) const override;
	void get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types = false) override;
	bool exists(const String &p_path) const override;
	bool is_import_valid(const String &p_path) const override;
	bool is_imported(const String &p_path) const override { return recognize_path(p_path); }
	String get_import_group_file(const String &p_path) const override;

	ResourceFormatImporter();
	~ResourceFormatImporter();
};
