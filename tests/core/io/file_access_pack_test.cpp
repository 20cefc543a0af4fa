// Packs in the engine's own format (standalone and appended to another file) and
// zip packs made by a real zip tool, read through FileAccess and DirAccess.

#include "core/io/file_access_pack.h"
#include "core/io/file_access_zip.h"
#include "core/io/pck_packer.h"
#include "drivers/unix/dir_access_unix.h"
#include "drivers/unix/file_access_unix.h"

#include "tests/core/captured_errors.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>

namespace {

std::string s(const String &p_str) {
	return p_str.utf8().get_data();
}

// Builds pack bytes field by field, independent of PCKPacker.
struct PackBuilder {
	struct Entry {
		std::string path;
		std::string data;
		// When set, the overrides go into the directory in place of the computed values, while the
		// data itself is still written normally. That is how a test makes an entry that disagrees
		// with its file.
		std::optional<uint64_t> offset_override;
		std::optional<uint64_t> size_override;
		Entry(const std::string &p_path, const std::string &p_data) :
			path(p_path), data(p_data) {}
	};
	uint32_t version = 1, major = 3, minor = 2;
	std::vector<Entry> entries;
	// A negative value means the real number of entries is written. Zero or more is written as
	// given, even if it doesn't match.
	int64_t count_override = -1;

	// Appends the lowest byte first whatever the host's byte order: 1 becomes 01 00 00 00.
	static void u32(std::string &r, uint32_t v) {
		for (int i = 0; i < 4; i++) {
			r += (char)((v >> (i * 8)) & 0xFF);
		}
	}
	static void u64(std::string &r, uint64_t v) {
		for (int i = 0; i < 8; i++) {
			r += (char)((v >> (i * 8)) & 0xFF);
		}
	}

	// p_base: where the pack starts in the final file (offsets are absolute).
	std::string build(uint64_t p_base = 0) const {
		// The header is 88 bytes: the 4-byte magic, four 32-bit fields (16 bytes), sixteen zero
		// words (64 bytes) and the entry count at offset 84.
		std::string h = "OVPC";
		u32(h, version);
		u32(h, major);
		u32(h, minor);
		u32(h, 0);
		for (int i = 0; i < 16; i++) {
			u32(h, 0);
		}
		u32(h, count_override >= 0 ? (uint32_t)count_override : (uint32_t)entries.size());
		uint64_t dir_size = 0;
		for (const Entry &e : entries) {
			// Has to match what the second loop writes per entry: path length, path, offset, size
			// and 16 zero bytes. If the two drift apart, every computed offset is wrong.
			dir_size += 4 + e.path.size() + 8 + 8 + 16;
		}
		uint64_t ofs = p_base + h.size() + dir_size;
		std::string data;
		for (const Entry &e : entries) {
			u32(h, (uint32_t)e.path.size());
			h += e.path;
			// data.size() is the length of the earlier entries' data, so the offset must be
			// written before this entry's own data is appended.
			u64(h, e.offset_override ? *e.offset_override : ofs + data.size());
			u64(h, e.size_override ? *e.size_override : e.data.size());
			h += std::string(16, '\0');
			data += e.data;
		}
		return h + data;
	}
};

// Sets up a new PackedData for each test, with the pack and zip sources added, so entries from one
// test aren't seen by the next. Tests add packs to it and then read through the ordinary
// FileAccess and DirAccessPack calls.
class PackTest : public CapturedErrors {
protected:
	String dir;
	PackedData *packed = nullptr;

