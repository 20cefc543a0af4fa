#pragma once

// The headless platform: no window, nothing is ever drawn, one "Dummy" video and one
// "Dummy" audio driver, the XDG folders, and the frame loop (run_loop()).

#include "drivers/unix/os_unix.h"
#include "platform/server/audio_driver_dummy.h"

class OS_Server : public OS_Unix {
	MainLoop *main_loop = nullptr;
	VideoMode current_videomode;
	bool force_quit = false;
	AudioDriverDummy audio_driver;

protected:
	void initialize_core() override;
	Error initialize(const VideoMode &p_desired, int p_video_driver, int p_audio_driver) override;
	void set_main_loop(MainLoop *p_main_loop) override;
	void delete_main_loop() override;
	void finalize() override;
	bool _check_internal_feature_support(const String &p_feature) override;

public:
	String get_name() const override { return "Server"; }

	int get_video_driver_count() const override { return 1; }
	const char *get_video_driver_name(int p_driver) const override { return "Dummy"; }
	int get_audio_driver_count() const override { return 1; }
	const char *get_audio_driver_name(int p_driver) const override { return "Dummy"; }

	MainLoop *get_main_loop() const override { return main_loop; }
	bool can_draw() const override { return false; }

	VideoMode get_video_mode() const { return current_videomode; }
	void set_video_mode(const VideoMode &p_video_mode) { current_videomode = p_video_mode; }

	String get_data_path() const override;
	String get_config_path() const override;
	String get_cache_path() const override;
	String get_system_dir(SystemDir p_dir) const override;

	// Battery state (PowerLinux); no data on a machine without one.
	int get_power_seconds_left() const;
	int get_power_percent_left() const;
	int get_power_state() const;

	AudioDriverDummy &get_audio_driver() { return audio_driver; }

	// Stops the frame loop after the current pass.
	void request_quit() { force_quit = true; }

	// The frame loop: init, Main::run_frame until it asks to stop, finish. SIGTERM (and
	// SIGINT unless a debugger claimed it), once start-up began, asks it to stop after
	// the current pass, so the normal shutdown runs and logs are flushed; a second one
	// ends the process at once.
	void run_loop();

	OS_Server();
};
