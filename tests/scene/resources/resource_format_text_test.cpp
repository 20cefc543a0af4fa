// The text scene and resource format with packed scenes: hand-written fixtures
// (sub-resources, external resources, an instanced and an inherited scene,
// connections with binds and flags, groups, editable children) load, instance and
// save back to the same text; packing a live tree writes the documented layout;
// broken files fail with the documented message and line, without leaks.

#include "core/io/file_access_pack.h"
#include "core/io/file_access_zip.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/message_queue.h"
#include "core/pool_vector.h"
#include "core/project_settings.h"
#include "core/register_core_types.h"
#include "drivers/unix/dir_access_unix.h"
#include "drivers/unix/file_access_unix.h"
#include "scene/main/node.h"
#include "scene/main/scene_tree.h"
#include "scene/main/viewport.h"
#include "scene/register_scene_types.h"
#include "scene/resources/packed_scene.h"
#include "scene/resources/resource_format_text.h"
#include "scene/resources/scene_resource_types.h"

#include "tests/common/temp_dir.h"
#include "tests/core/captured_errors.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Turns an engine String into a std::string through UTF-8, so that gtest compares and prints the
// contents. The copy is made before the temporary buffer returned by utf8() goes away.
std::string s(const String &p_str) {
	return p_str.utf8().get_data();
}

// A resource with one plain value and one container. Both start at their defaults, and the
// expected texts leave default values out: a value of 0 or an empty drops list gets no line.
class Item : public Resource {
	OVCLASS(Item, Resource);

public:
	int value = 0;
	Array drops;

	void set_value(int p_v) { value = p_v; }
	int get_value() const { return value; }
	void set_drops(const Array &p_d) { drops = p_d; }
	Array get_drops() const { return drops; }

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("set_value", "v"), &Item::set_value);
		ClassDB::bind_method(D_METHOD("get_value"), &Item::get_value);
		ClassDB::bind_method(D_METHOD("set_drops", "d"), &Item::set_drops);
		ClassDB::bind_method(D_METHOD("get_drops"), &Item::get_drops);
		// The property name is the key seen in the text files, as in "value = 5". The setter and
		// getter are looked up by name, so these strings must match the ones given to bind_method
		// above.
		ADD_PROPERTY(PropertyInfo(Variant::INT, "value"), "set_value", "get_value");
		ADD_PROPERTY(PropertyInfo(Variant::ARRAY, "drops"), "set_drops", "get_drops");
	}
};

// The node type of the fixtures. It can hold a number, a list and two resources, which lets one
// scene carry an embedded sub-resource and an external one side by side, and it logs the signals
// it receives.
class Holder : public Node {
	OVCLASS(Holder, Node);

public:
	int count = 0;
	Array drops;
	Ref<Resource> item;
	Ref<Resource> shared;
	// Log of received calls. It is not registered as a property, so it stays out of saved scenes.
	// on_ping adds two entries and on_pong adds one, so the size shows which handler ran.
	Array pings;

	void set_count(int p_v) { count = p_v; }
	int get_count() const { return count; }
	void set_drops(const Array &p_d) { drops = p_d; }
	Array get_drops() const { return drops; }
	void set_item(const Ref<Resource> &p_r) { item = p_r; }
	Ref<Resource> get_item() const { return item; }
	void set_shared(const Ref<Resource> &p_r) { shared = p_r; }
	Ref<Resource> get_shared() const { return shared; }
	// The signal itself carries no arguments, so both parameters come from the binds of the
	// connection: with binds [ 1, "x" ] the log becomes 1, "x".
	void on_ping(const Variant &p_a, const Variant &p_b) {
		pings.push_back(p_a);
		pings.push_back(p_b);
	}
	void on_pong() { pings.push_back("pong"); }

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("set_count", "v"), &Holder::set_count);
		ClassDB::bind_method(D_METHOD("get_count"), &Holder::get_count);
		ClassDB::bind_method(D_METHOD("set_drops", "d"), &Holder::set_drops);
		ClassDB::bind_method(D_METHOD("get_drops"), &Holder::get_drops);
		ClassDB::bind_method(D_METHOD("set_item", "r"), &Holder::set_item);
		ClassDB::bind_method(D_METHOD("get_item"), &Holder::get_item);
		ClassDB::bind_method(D_METHOD("set_shared", "r"), &Holder::set_shared);
		ClassDB::bind_method(D_METHOD("get_shared"), &Holder::get_shared);
		ClassDB::bind_method(D_METHOD("on_ping", "a", "b"), &Holder::on_ping);
		ClassDB::bind_method(D_METHOD("on_pong"), &Holder::on_pong);
		ADD_PROPERTY(PropertyInfo(Variant::INT, "count"), "set_count", "get_count");
		ADD_PROPERTY(PropertyInfo(Variant::ARRAY, "drops"), "set_drops", "get_drops");
		ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "item", PROPERTY_HINT_RESOURCE_TYPE, "Resource"), "set_item", "get_item");
		ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "shared", PROPERTY_HINT_RESOURCE_TYPE, "Resource"), "set_shared", "get_shared");
		ADD_SIGNAL(MethodInfo("pinged"));
	}
};

