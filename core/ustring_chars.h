#pragma once

// Character classes shared by the String implementation files. ASCII only: these
// decide the syntax of numbers, identifiers, escapes and paths, never letters of
// other scripts. Included by the core/ustring*.cpp files only.

#include "core/typedefs.h"

static _FORCE_INLINE_ bool is_digit(CharType c) {
	return c >= '0' && c <= '9';
}

static _FORCE_INLINE_ bool is_hex_digit(CharType c) {
	return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// 0-15 for a hexadecimal digit, -1 otherwise.
static _FORCE_INLINE_ int hex_value(CharType c) {
	if (is_digit(c)) {
		return c - '0';
	} else if (c >= 'a' && c <= 'f') {
		return c - 'a' + 10;
	} else if (c >= 'A' && c <= 'F') {
		return c - 'A' + 10;
	}
	return -1;
}

static _FORCE_INLINE_ bool is_ascii_letter(CharType c) {
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

static _FORCE_INLINE_ bool is_identifier_char(CharType c) {
	return is_ascii_letter(c) || is_digit(c) || c == '_';
}

static _FORCE_INLINE_ bool is_lower_ascii(CharType c) {
	return c >= 'a' && c <= 'z';
}

static _FORCE_INLINE_ bool is_upper_ascii(CharType c) {
	return c >= 'A' && c <= 'Z';
}
