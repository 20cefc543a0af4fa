/*
 * Turns resource paths into loaded resources by asking an ordered list of format loaders. A load
 * makes the path local, claims it in the map of running loads, looks in the cache, applies remaps,
 * tries the loaders and releases the claim. An interactive load passes its claim to the returned
 * object, which releases it on destruction. The map has its own mutex; the loader list and the
 * remap tables have no lock here, so they must not change while another thread loads.
 */
#include "core/io/resource_loader.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "core/os/file_access.h"
#include "core/os/os.h"
#include "core/pool_vector.h"
#include "core/print_string.h"
#include "core/project_settings.h"
#include "core/script_instance.h"
#include "core/variant_parser.h"

// Slots below loader_count are filled without gaps, and their order is the order in which loaders
// are tried.
Ref<ResourceFormatLoader> ResourceLoader::loader[ResourceLoader::MAX_LOADERS];
int ResourceLoader::loader_count = 0;
bool ResourceLoader::abort_on_missing_resource = true;
// Maps a path to entries of the form "path:locale", tried in their listed order.
HashMap<String, Vector<String>> ResourceLoader::translation_remaps;
HashMap<String, String> ResourceLoader::path_remaps;
ResourceLoader::DependencyErrorNotify ResourceLoader::dep_err_notify = nullptr;
void *ResourceLoader::dep_err_notify_ud = nullptr;
ResourceLoader::LocaleFunc ResourceLoader::locale_func = nullptr;

namespace {

uint64_t current_thread() {
	return uint64_t(std::hash<std::thread::id>()(std::this_thread::get_id()));
}

// Loads in progress: path -> the thread loading it. Threads that wait for another
// thread's load record what they wait for, so that two threads that would wait on
// each other fail as a cycle instead of deadlocking.
struct LoadingMap {
	std::mutex mutex;
	std::condition_variable changed;
	std::unordered_map<std::u32string, uint64_t> loading;
	std::unordered_map<uint64_t, std::u32string> waiting_for;
};

LoadingMap &loading_map() {
	// A local static is created on first use, and C++ makes that creation thread-safe, so the map
	// also works during static initialization.
	static LoadingMap map;
	return map;
}

std::u32string key_of(const String &p_path) {
	// Copies the characters into a type that the standard maps can hash. The cast relies on String
	// storing 32-bit characters.
	return std::u32string(reinterpret_cast<const char32_t *>(p_path.ptr()), p_path.length());
}

// True when the thread owning p_path is p_thread or waits, directly or through
// others, for a path p_thread owns.
bool waits_on(LoadingMap &m, const std::u32string &p_path, uint64_t p_thread) {
	std::u32string path = p_path;
	// Each step follows one waiting thread, so a chain with more steps than there are waiting
	// threads must be going round in a circle. The bound ends that walk, and the answer is then
	// true.
	for (size_t guard = 0; guard <= m.waiting_for.size() + 1; guard++) {
		auto owner = m.loading.find(path);
		if (owner == m.loading.end()) {
			return false;
		}
		if (owner->second == p_thread) {
			return true;
		}
		auto next = m.waiting_for.find(owner->second);
		if (next == m.waiting_for.end()) {
			return false;
		}
		path = next->second;
	}
	return true;
}

Error load_resource_for_parser(const String &p_path, Variant &r_res) {
	Ref<Resource> res = ResourceLoader::load(p_path);
	if (res.is_null()) {
		return ERR_CANT_OPEN;
	}
	r_res = res;
	return OK;
}

struct ParserHookInstaller {
	// A static object sets the hook during static initialization, so VariantParser can load
	// resources named in parsed text without an explicit setup call.
	ParserHookInstaller() { VariantParser::set_load_resource_func(&load_resource_for_parser); }
} parser_hook_installer;

} // namespace

bool ResourceLoader::_add_to_loading_map(const String &p_path, uint64_t p_thread) {
	LoadingMap &m = loading_map();
	const std::u32string key = key_of(p_path);
	std::unique_lock<std::mutex> lock(m.mutex);
	while (true) {
		auto it = m.loading.find(key);
		if (it == m.loading.end()) {
			m.loading.emplace(key, p_thread);
			return true;
		}
		// Thread 1 loads A and waits for B. If thread 2, which loads B, now asks for A, the walk
		// goes from A to thread 1, to B, to thread 2, and the claim fails. A thread that asks
		// again for a path it is loading itself fails at the first step.
		if (waits_on(m, key, p_thread)) {
			return false;
		}
		// The wait must be recorded before the mutex is let go, so that other threads see it in
		// their own cycle check. After waking, the loop checks everything again, because the
		// wakeup may concern another path or another thread may have claimed this one first.
		m.waiting_for[p_thread] = key;
		m.changed.wait(lock);
		m.waiting_for.erase(p_thread);
	}
}