// The fixture texts are compared with the saver's output character by character, so spacing, blank
// lines and property order matter. There is no load_steps field here because the resource depends
// on nothing else.
const char *ITEM_TRES = "[ov_resource type=\"Item\" format=2]\n"
						"\n"
						"[resource]\n"
						"value = 5\n";

// Instanced by MAIN_TSCN and inherited by INHERITED_TSCN. Both replace its counts 1 and 2 with
// their own, so a count of 1 or 2 in those scenes would mean that an override was lost.
const char *SUB_TSCN = "[ov_scene format=2]\n"
					   "\n"
					   "[node name=\"Sub\" type=\"Holder\"]\n"
					   "count = 1\n"
					   "\n"
					   "[node name=\"Inner\" type=\"Holder\" parent=\".\"]\n"
					   "count = 2\n";

// load_steps is 4: two external resources, one sub-resource and the scene itself. External and
// sub-resource ids are counted separately, so both kinds use id 1. The Sub and Inner nodes name no
// type because they come from the instanced scene, and their lines hold just what differs from it.
const char *MAIN_TSCN = "[ov_scene load_steps=4 format=2]\n"
						"\n"
						"[ext_resource path=\"res://item.tres\" type=\"Item\" id=1]\n"
						"[ext_resource path=\"res://sub.tscn\" type=\"PackedScene\" id=2]\n"
						"\n"
						"[sub_resource type=\"Item\" id=1]\n"
						"value = 3\n"
						"drops = [ \"coin\" ]\n"
						"\n"
						"[node name=\"Main\" type=\"Holder\"]\n"
						"drops = [ \"coin\" ]\n"
						"item = SubResource( 1 )\n"
						"shared = ExtResource( 1 )\n"
						"\n"
						"[node name=\"Child\" type=\"Holder\" parent=\".\" groups=[\n"
						"\"enemies\",\n"
						"\"loud\",\n"
						"]]\n"
						"count = 4\n"
						"\n"
						"[node name=\"Grand\" type=\"Holder\" parent=\"Child\"]\n"
						"\n"
						"[node name=\"Sub\" parent=\".\" instance=ExtResource( 2 )]\n"
						"count = 9\n"
						"\n"
						"[node name=\"Inner\" parent=\"Sub\"]\n"
						"count = 7\n"
						"[connection signal=\"pinged\" from=\"Child\" to=\".\" method=\"on_ping\" flags=3 binds= [ 1, \"x\" ]]\n"
						"[connection signal=\"pinged\" from=\"Child/Grand\" to=\"Child\" method=\"on_pong\"]\n"
						"\n"
						"[editable path=\"Sub\"]\n";

// The root has an instance and no parent, which makes sub.tscn the base of this scene. Inner has
// no type and so overrides a node of the base, while Extra has a type and is a new node.
// load_steps is 2: the base and the scene itself.
const char *INHERITED_TSCN = "[ov_scene load_steps=2 format=2]\n"
							 "\n"
							 "[ext_resource path=\"res://sub.tscn\" type=\"PackedScene\" id=1]\n"
							 "\n"
							 "[node name=\"Derived\" instance=ExtResource( 1 )]\n"
							 "count = 11\n"
							 "\n"
							 "[node name=\"Extra\" type=\"Holder\" parent=\".\"]\n"
							 "\n"
							 "[node name=\"Inner\" parent=\".\"]\n"
							 "count = 12\n";

class TextFormatTest : public CapturedErrors {
protected:
	TempDir dir;
	ProjectSettings *ps = nullptr;
	PackedData *packed = nullptr;

	static void SetUpTestSuite() {
		// The static initializer runs the registrations once, even if the suite is set up again,
		// and the comma operator keeps them in order. Core and scene types come first because Item
		// and Holder derive from them.
		static bool done = (register_core_types(), register_scene_types(), register_scene_resource_types(), ClassDB::register_class<Item>(), ClassDB::register_class<Holder>(), true);
		(void)done;
		// A queue left by another suite is reused. The pointer is not kept here, since the tests
		// reach the queue through get_singleton().
		if (!MessageQueue::get_singleton()) {
			memnew(MessageQueue); // deferred connections of the fixtures
		}
	}

	void SetUp() override {
		CapturedErrors::SetUp();
		// The Unix file and directory classes have to be in place before the project settings are
		// set up below, because setup() reads from disk.
		FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_RESOURCES);
		FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_USERDATA);
		FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_FILESYSTEM);
		DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_RESOURCES);
		DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_USERDATA);
		DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_FILESYSTEM);
		// Created before the project settings and freed after them in TearDown.
		packed = memnew(PackedData);
		ps = memnew(ProjectSettings);
		// The project file must exist before setup() is called on the directory. It holds no more
		// than the config version, so the settings stay at their defaults.
		dir.write("project.orvane", "config_version=4\n");
		ASSERT_EQ(ps->setup(String::utf8(dir.path.c_str()), ""), OK);
		// This flag is global to the loader and one test switches it off. Setting it here for
		// every test keeps the results independent of the order in which the tests run.
		ResourceLoader::set_abort_on_missing_resources(true);
	}
	void TearDown() override {
		// Frees in the reverse order of SetUp. The base class comes last, so error capture
		// outlives the objects made by this fixture.
		memdelete(ps);
		memdelete(packed);
		CapturedErrors::TearDown();
	}

	// The files are written together because they refer to each other: main.tscn needs item.tres
	// and sub.tscn, and inherited.tscn needs sub.tscn.
	void write_fixtures() {
		dir.write("item.tres", ITEM_TRES);
		dir.write("sub.tscn", SUB_TSCN);
		dir.write("main.tscn", MAIN_TSCN);
		dir.write("inherited.tscn", INHERITED_TSCN);
	}

	// Saves p_res to p_name and reads the file back as text.
	std::string saved_text(const Ref<Resource> &p_res, const std::string &p_name) {
		// EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
		// cannot be used in a function that returns a string.
		EXPECT_EQ(ResourceSaver::save("res://" + String::utf8(p_name.c_str()), p_res), OK);
		return dir.read(p_name);
	}
};

