// The script-facing File and Directory wrappers: opening, typed access through
// the handle they own, and the neutral answers of a handle that is not open.

#include "core/os/file_bind.h"
#include "drivers/unix/dir_access_unix.h"
#include "drivers/unix/file_access_unix.h"

#include "tests/core/captured_errors.h"

#include <cstdlib>
#include <string>

namespace {

std::string s(const String &p_str) {
	return p_str.utf8().get_data();
}

// Gives each test its own temporary directory. The base SetUp runs first and the base TearDown
// last, so error capture spans the fixture's own work.
class FileBindTest : public CapturedErrors {
protected:
	String dir;

	void SetUp() override {
		CapturedErrors::SetUp();
		// The wrappers open files through the default registered for an access type, so each type
		// gets the Unix implementation before a test opens anything.
		for (int i = 0; i < FileAccess::ACCESS_MAX; i++) {
			FileAccess::make_default<FileAccessUnix>(FileAccess::AccessType(i));
			DirAccess::make_default<DirAccessUnix>(DirAccess::AccessType(i));
		}
		// mkdtemp overwrites the X characters in place, so this must be a writable array, not a
		// pointer to a literal.
		char tmpl[] = "/tmp/ov_bind_XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir = tmpl;
	}
	void TearDown() override {
		std::string cmd = "rm -rf '" + s(dir) + "'";
		(void)system(cmd.c_str());
		CapturedErrors::TearDown();
	}
};

TEST_F(FileBindTest, WriteThenReadBack) {
	Ref<_File> f;
	f.instance();
	String path = dir.plus_file("data.bin");
	ASSERT_EQ(f->open(path, _File::WRITE), OK);
	f->set_endian_swap(true);
	f->store_32(0x01020304);
	f->store_line("line");
	PoolVector<uint8_t> bytes;
	bytes.push_back(9);
	bytes.push_back(8);
	f->store_buffer(bytes);
	f->close();
	EXPECT_FALSE(f->is_open());

	ASSERT_EQ(f->open(path, _File::READ), OK);
	EXPECT_TRUE(f->get_endian_swap()); // Kept across opens.
	EXPECT_EQ(f->get_32(), 0x01020304u);
	EXPECT_EQ(s(f->get_line()), "line");
	// 4 bytes of integer, 5 for "line" with its newline, and 2 from the buffer make 11.
	EXPECT_EQ(f->get_len(), 11);
	// A request beyond the end returns what is there, without allocating the rest.
	PoolVector<uint8_t> back = f->get_buffer(1 << 30);
	ASSERT_EQ(back.size(), 2);
	EXPECT_EQ(back[1], 8);
	f->seek(4);
	// The swap stored the integer high byte first, and bytes 9 and 8 read as tab and backspace.
	// The text starts at the beginning of the file although the position is 4, and that position
	// is kept.
	EXPECT_EQ(s(f->get_as_text()), "\x01\x02\x03\x04line\n\t\x08");
	EXPECT_EQ(f->get_position(), 4);
	EXPECT_EQ(f->get_buffer(-1).size(), 0);
	// Takes the errors recorded so far, so that the count of 1 below covers just the calls that
	// follow.
	take_errors();

	EXPECT_EQ(f->open(dir.plus_file("missing"), _File::READ), ERR_FILE_NOT_FOUND);
	EXPECT_FALSE(f->is_open());
	// After a failed open the handle answers with neutral values, yet file_exists still works
	// because it needs no open file.
	EXPECT_EQ(f->get_error(), ERR_UNCONFIGURED);
	EXPECT_EQ(f->get_8(), 0);
	EXPECT_EQ(take_errors().size(), 1u);
	EXPECT_TRUE(f->file_exists(path));
}

TEST_F(FileBindTest, DirectoryListingSkips) {
	Ref<_Directory> d;
	d.instance();
	ASSERT_EQ(d->open(dir), OK);
	ASSERT_EQ(d->make_dir_recursive("a/b"), OK);
	Ref<_File> f;
	f.instance();
	ASSERT_EQ(f->open(dir.plus_file(".hidden"), _File::WRITE), OK);
	f->close();

	// With both flags set, neither the dot entries nor ".hidden" is listed. "b" is absent because
	// the listing does not descend into "a".
	ASSERT_EQ(d->list_dir_begin(true, true), OK);
	std::vector<std::string> names;
	// An empty name marks the end of the listing.
	for (String n = d->get_next(); n != ""; n = d->get_next()) {
		names.push_back(s(n));
	}
	EXPECT_EQ(names, std::vector<std::string>{ "a" });
	EXPECT_TRUE(d->dir_exists("a/b"));
	// copy is given full paths here, while the relative names around it resolve against the opened
	// directory.
	EXPECT_EQ(d->copy(dir.plus_file(".hidden"), dir.plus_file("copy")), OK);
	EXPECT_TRUE(d->file_exists("copy"));
	EXPECT_EQ(d->remove("copy"), OK);
	EXPECT_EQ(d->open(dir.plus_file("nope")), ERR_INVALID_PARAMETER);
}

} // namespace
