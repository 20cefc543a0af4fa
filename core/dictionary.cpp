#include "core/dictionary.h"

#include "core/list.h"
#include "core/variant_internal.h"

#include <bit>
#include <new>

// The record behind a Dictionary: entries in insertion order, found through chained
// hash buckets.
//
// Entries (key, value, the key's hash, the links of the order list and of the bucket
// chain) live in blocks that never move: the first block holds 4 entries and each
// further one as many as all before it, so entry number n is found with one bit
// count. A new key takes a free entry if there is one, else the next unused one, and
// is linked at the end of the order list: the order is the list's, never the entry
// numbers'. Erasing unlinks the entry and puts it on the free list. Since entries stay
// where they are, a pointer to a key or value (getptr(), operator[], next()) stays
// valid until that entry is erased, whatever else is inserted. The blocks are released
// when the dictionary becomes empty; until then erased entries wait for reuse.
//
// The buckets are a power-of-two array of entry numbers, each the head of a chain
// through the entries; the bucket is the hash's low bits, so keys whose hashes run in
// sequence (counters, numbered names) sit in neighbouring buckets and are looked up
// with neighbouring memory. Chains are compared on the stored hash first. There is
// about one entry per bucket: the array doubles when the count passes the bucket
// count and halves when it falls below a quarter of it. Rebuilding the buckets
// relinks entries, it never moves them.

namespace {

constexpr uint32_t NO_ENTRY = 0xFFFFFFFFu;

struct DictionaryEntry {
	Variant key;
	Variant value;
	uint32_t hash;
	uint32_t prev;
	uint32_t next;	// in order; for a free entry, the next free one
	uint32_t chain; // the next entry of the bucket
};
static_assert(sizeof(DictionaryEntry) == 64, "an entry is one cache line");

constexpr uint32_t FIRST_BLOCK_BITS = 2;
constexpr uint8_t MIN_BUCKET_BITS = 3;
// Far beyond what memory holds (64 bytes an entry); keeps entry numbers in 32 bits.
constexpr uint32_t MAX_ENTRIES = 1u << 30;

// Block b holds the entries from block_start(b): [0, 4), [4, 8), [8, 16), [16, 32), ...
_FORCE_INLINE_ uint32_t entry_block(uint32_t p_entry) {
	return uint32_t(std::bit_width(p_entry >> FIRST_BLOCK_BITS));
}
_FORCE_INLINE_ uint32_t block_start(uint32_t p_block) {
	return p_block ? (1u << (FIRST_BLOCK_BITS - 1)) << p_block : 0;
}
_FORCE_INLINE_ uint32_t block_size(uint32_t p_block) {
	return p_block ? block_start(p_block) : 1u << FIRST_BLOCK_BITS;
}

// The two commonest key types skip the general dispatch; the results are those of
// Variant::hash() and hash_compare().
_FORCE_INLINE_ uint32_t key_hash(const Variant &p_key) {
	switch (p_key.get_type()) {
		case Variant::STRING:
			return VariantInternal::string(p_key).hash();
		case Variant::INT:
			return uint32_t(p_key._get_int());
		default:
			return p_key.hash();
	}
}

_FORCE_INLINE_ bool key_equal(const Variant &p_a, const Variant &p_b) {
	if (p_a.get_type() != p_b.get_type()) {
		return false;
	}
	switch (p_a.get_type()) {
		case Variant::STRING:
			return VariantInternal::string(p_a) == VariantInternal::string(p_b);
		case Variant::INT:
			return p_a._get_int() == p_b._get_int();
		default:
			return p_a.hash_compare(p_b);
	}
}

// Smallest bucket count (as a power of two) for p_count entries.
uint8_t bucket_bits_for(uint32_t p_count) {
	uint8_t bits = MIN_BUCKET_BITS;
	while ((uint64_t(1) << bits) < uint64_t(p_count)) {
		bits++;
	}
	return bits;
}

} // namespace

class DictionaryTable {
	DictionaryEntry **blocks = nullptr;
	uint32_t block_count = 0;
	uint32_t used = 0; // entries [0, used) have been handed out at least once
	uint32_t free_first = NO_ENTRY;
	uint32_t count = 0;
	uint32_t first = NO_ENTRY;
	uint32_t last = NO_ENTRY;
	uint32_t *buckets = nullptr; // null while empty
	uint8_t bucket_bits = 0;

	_FORCE_INLINE_ uint32_t _bucket_mask() const { return (1u << bucket_bits) - 1; }

