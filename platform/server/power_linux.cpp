/*
 * Reads the battery state from three Linux interfaces and returns the first answer. read() tries
 * sysfs, ACPI and APM in turn on one Reading; a source that returns false leaves it untouched, so
 * the next one starts from the defaults. The sysfs and ACPI readers stop at the first battery that
 * is present.
 */
#include "platform/server/power_linux.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

static bool read_text(const std::string &p_path, std::string &r_text) {
	std::ifstream f(p_path);
	if (!f) {
		return false;
	}
	std::stringstream s;
	s << f.rdbuf();
	r_text = s.str();
	// Kernel files end in a newline, which would make comparisons such as type == "Mains" fail.
	while (!r_text.empty() && (r_text.back() == '\n' || r_text.back() == ' ')) {
		r_text.pop_back();
	}
	return true;
}

static long read_number(const std::string &p_path, long p_default) {
	std::string text;
	// The default covers a missing or empty file; text that does not start with a number gives 0
	// from strtol.
	if (!read_text(p_path, text) || text.empty()) {
		return p_default;
	}
	return strtol(text.c_str(), nullptr, 10);
}

static std::vector<std::string> list_dir(const std::string &p_dir) {
	std::vector<std::string> names;
	if (DIR *d = opendir(p_dir.c_str())) {
		while (struct dirent *e = readdir(d)) {
			// Skips "." and ".." along with hidden entries. A folder that cannot be opened gives
			// an empty list.
			if (e->d_name[0] != '.') {
				names.push_back(e->d_name);
			}
		}
		closedir(d);
	}
	return names;
}

bool PowerLinux::read_sysfs(Reading &r_reading) const {
	std::vector<std::string> supplies = list_dir(sysfs_dir);
	if (supplies.empty()) {
		return false;
	}
	bool have_battery = false;
	bool on_mains = false;
	for (const std::string &name : supplies) {
		const std::string base = sysfs_dir + "/" + name + "/";
		std::string type;
		read_text(base + "type", type);
		if (type == "Mains") {
			on_mains = on_mains || read_number(base + "online", 0) == 1;
			continue;
		}
		// A battery without a "present" file counts as present, hence the default of 1.
		if (type != "Battery" || read_number(base + "present", 1) == 0) {
			continue;
		}
		have_battery = true;
		std::string status;
		read_text(base + "status", status);
		if (status == "Charging") {
			r_reading.state = POWERSTATE_CHARGING;
		} else if (status == "Discharging") {
			r_reading.state = POWERSTATE_ON_BATTERY;
		} else if (status == "Full" || status == "Not charging") {
			r_reading.state = POWERSTATE_CHARGED;
		}
		long capacity = read_number(base + "capacity", -1);
		if (capacity >= 0) {
			r_reading.percent_left = (int)(capacity > 100 ? 100 : capacity);
		}
		// Energy in uWh over power in uW, or charge in uAh over current in uA.
		long now = read_number(base + "energy_now", -1);
		long rate = read_number(base + "power_now", -1);
		// Falls back as a pair, so that energy is not divided by current. With 30000000 uWh and
		// 10000000 uW the result is 3 hours, or 10800 seconds.
		if (now < 0 || rate <= 0) {
			now = read_number(base + "charge_now", -1);
			rate = read_number(base + "current_now", -1);
		}
		if (r_reading.state == POWERSTATE_ON_BATTERY && now >= 0 && rate > 0) {
			r_reading.seconds_left = (int)((double)now / (double)rate * 3600.0);
		}
		break;
	}
	if (!have_battery) {
		// Without a battery, a mains supply that is online still answers the question; otherwise
		// the next source is asked.
		if (!on_mains) {
			return false;
		}
		r_reading.state = POWERSTATE_NO_BATTERY;
	}
	return true;
}

bool PowerLinux::read_acpi(Reading &r_reading) const {
	// "state" holds "present: yes", "charging state: discharging", "remaining
	// capacity: 1234 mWh", "present rate: 567 mW"; "info" holds "last full capacity".
	for (const std::string &name : list_dir(acpi_dir)) {
		std::string state, info;
		if (!read_text(acpi_dir + "/" + name + "/state", state)) {
			continue;
		}
		read_text(acpi_dir + "/" + name + "/info", info);
		// Returns the rest of the line after the key, without leading blanks, or an empty string
		// when the key is missing.
		auto field = [](const std::string &p_text, const char *p_key) -> std::string {
			size_t at = p_text.find(p_key);
			if (at == std::string::npos) {
				return std::string();
			}
			size_t begin = p_text.find_first_not_of(" \t", at + strlen(p_key));
			size_t end = p_text.find('\n', begin);
			return begin == std::string::npos ? std::string() : p_text.substr(begin, end - begin);
		};
		if (field(state, "present:").rfind("yes", 0) != 0) {
			continue;
		}
		const std::string charging = field(state, "charging state:");
		// Any other text, a missing field included, counts as charged.
		r_reading.state = charging == "charging" ? POWERSTATE_CHARGING : (charging == "discharging" ? POWERSTATE_ON_BATTERY : POWERSTATE_CHARGED);
		// strtol stops at the unit. 1234 mWh at 567 mW gives 7834 seconds below.
		const long remaining = strtol(field(state, "remaining capacity:").c_str(), nullptr, 10);
		const long rate = strtol(field(state, "present rate:").c_str(), nullptr, 10);
		const long full = strtol(field(info, "last full capacity:").c_str(), nullptr, 10);
		if (full > 0) {
			r_reading.percent_left = (int)(remaining * 100 / full);
		}
		if (r_reading.state == POWERSTATE_ON_BATTERY && rate > 0) {
			r_reading.seconds_left = (int)((double)remaining / (double)rate * 3600.0);
		}
		return true;
	}
	return false;
}

bool PowerLinux::read_apm(Reading &r_reading) const {
	// "1.16 1.2 0x03 0x01 0x03 0x09 82% 127 min": driver version, BIOS version, flags,
	// AC line status, battery status, battery flag, percent, time, units.
	std::string text;
	if (!read_text(apm_file, text)) {
		return false;
	}
	char driver[16], bios[16];
	unsigned int flags, ac_status, battery_status, battery_flag;
	int percent, time_left;
	char units[8] = "";
	// Eight fields are enough because the unit may be missing; the time is then taken as seconds.
	// "127 min" becomes 7620.
	if (sscanf(text.c_str(), "%15s %15s %x %x %x %x %d%% %d %7s", driver, bios, &flags, &ac_status, &battery_status, &battery_flag, &percent, &time_left, units) < 8) {
		return false;
	}
	if (battery_flag & 0x80) {
		r_reading.state = POWERSTATE_NO_BATTERY;
		return true;
	}
	// The charging flag is tested before the AC line, since both can be set at once.
	if (battery_flag & 0x08) {
		r_reading.state = POWERSTATE_CHARGING;
	} else if (ac_status == 1) {
		r_reading.state = POWERSTATE_CHARGED;
	} else {
		r_reading.state = POWERSTATE_ON_BATTERY;
	}
	if (percent >= 0) {
		r_reading.percent_left = percent > 100 ? 100 : percent;
	}
	if (time_left >= 0) {
		r_reading.seconds_left = strcmp(units, "min") == 0 ? time_left * 60 : time_left;
	}
	return true;
}

PowerLinux::Reading PowerLinux::read() const {
	Reading reading;
	if (read_sysfs(reading) || read_acpi(reading) || read_apm(reading)) {
		return reading;
	}
	return Reading();
}
