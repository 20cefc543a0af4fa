#pragma once

// ProjectSettings: the process-wide store of the project's configuration.
//
// A flat map from "section/group/name" keys to values, loaded at start-up from the
// project file ("project.orvane" as text, "project.binary" as the binary twin,
// either on disk or inside a pack), extended with defaults by whoever first asks
// for a key (GLOBAL_DEF) and saved back on request. Settings defined by the engine
// ("built-in") get orders below 65536 in the order they were first defined, so
// listings show them first and stably; settings added by the project follow.
//
// A key followed by "." and a feature tag ("display/window/size/width.pc") is an
// override: when the running platform has that feature, reads of the base key
// return the override's value while the base key keeps its own.
//
// Every read and write takes the store's mutex, so worker threads may read
// settings while the main thread runs.

#include "core/map.h"
#include "core/object.h"
#include "core/set.h"

#include <mutex>

class ProjectSettings : public Object {
	OVCLASS(ProjectSettings, Object);

	// Recursive: a set may read other settings (feature overrides) while held.
	mutable std::recursive_mutex mutex;

public:
	typedef Map<String, Variant> CustomMap;

	enum {
		// Orders at or above this are project (non built-in) settings.
		NO_BUILTIN_ORDER_BASE = 1 << 16
	};

	static const int CONFIG_VERSION = 4;

protected:
	struct VariantContainer {
		int order = 0;
		Variant variant;
		Variant initial;
		bool hide_from_editor = false;
		bool overridden = false;
		bool restart_if_changed = false;
		VariantContainer() {}
		VariantContainer(const Variant &p_variant, int p_order) :
			order(p_order),
			variant(p_variant) {}
	};

	int last_order = NO_BUILTIN_ORDER_BASE;
	int last_builtin_order = 0;
	Map<StringName, VariantContainer> props;
	String resource_path;
	Map<StringName, PropertyInfo> custom_prop_info;
	bool disable_feature_overrides = false;
	bool using_datapack = false;

	Set<String> custom_features;
	Map<StringName, StringName> feature_overrides;

	bool _set(const StringName &p_name, const Variant &p_value);
	bool _get(const StringName &p_name, Variant &r_ret) const;
	void _get_property_list(List<PropertyInfo> *p_list) const;

	static ProjectSettings *singleton;

	Error _load_settings_text(const String &p_path);
	Error _load_settings_binary(const String &p_path);
	Error _load_settings_text_or_binary(const String &p_text_path, const String &p_bin_path);

	Error _save_settings_text(const String &p_file, const Map<String, List<String>> &props, const CustomMap &p_custom = CustomMap(), const String &p_custom_features = String());
	Error _save_settings_binary(const String &p_file, const Map<String, List<String>> &props, const CustomMap &p_custom = CustomMap(), const String &p_custom_features = String());

	void _convert_to_last_version(int p_from_version);

	bool _load_resource_pack(const String &p_pack);

	void _add_property_info_bind(const Dictionary &p_info);

	Error _save_custom_bnd(const String &p_file);

	static bool remote_filesystem_active;

	Error _setup(const String &p_path, const String &p_main_pack, bool p_upwards = false);

	// The project file of one folder (text, else binary), then its override file.
	Error _load_project_in(const String &p_folder, const String &p_override_path);

protected:
	static void _bind_methods();

public:
	void set_setting(const String &p_setting, const Variant &p_value);
	Variant get_setting(const String &p_setting) const;

	bool has_setting(String p_var) const;
	String localize_path(const String &p_path) const;
	String globalize_path(const String &p_path) const;

	void set_initial_value(const String &p_name, const Variant &p_value);
	void set_restart_if_changed(const String &p_name, bool p_restart);
	bool property_can_revert(const String &p_name);
	Variant property_get_revert(const String &p_name);

	String get_resource_path() const;

	static ProjectSettings *get_singleton();

	void clear(const String &p_name);
	int get_order(const String &p_name) const;
	void set_order(const String &p_name, int p_order);
	void set_builtin_order(const String &p_name);

	Error setup(const String &p_path, const String &p_main_pack, bool p_upwards = false);

	Error save_custom(const String &p_path = "", const CustomMap &p_custom = CustomMap(), const Vector<String> &p_custom_features = Vector<String>(), bool p_merge_with_current = true);
	Error save();
	void set_custom_property_info(const String &p_prop, const PropertyInfo &p_info);
	const Map<StringName, PropertyInfo> &get_custom_property_info() const;

	void set_disable_feature_overrides(bool p_disable);

	bool is_using_datapack() const;
	bool has_custom_feature(const String &p_feature) const;

	// Loads a settings text file over the current settings (the override file).
	Error load_settings_text(const String &p_path) { return _load_settings_text(p_path); }

	// Told by start-up when "res://" is served by a remote file server.
	static void set_remote_filesystem_active(bool p_active);

	ProjectSettings();
	~ProjectSettings() override;
};

// The core settings defined at start-up (network limits and certificates).
void register_core_settings();

// Registers p_var with its default (unless already set) and returns its value.
Variant _GLOBAL_DEF(const String &p_var, const Variant &p_default, bool p_restart_if_changed = false);
#define GLOBAL_DEF(m_var, m_value) _GLOBAL_DEF(m_var, m_value)
#define GLOBAL_DEF_RST(m_var, m_value) _GLOBAL_DEF(m_var, m_value, true)
#define GLOBAL_GET(m_var) ProjectSettings::get_singleton()->get(m_var)
