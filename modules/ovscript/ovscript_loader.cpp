/*
 * Turns script files into OVScript resources and writes scripts back as source text. load()
 * chooses between compiled and source input by the file's ending, and in both cases names the
 * script after the path it was requested under. Dependency listing runs the parser on the text
 * alone and creates no script. Saving stores nothing but the source, so a compiled form is never
 * written here.
 */
#include "modules/ovscript/ovscript_loader.h"

#include "core/error_macros.h"
#include "core/os/file_access.h"
#include "modules/ovscript/ovscript.h"
#include "modules/ovscript/ovscript_parser.h"

Ref<Resource> ResourceFormatLoaderOVScript::load(const String &p_path, const String &p_original_path, Error *r_error) {
	// Failure is assumed first, so each early return below leaves an error behind; OK is stored
	// only at the very end.
	if (r_error) {
		*r_error = ERR_FILE_CANT_OPEN;
	}
	Ref<OVScript> script;
	script.instance();
	const String requested = p_original_path.empty() ? p_path : p_original_path;

	if (p_path.ends_with(".ove") || p_path.ends_with(".ovc")) {
		// The path is set before the byte code is loaded, and in the other branch before reload(),
		// so that both steps run on a script that already knows its path.
		script->set_script_path(requested);
		script->set_path(requested);
		Error err = script->load_byte_code(p_path);
		ERR_FAIL_COND_V(err != OK, RES());
	} else {
		Error err = script->load_source_code(p_path);
		ERR_FAIL_COND_V(err != OK, RES());
		script->set_script_path(requested);
		script->set_path(requested);
		// A script with errors still loads (invalid, its errors reported).
		script->reload();
	}
	if (r_error) {
		*r_error = OK;
	}
	return script;
}

void ResourceFormatLoaderOVScript::get_recognized_extensions(List<String> *p_extensions) const {
	p_extensions->push_back("ov");
	p_extensions->push_back("ovc");
	p_extensions->push_back("ove");
}

bool ResourceFormatLoaderOVScript::handles_type(const String &p_type) const {
	return p_type == "Script" || p_type == "OVScript";
}

// The extension is compared in lower case, so "A.OV" counts too; an empty string means the file is
// not a script.
String ResourceFormatLoaderOVScript::get_resource_type(const String &p_path) const {
	const String el = p_path.get_extension().to_lower();
	if (el == "ov" || el == "ovc" || el == "ove") {
		return "OVScript";
	}
	return "";
}

// A file that cannot be opened is reported as an error, while an empty or unparsable one just adds
// nothing to the list. p_add_types has no effect.
void ResourceFormatLoaderOVScript::get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types) {
	FileAccess *file = FileAccess::open(p_path, FileAccess::READ);
	ERR_FAIL_COND(!file);
	const String source = file->get_as_utf8_string();
	file->close();
	memdelete(file);
	if (source.empty()) {
		return;
	}
	OVScriptParser parser;
	if (parser.parse(source, p_path.get_base_dir(), true, p_path, false, true) != OK) {
		return;
	}
	for (const List<String>::Element *E = parser.get_dependencies().front(); E; E = E->next()) {
		p_dependencies->push_back(E->get());
	}
}

// A null resource or one of another type is refused before the file is opened, since opening it
// for writing would already have emptied an existing file.
Error ResourceFormatSaverOVScript::save(const String &p_path, const Ref<Resource> &p_resource, uint32_t p_flags) {
	Ref<OVScript> sqscr = p_resource;
	ERR_FAIL_COND_V(sqscr.is_null(), ERR_INVALID_PARAMETER);
	const String source = sqscr->get_source_code();

	Error err;
	FileAccess *file = FileAccess::open(p_path, FileAccess::WRITE, &err);
	ERR_FAIL_COND_V(err, err);
	file->store_string(source);
	// An end-of-file state does not count as a failed write. The file object must be freed on this
	// path as well.
	if (file->get_error() != OK && file->get_error() != ERR_FILE_EOF) {
		memdelete(file);
		return ERR_CANT_CREATE;
	}
	file->close();
	memdelete(file);
	return OK;
}

bool ResourceFormatSaverOVScript::recognize(const Ref<Resource> &p_resource) const {
	return Object::cast_to<OVScript>(p_resource.ptr()) != nullptr;
}

// Only the source extension is offered, because save() writes plain source text.
void ResourceFormatSaverOVScript::get_recognized_extensions(const Ref<Resource> &p_resource, List<String> *p_extensions) const {
	if (Object::cast_to<OVScript>(p_resource.ptr())) {
		p_extensions->push_back("ov");
	}
}
