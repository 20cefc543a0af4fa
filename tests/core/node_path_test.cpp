/*
 * Checks how path text is split into node names and subnames, and how such paths are simplified,
 * compared, hashed and turned into other forms. Tables pair an input text with the expected parts
 * and with the text the path prints back. Malformed input and bad indices give an empty result
 * plus an error report, which the fixture collects. The helpers at the top read a path through its
 * public accessors, so parsing and access are tested together.
 */
#include "core/node_path.h"

#include "captured_errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class NodePathTest : public CapturedErrors {};

// The UTF-8 copy is held in a local because the pointer from get_data() is only good while that
// copy lives.
std::string to_std(const String &p_str) {
	CharString cs = p_str.utf8();
	return std::string(cs.get_data(), cs.length());
}

std::vector<std::string> names_of(const NodePath &p_path) {
	std::vector<std::string> out;
	for (int i = 0; i < p_path.get_name_count(); i++) {
		out.push_back(to_std(p_path.get_name(i)));
	}
	return out;
}

std::vector<std::string> subnames_of(const NodePath &p_path) {
	std::vector<std::string> out;
	for (int i = 0; i < p_path.get_subname_count(); i++) {
		out.push_back(to_std(p_path.get_subname(i)));
	}
	return out;
}

TEST_F(NodePathTest, Parsing) {
	// text_form can differ from text: printing gives the normal form, so "a//b/" comes back as
	// "a/b" and "a:" as "a".
	struct Case {
		const char *text;
		bool empty;
		bool absolute;
		std::vector<std::string> names;
		std::vector<std::string> subnames;
		const char *text_form;
	};
	const Case cases[] = {
		{ "/root/a:b:c", false, true, { "root", "a" }, { "b", "c" }, "/root/a:b:c" },
		{ "Player/Sprite:position:x", false, false, { "Player", "Sprite" }, { "position", "x" }, "Player/Sprite:position:x" },
		{ "a//b/", false, false, { "a", "b" }, {}, "a/b" },
		{ ":x", false, false, {}, { "x" }, ":x" },
		{ "a:", false, false, { "a" }, {}, "a" },
		{ "a:b:", false, false, { "a" }, { "b" }, "a:b" },
		{ "/", false, true, {}, {}, "/" },
		{ ".", false, false, { "." }, {}, "." },
		{ "../x", false, false, { "..", "x" }, {}, "../x" },
		{ "", true, false, {}, {}, "" },
		{ "//", false, true, {}, {}, "/" },
	};
	for (const Case &c : cases) {
		NodePath p = String(c.text);
		EXPECT_EQ(p.is_empty(), c.empty) << c.text;
		EXPECT_EQ(p.is_absolute(), c.absolute) << c.text;
		EXPECT_EQ(names_of(p), c.names) << c.text;
		EXPECT_EQ(subnames_of(p), c.subnames) << c.text;
		EXPECT_EQ(to_std(p), c.text_form) << c.text;
	}
	// A single trailing colon and doubled slashes are tolerated without a report.
	EXPECT_TRUE(errors.empty());
}

TEST_F(NodePathTest, EmptySubnameInsideIsRejected) {
	const char *bad[] = { "a::b", "a::", ":", "::x" };
	for (const char *text : bad) {
		// Reports pile up across the loop, so they are cleared for each text to make the count of
		// one meaningful.
		errors.clear();
		NodePath p = String(text);
		if (std::string(text) == ":") {
			// A lone ':' is a trailing ':' after an empty node part: the empty path.
			EXPECT_TRUE(errors.empty());
		} else {
			ASSERT_EQ(errors.size(), 1u) << text;
			// The first 23 characters are exactly the fixed prefix; the rest of the message is
			// left open.
			EXPECT_EQ(errors[0].substr(0, 23), "Method/Function Failed.") << text;
		}
		EXPECT_TRUE(p.is_empty()) << text;
		EXPECT_EQ(String(p), "") << text;
	}
}

TEST_F(NodePathTest, Simplified) {
	struct Case {
		const char *text;
		const char *simplified;
	};
	// A ".." removes the name before it, if there is one to remove: "a/b/../../c" drops b, then a,
	// and leaves "c". Leading ".." parts have nothing to cancel and stay, and a relative path that
	// cancels out completely becomes ".".
	const Case cases[] = {
		{ "a/../b", "b" },
		{ "../a", "../a" },
		{ "a/..", "." },
		{ "./a/./b", "a/b" },
		{ "a/b/../../c", "c" },
		{ "../../a", "../../a" },
		{ "a/./../b", "b" },
		{ ".", "." },
		{ "/root/./a/../b:prop", "/root/b:prop" },
		{ "a/b/..:x", "a:x" },
	};
	for (const Case &c : cases) {
		NodePath original = String(c.text);
		NodePath s = original.simplified();
		EXPECT_EQ(to_std(s), c.simplified) << c.text;
		// Simplifying must work on its own data, because paths may share it; the original is
		// compared with a fresh parse of the same text.
		EXPECT_EQ(to_std(original), to_std(String(NodePath(String(c.text))))) << "the original is unchanged: " << c.text;
		// The hash has to match that of a path parsed from the simplified text, so a value carried
		// over from the original would fail here.
		EXPECT_EQ(s.hash(), NodePath(String(c.simplified)).hash()) << c.text;
	}
}

