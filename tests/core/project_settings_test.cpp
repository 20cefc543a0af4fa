// ProjectSettings: finding and loading a project from folders and packs, the text
// and binary forms, feature overrides, defaults and their order, path
// localisation and saving.

#include "core/io/config_file.h"
#include "core/io/file_access_pack.h"
#include "core/io/file_access_zip.h"
#include "core/io/pck_packer.h"
#include "core/math/vector2.h"
#include "core/project_settings.h"
#include "drivers/unix/dir_access_unix.h"
#include "drivers/unix/file_access_unix.h"

#include "tests/core/captured_errors.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The std::string is built within the return statement, while the result of utf8() is still alive,
// so the pointer does not outlive its buffer.
std::string s(const String &p_str) {
	return p_str.utf8().get_data();
}

class ProjectSettingsTest : public CapturedErrors {
protected:
	// Scratch folder that holds every file a test writes; TearDown removes it whole.
	String dir;
	// Working directory to go back to, since the main pack test moves into the scratch folder.
	String old_cwd;
	// Tests that load more than one project delete this and create a new instance, so settings
	// from the earlier load cannot leak into the next. TearDown deletes whichever instance is
	// current.
	ProjectSettings *ps = nullptr;
	PackedData *packed = nullptr;

	void SetUp() override {
		CapturedErrors::SetUp();
		// The access classes are process-wide defaults, so they are set again for each test and do
		// not depend on what ran earlier.
		FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_RESOURCES);
		FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_USERDATA);
		FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_FILESYSTEM);
		DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_RESOURCES);
		DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_USERDATA);
		DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_FILESYSTEM);
		// mkdtemp overwrites the X characters in place, so this has to be a writable array and not
		// a pointer to a literal.
		char tmpl[] = "/tmp/ov_ps_XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir = tmpl;
		char cwd[4096];
		ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
		old_cwd = cwd;
		// The pack registry is created before the settings that load packs through it, and
		// TearDown deletes the two in the reverse order.
		packed = memnew(PackedData);
		packed->add_pack_source(memnew(PackedSourcePCK));
		packed->add_pack_source(ZipArchive::get_singleton());
		ps = memnew(ProjectSettings);
	}
	void TearDown() override {
		memdelete(ps);
		memdelete(packed);
		DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_RESOURCES);
		(void)chdir(old_cwd.utf8().get_data());
		// The working directory is restored first, so the scratch folder is no longer the current
		// one when it is deleted.
		std::string cmd = "rm -rf '" + s(dir) + "'";
		(void)system(cmd.c_str());
		CapturedErrors::TearDown();
	}

	String path(const char *p_name) const { return dir.plus_file(p_name); }

	// Creates missing parent folders, then writes the bytes as they are, including embedded zeros.
	// A failed ASSERT in here leaves only this helper, not the calling test.
	void write_text(const String &p_path, const std::string &p_text) {
		String base = p_path.get_base_dir();
		std::string cmd = "mkdir -p '" + s(base) + "'";
		ASSERT_EQ(system(cmd.c_str()), 0);
		FILE *f = fopen(p_path.utf8().get_data(), "wb");
		ASSERT_NE(f, nullptr);
		fwrite(p_text.data(), 1, p_text.size(), f);
		fclose(f);
	}
	// Returns a marker text for a file that cannot be opened, so one comparison can check either
	// the contents or the absence of a file.
	std::string read_text(const String &p_path) {
		FILE *f = fopen(p_path.utf8().get_data(), "rb");
		if (!f) {
			return "<missing>";
		}
		std::string out;
		// Must be an int: stored in a char, a 0xff byte could not be told from EOF.
		int c;
		while ((c = fgetc(f)) != EOF) {
			out += (char)c;
		}
		fclose(f);
		return out;
	}
};

