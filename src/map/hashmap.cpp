#include "map/hashmap.h"

#include "host/barrier.h"
#include "keys/key_prefetch.h"
#include "keys/row_keys.h"
#include "map/entry_lists.h"
#include "map/map_keys.h"
#include "map/table_prefetch.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace corvelle {

Hashmap::Hashmap(SEXP anchor) : key_refs(anchor, 0), value_refs(anchor, 1) {}

Hashmap::Hashmap(SEXP anchor, std::uint64_t restored_entries, std::size_t saved_buckets)
    : key_refs(anchor, 0, restored_entries),
      value_refs(anchor, 1, restored_entries),
      unhashed_entries_(restored_entries),
      saved_buckets_(saved_buckets) {}

std::unique_ptr<Hashmap> Hashmap::restored(SEXP anchor, std::uint64_t entries,
                                           std::size_t saved_buckets) {
    return std::unique_ptr<Hashmap>(new Hashmap(anchor, entries, saved_buckets));
}

Hashmap::Hashmap(const Hashmap& source, SEXP anchor)
    : key_refs(anchor, 0, source.key_refs.used()), value_refs(anchor, 1, source.value_refs.used()) {
    copy_in_order(source.table, table, true);
}

// The standard leaves a table's iteration order to the library, and a copy
// constructor need not keep it (libc++'s does not). What both standard
// libraries we build with do is link a new node at the head of its bucket,
// or at the head of the whole list when its bucket is empty, and keep each
// bucket's nodes together. Filled with the same bucket count (so no rehash
// on the way) from the last entry to the first, each entry then lands just
// before the ones that followed it in the source: the copy lists the
// source's order. The tests hold every copy to that order, at many sizes.
// Nodes come from the target's own pool one after the other, so they lie
// next to each other in memory (in the list's reverse order, which serves a
// walk or a bucket's lookup as well).
// A copy for a clone checks for a user interrupt between steps of
// kPollKeys entries, outside the span of the copy of distinct keys (R code
// an interrupt check runs may use other maps, which must compare keys in
// full); a relayout, which must not fail, does not check.
void Hashmap::copy_in_order(const Table& source, Table& target, bool interruptible) {
    std::vector<const Table::value_type*> entries;
    entries.reserve(source.size());
    for (const auto& entry : source) entries.push_back(&entry);
    target.max_load_factor(source.max_load_factor());
    target.rehash(source.bucket_count());
    auto entry = entries.rbegin();
    while (entry != entries.rend()) {
        if (interruptible && entry != entries.rbegin()) check_interrupt();
        const DistinctKeysCopy distinct(target.key_eq());
        for (R_xlen_t step = 0; step < kPollKeys && entry != entries.rend(); ++step, ++entry) {
            target.emplace((*entry)->first, (*entry)->second);
        }
    }
}

template <typename Keys>
Hashmap::Codes Hashmap::hash_all(const Keys& source) const {
    const R_xlen_t n = source.size();
    Codes codes(static_cast<std::size_t>(n));
    for (R_xlen_t i = 0; i < n; ++i) {
        if (i % kPollKeys == kPollKeys - 1) check_interrupt();
        source.prefetch_ahead(i);
        codes[static_cast<std::size_t>(i)] = source.hash(i, hasher_);
    }
    return codes;
}

const Hashmap::Table::value_type* Hashmap::first_with_code(std::size_t bucket,
                                                           std::uint64_t hash) const {
    for (auto node = table.begin(bucket); node != table.end(bucket); ++node) {
        if (node->first.hash == hash) return &*node;
    }
    return nullptr;
}

// One key: nothing to overlap with, so no step asks ahead for the bucket;
// the parts of the key, and of the stored key identical() will compare it
// with, are asked for all at once.
Hashmap::Found Hashmap::look_up(SEXP key, bool values_read) const {
    prefetch_key_tree(key);
    if (table.empty()) return Found{HashedKey{key, 0}, false, nullptr};
    const HashedKey probe = hashed(key);
    const std::size_t bucket = table.bucket(probe);
    const Table::value_type* first = first_with_code(bucket, probe.hash);
    if (first != nullptr) {
        // identical() reads the stored key, and the caller may read the
        // value's header (binding or listing it does): both are fetched
        // now, to arrive while other work goes on.
        if (first->first.sexp != key) __builtin_prefetch(first->first.sexp);
        if (values_read) __builtin_prefetch(first->second);
        if (first->first.sexp != key) prefetch_key_tree(first->first.sexp);
    }
    const Table::value_type* node = confirm_node(
        bucket, probe.hash, first, [key](SEXP stored) { return sexp_eq()(key, stored); });
    return Found{probe, true, node};
}

