/*
 * Reads and writes scenes and resources as tagged text files. The loader works one tag ahead:
 * open() checks the header and parses the first tag into next_tag, then repeated poll() calls turn
 * tags into objects until ERR_FILE_EOF marks the end. References inside values come back through
 * parser callbacks, which look up ids registered by earlier tags, so a definition has to precede
 * its use. The saver keeps that order by collecting resources children first, numbering them, and
 * writing external references, then sub-resources, then the main resource or the scene's nodes.
 */
#include "scene/resources/resource_format_text.h"

#include "core/os/dir_access.h"
#include "core/pair.h"
#include "core/pool_vector.h"
#include "core/print_string.h"
#include "core/project_settings.h"
#include "scene/resources/class_defaults.h"

// The newest format this build reads and the one it writes.
static const int FORMAT_VERSION = 2;

ResourceFormatLoaderText *ResourceFormatLoaderText::singleton = nullptr;
ResourceFormatSaverText *ResourceFormatSaverText::singleton = nullptr;

// Without a ProjectSettings singleton there is no project root to map to, so the path is returned
// as given.
static String localize(const String &p_path) {
	ProjectSettings *ps = ProjectSettings::get_singleton();
	return ps ? ps->localize_path(p_path) : p_path;
}

// ResourceInteractiveLoaderText

Ref<Resource> ResourceInteractiveLoaderText::get_resource() {
	return resource;
}

void ResourceInteractiveLoaderText::_printerr() {
	ERR_PRINT(res_path + ":" + itos(lines) + " - Parse Error: " + error_text);
}

// Stores the error in the loader, where poll() finds it and refuses to continue, and returns it so
// that callers can report and leave in one statement.
Error ResourceInteractiveLoaderText::_set_error(Error p_error, const String &p_text) {
	error = p_error;
	error_text = p_text;
	_printerr();
	return error;
}

String ResourceInteractiveLoaderText::_absolute(const String &p_path) const {
	if (p_path.find("://") == -1 && p_path.is_rel_path()) {
		return localize(local_path.get_base_dir().plus_file(p_path));
	}
	return p_path;
}

Error ResourceInteractiveLoaderText::_parse_sub_resource(VariantParser::Stream *p_stream, Variant &r_res, int &line, String &r_err_str) {
	VariantParser::Token token;
	VariantParser::get_token(p_stream, token, line, r_err_str);
	if (token.type != VariantParser::TK_NUMBER) {
		r_err_str = "Expected number (sub-resource index)";
		return ERR_PARSE_ERROR;
	}

	const int index = token.value;
	// When only tags are being scanned no objects exist, so the reference yields null, but its
	// tokens are still consumed to keep the stream in step.
	if (!ignore_resource_parsing) {
		const String path = local_path + "::" + itos(index);
		Ref<Resource> res = ResourceCache::get_ref(path);
		// Nothing is created on demand here: a sub-resource that is used before its own tag has
		// been polled is a parse error.
		if (res.is_null()) {
			r_err_str = "Can't load cached sub-resource: " + path;
			return ERR_PARSE_ERROR;
		}
		r_res = res;
	} else {
		r_res = RES();
	}

	VariantParser::get_token(p_stream, token, line, r_err_str);
	if (token.type != VariantParser::TK_PARENTHESIS_CLOSE) {
		r_err_str = "Expected ')'";
		return ERR_PARSE_ERROR;
	}
	return OK;
}

// Parser callback for an external reference. It maps the id to the path and type that poll()
// recorded from the ext_resource tag and asks ResourceLoader for the object.
Error ResourceInteractiveLoaderText::_parse_ext_resource(VariantParser::Stream *p_stream, Variant &r_res, int &line, String &r_err_str) {
	VariantParser::Token token;
	VariantParser::get_token(p_stream, token, line, r_err_str);
	if (token.type != VariantParser::TK_NUMBER) {
		r_err_str = "Expected number (sub-resource index)";
		return ERR_PARSE_ERROR;
	}

	const int id = token.value;
	if (!ignore_resource_parsing) {
		const Map<int, ExtResource>::Element *E = ext_resources.find(id);
		// An id with no recorded tag is a parse error, whereas a known id whose file fails to load
		// is reported and becomes null, so the rest of the file can still be read.
		if (!E) {
			r_err_str = "Can't load cached ext-resource #" + itos(id);
			return ERR_PARSE_ERROR;
		}
		const String path = _absolute(E->get().path);
		RES res = ResourceLoader::load(path, E->get().type);
		if (res.is_null()) {
			ERR_PRINT("Couldn't load external resource: " + path);
		}
		r_res = res;
	} else {
		r_res = RES();
	}

	VariantParser::get_token(p_stream, token, line, r_err_str);
	if (token.type != VariantParser::TK_PARENTHESIS_CLOSE) {
		r_err_str = "Expected ')'";
		return ERR_PARSE_ERROR;
	}
	return OK;
}

// Creates an object of the class named in the file. On failure it has already set and printed the
// error, so callers that get null simply return the error member.
Ref<Resource> ResourceInteractiveLoaderText::_create_resource(const String &p_type) {
	if (!ClassDB::class_exists(p_type) || !ClassDB::can_instance(p_type)) {
		_set_error(ERR_FILE_CORRUPT, "Can't create sub resource of type: " + p_type);
		return RES();
	}
	// Checked on the class before anything is created: a file may name any class,
	// and constructing one that is not a resource could have effects of its own.
	if (!ClassDB::is_parent_class(p_type, "Resource")) {
		_set_error(ERR_FILE_CORRUPT, "Can't create sub resource of type, because not a resource: " + p_type);
		return RES();
	}
	Object *obj = ClassDB::instance(p_type);
	if (!obj) {
		_set_error(ERR_FILE_CORRUPT, "Can't create sub resource of type: " + p_type);
		return RES();
	}
	Resource *r = Object::cast_to<Resource>(obj);
	if (!r) {
		// No Ref holds the object yet, so it has to be freed by hand.
		memdelete(obj);
		_set_error(ERR_FILE_CORRUPT, "Can't create sub resource of type, because not a resource: " + p_type);
		return RES();
	}
	return RES(r);
}