void ResourceLoader::_remove_from_loading_map(const String &p_path, uint64_t p_thread) {
	LoadingMap &m = loading_map();
	const std::u32string key = key_of(p_path);
	{
		std::lock_guard<std::mutex> lock(m.mutex);
		auto it = m.loading.find(key);
		// Only the owner's claim is removed. The thread is a parameter because an interactive
		// loader may be destroyed on a different thread from the one that made the claim.
		if (it != m.loading.end() && it->second == p_thread) {
			m.loading.erase(it);
		}
	}
	// Threads waiting for different paths share one condition variable, so all of them must be
	// woken to find the one concerned.
	m.changed.notify_all();
}

// ResourceInteractiveLoader

ResourceInteractiveLoader::~ResourceInteractiveLoader() {
	// The claim lasts as long as this object, not just until the last poll. Other threads that
	// want the path wait until it is destroyed.
	if (!path_loading.empty()) {
		ResourceLoader::_remove_from_loading_map(path_loading, path_loading_thread);
	}
}

Error ResourceInteractiveLoader::wait() {
	Error err = poll();
	// A poll returns OK while stages remain and ERR_FILE_EOF when the resource is complete, so
	// ERR_FILE_EOF is the successful result here.
	while (err == OK) {
		err = poll();
	}
	return err;
}

void ResourceInteractiveLoader::_bind_methods() {
	ClassDB::bind_method(D_METHOD("get_resource"), &ResourceInteractiveLoader::get_resource);
	ClassDB::bind_method(D_METHOD("poll"), &ResourceInteractiveLoader::poll);
	ClassDB::bind_method(D_METHOD("wait"), &ResourceInteractiveLoader::wait);
	ClassDB::bind_method(D_METHOD("get_stage"), &ResourceInteractiveLoader::get_stage);
	ClassDB::bind_method(D_METHOD("get_stage_count"), &ResourceInteractiveLoader::get_stage_count);
}

// ResourceFormatLoader

bool ResourceFormatLoader::_script_has(const StringName &p_method) const {
	return get_script_instance() && get_script_instance()->has_method(p_method);
}

bool ResourceFormatLoader::recognize_path(const String &p_path, const String &p_for_type) const {
	const String extension = p_path.get_extension();
	List<String> extensions;
	if (p_for_type.empty()) {
		get_recognized_extensions(&extensions);
	} else {
		get_recognized_extensions_for_type(p_for_type, &extensions);
	}
	for (const List<String>::Element *E = extensions.front(); E; E = E->next()) {
		// Case is ignored, so "PNG" matches a loader that lists "png".
		if (E->get().nocasecmp_to(extension) == 0) {
			return true;
		}
	}
	return false;
}

bool ResourceFormatLoader::handles_type(const String &p_type) const {
	if (_script_has("handles_type")) {
		// The cast is needed because call is not const; the same holds for the other const methods
		// that ask the script.
		return const_cast<ResourceFormatLoader *>(this)->call("handles_type", p_type);
	}
	return false;
}

String ResourceFormatLoader::get_resource_type(const String &p_path) const {
	if (_script_has("get_resource_type")) {
		return const_cast<ResourceFormatLoader *>(this)->call("get_resource_type", p_path);
	}
	return "";
}

void ResourceFormatLoader::get_recognized_extensions_for_type(const String &p_type, List<String> *p_extensions) const {
	if (p_type.empty() || handles_type(p_type)) {
		get_recognized_extensions(p_extensions);
	}
}

bool ResourceFormatLoader::exists(const String &p_path) const {
	return FileAccess::exists(p_path);
}

void ResourceFormatLoader::get_recognized_extensions(List<String> *p_extensions) const {
	if (_script_has("get_recognized_extensions")) {
		PoolStringArray exts = const_cast<ResourceFormatLoader *>(this)->call("get_recognized_extensions");
		for (int i = 0; i < exts.size(); i++) {
			p_extensions->push_back(exts[i]);
		}
	}
}