SEXP Hashmap::find(SEXP key) const {
    const Found found = look_up(key, true);
    return found.node != nullptr ? found.node->second : nullptr;
}

void Hashmap::insert(SEXP key, SEXP value, bool overwrite) {
    const Found found = look_up(key, false);
    if (found.node == nullptr) {
        // An empty table asks for no code; a store into it needs one.
        store(found.hashed ? found.key : hashed(key), value, overwrite);
        return;
    }
    // Present: the node is at hand, so the table is not searched again.
    // Retaining may run R code (a collection's finalizers), which cannot
    // change this map while it is in use: the node stays.
    key_refs.append(key);
    value_refs.append(value);
    if (overwrite) const_cast<Table::value_type*>(found.node)->second = value;
}

bool Hashmap::erase(SEXP key) {
    if (table.empty()) return false;
    prefetch_key_tree(key);
    // One walk of the bucket finds the entry (same_key asks identical()
    // only of keys with the same code) and unlinks it. An R error in
    // identical() arrives as an exception before anything is unlinked,
    // which the table passes on unchanged.
    return table.erase(hashed(key)) != 0;
}

void Hashmap::store(const HashedKey& key, SEXP value, bool overwrite) {
    // Retained only now that nothing can fail before it enters the table
    // but memory for a node.
    key_refs.append(key.sexp);
    value_refs.append(value);
    auto placed = table.try_emplace(key, value);
    if (placed.second) {
        ++scattered_;
    } else if (overwrite) {
        // An existing entry keeps the key object that was stored first.
        placed.first->second = value;
    }
}

void Hashmap::relayout_if_scattered() noexcept {
    // A small table is read from the cache whatever its layout.
    constexpr std::size_t kMinNodes = 1024;
    if (scattered_ < kMinNodes || scattered_ * 3 < table.size()) return;
    try {
        // A copy allocates its nodes from a pool of its own, next to each
        // other in list order; the old nodes go with the old pool.
        Table laid_out(0, cached_hash{}, same_key{&keys_by_address_});
        copy_in_order(table, laid_out, false);
        table.swap(laid_out);
        scattered_ = 0;
    } catch (const std::bad_alloc&) {
    }
}

namespace {

// A new list, or nullptr when R has no memory for it: the allocation's R
// error is caught before any handler of the caller's sees it.
SEXP list_or_null(R_xlen_t length) {
    SEXP list = nullptr;
    if (!finishes_without_r_error([&list, length]() { list = Rf_allocVector(VECSXP, length); })) {
        return nullptr;
    }
    return list;
}

}  // namespace

// Runs once a call's change is made, so it checks for no interrupt: an
// interrupt then would report a call that took effect as one that failed.
void Hashmap::compact() {
    const std::uint64_t live = table.size();
    if (!(live * 2 < key_refs.used())) return;
    const R_xlen_t length = retention_length_for(live);
    // Compacting only saves memory, and it runs after the call's change is
    // made: memory short for the new lists is no failure of the call. The
    // stale slots stay until a later call compacts.
    // Both new lists are filled before either old one is dropped, so every
    // live key and value is reachable at every step.
    SEXP keys = list_or_null(length);
    if (keys == nullptr) return;
    Rf_protect(keys);
    SEXP values = list_or_null(length);
    if (values == nullptr) {
        Rf_unprotect(1);
        return;
    }
    Rf_protect(values);
    copy_entries(*this, keys, values);
    key_refs.replace(keys, live);
    value_refs.replace(values, live);
    Rf_unprotect(2);
}

