#include "main/main.h"

#include <cmath>

#include "core/class_db.h"
#include "core/engine.h"
#include "core/error_macros.h"
#include "core/io/file_access_pack.h"
#include "core/io/file_access_zip.h"
#include "core/io/resource_loader.h"
#include "core/message_queue.h"
#include "core/os/dir_access.h"
#include "core/os/file_access.h"
#include "core/os/main_loop.h"
#include "core/os/memory.h"
#include "core/os/os.h"
#include "core/print_string.h"
#include "core/project_settings.h"
#include "core/register_core_types.h"
#include "core/script_language.h"
#include "core/ustring.h"
#include "main/frame_timer.h"
#include "main/probe_loop.h"
#include "main/tree_demo_loop.h"
#include "main/version.h"
#include "modules/enet/register_types.h"
#include "modules/ovscript/ovscript_parser.h"
#include "modules/ovscript/register_types.h"
#include "scene/main/scene_tree.h"
#include "scene/main/viewport.h"
#include "scene/register_scene_types.h"
#include "scene/resources/packed_scene.h"
#include "scene/resources/scene_resource_types.h"

/* Start-up state (process-wide, reset only by process start) */

static Engine *engine = nullptr;
static ProjectSettings *globals = nullptr;
static PackedData *packed_data = nullptr;

static OS::VideoMode video_mode;
static int video_driver_idx = -1;
static int audio_driver_idx = -1;
static bool use_debug_profiler = false;
static int64_t allow_focus_steal_pid = 0;
static String locale;
static bool _start_success = false;

FrameTimer Main::main_timer_sync;
int Main::fixed_fps = -1;
bool Main::auto_quit = false;
bool Main::print_fps = false;
bool Main::disable_render_loop = false;
uint64_t Main::physics_process_max = 0;
uint64_t Main::idle_process_max = 0;
uint64_t Main::last_ticks = 0;
uint64_t Main::target_ticks = 0;
uint32_t Main::frames = 0;
uint32_t Main::frame = 0;
bool Main::force_redraw_requested = false;
int Main::iterating = 0;

// The largest frame delay accepted: beyond it a pass would sleep so long that the
// process could not stop in reasonable time.
static const int MAX_FRAME_DELAY_MSEC = 10000;

String get_full_version_string() {
	String hash = VERSION_HASH;
	if (hash.length() != 0) {
		hash = "." + hash.left(9);
	}
	return String(VERSION_FULL_BUILD) + hash;
}

/* Steps of layers that do not exist yet.
 *
 * Each is called at its place in the start-up and shutdown order and does nothing
 * until its layer lands; the layer then fills it in here (or replaces the call). */

// PNG image loader and saver hooks.
static void register_core_driver_types() {}
static void unregister_core_driver_types() {}
// InputMap, register_core_settings(), TranslationServer, Performance ("Performance" singleton).
static void create_core_singletons() {
	register_core_settings();
}
static void delete_core_singletons() {}
// PackedData with its PCK source, then the ZipArchive source.
static void create_pack_sources() {
	if (!PackedData::get_singleton()) {
		packed_data = memnew(PackedData);
		packed_data->add_pack_source(memnew(PackedSourcePCK));
		// The registry owns its sources, the zip one included.
		packed_data->add_pack_source(ZipArchive::get_singleton());
	}
}
// Connect to the remote file server and make it the res:// file access.
static Error connect_remote_fs(const String &p_address, const String &p_password) {
	return ERR_UNAVAILABLE;
}
// Remote or local script debugger, its breakpoints and skip flag.
static void create_script_debugger(const String &p_mode, const String &p_host, const Vector<String> &p_breakpoints, bool p_skip_breakpoints) {}
static void delete_script_debugger() {}
// InputMap::load_from_globals().
static void load_input_map() {}
// AudioServer and ARVRServer; register_core_singletons(); register_server_types();
// clear colour; boot splash; icons; input emulation; register_scene_types(); cursor;
// the "JavaScript" stub; register_module_types(); initialize_physics(); the engine
// singletons; global script classes; script language initialisation; translations
// and remaps; the default bus layout and profiling.
static void setup_servers_and_modules() {
	register_core_singletons();
	register_scene_types();
	register_scene_resource_types();
	// 44: module types, the script languages among them.
	register_enet_types();
	register_ovscript_types();
	// 46-47: global script classes (the project's saved list, when it has one), then
	// every language's init.
	ScriptServer::global_classes_setting = [](Variant &r_value) {
		ProjectSettings *settings = ProjectSettings::get_singleton();
		if (!settings || !settings->has_setting("_global_script_classes")) {
			return false;
		}
		r_value = settings->get("_global_script_classes");
		return true;
	};
	ScriptServer::init_languages();
	ResourceLoader::load_translation_remaps();
	ResourceLoader::load_path_remaps();
}
// Script languages finished; module, scene, server and driver types unregistered;
// AudioServer finished and deleted.
static void cleanup_servers_and_modules() {
	ScriptServer::finish_languages();
	unregister_ovscript_types();
	unregister_enet_types();
	ResourceLoader::clear_translation_remaps();
	ResourceLoader::clear_path_remaps();
	unregister_scene_resource_types();
	unregister_scene_types();
}
// The 3D and 2D physics servers, finished and deleted after the OS object's finalize.
static void finish_physics_servers() {}
// PackedData and the remote file system client.
static void delete_pack_sources() {
	if (packed_data) {
		memdelete(packed_data);
		packed_data = nullptr;
	}
}
// Physics servers, per tick and per pass.
static void physics_sync_and_flush() {}
static void physics_step(float p_step) {}
// Rendering server sync (the headless platform never draws), script languages'
// frame(), AudioServer::update(), the script debugger's profiling and idle poll.
static void idle_servers_and_languages() {
	for (int i = 0; i < ScriptServer::get_language_count(); i++) {
		ScriptServer::get_language(i)->frame();
	}
}
// Performance monitors TIME_PROCESS and TIME_PHYSICS_PROCESS.
static void report_frame_times(double p_idle_max, double p_physics_max) {}

// Main loop types that exist before the class registry, by class name.
// FIXME: ClassDB::instance(name) with a MainLoop cast replaces this table.
static MainLoop *create_main_loop(const String &p_type);

