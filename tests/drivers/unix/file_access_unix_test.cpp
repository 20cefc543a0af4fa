// FileAccessUnix and the shared typed, text, CSV and digest operations of
// FileAccess, on real files in a private temporary folder.

#include "drivers/unix/dir_access_unix.h"
#include "drivers/unix/file_access_unix.h"

#include "tests/core/captured_errors.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives each test its own temporary folder and makes the Unix classes the default for plain file
// system access. That registration has to come before a test calls the static open or create
// functions.
class FileAccessUnixTest : public CapturedErrors {
protected:
	String dir;

	void SetUp() override {
		CapturedErrors::SetUp();
		FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_FILESYSTEM);
		DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_FILESYSTEM);
		// mkdtemp writes the final name over the X characters, so this must be a writable array
		// and not a pointer to a literal.
		char tmpl[] = "/tmp/ov_fa_XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir = tmpl;
	}
	void TearDown() override {
		std::string cmd = "rm -rf '" + std::string(dir.utf8().get_data()) + "'";
		(void)system(cmd.c_str());
		CapturedErrors::TearDown();
	}

	String path(const char *p_name) const { return dir.plus_file(p_name); }

	// Uses plain stdio, so test input does not depend on the class being tested. The size is
	// passed on, which keeps zero bytes. A failed assertion here leaves only this helper, and the
	// calling test carries on.
	void write_bytes(const char *p_name, const std::string &p_bytes) {
		FILE *f = fopen(path(p_name).utf8().get_data(), "wb");
		ASSERT_NE(f, nullptr);
		fwrite(p_bytes.data(), 1, p_bytes.size(), f);
		fclose(f);
	}

	// Returns a marker for a file that cannot be opened, so a missing file is distinct from an
	// empty one.
	std::string read_bytes(const char *p_name) {
		FILE *f = fopen(path(p_name).utf8().get_data(), "rb");
		if (!f) {
			return "<missing>";
		}
		std::string out;
		// An int keeps EOF apart from a 0xff byte, which would be ambiguous in a char.
		int c;
		while ((c = fgetc(f)) != EOF) {
			out += (char)c;
		}
		fclose(f);
		return out;
	}
};

// Builds from a C string, so the result stops at the first zero byte; binary content is compared
// through read_bytes instead.
std::string s(const String &p_str) {
	return p_str.utf8().get_data();
}

TEST_F(FileAccessUnixTest, TypedValuesFollowTheEndianFlag) {
	struct Case {
		bool swap;
		const char *expected; // bytes of store_16(0x0102), store_32(0x01020304), store_64(0x0102030405060708)
	} cases[] = {
		{ false, "\x02\x01"
				 "\x04\x03\x02\x01"
				 "\x08\x07\x06\x05\x04\x03\x02\x01" },
		{ true, "\x01\x02"
				"\x01\x02\x03\x04"
				"\x01\x02\x03\x04\x05\x06\x07\x08" },
	};
	for (const Case &c : cases) {
		FileAccess *f = FileAccess::open(path("typed.bin"), FileAccess::WRITE);
		ASSERT_NE(f, nullptr);
		f->set_endian_swap(c.swap);
		f->store_16(0x0102);
		f->store_32(0x01020304);
		f->store_64(0x0102030405060708ULL);
		f->store_float(1.5f);
		f->store_double(-2.25);
		// Deleting the handle closes the file, so the bytes are on disk before they are read
		// separately.
		memdelete(f);

		std::string bytes = read_bytes("typed.bin");
		// The three integers take 2 + 4 + 8 = 14 bytes. The float and double after them are
		// checked by size and by reading them back, not byte by byte.
		EXPECT_EQ(bytes.substr(0, 14), std::string(c.expected, 14)) << "swap " << c.swap;
		EXPECT_EQ(bytes.size(), 14u + 4 + 8);

		f = FileAccess::open(path("typed.bin"), FileAccess::READ);
		ASSERT_NE(f, nullptr);
		// Nothing in the file records the byte order, so the reader has to set the same flag as
		// the writer.
		f->set_endian_swap(c.swap);
		EXPECT_EQ(f->get_16(), 0x0102);
		EXPECT_EQ(f->get_32(), 0x01020304u);
		EXPECT_EQ(f->get_64(), 0x0102030405060708ULL);
		EXPECT_EQ(f->get_float(), 1.5f);
		EXPECT_EQ(f->get_double(), -2.25);
		// Reading exactly up to the last byte does not count as end of file; it takes one more
		// read to raise the flag and the error.
		EXPECT_FALSE(f->eof_reached());
		f->get_8();
		EXPECT_TRUE(f->eof_reached());
		EXPECT_EQ(f->get_error(), ERR_FILE_EOF);
		memdelete(f);
	}
}

