#pragma once

// The message queue stores calls, property sets and notifications addressed to
// objects by instance ID and performs them at a fixed point of the frame (the
// flush), skipping objects that died meanwhile. It is also how other threads hand
// work to the main thread.
//
// Storage is one byte buffer allocated at construction and never grown: records
// are packed back to back (a 24-byte header and 24 bytes per argument Variant) and
// read sequentially, so a push costs no allocation. A push that would not fit is
// refused with a report and ERR_OUT_OF_MEMORY; nothing already queued is lost.

#include <mutex>

#include "core/object.h"

class MessageQueue {
public:
	// The project setting that sizes the buffer (kilobytes) and its default.
	static constexpr const char *MAX_SIZE_SETTING = "memory/limits/message_queue/max_size_kb";
	static constexpr const char *MAX_SIZE_SETTING_HINT = "0,2048,1,or_greater";
	static constexpr int DEFAULT_QUEUE_SIZE_KB = 1024;

private:
	enum {
		TYPE_CALL,
		TYPE_NOTIFICATION,
		TYPE_SET,
		FLAG_SHOW_ERROR = 1 << 14,
		FLAG_MASK = FLAG_SHOW_ERROR - 1,
	};

	struct Message {
		ObjectID instance_id;
		StringName target;
		int16_t type;
		union {
			int16_t notification;
			int16_t args;
		};
	};

	std::mutex mutex;
	uint8_t *buffer = nullptr;
	uint32_t buffer_end = 0;
	uint32_t buffer_max_used = 0;
	uint32_t buffer_size = 0;
	bool flushing = false;

	static MessageQueue *singleton;

	Error _push(const Message &p_header, const Variant **p_args, int p_argcount);
	static String _failure_text(const Message &p_header);
	void _call_function(Object *p_target, const StringName &p_func, const Variant *p_args, int p_argcount, bool p_show_error);
	void _statistics_locked();

public:
	static MessageQueue *get_singleton();

	// Queues a call; with p_show_error a failed call is reported when performed.
	Error push_call(ObjectID p_id, const StringName &p_method, const Variant **p_args, int p_argcount, bool p_show_error = false);
	// The arguments end at the first NIL (C++ convenience form; scripts pass a count).
	Error push_call(ObjectID p_id, const StringName &p_method, VARIANT_ARG_LIST);
	Error push_notification(ObjectID p_id, int p_notification);
	Error push_set(ObjectID p_id, const StringName &p_prop, const Variant &p_value);

	Error push_call(Object *p_object, const StringName &p_method, VARIANT_ARG_LIST);
	Error push_notification(Object *p_object, int p_notification);
	Error push_set(Object *p_object, const StringName &p_prop, const Variant &p_value);

	// Performs every queued record, including those pushed while flushing.
	void flush();
	// Prints the queued records by kind and target.
	void statistics();

	uint32_t get_buffer_size() const { return buffer_size; }
	uint32_t get_buffer_used() const { return buffer_end; }
	uint32_t get_buffer_max_used() const { return buffer_max_used; }

	// The creator reads the size setting (kilobytes) and passes it in.
	explicit MessageQueue(int p_max_size_kb = DEFAULT_QUEUE_SIZE_KB);
	~MessageQueue();
	MessageQueue(const MessageQueue &) = delete;
	MessageQueue &operator=(const MessageQueue &) = delete;
};