/* Project settings defined at start-up: the store's define (GLOBAL_DEF) goes here. */

static int64_t global_def_int(const char *p_key, int64_t p_default);

// The message queue is sized once, from the setting as it stands when it is made.
static MessageQueue *message_queue = nullptr;

static void create_message_queue() {
	const int64_t size_kb = global_def_int(MessageQueue::MAX_SIZE_SETTING, MessageQueue::DEFAULT_QUEUE_SIZE_KB);
	message_queue = memnew(MessageQueue((int)CLAMP<int64_t>(size_kb, 0, INT32_MAX / 1024)));
}

static void flush_message_queue() {
	if (message_queue) {
		message_queue->flush();
	}
}

static void delete_message_queue() {
	if (message_queue) {
		memdelete(message_queue);
		message_queue = nullptr;
	}
}

static String global_def(const char *p_key, const String &p_default) {
	return globals ? String(GLOBAL_DEF(p_key, p_default)) : p_default;
}

static bool global_def_bool(const char *p_key, bool p_default) {
	return globals ? GLOBAL_DEF(p_key, p_default).booleanize() : p_default;
}

static int64_t global_def_int(const char *p_key, int64_t p_default) {
	return globals ? (int64_t)GLOBAL_DEF(p_key, p_default) : p_default;
}

static double global_def_float(const char *p_key, double p_default) {
	return globals ? (double)GLOBAL_DEF(p_key, p_default) : p_default;
}

// The hints of the settings defined during setup, for listings (ranges, choices).
// Applied once the defines have run; a setting that was not defined is skipped.
static void apply_startup_setting_hints() {
	static const struct {
		const char *key;
		Variant::Type type;
		PropertyHint hint;
		const char *text;
	} hints[] = {
		{ "network/remote_fs/page_size", Variant::INT, PROPERTY_HINT_RANGE, "1,65536,1,or_greater" },
		{ "network/remote_fs/page_read_ahead", Variant::INT, PROPERTY_HINT_RANGE, "0,8,1,or_greater" },
		{ "memory/limits/multithreaded_server/rid_pool_prealloc", Variant::INT, PROPERTY_HINT_RANGE, "0,500,1" },
		{ "network/limits/debugger_stdout/max_chars_per_second", Variant::INT, PROPERTY_HINT_RANGE, "0, 4096, 1, or_greater" },
		{ "network/limits/debugger_stdout/max_messages_per_frame", Variant::INT, PROPERTY_HINT_RANGE, "0, 20, 1, or_greater" },
		{ "network/limits/debugger_stdout/max_errors_per_second", Variant::INT, PROPERTY_HINT_RANGE, "0, 200, 1, or_greater" },
		{ "network/limits/debugger_stdout/max_warnings_per_second", Variant::INT, PROPERTY_HINT_RANGE, "0, 200, 1, or_greater" },
		{ "logging/file_logging/max_log_files", Variant::INT, PROPERTY_HINT_RANGE, "0,20,1,or_greater" },
		{ "rendering/quality/driver/driver_name", Variant::STRING, PROPERTY_HINT_ENUM, "GLES2,GLES3" },
		{ "display/window/size/width", Variant::INT, PROPERTY_HINT_RANGE, "0,7680,or_greater" },
		{ "display/window/size/height", Variant::INT, PROPERTY_HINT_RANGE, "0,4320,or_greater" },
		{ "display/window/size/test_width", Variant::INT, PROPERTY_HINT_RANGE, "0,7680,or_greater" },
		{ "display/window/size/test_height", Variant::INT, PROPERTY_HINT_RANGE, "0,4320,or_greater" },
		{ "physics/common/physics_fps", Variant::INT, PROPERTY_HINT_RANGE, "1,120,1,or_greater" },
		{ "debug/settings/fps/force_fps", Variant::INT, PROPERTY_HINT_RANGE, "0,120,1,or_greater" },
		{ "application/run/frame_delay_msec", Variant::INT, PROPERTY_HINT_RANGE, "0,100,1,or_greater" },
		{ "application/run/low_processor_mode_sleep_usec", Variant::INT, PROPERTY_HINT_RANGE, "0,33200,1,or_greater" },
	};
	for (const auto &h : hints) {
		if (globals->has_setting(h.key)) {
			globals->set_custom_property_info(h.key, PropertyInfo(h.type, h.key, h.hint, h.text));
		}
	}
	// The audio driver is chosen once, at start-up.
	if (globals->has_setting("audio/driver")) {
		globals->set_restart_if_changed("audio/driver", true);
	}
}

static String project_setting_for_os(const String &p_key) {
	if (!globals) {
		return String();
	}
	if (p_key == "_resource_path") {
		return globals->get_resource_path();
	}
	if (!globals->has_setting(p_key)) {
		return String();
	}
	return globals->get(p_key);
}

/* Command line */

// What the option loop collects for the rest of setup.
struct StartupArgs {
	List<String> main_args; // user arguments, in order
	String video_driver;
	String audio_driver;
	String project_path = ".";
	String main_pack;
	String remote_fs;
	String remote_fs_password;
	String debug_mode; // "remote" or "local"
	String debug_host;
	Vector<String> breakpoints;
	bool upwards = false;
	bool skip_breakpoints = false;
	bool show_help = false;
	int render_thread_mode = -1; // -1: from the setting
	// Frame loop options, copied into Main once the loop has run.
	int fixed_fps = -1;
	int frame_delay = 0;
	bool auto_quit = false;
	bool print_fps = false;
	bool disable_render_loop = false;
};

enum OptionResult {
	OPTION_OK,
	OPTION_FAIL, // leaves the option loop for the failure path
};

typedef OptionResult (*OptionHandler)(StartupArgs &r_args, const String &p_value);

struct StartupOption {
	const char *names[3];
	// Printed when the value is missing; null for options without a value.
	const char *missing_value_message;
	OptionHandler apply;
};

// A path that cannot be entered is taken as the project path instead.
static void enter_or_use_as_project(StartupArgs &r_args, const String &p_dir) {
	if (OS::get_singleton()->set_cwd(p_dir) != OK) {
		r_args.project_path = p_dir;
	}
}