// Adds consecutive node tags, with the property lines below them, to the scene state. Returns OK
// when a different tag is waiting in next_tag, and ERR_FILE_EOF when the file ends after a node.
// Fields that are absent keep the index -1 unless a default is set below.
Error ResourceInteractiveLoaderText::_parse_node_tags() {
	// The scene is created on the first node tag and reused if nodes appear again after other
	// tags.
	if (packed_scene.is_null()) {
		packed_scene.instance();
	}
	Ref<SceneState> state = packed_scene->get_state();

	while (true) {
		if (next_tag.name == "node") {
			int parent = -1;
			int owner = -1;
			int type = -1;
			int name = -1;
			int instance = -1;
			int index = -1;

			if (next_tag.fields.has("parent")) {
				NodePath np = NodePath(String(next_tag.fields["parent"]));
				// Parent paths are stored relative to the scene root with a leading ".":
				// "Arm/Hand" becomes "./Arm/Hand", while "." itself is left as it is.
				if (np.get_name_count() > 0 && String(np.get_name(0)) != ".") {
					Vector<StringName> names;
					names.push_back(".");
					for (int i = 0; i < np.get_name_count(); i++) {
						names.push_back(np.get_name(i));
					}
					np = NodePath(names, false);
				}
				parent = state->add_node_path(np);
			}

			if (next_tag.fields.has("owner")) {
				owner = state->add_node_path(NodePath(String(next_tag.fields["owner"])));
			} else {
				// A child that is created here, by type or by instance, belongs to the root unless
				// the file says otherwise. A child with neither field only overrides a node that
				// comes from an instanced scene, so its owner stays -1.
				if (parent != -1 && !(!next_tag.fields.has("type") && !next_tag.fields.has("instance"))) {
					owner = 0; // the scene root
				}
			}

			if (next_tag.fields.has("type")) {
				type = state->add_name(String(next_tag.fields["type"]));
			} else {
				// No type in the file means that the node is supplied by an instanced or inherited
				// scene.
				type = SceneState::TYPE_FROM_INSTANCE;
			}

			if (next_tag.fields.has("name")) {
				name = state->add_name(String(next_tag.fields["name"]));
			} else {
				name = state->add_name(StringName());
			}

			if (next_tag.fields.has("instance")) {
				instance = state->add_value(next_tag.fields["instance"]);
				// An instance on the root node means that this scene inherits from another. It is
				// recorded as the base scene, and instance goes back to -1 so that the root is not
				// also added as an instanced child.
				if (state->get_node_count() == 0 && parent == -1) {
					state->set_base_scene(instance);
					instance = -1;
				}
			}

			if (next_tag.fields.has("instance_placeholder")) {
				String path = next_tag.fields["instance_placeholder"];
				int path_v = state->add_value(path);
				// A node count of zero means this tag is the root, which needs a real base scene
				// and not just a path to one.
				if (state->get_node_count() == 0) {
					return _set_error(ERR_FILE_CORRUPT, "Instance Placeholder can't be used for inheritance.");
				}
				// The value index and the flag share one integer, which tells a placeholder path
				// apart from a real instance.
				instance = path_v | SceneState::INSTANCE_PLACEHOLDER_FLAG;
			}

			if (next_tag.fields.has("index")) {
				index = next_tag.fields["index"];
			}

			const int node_id = state->add_node(parent, owner, type, name, instance, index);

			if (next_tag.fields.has("groups")) {
				Array groups = next_tag.fields["groups"];
				for (int i = 0; i < groups.size(); i++) {
					state->add_node_group(node_id, state->add_name(String(groups[i])));
				}
			}

			// A parse call gives either one assignment or, with assign empty, the next tag in
			// next_tag. Names and values go into the state's tables, and the property keeps only
			// their indices.
			while (true) {
				String assign;
				Variant value;
				error = VariantParser::parse_tag_assign_eof(&stream, lines, error_text, next_tag, assign, value, &rp);
				if (error) {
					if (error != ERR_FILE_EOF) {
						_printerr();
						return error;
					}
					// The file ends with this node's lines: the scene is complete.
					return ERR_FILE_EOF;
				}
				if (!assign.empty()) {
					const int nameidx = state->add_name(assign);
					const int valueidx = state->add_value(value);
					state->add_node_property(node_id, nameidx, valueidx);
				} else if (!next_tag.name.empty()) {
					break;
				}
			}
			if (next_tag.name != "node") {
				return OK;
			}
		} else {
			return OK;
		}
	}
}

