#include "core/dictionary.h"

#include "core/list.h"
#include "core/ordered_hash_map.h"
#include "core/variant_internal.h"

// About one entry per bucket (not the default eight): a lookup, and above all a
// miss, then compares one or two keys instead of walking a chain of eight. The
// order of a Dictionary is the map's insertion list, which this does not change.
typedef OrderedHashMap<Variant, Variant, VariantHasher, VariantComparator, 3, 1> VariantMap;

class DictionaryPrivate {
public:
	SharedRecordCount refcount;
	VariantMap variant_map;

	// Read-only view, so iteration and lookups use the const elements.
	const VariantMap &cmap() const { return variant_map; }
};

void Dictionary::get_key_list(List<Variant, DefaultAllocator> *p_keys) const {
	for (VariantMap::ConstElement E = _p->cmap().front(); E; E = E.next()) {
		p_keys->push_back(E.key());
	}
}

const Variant *Dictionary::next(const Variant *p_key) const {
	if (p_key == nullptr) {
		VariantMap::ConstElement E = _p->cmap().front();
		return E ? &E.key() : nullptr;
	}
	VariantMap::ConstElement E = _p->cmap().find(*p_key);
	if (E && E.next()) {
		return &E.next().key();
	}
	return nullptr;
}

Array Dictionary::keys() const {
	Array varr;
	if (_p->variant_map.empty()) {
		return varr;
	}
	varr.resize(size());
	int i = 0;
	for (VariantMap::ConstElement E = _p->cmap().front(); E; E = E.next()) {
		varr[i++] = E.key();
	}
	return varr;
}

Array Dictionary::values() const {
	Array varr;
	if (_p->variant_map.empty()) {
		return varr;
	}
	varr.resize(size());
	int i = 0;
	for (VariantMap::ConstElement E = _p->cmap().front(); E; E = E.next()) {
		varr[i++] = E.get();
	}
	return varr;
}

Variant &Dictionary::operator[](const Variant &p_key) {
	return _p->variant_map[p_key];
}

const Variant &Dictionary::operator[](const Variant &p_key) const {
	static const Variant missing;
	const Variant *value = getptr(p_key);
	return value ? *value : missing;
}

const Variant *Dictionary::getptr(const Variant &p_key) const {
	VariantMap::ConstElement E = _p->cmap().find(p_key);
	return E ? &E.get() : nullptr;
}

Variant *Dictionary::getptr(const Variant &p_key) {
	VariantMap::Element E = _p->variant_map.find(p_key);
	return E ? &E.value() : nullptr;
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
	return _p->variant_map.size();
}

bool Dictionary::empty() const {
	return _p->variant_map.empty();
}

bool Dictionary::has(const Variant &p_key) const {
	return _p->variant_map.has(p_key);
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
	VariantMap::Element E = _p->variant_map.find(p_key);
	if (!E) {
		return false;
	}
	// p_key may be the entry's own key (the pointer next() returned), and a value's
	// destructor may reach this dictionary: hold the entry's contents until the map
	// has finished erasing it.
	Variant key = E.key();
	Variant value = E.value();
	_p->variant_map.erase(E);
	return true;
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
	_p->variant_map.clear();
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
	if (!p_deep) {
		for (VariantMap::ConstElement E = _p->cmap().front(); E; E = E.next()) {
			n[E.key()] = E.get();
		}
		return n;
	}
	if (VariantVisit::too_deep(p_chain)) {
		return n;
	}
	VariantVisit visit(id(), &n, p_chain);
	for (VariantMap::ConstElement E = _p->cmap().front(); E; E = E.next()) {
		n[VariantInternal::duplicate_element(E.key(), &visit)] = VariantInternal::duplicate_element(E.get(), &visit);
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
