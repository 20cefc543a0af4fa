// ConfigFile: the saved layout, loading with sections and odd keys, parse errors
// with their line, atomic saves and write errors reported as errors.

#include "core/array.h"
#include "core/dictionary.h"
#include "core/io/config_file.h"
#include "core/math/color.h"
#include "core/math/vector2.h"
#include "core/variant_parser.h"
#include "drivers/unix/dir_access_unix.h"
#include "drivers/unix/file_access_unix.h"

#include "tests/core/captured_errors.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>

namespace {

std::string s(const String &p_str) {
	return p_str.utf8().get_data();
}

// Gives each test its own temporary directory, so fixed names such as "c.cfg" can't collide
// between tests. Errors gathered by the base class are read with take_errors().
class ConfigFileTest : public CapturedErrors {
protected:
	String dir;

	void SetUp() override {
		CapturedErrors::SetUp();
		FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_FILESYSTEM);
		DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_FILESYSTEM);
		// mkdtemp() overwrites the X's in place, so the template has to be a writable array and
		// not a pointer to a literal.
		char tmpl[] = "/tmp/ov_cfg_XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir = tmpl;
	}
	void TearDown() override {
		std::string cmd = "rm -rf '" + s(dir) + "'";
		(void)system(cmd.c_str());
		CapturedErrors::TearDown();
	}

	String path(const char *p_name) const { return dir.plus_file(p_name); }

	void write_text(const char *p_name, const std::string &p_text) {
		FILE *f = fopen(path(p_name).utf8().get_data(), "wb");
		ASSERT_NE(f, nullptr);
		fwrite(p_text.data(), 1, p_text.size(), f);
		fclose(f);
	}
	// An absent file comes back as "<missing>", so one string comparison tells it apart from a
	// file that exists but is empty.
	std::string read_text(const char *p_name) {
		FILE *f = fopen(path(p_name).utf8().get_data(), "rb");
		if (!f) {
			return "<missing>";
		}
		std::string out;
		// Kept as int: stored in a char, a 0xFF byte could compare equal to EOF and end the read
		// early.
		int c;
		while ((c = fgetc(f)) != EOF) {
			out += (char)c;
		}
		fclose(f);
		return out;
	}
};

TEST_F(ConfigFileTest, SavedLayout) {
	Ref<ConfigFile> cf;
	cf.instance();
	cf->set_value("a", "x", 1);
	cf->set_value("b", "y", "s");
	ASSERT_EQ(cf->save(path("c.cfg")), OK);
	// The exact bytes are checked: a blank line follows each header and separates the sections,
	// but none comes before the first header.
	EXPECT_EQ(read_text("c.cfg"), "[a]\n\nx=1\n\n[b]\n\ny=\"s\"\n");
	EXPECT_EQ(read_text("c.cfg.tmp"), "<missing>");
}

TEST_F(ConfigFileTest, LoadSectionsKeysAndOrder) {
	// "top" stands before any header and so lands in the section named "". The header loses its
	// outer spaces but keeps the inner one. An unquoted key loses its spaces, so "my key" is
	// stored as "mykey", while the quoted key is kept as written.
	write_text("in.cfg", "top=1\n[ section one ]\nmy key = 2\n\"quoted key\" = Vector2( 1, 2 )\n; comment\n[other]\nz=3\na=4\n");
	Ref<ConfigFile> cf;
	cf.instance();
	ASSERT_EQ(cf->load(path("in.cfg")), OK);
	EXPECT_TRUE(cf->get_value("", "top") == Variant(1));
	EXPECT_TRUE(cf->has_section_key("section one", "mykey"));
	EXPECT_FALSE(cf->has_section_key("section one", "my key"));
	EXPECT_TRUE(cf->get_value("section one", "quoted key") == Variant(Vector2(1, 2)));

	List<String> sections;
	cf->get_sections(&sections);
	std::vector<std::string> names;
	for (List<String>::Element *E = sections.front(); E; E = E->next()) {
		names.push_back(s(E->get()));
	}
	EXPECT_EQ(names, (std::vector<std::string>{ "", "section one", "other" }));

	List<String> keys;
	cf->get_section_keys("other", &keys);
	// Has to be an ASSERT, because keys.front() is dereferenced next and would be null for an
	// empty list.
	ASSERT_EQ(keys.size(), 2);
	EXPECT_EQ(s(keys.front()->get()), "z"); // Insertion order, not name order.

	// A key with a space survives a save and load because it is written quoted.
	cf->set_value("other", "spaced key", true);
	ASSERT_EQ(cf->save(path("out.cfg")), OK);
	Ref<ConfigFile> back;
	back.instance();
	ASSERT_EQ(back->load(path("out.cfg")), OK);
	EXPECT_TRUE(back->get_value("other", "spaced key") == Variant(true));
	EXPECT_EQ(back->encode_to_text(), cf->encode_to_text());
}

// Long UTF-8 text through a file stream (bytes collected, then decoded).
TEST_F(ConfigFileTest, LongUtf8Values) {
	std::string value;
	for (int i = 0; i < 500; i++) {
		// Builds 500 characters in 833 bytes: 167 times "z" and 333 two-byte characters. The
		// pattern repeats every five bytes, so the two-byte characters start at both odd and even
		// offsets, and a reader that decoded fixed-size blocks separately would be likely to split
		// one.
		value += (i % 3) ? "\xc3\xa9" : "z";
	}
	write_text("long.cfg", "[s]\nk=\"" + value + "\"\n");
	Ref<ConfigFile> cf;
	cf.instance();
	ASSERT_EQ(cf->load(path("long.cfg")), OK);
	EXPECT_EQ(s(cf->get_value("s", "k")), value);
}

