// The intern table and the built-in method tables live for the whole test process,
// as they do in the engine.

#include "core/string_name.h"
#include "tests/modules/ovscript/ovscript_test_types.h"

#include <gtest/gtest.h>

namespace {

class StringNameEnvironment : public ::testing::Environment {
public:
	void SetUp() override {
		if (!StringName::is_configured()) {
			StringName::setup();
		}
		// Constant folding constructs values through the built-in tables, and class
		// declarations consult the class registry.
		ensure_ovscript_test_types();
	}
};

const ::testing::Environment *const string_name_environment = ::testing::AddGlobalTestEnvironment(new StringNameEnvironment);

} // namespace
