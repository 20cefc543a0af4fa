#pragma once

// Suites that call built-in methods or constructors build the tables once per suite,
// as start-up does once per process, and capture error reports.

#include "core/variant.h"
#include "core/variant_call.h"
#include "tests/core/captured_errors.h"

#include <gtest/gtest.h>

#include <string>

class VariantMethodsTest : public CapturedErrors {
protected:
	// The tables may already be there for the whole process (start-up of the object
	// model's suites registers them); only tables built here are freed here.
	static inline bool owns_tables = false;
	static void SetUpTestSuite() {
		owns_tables = !VariantCall::is_registered();
		if (owns_tables) {
			Variant::_register_variant_methods();
		}
	}
	static void TearDownTestSuite() {
		if (owns_tables) {
			Variant::_unregister_variant_methods();
		}
	}

	// A call with the given arguments; the error record is left in last_error.
	Variant call(Variant &p_self, const char *p_method, std::initializer_list<Variant> p_args = {}) {
		const Variant *argv[8];
		int argc = 0;
		for (const Variant &a : p_args) {
			argv[argc++] = &a;
		}
		return p_self.call(StringName(p_method), argv, argc, last_error);
	}
	Variant construct(Variant::Type p_type, std::initializer_list<Variant> p_args, bool p_strict = true) {
		const Variant *argv[8];
		int argc = 0;
		for (const Variant &a : p_args) {
			argv[argc++] = &a;
		}
		return Variant::construct(p_type, argv, argc, last_error, p_strict);
	}

	static std::string text(const Variant &p_v) { return std::string(p_v.stringify().utf8().get_data()); }

	Variant::CallError last_error;
};
