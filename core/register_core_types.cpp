/*
 * Brings up the class registry and creates singletons for scripts, then takes both down at exit.
 * register_core_types() has to come first, because it fills the static pointers that
 * register_core_singletons() hands to the engine and unregister_core_types() deletes. Names,
 * Variant methods and ClassDB are set up before the first class is registered and are cleaned up
 * last.
 */
#include "core/register_core_types.h"

#include "core/class_db.h"
#include "core/class_db_bind.h"
#include "core/engine.h"
#include "core/engine_bind.h"
#include "core/func_ref.h"
#include "core/global_constants.h"
#include "core/io/config_file.h"
#include "core/io/encoded_object_as_id.h"
#include "core/io/ip.h"
#include "core/io/json_bind.h"
#include "core/io/marshalls_bind.h"
#include "core/io/multiplayer_api.h"
#include "core/io/net_socket.h"
#include "core/io/networked_multiplayer_peer.h"
#include "core/io/packet_peer.h"
#include "core/io/packet_peer_udp.h"
#include "core/io/pck_packer.h"
#include "core/io/resource_importer.h"
#include "core/io/resource_loader_bind.h"
#include "core/io/resource_saver.h"
#include "core/io/stream_peer.h"
#include "core/io/stream_peer_tcp.h"
#include "core/io/tcp_server.h"
#include "core/os/file_bind.h"
#include "core/os/main_loop.h"
#include "core/os/os_bind.h"
#include "core/project_settings.h"
#include "core/reference.h"
#include "core/script_language.h"

// The raw pointers here own their objects until _delete_singleton() frees them and sets them back
// to null. A null one means nothing was created through it.
static _ClassDB *_classdb = nullptr;
// Released by hand at shutdown, because static destruction would come after the class and name
// tables have been cleaned up.
static Ref<ResourceFormatImporter> resource_format_importer;
static _JSON *_json = nullptr;
static _OS *_os = nullptr;
static _Marshalls *_marshalls = nullptr;
static IP *_ip = nullptr;
static _ResourceLoader *_resource_loader = nullptr;
static _ResourceSaver *_resource_saver = nullptr;
static _Engine *_engine = nullptr;

void register_core_types() {
	// Names are interned from here on; the table lives until the very end.
	if (!StringName::is_configured()) {
		StringName::setup();
	}
	Variant::_register_variant_methods();
	ClassDB::init();

	// Base classes go in ahead of the classes derived from them: Object, then Reference, then
	// WeakRef and Resource.
	ClassDB::register_class<Object>();
	ClassDB::register_class<Reference>();
	ClassDB::register_class<WeakRef>();
	ClassDB::register_class<FuncRef>();
	ClassDB::register_class<MainLoop>();
	ClassDB::register_class<Resource>();
	// A virtual class is known by name but cannot be instanced through ClassDB.
	ClassDB::register_virtual_class<ResourceInteractiveLoader>();
	ClassDB::register_class<ResourceFormatLoader>();
	ClassDB::register_class<ResourceFormatSaver>();
	ClassDB::register_class<ResourceFormatImporter>();

	resource_format_importer.instance();
	ResourceLoader::add_resource_format_loader(resource_format_importer);
	ClassDB::register_virtual_class<Script>();
	ClassDB::register_class<EncodedObjectAsID>();

	ClassDB::register_class<ConfigFile>();
	ClassDB::register_class<PCKPacker>();
	ClassDB::register_class<_File>();
	ClassDB::register_class<_OS>();
	_os = memnew(_OS);
	ClassDB::register_class<_Directory>();
	ClassDB::register_virtual_class<ProjectSettings>();

	ClassDB::register_class<_ClassDB>();
	_classdb = memnew(_ClassDB);

	// Reached through their singletons only, like the registries they stand for.
	ClassDB::register_virtual_class<_ResourceLoader>();
	_resource_loader = memnew(_ResourceLoader);
	ClassDB::register_virtual_class<_ResourceSaver>();
	_resource_saver = memnew(_ResourceSaver);
	ClassDB::register_virtual_class<_Engine>();
	_engine = memnew(_Engine);

	register_global_constants();

	// Reached through its singleton only: a second instance would take the singleton over.
	ClassDB::register_virtual_class<_Marshalls>();
	_marshalls = memnew(_Marshalls);

	ClassDB::register_virtual_class<StreamPeer>();
	ClassDB::register_class<StreamPeerBuffer>();
	ClassDB::register_class<StreamPeerTCP>();
	ClassDB::register_class<TCP_Server>();
	ClassDB::register_virtual_class<PacketPeer>();
	ClassDB::register_class<PacketPeerStream>();
	ClassDB::register_class<PacketPeerUDP>();
	ClassDB::register_virtual_class<NetSocket>();
	ClassDB::register_virtual_class<NetworkedMultiplayerPeer>();
	ClassDB::register_class<MultiplayerAPI>();
	MultiplayerAPI::install_node_hooks();
	ClassDB::register_virtual_class<IP>();
	// The resolver exists only where the platform installed its factory.
	if (!IP::get_singleton() && IP::has_factory()) {
		// When a resolver already exists, _ip stays null and shutdown leaves that one to whoever
		// made it.
		_ip = IP::create();
	}

	ClassDB::register_class<JSONParseResult>();
	ClassDB::register_class<_JSON>();
	_json = memnew(_JSON);
}