// A whole number that fits in 32 bits, so reading it cannot overflow.
static bool is_whole_number(const String &p_value) {
	const int digits = p_value.length() - ((p_value.length() && (p_value[0] == '-' || p_value[0] == '+')) ? 1 : 0);
	return p_value.is_valid_integer() && digits <= 9;
}

static const StartupOption startup_options[] = {
	{ { "-h", "--help", "/?" }, nullptr, [](StartupArgs &r_args, const String &) {
		 r_args.show_help = true;
		 return OPTION_FAIL;
	 } },
	{ { "--version" }, nullptr, [](StartupArgs &, const String &) {
		 OS::get_singleton()->print("%s\n", get_full_version_string().utf8().get_data());
		 return OPTION_FAIL;
	 } },
	{ { "-v", "--verbose" }, nullptr, [](StartupArgs &, const String &) {
		 OS::get_singleton()->set_stdout_verbose(true);
		 return OPTION_OK;
	 } },
	{ { "--quiet" }, nullptr, [](StartupArgs &, const String &) {
		 _print_line_enabled = false;
		 return OPTION_OK;
	 } },
	{ { "--audio-driver" }, "Missing audio driver argument, aborting.\n", [](StartupArgs &r_args, const String &p_value) {
		 r_args.audio_driver = p_value;
		 return OPTION_OK;
	 } },
	{ { "--video-driver" }, "Missing video driver argument, aborting.\n", [](StartupArgs &r_args, const String &p_value) {
		 r_args.video_driver = p_value;
		 return OPTION_OK;
	 } },
	{ { "--profiling" }, nullptr, [](StartupArgs &, const String &) {
		 use_debug_profiler = true;
		 return OPTION_OK;
	 } },
	{ { "-l", "--language" }, "Missing language argument, aborting.\n", [](StartupArgs &, const String &p_value) {
		 locale = p_value;
		 return OPTION_OK;
	 } },
	{ { "--remote-fs" }, "Missing remote filesystem address, aborting.\n", [](StartupArgs &r_args, const String &p_value) {
		 r_args.remote_fs = p_value;
		 return OPTION_OK;
	 } },
	{ { "--remote-fs-password" }, "Missing remote filesystem password, aborting.\n", [](StartupArgs &r_args, const String &p_value) {
		 r_args.remote_fs_password = p_value;
		 return OPTION_OK;
	 } },
	{ { "--render-thread" }, "Missing render thread mode argument, aborting.\n", [](StartupArgs &r_args, const String &p_value) {
		 // Any other word leaves the mode to the setting.
		 if (p_value == "safe") {
			 r_args.render_thread_mode = OS::RENDER_THREAD_SAFE;
		 } else if (p_value == "unsafe") {
			 r_args.render_thread_mode = OS::RENDER_THREAD_UNSAFE;
		 } else if (p_value == "separate") {
			 r_args.render_thread_mode = OS::RENDER_SEPARATE_THREAD;
		 }
		 return OPTION_OK;
	 } },
	{ { "--path" }, "Missing relative or absolute path, aborting.\n", [](StartupArgs &r_args, const String &p_value) {
		 enter_or_use_as_project(r_args, p_value);
		 return OPTION_OK;
	 } },
	{ { "-u", "--upwards" }, nullptr, [](StartupArgs &r_args, const String &) {
		 r_args.upwards = true;
		 return OPTION_OK;
	 } },
	{ { "-q", "--quit" }, nullptr, [](StartupArgs &r_args, const String &) {
		 r_args.auto_quit = true;
		 return OPTION_OK;
	 } },
	{ { "-b", "--breakpoints" }, "Missing list of breakpoints, aborting.\n", [](StartupArgs &r_args, const String &p_value) {
		 r_args.breakpoints = p_value.split(",");
		 return OPTION_OK;
	 } },
	{ { "--frame-delay" }, "Missing frame delay argument, aborting.\n", [](StartupArgs &r_args, const String &p_value) {
		 if (!is_whole_number(p_value) || p_value.to_int64() < 0 || p_value.to_int64() > MAX_FRAME_DELAY_MSEC) {
			 OS::get_singleton()->print("Invalid frame delay argument, it must be a whole number of milliseconds from 0 to %d, aborting.\n", MAX_FRAME_DELAY_MSEC);
			 return OPTION_FAIL;
		 }
		 r_args.frame_delay = p_value.to_int();
		 return OPTION_OK;
	 } },
	{ { "--time-scale" }, "Missing time scale argument, aborting.\n", [](StartupArgs &, const String &p_value) {
		 if (!p_value.is_valid_float() || !std::isfinite(p_value.to_double()) || p_value.to_double() < 0) {
			 OS::get_singleton()->print("Invalid time scale argument, it must be a number of 0 or more, aborting.\n");
			 return OPTION_FAIL;
		 }
		 Engine::get_singleton()->set_time_scale(p_value.to_double());
		 return OPTION_OK;
	 } },
	{ { "--main-pack" }, "Missing path to main pack file, aborting.\n", [](StartupArgs &r_args, const String &p_value) {
		 r_args.main_pack = p_value;
		 return OPTION_OK;
	 } },
	{ { "-d", "--debug" }, nullptr, [](StartupArgs &r_args, const String &) {
		 r_args.debug_mode = "local";
		 return OPTION_OK;
	 } },
	{ { "--remote-debug" }, "Missing remote debug host address, aborting.\n", [](StartupArgs &r_args, const String &p_value) {
		 if (p_value.find(":") == -1) {
			 OS::get_singleton()->print("Invalid debug host address, it should be of the form <host/IP>:<port>.\n");
			 return OPTION_FAIL;
		 }
		 r_args.debug_mode = "remote";
		 r_args.debug_host = p_value;
		 return OPTION_OK;
	 } },
	{ { "--allow_focus_steal_pid" }, "Missing editor PID argument, aborting.\n", [](StartupArgs &, const String &p_value) {
		 allow_focus_steal_pid = p_value.to_int64();
		 return OPTION_OK;
	 } },
	{ { "--disable-render-loop" }, nullptr, [](StartupArgs &r_args, const String &) {
		 r_args.disable_render_loop = true;
		 return OPTION_OK;
	 } },
	{ { "--fixed-fps" }, "Missing fixed-fps argument, aborting.\n", [](StartupArgs &r_args, const String &p_value) {
		 // 0 would divide by zero in the frame timer and lift the tick limit.
		 if (!is_whole_number(p_value) || p_value.to_int64() < 1) {
			 OS::get_singleton()->print("Invalid fixed-fps argument, it must be a whole number of 1 or more, aborting.\n");
			 return OPTION_FAIL;
		 }
		 r_args.fixed_fps = p_value.to_int();
		 return OPTION_OK;
	 } },
	{ { "--print-fps" }, nullptr, [](StartupArgs &r_args, const String &) {
		 r_args.print_fps = true;
		 return OPTION_OK;
	 } },
	{ { "--disable-crash-handler" }, nullptr, [](StartupArgs &, const String &) {
		 OS::get_singleton()->disable_crash_handler();
		 return OPTION_OK;
	 } },
	{ { "--skip-breakpoints" }, nullptr, [](StartupArgs &r_args, const String &) {
		 r_args.skip_breakpoints = true;
		 return OPTION_OK;
	 } },
};