TEST_F(NodePathTest, EqualityAndHash) {
	Vector<StringName> names;
	names.push_back("root");
	names.push_back("a");
	Vector<StringName> subnames;
	subnames.push_back("b");
	// The last argument marks the path as absolute, standing in for the leading slash of the
	// parsed text.
	NodePath built(names, subnames, true);
	NodePath parsed = String("/root/a:b");
	EXPECT_EQ(built, parsed);
	EXPECT_EQ(built.hash(), parsed.hash());
	// The hash starts at 1 for an absolute path and at 0 for a relative one, then XORs in the
	// names and subnames.
	EXPECT_EQ(parsed.hash(), 1u ^ StringName("root").hash() ^ StringName("a").hash() ^ StringName("b").hash());
	EXPECT_EQ(NodePath(String("a")).hash(), StringName("a").hash());
	EXPECT_EQ(NodePath().hash(), 0u);

	EXPECT_NE(NodePath("a/b"), NodePath("/a/b"));
	EXPECT_NE(NodePath("a/b"), NodePath("a/b:c"));
	EXPECT_NE(NodePath("a:b"), NodePath("a:c"));
	EXPECT_NE(NodePath("a"), NodePath());
	EXPECT_EQ(NodePath(), NodePath(String()));
	// With no names and no leading slash there is nothing to store, so this equals the default
	// path.
	EXPECT_EQ(NodePath(Vector<StringName>(), false), NodePath());

	NodePath copy = parsed;
	EXPECT_EQ(copy, parsed);
	NodePath moved = std::move(copy);
	EXPECT_EQ(moved, parsed);
	EXPECT_TRUE(copy.is_empty()); // NOLINT(bugprone-use-after-move)
}

TEST_F(NodePathTest, SubnameForms) {
	NodePath p = String("Sprite:position:x");
	EXPECT_EQ(String(p.get_concatenated_subnames()), "position:x");
	EXPECT_EQ(String(NodePath("a").get_concatenated_subnames()), "");
	EXPECT_TRUE(errors.empty());
	// A wholly empty path has no data behind it and reports an error, unlike "a" above, which
	// merely has no subnames.
	EXPECT_TRUE(NodePath().get_concatenated_subnames().empty());
	ASSERT_EQ(errors.size(), 1u);
	EXPECT_EQ(errors[0], "Condition ' !data ' is true. returned: StringName()");

	struct Case {
		const char *text;
		const char *property_path;
	};
	// The node names are joined with "/" into the first subname and the old subnames follow:
	// "a/b:c" becomes ":a/b:c". A leading slash is lost, so the result is relative.
	const Case cases[] = {
		{ "a/b:c", ":a/b:c" },
		{ "/root/a", ":root/a" },
		{ ":x:y", ":x:y" },
		{ "", "" },
	};
	for (const Case &c : cases) {
		NodePath prop = NodePath(String(c.text)).get_as_property_path();
		EXPECT_EQ(to_std(prop), c.property_path) << c.text;
		EXPECT_FALSE(prop.is_absolute()) << c.text;
		EXPECT_EQ(prop.get_name_count(), 0) << c.text;
	}
}

TEST_F(NodePathTest, RelativePathBetweenAbsolutePaths) {
	// The shared prefix is "root". Two steps up leave a/b, then c is entered, and the target's
	// subname x is kept.
	EXPECT_EQ(String(NodePath("/root/a/b").rel_path_to(NodePath("/root/c:x"))), "../../c:x");
	EXPECT_EQ(String(NodePath("/root/a").rel_path_to(NodePath("/root/a"))), ".");
	EXPECT_EQ(String(NodePath("/root").rel_path_to(NodePath("/root/a/b"))), "a/b");
	EXPECT_TRUE(errors.empty());
	// A relative and an absolute path have no common starting point, so the result is empty with
	// one report.
	EXPECT_TRUE(NodePath("a").rel_path_to(NodePath("/b")).is_empty());
	EXPECT_EQ(errors.size(), 1u);
}

TEST_F(NodePathTest, AccessorsReportOutOfRange) {
	// One name and one subname, so index 1 is just past the end and -1 just before the start.
	NodePath p = String("a:b");
	EXPECT_TRUE(p.get_name(1).empty());
	EXPECT_TRUE(p.get_subname(-1).empty());
	EXPECT_TRUE(NodePath().get_name(0).empty());
	ASSERT_EQ(errors.size(), 3u);
	EXPECT_EQ(errors[0], "Index p_idx=1 out of size (data->path.size()=1)");
}

} // namespace
