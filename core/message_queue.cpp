/*
 * Queues method calls, property sets and notifications in one byte buffer and performs them in
 * order when flush() runs. The push functions fill a Message header and pass it to _push(), which
 * appends it and copies of the arguments under the mutex. flush() walks the records from the
 * start, performing and destroying each, then empties the buffer. Targets are held as ObjectIDs
 * and looked up when a record is performed, so records for deleted objects are skipped. Code that
 * walks the buffer has to step by the same record size that _push() wrote.
 */
#include "core/message_queue.h"

#include <alloca.h>

#include "core/print_string.h"

// Records are read back by casting the buffer, so their layout is part of the
// capacity the setting promises: 24 bytes of header and 24 per argument.
static_assert(sizeof(Variant) == 24, "a queued argument takes 24 bytes");

MessageQueue *MessageQueue::singleton = nullptr;

MessageQueue *MessageQueue::get_singleton() {
	return singleton;
}

static String _target_class(ObjectID p_id) {
	Object *obj = ObjectDB::get_instance(p_id);
	return obj ? obj->get_class() : String();
}

String MessageQueue::_failure_text(const Message &p_header) {
	const String id = " target ID: " + itos(p_header.instance_id);
	// push_call() may have added FLAG_SHOW_ERROR to the type, so the kind is compared only after
	// masking.
	switch (p_header.type & FLAG_MASK) {
		case TYPE_CALL:
			return "Failed method: " + _target_class(p_header.instance_id) + ":" + String(p_header.target) + id;
		case TYPE_SET:
			return "Failed set: " + _target_class(p_header.instance_id) + ":" + String(p_header.target) + id;
		default:
			return "Failed notification: " + itos(p_header.notification) + id;
	}
}

Error MessageQueue::_push(const Message &p_header, const Variant **p_args, int p_argcount) {
	// A call with two arguments takes 24 + 2 * 24 = 72 bytes. The whole record is measured first,
	// so none is ever written in part.
	const uint32_t room = sizeof(Message) + sizeof(Variant) * uint32_t(p_argcount);
	bool full = false;
	{
		std::lock_guard<std::mutex> lock(mutex);
		// The sum is made in 64 bits so that it cannot wrap. A record ending exactly at the end of
		// the buffer is refused too: with 3 KB, the 128th bare header would end at 3072 and does
		// not fit.
		if (uint64_t(buffer_end) + room >= buffer_size) {
			full = true;
			print_line(_failure_text(p_header));
			_statistics_locked();
		} else {
			// Built in place in raw memory, so nothing destroys it automatically; flush() or the
			// destructor has to call ~Message() and ~Variant() by hand.
			Message *msg = memnew_placement(&buffer[buffer_end], Message(p_header));
			(void)msg;
			buffer_end += sizeof(Message);
			for (int i = 0; i < p_argcount; i++) {
				// The record owns copies, so the caller's arguments may go away as soon as the
				// push returns.
				memnew_placement(&buffer[buffer_end], Variant(*p_args[i]));
				buffer_end += sizeof(Variant);
			}
		}
	}
	// Reported outside the lock: an error handler may itself queue something.
	if (full) {
		ERR_FAIL_V(ERR_OUT_OF_MEMORY);
	}
	return OK;
}

Error MessageQueue::push_call(ObjectID p_id, const StringName &p_method, const Variant **p_args, int p_argcount, bool p_show_error) {
	// Checked before the count is narrowed to the int16_t of the record.
	ERR_FAIL_COND_V(p_argcount < 0 || p_argcount > FLAG_MASK, ERR_INVALID_PARAMETER);
	Message msg;
	msg.instance_id = p_id;
	msg.target = p_method;
	msg.type = int16_t(TYPE_CALL | (p_show_error ? FLAG_SHOW_ERROR : 0));
	msg.args = int16_t(p_argcount);
	return _push(msg, p_args, p_argcount);
}

Error MessageQueue::push_call(ObjectID p_id, const StringName &p_method, VARIANT_ARG_DECLARE) {
	const Variant *argptr[VARIANT_ARG_MAX] = { &p_arg1, &p_arg2, &p_arg3, &p_arg4, &p_arg5 };
	int argc = 0;
	// The first NIL ends the list: (1, NIL, 3) queues one argument. A NIL can be passed on only
	// through the overload that takes an explicit count.
	while (argc < VARIANT_ARG_MAX && argptr[argc]->get_type() != Variant::NIL) {
		argc++;
	}
	return push_call(p_id, p_method, argptr, argc, false);
}