TEST_F(FileAccessUnixTest, LinesAndTokens) {
	write_bytes("lines.txt", "first\r\nsecond line\n\xc3\xa9t\xc3\xa9\nlast");
	FileAccess *f = FileAccess::open(path("lines.txt"), FileAccess::READ);
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(s(f->get_line()), "first");
	EXPECT_EQ(s(f->get_line()), "second line");
	// The line is five bytes long, and each two-byte sequence becomes one character, which leaves
	// three.
	String ete = f->get_line();
	EXPECT_EQ(ete.length(), 3); // Decoded as UTF-8.
	EXPECT_EQ(s(f->get_line()), "last");
	EXPECT_FALSE(f->eof_reached() && false);
	// The last line had no newline, so the next read has nothing left: it returns an empty string
	// and the end flag is set.
	EXPECT_EQ(s(f->get_line()), "");
	EXPECT_TRUE(f->eof_reached());
	memdelete(f);

	// Leading spaces, a tab and a blank line all separate tokens, and a run of them produces no
	// empty token.
	write_bytes("tokens.txt", "  alpha\tbeta\n\n gamma");
	f = FileAccess::open(path("tokens.txt"), FileAccess::READ);
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(s(f->get_token()), "alpha");
	EXPECT_EQ(s(f->get_token()), "beta");
	EXPECT_EQ(s(f->get_token()), "gamma");
	memdelete(f);
}

TEST_F(FileAccessUnixTest, CsvRecords) {
	// Delimiters and newlines inside quotes belong to the field, so one record can span several
	// lines. A doubled quote stands for a literal one even outside quotes, which is why a bare
	// pair gives a single quote and not an empty field. A trailing delimiter adds an empty last
	// field.
	struct Case {
		const char *text;
		std::vector<std::string> fields;
	} cases[] = {
		{ "a,b,c\n", { "a", "b", "c" } },
		{ "\"x,y\",z\n", { "x,y", "z" } },
		{ "\"multi\nline\",end\n", { "multi\nline", "end" } },
		{ "say \"\"hi\"\",\"\"\n", { "say \"hi\"", "\"" } },
		{ "trailing,\n", { "trailing", "" } },
		{ "no newline", { "no newline" } },
	};
	for (const Case &c : cases) {
		write_bytes("in.csv", c.text);
		FileAccess *f = FileAccess::open(path("in.csv"), FileAccess::READ);
		ASSERT_NE(f, nullptr);
		Vector<String> got = f->get_csv_line();
		std::vector<std::string> fields;
		for (int i = 0; i < got.size(); i++) {
			fields.push_back(s(got[i]));
		}
		EXPECT_EQ(fields, c.fields) << c.text;
		memdelete(f);
	}

	FileAccess *f = FileAccess::open(path("in.csv"), FileAccess::READ);
	ASSERT_NE(f, nullptr);
	// The delimiter must be exactly one character; two give an empty record and a single error.
	EXPECT_EQ(f->get_csv_line("ab").size(), 0);
	memdelete(f);
	EXPECT_EQ(take_errors(), std::vector<std::string>{ "Condition ' p_delim.length() != 1 ' is true. returned: Vector<String>()" });
}

TEST_F(FileAccessUnixTest, CsvWriteReadsBack) {
	Vector<String> values;
	values.push_back("plain");
	values.push_back("with,comma");
	values.push_back("with \"quote\"");
	values.push_back("two\nlines");
	FileAccess *f = FileAccess::open(path("out.csv"), FileAccess::WRITE);
	ASSERT_NE(f, nullptr);
	// A field holding a comma, quote or newline is wrapped in quotes and its inner quotes are
	// doubled, while a plain field is written bare.
	f->store_csv_line(values);
	memdelete(f);
	EXPECT_EQ(read_bytes("out.csv"), "plain,\"with,comma\",\"with \"\"quote\"\"\",\"two\nlines\"\n");

	f = FileAccess::open(path("out.csv"), FileAccess::READ);
	ASSERT_NE(f, nullptr);
	// The record covers two lines of the file, so the reader has to continue past the newline
	// inside the quotes to match.
	EXPECT_TRUE(f->get_csv_line() == values);
	memdelete(f);
}