TEST_F(ProjectSettingsTest, LoadsTextProjectAndOverrideFile) {
	// Section and key are joined with a slash, so config/name under [application] is read back as
	// application/config/name. The custom value lies outside the 32-bit range, and the override
	// file then replaces it with 2.
	write_text(path("game/project.orvane"), "config_version=4\n\n[application]\n\nconfig/name=\"Game\"\nrun/main_scene=\"res://main.tscn\"\n\n[custom]\n\nvalue=5000000000\n");
	write_text(path("game/override.cfg"), "[custom]\nvalue=2\nextra=\"x\"\n");
	ASSERT_EQ(ps->setup(path("game"), ""), OK);
	EXPECT_EQ(s(ps->get_resource_path()), s(path("game")));
	EXPECT_TRUE(ps->get("application/config/name") == Variant("Game"));
	EXPECT_TRUE(ps->get("custom/value") == Variant(2));
	EXPECT_TRUE(ps->get("custom/extra") == Variant("x"));
	// The override file does not mention this key, so it must survive the merge.
	EXPECT_TRUE(ps->has_setting("application/run/main_scene"));
}

TEST_F(ProjectSettingsTest, TextWinsOverBinaryAndVersionLimits) {
	write_text(path("both/project.orvane"), "config_version=4\n[a]\nfrom=\"text\"\n");
	write_text(path("both/project.binary"), "ECFG\x00\x00\x00\x00");
	ASSERT_EQ(ps->setup(path("both"), ""), OK);
	EXPECT_TRUE(ps->get("a/from") == Variant("text"));

	ProjectSettings *fresh = nullptr;
	memdelete(ps);
	ps = memnew(ProjectSettings);
	(void)fresh;
	// Version 4 loads in the other tests; one higher must be refused.
	write_text(path("v5/project.orvane"), "config_version=5\n[a]\nx=1\n");
	EXPECT_NE(ps->setup(path("v5"), ""), OK);
	std::vector<std::string> errs = take_errors();
	ASSERT_FALSE(errs.empty());
	// Only the first message is pinned down; others may follow it.
	EXPECT_EQ(errs[0], "Method/Function Failed, returning: ERR_FILE_CANT_OPEN");
}

TEST_F(ProjectSettingsTest, ParseErrorsNameFileAndLine) {
	write_text(path("bad/project.orvane"), "config_version=4\n[a]\nx=1\ny=[ 1,\n");
	EXPECT_EQ(ps->setup(path("bad"), ""), ERR_FILE_CORRUPT);
	std::vector<std::string> errs = take_errors();
	ASSERT_GE(errs.size(), 1u);
	EXPECT_EQ(errs[0], "Error parsing " + s(path("bad/project.orvane")) + " at line 5: Unexpected End of File while parsing array File might be corrupted.");
}

TEST_F(ProjectSettingsTest, UpwardSearch) {
	write_text(path("root/project.orvane"), "config_version=4\n[a]\nfound=true\n");
	ASSERT_EQ(system(("mkdir -p '" + s(path("root/sub/deeper")) + "'").c_str()), 0);
	// Without the upward flag only the given folder is searched, and it holds no project file.
	EXPECT_NE(ps->setup(path("root/sub/deeper"), "", false), OK);
	memdelete(ps);
	ps = memnew(ProjectSettings);
	ASSERT_EQ(ps->setup(path("root/sub/deeper"), "", true), OK);
	// The search climbs from deeper through sub to root, and the resource path becomes the folder
	// where the project was found, not the one where the search began.
	EXPECT_EQ(s(ps->get_resource_path()), s(path("root")));
	EXPECT_TRUE(ps->get("a/found") == Variant(true));
}