// Handles the tag in next_tag and leaves the following one there for the next call. One call
// covers a single ext_resource, sub_resource, connection or editable tag, the whole main resource,
// or a run of node tags. ERR_FILE_EOF is the normal end of a load.
Error ResourceInteractiveLoaderText::poll() {
	// Errors are sticky, ERR_FILE_EOF included: once one is set, further calls return it without
	// reading on.
	if (error != OK) {
		return error;
	}

	if (next_tag.name == "ext_resource") {
		if (!next_tag.fields.has("path")) {
			return _set_error(ERR_FILE_CORRUPT, "Missing 'path' in external resource tag");
		}
		if (!next_tag.fields.has("type")) {
			return _set_error(ERR_FILE_CORRUPT, "Missing 'type' in external resource tag");
		}
		if (!next_tag.fields.has("id")) {
			return _set_error(ERR_FILE_CORRUPT, "Missing 'id' in external resource tag");
		}

		String path = next_tag.fields["path"];
		const String type = next_tag.fields["type"];
		const int index = next_tag.fields["id"];

		path = _absolute(path);
		// Remaps are looked up by full path, so a relative path has to be resolved first.
		if (remaps.has(path)) {
			path = remaps[path];
		}

		RES res = ResourceLoader::load(path, type);
		if (res.is_null()) {
			// A missing dependency either ends the load or is passed to the notifier, depending on
			// the global setting.
			if (ResourceLoader::get_abort_on_missing_resources()) {
				return _set_error(ERR_FILE_CORRUPT, "[ext_resource] referenced nonexistent resource at: " + path);
			}
			if (ResourceLoader::dep_err_notify) {
				ResourceLoader::dep_err_notify(ResourceLoader::dep_err_notify_ud, local_path, path, type);
			}
		} else {
			// Holding a reference here keeps the resource alive until later tags use it.
			resource_cache.push_back(res);
		}

		ExtResource er;
		er.path = path;
		er.type = type;
		// Recorded even if the load failed, so that a later reference to this id gives null and
		// not a parse error. A repeated id replaces the earlier entry.
		ext_resources[index] = er;

		error = VariantParser::parse_tag(&stream, lines, error_text, next_tag, &rp);
		if (error) {
			_printerr();
		}
		resource_current++;
		return error;

	} else if (next_tag.name == "sub_resource") {
		if (!next_tag.fields.has("type")) {
			return _set_error(ERR_FILE_CORRUPT, "Missing 'type' in external resource tag");
		}
		if (!next_tag.fields.has("id")) {
			return _set_error(ERR_FILE_CORRUPT, "Missing 'index' in external resource tag");
		}

		const String type = next_tag.fields["type"];
		const int id = next_tag.fields["id"];
		const String path = local_path + "::" + itos(id);

		RES res;
		// If a resource already has this path, res stays null: the lines below the tag are still
		// read, but their values are dropped and the existing object is left unchanged.
		if (!ResourceCache::has(path)) {
			res = _create_resource(type);
			if (res.is_null()) {
				return error;
			}
			resource_cache.push_back(res);
			// The path has to be set before later tags are parsed, because _parse_sub_resource()
			// finds the object by it.
			res->set_path(path);
			// Keeping the file's id lets the saver write the same number again.
			res->set_subindex(id);
		}

		resource_current++;

		while (true) {
			String assign;
			Variant value;
			error = VariantParser::parse_tag_assign_eof(&stream, lines, error_text, next_tag, assign, value, &rp);
			if (error) {
				// A sub-resource cannot be the last thing in a file; the main resource or a node
				// has to follow it.
				if (error == ERR_FILE_EOF) {
					return _set_error(ERR_FILE_CORRUPT, "Premature end of file while parsing [sub_resource]");
				}
				_printerr();
				return error;
			}
			if (!assign.empty()) {
				if (res.is_valid()) {
					res->set(assign, value);
				}
			} else if (!next_tag.name.empty()) {
				// The next tag has been read and waits in next_tag, so this sub-resource is
				// complete.
				error = OK;
				break;
			} else {
				return _set_error(ERR_FILE_CORRUPT, "Premature end of file while parsing [sub_resource]");
			}
		}
		return OK;

	} else if (next_tag.name == "resource") {
		// In a scene file the nodes are the main content, so a resource tag has no place there.
		if (is_scene) {
			return _set_error(ERR_FILE_CORRUPT, "found the 'resource' tag on a scene file!");
		}

		// The class comes from the file header, read by open(), because the resource tag itself
		// carries no type.
		RES r = _create_resource(res_type);
		if (r.is_null()) {
			return error;
		}
		resource = r;
		resource_current++;

		while (true) {
			String assign;
			Variant value;
			error = VariantParser::parse_tag_assign_eof(&stream, lines, error_text, next_tag, assign, value, &rp);
			if (error) {
				if (error != ERR_FILE_EOF) {
					_printerr();
				} else {
					// The end of the file completes the resource. It takes res_path only if no
					// cached resource already holds that path.
					if (!ResourceCache::has(res_path)) {
						resource->set_path(res_path);
					}
					if (translation_remapped) {
						resource->set_as_translation_remapped(true);
					}
				}
				return error;
			}
			if (!assign.empty()) {
				resource->set(assign, value);
			} else if (!next_tag.name.empty()) {
				// The main resource has to be the last tag, since the saver writes it after
				// everything it refers to.
				return _set_error(ERR_FILE_CORRUPT, "Extra tag found when parsing main resource file");
			} else {
				error = ERR_FILE_EOF;
				return error;
			}
		}

	} else if (next_tag.name == "node") {
		if (!is_scene) {
			return _set_error(ERR_FILE_CORRUPT, "found the 'node' tag on a resource file!");
		}
		error = _parse_node_tags();
		// OK here means that another kind of tag follows the nodes and the next poll() handles it.
		// The scene is published as the result only once the file has ended.
		if (error == ERR_FILE_EOF) {
			resource = packed_scene;
			if (!ResourceCache::has(res_path)) {
				packed_scene->set_path(res_path);
			}
			return error;
		}
		return error;

	} else if (next_tag.name == "connection") {
		if (!is_scene || packed_scene.is_null()) {
			// Connections only make sense below the nodes they join.
			return _set_error(ERR_FILE_CORRUPT, "found the 'connection' tag before any 'node' tag");
		}
		Ref<SceneState> state = packed_scene->get_state();

		if (!next_tag.fields.has("from")) {
			return _set_error(ERR_FILE_CORRUPT, "missing 'from' field from connection tag");
		}
		if (!next_tag.fields.has("to")) {
			return _set_error(ERR_FILE_CORRUPT, "missing 'to' field from connection tag");
		}
		if (!next_tag.fields.has("signal")) {
			return _set_error(ERR_FILE_CORRUPT, "missing 'signal' field from connection tag");
		}
		if (!next_tag.fields.has("method")) {
			return _set_error(ERR_FILE_CORRUPT, "missing 'method' field from connection tag");
		}

		const NodePath from = NodePath(String(next_tag.fields["from"]));
		const NodePath to = NodePath(String(next_tag.fields["to"]));
		const StringName method = String(next_tag.fields["method"]);
		const StringName signal = String(next_tag.fields["signal"]);
		// Matches the saver, which leaves flags out when they are exactly CONNECT_PERSIST.
		int flags = Object::CONNECT_PERSIST;
		Array binds;

		if (next_tag.fields.has("flags")) {
			flags = next_tag.fields["flags"];
		}
		if (next_tag.fields.has("binds")) {
			binds = next_tag.fields["binds"];
		}

		// Bound arguments go into the state's value table, and the connection keeps their indices
		// in call order.
		Vector<int> bind_ints;
		for (int i = 0; i < binds.size(); i++) {
			bind_ints.push_back(state->add_value(binds[i]));
		}

		state->add_connection(
			state->add_node_path(from.simplified()),
			state->add_node_path(to.simplified()),
			state->add_name(signal),
			state->add_name(method),
			flags,
			bind_ints);

		error = VariantParser::parse_tag(&stream, lines, error_text, next_tag, &rp);
		if (error) {
			if (error != ERR_FILE_EOF) {
				_printerr();
			} else {
				// Connections may be the last tags in a scene, so the end of the file also
				// completes the scene here.
				resource = packed_scene;
				if (!ResourceCache::has(res_path)) {
					packed_scene->set_path(res_path);
				}
			}
		}
		return error;

	} else if (next_tag.name == "editable") {
		if (!is_scene || packed_scene.is_null()) {
			return _set_error(ERR_FILE_CORRUPT, "found the 'editable' tag before any 'node' tag");
		}
		Ref<SceneState> state = packed_scene->get_state();

		if (!next_tag.fields.has("path")) {
			return _set_error(ERR_FILE_CORRUPT, "missing 'path' field from connection tag");
		}

		const NodePath path = NodePath(String(next_tag.fields["path"]));
		state->add_editable_instance(path.simplified());

		error = VariantParser::parse_tag(&stream, lines, error_text, next_tag, &rp);
		if (error) {
			if (error != ERR_FILE_EOF) {
				_printerr();
			} else {
				resource = packed_scene;
				if (!ResourceCache::has(res_path)) {
					packed_scene->set_path(res_path);
				}
			}
		}
		return error;

	} else {
		return _set_error(ERR_FILE_CORRUPT, "Unknown tag in file: " + next_tag.name);
	}
}