static const StartupOption *find_option(const String &p_arg) {
	for (const StartupOption &option : startup_options) {
		for (const char *name : option.names) {
			if (name && p_arg == name) {
				return &option;
			}
		}
	}
	return nullptr;
}

// Converted from UTF-8, trimmed, and "%20" turned into a space (the way to pass a
// space through launchers that split on it).
static List<String> preprocess_args(int p_argc, char *p_argv[]) {
	List<String> args;
	for (int i = 0; i < p_argc; i++) {
		args.push_back(String::utf8(p_argv[i]).strip_edges().replace("%20", " "));
	}
	return args;
}

// Walks the arguments in order; false when setup must fail.
static bool parse_options(const List<String> &p_args, StartupArgs &r_args) {
	for (const List<String>::Element *E = p_args.front(); E; E = E->next()) {
		const String &arg = E->get();
		const StartupOption *option = find_option(arg);
		if (!option) {
			if (arg.ends_with("project.orvane")) {
				// The project file's folder ("." when none) is the project.
				int sep = MAX(arg.rfind("/"), arg.rfind("\\"));
				enter_or_use_as_project(r_args, sep == -1 ? String(".") : arg.substr(0, sep));
			} else {
				r_args.main_args.push_back(arg);
			}
			continue;
		}
		String value;
		if (option->missing_value_message) {
			if (!E->next()) {
				OS::get_singleton()->print("%s", option->missing_value_message);
				return false;
			}
			E = E->next();
			value = E->get();
		}
		if (option->apply(r_args, value) == OPTION_FAIL) {
			return false;
		}
	}
	return true;
}

/* Usage text */

struct HelpLine {
	const char *option; // null starts a new section named by description
	const char *description;
};

static const HelpLine help_lines[] = {
	{ nullptr, "General options:" },
	{ "-h, --help", "Display this help message." },
	{ "--version", "Display the version string." },
	{ "-v, --verbose", "Use verbose stdout mode." },
	{ "--quiet", "Quiet mode, silences stdout messages. Errors are still displayed." },
	{ nullptr, "Run options:" },
	{ "-q, --quit", "Quit after the first iteration." },
	{ "-l, --language <locale>", "Use a specific locale (<locale> being a two-letter code)." },
	{ "--path <directory>", "Path to a project (<directory> must contain a 'project.orvane' file)." },
	{ "-u, --upwards", "Scan folders upwards for project.orvane file." },
	{ "--main-pack <file>", "Path to a pack (.pck) file to load." },
	{ "--render-thread <mode>", "Render thread mode ('unsafe', 'safe', 'separate')." },
	{ "--remote-fs <address>", "Remote filesystem (<host/IP>[:<port>] address)." },
	{ "--remote-fs-password <password>", "Password for remote filesystem." },
	{ "--audio-driver <driver>", nullptr },
	{ "--video-driver <driver>", nullptr },
	{ nullptr, "Debug options:" },
	{ "-d, --debug", "Debug (local stdout debugger)." },
	{ "-b, --breakpoints", "Breakpoint list as source::line comma-separated pairs, no spaces (use %20 instead)." },
	{ "--profiling", "Enable profiling in the script debugger." },
	{ "--remote-debug <address>", "Remote debug (<host/IP>:<port> address)." },
	{ "--frame-delay <ms>", "Simulate high CPU load (delay each frame by <ms> milliseconds)." },
	{ "--time-scale <scale>", "Force time scale (higher values are faster, 1.0 is normal speed)." },
	{ "--disable-render-loop", "Disable render loop so rendering only occurs when called explicitly from script." },
	{ "--disable-crash-handler", "Disable crash handler when supported by the platform code." },
	{ "--fixed-fps <fps>", "Force a fixed number of frames per second. This setting disables real-time synchronization." },
	{ "--print-fps", "Print the frames per second to the stdout." },
	{ nullptr, "Standalone tools:" },
	{ "-s, --script <script>", "Run a script." },
	{ "--check-only", "Only parse for errors and quit (use with --script)." },
};

// "Audio driver ('A', 'B')." from the OS object's list.
static String driver_list_description(const char *p_kind, bool p_audio) {
	OS *os = OS::get_singleton();
	String list;
	int count = p_audio ? os->get_audio_driver_count() : os->get_video_driver_count();
	for (int i = 0; i < count; i++) {
		if (i > 0) {
			list += ", ";
		}
		list += String("'") + (p_audio ? os->get_audio_driver_name(i) : os->get_video_driver_name(i)) + "'";
	}
	return String(p_kind) + " driver (" + list + ").";
}

void Main::print_help(const char *p_binary) {
	OS *os = OS::get_singleton();
	os->print("%s v%s - %s\n", VERSION_NAME, get_full_version_string().utf8().get_data(), VERSION_WEBSITE);
	os->print("Free and open source software under the terms of the MIT license.\n");
	os->print("(c) The Orvane Engine authors.\n");
	os->print("Built for dedicated servers and unattended runs of game projects.\n");
	os->print("\n");
	os->print("Usage: %s [options] [path to scene or 'project.orvane' file]\n", p_binary);

	// The description column starts at column 35.
	const int description_column = 35;
	for (const HelpLine &line : help_lines) {
		if (!line.option) {
			os->print("\n%s\n", line.description);
			continue;
		}
		String text = String("  ") + line.option;
		while (text.length() < description_column) {
			text += " ";
		}
		if (line.description) {
			text += line.description;
		} else {
			const bool audio = String(line.option).begins_with("--audio");
			text += driver_list_description(audio ? "Audio" : "Video", audio);
		}
		os->print("%s\n", text.utf8().get_data());
	}
	os->print("\n");
}