TEST_F(ProjectSettingsTest, MainPackAndDirectoryAccess) {
	write_text(path("src/project.orvane"), "config_version=4\n[application]\nconfig/name=\"Packed\"\n");
	write_text(path("src/main.tscn"), "scene");
	Ref<PCKPacker> packer;
	packer.instance();
	// The out folder does not exist yet, so starting the pack fails. The messages are dropped, the
	// folder is made, and the same call then succeeds.
	ASSERT_EQ(packer->pck_start(path("out/game.pck")), ERR_CANT_CREATE);
	take_errors();
	ASSERT_EQ(system(("mkdir -p '" + s(path("out")) + "'").c_str()), 0);
	ASSERT_EQ(packer->pck_start(path("out/game.pck")), OK);
	ASSERT_EQ(packer->add_file("res://project.orvane", path("src/project.orvane")), OK);
	ASSERT_EQ(packer->add_file("res://scenes/main.tscn", path("src/main.tscn")), OK);
	ASSERT_EQ(packer->flush(), OK);
	// This file lies next to the pack on disk and is not added to it, which shows that overrides
	// are looked up beside the pack.
	write_text(path("out/override.cfg"), "[application]\nconfig/description=\"over\"\n");

	// The project folder does not exist; the explicit pack is enough to load from.
	ASSERT_EQ(ps->setup(path("nowhere"), path("out/game.pck")), OK);
	EXPECT_TRUE(ps->is_using_datapack());
	EXPECT_TRUE(ps->get("application/config/name") == Variant("Packed"));
	EXPECT_TRUE(ps->get("application/config/description") == Variant("over"));

	DirAccess *da = DirAccess::open("res://scenes");
	ASSERT_NE(da, nullptr);
	// The file system type shows that the listing comes from the pack and not from a disk folder.
	// The caller owns the handle and has to delete it.
	EXPECT_EQ(s(da->get_filesystem_type()), "PCK");
	EXPECT_TRUE(da->file_exists("main.tscn"));
	memdelete(da);

	// Saving into "res://" of a packed project writes to disk, atomically as ever,
	// though "res://" folders are now listed from the pack.
	ASSERT_EQ(chdir(dir.utf8().get_data()), 0);
	Ref<ConfigFile> cf;
	cf.instance();
	cf->set_value("s", "k", 1);
	EXPECT_EQ(cf->save("res://saved.cfg"), OK);
	EXPECT_EQ(read_text(path("saved.cfg")), "[s]\n\nk=1\n");
	// The save goes through a temporary name, which must be gone once the final file is in place.
	EXPECT_EQ(read_text(path("saved.cfg.tmp")), "<missing>");

	memdelete(ps);
	ps = memnew(ProjectSettings);
	// A pack that is named but cannot be opened makes setup fail with a single report.
	EXPECT_EQ(ps->setup(".", path("out/missing.pck")), ERR_CANT_OPEN);
	EXPECT_EQ(take_errors(), std::vector<std::string>{ "Condition ' !ok ' is true. returned: ERR_CANT_OPEN" });
}

TEST_F(ProjectSettingsTest, FeatureOverrides) {
	// beta is among the custom features, so w.beta=200 replaces w=100. gamma is not, so h.gamma is
	// passed over and h stays 1.
	write_text(path("f/project.orvane"), "config_version=4\n_custom_features=\"alpha,beta\"\n[display]\nw=100\nw.beta=200\nh=1\nh.gamma=2\n");
	ASSERT_EQ(ps->setup(path("f"), ""), OK);
	EXPECT_TRUE(ps->get("display/w") == Variant(200));
	EXPECT_TRUE(ps->get("display/h") == Variant(1));
	EXPECT_TRUE(ps->has_custom_feature("alpha"));
	ps->set_disable_feature_overrides(true);
	// The plain value was kept beside the override, so turning overrides off brings 100 back
	// without loading again.
	EXPECT_TRUE(ps->get("display/w") == Variant(100));
	ps->set_disable_feature_overrides(false);
	// The key is consumed while loading to fill the feature list and does not stay behind as a
	// setting.
	EXPECT_FALSE(ps->has_setting("_custom_features"));
}