// Loads each fixture and saves it again, expecting identical text. Any lost override, changed id,
// reordered property or default value written out shows up as a difference.
TEST_F(TextFormatTest, FixturesLoadAndSaveBackToTheSameText) {
	write_fixtures();
	struct Case {
		const char *name;
		const char *text;
	} cases[] = {
		{ "item.tres", ITEM_TRES },
		{ "sub.tscn", SUB_TSCN },
		{ "main.tscn", MAIN_TSCN },
		{ "inherited.tscn", INHERITED_TSCN },
	};
	for (const Case &c : cases) {
		Ref<Resource> res = ResourceLoader::load(String("res://") + c.name);
		ASSERT_TRUE(res.is_valid()) << c.name;
		// The copy gets a name of its own so that the originals stay as written. Later cases still
		// refer to item.tres and sub.tscn.
		const std::string copy = std::string("copy_") + c.name;
		EXPECT_EQ(saved_text(res, copy), c.text) << c.name;
	}
	EXPECT_TRUE(take_errors().empty());
}

// Follows main.tscn from file to live nodes: resources first, then groups and ownership, then the
// instanced sub-scene, and finally the connections, which are tested by emitting the signals.
TEST_F(TextFormatTest, InstancedSceneHasPropertiesGroupsConnectionsAndSubScenes) {
	write_fixtures();
	Ref<PackedScene> scene = ResourceLoader::load("res://main.tscn");
	ASSERT_TRUE(scene.is_valid());
	Node *root = scene->instance();
	ASSERT_NE(root, nullptr);

	Holder *main = Object::cast_to<Holder>(root);
	ASSERT_NE(main, nullptr);
	EXPECT_EQ(s(main->get_name()), "Main");
	EXPECT_EQ(s(main->get_filename()), "res://main.tscn");
	Ref<Item> item = main->item;
	ASSERT_TRUE(item.is_valid());
	EXPECT_EQ(item->value, 3);
	// An embedded resource is addressed by the path of its file, "::" and its id, here id 1 of
	// main.tscn.
	EXPECT_EQ(s(item->get_path()), "res://main.tscn::1");
	Ref<Item> shared = main->shared;
	ASSERT_TRUE(shared.is_valid());
	EXPECT_EQ(shared->value, 5);

	Holder *child = Object::cast_to<Holder>(root->get_node_or_null(NodePath("Child")));
	ASSERT_NE(child, nullptr);
	EXPECT_EQ(child->count, 4);
	EXPECT_TRUE(child->is_in_group("enemies"));
	EXPECT_TRUE(child->is_in_group("loud"));
	EXPECT_EQ(child->get_owner(), root);

	Holder *sub = Object::cast_to<Holder>(root->get_node_or_null(NodePath("Sub")));
	ASSERT_NE(sub, nullptr);
	// The 9 from main.tscn wins over the 1 stored in sub.tscn, while the node still reports
	// sub.tscn as the file it came from.
	EXPECT_EQ(sub->count, 9);
	EXPECT_EQ(s(sub->get_filename()), "res://sub.tscn");
	Holder *inner = Object::cast_to<Holder>(root->get_node_or_null(NodePath("Sub/Inner")));
	ASSERT_NE(inner, nullptr);
	// Inner belongs to the instanced scene, yet main.tscn sets its count to 7 in place of 2. The
	// [editable] tag for Sub is what the check below reads back.
	EXPECT_EQ(inner->count, 7);
	EXPECT_TRUE(root->is_editable_instance(sub));

	EXPECT_TRUE(take_errors().empty());
	// This connection has flags=3 and is deferred, so emitting only queues the call to on_ping.
	// Without the flush below, pings would still be empty.
	child->emit_signal("pinged");
	MessageQueue::get_singleton()->flush();
	ASSERT_EQ(main->pings.size(), 2);
	EXPECT_EQ(int(main->pings[0]), 1);
	EXPECT_EQ(s(main->pings[1]), "x");
	List<Object::Connection> conns;
	child->get_signal_connection_list("pinged", &conns);
	ASSERT_EQ(conns.size(), 1);
	EXPECT_EQ(conns.front()->get().flags, uint32_t(3));

	// The connection from Grand has no flags field and is not deferred, so on_pong has run by the
	// time emit_signal returns and no flush is needed.
	Object::cast_to<Holder>(root->get_node_or_null(NodePath("Child/Grand")))->emit_signal("pinged");
	ASSERT_EQ(child->pings.size(), 1);
	memdelete(root);
	EXPECT_TRUE(take_errors().empty());
}