	// The link that holds p_key's entry number: a bucket or the chain field of the
	// entry before it. Null when the key is missing.
	_FORCE_INLINE_ uint32_t *_find_link(const Variant &p_key, uint32_t p_hash) const {
		uint32_t *link = &buckets[p_hash & _bucket_mask()];
		while (*link != NO_ENTRY) {
			DictionaryEntry &e = entry(*link);
			if (e.hash == p_hash && key_equal(e.key, p_key)) {
				return link;
			}
			link = &e.chain;
		}
		return nullptr;
	}

	// Replaces the buckets by 2^p_bits of them and relinks every entry. False when
	// they cannot be allocated (the old ones stay).
	bool _rebuild_buckets(uint8_t p_bits) {
		uint32_t *new_buckets = static_cast<uint32_t *>(memalloc(sizeof(uint32_t) << p_bits));
		ERR_FAIL_COND_V(!new_buckets, false);
		const uint32_t size = 1u << p_bits;
		for (uint32_t i = 0; i < size; i++) {
			new_buckets[i] = NO_ENTRY;
		}
		if (buckets) {
			memfree(buckets);
		}
		buckets = new_buckets;
		bucket_bits = p_bits;
		const uint32_t mask = _bucket_mask();
		for (uint32_t n = first; n != NO_ENTRY;) {
			DictionaryEntry &e = entry(n);
			uint32_t &bucket = buckets[e.hash & mask];
			e.chain = bucket;
			bucket = n;
			n = e.next;
		}
		return true;
	}

	uint32_t _take_entry() {
		if (free_first != NO_ENTRY) {
			const uint32_t n = free_first;
			free_first = entry(n).next;
			return n;
		}
		// block_start(block_count) is what the blocks so far hold.
		if (used == block_start(block_count)) {
			DictionaryEntry **new_blocks = static_cast<DictionaryEntry **>(memrealloc(blocks, sizeof(DictionaryEntry *) * (block_count + 1)));
			CRASH_COND_MSG(!new_blocks, "Out of memory.");
			blocks = new_blocks;
			blocks[block_count] = static_cast<DictionaryEntry *>(memalloc(sizeof(DictionaryEntry) * block_size(block_count)));
			CRASH_COND_MSG(!blocks[block_count], "Out of memory.");
			block_count++;
		}
		return used++;
	}

	void _forget() {
		blocks = nullptr;
		block_count = 0;
		used = 0;
		free_first = NO_ENTRY;
		count = 0;
		first = NO_ENTRY;
		last = NO_ENTRY;
		buckets = nullptr;
		bucket_bits = 0;
	}

	// Frees the blocks and the buckets; the live entries must have been destroyed.
	void _release() {
		for (uint32_t i = 0; i < block_count; i++) {
			memfree(blocks[i]);
		}
		if (blocks) {
			memfree(blocks);
		}
		if (buckets) {
			memfree(buckets);
		}
		_forget();
	}

public:
	_FORCE_INLINE_ DictionaryEntry &entry(uint32_t p_entry) const {
		const uint32_t b = entry_block(p_entry);
		return blocks[b][p_entry - block_start(b)];
	}

	_FORCE_INLINE_ uint32_t size() const { return count; }
	_FORCE_INLINE_ DictionaryEntry *first_entry() const { return first == NO_ENTRY ? nullptr : &entry(first); }
	_FORCE_INLINE_ DictionaryEntry *next_entry(const DictionaryEntry *p_entry) const { return p_entry->next == NO_ENTRY ? nullptr : &entry(p_entry->next); }

	DictionaryEntry *find(const Variant &p_key) const {
		if (!buckets) {
			return nullptr;
		}
		const uint32_t *link = _find_link(p_key, key_hash(p_key));
		return link ? &entry(*link) : nullptr;
	}

	// The value of p_key, appended as NIL when missing.
	Variant &get_or_insert(const Variant &p_key) {
		const uint32_t hash = key_hash(p_key);
		if (buckets) {
			if (const uint32_t *link = _find_link(p_key, hash)) {
				return entry(*link).value;
			}
		}
		CRASH_COND_MSG(count >= MAX_ENTRIES, "Too many dictionary entries.");
		if (!buckets || count + 1 > (1u << bucket_bits)) {
			// Without new buckets the chains only get longer.
			if (!_rebuild_buckets(bucket_bits_for(count + 1))) {
				CRASH_COND_MSG(!buckets, "Out of memory.");
			}
		}
		const uint32_t n = _take_entry();
		DictionaryEntry &e = entry(n);
		new (&e.key) Variant(p_key);
		new (&e.value) Variant();
		e.hash = hash;
		e.prev = last;
		e.next = NO_ENTRY;
		if (last == NO_ENTRY) {
			first = n;
		} else {
			entry(last).next = n;
		}
		last = n;
		uint32_t &bucket = buckets[hash & _bucket_mask()];
		e.chain = bucket;
		bucket = n;
		count++;
		return e.value;
	}