int ResourceInteractiveLoaderText::get_stage() const {
	return resource_current;
}

int ResourceInteractiveLoaderText::get_stage_count() const {
	return resources_total;
}

void ResourceInteractiveLoaderText::set_translation_remapped(bool p_remapped) {
	translation_remapped = p_remapped;
}

// Sets res_path, the path that the finished resource takes and that error messages show. Relative
// references are resolved from local_path, which this does not change.
void ResourceInteractiveLoaderText::set_local_path(const String &p_local_path) {
	res_path = p_local_path;
}

ResourceInteractiveLoaderText::ResourceInteractiveLoaderText() {}

// The loader owns the file handed to open() or recognize() and closes it here, unless
// rename_dependencies() has already done so and cleared the pointer.
ResourceInteractiveLoaderText::~ResourceInteractiveLoaderText() {
	if (f) {
		memdelete(f);
		f = nullptr;
	}
}

// Takes ownership of p_f and reads the header. local_path and res_path have to be set beforehand,
// because error messages and references in the first tag use them. Failure is reported through the
// error member. With p_skip_first_tag the stream is left just behind the header.
void ResourceInteractiveLoaderText::open(FileAccess *p_f, bool p_skip_first_tag) {
	error = OK;
	lines = 1;
	f = p_f;
	stream.f = f;
	is_scene = false;
	ignore_resource_parsing = false;
	resource_current = 0;

	VariantParser::Tag tag;
	// The header is parsed without the reference callbacks, which are set up only further down.
	Error err = VariantParser::parse_tag(&stream, lines, error_text, tag);
	if (err) {
		error = err;
		_printerr();
		return;
	}

	if (tag.fields.has("format")) {
		const int fmt = tag.fields["format"];
		// Older formats, and headers without a format field, are accepted: with version 2,
		// format=1 passes and format=3 is refused.
		if (fmt > FORMAT_VERSION) {
			_set_error(ERR_PARSE_ERROR, "Saved with newer format version");
			return;
		}
	}

	if (tag.name == "ov_scene") {
		is_scene = true;
	} else if (tag.name == "ov_resource") {
		if (!tag.fields.has("type")) {
			_set_error(ERR_PARSE_ERROR, "Missing 'type' field in 'ov_resource' tag");
			return;
		}
		res_type = tag.fields["type"];
	} else {
		_set_error(ERR_PARSE_ERROR, "Unrecognized file type: " + tag.name);
		return;
	}

	// The saver leaves load_steps out when it would be 1 or less, so get_stage_count() returns 0
	// for such files.
	if (tag.fields.has("load_steps")) {
		resources_total = tag.fields["load_steps"];
	} else {
		resources_total = 0;
	}

	// From here on, references in values are sent to this loader, with userdata telling the static
	// callbacks which one.
	rp.ext_func = _parse_ext_resources;
	rp.sub_func = _parse_sub_resources;
	rp.func = nullptr;
	rp.userdata = this;

	if (!p_skip_first_tag) {
		err = VariantParser::parse_tag(&stream, lines, error_text, next_tag, &rp);
		if (err) {
			_set_error(ERR_FILE_CORRUPT, "Unexpected end of file");
		}
	}
}

// Reads just the header and returns the resource type, or an empty string if the file cannot be
// identified. It takes ownership of p_f as open() does, but sets up nothing for polling.
String ResourceInteractiveLoaderText::recognize(FileAccess *p_f) {
	error = OK;
	lines = 1;
	f = p_f;
	stream.f = f;
	ignore_resource_parsing = true;

	VariantParser::Tag tag;
	Error err = VariantParser::parse_tag(&stream, lines, error_text, tag);
	if (err) {
		_printerr();
		return "";
	}
	if (tag.fields.has("format")) {
		const int fmt = tag.fields["format"];
		if (fmt > FORMAT_VERSION) {
			error_text = "Saved with newer format version";
			_printerr();
			return "";
		}
	}
	if (tag.name == "ov_scene") {
		return "PackedScene";
	}
	if (tag.name != "ov_resource") {
		return "";
	}
	if (!tag.fields.has("type")) {
		error_text = "Missing 'type' field in 'ov_resource' tag";
		_printerr();
		return "";
	}
	return tag.fields["type"];
}

