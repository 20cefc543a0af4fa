#include "core/register_core_types.h"

#include "core/class_db.h"
#include "core/class_db_bind.h"
#include "core/func_ref.h"
#include "core/reference.h"

static _ClassDB *_classdb = nullptr;

void register_core_types() {
	ClassDB::init();

	ClassDB::register_class<Object>();
	ClassDB::register_class<Reference>();
	ClassDB::register_class<WeakRef>();
	ClassDB::register_class<FuncRef>();

	ClassDB::register_class<_ClassDB>();
	_classdb = memnew(_ClassDB);
}

void register_core_singletons() {
	// FIXME: add "ClassDB" (_classdb) to the engine singletons once Engine exists.
}

_ClassDB *get_script_class_db_singleton() {
	return _classdb;
}

void unregister_core_types() {
	if (_classdb) {
		memdelete(_classdb);
		_classdb = nullptr;
	}
	ObjectDB::cleanup();
	ClassDB::cleanup();
}