TEST_F(ProjectSettingsTest, DefaultsOrderAndRevert) {
	write_text(path("d/project.orvane"), "config_version=4\n[game]\nspeed=5\nuser_key=1\n");
	ASSERT_EQ(ps->setup(path("d"), ""), OK);
	EXPECT_TRUE(GLOBAL_DEF("game/speed", 3) == Variant(5)); // The project's value wins.
	EXPECT_TRUE(GLOBAL_DEF("game/new", 7) == Variant(7));
	// Revert is offered only where value and default differ: speed holds 5 against a default of 3,
	// while new holds its default of 7.
	EXPECT_TRUE(ps->property_can_revert("game/speed"));
	EXPECT_TRUE(ps->property_get_revert("game/speed") == Variant(3));
	EXPECT_FALSE(ps->property_can_revert("game/new"));

	// Built-in settings list first in definition order, then the project's own.
	EXPECT_LT(ps->get_order("application/config/name"), ps->get_order("application/config/description"));
	// GLOBAL_DEF gave this key a built-in order. user_key was only ever read from the file, so it
	// sorts at or above the base.
	EXPECT_LT(ps->get_order("game/new"), ProjectSettings::NO_BUILTIN_ORDER_BASE);
	EXPECT_GE(ps->get_order("game/user_key"), ProjectSettings::NO_BUILTIN_ORDER_BASE);
	EXPECT_EQ(ps->get_order("nope"), -1);
	EXPECT_EQ(take_errors(), std::vector<std::string>{ "Condition ' !props.has(p_name) ' is true. returned: -1" });

	Dictionary action = ps->get("input/ui_accept");
	EXPECT_TRUE(action["deadzone"] == Variant(0.5f));
	EXPECT_EQ(ps->get("nope").get_type(), Variant::NIL);
	EXPECT_EQ(take_errors().size(), 1u); // "Property not found: nope"

	// Assigning a nil value removes the setting instead of storing nil.
	ps->set("game/new", Variant());
	EXPECT_FALSE(ps->has_setting("game/new"));
}

TEST_F(ProjectSettingsTest, OldInputActionsAreConverted) {
	// In a version 3 file an action is a bare array of events. Loading wraps it in a dictionary
	// with a deadzone of 0.5 and keeps the two entries under "events".
	write_text(path("old/project.orvane"), "config_version=3\n[input]\njump=[ 1, 2 ]\n");
	ASSERT_EQ(ps->setup(path("old"), ""), OK);
	Variant v = ps->get("input/jump");
	ASSERT_EQ(v.get_type(), Variant::DICTIONARY);
	Dictionary d = v;
	EXPECT_TRUE(d["deadzone"] == Variant(0.5f));
	EXPECT_EQ(Array(d["events"]).size(), 2);
}

TEST_F(ProjectSettingsTest, LocaliseAndGlobalise) {
	write_text(path("p/project.orvane"), "config_version=4\n");
	write_text(path("p/dir/file.txt"), "x");
	write_text(path("outside.txt"), "x");
	write_text(path("p2/other.txt"), "x");
	ASSERT_EQ(ps->setup(path("p"), ""), OK);
	EXPECT_EQ(s(ps->localize_path(path("p/dir/file.txt"))), "res://dir/file.txt");
	// An existing folder comes back with a trailing slash, whereas the next line shows that a file
	// need not exist as long as its folder does.
	EXPECT_EQ(s(ps->localize_path(path("p/dir"))), "res://dir/");
	EXPECT_EQ(s(ps->localize_path(path("p/dir/new.txt"))), "res://dir/new.txt");
	EXPECT_EQ(s(ps->localize_path(path("outside.txt"))), s(path("outside.txt")));
	EXPECT_EQ(s(ps->localize_path("res://a/../b")), "res://b");
	EXPECT_EQ(s(ps->globalize_path("res://dir/file.txt")), s(path("p/dir/file.txt")));
	EXPECT_EQ(s(ps->globalize_path("/abs")), "/abs");

	// "res://" resolves through the project for files and directories, and a
	// resources handle cannot leave the project.
	EXPECT_TRUE(FileAccess::exists("res://dir/file.txt"));
	DirAccess *da = DirAccess::open("res://dir");
	ASSERT_NE(da, nullptr);
	EXPECT_EQ(s(da->get_current_dir()), "res://dir");
	EXPECT_EQ(da->change_dir("../.."), OK);
	EXPECT_EQ(s(da->get_current_dir()), "res://dir");
	EXPECT_EQ(da->change_dir(".."), OK);
	EXPECT_EQ(s(da->get_current_dir()), "res://");
	// A sibling folder whose name starts with the project's is still outside.
	EXPECT_EQ(da->change_dir("../p2"), OK);
	EXPECT_EQ(s(da->get_current_dir()), "res://");
	memdelete(da);
}