// The root takes its type and its child Inner from sub.tscn. The derived file then renames the
// root, replaces the counts 1 and 2 with 11 and 12, and adds Extra.
TEST_F(TextFormatTest, InheritedSceneStartsFromItsBase) {
	write_fixtures();
	Ref<PackedScene> scene = ResourceLoader::load("res://inherited.tscn");
	ASSERT_TRUE(scene.is_valid());
	Node *root = scene->instance();
	ASSERT_NE(root, nullptr);
	EXPECT_EQ(s(root->get_name()), "Derived");
	EXPECT_EQ(Object::cast_to<Holder>(root)->count, 11);
	Holder *inner = Object::cast_to<Holder>(root->get_node_or_null(NodePath("Inner")));
	ASSERT_NE(inner, nullptr);
	EXPECT_EQ(inner->count, 12);
	EXPECT_NE(root->get_node_or_null(NodePath("Extra")), nullptr);
	memdelete(root);
	EXPECT_TRUE(take_errors().empty());
}

// Instances used to share the Array values of the scene's value table: a change
// through one instance showed in every other and in the cached scene.
TEST_F(TextFormatTest, InstancesDoNotShareContainerValues) {
	write_fixtures();
	Ref<PackedScene> scene = ResourceLoader::load("res://main.tscn");
	ASSERT_TRUE(scene.is_valid());
	Node *a = scene->instance();
	Node *b = scene->instance();
	ASSERT_TRUE(a && b);
	// After this, a holds two entries. If the list were shared, b would show two as well instead
	// of the single "coin" from the file.
	Object::cast_to<Holder>(a)->drops.push_back("gem");
	EXPECT_EQ(Object::cast_to<Holder>(b)->drops.size(), 1);
	// Made after the change on purpose: a change that had reached the value table of the scene
	// would give this new instance two entries.
	Node *c = scene->instance();
	EXPECT_EQ(Object::cast_to<Holder>(c)->drops.size(), 1);
	// Resources stay shared between instances unless local to the scene.
	EXPECT_EQ(Object::cast_to<Holder>(a)->item.ptr(), Object::cast_to<Holder>(b)->item.ptr());
	memdelete(a);
	memdelete(b);
	memdelete(c);
}

// With resource_local_to_scene set, two instances must get different Item objects, and the copies
// must not share their drops list either. Copying the object while sharing its Array would pass
// the pointer check but fail the size check.
TEST_F(TextFormatTest, LocalToSceneResourcesAreCopiedPerInstanceWithTheirOwnLists) {
	dir.write("local.tscn", "[ov_scene load_steps=2 format=2]\n\n"
							"[sub_resource type=\"Item\" id=1]\n"
							"resource_local_to_scene = true\n"
							"drops = [ \"coin\" ]\n\n"
							"[node name=\"Main\" type=\"Holder\"]\n"
							"item = SubResource( 1 )\n");
	Ref<PackedScene> scene = ResourceLoader::load("res://local.tscn");
	ASSERT_TRUE(scene.is_valid());
	Node *a = scene->instance();
	Node *b = scene->instance();
	Ref<Item> ia = Object::cast_to<Holder>(a)->item;
	Ref<Item> ib = Object::cast_to<Holder>(b)->item;
	ASSERT_TRUE(ia.is_valid() && ib.is_valid());
	EXPECT_NE(ia.ptr(), ib.ptr());
	// A copied resource knows the root of the instance it was made for.
	EXPECT_EQ(ia->get_local_scene(), a);
	ia->drops.push_back("gem");
	EXPECT_EQ(ib->drops.size(), 1);
	memdelete(a);
	memdelete(b);
}