	// Unlinks p_key's entry and hands its key and value to the caller, whose copies
	// outlive the change (a value's destructor may reach this dictionary again).
	bool erase(const Variant &p_key, Variant &r_key, Variant &r_value) {
		if (!buckets) {
			return false;
		}
		uint32_t *link = _find_link(p_key, key_hash(p_key));
		if (!link) {
			return false;
		}
		const uint32_t n = *link;
		DictionaryEntry &e = entry(n);
		*link = e.chain;
		if (e.prev == NO_ENTRY) {
			first = e.next;
		} else {
			entry(e.prev).next = e.next;
		}
		if (e.next == NO_ENTRY) {
			last = e.prev;
		} else {
			entry(e.next).prev = e.prev;
		}
		r_key = static_cast<Variant &&>(e.key);
		r_value = static_cast<Variant &&>(e.value);
		e.key.~Variant();
		e.value.~Variant();
		e.next = free_first;
		free_first = n;
		count--;
		if (count == 0) {
			_release();
		} else if (bucket_bits > MIN_BUCKET_BITS && count * 4 < (1u << bucket_bits)) {
			_rebuild_buckets(bucket_bits_for(count));
		}
		return true;
	}

	// Sizes the buckets for p_count entries ahead of inserting them.
	void reserve(uint32_t p_count) {
		if (p_count > count && p_count < MAX_ENTRIES && (!buckets || p_count > (1u << bucket_bits))) {
			_rebuild_buckets(bucket_bits_for(p_count));
		}
	}

	DictionaryTable() {}
	DictionaryTable(DictionaryTable &&p_from) :
		blocks(p_from.blocks), block_count(p_from.block_count), used(p_from.used), free_first(p_from.free_first), count(p_from.count), first(p_from.first), last(p_from.last), buckets(p_from.buckets), bucket_bits(p_from.bucket_bits) {
		p_from._forget();
	}
	DictionaryTable(const DictionaryTable &) = delete;
	DictionaryTable &operator=(const DictionaryTable &) = delete;

	~DictionaryTable() {
		for (uint32_t n = first; n != NO_ENTRY;) {
			DictionaryEntry &e = entry(n);
			n = e.next;
			e.key.~Variant();
			e.value.~Variant();
		}
		_release();
	}
};

class DictionaryPrivate {
public:
	SharedRecordCount refcount;
	DictionaryTable table;
};

void Dictionary::get_key_list(List<Variant, DefaultAllocator> *p_keys) const {
	const DictionaryTable &t = _p->table;
	for (const DictionaryEntry *e = t.first_entry(); e; e = t.next_entry(e)) {
		p_keys->push_back(e->key);
	}
}

const Variant *Dictionary::next(const Variant *p_key) const {
	const DictionaryTable &t = _p->table;
	const DictionaryEntry *e = p_key ? t.find(*p_key) : nullptr;
	if (p_key && !e) {
		return nullptr;
	}
	const DictionaryEntry *n = e ? t.next_entry(e) : t.first_entry();
	return n ? &n->key : nullptr;
}

Array Dictionary::keys() const {
	Array varr;
	const DictionaryTable &t = _p->table;
	if (t.size() == 0) {
		return varr;
	}
	varr.resize(int(t.size()));
	int i = 0;
	for (const DictionaryEntry *e = t.first_entry(); e; e = t.next_entry(e)) {
		varr[i++] = e->key;
	}
	return varr;
}

Array Dictionary::values() const {
	Array varr;
	const DictionaryTable &t = _p->table;
	if (t.size() == 0) {
		return varr;
	}
	varr.resize(int(t.size()));
	int i = 0;
	for (const DictionaryEntry *e = t.first_entry(); e; e = t.next_entry(e)) {
		varr[i++] = e->value;
	}
	return varr;
}

Variant &Dictionary::operator[](const Variant &p_key) {
	return _p->table.get_or_insert(p_key);
}

const Variant &Dictionary::operator[](const Variant &p_key) const {
	static const Variant missing;
	const Variant *value = getptr(p_key);
	return value ? *value : missing;
}

const Variant *Dictionary::getptr(const Variant &p_key) const {
	const DictionaryEntry *e = _p->table.find(p_key);
	return e ? &e->value : nullptr;
}