Ref<ResourceInteractiveLoader> ResourceFormatLoader::load_interactive(const String &p_path, const String &p_original_path, Error *r_error) {
	// The default versions of load_interactive and load call each other. A format loader must
	// therefore override at least one of them, or have a script with a "load" method, or the two
	// recurse without end.
	Ref<Resource> res = load(p_path, p_original_path, r_error);
	if (res.is_null()) {
		return Ref<ResourceInteractiveLoader>();
	}
	Ref<ResourceInteractiveLoaderDefault> ril;
	ril.instance();
	ril->resource = res;
	return ril;
}

Ref<Resource> ResourceFormatLoader::load(const String &p_path, const String &p_original_path, Error *r_error) {
	if (_script_has("load")) {
		Variant res = call("load", p_path, p_original_path);
		// A script reports failure by returning an integer error code instead of a resource.
		if (res.get_type() == Variant::INT) {
			if (r_error) {
				*r_error = Error(int(res));
			}
			return Ref<Resource>();
		}
		if (r_error) {
			*r_error = OK;
		}
		return Ref<Resource>(res);
	}

	Ref<ResourceInteractiveLoader> ril = load_interactive(p_path, p_original_path, r_error);
	if (ril.is_null()) {
		return Ref<Resource>();
	}
	// Set before the first poll, so the path is known while the stages run.
	ril->set_local_path(p_original_path);
	while (true) {
		Error err = ril->poll();
		if (err == ERR_FILE_EOF) {
			if (r_error) {
				*r_error = OK;
			}
			return ril->get_resource();
		}
		if (r_error) {
			*r_error = err;
		}
		// OK means that more stages follow, so the loop goes on; any other error ends the load
		// with an empty reference.
		ERR_FAIL_COND_V(err != OK, RES());
	}
}

void ResourceFormatLoader::get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types) {
	if (_script_has("get_dependencies")) {
		PoolStringArray deps = call("get_dependencies", p_path, p_add_types);
		for (int i = 0; i < deps.size(); i++) {
			p_dependencies->push_back(deps[i]);
		}
	}
}

Error ResourceFormatLoader::rename_dependencies(const String &p_path, const Map<String, String> &p_map) {
	if (_script_has("rename_dependencies")) {
		Dictionary deps;
		for (const Map<String, String>::Element *E = p_map.front(); E; E = E->next()) {
			deps[E->key()] = E->get();
		}
		return Error(int(call("rename_dependencies", p_path, deps)));
	}
	// A format without support for renaming also gives OK, so the result does not prove that
	// anything was changed.
	return OK;
}

void ResourceFormatLoader::_bind_methods() {
	ClassDB::add_virtual_method(get_class_static(), MethodInfo(Variant::NIL, "load", PropertyInfo(Variant::STRING, "path"), PropertyInfo(Variant::STRING, "original_path")));
	ClassDB::add_virtual_method(get_class_static(), MethodInfo(Variant::POOL_STRING_ARRAY, "get_recognized_extensions"));
	ClassDB::add_virtual_method(get_class_static(), MethodInfo(Variant::BOOL, "handles_type", PropertyInfo(Variant::STRING, "typename")));
	ClassDB::add_virtual_method(get_class_static(), MethodInfo(Variant::STRING, "get_resource_type", PropertyInfo(Variant::STRING, "path")));
	ClassDB::add_virtual_method(get_class_static(), MethodInfo("get_dependencies", PropertyInfo(Variant::STRING, "path"), PropertyInfo(Variant::STRING, "add_types")));
	ClassDB::add_virtual_method(get_class_static(), MethodInfo(Variant::INT, "rename_dependencies", PropertyInfo(Variant::STRING, "path"), PropertyInfo(Variant::STRING, "renames")));
}

// ResourceLoader

String ResourceLoader::localize(const String &p_path) {
	if (p_path.is_rel_path()) {
		return "res://" + p_path;
	}
	ProjectSettings *ps = ProjectSettings::get_singleton();
	return ps ? ps->localize_path(p_path) : p_path;
}

