/*
 * Drives a message queue through its full cycle: calls, property sets and notifications are pushed
 * as records into a bounded buffer and performed later by flush(). Target writes what reaches it
 * to the shared list performed, so order and arguments can be compared as text. The base fixture
 * supplies a fresh queue for each test. A target may be freed while its record waits, and refused
 * pushes are checked through return codes, captured errors and printed lines.
 */
#include "core/message_queue.h"

#include "core/print_string.h"

#include "object_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Shared by the handlers of all Target objects and cleared in SetUp, so a test sees just its own
// entries in the order they ran.
std::vector<std::string> performed;

class Target : public Object {
	OVCLASS(Target, Object);

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("take", "a", "b", "c"), &Target::take);
		ClassDB::bind_method(D_METHOD("chain", "n"), &Target::chain);
		ClassDB::bind_method(D_METHOD("set_prop", "v"), &Target::set_prop);
		ClassDB::bind_method(D_METHOD("get_prop"), &Target::get_prop);
		ADD_PROPERTY(PropertyInfo(Variant::INT, "prop"), "set_prop", "get_prop");
		ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "count", &Target::count, MethodInfo("count"));
	}
	void _notification(int p_what) {
		// Lower numbers are left out because objects also receive notifications on creation and
		// deletion, which would clutter the expected lists.
		if (p_what >= 100) {
			performed.push_back("notify:" + std::to_string(p_what));
		}
	}

public:
	int prop = 0;
	void take(const Variant &p_a, const Variant &p_b, const Variant &p_c) {
		performed.push_back("take:" + utf8(String(p_a)) + "," + utf8(String(p_b)) + "," + utf8(String(p_c)));
	}
	// Variable-argument binds see exactly how many arguments were queued.
	Variant count(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
		r_error.error = Variant::CallError::CALL_OK;
		std::string text = "count:" + std::to_string(p_argcount);
		for (int i = 0; i < p_argcount; i++) {
			// Types are logged as their enum numbers; the expectations below show 2 for an integer
			// and 0 for NIL.
			text += ":" + std::to_string(int(p_args[i]->get_type()));
		}
		performed.push_back(text);
		return Variant();
	}
	void chain(int p_n) {
		performed.push_back("chain:" + std::to_string(p_n));
		// Queues its own successor while a flush may be running: chain(2) leads to chain(1) and
		// then chain(0), which stops.
		if (p_n > 0) {
			call_deferred("chain", p_n - 1);
		}
	}
	void set_prop(int p_v) {
		prop = p_v;
		performed.push_back("set:" + std::to_string(p_v));
	}
	int get_prop() const { return prop; }
};

// Collects print_line output.
class PrintCapture {
	PrintHandlerList handler;

	// Static because the handler takes a plain function pointer; the object itself travels through
	// p_userdata.
	static void capture(void *p_userdata, const String &p_string, bool p_error) {
		static_cast<PrintCapture *>(p_userdata)->lines.push_back(utf8(p_string));
	}

public:
	std::vector<std::string> lines;
	PrintCapture() {
		handler.printfunc = capture;
		// The registered handler holds this object's address, so the object must stay where it is
		// until the destructor unregisters it.
		handler.userdata = this;
		add_print_handler(&handler);
	}
	~PrintCapture() { remove_print_handler(&handler); }
};

class MessageQueueTest : public ObjectModelTest {
protected:
	void SetUp() override {
		ObjectModelTest::SetUp();
		// The class registry outlives a single test, so the flag is static and Target is
		// registered once per process.
		static bool registered = false;
		if (!registered) {
			ClassDB::register_class<Target>();
			registered = true;
		}
		performed.clear();
	}
};