	void SetUp() override {
		CapturedErrors::SetUp();
		FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_FILESYSTEM);
		FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_RESOURCES);
		DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_FILESYSTEM);
		char tmpl[] = "/tmp/ov_pack_XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir = tmpl;
		packed = memnew(PackedData);
		packed->add_pack_source(memnew(PackedSourcePCK));
		packed->add_pack_source(ZipArchive::get_singleton());
	}
	void TearDown() override {
		// The registry goes first, before the pack files it was filled from are deleted and before
		// the base class is torn down.
		memdelete(packed);
		std::string cmd = "rm -rf '" + s(dir) + "'";
		(void)system(cmd.c_str());
		CapturedErrors::TearDown();
	}

	String path(const char *p_name) const { return dir.plus_file(p_name); }

	void write_bytes(const String &p_path, const std::string &p_bytes) {
		FILE *f = fopen(p_path.utf8().get_data(), "wb");
		ASSERT_NE(f, nullptr);
		fwrite(p_bytes.data(), 1, p_bytes.size(), f);
		fclose(f);
	}

	// Reads blocks of 300 bytes until one comes back short. A file whose length is a multiple of
	// 300 takes one further read, which returns 0. A failed open gives "<missing>", which differs
	// from the empty string of an empty file.
	std::string read_all(const String &p_path) {
		FileAccess *f = FileAccess::open(p_path, FileAccess::READ);
		if (!f) {
			return "<missing>";
		}
		std::string out;
		while (true) {
			uint8_t buf[300];
			int r = f->get_buffer(buf, sizeof(buf));
			out.append((const char *)buf, r);
			if (r < (int)sizeof(buf)) {
				break;
			}
		}
		memdelete(f);
		return out;
	}

	// Returns the names in the order the walk gives them, so tests also pin that order. Folders
	// get a trailing "/", and a path that can't be entered gives "<no dir>".
	std::vector<std::string> list(const char *p_dir) {
		DirAccessPack da;
		std::vector<std::string> out;
		if (da.change_dir(p_dir) != OK) {
			return { "<no dir>" };
		}
		da.list_dir_begin();
		for (String n = da.get_next(); n != ""; n = da.get_next()) {
			// current_is_dir() describes the entry get_next() just returned, so it has to be asked
			// before the loop moves on.
			out.push_back(s(n) + (da.current_is_dir() ? "/" : ""));
		}
		return out;
	}
};

TEST_F(PackTest, StandalonePackShadowsDiskForReadsOnly) {
	PackBuilder b;
	b.entries = { { "res://a.txt", "packed a" }, { "res://sub/dir/b.txt", "packed b" } };
	write_bytes(path("game.pck"), b.build());
	ASSERT_EQ(packed->add_pack(path("game.pck")), OK);

	EXPECT_EQ(read_all("res://a.txt"), "packed a");
	EXPECT_EQ(read_all("res://sub/dir/b.txt"), "packed b");
	EXPECT_TRUE(FileAccess::exists("res://sub/dir/b.txt"));
	// The pack lists just files; the folder "sub" follows from the path of b.txt. Folders come
	// before files, although "a.txt" sorts before "sub".
	EXPECT_EQ(list("res://"), (std::vector<std::string>{ "sub/", "a.txt" }));
	EXPECT_EQ(list("res://sub/dir"), (std::vector<std::string>{ "b.txt" }));

	// Writes bypass the pack and land on disk.
	FileAccess *f = FileAccess::open(path("a.txt"), FileAccess::WRITE);
	ASSERT_NE(f, nullptr);
	f->store_string("disk");
	memdelete(f);
	EXPECT_EQ(read_all(path("a.txt")), "disk");
	EXPECT_EQ(read_all("res://a.txt"), "packed a");

	// With the registry disabled reads go to the areas again.
	packed->set_disabled(true);
	EXPECT_EQ(read_all("res://a.txt"), "<missing>");
	packed->set_disabled(false);
	EXPECT_TRUE(take_errors().empty());
}

TEST_F(PackTest, EmbeddedPackWithTrailer) {
	std::string host = "#!/bin/sh\necho this is not a pack\n";
	host += std::string(1000, 'x');
	PackBuilder b;
	// The length 4 is passed explicitly because the data begins with a zero byte; built from the
	// bare literal, the string would be empty.
	b.entries = { { "res://project.orvane", "config_version=4\n" }, { "res://data.bin", std::string("\x00\x01\x02\x03", 4) } };
	// Offsets count from the start of the final file. The host part is 34 + 1000 = 1034 bytes, so
	// every data offset is raised by 1034.
	std::string pack = b.build(host.size());
	std::string file = host + pack;
	// The trailer is the pack's length in 8 bytes followed by the magic. A reader starting at the
	// end can step back over these 12 bytes and then over the pack to find its header.
	PackBuilder::u64(file, pack.size());
	file += "OVPC";
	write_bytes(path("game.x86_64"), file);

	ASSERT_EQ(packed->add_pack(path("game.x86_64")), OK);
	EXPECT_EQ(read_all("res://project.orvane"), "config_version=4\n");
	EXPECT_EQ(read_all("res://data.bin"), std::string("\x00\x01\x02\x03", 4));
}