/* Setup */

// Undoes what setup created, in reverse order. The process then exits with 255.
Error Main::setup_failed(bool p_show_help, const char *p_execpath) {
	if (p_show_help) {
		Main::print_help(p_execpath);
	}
	delete_core_singletons();
	if (globals) {
		OS::get_singleton()->project_setting_func = nullptr;
		memdelete(globals);
		globals = nullptr;
	}
	if (engine) {
		memdelete(engine);
		engine = nullptr;
	}
	delete_script_debugger();
	delete_pack_sources();
	unregister_core_driver_types();
	unregister_core_types();
	OS::get_singleton()->set_cmdline("", List<String>());
	delete_message_queue();
	OS::get_singleton()->finalize_core();
	locale = String();
	return ERR_INVALID_PARAMETER;
}

Error Main::setup(const char *p_execpath, int p_argc, char *p_argv[]) {
	OS *os = OS::get_singleton();

	// 1-4: core services, Engine, core types and drivers; the calling thread is the
	// main thread (recorded by the thread layer once it exists).
	os->initialize_core();
	engine = memnew(Engine);
	register_core_types();
	register_core_driver_types();

	// 5-6: the settings store and the core singletons.
	globals = memnew(ProjectSettings);
	os->project_setting_func = project_setting_for_os;
	create_core_singletons();
	global_def("debug/settings/crash_handler/message", String("Please include this when reporting the bug on ") + VERSION_ISSUES);

	// 7-9: the command line.
	List<String> args = preprocess_args(p_argc, p_argv);
	create_pack_sources();
	StartupArgs startup;
	if (!parse_options(args, startup)) {
		return setup_failed(startup.show_help, p_execpath);
	}
	fixed_fps = startup.fixed_fps;
	auto_quit = startup.auto_quit;
	print_fps = startup.print_fps;
	disable_render_loop = startup.disable_render_loop;
	int frame_delay = startup.frame_delay;

	// 10-11: remote file system.
	global_def_int("network/remote_fs/page_size", 65536);
	global_def_int("network/remote_fs/page_read_ahead", 4);
	if (!startup.remote_fs.empty()) {
		if (connect_remote_fs(startup.remote_fs, startup.remote_fs_password) != OK) {
			String host = startup.remote_fs;
			int port = 6010;
			int sep = host.rfind(":");
			if (sep != -1) {
				port = host.substr(sep + 1).to_int();
				host = host.substr(0, sep);
			}
			os->printerr("Could not connect to remotefs: %s:%i.\n", host.utf8().get_data(), port);
			return setup_failed(false, p_execpath);
		}
	}

	// 12-13: the project.
	if (globals->setup(startup.project_path, startup.main_pack, startup.upwards) != OK) {
		String message = "Error: Could not load game data at path '" + startup.project_path + "'. Is the .pck file missing?\n";
		os->print("%s", message.utf8().get_data());
		os->alert(message);
		return setup_failed(false, p_execpath);
	}
	const String settings_override = global_def("application/config/project_settings_override", "");
	if (!settings_override.empty()) {
		globals->load_settings_text(settings_override);
	}

	// 14: limits.
	global_def_int("memory/limits/multithreaded_server/rid_pool_prealloc", 60);
	global_def_int("network/limits/debugger_stdout/max_chars_per_second", 2048);
	global_def_int("network/limits/debugger_stdout/max_messages_per_frame", 10);
	global_def_int("network/limits/debugger_stdout/max_errors_per_second", 100);
	global_def_int("network/limits/debugger_stdout/max_warnings_per_second", 100);

	// 15: the script debugger.
	create_script_debugger(startup.debug_mode, startup.debug_host, startup.breakpoints, startup.skip_breakpoints);

	// 16: the rotated log file.
	const bool file_logging = global_def_bool("logging/file_logging/enable_file_logging", false);
	const String log_path = global_def("logging/file_logging/log_path", "user://logs/log.txt");
	const int max_log_files = (int)CLAMP<int64_t>(global_def_int("logging/file_logging/max_log_files", 10), 1, 1000);
	if (file_logging) {
		String path = globals->globalize_path(log_path);
		if (!path.empty()) {
			os->add_logger(memnew(RotatedFileLogger(path, max_log_files)));
		}
	}

	// 17: something to run.
	if (startup.main_args.size() == 0 && global_def("application/run/main_scene", "").empty()) {
		os->print("Error: Can't run project: no main scene defined.\n");
		return setup_failed(false, p_execpath);
	}

	// 18-20.
	load_input_map();
	if (global_def_bool("application/run/disable_stdout", false)) {
		_print_line_enabled = false;
	}
	if (global_def_bool("application/run/disable_stderr", false)) {
		_print_error_enabled = false;
	}
	os->set_cmdline(p_execpath, startup.main_args);

	// 21-22: video driver and window.
	const String video_driver = startup.video_driver.empty() ? global_def("rendering/quality/driver/driver_name", "GLES3") : startup.video_driver;
	global_def_bool("rendering/quality/driver/fallback_to_gles2", false);
	global_def_bool("rendering/quality/2d/gles2_use_nvidia_rect_flicker_workaround", false);
	video_mode.width = (int)global_def_int("display/window/size/width", 1024);
	video_mode.height = (int)global_def_int("display/window/size/height", 600);
	const int test_width = (int)global_def_int("display/window/size/test_width", 0);
	const int test_height = (int)global_def_int("display/window/size/test_height", 0);
	if (test_width >= 1 && test_height >= 1) {
		video_mode.width = test_width;
		video_mode.height = test_height;
	}
	video_mode.resizable = global_def_bool("display/window/size/resizable", true);
	video_mode.borderless_window = global_def_bool("display/window/size/borderless", false);
	video_mode.fullscreen = global_def_bool("display/window/size/fullscreen", false);
	video_mode.always_on_top = global_def_bool("display/window/size/always_on_top", false);
	os->_allow_hidpi = global_def_bool("display/window/dpi/allow_hidpi", false);
	video_mode.use_vsync = global_def_bool("display/window/vsync/use_vsync", true);
	os->_use_vsync = video_mode.use_vsync;
	video_mode.layered = global_def_bool("display/window/per_pixel_transparency/allowed", false) &&
						 global_def_bool("display/window/per_pixel_transparency/enabled", false);

	// 23-24.
	global_def_int("rendering/quality/intended_usage/framebuffer_allocation", 2);
	engine->set_use_pixel_snap(global_def_bool("rendering/quality/2d/use_pixel_snap", false));
	os->set_keep_screen_on(global_def_bool("display/window/energy_saving/keep_screen_on", true));
	int render_thread_mode = startup.render_thread_mode;
	if (render_thread_mode == -1) {
		render_thread_mode = (int)global_def_int("rendering/threads/thread_model", OS::RENDER_THREAD_SAFE);
	}
	if (render_thread_mode >= 0 && render_thread_mode <= 2) {
		os->set_render_thread_mode((OS::RenderThreadMode)render_thread_mode);
	}

	// 25: driver indices.
	video_driver_idx = 0;
	for (int i = 0; i < os->get_video_driver_count(); i++) {
		if (video_driver == os->get_video_driver_name(i)) {
			video_driver_idx = i;
			break;
		}
	}
	String audio_driver = startup.audio_driver;
	if (audio_driver.empty()) {
		audio_driver = global_def("audio/driver", os->get_audio_driver_name(0));
	}
	audio_driver_idx = -1;
	for (int i = 0; i < os->get_audio_driver_count(); i++) {
		if (audio_driver == os->get_audio_driver_name(i)) {
			audio_driver_idx = i;
			break;
		}
	}
	if (audio_driver_idx < 0) {
		os->alert("Invalid Audio Driver: " + audio_driver);
		audio_driver_idx = 0;
	}

	// 26: orientation.
	static const char *orientations[] = { "landscape", "portrait", "reverse_landscape", "reverse_portrait", "sensor_landscape", "sensor_portrait", "sensor" };
	const String orientation = global_def("display/window/handheld/orientation", "landscape");
	int orientation_idx = 0;
	for (int i = 0; i < 7; i++) {
		if (orientation == orientations[i]) {
			orientation_idx = i;
		}
	}
	os->set_screen_orientation(orientation_idx);

	// 27-31: frame timing.
	const int64_t physics_fps = global_def_int("physics/common/physics_fps", 60);
	engine->set_iterations_per_second((int)CLAMP<int64_t>(physics_fps, 1, INT32_MAX));
	engine->set_physics_jitter_fix((float)global_def_float("physics/common/physics_jitter_fix", 0.5));
	engine->set_target_fps((int)CLAMP<int64_t>(global_def_int("debug/settings/fps/force_fps", 0), 0, INT32_MAX));
	if (global_def_bool("debug/settings/stdout/print_fps", false)) {
		print_fps = true;
	}
	if (!os->is_stdout_verbose()) {
		os->set_stdout_verbose(global_def_bool("debug/settings/stdout/verbose_stdout", false));
	}
	if (frame_delay == 0) {
		frame_delay = (int)CLAMP<int64_t>(global_def_int("application/run/frame_delay_msec", 0), 0, MAX_FRAME_DELAY_MSEC);
	}
	os->set_low_processor_usage_mode(global_def_bool("application/run/low_processor_mode", false));
	os->set_low_processor_usage_mode_sleep_usec((int)CLAMP<int64_t>(global_def_int("application/run/low_processor_mode_sleep_usec", 6900), 0, 1000000));
	engine->set_frame_delay(frame_delay);
	apply_startup_setting_hints();
	create_message_queue();

	// 32-34: the banner and the OS object's servers.
	print_line(String(VERSION_NAME) + " v" + get_full_version_string() + " - " + VERSION_WEBSITE);
	if (os->initialize(video_mode, video_driver_idx, audio_driver_idx) != OK) {
		return setup_failed(false, p_execpath);
	}
	print_line(" ");
	if (allow_focus_steal_pid) {
		os->set_allow_focus_steal_pid(allow_focus_steal_pid);
	}

	// 35-49: servers, scene and module types, script languages, locale.
	setup_servers_and_modules();
	String test_locale = global_def("locale/test", "").strip_edges();
	if (locale.empty()) {
		locale = test_locale.empty() ? os->get_locale() : test_locale;
	}
	global_def("locale/fallback", "en");

	// 50. Classes registered from here on are not part of the core API.
	_start_success = true;
	locale = String();
	ClassDB::set_current_api(ClassDB::API_NONE);
	print_verbose("CORE API HASH: " + uitos(ClassDB::get_api_hash(ClassDB::API_CORE)));
	print_verbose("EDITOR API HASH: " + uitos(ClassDB::get_api_hash(ClassDB::API_EDITOR)));
	return OK;
}