std::uint64_t Hashmap::make_room_for(std::uint64_t batch) {
    // A batch at least as large as the map builds it (a smaller one may be
    // mostly present already). A build leaves room for the keys then stored
    // one by one: the table half full, as growing by doubling leaves it on
    // average, so they do not rehash it at once; both lists with room for
    // half as many entries again, so they do not double the lists at once.
    // Doubling a list of a million slots allocates 16 MB, which in a large
    // heap makes R run a full collection there and then. The lists get less
    // room than the buckets: a slot costs 8 bytes in each of the two.
    const bool build = batch >= table.size();
    const std::uint64_t entries = table.size() + batch;
    const std::uint64_t slots = build ? entries + entries / 2 : 0;
    // Room for every pair first: the stores allocate no R memory. Both
    // lists have the same number of occupied slots.
    const std::uint64_t used = key_refs.used();
    const std::uint64_t more = std::max(batch, slots > used ? slots - used : 0);
    // Each large allocation may make R collect, which takes long in a
    // large heap and checks for nothing: a user interrupt, or a time limit
    // passed meanwhile, is acted on before and after each. Until the stores
    // begin, the map has only gained room.
    check_interrupt_now();
    key_refs.reserve_more(more, true);
    check_interrupt_now();
    value_refs.reserve_more(more, true);
    check_interrupt_now();
    // Buckets for every key at once: growing step by step would rehash the
    // table several times over, and leave its nodes linked in an order far
    // from the one they lie in.
    if (build) {
        table.reserve(static_cast<std::size_t>(2 * entries));
        check_interrupt_now();
    }
    return used;
}

inline void Hashmap::store_recorded(const HashedKey& key, SEXP value, bool overwrite,
                                    StoreJournal& journal) {
    journal.make_room();
    value_refs.append(value);
    auto placed = table.try_emplace(key, value);
    if (placed.second) {
        // Nodes stored into an empty table, with its buckets made
        // beforehand, come from the pool one after the other and each is
        // linked in front of the one before: list order is memory order
        // reversed, which a lookup reads as well.
        if (!journal.empty_before()) ++scattered_;
        journal.inserted(&*placed.first);
    } else if (overwrite) {
        journal.overwritten(&*placed.first, placed.first->second);
        placed.first->second = value;
    }
}

// Three jobs, each its own piece: the room (make_room_for), what is asked
// for ahead of each store (StoreStaging), and the record that undoes the
// stores on a failure (StoreJournal, filled by store_recorded).
template <typename Keys>
void Hashmap::store_all(const Keys& keys, SEXP values, const Codes& codes, bool overwrite) {
    const R_xlen_t n = keys.size();
    const std::uint64_t batch = static_cast<std::uint64_t>(n);
    const std::uint64_t used = make_room_for(batch);
    // From here on the map changes, and a failure (memory for a node,
    // identical() failing on a key of equal code, an interrupt) undoes
    // what this call did before it reaches R.
    const bool empty_before = table.empty();
    // An empty table uses no node: the pool starts afresh, so the nodes
    // below come one after the other, not from what earlier removals freed.
    if (empty_before) table.get_allocator().pool()->release_all();
    StoreJournal journal(empty_before);
    const std::size_t scattered = scattered_;
    try {
        // Every key is retained before the first store, so the loop below
        // reads the key objects the map keeps: the list's own, or the
        // scalars made here of a vector's elements, straight into their
        // slots (no list of them all in between). Within the try, so that
        // whatever fails from here on gives up both lists' new slots.
        key_refs.append_filled(batch,
                               [&keys](SEXP list, R_xlen_t first) { keys.keys_into(list, first); });
        const SEXP retained = key_refs.list();
        const R_xlen_t first = static_cast<R_xlen_t>(used);
        StoreStaging staging(table, codes, retained, first, values, n);
        for (R_xlen_t i = 0; i < n; ++i) {
            if (i % kPollKeys == kPollKeys - 1) check_interrupt();
            staging.ahead_of(table, i);
            const HashedKey key{VECTOR_ELT(retained, first + i),
                                codes[static_cast<std::size_t>(i)]};
            store_recorded(key, VECTOR_ELT(values, i), overwrite, journal);
        }
    } catch (...) {
        journal.undo(table);
        key_refs.truncate(used);
        value_refs.truncate(used);
        scattered_ = scattered;
        throw;
    }
    compact();
    relayout_if_scattered();
}