TEST_F(PackTest, VersionChecks) {
	struct Case {
		uint32_t version, major, minor;
		bool ok;
		const char *error;
	} cases[] = {
		{ 1, 3, 2, true, nullptr },
		{ 1, 3, 0, true, nullptr },
		{ 1, 2, 9, true, nullptr },
		{ 1, 3, 3, false, "Condition ' ver_major > 3 || (ver_major == 3 && ver_minor > 2) ' is true. returned: false" },
		{ 1, 4, 0, false, "Condition ' ver_major > 3 || (ver_major == 3 && ver_minor > 2) ' is true. returned: false" },
		{ 2, 3, 2, false, "Condition ' version != 1 ' is true. returned: false" },
	};
	// The minor version counts only when the major is 3: 2.9 is accepted although 9 is above 2,
	// while 3.3 and 4.0 are refused.
	for (const Case &c : cases) {
		PackBuilder b;
		b.version = c.version;
		b.major = c.major;
		b.minor = c.minor;
		b.entries = { { "res://v.txt", "v" } };
		write_bytes(path("v.pck"), b.build());
		PackedSourcePCK src;
		EXPECT_EQ(src.try_open_pack(path("v.pck")), c.ok) << c.major << "." << c.minor;
		// Errors are taken in every round, so a message from one case can't be counted in the
		// next.
		std::vector<std::string> errs = take_errors();
		if (c.error) {
			EXPECT_EQ(errs, std::vector<std::string>{ c.error });
		} else {
			EXPECT_TRUE(errs.empty());
		}
	}
	// Files that are no pack at all are refused quietly.
	write_bytes(path("plain.txt"), "just some text that is long enough");
	// Two bytes are fewer than the 4-byte magic, so this covers a file that ends before the magic
	// can be read.
	write_bytes(path("tiny"), "ab");
	PackedSourcePCK src;
	EXPECT_FALSE(src.try_open_pack(path("plain.txt")));
	EXPECT_FALSE(src.try_open_pack(path("tiny")));
	EXPECT_FALSE(src.try_open_pack(path("missing")));
	EXPECT_TRUE(take_errors().empty());
}

TEST_F(PackTest, LaterPackReplacesEntries) {
	PackBuilder a, b;
	a.entries = { { "res://same.txt", "first" }, { "res://only_a.txt", "a" } };
	b.entries = { { "res://same.txt", "second" } };
	write_bytes(path("a.pck"), a.build());
	write_bytes(path("b.pck"), b.build());
	ASSERT_EQ(packed->add_pack(path("a.pck")), OK);
	ASSERT_EQ(packed->add_pack(path("b.pck")), OK);
	// The last pack added wins for a path both contain, while paths found only in the earlier pack
	// stay readable.
	EXPECT_EQ(read_all("res://same.txt"), "second");
	EXPECT_EQ(read_all("res://only_a.txt"), "a");
	// The replaced file is listed once, so adding the second pack must not leave a duplicate name
	// in the folder.
	EXPECT_EQ(list("res://"), (std::vector<std::string>{ "only_a.txt", "same.txt" }));
}

