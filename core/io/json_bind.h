#pragma once

// JSON as scripts see it: the engine singleton "JSON" (class _JSON) and the record
// its parse returns (JSONParseResult).

#include "core/object.h"
#include "core/reference.h"

class JSONParseResult : public Reference {
	OVCLASS(JSONParseResult, Reference);

	Error error = OK;
	String error_string;
	int error_line = -1;
	Variant result;

protected:
	static void _bind_methods();

public:
	void set_error(Error p_error) { error = p_error; }
	Error get_error() const { return error; }

	void set_error_string(const String &p_error_string) { error_string = p_error_string; }
	String get_error_string() const { return error_string; }

	void set_error_line(int p_error_line) { error_line = p_error_line; }
	int get_error_line() const { return error_line; }

	void set_result(const Variant &p_result) { result = p_result; }
	Variant get_result() const { return result; }
};

class _JSON : public Object {
	OVCLASS(_JSON, Object);

	static _JSON *singleton;

protected:
	static void _bind_methods();

public:
	static _JSON *get_singleton() { return singleton; }

	String print(const Variant &p_value, const String &p_indent = "", bool p_sort_keys = false);
	// Always a new result, also when the text does not parse.
	Ref<JSONParseResult> parse(const String &p_json);

	_JSON();
	~_JSON();
};