Ref<Resource> ResourceLoader::_load(const String &p_path, const String &p_original_path, const String &p_type_hint, bool, Error *r_error) {
	bool found = false;
	for (int i = 0; i < loader_count; i++) {
		if (!loader[i]->recognize_path(p_path, p_type_hint)) {
			continue;
		}
		found = true;
		Ref<Resource> res = loader[i]->load(p_path, p_original_path.empty() ? p_path : p_original_path, r_error);
		if (res.is_null()) {
			// A loader that recognizes the path but fails does not end the search; the next one
			// may still succeed. What r_error holds after a failure comes from the last loader
			// that set it.
			continue;
		}
		return res;
	}
	// The two checks return the same empty reference but give separate reports: the first for a
	// path whose loaders all failed, the second for one that no loader recognized.
	ERR_FAIL_COND_V(found, RES());
	ERR_FAIL_V(RES());
}

Ref<Resource> ResourceLoader::load(const String &p_path, const String &p_type_hint, bool p_no_cache, Error *r_error) {
	// Preset so that the early exits below, for a cyclic load or an empty remapped path, already
	// carry an error.
	if (r_error) {
		*r_error = ERR_CANT_OPEN;
	}
	const String local_path = localize(p_path);
	const uint64_t thread = current_thread();

	if (!p_no_cache) {
		// The claim comes before the cache lookup. In the other order, another thread could finish
		// between the two steps and the resource would be loaded twice. It fails only for a cycle.
		const bool success = _add_to_loading_map(local_path, thread);
		ERR_FAIL_COND_V(!success, RES());

		// A load that finished on another thread while we waited is found here.
		Ref<Resource> cached = ResourceCache::get_ref(local_path);
		if (cached.is_valid()) {
			if (r_error) {
				*r_error = OK;
			}
			_remove_from_loading_map(local_path, thread);
			return cached;
		}
	}

	bool xl_remapped = false;
	// Claim and cache use the path before remapping, so the resource stays known under the name it
	// was asked for. From here on, each exit has to release the claim.
	const String path = _path_remap(local_path, &xl_remapped);
	if (path.empty()) {
		if (!p_no_cache) {
			_remove_from_loading_map(local_path, thread);
		}
		ERR_FAIL_V(RES());
	}

	print_verbose("Loading resource: " + path);
	Ref<Resource> res = _load(path, local_path, p_type_hint, p_no_cache, r_error);

	if (res.is_null()) {
		if (!p_no_cache) {
			_remove_from_loading_map(local_path, thread);
		}
		return RES();
	}
	if (!p_no_cache) {
		// The path must be set before the claim is released, because a waiting thread looks in the
		// cache as soon as it wakes. With p_no_cache the path is not set, and the claim and the
		// cache lookup are skipped as well.
		res->set_path(local_path);
	}
	if (xl_remapped) {
		res->set_as_translation_remapped(true);
	}
	if (!p_no_cache) {
		_remove_from_loading_map(local_path, thread);
	}
	return res;
}

Ref<ResourceInteractiveLoader> ResourceLoader::load_interactive(const String &p_path, const String &p_type_hint, bool p_no_cache, Error *r_error) {
	// The steps match those of load up to the choice of a loader; the difference is who releases
	// the claim.
	if (r_error) {
		*r_error = ERR_CANT_OPEN;
	}
	const String local_path = localize(p_path);
	const uint64_t thread = current_thread();

	if (!p_no_cache) {
		const bool success = _add_to_loading_map(local_path, thread);
		ERR_FAIL_COND_V(!success, RES());

		Ref<Resource> cached = ResourceCache::get_ref(local_path);
		if (cached.is_valid()) {
			print_verbose("Loading resource: " + local_path + " (cached)");
			if (r_error) {
				*r_error = OK;
			}
			// A cached resource is wrapped in a loader that already holds it, so callers can poll
			// it like any other. It takes over the claim too, which is why nothing is released
			// here.
			Ref<ResourceInteractiveLoaderDefault> ril;
			ril.instance();
			ril->resource = cached;
			ril->path_loading = local_path;
			ril->path_loading_thread = thread;
			return ril;
		}
	}

	bool xl_remapped = false;
	const String path = _path_remap(local_path, &xl_remapped);
	if (path.empty()) {
		if (!p_no_cache) {
			_remove_from_loading_map(local_path, thread);
		}
		ERR_FAIL_V(RES());
	}

	print_verbose("Loading resource: " + path);

	bool found = false;
	for (int i = 0; i < loader_count; i++) {
		if (!loader[i]->recognize_path(path, p_type_hint)) {
			continue;
		}
		found = true;
		Ref<ResourceInteractiveLoader> ril = loader[i]->load_interactive(path, local_path, r_error);
		if (ril.is_null()) {
			continue;
		}
		// From here the returned object owns the claim and its destructor releases it; releasing
		// it here as well would let a second load start while this one is still being polled.
		if (!p_no_cache) {
			ril->set_local_path(local_path);
			ril->path_loading = local_path;
			ril->path_loading_thread = thread;
		}
		if (xl_remapped) {
			ril->set_translation_remapped(true);
		}
		return ril;
	}

	if (!p_no_cache) {
		// No loader object took over the claim, so it has to be released here.
		_remove_from_loading_map(local_path, thread);
	}
	ERR_FAIL_COND_V(found, Ref<ResourceInteractiveLoader>());
	ERR_FAIL_V(Ref<ResourceInteractiveLoader>());
}