// Builds Root, A and B by hand and packs them. Beside values to be saved, the tree holds a default
// count, a non-persistent group and a non-persistent connection, none of which may appear in the
// text.
TEST_F(TextFormatTest, PackingALiveTreeWritesTheDocumentedLayout) {
	Holder *root = memnew(Holder);
	root->set_name("Root");
	Holder *a = memnew(Holder);
	a->set_name("A");
	a->count = 2;
	root->add_child(a);
	a->set_owner(root);
	Node *b = memnew(Node);
	b->set_name("B");
	a->add_child(b);
	// The owner is the root of the scene to be packed, not the direct parent: B hangs below A but
	// is owned by Root, and its saved line still says parent="A".
	b->set_owner(root);
	// The second argument decides whether the group is persistent, so "keep" is saved and
	// "transient" is not.
	b->add_to_group("keep", true);
	b->add_to_group("transient", false);
	// A connection with just the persist flag is written without a flags field, as the expected
	// text shows. Other flags are spelled out, as with flags=3 in MAIN_TSCN.
	a->connect("pinged", root, "on_pong", Vector<Variant>(), Object::CONNECT_PERSIST);
	a->connect("pinged", root, "on_ping", Vector<Variant>(), 0); // not saved

	Ref<PackedScene> scene;
	// instance() on the Ref creates the empty PackedScene object. It is not the same as
	// scene->instance(), which builds a node tree from a scene.
	scene.instance();
	ASSERT_EQ(scene->pack(root), OK);
	// The live tree is gone before the scene is saved, so the text can only come from what pack()
	// stored.
	memdelete(root);

	EXPECT_EQ(saved_text(scene, "packed.tscn"),
		"[ov_scene format=2]\n"
		"\n"
		"[node name=\"Root\" type=\"Holder\"]\n"
		"\n"
		"[node name=\"A\" type=\"Holder\" parent=\".\"]\n"
		"count = 2\n"
		"\n"
		"[node name=\"B\" type=\"Node\" parent=\"A\" groups=[\n"
		"\"keep\",\n"
		"]]\n"
		"[connection signal=\"pinged\" from=\"A\" to=\".\" method=\"on_pong\"]\n");

	// Loading it back and instancing gives the same branch.
	Ref<PackedScene> loaded = ResourceLoader::load("res://packed.tscn", "", true);
	ASSERT_TRUE(loaded.is_valid());
	Node *again = loaded->instance();
	ASSERT_NE(again, nullptr);
	EXPECT_EQ(Object::cast_to<Holder>(again->get_node_or_null(NodePath("A")))->count, 2);
	EXPECT_TRUE(again->get_node_or_null(NodePath("A/B"))->is_in_group("keep"));
	memdelete(again);
	EXPECT_TRUE(take_errors().empty());
}

// Covers two rules of the saver: sub-resources that claim the same index get distinct ids, and
// property names that would not read back as plain keys are written in quotes.
TEST_F(TextFormatTest, RenumberedSubresourcesAndQuotedPropertyNames) {
	Ref<Item> a;
	a.instance();
	a->value = 1;
	a->set_subindex(4);
	Ref<Item> b;
	b.instance();
	b->value = 2;
	// Claims the same index as a. The first one saved keeps 4 and the second moves on to 5, and
	// the references in drops must follow the new numbers.
	b->set_subindex(4);
	Ref<Item> main;
	main.instance();
	Array list;
	list.push_back(a);
	list.push_back(b);
	main->drops = list;
	EXPECT_EQ(saved_text(main, "main_res.tres"), "[ov_resource type=\"Item\" load_steps=3 format=2]\n"
												 "\n"
												 "[sub_resource type=\"Item\" id=4]\n"
												 "value = 1\n"
												 "\n"
												 "[sub_resource type=\"Item\" id=5]\n"
												 "value = 2\n"
												 "\n"
												 "[resource]\n"
												 "drops = [ SubResource( 4 ), SubResource( 5 ) ]\n");

	// Names and values live in tables of the state, and nodes refer to them by index. That is why
	// add_name and add_value are called first and their results passed on.
	Ref<PackedScene> scene;
	scene.instance();
	Ref<SceneState> state = scene->get_state();
	const int root_name = state->add_name("Root");
	const int type = state->add_name("Holder");
	// The first -1 says that the node has no parent, which makes it the root. Type and name are
	// given as indices into the name table.
	const int node = state->add_node(-1, -1, type, root_name, -1, -1);
	// The name contains a space and an equals sign, so without quotes the line "odd name=1 = 1"
	// could not be split reliably into key and value.
	state->add_node_property(node, state->add_name("odd name=1"), state->add_value(1));
	EXPECT_EQ(saved_text(scene, "quoted.tscn"), "[ov_scene format=2]\n\n[node name=\"Root\" type=\"Holder\"]\n\"odd name=1\" = 1\n");
	Ref<PackedScene> back = ResourceLoader::load("res://quoted.tscn");
	ASSERT_TRUE(back.is_valid());
	// The quotes belong to the file format and not to the name, so they are gone after loading.
	EXPECT_EQ(s(back->get_state()->get_node_property_name(0, 0)), "odd name=1");
}

// One broken file and the report it must cause. The name serves as file name and as resource path,
// so the path at the start of the error has to match it.
struct BrokenCase {
	const char *name;
	const char *text;
	const char *error; // the parse error's report, with the file and line
};

