/*
 * Redirects the loading of a source asset to its imported target. The queries about type,
 * dependencies, validity and group all go through _get_path_and_type, which parses the sibling
 * ".import" file again on each call, as nothing is cached here. Loading then hands the target path
 * back to ResourceLoader, which picks the loader for the target's own format.
 */
#include "core/io/resource_importer.h"

#include "core/os/file_access.h"
#include "core/os/os.h"
#include "core/variant_parser.h"

ResourceFormatImporter *ResourceFormatImporter::singleton = nullptr;

Error ResourceFormatImporter::_get_path_and_type(const String &p_path, PathAndType &r_path_and_type, bool *r_valid) const {
	Error err;
	FileAccess *f = FileAccess::open(p_path + ".import", FileAccess::READ, &err);
	if (!f) {
		if (r_valid) {
			*r_valid = false;
		}
		return err;
	}

	VariantParser::StreamFile stream;
	stream.f = f;

	String assign;
	Variant value;
	VariantParser::Tag next_tag;
	// An import file that opens counts as valid until a "valid" key says otherwise.
	if (r_valid) {
		*r_valid = true;
	}
	int lines = 0;
	String error_text;
	bool path_found = false;

	while (true) {
		// Cleared each round, so that a tag is not mistaken for the assignment read before it.
		assign = Variant();
		next_tag.fields.clear();
		next_tag.name = String();

		err = VariantParser::parse_tag_assign_eof(&stream, lines, error_text, next_tag, assign, value, nullptr, true);
		if (err == ERR_FILE_EOF) {
			memdelete(f);
			return OK;
		} else if (err != OK) {
			ERR_PRINT("ResourceFormatImporter::load - " + p_path + ".import:" + itos(lines) + " error: " + error_text);
			memdelete(f);
			return err;
		}

		if (!assign.empty()) {
			// The first path that fits wins and later ones are skipped, so the order in the file
			// matters. For "path.etc" the text from position 5 on is "etc", which must be a
			// feature of the running platform.
			if (!path_found && assign.begins_with("path.") && r_path_and_type.path.empty()) {
				const String feature = assign.right(5);
				if (OS::get_singleton() && OS::get_singleton()->has_feature(feature)) {
					r_path_and_type.path = value;
					path_found = true;
				}
			} else if (!path_found && assign == "path") {
				r_path_and_type.path = value;
				path_found = true;
			} else if (assign == "type") {
				r_path_and_type.type = value;
			} else if (assign == "importer") {
				r_path_and_type.importer = value;
			} else if (assign == "group_file") {
				r_path_and_type.group_file = value;
			} else if (assign == "metadata") {
				r_path_and_type.metadata = value;
			} else if (assign == "valid") {
				if (r_valid) {
					*r_valid = value;
				}
			}
		} else if (next_tag.name != "remap") {
			// Another section begins here, and its keys must not be mixed with those of the remap
			// section.
			break;
		}
	}
	memdelete(f);

	if (r_path_and_type.path.empty() || r_path_and_type.type.empty()) {
		return ERR_FILE_CORRUPT;
	}
	return OK;
}

Ref<Resource> ResourceFormatImporter::load(const String &p_path, const String &, Error *r_error) {
	PathAndType pat;
	Error err = _get_path_and_type(p_path, pat);
	if (err != OK) {
		if (r_error) {
			*r_error = err;
		}
		return Ref<Resource>();
	}
	// The inner _load is used because ResourceLoader::load already holds the claim on the source
	// path and does the caching. The source path goes along as the original path, so the target's
	// loader gets the path that was asked for.
	Ref<Resource> res = ResourceLoader::_load(pat.path, p_path, pat.type, false, r_error);
	return res;
}

void ResourceFormatImporter::get_recognized_extensions(List<String> *) const {
	// No importers are registered in this program: nothing is listed by extension.
}

void ResourceFormatImporter::get_recognized_extensions_for_type(const String &, List<String> *) const {
}

// The type hint is ignored: the import file alone decides.
bool ResourceFormatImporter::recognize_path(const String &p_path, const String &) const {
	return FileAccess::exists(p_path + ".import");
}

bool ResourceFormatImporter::exists(const String &p_path) const {
	return FileAccess::exists(p_path + ".import");
}

String ResourceFormatImporter::get_resource_type(const String &p_path) const {
	PathAndType pat;
	Error err = _get_path_and_type(p_path, pat);
	// An empty type makes ResourceLoader::get_resource_type go on to the next loader.
	return err == OK ? pat.type : String();
}

void ResourceFormatImporter::get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types) {
	PathAndType pat;
	Error err = _get_path_and_type(p_path, pat);
	if (err != OK) {
		return;
	}
	// The dependencies are those of the imported target, not of the source file.
	ResourceLoader::get_dependencies(pat.path, p_dependencies, p_add_types);
}

bool ResourceFormatImporter::is_import_valid(const String &p_path) const {
	bool valid = true;
	PathAndType pat;
	// The returned error is not used. A missing import file sets valid to false, and a file
	// without a "valid" key leaves it true.
	_get_path_and_type(p_path, pat, &valid);
	return valid;
}

String ResourceFormatImporter::get_import_group_file(const String &p_path) const {
	bool valid = true;
	PathAndType pat;
	_get_path_and_type(p_path, pat, &valid);
	return valid ? pat.group_file : String();
}

ResourceFormatImporter::ResourceFormatImporter() {
	singleton = this;
}

ResourceFormatImporter::~ResourceFormatImporter() {
	// A newer instance may have taken over the pointer, which must then stay.
	if (singleton == this) {
		singleton = nullptr;
	}
}
