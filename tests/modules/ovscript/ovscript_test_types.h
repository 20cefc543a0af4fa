#pragma once

// The core classes and the language's own registered once per test process (the
// class registry cannot be emptied and refilled).

#include "core/class_db.h"
#include "core/register_core_types.h"
#include "modules/ovscript/ovscript_function.h"

inline void ensure_ovscript_test_types() {
	static bool registered = (register_core_types(), ClassDB::register_class<OVScriptFunctionState>(), true);
	(void)registered;
}