/* Start */

// --check-only: parses a script file the way loading would and reports its first
// error as "path:line - Parse Error: message". True when it parses.
static bool check_script(const String &p_path) {
	Error err = OK;
	const String code = FileAccess::get_file_as_string(p_path, &err);
	if (err != OK) {
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Can't load script: " + p_path);
		return false;
	}
	OVScriptParser parser;
	if (parser.parse(code, p_path.get_base_dir(), true, p_path) != OK) {
		_err_print_error(FUNCTION_STR, p_path.utf8().get_data(), parser.get_error_line(), p_path + ":" + itos(parser.get_error_line()) + ":" + itos(parser.get_error_column()) + " - Parse Error: " + parser.get_error(), ERR_HANDLER_SCRIPT);
		return false;
	}
	return true;
}

// A game path given on the command line, as a res:// path.
static String localize_game_path(const String &p_path) {
	String path = p_path.replace("\\", "/");
	if (!path.begins_with("res://")) {
		const bool absolute = path.length() > 1 && (path[0] == '/' || path[1] == ':');
		if (!absolute) {
			if (ProjectSettings::get_singleton()->is_using_datapack()) {
				path = "res://" + path;
			} else {
				const int sep = path.find_last("/");
				if (sep == -1) {
					DirAccess *da = DirAccess::create(DirAccess::ACCESS_FILESYSTEM);
					path = da->get_current_dir().plus_file(path);
					memdelete(da);
				} else {
					DirAccess *da = DirAccess::open(path.substr(0, sep));
					if (da) {
						path = da->get_current_dir().plus_file(path.substr(sep + 1, path.length()));
						memdelete(da);
					}
				}
			}
		}
	}
	return ProjectSettings::get_singleton()->localize_path(path);
}