TEST_F(ConfigFileTest, SetValueNilErasesAndDefaults) {
	Ref<ConfigFile> cf;
	cf.instance();
	cf->set_value("s", "k", 1);
	// Setting NIL removes the key, and since it was the last key, the section goes with it.
	cf->set_value("s", "k", Variant());
	EXPECT_FALSE(cf->has_section("s"));
	EXPECT_TRUE(cf->get_value("s", "k", 7) == Variant(7));
	EXPECT_TRUE(take_errors().empty());
	// With no default given, a lookup that fails still returns NIL but also reports an error. The
	// lookup with default 7 above stays silent.
	EXPECT_TRUE(cf->get_value("s", "k") == Variant());
	EXPECT_EQ(take_errors(), std::vector<std::string>{ "Condition ' p_default.get_type() == Variant::NIL ' is true. returned: p_default" });
	cf->set_value("s", "a", 1);
	cf->erase_section("s");
	EXPECT_FALSE(cf->has_section("s"));
}

TEST_F(ConfigFileTest, ParseErrorReportsPathAndLine) {
	write_text("bad.cfg", "[s]\na=1\nb=2\nc=Vector2( 1 )\nd=4\n");
	Ref<ConfigFile> cf;
	cf.instance();
	EXPECT_EQ(cf->load(path("bad.cfg")), ERR_PARSE_ERROR);
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(errs.size(), 1u);
	EXPECT_EQ(errs[0], "ConfgFile::load - " + s(path("bad.cfg")) + ":4 error: Expected 2 arguments for constructor.");
	// Values before the error are kept.
	EXPECT_TRUE(cf->get_value("s", "b") == Variant(2));
	EXPECT_FALSE(cf->has_section_key("s", "d"));

	EXPECT_EQ(cf->load(path("missing.cfg")), ERR_FILE_NOT_FOUND);
}

TEST_F(ConfigFileTest, RoundTripMixedValues) {
	Ref<ConfigFile> cf;
	cf.instance();
	Dictionary d;
	d["nested"] = Array();
	d[1] = 1.0 / 3;
	// 5000000000 is above the 32-bit maximum of 4294967295, so a narrowing anywhere on the way
	// would change it.
	cf->set_value("values", "int", (int64_t)5000000000LL);
	// The sum has no short exact decimal form, so a writer that rounds to few digits would be
	// noticed when the texts are compared.
	cf->set_value("values", "real", 0.1 + 0.2);
	cf->set_value("values", "text", "multi\nline \"quoted\"");
	cf->set_value("values", "dict", d);
	cf->set_value("values", "color", Color(0.25f, 0.5f, 1.0f / 3, 1));
	ASSERT_EQ(cf->save(path("rt.cfg")), OK);

	Ref<ConfigFile> back;
	back.instance();
	ASSERT_EQ(back->load(path("rt.cfg")), OK);
	List<String> keys;
	cf->get_section_keys("values", &keys);
	// The keys come from the original, so one lost in loading reads as NIL and its text differs.
	for (List<String>::Element *E = keys.front(); E; E = E->next()) {
		// Compared through their text: dictionaries compare by identity.
		String a, b;
		VariantWriter::write_to_string(back->get_value("values", E->get()), a);
		VariantWriter::write_to_string(cf->get_value("values", E->get()), b);
		EXPECT_EQ(s(a), s(b)) << s(E->get());
	}
	EXPECT_EQ((int64_t)back->get_value("values", "int"), 5000000000LL);
}

TEST_F(ConfigFileTest, SaveErrorsAreReturnedAndLeaveTheOldFile) {
	Ref<ConfigFile> cf;
	cf.instance();
	cf->set_value("s", "k", 1);
	EXPECT_EQ(cf->save(path("no/such/folder/x.cfg")), ERR_FILE_NOT_FOUND);

	// A file size limit makes the writes fail part-way, as a full disk would.
	write_text("keep.cfg", "[s]\n\nold=1\n");
	std::string big(100000, 'v');
	cf->set_value("s", "big", String(big.c_str()));

	struct rlimit old_limit;
	ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
	// The default action of SIGXFSZ ends the process. When it is ignored, a write over the limit
	// fails with an error that save() can return.
	void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
	struct rlimit small = old_limit;
	// Only the soft limit is lowered. The hard limit stays, so the old value can be restored
	// without extra rights. The 100000-character value can't fit in 4096 bytes.
	small.rlim_cur = 4096;
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
	Error err = cf->save(path("keep.cfg"));
	// Restored before any check runs, since the limit covers the whole process and would also hit
	// test output written to a file.
	setrlimit(RLIMIT_FSIZE, &old_limit);
	signal(SIGXFSZ, old_handler);

	EXPECT_EQ(err, ERR_FILE_CANT_WRITE);
	// The old content must be intact byte for byte and the temporary file gone, so a failed save
	// leaves no trace in the folder.
	EXPECT_EQ(read_text("keep.cfg"), "[s]\n\nold=1\n");
	EXPECT_EQ(read_text("keep.cfg.tmp"), "<missing>");
	take_errors();
}

} // namespace