Error MessageQueue::push_notification(ObjectID p_id, int p_notification) {
	ERR_FAIL_COND_V(p_notification < 0, ERR_INVALID_PARAMETER);
	// The record stores the number as int16_t, so anything above 32767 would be changed by the
	// cast.
	ERR_FAIL_COND_V(p_notification > INT16_MAX, ERR_INVALID_PARAMETER);
	Message msg;
	msg.instance_id = p_id;
	msg.type = TYPE_NOTIFICATION;
	msg.notification = int16_t(p_notification);
	return _push(msg, nullptr, 0);
}

Error MessageQueue::push_set(ObjectID p_id, const StringName &p_prop, const Variant &p_value) {
	Message msg;
	msg.instance_id = p_id;
	msg.target = p_prop;
	msg.type = TYPE_SET;
	msg.args = 1;
	const Variant *argptr[1] = { &p_value };
	return _push(msg, argptr, 1);
}

Error MessageQueue::push_call(Object *p_object, const StringName &p_method, VARIANT_ARG_DECLARE) {
	ERR_FAIL_NULL_V(p_object, ERR_INVALID_PARAMETER);
	// Only the ID goes into the queue, so the object may be deleted before the flush.
	return push_call(p_object->get_instance_id(), p_method, VARIANT_ARG_PASS);
}

Error MessageQueue::push_notification(Object *p_object, int p_notification) {
	ERR_FAIL_NULL_V(p_object, ERR_INVALID_PARAMETER);
	return push_notification(p_object->get_instance_id(), p_notification);
}

Error MessageQueue::push_set(Object *p_object, const StringName &p_prop, const Variant &p_value) {
	ERR_FAIL_NULL_V(p_object, ERR_INVALID_PARAMETER);
	return push_set(p_object->get_instance_id(), p_prop, p_value);
}

namespace {

// Distinct targets in the order they were first seen (statistics only).
template <class K>
struct Tally {
	// Parallel arrays: counts[i] belongs to keys[i], so both grow together.
	Vector<K> keys;
	Vector<int> counts;
	void add(const K &p_key) {
		int idx = keys.find(p_key);
		if (idx < 0) {
			keys.push_back(p_key);
			counts.push_back(1);
		} else {
			counts.write[idx]++;
		}
	}
};

} // namespace

// The caller must hold the mutex. _push() calls this while holding it, and a std::mutex cannot be
// locked again by the same thread.
void MessageQueue::_statistics_locked() {
	Tally<StringName> set_count;
	Tally<int> notify_count;
	Tally<StringName> call_count;
	int null_count = 0;

	uint32_t read_pos = 0;
	while (read_pos < buffer_end) {
		const Message *message = reinterpret_cast<const Message *>(&buffer[read_pos]);
		const int type = message->type & FLAG_MASK;

		if (ObjectDB::get_instance(message->instance_id)) {
			switch (type) {
				case TYPE_CALL:
					call_count.add(message->target);
					break;
				case TYPE_NOTIFICATION:
					notify_count.add(message->notification);
					break;
				case TYPE_SET:
					set_count.add(message->target);
					break;
			}
		} else {
			// Skipped at the flush; counted so a flood of stale records shows up.
			null_count++;
			print_line("Object was deleted while awaiting a callback");
		}

		read_pos += sizeof(Message);
		// Notifications carry no arguments, so their args field must not be used for the step. A
		// call with three arguments advances 24 + 72 = 96 bytes in all.
		if (type != TYPE_NOTIFICATION) {
			read_pos += sizeof(Variant) * message->args;
		}
	}

	print_line("TOTAL BYTES: " + itos(buffer_end));
	print_line("NULL count: " + itos(null_count));

	for (int i = 0; i < set_count.keys.size(); i++) {
		print_line("SET " + String(set_count.keys[i]) + ": " + itos(set_count.counts[i]));
	}
	for (int i = 0; i < call_count.keys.size(); i++) {
		print_line("CALL " + String(call_count.keys[i]) + ": " + itos(call_count.counts[i]));
	}
	for (int i = 0; i < notify_count.keys.size(); i++) {
		print_line("NOTIFY " + itos(notify_count.keys[i]) + ": " + itos(notify_count.counts[i]));
	}
}

void MessageQueue::statistics() {
	std::lock_guard<std::mutex> lock(mutex);
	_statistics_locked();
}

