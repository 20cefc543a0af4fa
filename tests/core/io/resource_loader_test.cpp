// Resources and the loader front end: the cache (one path, one live object, and
// what happens when paths are taken over or a cached copy dies), loads racing on
// two threads, re-entrant loads, remaps through settings, ".remap" and ".import"
// files, and the loader and saver registries.

#include "core/io/resource_importer.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/os/file_access.h"
#include "core/register_core_types.h"
#include "drivers/unix/dir_access_unix.h"
#include "drivers/unix/file_access_unix.h"

#include "tests/common/temp_dir.h"
#include "tests/core/captured_errors.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The CharString from utf8() is a temporary, so its bytes are copied into the returned std::string
// before it is destroyed at the end of the statement.
std::string s(const String &p_str) {
	return p_str.utf8().get_data();
}

// A resource with one stored value and one stored list.
class Gem : public Resource {
	OVCLASS(Gem, Resource);

public:
	int value = 0;
	Array drops;
	Ref<Resource> inner;

	void set_value(int p_v) { value = p_v; }
	int get_value() const { return value; }
	void set_drops(const Array &p_d) { drops = p_d; }
	Array get_drops() const { return drops; }
	void set_inner(const Ref<Resource> &p_r) { inner = p_r; }
	Ref<Resource> get_inner() const { return inner; }

protected:
	// Resource::duplicate() copies the properties found in the property list, so value, drops and
	// inner reach a copy through these registrations. A field without an ADD_PROPERTY would keep
	// its default in the copy.
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("set_value", "v"), &Gem::set_value);
		ClassDB::bind_method(D_METHOD("get_value"), &Gem::get_value);
		ClassDB::bind_method(D_METHOD("set_drops", "d"), &Gem::set_drops);
		ClassDB::bind_method(D_METHOD("get_drops"), &Gem::get_drops);
		ClassDB::bind_method(D_METHOD("set_inner", "r"), &Gem::set_inner);
		ClassDB::bind_method(D_METHOD("get_inner"), &Gem::get_inner);
		ADD_PROPERTY(PropertyInfo(Variant::INT, "value"), "set_value", "get_value");
		ADD_PROPERTY(PropertyInfo(Variant::ARRAY, "drops"), "set_drops", "get_drops");
		ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "inner", PROPERTY_HINT_RESOURCE_TYPE, "Resource"), "set_inner", "get_inner");
	}
};

// Loads "*.gem" files: the file's first line is the value. Slow on request, so
// that two threads can be made to overlap; counts how often it really loaded.
class GemLoader : public ResourceFormatLoader {
	OVCLASS(GemLoader, ResourceFormatLoader);

public:
	std::atomic<int> loads{ 0 };
	// A plain int is enough because the test sets it before starting its threads and nothing
	// writes it while they run.
	int delay_ms = 0;

	Ref<Resource> load(const String &p_path, const String &, Error *r_error) override {
		Error err;
		String text = FileAccess::get_file_as_string(p_path, &err);
		if (err != OK) {
			if (r_error) {
				*r_error = err;
			}
			return Ref<Resource>();
		}
		// Counted after the read succeeds and before the delay. A missing file leaves the count
		// alone, while two overlapping loads would both be counted even if their results were
		// later merged.
		loads++;
		if (delay_ms) {
			std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
		}
		Ref<Gem> g;
		g.instance();
		// Trimming the edges lets a value written with a trailing newline parse the same way as
		// one without.
		g->value = text.strip_edges().to_int();
		if (r_error) {
			*r_error = OK;
		}
		return g;
	}
	void get_recognized_extensions(List<String> *p_extensions) const override { p_extensions->push_back("gem"); }
	bool handles_type(const String &p_type) const override { return p_type == "Gem" || p_type == "Resource"; }
	// An empty string says that this loader does not know the path's type.
	String get_resource_type(const String &p_path) const override { return p_path.get_extension() == "gem" ? "Gem" : ""; }
};

class ResourceLoaderTest : public CapturedErrors {
protected:
	TempDir dir;
	Ref<GemLoader> loader;

	static void SetUpTestSuite() {
		// The static initializer runs once per process, even if the suite set-up is entered again.
		// The comma operator keeps the order: core types first, since the two test classes
		// register on top of them, and true last as the stored value.
		static bool done = (register_core_types(), ClassDB::register_class<Gem>(), ClassDB::register_class<GemLoader>(), true);
		(void)done;
	}