TEST_F(PackTest, ReadsPastTheEnd) {
	PackBuilder b;
	// The data of next.bin directly follows that of f.bin in the pack, so a read that ignored the
	// entry's end would return "N".
	b.entries = { { "res://f.bin", "0123456789" }, { "res://next.bin", "NEXT" } };
	write_bytes(path("p.pck"), b.build());
	ASSERT_EQ(packed->add_pack(path("p.pck")), OK);

	FileAccess *f = FileAccess::open("res://f.bin", FileAccess::READ);
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(f->get_len(), 10u);
	f->seek(6);
	uint8_t buf[10] = {};
	// From position 6 of 10, only bytes 6 to 9 are left, so 4 of the 10 requested are delivered.
	EXPECT_EQ(f->get_buffer(buf, 10), 4);
	EXPECT_EQ(std::string((const char *)buf, 4), "6789");
	EXPECT_TRUE(f->eof_reached());
	// The position moves by the amount requested, not by the amount delivered: 6 + 10 = 16.
	EXPECT_EQ(f->get_position(), 16u);
	EXPECT_EQ(f->get_buffer(buf, 10), 0);

	f->seek(9);
	// Seeking back inside the entry clears the end-of-file state. Reading the last byte doesn't
	// set it again; only the read after that does.
	EXPECT_FALSE(f->eof_reached());
	EXPECT_EQ(f->get_8(), '9');
	EXPECT_EQ(f->get_8(), 0); // Never the next file's bytes.
	EXPECT_TRUE(f->eof_reached());
	EXPECT_EQ(f->get_error(), ERR_FILE_EOF);

	f->seek_end(-2);
	// Two bytes before the end is position 8. The first byte read, '8', is the low one and '9' the
	// high one.
	EXPECT_EQ(f->get_16(), ('9' << 8) | '8');
	// A packed file can't be written, and store_8() has no return value to test, so the captured
	// error is the evidence.
	f->store_8(1);
	EXPECT_EQ(take_errors(), std::vector<std::string>{ "Method/Function Failed." });
	memdelete(f);
}

TEST_F(PackTest, DirectoryWalk) {
	PackBuilder b;
	// No folder is listed on its own: "a" and "a/b" exist because files lie under them.
	b.entries = { { "res://a/b/c.txt", "c" }, { "res://a/x.txt", "x" }, { "res://top.txt", "t" } };
	write_bytes(path("d.pck"), b.build());
	ASSERT_EQ(packed->add_pack(path("d.pck")), OK);

	DirAccessPack da;
	EXPECT_EQ(da.change_dir(".."), OK); // The root has no parent: stays.
	EXPECT_EQ(s(da.get_current_dir()), "res://");
	EXPECT_EQ(da.change_dir("a/b"), OK);
	EXPECT_EQ(s(da.get_current_dir()), "res://a/b");
	EXPECT_TRUE(da.file_exists("c.txt"));
	EXPECT_EQ(da.change_dir("../../a"), OK);
	EXPECT_EQ(s(da.get_current_dir()), "res://a");
	EXPECT_TRUE(da.dir_exists("b"));
	EXPECT_EQ(da.change_dir("missing"), ERR_INVALID_PARAMETER);
	// A failed change leaves the current folder as it was, not somewhere along the path.
	EXPECT_EQ(s(da.get_current_dir()), "res://a");
	EXPECT_EQ(da.change_dir("res://"), OK);
	EXPECT_EQ(s(da.get_current_dir()), "res://");
	// Operations that would change the pack return ERR_UNAVAILABLE, even though top.txt exists.
	EXPECT_EQ(da.make_dir("new"), ERR_UNAVAILABLE);
	EXPECT_EQ(da.rename("top.txt", "x"), ERR_UNAVAILABLE);
	EXPECT_EQ(s(da.get_filesystem_type()), "PCK");
}