void Hashmap::StoreJournal::make_room() {
    if (empty_before_) return;
    room_for_one(inserted_);
    room_for_one(overwritten_);
}

void Hashmap::StoreJournal::undo(Table& table) noexcept {
    if (empty_before_) {
        table.clear();
        table.get_allocator().pool()->release_all();
        return;
    }
    // Overwrites last first, back to the values before the call; then the
    // inserted entries go (a key inserted and then overwritten by the same
    // call has its first value back before it goes). Entries are found
    // again by their address: no identical(), which is R code and could
    // fail here.
    for (auto change = overwritten_.rbegin(); change != overwritten_.rend(); ++change) {
        const_cast<Table::value_type*>(change->entry)->second = change->previous;
    }
    const DistinctKeysCopy by_address(table.key_eq());
    for (const Table::value_type* entry : inserted_) {
        const auto found = table.find(entry->first);
        if (found != table.end()) table.erase(found);
    }
}

template <typename Keys>
void Hashmap::set_range(const Keys& keys, SEXP values, bool overwrite) {
    const Codes codes = hash_all(keys);
    store_all(keys, values, codes, overwrite);
}

template void Hashmap::set_range(const ListKeys&, SEXP, bool);
template void Hashmap::set_range(const ElementKeys&, SEXP, bool);
template void Hashmap::set_range(const RowKeys&, SEXP, bool);
template void Hashmap::set_range(const MapKeys&, SEXP, bool);

namespace {

// What a removal writes into the value of each entry it found, so that one
// pass over the table can tell them. No R value has this address.
const char removal_mark_byte = 0;
SEXP removal_mark() noexcept {
    return reinterpret_cast<SEXP>(const_cast<char*>(&removal_mark_byte));
}

}  // namespace

template <typename Keys>
void Hashmap::remove_range(const Keys& keys) {
    if (!table.empty()) {
        // Every entry to remove is found, and marked, before the first goes:
        // a failing hash or identical() (or an interrupt) puts the values
        // back and leaves the map as it was. A key given twice is found
        // twice; the later record holds the mark, so putting back in
        // reverse order ends with the value.
        // Room for as many records as the table has entries, unless fewer
        // keys are given: growing a record of a million entries by
        // doubling would copy it over and again.
        std::vector<Marked> found;
        found.reserve(std::min(static_cast<std::size_t>(keys.size()), table.size()));
        std::size_t distinct = 0;
        const SEXP mark = removal_mark();
        try {
            walk_each(keys, false,
                      [&found, &distinct, mark](R_xlen_t, const Table::value_type* node) {
                          if (node == nullptr) return;
                          auto* entry = const_cast<Table::value_type*>(node);
                          found.push_back(Marked{entry, entry->first, entry->second});
                          if (entry->second != mark) ++distinct;
                          entry->second = mark;
                      });
        } catch (...) {
            for (auto record = found.rbegin(); record != found.rend(); ++record) {
                record->entry->second = record->value;
            }
            throw;
        }
        // Past here nothing runs R code or fails. Erasing an entry by its
        // key reads its bucket's slot, the node before it and its
        // successor, all at random places; a pass over the table in its
        // order finds most of those in the cache, the node before being the
        // one it just passed. The pass reads every node: measured on tables
        // of 1e5 and 1e6 entries, it pays once about three in five go, so it
        // runs from two in three.
        if (distinct == table.size()) {
            // Every entry goes: emptied at once, with no bucket to fix after
            // each node.
            empty_table();
        } else if (3 * distinct >= 2 * table.size()) {
            erase_marked();
        } else {
            erase_found(found);
        }
    }
    compact();
}

template void Hashmap::remove_range(const ListKeys&);
template void Hashmap::remove_range(const ElementKeys&);
template void Hashmap::remove_range(const RowKeys&);
template void Hashmap::remove_range(const MapKeys&);