TEST_F(ProjectSettingsTest, SaveTextLayoutAndReload) {
	write_text(path("s/project.orvane"), "config_version=4\n");
	ASSERT_EQ(ps->setup(path("s"), ""), OK);
	ps->set("application/config/name", "Saved");
	// One third needs 16 digits to survive the text form, and the space in the key forces quotes
	// around it in the file.
	ps->set("my section/with space", 1.0 / 3);
	// A name without a slash belongs to no section, so it has to be written ahead of the first
	// section header.
	ps->set("rootkey", 3);

	ProjectSettings::CustomMap extra;
	// This value is handed over for the save and never set on ps, yet it must appear in the
	// output.
	extra["extra/value"] = Vector2(1, 2);
	Vector<String> features;
	features.push_back("f1");
	features.push_back("f2");
	ASSERT_EQ(ps->save_custom(path("s/out.orvane"), extra, features), OK);
	std::string text = read_text(path("s/out.orvane"));
	const std::string head = "; Engine configuration file.\n; It's best edited using the editor UI and not directly,\n; since the parameters that go here are not all obvious.\n;\n; Format:\n;   [section] ; section goes between []\n;   param=value ; assign values to parameters\n\nconfig_version=4\ncustom_features=\"f1,f2\"\n\nrootkey=3\n\n";
	// Only the start is compared exactly. The built-in settings also end up in the file, so the
	// remaining entries are searched for one by one.
	EXPECT_EQ(text.substr(0, head.size()), head);
	EXPECT_NE(text.find("\n[application]\n\nconfig/name=\"Saved\"\n"), std::string::npos);
	EXPECT_NE(text.find("\n[extra]\n\nvalue=Vector2( 1, 2 )\n"), std::string::npos);
	EXPECT_NE(text.find("\"with space\"=0.3333333333333333\n"), std::string::npos);
	EXPECT_EQ(read_text(path("s/out.orvane.tmp")), "<missing>");

	ProjectSettings *back = memnew(ProjectSettings);
	memdelete(ps);
	ps = back;
	ASSERT_EQ(ps->setup(path("s"), ""), OK);
	// The file extension selects the output format, so an unknown one is refused.
	EXPECT_EQ(ps->save_custom(path("s/x.ini")), ERR_FILE_UNRECOGNIZED);
	EXPECT_EQ(ps->save_custom(""), ERR_INVALID_PARAMETER);
	EXPECT_EQ(take_errors(), (std::vector<std::string>{ "Method/Function Failed, returning: ERR_FILE_UNRECOGNIZED | Unknown config file format: " + s(path("s/x.ini")) + ".", "Condition ' p_path == \"\" ' is true. returned: ERR_INVALID_PARAMETER" }));
}

