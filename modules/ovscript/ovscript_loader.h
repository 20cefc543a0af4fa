/*
 * Declares the two format handlers that connect script files to the engine's resource system, one
 * for reading and one for writing; neither holds any state of its own.
 */
#pragma once

// Resource loader and saver for script files: source text ".ov", compiled token
// streams ".ovc" and encrypted compiled token streams ".ove".

#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"

// Accepts all three file kinds and presents each of them as the same resource type, so users of a
// script need not know which form was on disk.
class ResourceFormatLoaderOVScript : public ResourceFormatLoader {
	OVCLASS(ResourceFormatLoaderOVScript, ResourceFormatLoader);

public:
	Ref<Resource> load(const String &p_path, const String &p_original_path = "", Error *r_error = nullptr) override;
	void get_recognized_extensions(List<String> *p_extensions) const override;
	bool handles_type(const String &p_type) const override;
	String get_resource_type(const String &p_path) const override;
	void get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types = false) override;
};

// Covers the source form only, so a script loaded from a compiled file is not written back as one.
class ResourceFormatSaverOVScript : public ResourceFormatSaver {
	OVCLASS(ResourceFormatSaverOVScript, ResourceFormatSaver);

public:
	Error save(const String &p_path, const Ref<Resource> &p_resource, uint32_t p_flags = 0) override;
	bool recognize(const Ref<Resource> &p_resource) const override;
	void get_recognized_extensions(const Ref<Resource> &p_resource, List<String> *p_extensions) const override;
};