	void SetUp() override {
		CapturedErrors::SetUp();
		FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_FILESYSTEM);
		FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_RESOURCES);
		DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_FILESYSTEM);
		// A new loader for each test starts with loads at 0 and no delay, so the exact counts
		// checked below don't depend on test order. The true argument puts it ahead of loaders
		// that are already registered.
		loader.instance();
		ResourceLoader::add_resource_format_loader(loader, true);
	}
	// The loader list, both remap tables and locale_func are static state of ResourceLoader and
	// outlive the fixture. Whatever a test leaves there would be seen by the next one.
	void TearDown() override {
		ResourceLoader::remove_resource_format_loader(loader);
		ResourceLoader::clear_translation_remaps();
		ResourceLoader::clear_path_remaps();
		ResourceLoader::locale_func = nullptr;
		CapturedErrors::TearDown();
	}

	String path(const std::string &p_name) const { return String::utf8((dir.path + "/" + p_name).c_str()); }
};

TEST_F(ResourceLoaderTest, OnePathOneLiveObjectAndNoCacheLoadsAreFresh) {
	dir.write("a.gem", "7");
	Ref<Gem> first = ResourceLoader::load(path("a.gem"));
	ASSERT_TRUE(first.is_valid());
	EXPECT_EQ(first->value, 7);
	EXPECT_EQ(s(first->get_path()), s(path("a.gem")));

	// The cached object answers this load: the pointer is the same and the count stays at 1, so
	// the file was not read again.
	Ref<Gem> second = ResourceLoader::load(path("a.gem"));
	EXPECT_EQ(first.ptr(), second.ptr());
	EXPECT_EQ(loader->loads.load(), 1);

	// The third argument asks for no caching. The copy gets no path, because giving it one would
	// clash with the entry that first still holds.
	Ref<Gem> fresh = ResourceLoader::load(path("a.gem"), "", true);
	ASSERT_TRUE(fresh.is_valid());
	EXPECT_NE(fresh.ptr(), first.ptr());
	EXPECT_TRUE(fresh->get_path().empty());
	EXPECT_EQ(ResourceCache::get_ref(path("a.gem")).ptr(), first.ptr());

	// The cache does not keep a resource alive. Both references have to go before the entry
	// disappears, and fresh, still alive, has no path and so doesn't count.
	first.unref();
	second.unref();
	EXPECT_FALSE(ResourceCache::has(path("a.gem")));
}

TEST_F(ResourceLoaderTest, SettingAPathThatALiveResourceHoldsFailsAndLeavesNoPath) {
	Ref<Gem> a;
	a.instance();
	// No file is needed here, since set_path() only registers the object under the name.
	a->set_path("res://held.gem");
	Ref<Gem> b;
	b.instance();
	b->set_path("res://held.gem");
	EXPECT_TRUE(b->get_path().empty());
	EXPECT_EQ(take_errors(), std::vector<std::string>{ "Condition ' exists ' is true." });
	EXPECT_EQ(ResourceCache::get_ref("res://held.gem").ptr(), a.ptr());
}

// The displaced resource used to keep its path (its name was cleared instead),
// so its death erased the entry that named the new owner.
TEST_F(ResourceLoaderTest, TakeOverClearsTheDisplacedPathAndItsDeathKeepsTheNewEntry) {
	Ref<Gem> old_res;
	old_res.instance();
	old_res->set_name("kept");
	old_res->set_path("res://shared.gem");
	Ref<Gem> new_res;
	new_res.instance();
	new_res->take_over_path("res://shared.gem");

	EXPECT_TRUE(old_res->get_path().empty());
	EXPECT_EQ(s(old_res->get_name()), "kept");
	EXPECT_EQ(s(new_res->get_path()), "res://shared.gem");

	// The old owner dies while the new one is registered under the same path. Its destructor must
	// remove an entry only if that entry is its own, which the lookup on the next line checks.
	old_res.unref();
	EXPECT_EQ(ResourceCache::get_ref("res://shared.gem").ptr(), new_res.ptr());
	new_res.unref();
	EXPECT_FALSE(ResourceCache::has("res://shared.gem"));
}

// A cached resource whose last reference is gone but whose destructor has not
// run yet must not block the fresh copy from being cached.
TEST_F(ResourceLoaderTest, ADyingCachedCopyMakesWayForTheNewOne) {
	// Held by a raw pointer on purpose: a Ref would delete the object as soon as the count reached
	// zero, and the state under test would never exist.
	Gem *dying = memnew(Gem);
	dying->set_path("res://dying.gem");
	// The window between the count reaching zero and the destructor: the count
	// is dropped without deleting yet.
	ASSERT_TRUE(dying->unreference());
	Ref<Gem> fresh;
	fresh.instance();
	fresh->set_path("res://dying.gem");
	EXPECT_EQ(s(fresh->get_path()), "res://dying.gem");
	EXPECT_TRUE(ResourceCache::get_ref("res://dying.gem").is_valid());
	// The order matters: fresh must already own the entry when the old object's destructor runs,
	// otherwise there would be nothing for it to erase by mistake.
	memdelete(dying); // the destructor leaves the new entry alone
	EXPECT_EQ(ResourceCache::get_ref("res://dying.gem").ptr(), fresh.ptr());
	EXPECT_TRUE(take_errors().empty());
}

