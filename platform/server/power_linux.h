#pragma once

// Battery state from the Linux sources, asked in order: the power-supply class in
// sysfs, then ACPI's /proc/acpi/battery, then APM's /proc/apm. A machine where none
// answers (every server) reports no data: -1 seconds, -1 percent, state unknown.

#include <string>

class PowerLinux {
public:
	enum PowerState {
		POWERSTATE_UNKNOWN,
		POWERSTATE_ON_BATTERY,
		POWERSTATE_NO_BATTERY,
		POWERSTATE_CHARGING,
		POWERSTATE_CHARGED,
	};

	struct Reading {
		PowerState state = POWERSTATE_UNKNOWN;
		int seconds_left = -1;
		int percent_left = -1;
	};

	// The roots are parameters so tests can point them at a fake tree.
	explicit PowerLinux(const std::string &p_sysfs_dir = "/sys/class/power_supply", const std::string &p_acpi_dir = "/proc/acpi/battery", const std::string &p_apm_file = "/proc/apm") :
		sysfs_dir(p_sysfs_dir), acpi_dir(p_acpi_dir), apm_file(p_apm_file) {}

	Reading read() const;

private:
	std::string sysfs_dir;
	std::string acpi_dir;
	std::string apm_file;

	bool read_sysfs(Reading &r_reading) const;
	bool read_acpi(Reading &r_reading) const;
	bool read_apm(Reading &r_reading) const;
};