TEST_F(PackTest, PackerRoundTripWithAlignment) {
	std::vector<std::pair<std::string, std::string>> files = {
		{ "res://one.txt", "1" },
		{ "res://dir/two.bin", std::string(70000, 'z') }, // More than one copy chunk.
		{ "res://three.txt", "three" },
	};
	for (size_t i = 0; i < files.size(); i++) {
		write_bytes(path(("src" + std::to_string(i)).c_str()), files[i].second);
	}

	Ref<PCKPacker> packer;
	packer.instance();
	// The second argument is the alignment. one.txt holds a single byte, so without padding the
	// data of two.bin would start one byte past a multiple of 16.
	ASSERT_EQ(packer->pck_start(path("out.pck"), 16), OK);
	for (size_t i = 0; i < files.size(); i++) {
		ASSERT_EQ(packer->add_file(files[i].first.c_str(), path(("src" + std::to_string(i)).c_str())), OK);
	}
	// A source that can't be opened must add no entry: the count read back below is still 3.
	EXPECT_EQ(packer->add_file("res://x", path("missing")), ERR_FILE_CANT_OPEN);
	// The pack has to be flushed before it is added to the registry or read back.
	ASSERT_EQ(packer->flush(), OK);

	ASSERT_EQ(packed->add_pack(path("out.pck")), OK);
	for (const auto &f : files) {
		EXPECT_EQ(read_all(f.first.c_str()), f.second) << f.first;
	}

	// Every file's data starts on the alignment: read the offsets back from the directory.
	FileAccess *f = FileAccess::open(path("out.pck"), FileAccess::READ);
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(f->get_32(), (uint32_t)PACK_HEADER_MAGIC);
	EXPECT_EQ(f->get_32(), 1u);
	EXPECT_EQ(f->get_32(), 3u);
	EXPECT_EQ(f->get_32(), 2u);
	EXPECT_EQ(f->get_32(), 0u);
	// The five fields read so far take 20 bytes. Skipping the 64 reserved bytes after them leads
	// to the entry count at 84.
	f->seek(84);
	ASSERT_EQ(f->get_32(), 3u);
	for (int i = 0; i < 3; i++) {
		// The reads must follow the stored order: path, offset, size, then 16 bytes that are
		// skipped. Comparing with files[i] relies on the directory keeping the order of the
		// add_file() calls.
		String p = f->get_pascal_string();
		uint64_t ofs = f->get_64();
		uint64_t size = f->get_64();
		f->seek(f->get_position() + 16);
		EXPECT_EQ(ofs % 16, 0u) << s(p);
		EXPECT_EQ(size, files[i].second.size());
	}
	memdelete(f);

	// The first flush ended the pack, so a second one finds no open file and reports it instead of
	// writing again.
	EXPECT_EQ(packer->flush(), ERR_INVALID_PARAMETER); // Nothing started.
	EXPECT_EQ(take_errors(), std::vector<std::string>{ "Condition ' !file ' is true. returned: ERR_INVALID_PARAMETER" });
}

TEST_F(PackTest, HostilePacksAreRefused) {
	// "loads" tells whether add_pack() as a whole succeeds, "error_part" is text that at least one
	// error must contain, and "present" is the complete set of paths that may be registered.
	struct Case {
		const char *name;
		PackBuilder pack;
		bool loads;
		const char *error_part;
		std::set<std::string> present;
	};
	std::vector<Case> cases;
	{
		Case c{ "count beyond file", {}, false, "more than the file can hold", {} };
		c.pack.entries = { { "res://a", "a" } };
		// Claims 2147483647 entries where one exists. The count is compared with what the file can
		// hold, and the whole pack is refused.
		c.pack.count_override = 0x7FFFFFFF;
		cases.push_back(c);
	}
	{
		Case c{ "climbs out", {}, true, "outside \"res://\"", { "res://ok", "res://odd:name..txt" } };
		// Five of the seven paths are refused, each by itself, and the pack still loads.
		// Backslashes count as separators here, while the colon and the dots in "odd:name..txt"
		// are just part of a name and must not be rejected.
		c.pack.entries = { { "res://../../etc/passwd", "x" }, { "res://ok", "y" }, { "/etc/passwd", "z" }, { "res://a/../../b", "w" }, { "res:///abs", "v" }, { "res://a\\..\\..\\c", "u" }, { "res://odd:name..txt", "t" } };
		cases.push_back(c);
	}
	{
		Case c{ "offset beyond file", {}, true, "beyond the end of the file", { "res://fine" } };
		c.pack.entries = { { "res://far", "x" }, { "res://fine", "y" } };
		c.pack.entries[0].offset_override = 1 << 30;
		cases.push_back(c);
	}
	{
		Case c{ "size wraps around", {}, true, "beyond the end of the file", {} };
		c.pack.entries = { { "res://wrap", "x" } };
		c.pack.entries[0].offset_override = 100;
		// In 64 bits, 100 + (UINT64_MAX - 50) wraps to 49, which is below the file's 135 bytes. A
		// check that simply added offset and size would accept the entry.
		c.pack.entries[0].size_override = UINT64_MAX - 50; // offset + size overflows.
		cases.push_back(c);
	}
	for (const Case &c : cases) {
		std::string bytes = c.pack.build();
		write_bytes(path("h.pck"), bytes);
		// A fresh registry per case.
		memdelete(packed);
		// Stored in the member again, so TearDown() deletes the last registry and not one that is
		// already gone.
		packed = memnew(PackedData);
		packed->add_pack_source(memnew(PackedSourcePCK));
		EXPECT_EQ(packed->add_pack(path("h.pck")) == OK, c.loads) << c.name;
		std::vector<std::string> errs = take_errors();
		bool found = false;
		for (const std::string &e : errs) {
			found = found || e.find(c.error_part) != std::string::npos;
		}
		EXPECT_TRUE(found) << c.name;
		// The equal count together with has_path() for each expected name shows that nothing else
		// was registered.
		EXPECT_EQ(packed->get_file_count(), (int)c.present.size()) << c.name;
		for (const std::string &p : c.present) {
			EXPECT_TRUE(packed->has_path(p.c_str())) << c.name << " " << p;
		}
	}
}