// Two threads that load the same uncached path used to get two objects, one of
// them without a path; the second now waits for the first and shares its result.
TEST_F(ResourceLoaderTest, ConcurrentLoadsOfOnePathShareOneObject) {
	dir.write("slow.gem", "3");
	// With a 100 ms load and a 20 ms head start, the second thread normally arrives while the
	// first is still asleep in load(), with about 80 ms to spare.
	loader->delay_ms = 100;
	Ref<Resource> a, b;
	std::thread t1([&] { a = ResourceLoader::load(path("slow.gem")); });
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	std::thread t2([&] { b = ResourceLoader::load(path("slow.gem")); });
	// Each thread writes just its own Ref, and both are joined before a and b are read, so the
	// references need no lock.
	t1.join();
	t2.join();
	ASSERT_TRUE(a.is_valid());
	ASSERT_TRUE(b.is_valid());
	EXPECT_EQ(a.ptr(), b.ptr());
	EXPECT_EQ(loader->loads.load(), 1);
	EXPECT_FALSE(b->get_path().empty());
}

TEST_F(ResourceLoaderTest, MissingFilesAndUnknownExtensionsFailWithTheirReports) {
	EXPECT_TRUE(ResourceLoader::load(path("none.gem")).is_null());
	EXPECT_EQ(take_errors(), std::vector<std::string>{ "Condition ' found ' is true. returned: RES()" });
	// Here the extension has no loader, so the report differs from that of a missing file whose
	// extension is recognized.
	EXPECT_TRUE(ResourceLoader::load(path("x.unknown")).is_null());
	EXPECT_EQ(take_errors(), std::vector<std::string>{ "Method/Function Failed, returning: RES()" });
	Error err = OK;
	EXPECT_TRUE(ResourceLoader::load(path("none.gem"), "", false, &err).is_null());
	EXPECT_NE(err, OK);
	take_errors();
}

TEST_F(ResourceLoaderTest, InteractiveLoadHoldsThePathSoASameThreadLoadIsACycle) {
	dir.write("i.gem", "5");
	Ref<ResourceInteractiveLoader> ril = ResourceLoader::load_interactive(path("i.gem"));
	ASSERT_TRUE(ril.is_valid());
	EXPECT_TRUE(ResourceLoader::load(path("i.gem")).is_null());
	EXPECT_EQ(take_errors(), std::vector<std::string>{ "Condition ' !success ' is true. returned: RES()" });
	// ERR_FILE_EOF is how poll() says that loading has finished. One call is enough because
	// GemLoader has no interactive stages of its own and produces the whole resource at once.
	EXPECT_EQ(ril->poll(), ERR_FILE_EOF);
	Ref<Gem> g = ril->get_resource();
	ASSERT_TRUE(g.is_valid());
	EXPECT_EQ(g->value, 5);
	ril.unref();
	// g is still alive, so the cache can answer this. The check is that the path is no longer
	// treated as being loaded, which made the same call fail above.
	EXPECT_TRUE(ResourceLoader::load(path("i.gem")).is_valid());
}

TEST_F(ResourceLoaderTest, TranslationRemapsChooseByLocaleAndMark) {
	dir.write("base.gem", "1");
	dir.write("fr.gem", "2");
	dir.write("en.gem", "3");
	Vector<String> targets;
	// Each target is a path, a colon and a locale. The spaces around "en" in the second one check
	// that the locale is trimmed before it is compared.
	targets.push_back(path("fr.gem") + ":fr");
	targets.push_back(path("en.gem") + ": en ");
	ResourceLoader::add_translation_remap(path("base.gem"), targets);

	// Static so that the lambda can use it without a capture; a lambda with captures would not
	// convert to the plain function pointer in locale_func.
	static String locale;
	ResourceLoader::locale_func = [] { return locale; };

	// "en_US" has no exact entry, so its language part "en" is matched and en.gem is loaded,
	// giving 3 instead of the 1 in base.gem.
	locale = "en_US";
	Ref<Gem> g = ResourceLoader::load(path("base.gem"), "", true);
	ASSERT_TRUE(g.is_valid());
	EXPECT_EQ(g->value, 3);

	// No target matches "de", so base.gem itself is loaded and gives 1. It is still collected as
	// remapped, because the mark follows from the path having translation entries and not from one
	// being chosen.
	locale = "de";
	g = ResourceLoader::load(path("base.gem"));
	ASSERT_TRUE(g.is_valid());
	EXPECT_EQ(g->value, 1);
	List<Ref<Resource>> remapped;
	ResourceCache::collect_remapped(&remapped);
	EXPECT_EQ(remapped.size(), 1);
	// The collected list holds a reference too, so the resource stays alive until both g and the
	// list let go of it.
	g.unref();
	remapped.clear();
	remapped.clear();
	ResourceCache::collect_remapped(&remapped);
	EXPECT_EQ(remapped.size(), 0);
}

