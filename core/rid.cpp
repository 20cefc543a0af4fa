/*
 * Gives each object an id and an owner and enters it in that owner's table, which later ownership
 * tests consult. Freeing erases the entry and clears the owner but leaves the object to the
 * caller.
 */
#include "core/rid.h"

#include "core/sort_array.h"
#include "core/vector.h"

std::atomic<uint32_t> RID_OwnerBase::id_counter{ 1 };

RID_Data::~RID_Data() {}

void RID_OwnerBase::init_rid() {
	id_counter.store(1);
}

RID RID_OwnerBase::_make_rid(RID_Data *p_data) {
	RID rid;
	ERR_FAIL_NULL_V(p_data, rid);
	ERR_FAIL_COND_V_MSG(p_data->_owner, rid, "This object already has a handle.");

	// Ids grow by one per handle across all owners. Should the counter ever wrap,
	// 0 (the null id) and ids still alive here are skipped.
	uint32_t id;
	do {
		// fetch_add returns the old value: a counter of 1 yields id 2, and one at its maximum
		// yields 0 and goes round again.
		id = id_counter.fetch_add(1, std::memory_order_relaxed) + 1;
	} while (id == 0 || _live.has(id));

	p_data->_id = id;
	p_data->_owner = this;
	_live.set(id, p_data);

	rid._data = p_data;
	rid._id = id;
	return rid;
}

bool RID_OwnerBase::_free(const RID &p_rid) {
	if (!_owns(p_rid)) {
		return false;
	}
	_live.erase(p_rid._id);
	p_rid._data->_owner = nullptr;
	return true;
}

void RID_OwnerBase::get_owned_list(List<RID> *p_owned) const {
	Vector<RID> rids;
	for (const auto *e = _live.first_element(); e; e = _live.next_element(e)) {
		RID rid;
		rid._data = e->value();
		rid._id = e->key();
		rids.push_back(rid);
	}
	struct ById {
		bool operator()(const RID &a, const RID &b) const { return a.get_id() < b.get_id(); }
	};
	// Sorting by id gives creation order as long as the counter has not wrapped.
	rids.sort_custom<ById>();
	for (const RID &rid : rids) {
		p_owned->push_back(rid);
	}
}
