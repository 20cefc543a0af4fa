/*
 * Feeds made-up power files to PowerLinux and checks the state, percentage and remaining seconds
 * it reads. The tree has a place for each of the three sources, sysfs, ACPI and APM, and a test
 * writes just the files it needs; the rest stay absent. Sources are tried in that order.
 */
#include "platform/server/power_linux.h"

#include <gtest/gtest.h>

#include "tests/common/temp_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// A fake tree of power sources.
class FakeTree : public TempDir {
public:
	PowerLinux power() const { return PowerLinux(path + "/sys", path + "/acpi", path + "/apm"); }
};

TEST(PowerLinux, NoSourceMeansNoData) {
	FakeTree tree;
	PowerLinux::Reading r = tree.power().read();
	EXPECT_EQ(r.state, PowerLinux::POWERSTATE_UNKNOWN);
	EXPECT_EQ(r.seconds_left, -1);
	EXPECT_EQ(r.percent_left, -1);
}

TEST(PowerLinux, SysfsBatteryDischarging) {
	FakeTree tree;
	tree.write("sys/AC/type", "Mains\n");
	tree.write("sys/AC/online", "0\n");
	tree.write("sys/BAT0/type", "Battery\n");
	tree.write("sys/BAT0/status", "Discharging\n");
	tree.write("sys/BAT0/capacity", "57\n");
	// Energy over power gives the time: 30000000 / 10000000 is 3 hours, or 10800 seconds.
	tree.write("sys/BAT0/energy_now", "30000000\n");
	tree.write("sys/BAT0/power_now", "10000000\n");
	PowerLinux::Reading r = tree.power().read();
	EXPECT_EQ(r.state, PowerLinux::POWERSTATE_ON_BATTERY);
	EXPECT_EQ(r.percent_left, 57);
	EXPECT_EQ(r.seconds_left, 3 * 3600);
}

TEST(PowerLinux, SysfsMainsOnlyHasNoBattery) {
	FakeTree tree;
	tree.write("sys/AC/type", "Mains\n");
	tree.write("sys/AC/online", "1\n");
	EXPECT_EQ(tree.power().read().state, PowerLinux::POWERSTATE_NO_BATTERY);
}

TEST(PowerLinux, AcpiThenApmWhenSysfsIsSilent) {
	FakeTree tree;
	// 2500 of 5000 mWh gives the 50 percent expected below.
	tree.write("acpi/BAT1/state", "present: yes\ncharging state: charging\nremaining capacity: 2500 mWh\npresent rate: 1000 mW\n");
	tree.write("acpi/BAT1/info", "present: yes\nlast full capacity: 5000 mWh\n");
	// Present from the first read on, yet ACPI answers first: the result is 50 percent and not 80.
	// Once the acpi folder is gone, the same line gives 80 percent and 90 * 60 = 5400 seconds.
	tree.write("apm", "1.16 1.2 0x03 0x00 0x01 0x01 80% 90 min\n");
	PowerLinux::Reading acpi = tree.power().read();
	EXPECT_EQ(acpi.state, PowerLinux::POWERSTATE_CHARGING);
	EXPECT_EQ(acpi.percent_left, 50);

	std::system(("rm -rf '" + tree.path + "/acpi'").c_str());
	PowerLinux::Reading apm = tree.power().read();
	EXPECT_EQ(apm.state, PowerLinux::POWERSTATE_ON_BATTERY);
	EXPECT_EQ(apm.percent_left, 80);
	EXPECT_EQ(apm.seconds_left, 90 * 60);

	// Text that cannot be parsed counts as no source.
	tree.write("apm", "garbage");
	EXPECT_EQ(tree.power().read().state, PowerLinux::POWERSTATE_UNKNOWN);
}

} // namespace