// Autoloads (every "autoload/NAME" setting, in the settings' order) go under the
// root first, then the main scene becomes the current scene. False when the main
// scene cannot be loaded or instanced.
static bool add_autoloads_and_main_scene(SceneTree *p_tree, const String &p_game_path) {
	List<PropertyInfo> props;
	ProjectSettings::get_singleton()->get_property_list(&props);
	List<Node *> to_add;
	for (const List<PropertyInfo>::Element *E = props.front(); E; E = E->next()) {
		const String setting = E->get().name;
		if (!setting.begins_with("autoload/")) {
			continue;
		}
		const String name = setting.substr(9, setting.length());
		String path = GLOBAL_GET(setting);
		const bool singleton = path.begins_with("*");
		if (singleton) {
			// A singleton: scripts see it as a global.
			path = path.substr(1, path.length());
		}
		Ref<Resource> res = ResourceLoader::load(path);
		ERR_CONTINUE(res.is_null());
		Node *n = nullptr;
		Ref<PackedScene> ps = res;
		Ref<Script> script_res = res;
		if (ps.is_valid()) {
			n = ps->instance();
		} else if (script_res.is_valid()) {
			const StringName ibt = script_res->get_instance_base_type();
			const bool valid_type = ClassDB::is_parent_class(ibt, "Node");
			ERR_CONTINUE(!valid_type);
			Object *obj = ClassDB::instance(ibt);
			n = Object::cast_to<Node>(obj);
			if (!n && obj) {
				memdelete(obj);
			}
			if (n) {
				n->set_script(script_res.get_ref_ptr());
			}
		}
		ERR_CONTINUE(!n);
		n->set_name(name);
		if (singleton) {
			for (int i = 0; i < ScriptServer::get_language_count(); i++) {
				ScriptServer::get_language(i)->add_global_constant(StringName(name), n);
			}
		}
		to_add.push_back(n);
	}
	for (List<Node *>::Element *E = to_add.front(); E; E = E->next()) {
		p_tree->get_root()->add_child(E->get());
	}

	if (!p_game_path.empty()) {
		const String local_game_path = localize_game_path(p_game_path);
		Node *scene = nullptr;
		Ref<PackedScene> scenedata = ResourceLoader::load(local_game_path);
		if (scenedata.is_valid()) {
			scene = scenedata->instance();
		}
		ERR_FAIL_COND_V(!scene, false);
		p_tree->get_root()->add_child(scene);
		p_tree->set_current_scene(scene);
	}
	return true;
}

bool Main::start() {
	ERR_FAIL_COND_V(!_start_success, false);

	OS *os = OS::get_singleton();
	main_timer_sync.init(os->get_ticks_usec());

	// User arguments: --check-only, -s/--script, --test, and the game path.
	bool check_only = false;
	String script;
	String test;
	String game_path;
	List<String> args = os->get_cmdline_args();
	for (const List<String>::Element *E = args.front(); E; E = E->next()) {
		const String &arg = E->get();
		if (arg == "--check-only") {
			check_only = true;
		} else if ((arg == "-s" || arg == "--script") && E->next()) {
			E = E->next();
			script = E->get();
		} else if (arg == "--test" && E->next()) {
			E = E->next();
			test = E->get();
		} else if (arg.length() && arg[0] != '-' && game_path.empty()) {
			game_path = arg;
		}
	}

	global_def_bool("editor/active", false);
	if (script.empty() && game_path.empty()) {
		game_path = global_def("application/run/main_scene", "");
	}

	MainLoop *main_loop = nullptr;
	if (!test.empty()) {
		// This build has no built-in tests.
		return false;
	}
	if (!script.empty() && check_only) {
		// Parse only: report the first error and stop; a script that does not parse
		// (or does not compile) makes the process fail, so scripted checks can rely
		// on the exit code.
		if (!check_script(script)) {
			os->set_exit_code(EXIT_FAILURE);
			return false;
		}
		Ref<Script> checked = ResourceLoader::load(script);
		if (checked.is_null() || !checked->can_instance()) {
			os->set_exit_code(EXIT_FAILURE);
		}
		return false;
	}
	if (!script.empty()) {
		// The script's native base is instanced and must be a main loop; the script
		// is attached when the loop starts. A script that cannot run fails the
		// process (its reason reported), so unattended runs see the failure.
		Ref<Script> script_res = ResourceLoader::load(script);
		if (script_res.is_null()) {
			os->set_exit_code(EXIT_FAILURE);
		}
		ERR_FAIL_COND_V(script_res.is_null(), false);
		if (!script_res->can_instance()) {
			// Its errors were reported when it loaded.
			os->set_exit_code(EXIT_FAILURE);
			return false;
		}
		const StringName instance_type = script_res->get_instance_base_type();
		Object *obj = ClassDB::instance(instance_type);
		MainLoop *script_loop = Object::cast_to<MainLoop>(obj);
		if (!script_loop) {
			if (obj) {
				// Nothing else holds it yet, counted or not.
				memdelete(obj);
			}
			os->set_exit_code(EXIT_FAILURE);
			ERR_FAIL_V(false);
		}
		script_loop->set_init_script(script_res.get_ref_ptr());
		main_loop = script_loop;
	}

	if (!main_loop) {
		String main_loop_type = global_def("application/run/main_loop_type", "");
		if (main_loop_type.empty()) {
			main_loop_type = "SceneTree";
		}
		main_loop = create_main_loop(main_loop_type);
		if (!main_loop) {
			os->alert("Error: MainLoop type doesn't exist: " + main_loop_type);
			return false;
		}
	}

	// FIXME: when the main loop is a SceneTree: custom resource formats, stretch
	// settings, title, root viewport settings and certificates come before the
	// autoloads and the main scene.
	if (SceneTree *sml = Object::cast_to<SceneTree>(main_loop)) {
		sml->set_auto_accept_quit(global_def_bool("application/config/auto_accept_quit", true));
		sml->set_quit_on_go_back(global_def_bool("application/config/quit_on_go_back", true));
		if (!add_autoloads_and_main_scene(sml, game_path)) {
			memdelete(main_loop);
			return false;
		}
	}

	os->set_main_loop(main_loop);
	return true;
}