void ResourceInteractiveLoaderText::get_dependencies(FileAccess *p_f, List<String> *p_dependencies, bool p_add_types) {
	open(p_f);
	// Set after open(), which clears the flag.
	ignore_resource_parsing = true;
	ERR_FAIL_COND(error != OK);

	while (next_tag.name == "ext_resource") {
		if (!next_tag.fields.has("type")) {
			error = ERR_FILE_CORRUPT;
			error_text = "Missing 'type' in external resource tag";
			_printerr();
			return;
		}
		if (!next_tag.fields.has("id")) {
			error = ERR_FILE_CORRUPT;
			error_text = "Missing 'index' in external resource tag";
			_printerr();
			return;
		}

		String path = _absolute(next_tag.fields["path"]);
		const String type = next_tag.fields["type"];
		if (p_add_types && !type.empty()) {
			path += "::" + type;
		}
		p_dependencies->push_back(path);

		// The list ends at a tag of another kind, so running out of file here counts as
		// corruption.
		Error err = VariantParser::parse_tag(&stream, lines, error_text, next_tag, &rp);
		if (err) {
			print_line(error_text + " - " + itos(lines));
			error_text = "Unexpected end of file";
			_printerr();
			error = ERR_FILE_CORRUPT;
			return;
		}
	}
}

// Writes a copy with the new paths to p_path + ".depren" and then puts it in place of the
// original. Just the header and the ext_resource tags are rebuilt; the rest is copied byte for
// byte.
Error ResourceInteractiveLoaderText::rename_dependencies(FileAccess *p_f, const String &p_path, const Map<String, String> &p_map) {
	open(p_f, true);
	ERR_FAIL_COND_V(error != OK, error);
	// Set after open(), which clears it, and before further tags are read. Otherwise a tag such as
	// a node with instance=ExtResource( 1 ) would fail, because ext_resources is not filled here.
	ignore_resource_parsing = true;

	FileAccess *fw = nullptr;
	const String base_path = local_path.get_base_dir();
	// Offset just behind the last tag dealt with. By the time a tag is known not to be an
	// ext_resource the parser has already consumed it, so the copy has to go back to this
	// position.
	uint64_t tag_end = f->get_position();

	while (true) {
		Error err = VariantParser::parse_tag(&stream, lines, error_text, next_tag, &rp);
		if (err != OK) {
			if (fw) {
				memdelete(fw);
			}
			error = ERR_FILE_CORRUPT;
			ERR_FAIL_V(error);
		}

		if (next_tag.name != "ext_resource") {
			// Everything after the external references is copied unchanged.
			if (!fw) {
				return OK; // nothing to rename
			}
			f->seek(tag_end);
			uint8_t c = f->get_8();
			// The end of the file shows only after a read has gone past it, so a byte is stored
			// only once that test has passed.
			while (!f->eof_reached()) {
				fw->store_8(c);
				c = f->get_8();
			}
			// The source has to be closed before it is replaced. Clearing f keeps the destructor
			// from freeing it a second time.
			memdelete(f);
			f = nullptr;

			// The error has to be fetched while the file object still exists. If writing failed,
			// the function returns with the original file still in place.
			const bool all_ok = fw->get_error() == OK;
			memdelete(fw);
			if (!all_ok) {
				return ERR_CANT_CREATE;
			}

			DirAccess *da = DirAccess::create(DirAccess::ACCESS_RESOURCES);
			da->remove(p_path);
			da->rename(p_path + ".depren", p_path);
			memdelete(da);
			return OK;
		}

		// The copy is opened at the first external reference, so a file without any is left
		// untouched.
		if (!fw) {
			fw = FileAccess::open(p_path + ".depren", FileAccess::WRITE);
			if (!fw) {
				error = ERR_CANT_CREATE;
				return error;
			}
			if (is_scene) {
				fw->store_line("[ov_scene load_steps=" + itos(resources_total) + " format=" + itos(FORMAT_VERSION) + "]\n");
			} else {
				fw->store_line("[ov_resource type=\"" + res_type + "\" load_steps=" + itos(resources_total) + " format=" + itos(FORMAT_VERSION) + "]\n");
			}
		}

		if (!next_tag.fields.has("path") || !next_tag.fields.has("id") || !next_tag.fields.has("type")) {
			memdelete(fw);
			error = ERR_FILE_CORRUPT;
			ERR_FAIL_V(error);
		}

		String path = next_tag.fields["path"];
		const int index = next_tag.fields["id"];
		const String type = next_tag.fields["type"];

		bool relative = false;
		if (!path.begins_with("res://")) {
			path = base_path.plus_file(path).simplify_path();
			relative = true;
		}
		if (p_map.has(path)) {
			path = p_map[path];
		}
		if (relative) {
			path = base_path.path_to(path.get_base_dir()) + path.get_file();
		}

		fw->store_line("[ext_resource path=\"" + path + "\" type=\"" + type + "\" id=" + itos(index) + "]");
		tag_end = f->get_position();
	}
}

// ResourceFormatLoaderText

Ref<ResourceInteractiveLoader> ResourceFormatLoaderText::load_interactive(const String &p_path, const String &p_original_path, Error *r_error) {
	// Set first so that the early return below already reports a failed open.
	if (r_error) {
		*r_error = ERR_CANT_OPEN;
	}

	Error err;
	FileAccess *f = FileAccess::open(p_path, FileAccess::READ, &err);
	ERR_FAIL_COND_V(err != OK, Ref<ResourceInteractiveLoader>());

	Ref<ResourceInteractiveLoaderText> ria = memnew(ResourceInteractiveLoaderText);
	// The data is read from p_path, but relative references and the resource's own path follow the
	// original path when there is one.
	const String path = p_original_path != "" ? p_original_path : p_path;
	ria->local_path = localize(path);
	ria->res_path = ria->local_path;
	// The loader is returned even if the header was bad; its stored error then comes back from the
	// first poll().
	ria->open(f);
	if (r_error) {
		*r_error = ria->error == OK ? OK : ria->error;
	}
	return ria;
}

void ResourceFormatLoaderText::get_recognized_extensions_for_type(const String &p_type, List<String> *p_extensions) const {
	// An empty type asks for both extensions. Otherwise scenes use one and every other type uses
	// the other.
	if (p_type.empty()) {
		get_recognized_extensions(p_extensions);
		return;
	}
	if (p_type == "PackedScene") {
		p_extensions->push_back("tscn");
	} else {
		p_extensions->push_back("tres");
	}
}

void ResourceFormatLoaderText::get_recognized_extensions(List<String> *p_extensions) const {
	p_extensions->push_back("tscn");
	p_extensions->push_back("tres");
}

