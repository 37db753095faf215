#include "map/hashmap.h"

#include "host/barrier.h"
#include "keys/key_prefetch.h"

#include <vector>

namespace corvelle {

Hashmap::Hashmap(SEXP anchor) : key_refs(anchor, 0), value_refs(anchor, 1) {}

Hashmap::Hashmap(const Hashmap& source, SEXP anchor)
    : table(source.table),
      key_refs(anchor, 0, source.key_refs.used()),
      value_refs(anchor, 1, source.value_refs.used()) {}

SEXP Hashmap::find(SEXP key) const {
    if (table.empty()) return nullptr;
    auto found = table.find(hashed(key));
    return found == table.end() ? nullptr : found->second;
}

void Hashmap::assign(const HashedKey& key, SEXP value) {
    auto placed = table.try_emplace(key, value);
    // An existing entry keeps the key object that was stored first.
    if (!placed.second) placed.first->second = value;
}

void Hashmap::assign(SEXP key, SEXP value) { assign(hashed(key), value); }

void Hashmap::insert_if_absent(const HashedKey& key, SEXP value) { table.try_emplace(key, value); }

void Hashmap::insert_if_absent(SEXP key, SEXP value) { insert_if_absent(hashed(key), value); }

void Hashmap::erase(SEXP key) {
    if (table.empty()) return;
    table.erase(hashed(key));
}

void Hashmap::compact() {
    const std::uint64_t live = table.size();
    if (!(live * 2 < key_refs.used())) return;
    // The same length doubling from 16 slots would reach.
    R_xlen_t length = kRetentionInitialSlots;
    while (static_cast<std::uint64_t>(length) < live) length *= 2;
    // Both new lists are filled before either old one is dropped, so every
    // live key and value is reachable at every step.
    SEXP keys = Rf_protect(Rf_allocVector(VECSXP, length));
    SEXP values = Rf_protect(Rf_allocVector(VECSXP, length));
    R_xlen_t i = 0;
    for (const auto& entry : table) {
        SET_VECTOR_ELT(keys, i, entry.first.sexp);
        SET_VECTOR_ELT(values, i, entry.second);
        ++i;
    }
    key_refs.replace(keys, static_cast<std::uint64_t>(i));
    value_refs.replace(values, static_cast<std::uint64_t>(i));
    Rf_unprotect(2);
}

SEXP Hashmap::set_range(SEXP keys, SEXP values, SEXP replace) {
    const R_xlen_t n = XLENGTH(keys);
    const bool overwrite = is_true_scalar(replace);
    for (R_xlen_t i = 0; i < n; ++i) {
        // Retaining a value reads its header: fetched ahead, as the keys are.
        prefetch_keys_ahead(keys, i, n);
        if (i + kPrefetchStride < n) __builtin_prefetch(VECTOR_ELT(values, i + kPrefetchStride));
        SEXP key = VECTOR_ELT(keys, i);
        SEXP value = VECTOR_ELT(values, i);
        retain(key, value);
        if (overwrite) {
            assign(key, value);
        } else {
            insert_if_absent(key, value);
        }
    }
    compact();
    return R_NilValue;
}

void Hashmap::clear() {
    table.clear();
    // No node is in use now, so the pool's blocks can go back.
    table.get_allocator().pool()->release_all();
    key_refs.reset();
    value_refs.reset();
}

void Hashmap::invert_into(Hashmap& target, bool stack) const {
    if (!stack) {
        for (const auto& entry : table) {
            target.retain(entry.second, entry.first.sexp);
            target.insert_if_absent(entry.second, entry.first.sexp);
        }
        return;
    }
    // Groups of keys by value. The groups own native memory, so while they
    // exist every R call that may fail goes through unwind_protect (hashing
    // does so on its own).
    using Groups = std::unordered_map<HashedKey, std::vector<SEXP>, cached_hash, same_key>;
    Groups groups;
    for (const auto& entry : table) {
        groups[target.hashed(entry.second)].push_back(entry.first.sexp);
    }
    for (const auto& group : groups) {
        const std::vector<SEXP>& keys = group.second;
        SEXP value = group.first.sexp;
        SEXP inverted = unwind_protect([&]() {
            SEXP stacked = keys.front();
            if (keys.size() > 1) {
                stacked = Rf_protect(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(keys.size())));
                for (std::size_t i = 0; i < keys.size(); ++i) {
                    SET_VECTOR_ELT(stacked, static_cast<R_xlen_t>(i), keys[i]);
                }
            }
            target.retain(value, stacked);
            if (keys.size() > 1) Rf_unprotect(1);
            return stacked;
        });
        // The group's code is the code of `value`: no second serialization.
        target.insert_if_absent(group.first, inverted);
    }
}

void Hashmap::finalizer(SEXP handle) {
    Hashmap* map = static_cast<Hashmap*>(R_ExternalPtrAddr(handle));
    if (map == nullptr) return;
    // Cleared first, so nothing that runs later (other finalizers at exit)
    // can reach freed memory through this handle: it gets an R error instead.
    R_ClearExternalPtr(handle);
    delete map;
}

}  // namespace corvelle