TEST_F(TextFormatTest, BrokenFilesFailWithTheDocumentedErrorAndLine) {
	const BrokenCase cases[] = {
		{ "newer.tres", "[ov_resource type=\"Item\" format=3]\n\n[resource]\n", "res://newer.tres:1 - Parse Error: Saved with newer format version" },
		{ "notype.tres", "[ov_resource format=2]\n", "res://notype.tres:1 - Parse Error: Missing 'type' field in 'ov_resource' tag" },
		{ "other.tres", "[something format=2]\n", "res://other.tres:1 - Parse Error: Unrecognized file type: something" },
		{ "empty.tres", "[ov_resource type=\"Item\" format=2]\n", "res://empty.tres:2 - Parse Error: Unexpected end of file" },
		{ "unknown.tscn", "[ov_scene format=2]\n\n[weird]\n", "res://unknown.tscn:3 - Parse Error: Unknown tag in file: weird" },
		{ "early.tscn", "[ov_scene format=2]\n\n[node name=\"A\" type=\"Node\"]\nx = SubResource( 2 )\n", "res://early.tscn:4 - Parse Error: Can't load cached sub-resource: res://early.tscn::2" },
		{ "earlyext.tscn", "[ov_scene format=2]\n\n[node name=\"A\" type=\"Node\"]\nx = ExtResource( 2 )\n", "res://earlyext.tscn:4 - Parse Error: Can't load cached ext-resource #2" },
		{ "missing.tscn", "[ov_scene format=2]\n\n[ext_resource path=\"res://nowhere.tres\" type=\"Item\" id=1]\n\n[node name=\"A\" type=\"Node\"]\n", "res://missing.tscn:3 - Parse Error: [ext_resource] referenced nonexistent resource at: res://nowhere.tres" },
		{ "notres.tres", "[ov_resource type=\"Item\" format=2]\n\n[sub_resource type=\"Node\" id=1]\n", "res://notres.tres:3 - Parse Error: Can't create sub resource of type, because not a resource: Node" },
		{ "noclass.tres", "[ov_resource type=\"Item\" format=2]\n\n[sub_resource type=\"Nope\" id=1]\n", "res://noclass.tres:3 - Parse Error: Can't create sub resource of type: Nope" },
		{ "mainnotres.tres", "[ov_resource type=\"Holder\" format=2]\n\n[resource]\n", "res://mainnotres.tres:3 - Parse Error: Can't create sub resource of type, because not a resource: Holder" },
		{ "premature.tres", "[ov_resource type=\"Item\" format=2]\n\n[sub_resource type=\"Item\" id=1]\nvalue = 1\n", "res://premature.tres:5 - Parse Error: Premature end of file while parsing [sub_resource]" },
		{ "scene_res.tscn", "[ov_scene format=2]\n\n[resource]\n", "res://scene_res.tscn:3 - Parse Error: found the 'resource' tag on a scene file!" },
		{ "res_node.tres", "[ov_resource type=\"Item\" format=2]\n\n[node name=\"A\" type=\"Node\"]\n", "res://res_node.tres:3 - Parse Error: found the 'node' tag on a resource file!" },
		{ "extra.tres", "[ov_resource type=\"Item\" format=2]\n\n[resource]\nvalue = 1\n[resource]\n", "res://extra.tres:5 - Parse Error: Extra tag found when parsing main resource file" },
		{ "noto.tscn", "[ov_scene format=2]\n\n[node name=\"A\" type=\"Node\"]\n[connection signal=\"s\" from=\".\" method=\"m\"]\n", "res://noto.tscn:4 - Parse Error: missing 'to' field from connection tag" },
		{ "noeditpath.tscn", "[ov_scene format=2]\n\n[node name=\"A\" type=\"Node\"]\n[editable]\n", "res://noeditpath.tscn:4 - Parse Error: missing 'path' field from connection tag" },
		{ "noextid.tscn", "[ov_scene format=2]\n\n[ext_resource path=\"res://x.tres\" type=\"Item\"]\n", "res://noextid.tscn:3 - Parse Error: Missing 'id' in external resource tag" },
		{ "nosubid.tres", "[ov_resource type=\"Item\" format=2]\n\n[sub_resource type=\"Item\"]\n", "res://nosubid.tres:3 - Parse Error: Missing 'index' in external resource tag" },
		{ "placeholder.tscn", "[ov_scene format=2]\n\n[node name=\"A\" instance_placeholder=\"res://x.tscn\"]\n", "res://placeholder.tscn:3 - Parse Error: Instance Placeholder can't be used for inheritance." },
		{ "conn_first.tscn", "[ov_scene format=2]\n\n[connection signal=\"s\" from=\".\" to=\".\" method=\"m\"]\n", "res://conn_first.tscn:3 - Parse Error: found the 'connection' tag before any 'node' tag" },
	};
	for (const BrokenCase &c : cases) {
		dir.write(c.name, c.text);
		Error err = OK;
		// A failed load must be visible in both ways, as a null resource and as an error code.
		Ref<Resource> res = ResourceLoader::load(String("res://") + c.name, "", false, &err);
		EXPECT_TRUE(res.is_null()) << c.name;
		EXPECT_NE(err, OK) << c.name;
		const std::vector<std::string> errors = take_errors();
		// Searches the whole list because a failed load may report more than the parse error. If
		// the expected text is absent, the first captured report is printed to help find the
		// cause.
		EXPECT_NE(std::find(errors.begin(), errors.end(), std::string(c.error)), errors.end()) << c.name << ": " << (errors.empty() ? "" : errors[0]);
	}
}