bool ResourceFormatLoaderText::handles_type(const String &) const {
	return true;
}

String ResourceFormatLoaderText::get_resource_type(const String &p_path) const {
	const String ext = p_path.get_extension().to_lower();
	// The extension alone settles the type of a scene, so just .tres files have to be opened for
	// their header.
	if (ext == "tscn") {
		return "PackedScene";
	} else if (ext != "tres") {
		return String();
	}

	FileAccess *f = FileAccess::open(p_path, FileAccess::READ);
	if (!f) {
		return "";
	}
	Ref<ResourceInteractiveLoaderText> ria = memnew(ResourceInteractiveLoaderText);
	ria->local_path = localize(p_path);
	ria->res_path = ria->local_path;
	// The loader owns f and closes it when ria is released on return.
	return ria->recognize(f);
}

void ResourceFormatLoaderText::get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types) {
	FileAccess *f = FileAccess::open(p_path, FileAccess::READ);
	if (!f) {
		ERR_FAIL();
	}
	Ref<ResourceInteractiveLoaderText> ria = memnew(ResourceInteractiveLoaderText);
	ria->local_path = localize(p_path);
	ria->res_path = ria->local_path;
	ria->get_dependencies(f, p_dependencies, p_add_types);
}

Error ResourceFormatLoaderText::rename_dependencies(const String &p_path, const Map<String, String> &p_map) {
	FileAccess *f = FileAccess::open(p_path, FileAccess::READ);
	if (!f) {
		ERR_FAIL_V(ERR_CANT_OPEN);
	}
	// Positions are taken from the file itself, so the stream must not read ahead.
	Ref<ResourceInteractiveLoaderText> ria = memnew(ResourceInteractiveLoaderText(false));
	ria->local_path = localize(p_path);
	ria->res_path = ria->local_path;
	return ria->rename_dependencies(f, p_path, p_map);
}

// ResourceFormatSaverTextInstance

String ResourceFormatSaverTextInstance::_write_resources(void *ud, const Variant &p_resource) {
	// Static entry point for VariantWriter, which passes back the saver given as user data.
	return reinterpret_cast<ResourceFormatSaverTextInstance *>(ud)->_write_resource(p_resource);
}

// Returns the text that stands for a resource inside a value. Numbered resources are tried first,
// external before internal. internal_resources grows while save() writes, so it contains just the
// sub-resources whose tags are already in the file.
String ResourceFormatSaverTextInstance::_write_resource(const RES &res) {
	if (const Map<RES, int>::Element *E = external_resources.find(res)) {
		return "ExtResource( " + itos(E->get()) + " )";
	}
	if (const Map<RES, int>::Element *E = internal_resources.find(res)) {
		return "SubResource( " + itos(E->get()) + " )";
	}
	// A path containing "::" names a resource embedded in another file, which cannot be referred
	// to by path alone.
	if (res->get_path().length() && res->get_path().find("::") == -1) {
		// The file being written cannot refer to itself, so such a reference is saved as null.
		if (res->get_path() == local_path) {
			return "null";
		}
		String path = relative_paths ? local_path.get_base_dir().path_to(res->get_path().get_base_dir()) + res->get_path().get_file() : res->get_path();
		return "Resource( \"" + path + "\" )";
	}
	ERR_FAIL_V("null");
}

// Walks a value and sorts the resources it reaches into external ones, which get an index, and
// embedded ones, which are appended to saved_resources. p_main marks the resource being saved.
void ResourceFormatSaverTextInstance::_find_resources(const Variant &p_variant, bool p_main, int p_depth) {
	// Values nest only as deep as the reader allows; a deeper structure (which no
	// file could hold) is not walked.
	if (p_depth > VariantParser::MAX_DEPTH) {
		return;
	}
	switch (p_variant.get_type()) {
		case Variant::OBJECT: {
			RES res = p_variant;
			if (res.is_null() || external_resources.has(res)) {
				return;
			}

			// A resource with a file of its own is referenced, not embedded, and its properties
			// are not walked. The main resource is exempt because it usually has a path too, as is
			// everything when bundling.
			if (!p_main && !bundle_resources && res->get_path().length() && res->get_path().find("::") == -1) {
				if (res->get_path() == local_path) {
					ERR_PRINT("Circular reference to resource being saved found: '" + local_path + "' will be null next time it's loaded.");
					return;
				}
				// The size is taken before the insertion, which gives indices from 0 upwards;
				// save() shifts them by one.
				const int index = external_resources.size();
				external_resources[res] = index;
				return;
			}

			if (resource_set.has(res)) {
				return;
			}

			List<PropertyInfo> property_list;
			res->get_property_list(&property_list);
			// Sorting makes the order in which sub-resources are found independent of the order in
			// which the class lists its properties.
			property_list.sort();

			for (List<PropertyInfo>::Element *I = property_list.front(); I; I = I->next()) {
				if (!(I->get().usage & PROPERTY_USAGE_STORAGE)) {
					continue;
				}
				Variant v = res->get(I->get().name);
				if (I->get().usage & PROPERTY_USAGE_TRANSIENT_RESOURCE) {
					// The object returned here is remembered, so that save() writes this same
					// object and finds its id, and does not ask the property again.
					NonPersistentKey npk;
					npk.base = res;
					npk.property = I->get().name;
					RES sres = v;
					if (sres.is_valid()) {
						non_persistent_map[npk] = sres;
						resource_set.insert(sres);
						saved_resources.push_back(sres);
					}
				} else {
					_find_resources(v, false, p_depth + 1);
				}
			}

			// Added after its children, so that whatever a resource refers to is written before
			// it. It also puts the main resource last in the list, which save() relies on.
			resource_set.insert(res);
			saved_resources.push_back(res);
		} break;
		case Variant::ARRAY: {
			Array varray = p_variant;
			for (int i = 0; i < varray.size(); i++) {
				_find_resources(varray[i], false, p_depth + 1);
			}
		} break;
		case Variant::DICTIONARY: {
			Dictionary d = p_variant;
			Array values = d.values();
			for (int i = 0; i < values.size(); i++) {
				_find_resources(values[i], false, p_depth + 1);
			}
		} break;
		default: {
		}
	}
}