TEST_F(MessageQueueTest, BufferSizeAndRecordSizes) {
	EXPECT_EQ(queue->get_buffer_size(), 1048576u);
	Target *t = memnew(Target);
	queue->push_call(t, "take", 1, 2);
	// The second record is a bare 24 bytes, since a notification has no argument, and the set adds
	// 24 + 24 for its value: 72 + 24 + 48 = 144.
	EXPECT_EQ(queue->get_buffer_used(), 72u); // 24 + 2 x 24
	queue->push_notification(t, 100);
	EXPECT_EQ(queue->get_buffer_used(), 96u);
	queue->push_set(t, "prop", 3);
	EXPECT_EQ(queue->get_buffer_used(), 144u);
	queue->flush();
	EXPECT_EQ(queue->get_buffer_used(), 0u);
	// The peak survives the flush, while the used size drops to 0.
	EXPECT_EQ(queue->get_buffer_max_used(), 144u);
	memdelete(t);
}

TEST_F(MessageQueueTest, FlushPerformsInPushOrderAcrossFlushes) {
	Target *t = memnew(Target);
	queue->push_call(t, "take", "a", "b", "c");
	queue->push_set(t, "prop", 5);
	queue->push_notification(t, 100);
	t->call_deferred("chain", 2); // each step queues the next while flushing
	queue->push_notification(t, 101);
	queue->flush();
	// chain:1 comes after notify:101 because it was queued during the flush, behind the records
	// already waiting, yet the same flush still performs it.
	EXPECT_EQ(performed, (std::vector<std::string>{ "take:a,b,c", "set:5", "notify:100", "chain:2", "notify:101", "chain:1", "chain:0" }));

	performed.clear();
	t->set_deferred("prop", 9);
	queue->flush();
	EXPECT_EQ(performed, (std::vector<std::string>{ "set:9" }));
	EXPECT_EQ(t->prop, 9);
	memdelete(t);
}

TEST_F(MessageQueueTest, FreedTargetsAreSkippedSilently) {
	Target *t = memnew(Target);
	Target *alive = memnew(Target);
	// Error display is switched on here, and a vanished target must still produce no report.
	queue->push_call(t->get_instance_id(), "take", nullptr, 0, true);
	queue->push_call(alive, "chain", 0);
	memdelete(t);
	queue->flush();
	EXPECT_EQ(performed, (std::vector<std::string>{ "chain:0" }));
	EXPECT_TRUE(take_errors().empty());
	memdelete(alive);
}

