#include "platform/server/os_server.h"

#include <signal.h>

#include "core/error_macros.h"
#include "core/os/main_loop.h"
#include "core/os/memory.h"
#include "core/print_string.h"
#include "main/main.h"
#include "platform/server/power_linux.h"

// Set from the signal handler; read by the frame loop between passes.
static volatile sig_atomic_t quit_signal_received = 0;

static void handle_quit_signal(int p_signal) {
	if (quit_signal_received) {
		// A second request while shutting down: stop now, the default way.
		signal(p_signal, SIG_DFL);
		raise(p_signal);
		return;
	}
	quit_signal_received = 1;
}

static void install_quit_handler(int p_signal) {
	struct sigaction current;
	sigaction(p_signal, nullptr, &current);
	if (p_signal == SIGINT && current.sa_handler != SIG_DFL) {
		// A script debugger owns the interrupt: it breaks into the script instead.
		return;
	}
	struct sigaction action = {};
	action.sa_handler = handle_quit_signal;
	sigemptyset(&action.sa_mask);
	sigaction(p_signal, &action, nullptr);
}

OS_Server::OS_Server() {
	// The stored video mode starts as 1024 x 600, resizable (VideoMode's defaults).
}

void OS_Server::initialize_core() {
	OS_Unix::initialize_core();
	// From the start of setup on, so a stop request during start-up still ends in the
	// normal shutdown (the loop then runs no pass). A script debugger installed later
	// in setup takes SIGINT over.
	quit_signal_received = 0;
	install_quit_handler(SIGTERM);
	install_quit_handler(SIGINT);
}

Error OS_Server::initialize(const VideoMode &p_desired, int p_video_driver, int p_audio_driver) {
	current_videomode = p_desired;
	main_loop = nullptr;
	// FIXME: the rendering server over the dummy rasterizer and the dummy texture
	// loader are created here, before the audio driver, when they exist.
	// FIXME: define "audio/output_latency" and "audio/enable_audio_input" in the
	// settings store; until then the project's value or the default is read.
	audio_driver.init(get_project_setting("audio/output_latency", itos(AudioDriverDummy::DEFAULT_LATENCY_MSEC)).to_int());
	// FIXME: the default input handler (joypad mappings from SDL_GAMECONTROLLERCONFIG,
	// one per line) and the camera server follow.
	return OK;
}

void OS_Server::set_main_loop(MainLoop *p_main_loop) {
	main_loop = p_main_loop;
}

void OS_Server::delete_main_loop() {
	// FIXME: with the object model, the predelete notification comes first and only a
	// confirmed predelete deletes the loop.
	memdelete_notnull(main_loop);
	main_loop = nullptr;
}

void OS_Server::finalize() {
	if (main_loop) {
		delete_main_loop();
	}
	// FIXME: the input handler, camera and rendering servers are deleted here too.
	audio_driver.finish();
}

bool OS_Server::_check_internal_feature_support(const String &p_feature) {
	return p_feature == "pc";
}

// An XDG variable when set and non-empty, else $HOME joined with p_home_relative,
// else the fallback.
static String xdg_dir(const OS_Server *p_os, const char *p_var, const char *p_home_relative, const String &p_fallback) {
	if (p_os->has_environment(p_var)) {
		return p_os->get_environment(p_var);
	}
	if (p_os->has_environment("HOME")) {
		return p_os->get_environment("HOME").plus_file(p_home_relative);
	}
	return p_fallback;
}

String OS_Server::get_config_path() const {
	return xdg_dir(this, "XDG_CONFIG_HOME", ".config", ".");
}

String OS_Server::get_data_path() const {
	return xdg_dir(this, "XDG_DATA_HOME", ".local/share", get_config_path());
}

String OS_Server::get_cache_path() const {
	return xdg_dir(this, "XDG_CACHE_HOME", ".cache", get_config_path());
}

String OS_Server::get_system_dir(SystemDir p_dir) const {
	static const char *names[] = { "DESKTOP", "PICTURES", "DOCUMENTS", "DOWNLOAD", "VIDEOS", "MUSIC", "PICTURES", "MUSIC" };
	ERR_FAIL_INDEX_V((int)p_dir, 8, ".");
	String pipe;
	int exit_code = 0;
	List<String> args;
	args.push_back(names[p_dir]);
	Error err = const_cast<OS_Server *>(this)->execute("xdg-user-dir", args, true, nullptr, &pipe, &exit_code);
	if (err != OK || exit_code != 0) {
		return ".";
	}
	return pipe.strip_edges();
}

int OS_Server::get_power_seconds_left() const {
	return PowerLinux().read().seconds_left;
}

int OS_Server::get_power_percent_left() const {
	return PowerLinux().read().percent_left;
}

int OS_Server::get_power_state() const {
	return PowerLinux().read().state;
}

void OS_Server::run_loop() {
	force_quit = false;
	if (!main_loop) {
		return;
	}
	main_loop->init();
	while (!force_quit && !quit_signal_received) {
		if (Main::run_frame()) {
			break;
		}
	}
	if (quit_signal_received) {
		print_verbose("Quit requested by signal; shutting down.");
	}
	main_loop->finish();
}