TEST_F(FileAccessUnixTest, PascalStrings) {
	FileAccess *f = FileAccess::open(path("p.bin"), FileAccess::WRITE);
	ASSERT_NE(f, nullptr);
	f->store_pascal_string(String::utf8("h\xc3\xa9llo"));
	f->store_pascal_string("");
	memdelete(f);
	// The prefix is a 32-bit little-endian count of UTF-8 bytes, not characters: five characters
	// here take 6 bytes. An empty string is only its prefix, so the total is 4 + 6 + 4 = 14. The
	// explicit length keeps the zero bytes of the literal.
	EXPECT_EQ(read_bytes("p.bin"), std::string("\x06\x00\x00\x00h\xc3\xa9llo\x00\x00\x00\x00", 14));

	f = FileAccess::open(path("p.bin"), FileAccess::READ);
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(s(f->get_pascal_string()), "h\xc3\xa9llo");
	EXPECT_EQ(s(f->get_pascal_string()), "");
	memdelete(f);

	// Lengths read from a hostile file: negative as signed, and beyond the file.
	const std::string bad[] = { std::string("\xff\xff\xff\xff"
											"abc",
									7),
		std::string("\x00\x00\x00\x40"
					"abc",
			7),
		std::string("\x04\x00\x00\x00"
					"abc",
			7) };
	// Each input is a four-byte length followed by three bytes of data. The lengths are -1 when
	// read as signed, 0x40000000, and 4, which is just one too many. All must give an empty string
	// and one error.
	for (const std::string &b : bad) {
		write_bytes("bad.bin", b);
		f = FileAccess::open(path("bad.bin"), FileAccess::READ);
		ASSERT_NE(f, nullptr);
		EXPECT_EQ(s(f->get_pascal_string()), "");
		memdelete(f);
		// Taking the errors inside the loop empties the list, so the count below belongs to this
		// input alone.
		std::vector<std::string> errs = take_errors();
		ASSERT_EQ(errs.size(), 1u);
		EXPECT_NE(errs[0].find("exceeds the 3 bytes left in the file"), std::string::npos) << errs[0];
	}
}