TEST_F(MessageQueueTest, ArgumentCountsOfTheTwoForms) {
	Target *t = memnew(Target);
	// C++ form: the list ends at the first NIL.
	queue->push_call(t, "count", 1, Variant(), 3);
	// Script form: every argument the script gave, NIL included.
	Variant method = "count";
	Variant one = 1;
	Variant nil;
	Variant three = 3;
	// The first entry is the method name, so four entries queue three arguments.
	const Variant *args[4] = { &method, &one, &nil, &three };
	Variant::CallError ce;
	t->call("call_deferred", args, 4, ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_OK);
	// Passing a count of 3 cuts off the last entry, leaving 1 and NIL; a trailing NIL still counts
	// as an argument.
	t->call("call_deferred", args, 3, ce); // call_deferred("count", 1, null)
	queue->flush();
	EXPECT_EQ(performed, (std::vector<std::string>{ "count:1:2", "count:3:2:0:2", "count:2:2:0" }));

	// The script form's own argument checks.
	t->call("call_deferred", nullptr, 0, ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	const Variant *not_a_name[1] = { &one };
	t->call("call_deferred", not_a_name, 1, ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_ERROR_INVALID_ARGUMENT);
	EXPECT_EQ(ce.argument, 0);
	EXPECT_EQ(ce.expected, int(Variant::STRING));
	memdelete(t);
}

TEST_F(MessageQueueTest, CallErrorsAreReportedOnlyWhenAsked) {
	Target *t = memnew(Target);
	// The same failing call is queued twice and differs just in the last flag, so the single
	// report below must come from the second one.
	queue->push_call(t->get_instance_id(), "missing", nullptr, 0, false);
	queue->push_call(t->get_instance_id(), "missing", nullptr, 0, true);
	queue->flush();
	EXPECT_EQ(take_errors(), (std::vector<std::string>{ "Error calling deferred method: 'Target::missing': Method not found.." }));
	memdelete(t);
}

TEST_F(MessageQueueTest, FullQueueRefusesWithReport) {
	// A second queue is refused while one exists, so the fixture's queue goes first. Storing the
	// replacement in the same member lets TearDown delete it.
	delete queue;
	queue = new MessageQueue(1); // 1024 bytes
	Target *t = memnew(Target);
	const std::string id = std::to_string(t->get_instance_id());

	// 14 calls of 72 bytes fit (1008); the 15th would reach 1080.
	for (int i = 0; i < 14; i++) {
		ASSERT_EQ(queue->push_call(t, "take", 1, 2), OK);
	}
	PrintCapture prints;
	EXPECT_EQ(queue->push_call(t, "take", 1, 2), ERR_OUT_OF_MEMORY);
	// A set takes 48 bytes, and 1008 + 48 = 1056 exceeds 1024.
	EXPECT_EQ(queue->push_set(t, "prop", 1), ERR_OUT_OF_MEMORY);
	// 1008 + 24 = 1032 does not fit either: the record must end strictly below the size.
	EXPECT_EQ(queue->push_notification(t, 100), ERR_OUT_OF_MEMORY);
	EXPECT_EQ(take_errors(), (std::vector<std::string>(3, "Method/Function Failed, returning: ERR_OUT_OF_MEMORY")));
	ASSERT_GE(prints.lines.size(), 5u);
	EXPECT_EQ(prints.lines[0], "Failed method: Target:take target ID: " + id);
	EXPECT_EQ(prints.lines[1], "TOTAL BYTES: 1008");
	EXPECT_EQ(prints.lines[2], "NULL count: 0");
	EXPECT_EQ(prints.lines[3], "CALL take: 14");
	EXPECT_EQ(prints.lines[4], "Failed set: Target:prop target ID: " + id);
	EXPECT_EQ(prints.lines[8], "Failed notification: 100 target ID: " + id);

	// Nothing already queued was lost.
	queue->flush();
	EXPECT_EQ(performed.size(), 14u);
	memdelete(t);
}

TEST_F(MessageQueueTest, StatisticsCountStaleRecords) {
	Target *t = memnew(Target);
	Target *gone = memnew(Target);
	queue->push_set(t, "prop", 1);
	queue->push_set(t, "prop", 2);
	queue->push_notification(t, 100);
	queue->push_call(gone, "take", 1);
	// Freed while its call is queued, which makes that record the stale one in the statistics.
	memdelete(gone);
	PrintCapture prints;
	queue->statistics();
	// Two sets of 48, a notification of 24 and a one-argument call of 48 make 168 bytes. The stale
	// call is counted under NULL and not under its method name.
	EXPECT_EQ(prints.lines, (std::vector<std::string>{ "Object was deleted while awaiting a callback", "TOTAL BYTES: 168", "NULL count: 1", "SET prop: 2", "NOTIFY 100: 1" }));
	queue->flush();
	memdelete(t);
}

TEST_F(MessageQueueTest, PushesFromOtherThreadsArePerformedOnFlush) {
	Target *t = memnew(Target);
	const ObjectID id = t->get_instance_id();
	std::vector<std::thread> threads;
	for (int i = 0; i < 4; i++) {
		// The id is captured by value, and the threads do nothing but push. performed is changed
		// by the handlers during flush(), which runs on the test's thread after the joins, so the
		// list needs no lock.
		threads.emplace_back([this, id]() {
			for (int j = 0; j < 100; j++) {
				queue->push_set(id, "prop", j);
			}
		});
	}
	for (std::thread &th : threads) {
		th.join();
	}
	queue->flush();
	EXPECT_EQ(performed.size(), 400u);
	memdelete(t);
}

TEST_F(MessageQueueTest, RefusedArguments) {
	Target *t = memnew(Target);
	EXPECT_EQ(queue->push_notification(t, -1), ERR_INVALID_PARAMETER);
	// Constructing a second queue reports an error and must leave the first one as the singleton.
	MessageQueue second;
	EXPECT_EQ(MessageQueue::get_singleton(), queue);
	EXPECT_EQ(take_errors(), (std::vector<std::string>{ "Condition ' p_notification < 0 ' is true. returned: ERR_INVALID_PARAMETER", "Condition ' singleton != __null ' is true." }));
	memdelete(t);
}

} // namespace