bool ResourceLoader::exists(const String &p_path, const String &p_type_hint) {
	const String local_path = localize(p_path);
	// A cached resource counts as existing even if no file stands behind it.
	if (ResourceCache::has(local_path)) {
		return true;
	}
	const String path = _path_remap(local_path);
	for (int i = 0; i < loader_count; i++) {
		if (!loader[i]->recognize_path(path, p_type_hint)) {
			continue;
		}
		if (loader[i]->exists(path)) {
			return true;
		}
	}
	return false;
}

void ResourceLoader::add_resource_format_loader(Ref<ResourceFormatLoader> p_format_loader, bool p_at_front) {
	ERR_FAIL_COND(p_format_loader.is_null());
	ERR_FAIL_COND(loader_count >= MAX_LOADERS);
	if (p_at_front) {
		// Moves from the end down, so that no slot is overwritten before it is copied: with A and
		// B, B goes to slot 2, A to slot 1, and slot 0 is free. The check against MAX_LOADERS
		// guarantees the extra slot.
		for (int i = loader_count; i > 0; i--) {
			loader[i] = loader[i - 1];
		}
		loader[0] = p_format_loader;
		loader_count++;
	} else {
		loader[loader_count++] = p_format_loader;
	}
}

void ResourceLoader::remove_resource_format_loader(Ref<ResourceFormatLoader> p_format_loader) {
	ERR_FAIL_COND(p_format_loader.is_null());
	int i = 0;
	for (; i < loader_count; ++i) {
		if (loader[i] == p_format_loader) {
			break;
		}
	}
	ERR_FAIL_COND(i >= loader_count);
	for (int j = i; j < loader_count - 1; j++) {
		loader[j] = loader[j + 1];
	}
	// After the shift the last slot repeats its neighbour or still holds the removed loader;
	// clearing it drops that extra reference.
	loader[loader_count - 1].unref();
	--loader_count;
}

void ResourceLoader::clear_loaders() {
	for (int i = 0; i < loader_count; i++) {
		loader[i].unref();
	}
	loader_count = 0;
}

void ResourceLoader::get_recognized_extensions_for_type(const String &p_type, List<String> *p_extensions) {
	for (int i = 0; i < loader_count; i++) {
		// Loaders append without comparing, so an extension can appear more than once.
		loader[i]->get_recognized_extensions_for_type(p_type, p_extensions);
	}
}

String ResourceLoader::get_resource_type(const String &p_path) {
	const String local_path = localize(p_path);
	for (int i = 0; i < loader_count; i++) {
		const String result = loader[i]->get_resource_type(local_path);
		// The loaders are asked without a recognize_path check, so an empty answer is how one says
		// that the path is not its own.
		if (!result.empty()) {
			return result;
		}
	}
	return "";
}

void ResourceLoader::get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types) {
	const String local_path = localize(_path_remap(p_path));
	for (int i = 0; i < loader_count; i++) {
		if (!loader[i]->recognize_path(local_path)) {
			continue;
		}
		// Each loader that recognizes the path adds its dependencies, whereas rename_dependencies
		// stops at the first such loader.
		loader[i]->get_dependencies(local_path, p_dependencies, p_add_types);
	}
}

Error ResourceLoader::rename_dependencies(const String &p_path, const Map<String, String> &p_map) {
	const String local_path = localize(_path_remap(p_path));
	for (int i = 0; i < loader_count; i++) {
		if (!loader[i]->recognize_path(local_path)) {
			continue;
		}
		return loader[i]->rename_dependencies(local_path, p_map);
	}
	return OK;
}