TEST_F(PackTest, PathLengthBeyondFile) {
	// Written by hand because PackBuilder stores the true path length and has no override for it.
	std::string bytes = "OVPC";
	PackBuilder::u32(bytes, 1);
	PackBuilder::u32(bytes, 3);
	PackBuilder::u32(bytes, 2);
	PackBuilder::u32(bytes, 0);
	bytes += std::string(64, '\0');
	PackBuilder::u32(bytes, 1);
	// Claims 4294967280 bytes where only 40 follow. Read as a signed 32-bit number it would be
	// -16, so a signed comparison with the remaining size would let it through.
	PackBuilder::u32(bytes, 0xFFFFFFF0); // Path length.
	bytes += std::string(40, 'p');
	write_bytes(path("len.pck"), bytes);
	EXPECT_NE(packed->add_pack(path("len.pck")), OK);
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(errs.size(), 1u);
	EXPECT_NE(errs[0].find("path length beyond the end of the file"), std::string::npos);
	EXPECT_EQ(packed->get_file_count(), 0);
}

// Builds on the source directory given at compile time, so the data files are found whatever
// folder the tests are started from.
String fixture(const char *p_name) {
	return String(ORVANE_SOURCE_DIR "/tests/core/io/data/").plus_file(p_name);
}

TEST_F(PackTest, ZipMadeByZipTool) {
	ASSERT_EQ(packed->add_pack(fixture("deflated.zip")), OK);
	EXPECT_EQ(read_all("res://hello.txt"), "hello from zip\n");
	EXPECT_EQ(read_all("res://stored.txt"), "stored");
	// The digest stands for the 20000 bytes of the inflated file, so the later checks can use what
	// read_all() returns as their reference.
	EXPECT_EQ(s(FileAccess::get_md5("res://sub/big.bin")), "b3dd99f92fe9aee223c89a65a8608cf1");
	EXPECT_EQ(list("res://"), (std::vector<std::string>{ "sub/", "hello.txt", "stored.txt" }));

	// Seeking inside a deflated entry: forward, backward, and reads after each.
	std::string all = read_all("res://sub/big.bin");
	ASSERT_EQ(all.size(), 20000u);
	FileAccess *f = FileAccess::open("res://sub/big.bin", FileAccess::READ);
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(f->get_len(), 20000u);
	// The order matters: 12345 skips ahead, 100 goes back, 19999 is the last byte, 0 is the start
	// and 7000 skips ahead again. Deflated data can only be decoded forwards, so a step back can't
	// be a plain move in the archive.
	for (uint64_t pos : { 12345u, 100u, 19999u, 0u, 7000u }) {
		f->seek(pos);
		EXPECT_EQ(f->get_position(), pos);
		EXPECT_EQ(f->get_8(), (uint8_t)all[pos]) << pos;
	}
	uint8_t buf[64];
	f->seek(19990);
	// Only 20000 - 19990 = 10 bytes are left of the 64 requested.
	EXPECT_EQ(f->get_buffer(buf, 64), 10);
	EXPECT_TRUE(f->eof_reached());
	memdelete(f);

	// A stored entry seeks directly and ends where the entry ends.
	f = FileAccess::open("res://hello.txt", FileAccess::READ);
	ASSERT_NE(f, nullptr);
	f->seek(6);
	EXPECT_EQ(f->get_position(), 6u);
	EXPECT_EQ(f->get_8(), 'f');
	f->seek(1);
	EXPECT_EQ(f->get_8(), 'e');
	f->seek(10);
	// The text is 15 bytes long with its newline, so 5 remain from position 10.
	EXPECT_EQ(f->get_buffer(buf, 64), 5);
	EXPECT_EQ(std::string((const char *)buf, 5), " zip\n");
	EXPECT_TRUE(f->eof_reached());
	f->seek(0);
	EXPECT_FALSE(f->eof_reached());
	EXPECT_EQ(f->get_line(), String("hello from zip"));
	memdelete(f);

	// Zip entries are read-only.
	ZipArchive *za = ZipArchive::get_singleton();
	PackedData::PackedFile pf;
	FileAccessZip z("res://hello.txt", pf);
	// Calls _open() directly, since FileAccess::open() with WRITE goes to disk and would never
	// reach the zip class.
	EXPECT_EQ(z._open("res://hello.txt", FileAccess::WRITE), FAILED);
	(void)za;
	EXPECT_EQ(take_errors(), std::vector<std::string>{ "Condition ' p_mode_flags & FileAccess::WRITE ' is true. returned: FAILED" });

	// Only "zip" and "pcz" are tried, case-insensitively.
	std::string cmd = "cp '" + s(fixture("deflated.zip")) + "' '" + s(path("copy.PCZ")) + "' && cp '" + s(fixture("deflated.zip")) + "' '" + s(path("copy.dat")) + "'";
	// Both copies hold the same bytes, so the different results below can come only from the file
	// name.
	ASSERT_EQ(system(cmd.c_str()), 0);
	EXPECT_TRUE(ZipArchive::get_singleton()->try_open_pack(path("copy.PCZ")));
	EXPECT_FALSE(ZipArchive::get_singleton()->try_open_pack(path("copy.dat")));
}