void MessageQueue::_call_function(Object *p_target, const StringName &p_func, const Variant *p_args, int p_argcount, bool p_show_error) {
	const Variant **argptrs = nullptr;
	if (p_argcount) {
		// call() takes an array of pointers while the record holds the Variants side by side. The
		// array is on the stack and lasts until this function returns.
		argptrs = static_cast<const Variant **>(alloca(sizeof(Variant *) * p_argcount));
		for (int i = 0; i < p_argcount; i++) {
			argptrs[i] = &p_args[i];
		}
	}

	Variant::CallError ce;
	// Set up before the call because the method may delete its own object; the error text below
	// uses p_target only if it is still alive.
	ObjectLiveness alive(p_target);
	p_target->call(p_func, argptrs, p_argcount, ce);
	if (p_show_error && ce.error != Variant::CallError::CALL_OK && alive.is_object_alive()) {
		ERR_PRINT("Error calling deferred method: " + Variant::get_call_error_text(p_target, p_func, argptrs, p_argcount, ce) + ".");
	}
}

void MessageQueue::flush() {
	uint32_t read_pos = 0;

	mutex.lock();
	// High-water mark of the buffer, taken before the flushing test so that a nested flush()
	// updates it as well.
	if (buffer_end > buffer_max_used) {
		buffer_max_used = buffer_end;
	}
	// A flush() from performed code is refused: the outer loop is already at work and will reach
	// the remaining records itself.
	if (flushing) {
		mutex.unlock();
		ERR_FAIL_COND(flushing);
	}
	flushing = true;

	// Records pushed while flushing land behind read_pos in the same buffer (which
	// never moves) and are performed by this same loop.
	while (read_pos < buffer_end) {
		Message *message = reinterpret_cast<Message *>(&buffer[read_pos]);
		const int type = message->type & FLAG_MASK;
		// Worked out now because type and args cannot be read once the record is destroyed below.
		uint32_t advance = sizeof(Message);
		if (type != TYPE_NOTIFICATION) {
			advance += sizeof(Variant) * message->args;
		}

		// Unlocked while performing, so the performed code may push.
		mutex.unlock();

		// Looked up for each record, since an earlier one in the same flush may have deleted the
		// object.
		Object *target = ObjectDB::get_instance(message->instance_id);
		Variant *args = reinterpret_cast<Variant *>(message + 1);

		if (target) {
			switch (type) {
				case TYPE_CALL:
					_call_function(target, message->target, args, message->args, message->type & FLAG_SHOW_ERROR);
					break;
				case TYPE_NOTIFICATION:
					target->notification(message->notification);
					break;
				case TYPE_SET:
					target->set(message->target, *args);
					break;
			}
		}

		// Also done when the target is gone, because the record owns its argument copies either
		// way.
		if (type != TYPE_NOTIFICATION) {
			for (int i = 0; i < message->args; i++) {
				args[i].~Variant();
			}
		}
		message->~Message();

		mutex.lock();
		read_pos += advance;
	}

	// Space is reclaimed only here, under the same lock as the last loop test, so no push can slip
	// in between and be lost. Records added during one flush therefore pile up: a method that
	// keeps queuing itself runs on until _push() finds the buffer full.
	buffer_end = 0;
	flushing = false;
	mutex.unlock();
}

MessageQueue::MessageQueue(int p_max_size_kb) {
	// A second queue stops here without allocating, and the first stays the singleton.
	ERR_FAIL_COND(singleton != NULL);
	singleton = this;

	// Negative sizes count as 0. No buffer is then allocated, and the room test in _push() refuses
	// every record.
	buffer_size = uint32_t(MAX(p_max_size_kb, 0)) * 1024;
	if (buffer_size) {
		buffer = static_cast<uint8_t *>(memalloc(buffer_size));
	}
}

MessageQueue::~MessageQueue() {
	// Records never performed still own their name and arguments.
	uint32_t read_pos = 0;
	while (read_pos < buffer_end) {
		Message *message = reinterpret_cast<Message *>(&buffer[read_pos]);
		const int type = message->type & FLAG_MASK;
		Variant *args = reinterpret_cast<Variant *>(message + 1);
		// The step is completed before ~Message() runs, while the header can still be read.
		read_pos += sizeof(Message);
		if (type != TYPE_NOTIFICATION) {
			read_pos += sizeof(Variant) * message->args;
			for (int i = 0; i < message->args; i++) {
				args[i].~Variant();
			}
		}
		message->~Message();
	}

	if (buffer) {
		memfree(buffer);
	}
	// A queue that the constructor turned away must not clear the pointer to the first one.
	if (singleton == this) {
		singleton = nullptr;
	}
}