TEST_F(ProjectSettingsTest, BinaryFormRoundTripAndHostileRecords) {
	write_text(path("b/project.orvane"), "config_version=4\n");
	ASSERT_EQ(ps->setup(path("b"), ""), OK);
	ps->set("game/speed", 7);
	// The accented letter takes two bytes in UTF-8, so a string length counted in characters would
	// cut it short.
	ps->set("game/name", String::utf8("n\xc3\xa9"));
	Vector<String> features;
	features.push_back("bin_feature");
	// The path works out to bin/project.binary. The bin folder is not there yet, so the first save
	// fails, and the same save succeeds after mkdir.
	ASSERT_EQ(ps->save_custom(path("bin/project.binary.tmpdir").get_base_dir().plus_file("project.binary"), ProjectSettings::CustomMap(), features), ERR_FILE_NOT_FOUND);
	take_errors();
	ASSERT_EQ(system(("mkdir -p '" + s(path("bin")) + "'").c_str()), 0);
	ASSERT_EQ(ps->save_custom(path("bin/project.binary"), ProjectSettings::CustomMap(), features), OK);
	std::string bytes = read_text(path("bin/project.binary"));
	// Eight bytes are the least a file can have: the four-byte mark and a four-byte record count.
	ASSERT_GE(bytes.size(), 8u);
	EXPECT_EQ(bytes.substr(0, 4), "ECFG");

	// Only the binary file: it is the project.
	memdelete(ps);
	ps = memnew(ProjectSettings);
	ASSERT_EQ(ps->setup(path("bin"), ""), OK);
	EXPECT_TRUE(ps->get("game/speed") == Variant(7));
	EXPECT_EQ(s(ps->get("game/name")), "n\xc3\xa9");
	EXPECT_TRUE(ps->has_custom_feature("bin_feature"));

	// After the mark and the count, each record is a key length, the key, a value length and the
	// value, with lengths as four little-endian bytes. The last case declares one record with a
	// one-byte key "k" and a value length of 0xffffffff, then ends: 4 + 4 + 4 + 1 + 4 = 17 bytes.
	struct Case {
		std::string bytes;
		Error err;
	} cases[] = {
		{ "XCFG\0\0\0\0", ERR_FILE_CORRUPT },
		{ std::string("ECFG\xff\xff\xff\x7f", 8), ERR_FILE_CORRUPT }, // count beyond the file
		{ std::string("ECFG\x01\0\0\0\xf0\xff\xff\xff"
					  "abcd",
			  16),
			ERR_FILE_CORRUPT },																// key length beyond the file
		{ std::string("ECFG\x01\0\0\0\x01\0\0\0k\xff\xff\xff\xff", 17), ERR_FILE_CORRUPT }, // value length beyond the file
	};
	for (const Case &c : cases) {
		write_text(path("hostile/project.binary"), c.bytes);
		// A new instance for each case, so nothing loaded by the case before can affect the
		// result.
		memdelete(ps);
		ps = memnew(ProjectSettings);
		EXPECT_EQ(ps->setup(path("hostile"), ""), c.err);
		EXPECT_FALSE(take_errors().empty());
	}

	// A value that does not decode is skipped; the others load.
	std::string broken = "ECFG";
	// The explicit length is needed because the literal contains zero bytes, at which a plain
	// conversion would stop.
	broken += std::string("\x02\0\0\0", 4);
	// Record "a" takes 4 + 1 + 4 + 4 = 13 bytes. Its lengths are consistent and only the value is
	// undecodable, so the reader still ends up at the start of the next record.
	broken += std::string("\x01\0\0\0"
						  "a"
						  "\x04\0\0\0"
						  "\xff\xff\xff\xff",
		13);
	// Record "b" takes 4 + 1 + 4 + 8 = 17 bytes, and its value decodes to the integer 5.
	broken += std::string("\x01\0\0\0"
						  "b"
						  "\x08\0\0\0"
						  "\x02\0\0\0\x05\0\0\0",
		17);
	write_text(path("skip/project.binary"), broken);
	memdelete(ps);
	ps = memnew(ProjectSettings);
	ASSERT_EQ(ps->setup(path("skip"), ""), OK);
	EXPECT_FALSE(ps->has_setting("a"));
	EXPECT_TRUE(ps->get("b") == Variant(5));
	std::vector<std::string> errs = take_errors();
	// Decoding may add messages of its own, so this one is looked up anywhere in the list.
	EXPECT_NE(std::find(errs.begin(), errs.end(), "Condition ' err != OK ' is true. Continuing..:"), errs.end());
}

} // namespace