static MainLoop *create_main_loop(const String &p_type) {
	if (p_type == "ProbeLoop") {
		return memnew(ProbeLoop(global_def_float("probe/run_seconds", 1.0)));
	}
	if (p_type == "TreeDemo") {
		return memnew(TreeDemoLoop(global_def_float("tree_demo/run_seconds", 1.0), (int)global_def_int("tree_demo/exit_code", 0)));
	}
	if (!ClassDB::class_exists(p_type)) {
		return nullptr;
	}
	Object *obj = ClassDB::instance(p_type);
	MainLoop *main_loop = Object::cast_to<MainLoop>(obj);
	if (obj && !main_loop) {
		memdelete(obj); // nothing else holds it yet, counted or not
	}
	return main_loop;
}

/* Frame loop */

bool Main::run_frame() {
	OS *os = OS::get_singleton();
	Engine *engine = Engine::get_singleton();
	iterating++;

	const uint64_t ticks = os->get_ticks_usec();
	engine->frame_ticks = ticks;
	main_timer_sync.set_current_ticks(ticks);
	main_timer_sync.set_fixed_rate(fixed_fps);

	const uint64_t ticks_elapsed = ticks - last_ticks;
	const int physics_fps = engine->get_iterations_per_second();
	const float frame_slice = (float)(1.0 / physics_fps);
	const float time_scale = engine->get_time_scale();

	FrameTime advance = main_timer_sync.advance(frame_slice, physics_fps, engine->get_physics_jitter_fix());
	if (fixed_fps == -1) {
		FrameTimer::limit_physics_steps(advance, frame_slice);
	}
	const double step = advance.idle_step;

	engine->frame_step = (float)step;
	engine->physics_interpolation_fraction = advance.interpolation_fraction;
	frame += (uint32_t)ticks_elapsed;
	last_ticks = ticks;

	uint64_t physics_process_ticks = 0;
	bool exit = false;

	engine->in_physics = true;
	for (int iters = 0; iters < advance.physics_steps; ++iters) {
		const uint64_t physics_begin = os->get_ticks_usec();
		physics_sync_and_flush();
		if (os->get_main_loop()->iteration(frame_slice * time_scale)) {
			exit = true;
			break;
		}
		flush_message_queue();
		physics_step(frame_slice * time_scale);
		flush_message_queue();

		const uint64_t spent = os->get_ticks_usec() - physics_begin;
		physics_process_ticks = MAX(physics_process_ticks, spent);
		physics_process_max = MAX(physics_process_max, spent);
		engine->physics_frames++;
	}
	engine->in_physics = false;

	const uint64_t idle_begin = os->get_ticks_usec();
	if (os->get_main_loop()->idle((float)(step * time_scale))) {
		exit = true;
	}
	flush_message_queue();

	if (os->can_draw() && !disable_render_loop) {
		// FIXME: draw through the rendering server (never reached on the headless
		// platform, which cannot draw).
		engine->frames_drawn++;
		force_redraw_requested = false;
	}

	const uint64_t idle_process_ticks = os->get_ticks_usec() - idle_begin;
	idle_process_max = MAX(idle_process_max, idle_process_ticks);

	idle_servers_and_languages();
	(void)physics_process_ticks;

	frames++;
	engine->idle_frames++;

	if (frame > 1000000) {
		if (print_fps) {
			print_line("Game FPS: " + itos(frames));
		}
		engine->fps = frames;
		report_frame_times(idle_process_max / 1000000.0, physics_process_max / 1000000.0);
		idle_process_max = 0;
		physics_process_max = 0;
		frame %= 1000000;
		frames = 0;
	}

	iterating--;

	// A fixed frame rate runs as fast as it can and ignores --quit.
	if (fixed_fps != -1) {
		return exit;
	}

	// A pass that ends the loop has nothing to wait for: what follows is shutdown.
	if (exit || auto_quit) {
		return true;
	}

	if (os->is_in_low_processor_usage_mode() || !os->can_draw()) {
		os->delay_usec(os->get_low_processor_usage_mode_sleep_usec());
	} else if (engine->get_frame_delay()) {
		os->delay_usec(engine->get_frame_delay() * 1000);
	}

	const int target_fps = engine->get_target_fps();
	if (target_fps > 0) {
		const uint64_t time_step = 1000000 / target_fps;
		target_ticks += time_step;
		uint64_t current_ticks = os->get_ticks_usec();
		if (current_ticks < target_ticks) {
			os->delay_usec((uint32_t)(target_ticks - current_ticks));
		}
		current_ticks = os->get_ticks_usec();
		target_ticks = MIN(MAX(target_ticks, current_ticks - time_step), current_ticks + time_step);
	}

	return exit || auto_quit;
}

void Main::force_redraw() {
	force_redraw_requested = true;
}

/* Shutdown */

void Main::cleanup() {
	ERR_FAIL_COND(!_start_success);
	OS *os = OS::get_singleton();

	// FIXME: remove the custom resource loaders and savers first.
	flush_message_queue();
	delete_message_queue();
	delete_script_debugger();

	os->delete_main_loop();
	os->set_cmdline("", List<String>());

	cleanup_servers_and_modules();
	os->finalize();
	finish_physics_servers();

	delete_pack_sources();
	delete_core_singletons();
	os->project_setting_func = nullptr;
	memdelete(globals);
	globals = nullptr;
	memdelete(engine);
	engine = nullptr;

	if (os->is_restart_on_exit_set()) {
		// Re-executes this program with the stored arguments, without waiting.
		List<String> restart_args = os->get_restart_on_exit_arguments();
		os->execute(os->get_executable_path(), restart_args, false);
		os->set_restart_on_exit(false, List<String>());
	}

	unregister_core_driver_types();
	unregister_core_types();
	os->clear_last_error();
	os->finalize_core();
	_start_success = false;
}
