/*
 * Checks how startup settings are read from a project.orvane file and looked up afterwards. A test
 * writes the file into a temporary directory, calls setup with a directory, a pack name and
 * whether to search parent directories, and then checks the result, the values or the paths. Text
 * results are converted to UTF-8 so that they compare with plain strings.
 */
#include "main/startup_settings.h"

#include <gtest/gtest.h>

#include "tests/common/temp_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class ProjectDir : public TempDir {
public:
	explicit ProjectDir(const std::string &p_text) { write("project.orvane", p_text); }
};

std::string utf8(const String &p_text) {
	return p_text.utf8().get_data();
}

TEST(StartupSettings, ReadsSectionsValuesAndMultiLineValues) {
	ProjectDir dir(
		"; comment\n"
		"config_version=4\n"
		"top=1\n"
		"\n"
		"[application]\n"
		"\n"
		"config/name=\"Quoted \\\"name\\\" \xc3\xa9\"\n"
		"run/flag=true\n"
		"\"key with space\"=2.5\n"
		"[input]\n"
		"action={\n"
		"\"deadzone\": 0.5,\n"
		"\"events\": [ ]\n"
		"}\n"
		"after=3\n");
	StartupSettings settings;
	ASSERT_EQ(settings.setup(String::utf8(dir.path.c_str()), "", false), OK);
	EXPECT_EQ(utf8(settings.get_resource_path()), dir.path);
	// The version line is not kept as a setting, while top, which also stands above the first
	// section, is kept under its bare name.
	EXPECT_FALSE(settings.has_setting("config_version"));
	EXPECT_EQ(settings.get_int("top", 0), 1);
	EXPECT_EQ(utf8(settings.get_string("application/config/name")), "Quoted \"name\" \xc3\xa9");
	EXPECT_TRUE(settings.get_bool("application/run/flag", false));
	EXPECT_DOUBLE_EQ(settings.get_float("application/key with space", 0), 2.5);
	// The value keeps its line breaks, and after=3 being found shows that reading resumed right
	// behind the closing brace.
	EXPECT_EQ(utf8(settings.get_string("input/action")), "{\n\"deadzone\": 0.5,\n\"events\": [ ]\n}");
	EXPECT_EQ(settings.get_int("input/after", 0), 3);
	// Defaults for what is not set.
	EXPECT_EQ(settings.get_int("physics/common/physics_fps", 60), 60);
	EXPECT_EQ(utf8(settings.get_string("missing", "fallback")), "fallback");
}

TEST(StartupSettings, FindsTheProjectUpwardsOnlyWhenAsked) {
	ProjectDir dir("config_version=4\n");
	// The project file lies two levels above this path.
	const std::string deeper = dir.path + "/a/b";
	StartupSettings settings;
	EXPECT_EQ(settings.setup(String::utf8(deeper.c_str()), "", false), ERR_FILE_NOT_FOUND);
	EXPECT_EQ(settings.setup(String::utf8(deeper.c_str()), "", true), OK);
	EXPECT_EQ(utf8(settings.get_resource_path()), dir.path);
	EXPECT_EQ(utf8(settings.globalize_path("res://scenes/main.tscn")), dir.path + "/scenes/main.tscn");
	EXPECT_EQ(utf8(settings.globalize_path("/abs/path")), "/abs/path");
}

TEST(StartupSettings, MainPackIsNotReadableYet) {
	ProjectDir dir("config_version=4\n");
	StartupSettings settings;
	EXPECT_NE(settings.setup(String::utf8(dir.path.c_str()), "game.pck", false), OK);
}

} // namespace