Variant *Dictionary::getptr(const Variant &p_key) {
	DictionaryEntry *e = _p->table.find(p_key);
	return e ? &e->value : nullptr;
}

Variant Dictionary::get_valid(const Variant &p_key) const {
	const Variant *value = getptr(p_key);
	return value ? *value : Variant();
}

Variant Dictionary::get(const Variant &p_key, const Variant &p_default) const {
	const Variant *value = getptr(p_key);
	return value ? *value : p_default;
}

int Dictionary::size() const {
	return int(_p->table.size());
}

bool Dictionary::empty() const {
	return _p->table.size() == 0;
}

bool Dictionary::has(const Variant &p_key) const {
	return _p->table.find(p_key) != nullptr;
}

bool Dictionary::has_all(const Array &p_keys) const {
	for (int i = 0; i < p_keys.size(); i++) {
		if (!has(p_keys[i])) {
			return false;
		}
	}
	return true;
}

bool Dictionary::erase(const Variant &p_key) {
	// p_key may be the entry's own key (the pointer next() returned), and a value's
	// destructor may reach this dictionary: the entry's contents are destroyed only
	// here, once the table has finished erasing it.
	Variant key;
	Variant value;
	return _p->table.erase(p_key, key, value);
}

bool Dictionary::operator==(const Dictionary &p_dictionary) const {
	return _p == p_dictionary._p;
}

void Dictionary::_ref(const Dictionary &p_from) const {
	DictionaryPrivate *fp = p_from._p;
	if (fp == _p) {
		return;
	}
	if (_p) {
		_unref();
	}
	if (fp && fp->refcount.ref()) {
		_p = fp;
	} else {
		_p = memnew(DictionaryPrivate);
	}
}

void Dictionary::clear() {
	// The entries are destroyed after the record is already empty: a destructor that
	// reaches this dictionary finds it cleared, not half-way.
	DictionaryTable old(static_cast<DictionaryTable &&>(_p->table));
}

void Dictionary::_unref() const {
	ERR_FAIL_COND(!_p);
	DictionaryPrivate *p = _p;
	_p = nullptr;
	if (p->refcount.unref()) {
		memdelete(p);
	}
}

uint32_t Dictionary::hash() const {
	return Variant(*this).hash();
}

Dictionary &Dictionary::operator=(const Dictionary &p_dictionary) {
	_ref(p_dictionary);
	return *this;
}

Dictionary Dictionary::duplicate(bool p_deep) const {
	return _duplicate(p_deep, nullptr);
}

Dictionary Dictionary::_duplicate(bool p_deep, const VariantVisit *p_chain) const {
	Dictionary n;
	const DictionaryTable &t = _p->table;
	if (!p_deep) {
		n._p->table.reserve(t.size());
		for (const DictionaryEntry *e = t.first_entry(); e; e = t.next_entry(e)) {
			n[e->key] = e->value;
		}
		return n;
	}
	if (VariantVisit::too_deep(p_chain)) {
		return n;
	}
	VariantVisit visit(id(), &n, p_chain);
	n._p->table.reserve(t.size());
	for (const DictionaryEntry *e = t.first_entry(); e; e = t.next_entry(e)) {
		n[VariantInternal::duplicate_element(e->key, &visit)] = VariantInternal::duplicate_element(e->value, &visit);
	}
	return n;
}

const void *Dictionary::id() const {
	return _p;
}

Dictionary::Dictionary(const Dictionary &p_from) {
	_p = nullptr;
	_ref(p_from);
}

Dictionary::Dictionary() {
	_p = memnew(DictionaryPrivate);
}

Dictionary::~Dictionary() {
	_unref();
}

/* Deep copies of elements (shared by Array and Dictionary) */

Variant VariantInternal::duplicate_element(const Variant &p_v, const VariantVisit *p_chain) {
	switch (p_v.get_type()) {
		case Variant::ARRAY: {
			const Array &a = array(p_v);
			if (const VariantVisit *v = VariantVisit::find_first(p_chain, a.id())) {
				return *static_cast<const Array *>(v->b);
			}
			return a._duplicate(true, p_chain);
		}
		case Variant::DICTIONARY: {
			const Dictionary &d = dictionary(p_v);
			if (const VariantVisit *v = VariantVisit::find_first(p_chain, d.id())) {
				return *static_cast<const Dictionary *>(v->b);
			}
			return d._duplicate(true, p_chain);
		}
		default:
			return p_v;
	}
}
