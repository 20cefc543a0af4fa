/*
 * Changes the count with compare-and-swap loops and turns the outcome into ownership decisions.
 * RefPtr calls init_ref() for a raw pointer, reference() for a copy and unreference() on release,
 * and deletes the object only when that last call returns true. Both counting methods also tell
 * the script instance and the bound languages when the count moves between one and two. WeakRef
 * keeps just an ID and builds a counted handle on request.
 */
#include "core/reference.h"

#include "core/script_instance.h"

namespace {

bool languages_finished() {
	return object_script_hooks.languages_finished && object_script_hooks.languages_finished();
}

// Adds one unless the count is zero; the new count, or 0 when refused.
uint32_t ref_unless_zero(std::atomic<uint32_t> &p_count) {
	uint32_t current = p_count.load();
	while (current != 0) {
		// A failed exchange reloads current, so the loop tests for zero again before it retries.
		if (p_count.compare_exchange_weak(current, current + 1)) {
			return current + 1;
		}
	}
	return 0;
}

// Drops one unless the count is already zero; the new count.
uint32_t unref_unless_zero(std::atomic<uint32_t> &p_count) {
	uint32_t current = p_count.load();
	while (current != 0) {
		if (p_count.compare_exchange_weak(current, current - 1)) {
			return current - 1;
		}
	}
	return 0;
}

} // namespace

bool Reference::init_ref() {
	if (!reference()) {
		return false;
	}
	// For a new object the count goes 1, 2, 1: reference() adds one, the flag drops from 1 to 0,
	// and the extra count is returned. A later call finds the flag at 0 and keeps its count,
	// giving 2.
	if (!is_referenced() && unref_unless_zero(refcount_init) == 0) {
		// The object was created with a count of 1 for its first owner: the count
		// taken above is given back.
		unreference();
	}
	return true;
}

bool Reference::reference() {
	const uint32_t rc_val = ref_unless_zero(refcount);
	const bool success = rc_val != 0;
	// A successful add gives at least 2, so this is the step from 1 to 2 alone; higher counts skip
	// the listeners.
	if (success && rc_val <= 2) {
		if (ScriptInstance *si = get_script_instance()) {
			si->refcount_incremented();
		}
		if (instance_binding_count.load() > 0 && !languages_finished() && object_script_hooks.refcount_incremented_binding) {
			for (int i = 0; i < MAX_SCRIPT_INSTANCE_BINDINGS; i++) {
				if (_script_instance_bindings[i]) {
					object_script_hooks.refcount_incremented_binding(i, this);
				}
			}
		}
	}
	return success;
}

bool Reference::unreference() {
	const uint32_t rc_val = unref_unless_zero(refcount);
	bool die = rc_val == 0;
	// Covers both 2 to 1, where listeners are told but die is already false, and 1 to 0, where
	// their answers decide.
	if (rc_val <= 1) {
		bool script_ret = true;
		if (ScriptInstance *si = get_script_instance()) {
			script_ret = si->refcount_decremented();
		}
		bool binding_ret = true;
		if (instance_binding_count.load() > 0 && !languages_finished() && object_script_hooks.refcount_decremented_binding) {
			for (int i = 0; i < MAX_SCRIPT_INSTANCE_BINDINGS; i++) {
				if (_script_instance_bindings[i]) {
					// The hook runs before its answer is combined, so one refusal does not keep
					// later bindings from being told.
					const bool ret = object_script_hooks.refcount_decremented_binding(i, this);
					binding_ret = binding_ret && ret;
				}
			}
		}
		die = die && script_ret && binding_ret;
	}
	return die;
}

void Reference::_bind_methods() {
	ClassDB::bind_method(D_METHOD("init_ref"), &Reference::init_ref);
	ClassDB::bind_method(D_METHOD("reference"), &Reference::reference);
	ClassDB::bind_method(D_METHOD("unreference"), &Reference::unreference);
}

Reference::Reference() {
	_type_is_reference = true;
}

Reference::~Reference() {
}

// ---------------------------------------------------------------------------
// RefPtr

RefPtr::RefPtr(Reference *p_reference) {
	if (p_reference && p_reference->init_ref()) {
		ptr = p_reference;
	}
}

RefPtr::RefPtr(const RefPtr &p_other) {
	if (p_other.ptr && p_other.ptr->reference()) {
		ptr = p_other.ptr;
	}
}

RefPtr &RefPtr::operator=(const RefPtr &p_other) {
	// Also covers self-assignment, where dropping the count first could delete the object about to
	// be taken.
	if (ptr == p_other.ptr) {
		return *this;
	}
	unref();
	if (p_other.ptr && p_other.ptr->reference()) {
		ptr = p_other.ptr;
	}
	return *this;
}

RefPtr &RefPtr::operator=(RefPtr &&p_other) noexcept {
	if (this != &p_other) {
		unref();
		ptr = p_other.ptr;
		p_other.ptr = nullptr;
	}
	return *this;
}

void RefPtr::unref() {
	Reference *r = ptr;
	// Cleared before the delete, so code run by the destructor finds this handle already empty.
	ptr = nullptr;
	if (r && r->unreference()) {
		memdelete(r);
	}
}

RefPtr refptr_from_variant(const Variant &p_variant) {
	return RefPtr(Object::cast_to<Reference>(static_cast<Object *>(p_variant)));
}

Variant variant_from_refptr(const RefPtr &p_refptr) {
	return Variant(static_cast<Object *>(p_refptr.get()));
}

// ---------------------------------------------------------------------------
// WeakRef

Variant WeakRef::get_ref() const {
	if (ref == 0) {
		return Variant();
	}
	Object *obj = ObjectDB::get_instance(ref);
	if (!obj) {
		return Variant();
	}
	Reference *r = cast_to<Reference>(obj);
	if (r) {
		REF counted(r); // null when the object is already dying
		if (counted.is_null()) {
			return Variant();
		}
		return Variant(counted);
	}
	return obj;
}

void WeakRef::set_obj(Object *p_object) {
	ref = p_object ? p_object->get_instance_id() : 0;
}

void WeakRef::set_ref(const REF &p_ref) {
	ref = p_ref.is_valid() ? p_ref->get_instance_id() : 0;
}

void WeakRef::_bind_methods() {
	ClassDB::bind_method(D_METHOD("get_ref"), &WeakRef::get_ref);
}