// The script-facing singletons of the core, in the order scripts list them:
// "ProjectSettings", "IP", "Geometry", "ResourceLoader", "ResourceSaver", "OS",
// "Engine", "ClassDB", "Marshalls", "TranslationServer", "Input", "InputMap", "JSON".
// Those whose subsystem is not part of this build are left out of the list.
void register_core_singletons() {
	Engine *engine = Engine::get_singleton();
	ERR_FAIL_NULL(engine);
	// Not created by register_core_types(), so its presence is checked here and
	// unregister_core_types() does not delete it.
	if (ProjectSettings::get_singleton()) {
		engine->add_singleton(Engine::Singleton("ProjectSettings", ProjectSettings::get_singleton()));
	}
	if (_ip) {
		engine->add_singleton(Engine::Singleton("IP", _ip));
	}
	// One test covers both, since the loader and saver wrappers are created together.
	if (_resource_loader) {
		engine->add_singleton(Engine::Singleton("ResourceLoader", _resource_loader));
		engine->add_singleton(Engine::Singleton("ResourceSaver", _resource_saver));
	}
	// No null test here or for ClassDB, Marshalls and JSON: register_core_types() creates these
	// unconditionally, which is why it must have run.
	engine->add_singleton(Engine::Singleton("OS", _os));
	if (_engine) {
		engine->add_singleton(Engine::Singleton("Engine", _engine));
	}
	engine->add_singleton(Engine::Singleton("ClassDB", _classdb));
	engine->add_singleton(Engine::Singleton("Marshalls", _marshalls));
	engine->add_singleton(Engine::Singleton("JSON", _json));
}

// Takes the pointer by reference so that the static itself becomes null; a second call, or one for
// a pointer that was never filled, does nothing.
template <class T>
static void _delete_singleton(T *&r_object) {
	if (r_object) {
		memdelete(r_object);
		r_object = nullptr;
	}
}

void unregister_core_types() {
	// The importer is withdrawn from the loader list before this handle lets go, while ClassDB and
	// the name table still exist.
	if (resource_format_importer.is_valid()) {
		ResourceLoader::remove_resource_format_loader(resource_format_importer);
		resource_format_importer.unref();
	}
	_delete_singleton(_ip);
	_delete_singleton(_engine);
	_delete_singleton(_resource_saver);
	_delete_singleton(_resource_loader);
	_delete_singleton(_marshalls);
	_delete_singleton(_json);
	_delete_singleton(_os);
	unregister_global_constants();
	_delete_singleton(_classdb);
	// The singletons are gone by now, so their destructors ran with the tables intact. The tables
	// then go in the reverse of start-up, names last.
	ObjectDB::cleanup();
	ClassDB::cleanup();
	Variant::_unregister_variant_methods();
	StringName::cleanup();
}