// Three kinds of cycle: a scene that instances itself, two resources that refer to each other, and
// a hand-built state that contains its own scene. Each has to end with an error instead of endless
// recursion.
TEST_F(TextFormatTest, CyclesAndSelfInstancingFailInsteadOfRecursing) {
	dir.write("self.tscn", "[ov_scene load_steps=2 format=2]\n\n[ext_resource path=\"res://self.tscn\" type=\"PackedScene\" id=1]\n\n[node name=\"A\" type=\"Node\"]\n\n[node name=\"B\" parent=\".\" instance=ExtResource( 1 )]\n");
	EXPECT_TRUE(ResourceLoader::load("res://self.tscn").is_null());
	std::vector<std::string> errors = take_errors();
	ASSERT_GE(errors.size(), 2u);
	// The nested request for a file that is already being loaded fails first, so its report leads
	// the list. The outer load that depended on it fails afterwards.
	EXPECT_EQ(errors[0], "Condition ' !success ' is true. returned: RES()");

	dir.write("a.tres", "[ov_resource type=\"Item\" load_steps=2 format=2]\n\n[ext_resource path=\"res://b.tres\" type=\"Item\" id=1]\n\n[resource]\ndrops = [ ExtResource( 1 ) ]\n");
	dir.write("b.tres", "[ov_resource type=\"Item\" load_steps=2 format=2]\n\n[ext_resource path=\"res://a.tres\" type=\"Item\" id=1]\n\n[resource]\ndrops = [ ExtResource( 1 ) ]\n");
	EXPECT_TRUE(ResourceLoader::load("res://a.tres").is_null());
	errors = take_errors();
	ASSERT_FALSE(errors.empty());
	EXPECT_EQ(errors[0], "Condition ' !success ' is true. returned: RES()");
	// Neither file may stay in the cache after the failure, or a later load would be handed a
	// half-built resource.
	EXPECT_FALSE(ResourceCache::has("res://a.tres"));
	EXPECT_FALSE(ResourceCache::has("res://b.tres"));

	// A state built by hand whose value table holds the scene itself.
	Ref<PackedScene> loop;
	loop.instance();
	Dictionary d;
	PoolStringArray names;
	names.push_back("Root");
	names.push_back("Node");
	d["names"] = names;
	Array variants;
	// The scene now holds itself through its state and value table. This is the cycle that clear()
	// undoes at the end. Without it the reference count would never reach zero.
	variants.push_back(loop);
	d["variants"] = variants;
	d["node_count"] = 2;
	PoolIntArray nodes;
	for (int v : { -1, -1, 1, 0, -1, 0, 0, 0, -1, 1, 0, 0, 0, 0 }) {
		nodes.push_back(v);
	}
	d["nodes"] = nodes;
	d["conn_count"] = 0;
	d["conns"] = PoolIntArray();
	loop->get_state()->set_bundled_scene(d);
	// The text formats cannot express this case directly, so it is the instancing step, not the
	// loader, that has to refuse.
	EXPECT_EQ(loop->instance(), nullptr);
	EXPECT_FALSE(take_errors().empty());
	loop->get_state()->clear(); // breaks the reference cycle
}

TEST_F(TextFormatTest, MissingExternalWithoutAbortLeavesNullReferences) {
	// With the flag off, a missing external file no longer fails the whole load. The property is
	// left null and parsing goes on, which the count of 3 on the following line proves.
	ResourceLoader::set_abort_on_missing_resources(false);
	dir.write("lenient.tscn", "[ov_scene load_steps=2 format=2]\n\n[ext_resource path=\"res://nowhere.tres\" type=\"Item\" id=1]\n\n[node name=\"A\" type=\"Holder\"]\nitem = ExtResource( 1 )\ncount = 3\n");
	Ref<PackedScene> scene = ResourceLoader::load("res://lenient.tscn");
	ASSERT_TRUE(scene.is_valid());
	Node *n = scene->instance();
	ASSERT_NE(n, nullptr);
	EXPECT_TRUE(Object::cast_to<Holder>(n)->item.is_null());
	EXPECT_EQ(Object::cast_to<Holder>(n)->count, 3);
	memdelete(n);
	// Empties the captured reports without checking them, since a message about the missing file
	// is acceptable here.
	take_errors();
}

TEST_F(TextFormatTest, FailedInstancingFreesThePartialBranch) {
	// The second node's parent path names nothing inside the state's tables.
	Ref<PackedScene> scene;
	scene.instance();
	Dictionary d;
	PoolStringArray names;
	names.push_back("Root");
	names.push_back("Holder");
	d["names"] = names;
	d["variants"] = Array();
	d["node_count"] = 3;
	PoolIntArray nodes;
	// Seven numbers per node, three nodes. The 5 opens the third group and is the parent index
	// that the expected error reports: with three nodes the valid indices are 0 to 2. The nodes
	// before it are sound, so some of the branch exists when the failure is found.
	for (int v : { -1, -1, 1, 0, -1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 5, -1, 1, 0, -1, 0, 0 }) {
		nodes.push_back(v);
	}
	d["nodes"] = nodes;
	d["conn_count"] = 0;
	d["conns"] = PoolIntArray();
	scene->get_state()->set_bundled_scene(d);
	// Counted after the scene and its state exist, so any difference afterwards comes from nodes
	// that instance() left behind.
	const int before = ObjectDB::get_object_count();
	EXPECT_EQ(scene->instance(), nullptr);
	EXPECT_EQ(ObjectDB::get_object_count(), before);
	EXPECT_EQ(take_errors(), std::vector<std::string>{ "Index n.parent &FLAG_MASK=5 out of size (nc=3)" });
}