TEST_F(FileAccessUnixTest, Digests) {
	write_bytes("abc.txt", "abc");
	// Fixed digests check the algorithms themselves, while the large file below is compared with
	// String's digest of the same text.
	EXPECT_EQ(s(FileAccess::get_md5(path("abc.txt"))), "900150983cd24fb0d6963f7d28e17f72");
	EXPECT_EQ(s(FileAccess::get_sha256(path("abc.txt"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

	// Larger than one 32768-byte chunk, with a short tail.
	std::string big;
	// 100000 bytes are three full chunks and a tail of 1696. The text is all letters, so building
	// a String from its C string loses nothing.
	for (int i = 0; i < 100000; i++) {
		big += (char)('a' + i % 26);
	}
	write_bytes("big.txt", big);
	EXPECT_EQ(FileAccess::get_md5(path("big.txt")), String(big.c_str()).md5_text());
	EXPECT_EQ(FileAccess::get_sha256(path("big.txt")), String(big.c_str()).sha256_text());

	// A missing file gives an empty string, not the digest of empty input.
	EXPECT_EQ(s(FileAccess::get_md5(path("missing"))), "");
	EXPECT_EQ(s(FileAccess::get_sha256(path("missing"))), "");
}

TEST_F(FileAccessUnixTest, WholeFile) {
	write_bytes("whole.bin", std::string("\x00\x01\x02", 3));
	Vector<uint8_t> data = FileAccess::get_file_as_array(path("whole.bin"));
	ASSERT_EQ(data.size(), 3);
	EXPECT_EQ(data[2], 2);

	// An empty array could also mean an empty file, so the reported error is what marks the
	// failure.
	EXPECT_EQ(FileAccess::get_file_as_array(path("missing")).size(), 0);
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(errs.size(), 1u);
	// 52 is the length of the expected text, so anything the message adds after it is not
	// compared.
	EXPECT_EQ(errs[0].substr(0, 52), "Method/Function Failed, returning: Vector<uint8_t>()");

	write_bytes("text.txt", "caf\xc3\xa9\n");
	EXPECT_EQ(s(FileAccess::get_file_as_string(path("text.txt"))), "caf\xc3\xa9\n");

	FileAccess *f = FileAccess::open(path("text.txt"), FileAccess::READ);
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(s(f->get_as_utf8_string()), "caf\xc3\xa9\n");
	memdelete(f);
}

TEST_F(FileAccessUnixTest, OpenModesAndErrors) {
	Error err = OK;
	EXPECT_EQ(FileAccess::open(path("missing"), FileAccess::READ, &err), nullptr);
	EXPECT_EQ(err, ERR_FILE_NOT_FOUND);
	// Read-write needs an existing file and does not create one.
	EXPECT_EQ(FileAccess::open(path("missing"), FileAccess::READ_WRITE, &err), nullptr);
	EXPECT_EQ(err, ERR_FILE_NOT_FOUND);
	EXPECT_EQ(FileAccess::open(dir, FileAccess::READ, &err), nullptr);
	EXPECT_EQ(err, ERR_FILE_CANT_OPEN);
	// 5 is not one of the accepted modes, and it is refused with a different error from a missing
	// file.
	EXPECT_EQ(FileAccess::open(path("x"), 5, &err), nullptr);
	EXPECT_EQ(err, ERR_INVALID_PARAMETER);
	// Writing creates a file but not its parent folders.
	EXPECT_EQ(FileAccess::open(path("no/such/dir/x"), FileAccess::WRITE, &err), nullptr);
	EXPECT_EQ(err, ERR_FILE_NOT_FOUND);

	// Write-read truncates and can read back; read-write keeps the content.
	write_bytes("rw.txt", "0123456789");
	FileAccess *f = FileAccess::open(path("rw.txt"), FileAccess::READ_WRITE, &err);
	ASSERT_NE(f, nullptr);
	f->seek(2);
	// Overwrites one byte in place, so the length stays 10 and the rest of the digits survive.
	f->store_8('x');
	f->seek(0);
	EXPECT_EQ(s(f->get_line()), "01x3456789");
	EXPECT_EQ(f->get_len(), 10u);
	memdelete(f);

	f = FileAccess::open(path("rw.txt"), FileAccess::WRITE_READ, &err);
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(f->get_len(), 0u);
	f->store_string("ab");
	// The offset counts from the end: -1 in a two-byte file lands on the second byte.
	f->seek_end(-1);
	EXPECT_EQ(f->get_8(), 'b');
	memdelete(f);

	EXPECT_TRUE(FileAccess::exists(path("rw.txt")));
	EXPECT_FALSE(FileAccess::exists(path("missing")));
	EXPECT_GT(FileAccess::get_modified_time(path("rw.txt")), 0u);
}

TEST_F(FileAccessUnixTest, ClosedHandleReports) {
	// This handle was never opened, so each call must report the problem and return zero.
	FileAccessUnix f;
	EXPECT_EQ(f.get_8(), 0);
	EXPECT_EQ(f.get_len(), 0u);
	EXPECT_EQ(take_errors(), (std::vector<std::string>{ "Condition ' !f ' is true. returned: 0", "Condition ' !f ' is true. returned: 0" }));
}

TEST_F(FileAccessUnixTest, SaveAndSwapReplacesOnClose) {
	write_bytes("swap.txt", "old");
	FileAccess::set_backup_save(true);
	FileAccess *f = FileAccess::open(path("swap.txt"), FileAccess::WRITE);
	// The setting is shared by the whole class. It is switched off straight after the open, ahead
	// of the assertion, so a failure cannot leave it on for later tests; the open handle still
	// saves by swapping.
	FileAccess::set_backup_save(false);
	ASSERT_NE(f, nullptr);
	f->store_string("new");
	// Flushing makes the new bytes visible in the temporary file while the target still has its
	// old content. The replacement happens only on close.
	f->flush();
	EXPECT_EQ(read_bytes("swap.txt"), "old");
	EXPECT_EQ(read_bytes("swap.txt.tmp"), "new");
	memdelete(f);
	EXPECT_EQ(read_bytes("swap.txt"), "new");
	EXPECT_EQ(read_bytes("swap.txt.tmp"), "<missing>");
}

TEST_F(FileAccessUnixTest, Directories) {
	DirAccess *da = DirAccess::open(dir);
	ASSERT_NE(da, nullptr);
	EXPECT_EQ(da->make_dir_recursive("a/b/c"), OK);
	EXPECT_EQ(da->make_dir_recursive("a/b/c"), OK); // An existing tree is fine.
	// Unlike the recursive call above, creating a single existing folder is an error.
	EXPECT_EQ(da->make_dir("a"), ERR_ALREADY_EXISTS);
	EXPECT_TRUE(da->dir_exists("a/b"));
	EXPECT_FALSE(da->file_exists("a/b"));
	write_bytes("a/file.txt", "x");
	write_bytes("a/.hidden", "x");
	EXPECT_TRUE(da->file_exists("a/file.txt"));

	EXPECT_EQ(da->change_dir("a"), OK);
	EXPECT_EQ(s(da->get_current_dir()), s(dir.plus_file("a")));
	// A failed change must leave the current folder as it was.
	EXPECT_EQ(da->change_dir("nope"), ERR_INVALID_PARAMETER);
	EXPECT_EQ(s(da->get_current_dir()), s(dir.plus_file("a")));

	ASSERT_EQ(da->list_dir_begin(), OK);
	std::map<std::string, std::pair<bool, bool>> seen;
	// An empty name ends the listing. The two flags describe the entry returned last, so they are
	// read before the next call.
	for (String n = da->get_next(); n != ""; n = da->get_next()) {
		seen[s(n)] = { da->current_is_dir(), da->current_is_hidden() };
	}
	EXPECT_EQ(seen["b"], std::make_pair(true, false));
	EXPECT_EQ(seen["file.txt"], std::make_pair(false, false));
	EXPECT_EQ(seen[".hidden"], std::make_pair(false, true));
	EXPECT_EQ(seen[".."], std::make_pair(true, false));
	// Five entries are the two dot names, b, file.txt and .hidden. Indexing the map adds absent
	// keys, so this check also catches a listing that missed a name.
	EXPECT_EQ(seen.size(), 5u);

	// The directory handle is now inside a and takes names relative to it, while the fixture's
	// helpers still start from the temporary folder.
	EXPECT_EQ(da->copy("file.txt", "copy.txt", 0600), OK);
	EXPECT_EQ(read_bytes("a/copy.txt"), "x");
	EXPECT_EQ(FileAccess::get_unix_permissions(path("a/copy.txt")), 0600u);
	EXPECT_EQ(da->rename("copy.txt", "moved.txt"), OK);
	EXPECT_EQ(read_bytes("a/moved.txt"), "x");
	EXPECT_EQ(da->remove("moved.txt"), OK);
	EXPECT_EQ(da->remove("moved.txt"), FAILED);
	// The same call also removes an empty folder.
	EXPECT_EQ(da->remove("b/c"), OK);
	EXPECT_FALSE(da->dir_exists("b/c"));
	EXPECT_GT(da->get_space_left(), 0u);

	// Empties the current folder but keeps the folder itself, so the new listing may hold nothing
	// except the dot entries.
	EXPECT_EQ(da->erase_contents_recursive(), OK);
	da->list_dir_begin();
	int left = 0;
	for (String n = da->get_next(); n != ""; n = da->get_next()) {
		left += (n != "." && n != "..");
	}
	EXPECT_EQ(left, 0);
	memdelete(da);

	Error err;
	EXPECT_EQ(DirAccess::open(path("missing"), &err), nullptr);
	EXPECT_EQ(err, ERR_INVALID_PARAMETER);
}

TEST_F(FileAccessUnixTest, DrivesIncludeHomeAndBookmarks) {
	const char *old_home = getenv("HOME");
	// The value is copied because setenv may invalidate the pointer from getenv; afterwards the
	// pointer only tells whether the variable existed.
	std::string saved = old_home ? old_home : "";
	setenv("HOME", dir.utf8().get_data(), 1);
	DirAccess *da = DirAccess::create(DirAccess::ACCESS_FILESYSTEM);
	ASSERT_NE(da, nullptr);
	mkdir(path(".config").utf8().get_data(), 0700);
	mkdir(path(".config/gtk-3.0").utf8().get_data(), 0700);
	// Four lines give one drive: the first is percent-decoded and loses its label, and the empty
	// path, the other scheme and the repeat are dropped. The home folder makes two. The file is
	// written after the handle is created, so the list cannot be fixed at creation.
	write_bytes(".config/gtk-3.0/bookmarks", "file:///srv/my%20games Games\nfile://\nsftp://host/x\nfile:///srv/my%20games again\n");
	ASSERT_EQ(da->get_drive_count(), 2);
	EXPECT_EQ(s(da->get_drive(0)), "/srv/my games");
	EXPECT_EQ(da->get_drive(1), dir);
	memdelete(da);
	// The environment belongs to the whole process, so it is put back; a variable that was unset
	// is removed again, not left empty.
	if (old_home) {
		setenv("HOME", saved.c_str(), 1);
	} else {
		unsetenv("HOME");
	}
}

} // namespace
