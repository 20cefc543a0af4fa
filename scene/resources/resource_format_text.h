/*
 * Splits loading and saving of the text format between stateless fronts and stateful workers.
 * ResourceFormatLoaderText and ResourceFormatSaverText have no data beyond a static singleton
 * pointer; they answer the engine's calls about paths, types and extensions.
 * ResourceInteractiveLoaderText and ResourceFormatSaverTextInstance hold the file pointer, paths
 * and resource maps of a job. Loading advances in steps through poll() and hands over its result
 * through get_resource(), while saving is one save() call.
 */
#pragma once

// The text form of resources (".tres") and packed scenes (".tscn"): a header
// tag, external references, internal sub-resources, then either the main
// resource's properties or the scene's node, connection and editable tags. Values
// use the engine's text value syntax plus ExtResource( n ) and SubResource( n ).

#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/os/file_access.h"
#include "core/variant_parser.h"
#include "scene/resources/packed_scene.h"

class ResourceInteractiveLoaderText : public ResourceInteractiveLoader {
	OVCLASS(ResourceInteractiveLoaderText, ResourceInteractiveLoader);

	bool translation_remapped = false;
	String local_path;
	String res_path;
	String error_text;

	FileAccess *f = nullptr;

	VariantParser::StreamFile stream;

	struct ExtResource {
		String path;
		String type;
	};

	bool is_scene = false;
	String res_type;

	bool ignore_resource_parsing = false;

	// Keyed by number rather than indexed like an array, so the ids may have gaps: ids 1 and 7
	// take two entries, not eight.
	Map<int, ExtResource> ext_resources;

	int resources_total = 0;
	int resource_current = 0;
	String resource_type;

	VariantParser::Tag next_tag;

	// Mutable so that const methods can update it too. get_error_line() returns it unchanged, so
	// it reads 0 until something sets it.
	mutable int lines = 0;

	Map<String, String> remaps;

	// Plain function pointers can't carry an object, so these two static wrappers get it as p_self
	// and forward to the member of the same purpose. The cast adjusts nothing: p_self must have
	// been made from a ResourceInteractiveLoaderText pointer, not from a pointer to one of its
	// bases.
	static Error _parse_sub_resources(void *p_self, VariantParser::Stream *p_stream, Variant &r_res, int &line, String &r_err_str) { return reinterpret_cast<ResourceInteractiveLoaderText *>(p_self)->_parse_sub_resource(p_stream, r_res, line, r_err_str); }
	static Error _parse_ext_resources(void *p_self, VariantParser::Stream *p_stream, Variant &r_res, int &line, String &r_err_str) { return reinterpret_cast<ResourceInteractiveLoaderText *>(p_self)->_parse_ext_resource(p_stream, r_res, line, r_err_str); }

	Error _parse_sub_resource(VariantParser::Stream *p_stream, Variant &r_res, int &line, String &r_err_str);
	Error _parse_ext_resource(VariantParser::Stream *p_stream, Variant &r_res, int &line, String &r_err_str);

	// Creates an object of p_type for a resource slot: refused (with the file's
	// error set) before any object exists when the class is missing or is not a
	// resource.
	Ref<Resource> _create_resource(const String &p_type);
	String _absolute(const String &p_path) const;

	VariantParser::ResourceParser rp;

	// Lets the format loader reach private state directly, such as res_path, which has no public
	// setter.
	friend class ResourceFormatLoaderText;

	// These are counted references, so a resource in the list stays alive at least until it is
	// removed or the loader goes away.
	List<RES> resource_cache;
	Error error = OK;

	RES resource;
	Ref<PackedScene> packed_scene;

	void _printerr();
	Error _set_error(Error p_error, const String &p_text);
	Error _parse_node_tags();

public:
	void set_local_path(const String &p_local_path) override;
	Ref<Resource> get_resource() override;
	Error poll() override;
	int get_stage() const override;
	int get_stage_count() const override;
	void set_translation_remapped(bool p_remapped) override;

	void open(FileAccess *p_f, bool p_skip_first_tag = false);
	String recognize(FileAccess *p_f);
	void get_dependencies(FileAccess *p_f, List<String> *p_dependencies, bool p_add_types);
	Error rename_dependencies(FileAccess *p_f, const String &p_path, const Map<String, String> &p_map);

	// The last error's text, as reported ("" while there is none).
	String get_error_text() const { return error_text; }
	int get_error_line() const { return lines; }

	ResourceInteractiveLoaderText();
	// Passes the read-ahead choice on to stream; the other members take their in-class defaults.
	// Being explicit, it keeps a bare bool from converting silently into a loader.
	explicit ResourceInteractiveLoaderText(bool p_readahead) :
		stream(p_readahead) {}
	~ResourceInteractiveLoaderText();
};

class ResourceFormatLoaderText : public ResourceFormatLoader {
	OVCLASS(ResourceFormatLoaderText, ResourceFormatLoader);

public:
	static ResourceFormatLoaderText *singleton;

	Ref<ResourceInteractiveLoader> load_interactive(const String &p_path, const String &p_original_path = "", Error *r_error = nullptr) override;
	void get_recognized_extensions_for_type(const String &p_type, List<String> *p_extensions) const override;
	void get_recognized_extensions(List<String> *p_extensions) const override;
	bool handles_type(const String &p_type) const override;
	String get_resource_type(const String &p_path) const override;
	void get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types = false) override;
	Error rename_dependencies(const String &p_path, const Map<String, String> &p_map) override;

	// The latest instance built takes over the singleton pointer, so a second one would replace
	// the first.
	ResourceFormatLoaderText() { singleton = this; }
};

class ResourceFormatSaverTextInstance {
	String local_path;

	Ref<PackedScene> packed_scene;

	bool takeover_paths = false;
	bool relative_paths = false;
	bool bundle_resources = false;
	bool skip_editor = false;
	FileAccess *f = nullptr;

	struct NonPersistentKey {
		RES base;
		StringName property;
		// Orders by base first and by property only when the bases are equal, as the map needs a
		// consistent strict order. Two properties of one resource are thus separate keys, and so
		// is the same property on two resources.
		bool operator<(const NonPersistentKey &p_key) const { return base == p_key.base ? property < p_key.property : base < p_key.base; }
	};

	Map<NonPersistentKey, RES> non_persistent_map;

	// The set holds a resource at most once, sorted by key; the list after it keeps insertion
	// order, which the set would lose.
	Set<RES> resource_set;
	List<RES> saved_resources;
	Map<RES, int> external_resources;
	Map<RES, int> internal_resources;

	void _find_resources(const Variant &p_variant, bool p_main = false, int p_depth = 0);

	// Static so that it can serve as a plain callback, with ud as the untyped user pointer.
	static String _write_resources(void *ud, const Variant &p_resource);
	String _write_resource(const RES &res);

public:
	Error save(const String &p_path, const RES &p_resource, uint32_t p_flags = 0);
};

class ResourceFormatSaverText : public ResourceFormatSaver {
	OVCLASS(ResourceFormatSaverText, ResourceFormatSaver);

public:
	static ResourceFormatSaverText *singleton;
	Error save(const String &p_path, const RES &p_resource, uint32_t p_flags = 0) override;
	bool recognize(const RES &p_resource) const override;
	void get_recognized_extensions(const RES &p_resource, List<String> *p_extensions) const override;

	ResourceFormatSaverText() { singleton = this; }
};