String ResourceLoader::_path_remap(const String &p_path, bool *r_translation_remapped) {
	String new_path = p_path;

	if (const Vector<String> *res_remaps = translation_remaps.getptr(p_path)) {
		// This is set as soon as the path has entries, even if none fits the current locale, so
		// the resource is marked as translation remapped in that case too.
		if (r_translation_remapped) {
			*r_translation_remapped = true;
		}
		String locale = locale_func ? locale_func() : (OS::get_singleton() ? OS::get_singleton()->get_locale() : String("en"));
		for (int i = 0; i < res_remaps->size(); i++) {
			const String &entry = (*res_remaps)[i];
			const int split = entry.find_last(":");
			if (split == -1) {
				continue;
			}
			const String l = entry.right(split + 1).strip_edges();
			if (l.empty()) {
				continue;
			}
			// The entry's locale is the prefix: "en" serves "en_US" too.
			if (locale.begins_with(l)) {
				// The first match wins, so an entry for "pt_BR" has to stand before one for "pt"
				// to be chosen.
				new_path = entry.left(split);
				break;
			}
		}
	}

	// Looked up with the translated path, so both remaps can apply one after the other.
	if (const String *mapped = path_remaps.getptr(new_path)) {
		new_path = *mapped;
	}

	// The ".remap" file is consulted only if the tables left the path unchanged.
	if (new_path == p_path) {
		Error err;
		FileAccess *f = FileAccess::open(p_path + ".remap", FileAccess::READ, &err);
		if (f) {
			VariantParser::StreamFile stream;
			stream.f = f;
			String assign;
			Variant value;
			VariantParser::Tag next_tag;
			int lines = 0;
			String error_text;
			while (true) {
				assign = Variant();
				next_tag.fields.clear();
				next_tag.name = String();
				err = VariantParser::parse_tag_assign_eof(&stream, lines, error_text, next_tag, assign, value, nullptr, true);
				if (err == ERR_FILE_EOF) {
					break;
				} else if (err != OK) {
					ERR_PRINT("Parse error: " + p_path + ".remap:" + itos(lines) + " error: " + error_text + ".");
					// After a parse error the path stays as it was, and loading goes on with it.
					break;
				}
				if (assign == "path") {
					new_path = value;
					break;
				} else if (next_tag.name != "remap") {
					// Only the remap tag itself lets the search continue; anything else before a
					// path ends it.
					break;
				}
			}
			memdelete(f);
		}
	}
	return new_path;
}

void ResourceLoader::reload_translation_remaps() {
	List<Ref<Resource>> to_reload;
	// The list holds references, so the collected resources stay alive while they are reloaded one
	// by one.
	ResourceCache::collect_remapped(&to_reload);
	for (List<Ref<Resource>>::Element *E = to_reload.front(); E; E = E->next()) {
		E->get()->reload_from_file();
	}
}

void ResourceLoader::load_translation_remaps() {
	ProjectSettings *ps = ProjectSettings::get_singleton();
	if (!ps || !ps->has_setting("locale/translation_remaps")) {
		return;
	}
	Dictionary remaps = ps->get_setting("locale/translation_remaps");
	Array keys = remaps.keys();
	for (int i = 0; i < keys.size(); i++) {
		Array langs = remaps[keys[i]];
		Vector<String> lang_remaps;
		for (int j = 0; j < langs.size(); j++) {
			lang_remaps.push_back(langs[j]);
		}
		// Entries for the same path are replaced, but paths no longer in the settings stay until
		// clear_translation_remaps is called.
		translation_remaps[String(keys[i])] = lang_remaps;
	}
}

void ResourceLoader::clear_translation_remaps() {
	translation_remaps.clear();
}

void ResourceLoader::load_path_remaps() {
	ProjectSettings *ps = ProjectSettings::get_singleton();
	if (!ps || !ps->has_setting("path_remap/remapped_paths")) {
		return;
	}
	PoolStringArray remaps = ps->get_setting("path_remap/remapped_paths");
	// The array holds pairs of source and target, so five entries give two remaps and the last one
	// is ignored.
	for (int i = 0; i + 1 < remaps.size(); i += 2) {
		path_remaps[remaps[i]] = remaps[i + 1];
	}
}

void ResourceLoader::clear_path_remaps() {
	path_remaps.clear();
}