TEST_F(ResourceLoaderTest, RemapAndImportFilesRedirect) {
	dir.write("y.gem", "9");
	dir.write("x.gem.remap", "[remap]\n\npath=\"" + s(path("y.gem")) + "\"\n");
	// x.gem itself is not on disk; only its ".remap" file is. The content comes from y.gem, but
	// the resource is cached under the path that was asked for.
	Ref<Gem> g = ResourceLoader::load(path("x.gem"));
	ASSERT_TRUE(g.is_valid());
	EXPECT_EQ(g->value, 9);
	EXPECT_EQ(s(g->get_path()), s(path("x.gem")));

	Ref<ResourceFormatImporter> importer;
	importer.instance();
	ResourceLoader::add_resource_format_loader(importer);
	dir.write("tex.png", "not an image");
	dir.write("tex.png.import", "[remap]\n\nimporter=\"x\"\ntype=\"Gem\"\npath=\"" + s(path("y.gem")) + "\"\n\n[deps]\nsource_file=\"tex.png\"\n");
	// The importer takes the path from tex.png.import and loads y.gem through GemLoader. The text
	// in tex.png is never decoded as an image, so it may be anything.
	Ref<Gem> imported = ResourceLoader::load(path("tex.png"), "", true);
	ASSERT_TRUE(imported.is_valid());
	EXPECT_EQ(imported->value, 9);

	// This file has an importer but no path, so there is nothing to redirect to and the parser
	// reports corruption.
	dir.write("bad.png.import", "[remap]\n\nimporter=\"x\"\n\n[deps]\n");
	ResourceFormatImporter::PathAndType pat;
	EXPECT_EQ(importer->_get_path_and_type(path("bad.png"), pat), ERR_FILE_CORRUPT);
	// TearDown removes just the GemLoader, so this test takes its importer out itself.
	ResourceLoader::remove_resource_format_loader(importer);
}

TEST_F(ResourceLoaderTest, DuplicateSharesOrCopiesSubresourcesAndDetachesContainers) {
	Ref<Gem> inner;
	inner.instance();
	inner->value = 4;
	Ref<Gem> g;
	g.instance();
	g->inner = inner;
	g->drops.push_back("coin");

	// With false the copy points to the same inner object; with true below, inner is duplicated as
	// well, and its value 4 shows that its properties were copied.
	Ref<Gem> shallow = g->duplicate(false);
	EXPECT_EQ(shallow->inner.ptr(), inner.ptr());
	Ref<Gem> deep = g->duplicate(true);
	ASSERT_TRUE(deep->inner.is_valid());
	EXPECT_NE(deep->inner.ptr(), inner.ptr());
	EXPECT_EQ(Ref<Gem>(deep->inner)->value, 4);

	// A local-to-scene copy gets its own lists.
	Map<Ref<Resource>, Ref<Resource>> remap;
	Ref<Gem> local = g->duplicate_for_local_scene(nullptr, remap);
	// Arrays share their storage when assigned. Had the copy kept the original's array, this
	// append would make g->drops two entries long instead of one.
	local->drops.push_back("gem");
	EXPECT_EQ(g->drops.size(), 1);
}

TEST_F(ResourceLoaderTest, RegistriesRefuseNullsAndMissingEntries) {
	ResourceLoader::add_resource_format_loader(Ref<ResourceFormatLoader>());
	Ref<GemLoader> absent;
	absent.instance();
	ResourceLoader::remove_resource_format_loader(absent);
	ResourceSaver::add_resource_format_saver(Ref<ResourceFormatSaver>());
	// The errors come in call order: null loader, loader not in the list, null saver. The extra
	// parentheses keep the macro from splitting the braced list at its commas.
	EXPECT_EQ(take_errors(), (std::vector<std::string>{ "Condition ' p_format_loader.is_null() ' is true.", "Condition ' i >= loader_count ' is true.", "Condition ' p_format_saver.is_null() ' is true." }));

	Ref<Gem> g;
	g.instance();
	EXPECT_EQ(ResourceSaver::save(path("g.gem"), g), ERR_FILE_UNRECOGNIZED);
}

} // namespace
