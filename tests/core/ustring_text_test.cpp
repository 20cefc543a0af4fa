/*
 * Runs String's text operations on small literals and compares the results with fixed answers.
 * Tests with many inputs hold them in a local Case table, and a loop feeds each row to one or more
 * related methods, so their differences show side by side. Lists of strings go through the to_std
 * overloads first, which turn them into standard vectors of UTF-8 text that gtest can compare and
 * print. Single strings are mostly compared as String directly. The tests share no state and can
 * run in any order.
 */
#include "core/ustring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string to_std(const String &p_str) {
	// cs owns the UTF-8 bytes, so it stays in a local until the copy is made; the explicit length
	// keeps the copy from depending on a terminator.
	CharString cs = p_str.utf8();
	return std::string(cs.get_data(), cs.length());
}

std::vector<std::string> to_std(const Vector<String> &p_parts) {
	std::vector<std::string> out;
	for (int i = 0; i < p_parts.size(); i++) {
		out.push_back(to_std(p_parts[i]));
	}
	return out;
}

// Builds the delimiter and part lists for join and the _mk splitters; each literal becomes a
// String as it is pushed.
Vector<String> strings(std::initializer_list<const char *> p_list) {
	Vector<String> v;
	for (const char *s : p_list) {
		v.push_back(s);
	}
	return v;
}