// Types that cannot be compared count as different, so the property is written and not lost.
static bool variants_equal(const Variant &p_a, const Variant &p_b) {
	Variant result;
	bool valid = false;
	Variant::evaluate(Variant::OP_EQUAL, p_a, p_b, result, valid);
	return valid && bool(result);
}

// Quotes a property name that would not survive as a bare word before the "=". "my prop" is quoted
// because a space is 32, below the limit of 33; "size/x" is written as it is.
static String _valprop(const String &p_name) {
	for (int i = 0; i < p_name.length(); i++) {
		const CharType c = p_name[i];
		if (c < 33 || c > 126 || c == '=' || c == '"') {
			return "\"" + p_name.c_escape_multiline() + "\"";
		}
	}
	return p_name;
}

Error ResourceFormatSaverTextInstance::save(const String &p_path, const RES &p_resource, uint32_t p_flags) {
	// Whether packed_scene is set decides between the scene and the resource layout in the rest of
	// the method.
	if (p_path.ends_with(".tscn")) {
		packed_scene = p_resource;
	}

	Error err;
	f = FileAccess::open(p_path, FileAccess::WRITE, &err);
	ERR_FAIL_COND_V(err, ERR_CANT_OPEN);

	local_path = localize(p_path);

	relative_paths = p_flags & ResourceSaver::FLAG_RELATIVE_PATHS;
	skip_editor = p_flags & ResourceSaver::FLAG_OMIT_EDITOR_PROPERTIES;
	bundle_resources = p_flags & ResourceSaver::FLAG_BUNDLE_RESOURCES;
	takeover_paths = p_flags & ResourceSaver::FLAG_REPLACE_SUBRESOURCE_PATHS;
	// Sub-resources take over new paths only when the target lies inside the project.
	if (!p_path.begins_with("res://")) {
		takeover_paths = false;
	}

	_find_resources(p_resource, true);

	// Instanced scenes are written as external references, so those that the walk did not register
	// are added here with the next free index.
	if (packed_scene.is_valid()) {
		Ref<SceneState> state = packed_scene->get_state();
		for (int i = 0; i < state->get_node_count(); i++) {
			Ref<PackedScene> instance = state->get_node_instance(i);
			if (instance.is_valid() && !external_resources.has(instance)) {
				const int index = external_resources.size();
				external_resources[instance] = index;
			}
		}
	}

	{
		String title = packed_scene.is_valid() ? "[ov_scene " : "[ov_resource ";
		if (packed_scene.is_null()) {
			title += "type=\"" + p_resource->get_class() + "\" ";
		}
		// The count includes the main resource: two external references, three sub-resources and
		// the main one give load_steps=6.
		const int load_steps = saved_resources.size() + external_resources.size();
		if (load_steps > 1) {
			title += "load_steps=" + itos(load_steps) + " ";
		}
		title += "format=" + itos(FORMAT_VERSION) + "";
		f->store_string(title);
		f->store_line("]\n");
	}

	// External ids start at 1 in the file.
	Vector<Pair<int, RES>> sorted_er;
	for (Map<RES, int>::Element *E = external_resources.front(); E; E = E->next()) {
		E->get() += 1;
		sorted_er.push_back(Pair<int, RES>(E->get(), E->key()));
	}
	// The map is ordered by resource, so sorting by number puts the tags in id order.
	sorted_er.sort_custom<PairSort<int, RES>>();
	for (int i = 0; i < sorted_er.size(); i++) {
		const String p = sorted_er[i].second->get_path();
		f->store_string("[ext_resource path=\"" + p + "\" type=\"" + sorted_er[i].second->get_class() + "\" id=" + itos(sorted_er[i].first) + "]\n");
	}
	if (external_resources.size()) {
		f->store_line(String());
	}

	// Numbers already carried by embedded resources are reserved in a pass of their own, so ids
	// stay the same from save to save and a fresh number cannot clash with one further down the
	// list.
	Set<int> used_indices;
	for (List<RES>::Element *E = saved_resources.front(); E; E = E->next()) {
		RES res = E->get();
		if (E->next() && (res->get_path() == "" || res->get_path().find("::") != -1)) {
			if (res->get_subindex() != 0) {
				if (used_indices.has(res->get_subindex())) {
					res->set_subindex(0); // taken by another: gets a fresh one below
				} else {
					used_indices.insert(res->get_subindex());
				}
			}
		}
	}

	for (List<RES>::Element *E = saved_resources.front(); E; E = E->next()) {
		RES res = E->get();
		ERR_CONTINUE(!resource_set.has(res));
		const bool main = (E->next() == nullptr);

		if (main && packed_scene.is_valid()) {
			break; // the scene's own data is written as node tags below
		}

		if (main) {
			f->store_line("[resource]");
		} else {
			String line = "[sub_resource ";
			if (res->get_subindex() == 0) {
				int new_subindex = 1;
				// The set is ordered, so its last element is the highest number: with 1 and 4 in
				// use the new one is 5, and with none in use it is 1.
				if (used_indices.size()) {
					new_subindex = used_indices.back()->get() + 1;
				}
				res->set_subindex(new_subindex);
				used_indices.insert(new_subindex);
			}
			const int idx = res->get_subindex();
			line += "type=\"" + res->get_class() + "\" id=" + itos(idx);
			f->store_line(line + "]");
			if (takeover_paths) {
				// The second argument lets the resource take the path even if another one holds it
				// in the cache.
				res->set_path(p_path + "::" + itos(idx), true);
			}
			// From here on, values that refer to this resource are written as SubResource( idx ).
			internal_resources[res] = idx;
		}

		List<PropertyInfo> property_list;
		res->get_property_list(&property_list);
		for (List<PropertyInfo>::Element *PE = property_list.front(); PE; PE = PE->next()) {
			if (skip_editor && PE->get().name.begins_with("__editor")) {
				continue;
			}
			if (!(PE->get().usage & PROPERTY_USAGE_STORAGE)) {
				continue;
			}
			const String name = PE->get().name;
			Variant value;
			// Uses the object remembered by _find_resources(), since ids are looked up by object
			// and a different one would have none.
			if (PE->get().usage & PROPERTY_USAGE_TRANSIENT_RESOURCE) {
				NonPersistentKey npk;
				npk.base = res;
				npk.property = name;
				if (non_persistent_map.has(npk)) {
					value = non_persistent_map[npk];
				}
			} else {
				value = res->get(name);
			}

			bool has_default = false;
			Variant default_value = ClassDefaults::get(res->get_class(), name, &has_default);
			// Values equal to the class default are left out, because the loader starts from a
			// newly created object. A default of NIL is not trusted for this, and the value is
			// written.
			if (has_default && default_value.get_type() != Variant::NIL && variants_equal(value, default_value)) {
				continue;
			}
			// A null object is left out as well, unless the property asks to keep nulls.
			if (PE->get().type == Variant::OBJECT && value.is_zero() && !(PE->get().usage & PROPERTY_USAGE_KEEP_NULL)) {
				continue;
			}

			String vars;
			VariantWriter::write_to_string(value, vars, _write_resources, this);
			f->store_string(_valprop(name) + " = " + vars + "\n");
		}

		if (E->next()) {
			f->store_line(String());
		}
	}

	if (packed_scene.is_valid()) {
		Ref<SceneState> state = packed_scene->get_state();
		for (int i = 0; i < state->get_node_count(); i++) {
			const StringName type = state->get_node_type(i);
			const StringName name = state->get_node_name(i);
			const int index = state->get_node_index(i);
			// With true this is the path of the parent, not of the node. It is empty for the root,
			// whose tag therefore has no parent field.
			const NodePath path = state->get_node_path(i, true);
			const NodePath owner = state->get_node_owner_path(i);
			Ref<PackedScene> instance = state->get_node_instance(i);
			const String instance_placeholder = state->get_node_instance_placeholder(i);
			const Vector<StringName> groups = state->get_node_groups(i);

			String header = "[node";
			header += " name=\"" + String(name).c_escape() + "\"";
			if (type != StringName()) {
				header += " type=\"" + String(type) + "\"";
			}
			if (path != NodePath()) {
				header += " parent=\"" + String(path.simplified()).c_escape() + "\"";
			}
			// An owner of "." is the root, which the loader assumes for created children that have
			// no owner field.
			if (owner != NodePath() && owner != NodePath(".")) {
				header += " owner=\"" + String(owner.simplified()).c_escape() + "\"";
			}
			if (index >= 0) {
				header += " index=\"" + itos(index) + "\"";
			}
			if (groups.size()) {
				String sgroups = " groups=[\n";
				for (int j = 0; j < groups.size(); j++) {
					sgroups += "\"" + String(groups[j]).c_escape() + "\",\n";
				}
				sgroups += "]";
				header += sgroups;
			}

			f->store_string(header);

			if (instance_placeholder != String()) {
				String vars;
				f->store_string(" instance_placeholder=");
				VariantWriter::write_to_string(instance_placeholder, vars, _write_resources, this);
				f->store_string(vars);
			}
			// The earlier pass gave every instanced scene an external id, so this is written as
			// ExtResource( n ).
			if (instance.is_valid()) {
				String vars;
				f->store_string(" instance=");
				VariantWriter::write_to_string(instance, vars, _write_resources, this);
				f->store_string(vars);
			}

			f->store_line("]");

			for (int j = 0; j < state->get_node_property_count(i); j++) {
				String vars;
				VariantWriter::write_to_string(state->get_node_property_value(i, j), vars, _write_resources, this);
				f->store_string(_valprop(String(state->get_node_property_name(i, j))) + " = " + vars + "\n");
			}

			if (i < state->get_node_count() - 1) {
				f->store_line(String());
			}
		}

		for (int i = 0; i < state->get_connection_count(); i++) {
			String connstr = "[connection";
			connstr += " signal=\"" + String(state->get_connection_signal(i)) + "\"";
			connstr += " from=\"" + String(state->get_connection_source(i).simplified()) + "\"";
			connstr += " to=\"" + String(state->get_connection_target(i).simplified()) + "\"";
			connstr += " method=\"" + String(state->get_connection_method(i)) + "\"";
			const int flags = state->get_connection_flags(i);
			// The loader assumes CONNECT_PERSIST when the field is missing, so just other values
			// are written.
			if (flags != Object::CONNECT_PERSIST) {
				connstr += " flags=" + itos(flags);
			}
			Array binds = state->get_connection_binds(i);
			f->store_string(connstr);
			if (binds.size()) {
				String vars;
				VariantWriter::write_to_string(binds, vars, _write_resources, this);
				f->store_string(" binds= " + vars);
			}
			f->store_line("]");
		}

		Vector<NodePath> editable_instances = state->get_editable_instances();
		for (int i = 0; i < editable_instances.size(); i++) {
			f->store_line("\n[editable path=\"" + String(editable_instances[i]) + "\"]");
		}
	}

	// The write error is checked once, after all output. ERR_FILE_EOF does not count as a failed
	// write.
	if (f->get_error() != OK && f->get_error() != ERR_FILE_EOF) {
		f->close();
		memdelete(f);
		f = nullptr;
		return ERR_CANT_CREATE;
	}

	f->close();
	memdelete(f);
	f = nullptr;
	return OK;
}

// ResourceFormatSaverText

Error ResourceFormatSaverText::save(const String &p_path, const RES &p_resource, uint32_t p_flags) {
	if (p_path.ends_with(".sct") && p_resource->get_class() != "PackedScene") {
		return ERR_FILE_UNRECOGNIZED;
	}
	// A new instance per save keeps ids, maps and flags from one file out of the next.
	ResourceFormatSaverTextInstance saver;
	return saver.save(p_path, p_resource, p_flags);
}

bool ResourceFormatSaverText::recognize(const RES &) const {
	return true;
}

void ResourceFormatSaverText::get_recognized_extensions(const RES &p_resource, List<String> *p_extensions) const {
	// The extension matters beyond the file name: the saver instance picks the scene layout from
	// ".tscn".
	if (p_resource->get_class() == "PackedScene") {
		p_extensions->push_back("tscn");
	} else {
		p_extensions->push_back("tres");
	}
}
