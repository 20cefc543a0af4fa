/*
 * Exercises the JSON wrapper the way a script reaches it, by method and property names, instead of
 * through direct C++ calls. The fixture's call() converts a list of values into the pointer array
 * that Object::call takes and flags a failed call. On top of it the tests parse and print through
 * the registered singleton, check what print does when arguments are left out, and inspect the
 * properties of the parse result.
 */
#include "core/io/json_bind.h"

#include "core/array.h"
#include "core/class_db.h"
#include "core/dictionary.h"
#include "core/engine.h"
#include "core/register_core_types.h"

#include "../object_fixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

class JSONBindTest : public ObjectModelTest {
protected:
	Variant call(Object *p_obj, const char *p_method, std::vector<Variant> p_args) {
		std::vector<const Variant *> ptrs;
		// The reference matters: the stored addresses must be those of the elements in p_args,
		// which outlives the call below. A loop variable held by value would leave dangling
		// pointers.
		for (const Variant &v : p_args) {
			ptrs.push_back(&v);
		}
		Variant::CallError ce;
		Variant ret = p_obj->call(p_method, ptrs.empty() ? nullptr : ptrs.data(), int(ptrs.size()), ce);
		EXPECT_EQ(ce.error, Variant::CallError::CALL_OK) << p_method;
		return ret;
	}
};

TEST_F(JSONBindTest, SingletonParsesIntoAResult) {
	Engine engine;
	register_core_singletons();
	Object *json = engine.get_singleton_object("JSON");
	ASSERT_NE(Object::cast_to<_JSON>(json), nullptr);

	struct Case {
		const char *text;
		int error;
		const char *error_string;
		int error_line;
		const char *result; // printed
	};
	const Case cases[] = {
		{ "[1, 2]", OK, "", 0, "[1,2]" },
		{ "{\"a\": null}", OK, "", 0, "{\"a\":null}" },
		{ "\n{1:2}", ERR_PARSE_ERROR, "Expected key", 1, nullptr },
		{ "", ERR_PARSE_ERROR, "", 0, nullptr },
	};
	for (const Case &c : cases) {
		const Variant r = call(json, "parse", { c.text });
		// The raw pointer is good only while r holds the result, that is, until the end of this
		// iteration.
		JSONParseResult *result = Object::cast_to<JSONParseResult>(r.operator Object *());
		ASSERT_NE(result, nullptr) << c.text;
		EXPECT_EQ(int(result->get("error")), c.error) << c.text;
		EXPECT_EQ(utf8(result->get("error_string")), c.error_string) << c.text;
		EXPECT_EQ(int(result->get("error_line")), c.error_line) << c.text;
		if (c.result) {
			EXPECT_EQ(utf8(call(json, "print", { result->get("result") })), c.result) << c.text;
		}
	}
}

TEST_F(JSONBindTest, PrintDefaultsAndArguments) {
	_JSON *json = memnew(_JSON);
	Dictionary d;
	d["b"] = 1;
	d["a"] = 2;
	EXPECT_EQ(utf8(call(json, "print", { d })), "{\"b\":1,\"a\":2}");
	EXPECT_EQ(utf8(call(json, "print", { d, "", true })), "{\"a\":2,\"b\":1}");
	EXPECT_EQ(utf8(call(json, "print", { d, "\t" })), "{\n\t\"b\": 1,\n\t\"a\": 2\n}");
	memdelete(json);
}

TEST_F(JSONBindTest, ResultProperties) {
	List<PropertyInfo> props;
	ClassDB::get_property_list("JSONParseResult", &props, true);
	std::map<std::string, PropertyInfo> by_name;
	for (const List<PropertyInfo>::Element *E = props.front(); E; E = E->next()) {
		by_name[utf8(E->get().name)] = E->get();
	}
	// operator[] on the map adds a blank entry for a missing name, so the size is checked before
	// the lookups.
	ASSERT_EQ(by_name.size(), 4u);
	EXPECT_EQ(by_name["error"].type, Variant::OBJECT);
	EXPECT_EQ(utf8(by_name["error"].hint_string), "Error");
	EXPECT_EQ(by_name["error"].usage, 262144u);
	EXPECT_EQ(by_name["error_string"].type, Variant::STRING);
	EXPECT_EQ(by_name["error_string"].usage, uint32_t(PROPERTY_USAGE_DEFAULT));
	EXPECT_EQ(by_name["error_line"].type, Variant::INT);
	EXPECT_EQ(by_name["result"].type, Variant::NIL);
	EXPECT_EQ(by_name["result"].usage, 524288u);

	// The setters are bound under their names too.
	Ref<JSONParseResult> r;
	r.instance();
	r->set("error", int(ERR_BUSY));
	r->set("result", Array());
	r->set("error_line", 3);
	EXPECT_EQ(r->get_error(), ERR_BUSY);
	EXPECT_EQ(r->get_result().get_type(), Variant::ARRAY);
	EXPECT_EQ(r->get_error_line(), 3);
}

} // namespace