TEST(StringText, Wildcards) {
	struct Case {
		const char *text;
		const char *pattern;
		bool match;
		bool matchn;
	};
	// match and matchn differ only in the "HELLO" row, since only matchn ignores case. An empty
	// text or pattern gives false, even against "*", although a star may stand for no characters,
	// as in "hello*". The long row of a's ends in a b that is not there: a matcher that retries
	// each star's length recursively would need exponential time to say no.
	const Case cases[] = {
		{ "hello", "h*o", true, true },
		{ "hello", "h?llo", true, true },
		{ "hello", "*", true, true },
		{ "hello", "*l*", true, true },
		{ "hello", "h*x", false, false },
		{ "hello", "HELLO", false, true },
		{ "hello", "hello*", true, true },
		{ "hello", "hell", false, false },
		{ "a.b", "a?b", false, false }, // '?' does not match a '.'
		{ "a.b", "a*b", true, true },
		{ "", "*", false, false },
		{ "abc", "", false, false },
		{ "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "*a*a*a*a*a*a*a*a*a*a*a*a*a*b", false, false },
		{ "ab_cd_ef.txt", "*_*_*.txt", true, true },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(String(c.text).match(c.pattern), c.match) << c.text << " ~ " << c.pattern;
		EXPECT_EQ(String(c.text).matchn(c.pattern), c.matchn) << c.text << " ~ " << c.pattern;
	}
}

TEST(StringText, SubsequencesAndSimilarity) {
	// Gaps are allowed but order counts: "aec" fails because no c follows the e in "abcde".
	EXPECT_TRUE(String("ace").is_subsequence_of("abcde"));
	EXPECT_FALSE(String("aec").is_subsequence_of("abcde"));
	EXPECT_FALSE(String("ACE").is_subsequence_of("abcde"));
	EXPECT_TRUE(String("ACE").is_subsequence_ofi("abcde"));
	EXPECT_TRUE(String("").is_subsequence_of("x"));

	EXPECT_EQ(to_std(String("abcd").bigrams()), (std::vector<std::string>{ "ab", "bc", "cd" }));
	EXPECT_TRUE(String("a").bigrams().empty());
	EXPECT_FLOAT_EQ(String("abc").similarity("abc"), 1.0f);
	// One character has no bigrams, so two different ones score 0, while equal texts score 1 even
	// when both are empty.
	EXPECT_FLOAT_EQ(String("a").similarity("b"), 0.0f);
	// Twice the shared pairs over the total of pairs: ab and bc are shared, out of three pairs on
	// each side, so 2 * 2 / 6.
	EXPECT_FLOAT_EQ(String("abcd").similarity("abce"), 2.0f * 2 / 6);
	EXPECT_FLOAT_EQ(String("").similarity(""), 1.0f);
}

TEST(StringText, CountReplaceInsertErase) {
	// Matches do not overlap, so "aaaa" holds two and not three.
	EXPECT_EQ(String("aaaa").count("aa"), 2);
	// The start of 2 skips the match at 1, and in the next line the end of 3 leaves out the one at
	// 4.
	EXPECT_EQ(String("abcabc").count("bc", 2), 1);
	EXPECT_EQ(String("abcabc").count("bc", 0, 3), 1);
	EXPECT_EQ(String("AbcaBC").countn("bc"), 2);
	EXPECT_EQ(String("abc").count(""), 0);

	EXPECT_EQ(String("a-a-a").replace_first("a", "b"), "b-a-a");
	EXPECT_EQ(String("Hello hello").replacen("HELLO", "bye"), "bye bye");
	EXPECT_EQ(String("abc").insert(1, "XY"), "aXYbc");
	// A position equal to the length appends; a negative one leaves the text as it was.
	EXPECT_EQ(String("abc").insert(3, "!"), "abc!");
	EXPECT_EQ(String("abc").insert(-1, "!"), "abc");
	String e = "abcdef";
	e.erase(1, 2);
	EXPECT_EQ(e, "adef");
	// The count is clipped to what is left, so only the final f goes. The negative position
	// further down removes nothing.
	e.erase(3, 100);
	EXPECT_EQ(e, "ade");
	e.erase(-1, 1);
	EXPECT_EQ(e, "ade");
	// The receiver is the separator and the argument holds the parts.
	EXPECT_EQ(String(", ").join(strings({ "a", "b", "c" })), "a, b, c");
	EXPECT_EQ(String("ab").repeat(3), "ababab");
	EXPECT_EQ(String("abc").ord_at(1), U'b');
}

TEST(StringText, TrimAndPad) {
	EXPECT_EQ(String("prefix_name").trim_prefix("prefix_"), "name");
	EXPECT_EQ(String("name").trim_prefix("x"), "name");
	EXPECT_EQ(String("file.txt").trim_suffix(".txt"), "file");
	EXPECT_EQ(String("xxaxx").lstrip("x"), "axx");
	EXPECT_EQ(String("xxaxx").rstrip("x"), "xxa");
	// The argument is a set of characters, not a suffix, so all of "xyx" goes. trim_suffix, by
	// contrast, takes its argument as one piece.
	EXPECT_EQ(String("xyx").rstrip("xy"), "");
	// The space after \x01 also ends the hex escape; a d directly behind it would be read as
	// another hex digit.
	EXPECT_EQ(String("a\tb\nc\x01 d").strip_escapes(), "abc d");

	EXPECT_EQ(String("7").lpad(3), "  7");
	EXPECT_EQ(String("7").lpad(3, "0"), "007");
	EXPECT_EQ(String("7").rpad(3, "-"), "7--");
	// The width is a minimum, so longer text is not cut.
	EXPECT_EQ(String("long").lpad(2), "long");

	struct Case {
		const char *text;
		// Decimals wanted by pad_decimals, and least number of integer digits for pad_zeros. With
		// 3, "-5" becomes "-5.000" and "-005": the sign is not counted. With 0, "12.5" loses its
		// dot too, giving "12".
		int digits;
		const char *decimals;
		const char *zeros;
	};
	const Case cases[] = {
		{ "3.14159", 2, "3.14", "03.14159" },
		{ "3", 2, "3.00", "03" },
		{ "3.1", 3, "3.100", "003.1" },
		{ "-5", 3, "-5.000", "-005" },
		{ "12.5", 0, "12", "12.5" },
		{ "abc", 2, "abc.00", "abc" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(String(c.text).pad_decimals(c.digits), c.decimals) << c.text;
		EXPECT_EQ(String(c.text).pad_zeros(c.digits), c.zeros) << c.text;
	}
}

TEST(StringText, Dedent) {
	// The first line's four spaces are taken off each line, so b keeps two of its six.
	EXPECT_EQ(String("    a\n      b\n    c").dedent(), "a\n  b\nc");
	EXPECT_EQ(String("\ta\n\tb").dedent(), "a\nb");
	// The blank line survives and the last line, which is only indentation, becomes empty.
	EXPECT_EQ(String("  a\n\n    b\n  ").dedent(), "a\n\n  b\n");
	EXPECT_EQ(String("a\n  b").dedent(), "a\n  b");
	EXPECT_EQ(String("").dedent(), "");
}

TEST(StringText, CaseStyles) {
	struct Case {
		const char *text;
		const char *underscored;
		const char *capitalized;
	};
	// A capital after a lowercase letter starts a word, and so does the last capital of a run when
	// a lowercase letter follows, as in HTTP|Request. Digits stay attached in "Node2D" but stand
	// alone between lowercase letters, as in "abc1def". The third column is the second with spaces
	// for underscores and each word capitalized.
	const Case cases[] = {
		{ "camelCase", "camel_case", "Camel Case" },
		{ "HTTPRequest", "http_request", "Http Request" },
		{ "getID", "get_id", "Get Id" },
		{ "mixed_withUnderscores", "mixed_with_underscores", "Mixed With Underscores" },
		{ "Node2D", "node2d", "Node2d" },
		{ "Vector2Array", "vector2_array", "Vector2 Array" },
		{ "Physics2DServer", "physics2d_server", "Physics2d Server" },
		{ "getIDs", "get_ids", "Get Ids" },
		{ "abc1def", "abc_1_def", "Abc 1 Def" },
		{ "already_snake", "already_snake", "Already Snake" },
		{ "", "", "" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(String(c.text).camelcase_to_underscore(), c.underscored) << c.text;
		EXPECT_EQ(String(c.text).capitalize(), c.capitalized) << c.text;
	}
	// Passing false keeps the letter case and only adds the underscores.
	EXPECT_EQ(String("camelCase").camelcase_to_underscore(false), "camel_Case");
	EXPECT_EQ(String("  lots__of   space ").capitalize(), "Lots Of Space");
}

TEST(StringText, SplittingVariants) {
	// The limit is used up from the right, yet the parts still come back in left-to-right order.
	EXPECT_EQ(to_std(String("a.b.c").rsplit(".", true, 1)), (std::vector<std::string>{ "a.b", "c" }));
	EXPECT_EQ(to_std(String("a.b.c").rsplit(".")), (std::vector<std::string>{ "a", "b", "c" }));
	EXPECT_EQ(to_std(String(".a..b.").rsplit(".", false)), (std::vector<std::string>{ "a", "b" }));
	// Four dots give five parts, including the empty ones at both ends.
	EXPECT_EQ(to_std(String(".a..b.").rsplit(".", true)), (std::vector<std::string>{ "", "a", "", "b", "" }));
	EXPECT_EQ(to_std(String("  a \t b\nc  ").split_spaces()), (std::vector<std::string>{ "a", "b", "c" }));
	EXPECT_EQ(to_std(String("a,b;c").split_mk(strings({ ",", ";" }))), (std::vector<std::string>{ "a", "b", "c" }));
	EXPECT_EQ(to_std(String("a,;c").split_mk(strings({ ",", ";" }), false)), (std::vector<std::string>{ "a", "c" }));

	Vector<float> f = String("1.5,2,,-3e1").split_floats(",");
	// Stops the test on a wrong size, before the indexing below could read past the end.
	ASSERT_EQ(f.size(), 4);
	EXPECT_FLOAT_EQ(f[0], 1.5f);
	EXPECT_FLOAT_EQ(f[1], 2.0f);
	// The empty third part is kept and reads as 0, so -3e1 stays at index 3; with false it is
	// dropped and three values remain.
	EXPECT_FLOAT_EQ(f[2], 0.0f);
	EXPECT_FLOAT_EQ(f[3], -30.0f);
	EXPECT_EQ(String("1.5,2,,-3e1").split_floats(",", false).size(), 3);
	Vector<float> fm = String("1 2;3").split_floats_mk(strings({ " ", ";" }));
	ASSERT_EQ(fm.size(), 3);
	EXPECT_FLOAT_EQ(fm[2], 3.0f);

	Vector<int> ints = String("1,-2,x3").split_ints(",");
	ASSERT_EQ(ints.size(), 3);
	EXPECT_EQ(ints[0], 1);
	EXPECT_EQ(ints[1], -2);
	// The leading x in "x3" is skipped, not treated as a failure.
	EXPECT_EQ(ints[2], 3);
	Vector<int> im = String("4|5/6").split_ints_mk(strings({ "|", "/" }));
	ASSERT_EQ(im.size(), 3);
	EXPECT_EQ(im[1], 5);
}

TEST(StringText, Escapes) {
	struct Case {
		const char *raw;
		const char *c;
		const char *c_multiline;
		const char *json;
	};
	// The multiline form escapes backslashes and double quotes but leaves control characters raw.
	// JSON leaves \a, the single quote and the question mark alone. The c column is also fed to
	// c_unescape, which must give back raw.
	const Case cases[] = {
		{ "plain", "plain", "plain", "plain" },
		{ "a\"b", "a\\\"b", "a\\\"b", "a\\\"b" },
		{ "back\\slash", "back\\\\slash", "back\\\\slash", "back\\\\slash" },
		{ "l1\nl2\tx", "l1\\nl2\\tx", "l1\nl2\tx", "l1\\nl2\\tx" },
		{ "\a\b\f\r\v", "\\a\\b\\f\\r\\v", "\a\b\f\r\v", "\a\\b\\f\\r\\v" },
		{ "it's?", "it\\'s\\?", "it's?", "it's?" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(String(c.raw).c_escape(), c.c) << c.raw;
		EXPECT_EQ(String(c.raw).c_escape_multiline(), c.c_multiline) << c.raw;
		EXPECT_EQ(String(c.raw).json_escape(), c.json) << c.raw;
		EXPECT_EQ(String(c.c).c_unescape(), c.raw) << c.c;
	}
	EXPECT_EQ(String("\\q\\").c_unescape(), "\\q\\"); // unknown escapes and a lone backslash stay

	EXPECT_EQ(String("<a href=\"x\">&'</a>").xml_escape(), "&lt;a href=\"x\"&gt;&amp;'&lt;/a&gt;");
	// Quotes are escaped only on request; the default leaves them as they are.
	EXPECT_EQ(String("\"'").xml_escape(true), "&quot;&apos;");
	// Decoding is a single pass: &amp;amp; becomes &amp; and is not decoded again. References may
	// be decimal (65 is A) or hex (x42 is B), and unknown names or a bare ampersand stay.
	EXPECT_EQ(String("&lt;b&gt; &amp;amp; &quot;&apos; &#65;&#x42; &bogus; &").xml_unescape(), "<b> &amp; \"' AB &bogus; &");

	// Encoding works on UTF-8 bytes, so é gives the two escapes %C3%A9. The U literal supplies
	// code points directly.
	EXPECT_EQ(String(U"a b/c?é~").percent_encode(), "a%20b%2Fc%3F%C3%A9~");
	EXPECT_EQ(String("a%20b%2fc%3F%C3%A9~").percent_decode(), String(U"a b/c?é~"));
	EXPECT_EQ(String("100%").percent_decode(), "100%");
	// Malformed or cut-off escapes pass through, and a plus sign is not turned into a space.
	EXPECT_EQ(String("%zz%4").percent_decode(), "%zz%4");
	EXPECT_EQ(String("a+b").percent_decode(), "a+b");
	EXPECT_EQ(String("key=a&b").http_escape(), "key%3Da%26b");
	EXPECT_EQ(String("key%3Da%26b").http_unescape(), "key=a&b");

	EXPECT_EQ(String("x").quote(), "\"x\"");
	EXPECT_EQ(String("x").quote("'"), "'x'");
	EXPECT_TRUE(String("\"x\"").is_quoted());
	EXPECT_TRUE(String("'x'").is_quoted());
	// One quote cannot serve as both ends, and the two ends must be the same kind.
	EXPECT_FALSE(String("\"").is_quoted());
	EXPECT_FALSE(String("\"x'").is_quoted());
	EXPECT_EQ(String("\"x\"").unquote(), "x");
}

TEST(StringText, ValidForms) {
	struct Case {
		const char *text;
		bool ip;
	};
	// IPv4 needs exactly four numbers up to 255. IPv6 needs eight groups unless a single "::"
	// fills the gap, so seven groups without it fail, as does a group of five digits. A trailing
	// IPv4 part must itself be complete.
	const Case ips[] = {
		{ "127.0.0.1", true },
		{ "255.255.255.255", true },
		{ "256.0.0.1", false },
		{ "1.2.3", false },
		{ "1.2.3.4.5", false },
		{ "1.2.-3.4", false },
		{ "a.b.c.d", false },
		{ "", false },
		{ "::1", true },
		{ "::", true },
		{ "fe80::1:2", true },
		{ "2001:db8:0:0:0:0:2:1", true },
		{ "2001:db8:0:0:0:0:2", false },
		{ "1::2::3", false },
		{ "12345::", false },
		{ "::ffff:192.168.0.1", true },
		{ "::ffff:192.168.0", false },
		{ "g::1", false },
	};
	for (const Case &c : ips) {
		EXPECT_EQ(String(c.text).is_valid_ip_address(), c.ip) << c.text;
	}
	EXPECT_TRUE(String("#ff00aa").is_valid_html_color());
	EXPECT_TRUE(String("f0a").is_valid_html_color());
	EXPECT_TRUE(String("#ff00aa80").is_valid_html_color());
	// Five digits fit none of the accepted lengths tested here: three, six and eight, with the #
	// optional.
	EXPECT_FALSE(String("#ff00a").is_valid_html_color());
	EXPECT_FALSE(String("#gg0000").is_valid_html_color());
	EXPECT_TRUE(String("save_01.dat").is_valid_filename());
	EXPECT_FALSE(String("a/b").is_valid_filename());
	EXPECT_FALSE(String(" a").is_valid_filename());
	EXPECT_FALSE(String("").is_valid_filename());
	EXPECT_FALSE(String("what?").is_valid_filename());
	EXPECT_TRUE(String("-1.5").is_numeric());
	EXPECT_FALSE(String("1.5.").is_numeric());
	EXPECT_FALSE(String("-").is_numeric());
}

TEST(StringText, RelativePaths) {
	struct Case {
		const char *from;
		const char *to;
		const char *expected;
	};
	// Both sides are directories, so a relative result ends in a slash. Each part of from beyond
	// the common start costs one "../": from a/b to the root is "../../". When drive or scheme
	// differ no relative path exists, and the target comes back unchanged.
	const Case dirs[] = {
		{ "res://a/b", "res://a/c", "../c/" },
		{ "res://a", "res://a/b/c", "b/c/" },
		{ "res://a/b/", "res://a/b", "./" },
		{ "res://a/b", "res://", "../../" },
		{ "/usr/lib", "/usr/share/doc", "../share/doc/" },
		{ "user://x", "user://y", "../y/" },
		{ "C:/a", "C:/b", "../b/" },
		{ "C:/a", "D:/b", "D:/b" },
		{ "res://a", "user://a", "user://a" },
	};
	for (const Case &c : dirs) {
		EXPECT_EQ(String(c.from).path_to(c.to), c.expected) << c.from << " -> " << c.to;
	}
	EXPECT_EQ(String("res://a/b").path_to_file("res://a/c/f.png"), "../c/f.png");
	// The receiver is still a directory, so a file directly inside it gets "./".
	EXPECT_EQ(String("res://a").path_to_file("res://a/f.png"), "./f.png");
	EXPECT_EQ(String("res://a").path_to_file("user://f.png"), "user://f.png");
}

TEST(StringText, WrapAndHumanize) {
	// "the quick" takes 9 columns and " brown" would pass 10, so that space becomes the line
	// break. A word longer than the width is cut, as the next line shows.
	EXPECT_EQ(String("the quick brown fox").word_wrap(10), "the quick\nbrown fox");
	EXPECT_EQ(String("abcdefghij").word_wrap(4), "abcd\nefgh\nij");
	EXPECT_EQ(String("a\nb").word_wrap(10), "a\nb");
	EXPECT_EQ(String::humanize_size(1000), "1000 B");
	EXPECT_EQ(String::humanize_size(1536), "1.50 KiB");
	// 1000 stays in bytes because units change at 1024. Values from 1.50 to 3.00 show two
	// decimals, while 200.0 shows one.
	EXPECT_EQ(String::humanize_size(200 * 1024), "200.0 KiB");
	// The ull suffix makes the product 64-bit; 3221225472 does not fit a 32-bit int.
	EXPECT_EQ(String::humanize_size(3ull * 1024 * 1024 * 1024), "3.00 GiB");
}

TEST(StringText, Digests) {
	// Digests of the UTF-8 bytes.
	EXPECT_EQ(String("").md5_text(), "d41d8cd98f00b204e9800998ecf8427e");
	EXPECT_EQ(String("abc").md5_text(), "900150983cd24fb0d6963f7d28e17f72");
	EXPECT_EQ(String("abc").sha1_text(), "a9993e364706816aba3e25717850c26c9cd0d89d");
	EXPECT_EQ(String("abc").sha256_text(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
	// Hex-encoding the raw digest must equal the text form; é makes the input more than one byte
	// long.
	EXPECT_EQ(String(U"é").md5_text(), String::md5(String(U"é").md5_buffer().ptr()));
	EXPECT_EQ(String("abc").md5_buffer().size(), 16);
	EXPECT_EQ(String("abc").sha1_buffer().size(), 20);
	Vector<uint8_t> sha = String("abc").sha256_buffer();
	ASSERT_EQ(sha.size(), 32);
	// First and last bytes of the hex text expected above, which shows that the buffer has the
	// same byte order.
	EXPECT_EQ(sha[0], 0xba);
	EXPECT_EQ(sha[31], 0xad);
	const uint8_t bytes[] = { 0x00, 0x0f, 0xf0, 0xff };
	// Each byte gives two lowercase digits, so 0x0f keeps its leading zero.
	EXPECT_EQ(String::hex_encode_buffer(bytes, 4), "000ff0ff");
}

} // namespace