void Hashmap::erase_found(const std::vector<Marked>& found) noexcept {
    // Erasing a key reads its bucket's slot, the node the slot points at,
    // and the key's own node: each asked for ahead, as the lookups do, the
    // bucket computed when its slot is asked for. Erasing never moves the
    // bucket array. An entry found twice is erased at its first record; the
    // second erases nothing, by the key the record copied, and its node,
    // freed by then, is only prefetched. The same goes for a node a slot
    // read ahead points at.
    const BucketPrefetch ahead(table);
    const std::size_t count = found.size();
    constexpr std::size_t kAhead = 2 * kPrefetchStride;
    std::size_t buckets[kAhead + 1];
    for (std::size_t j = 0; j < count + kAhead; ++j) {
        if (j < count) {
            buckets[j % (kAhead + 1)] = table.bucket(found[j].key);
            ahead.slot(buckets[j % (kAhead + 1)]);
        }
        if (j >= kPrefetchStride && j - kPrefetchStride < count) {
            ahead.predecessor(buckets[(j - kPrefetchStride) % (kAhead + 1)]);
            __builtin_prefetch(found[j - kPrefetchStride].entry);
        }
        if (j >= kAhead) erase_stored(found[j - kAhead].key);
    }
}

void Hashmap::erase_marked() noexcept {
    const SEXP mark = removal_mark();
    // Erasing a node reads its bucket's slot: a scout some nodes ahead asks
    // for the slots of the marked nodes it passes. Erasing leaves every
    // other node where it is, so the scout stays valid.
    const BucketPrefetch ahead(table);
    constexpr int kScoutAhead = 4 * kPrefetchStride;
    auto scout = table.cbegin();
    const auto scout_on = [this, &scout, &ahead, mark]() {
        if (scout->second == mark) ahead.slot(table.bucket(scout->first));
        ++scout;
    };
    for (int k = 0; k < kScoutAhead && scout != table.cend(); ++k) scout_on();
    for (auto entry = table.cbegin(); entry != table.cend();) {
        if (scout != table.cend()) scout_on();
        if (entry->second == mark) {
            entry = table.erase(entry);
        } else {
            ++entry;
        }
    }
}

void Hashmap::erase_stored(HashedKey stored) {
    // Stored keys are distinct objects: the address tells the entry.
    const DistinctKeysCopy by_address(table.key_eq());
    table.erase(stored);
}

void Hashmap::refill(SEXP keys, SEXP values) {
    const Codes codes = hash_all(ListKeys(keys));
    const R_xlen_t n = XLENGTH(keys);
    const std::uint64_t batch = static_cast<std::uint64_t>(n);
    // The new contents are built beside the old ones, which stay whole
    // until nothing can fail: a failure (memory, identical() on repeated
    // codes, an interrupt) leaves the map as it was. The room left is a
    // build's (see store_all).
    const R_xlen_t length = retention_length_for(batch + batch / 2);
    // Each allocation may make R collect (see store_all): interrupts are
    // acted on between them.
    check_interrupt_now();
    SEXP new_keys = Rf_protect(alloc_vector(VECSXP, length));
    check_interrupt_now();
    SEXP new_values = Rf_protect(alloc_vector(VECSXP, length));
    check_interrupt_now();
    Table fresh;
    fresh.max_load_factor(table.max_load_factor());
    fresh.reserve(static_cast<std::size_t>(2 * batch));
    check_interrupt_now();
    R_xlen_t kept = 0;
    for (R_xlen_t i = 0; i < n; ++i) {
        if (i % kPollKeys == kPollKeys - 1) check_interrupt();
        prefetch_keys_ahead(keys, i, n);
        SEXP key = VECTOR_ELT(keys, i);
        SEXP value = VECTOR_ELT(values, i);
        // The first of repeated keys wins.
        if (fresh.try_emplace(HashedKey{key, codes[static_cast<std::size_t>(i)]}, value).second) {
            SET_VECTOR_ELT(new_keys, kept, key);
            SET_VECTOR_ELT(new_values, kept, value);
            ++kept;
        }
    }
    // The old nodes go with `fresh`, and their pool with them.
    table.swap(fresh);
    key_refs.replace(new_keys, static_cast<std::uint64_t>(kept));
    value_refs.replace(new_values, static_cast<std::uint64_t>(kept));
    Rf_unprotect(2);
    // Built into reserved buckets from a pool of its own, the table lies as
    // a build into an empty one does (see store_all): nothing to lay out.
    scattered_ = 0;
}

