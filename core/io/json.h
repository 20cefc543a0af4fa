#pragma once

// JSON: conversion between Variant values and JSON text.
//
// The reader is lenient where the engine's own files have always relied on it
// (trailing commas, any escaped character standing for itself, raw newlines inside
// strings, text after the value ignored) and strict elsewhere: only ASCII letters
// form words and every number comes back as a REAL. It never reads past the
// terminator of the text and bounds the nesting depth, so hostile input gets an
// error instead of exhausting the stack.
//
// The printer writes Dictionaries, Arrays and the int, real and string pool arrays
// as JSON structures and every other value as a JSON string of its text form.

#include "core/error_list.h"

class String;
class Variant;

class JSON {
public:
	// Arrays and objects nested deeper than this are a parse error (and are printed
	// as the text "[...]" / "{...}", like a container that holds itself).
	static constexpr int MAX_DEPTH = 1024;

	// p_indent empty: no whitespace at all. Otherwise one member per line, indented
	// by p_indent per level, with ": " after keys. p_sort_keys orders the keys of
	// every Dictionary by the Variant order instead of insertion order.
	static String print(const Variant &p_var, const String &p_indent, bool p_sort_keys);

	// OK or ERR_PARSE_ERROR. On error r_err_str holds the message (possibly empty)
	// and r_err_line the number of newlines before the failing point; r_ret is then
	// unspecified.
	static Error parse(const String &p_json, Variant &r_ret, String &r_err_str, int &r_err_line);
};
