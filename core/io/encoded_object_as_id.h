#pragma once

// What the binary value decoder gives for an object that was sent as its instance id
// rather than in full: the id as the sender knew it. The object itself is not looked
// up (the id names an object of the sender's process, not of this one).

#include "core/reference.h"

class EncodedObjectAsID : public Reference {
	OVCLASS(EncodedObjectAsID, Reference);

	ObjectID id = 0;

protected:
	static void _bind_methods();

public:
	void set_object_id(ObjectID p_id) { id = p_id; }
	ObjectID get_object_id() const { return id; }

	EncodedObjectAsID() {}
};