void Hashmap::empty_table() noexcept {
    table.clear();
    // No node is in use now, so the pool's blocks can go back.
    table.get_allocator().pool()->release_all();
    scattered_ = 0;
}

void Hashmap::clear() {
    // The new lists exist before anything is dropped: an allocation failure
    // leaves the map as it was.
    SEXP keys = Rf_protect(alloc_vector(VECSXP, kRetentionInitialSlots));
    SEXP values = Rf_protect(alloc_vector(VECSXP, kRetentionInitialSlots));
    empty_table();
    key_refs.replace(keys, 0);
    value_refs.replace(values, 0);
    Rf_unprotect(2);
}

void Hashmap::invert_into(Hashmap& target, bool stack) const {
    if (stack) {
        stack_into(target);
    } else {
        R_xlen_t walked = 0;
        for (const auto& entry : table) {
            if (++walked % kPollKeys == 0) check_interrupt();
            target.store(target.hashed(entry.second), entry.first.sexp, false);
        }
    }
    target.relayout_if_scattered();
}

void Hashmap::stack_into(Hashmap& target) const {
    R_xlen_t walked = 0;
    // Groups of keys by value. The groups own native memory; every R call
    // that may fail while they exist raises a C++ exception instead (see
    // unwind_protect), so they are always freed.
    using Groups = std::unordered_map<HashedKey, std::vector<SEXP>, cached_hash, same_key>;
    Groups groups;
    for (const auto& entry : table) {
        if (++walked % kPollKeys == 0) check_interrupt();
        groups[target.hashed(entry.second)].push_back(entry.first.sexp);
    }
    for (const auto& group : groups) {
        const std::vector<SEXP>& keys = group.second;
        SEXP stacked = keys.front();
        if (keys.size() > 1) {
            stacked = Rf_protect(alloc_vector(VECSXP, static_cast<R_xlen_t>(keys.size())));
            for (std::size_t i = 0; i < keys.size(); ++i) {
                SET_VECTOR_ELT(stacked, static_cast<R_xlen_t>(i), keys[i]);
            }
        }
        // The group's code is the code of its value: no second hashing.
        target.store(group.first, stacked, false);
        if (keys.size() > 1) Rf_unprotect(1);
    }
}

namespace {

void warn_merged_entries(R_xlen_t merged) {
    const std::string count = std::to_string(merged);
    const std::string message =
        count + (merged == 1 ? " entry" : " entries") +
        " of this restored hashmap had a key that this session takes for another entry's key "
        "(one text in two encodings, which the session that saved it told apart): merged, "
        "each key keeping the key and value of its entry listed last when the map was saved";
    warn_classed("merged_keys", message.c_str());
}

}  // namespace

void Hashmap::hash_restored_entries() {
    const R_xlen_t n = static_cast<R_xlen_t>(unhashed_entries_);
    SEXP keys = key_refs.list();
    SEXP values = value_refs.list();
    // Entries saved as two keys that are one here: text in the encoding of
    // the saving session's locale, which R re-encodes as it reads it.
    R_xlen_t merged = 0;
    try {
        // Filled last to first into the saved number of buckets, the table
        // lists the entries in the saved order (see copy_in_order), with
        // their nodes next to each other in memory.
        if (saved_buckets_ > 0) {
            table.rehash(saved_buckets_);
        } else {
            table.reserve(static_cast<std::size_t>(n));
        }
        const std::size_t buckets = table.bucket_count();
        for (R_xlen_t i = n - 1; i >= 0; --i) {
            if (i % kPollKeys == 0) check_interrupt();
            const HashedKey key = hashed(VECTOR_ELT(keys, i));
            if (!table.try_emplace(key, VECTOR_ELT(values, i)).second) ++merged;
        }
        // A table that grew on the way (more entries than the saved bucket
        // count holds) links its nodes far from the order they lie in.
        scattered_ = table.bucket_count() == buckets ? 0 : table.size();
    } catch (...) {
        table.clear();
        scattered_ = 0;
        throw;
    }
    unhashed_entries_ = 0;
    relayout_if_scattered();
    // Said once the map is whole, since the warning runs R code (and may
    // be an error, under options(warn = 2)).
    if (merged > 0) warn_merged_entries(merged);
}

}  // namespace corvelle