// Copies a scene through its dictionary form and compares the structure, then raises the version
// number to check that a newer format is rejected.
TEST_F(TextFormatTest, BundledDictionaryRoundTripsAndRefusesNewerVersions) {
	write_fixtures();
	Ref<PackedScene> scene = ResourceLoader::load("res://main.tscn");
	ASSERT_TRUE(scene.is_valid());
	Dictionary d = scene->get_state()->get_bundled_scene();
	EXPECT_EQ(int(d["version"]), 2);
	Ref<PackedScene> copy;
	copy.instance();
	copy->get_state()->set_bundled_scene(d);
	EXPECT_EQ(copy->get_state()->get_node_count(), scene->get_state()->get_node_count());
	// Nodes are numbered in file order: Main is 0, Child 1 and Grand 2. The path is relative to
	// the root, which appears as ".".
	EXPECT_EQ(s(copy->get_state()->get_node_path(2)), "./Child/Grand");

	d["version"] = 3;
	Ref<PackedScene> refused;
	refused.instance();
	refused->get_state()->set_bundled_scene(d);
	// The rejected dictionary leaves the state without nodes, so there is nothing to instance.
	EXPECT_FALSE(refused->can_instance());
	EXPECT_EQ(take_errors(), std::vector<std::string>{ "Condition ' version > 2 ' is true." });
}

TEST_F(TextFormatTest, DependenciesAreListedAndRenamed) {
	write_fixtures();
	List<String> deps;
	// The last argument asks for the type to be appended after "::". Only the external resources
	// are listed, in file order; the embedded Item is not a dependency.
	ResourceLoader::get_dependencies("res://main.tscn", &deps, true);
	ASSERT_EQ(deps.size(), 2);
	EXPECT_EQ(s(deps.front()->get()), "res://item.tres::Item");
	EXPECT_EQ(s(deps.back()->get()), "res://sub.tscn::PackedScene");

	// Maps old paths to new ones. sub.tscn has no entry and keeps its path. No file is created at
	// the new location, and the rename still succeeds.
	Map<String, String> renames;
	renames["res://item.tres"] = "res://gear/item.tres";
	ASSERT_EQ(ResourceLoader::rename_dependencies("res://main.tscn", renames), OK);
	// The external tags are rewritten; everything after them is copied as it was
	// (from the end of the last tag, so its line end comes along).
	const std::string text = dir.read("main.tscn");
	EXPECT_EQ(text.substr(0, text.find("[sub_resource")),
		"[ov_scene load_steps=4 format=2]\n"
		"\n"
		"[ext_resource path=\"res://gear/item.tres\" type=\"Item\" id=1]\n"
		"[ext_resource path=\"res://sub.tscn\" type=\"PackedScene\" id=2]\n"
		"\n\n");
	// From the first sub-resource to the end, the text must match the fixture exactly.
	EXPECT_EQ(text.substr(text.find("[sub_resource")), std::string(MAIN_TSCN).substr(std::string(MAIN_TSCN).find("[sub_resource")));
	EXPECT_NE(text.find("[editable path=\"Sub\"]"), std::string::npos);
	// A resource file names its type in the header. A scene file has no such field and is reported
	// as PackedScene.
	EXPECT_EQ(s(ResourceLoader::get_resource_type("res://item.tres")), "Item");
	EXPECT_EQ(s(ResourceLoader::get_resource_type("res://main.tscn")), "PackedScene");
}

} // namespace

// The scene tree reaches packed scenes through the resource layer: change_scene loads
// and instances a file at the end of the frame, replacing the current scene, and a
// path that does not load leaves the current scene in place.
TEST_F(TextFormatTest, SceneTreeChangesToSceneFiles) {
	write_fixtures();
	SceneTree *tree = memnew(SceneTree);
	tree->init();

	// The file is loaded at once, so the return value already tells whether it worked, but the
	// switch itself waits.
	EXPECT_EQ(tree->change_scene("res://sub.tscn"), OK);
	EXPECT_EQ(tree->get_current_scene(), nullptr); // deferred to the end of the frame
	// The switch takes place in idle(): the second change below goes through with idle() alone.
	tree->iteration(1.0f / 60);
	tree->idle(1.0f / 60);
	Node *first = tree->get_current_scene();
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(s(first->get_name()), "Sub");
	EXPECT_EQ(first->get_parent(), tree->get_root());
	EXPECT_TRUE(first->is_inside_tree());
	// Keeps the id instead of the pointer, because the node is freed by the next change and an id
	// can still be looked up afterwards.
	ObjectID first_id = first->get_instance_id();

	EXPECT_EQ(tree->change_scene("res://main.tscn"), OK);
	tree->idle(1.0f / 60);
	Node *second = tree->get_current_scene();
	ASSERT_NE(second, nullptr);
	EXPECT_EQ(s(second->get_name()), "Main");
	EXPECT_EQ(ObjectDB::get_instance(first_id), nullptr); // the old scene was freed
	// One child means that the old scene was replaced under the root and not just joined by the
	// new one.
	EXPECT_EQ(tree->get_root()->get_child_count(), 1);

	// No such file was written. The error comes back immediately and nothing is scheduled, so the
	// next idle() must leave main.tscn running.
	EXPECT_EQ(tree->change_scene("res://missing.tscn"), ERR_CANT_OPEN);
	tree->idle(1.0f / 60);
	EXPECT_EQ(tree->get_current_scene(), second);

	// Ends what init() started and has to come before the tree is deleted.
	tree->finish();
	memdelete(tree);
}