TEST_F(PackTest, ZipEntriesLeavingTheProjectAreRefused) {
	ASSERT_EQ(packed->add_pack(fixture("hostile.zip")), OK);
	EXPECT_EQ(read_all("res://good.txt"), "fine");
	// Refused entries don't make add_pack() fail; they are left out one by one and the good file
	// is still served.
	EXPECT_EQ(packed->get_file_count(), 1);
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(errs.size(), 4u);
	int outside = 0, longname = 0;
	for (const std::string &e : errs) {
		// Each comparison adds 0 or 1. The expected totals, 3 and 1, add up to the four errors.
		outside += e.find("outside \"res://\"") != std::string::npos;
		longname += e.find("longer than 255 bytes") != std::string::npos;
	}
	EXPECT_EQ(outside, 3);
	EXPECT_EQ(longname, 1);
}

TEST_F(PackTest, ZipRealToolAtTestTime) {
	// Skips instead of failing on machines without the tool; the tests on stored archives still
	// cover reading there.
	if (system("command -v zip >/dev/null 2>&1") != 0) {
		GTEST_SKIP() << "zip is not installed";
	}
	ASSERT_EQ(mkdir(path("tree").utf8().get_data(), 0755), 0);
	ASSERT_EQ(mkdir(path("tree/nested").utf8().get_data(), 0755), 0);
	write_bytes(path("tree/nested/n.txt"), std::string(5000, 'n'));
	write_bytes(path("tree/r.txt"), "root");
	std::string cmd = "cd '" + s(path("tree")) + "' && zip -q -r -9 ../made.zip nested r.txt";
	ASSERT_EQ(system(cmd.c_str()), 0);
	ASSERT_EQ(packed->add_pack(path("made.zip")), OK);
	EXPECT_EQ(read_all("res://nested/n.txt"), std::string(5000, 'n'));
	EXPECT_EQ(read_all("res://r.txt"), "root");
	EXPECT_EQ(list("res://nested"), (std::vector<std::string>{ "n.txt" }));
}

} // namespace
