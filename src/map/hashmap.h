// The native map: a hash table from R values to R values, plus the two
// retention lists that keep every key and value it points at alive.
#ifndef CORVELLE_MAP_HASHMAP_H
#define CORVELLE_MAP_HASHMAP_H

#include "host/barrier.h"
#include "host/r_api.h"
#include "keys/key_identity.h"
#include "keys/key_sources.h"
#include "map/node_pool.h"
#include "map/retention_list.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace corvelle {

class Hashmap {
public:
    using Table = std::unordered_map<HashedKey, SEXP, cached_hash, same_key,
                                     PoolAllocator<std::pair<const HashedKey, SEXP>>>;

    // An empty map whose retention lists live in `anchor`.
    explicit Hashmap(SEXP anchor);
    // A copy of `source`'s table (same entries, order and bucket count, no
    // key serialized). `anchor` already holds copies of the source's lists.
    Hashmap(const Hashmap& source, SEXP anchor);
    Hashmap(const Hashmap&) = delete;
    Hashmap& operator=(const Hashmap&) = delete;

    // A map read from a serialization. Its `entries` pairs wait in the
    // first slots of the anchor's lists, in their saved order, and are
    // hashed when the map is first used (see MapUse): by that time every
    // map and environment of the stream exists, so keys holding them (even
    // this map itself, or a map that holds this one) hash as they will be
    // looked up. `saved_buckets` (0: none) restores the saved order.
    static std::unique_ptr<Hashmap> restored(SEXP anchor, std::uint64_t entries,
                                             std::size_t saved_buckets);

    // One key. find() gives the stored value, or nullptr when absent (an
    // empty map hashes nothing). insert() retains the pair, then assigns
    // the value (`overwrite`) or stores it only if the key is absent; an
    // existing entry keeps the key object stored first. erase() removes
    // the key's entry, if any, and tells whether there was one.
    SEXP find(SEXP key) const;
    void insert(SEXP key, SEXP value, bool overwrite);
    bool erase(SEXP key);

    // The bulk calls take their keys from a key source (`Keys`): a list
    // (ListKeys), the elements of an atomic vector (ElementKeys), the rows
    // of a data frame (RowKeys) or another map's keys (MapKeys). A source
    // answers the same questions (see key_sources.h), so each walk is
    // written once. set_range() and remove_range() are instantiated for
    // each source at the end of hashmap.cpp; find_each() where it is
    // called (its definition is in hashmap_walk.h).
    //
    // Calls visit(i, value) for every key i of `keys`, in index order,
    // with its stored value or nullptr, as find() gives it. With
    // `values_read`, the visit reads each value found (storing it in a
    // list does), and the value is fetched ahead too.
    template <typename Keys, typename Visit>
    void find_each(const Keys& keys, bool values_read, Visit&& visit) const;

    // Stores key i of `keys` -> values[i] in index order; `values` is at
    // least as long as `keys` (the caller checks). Every key is hashed
    // before the map changes; an element of a vector is made the scalar it
    // stands for only to be retained. Compacts once at the end.
    template <typename Keys>
    void set_range(const Keys& keys, SEXP values, bool overwrite);
    // Removes every key of `keys`, hashed first; compacts once.
    template <typename Keys>
    void remove_range(const Keys& keys);
    // Empties the map, then stores the pairs with the first of repeated
    // keys winning; the keys are hashed before the map is emptied.
    void refill(SEXP keys, SEXP values);

    // Empties the table (bucket count kept) and both retention lists.
    void clear();

    // Builds the inverted map into `target`, a new empty map.
    void invert_into(Hashmap& target, bool stack) const;

    // Rebuilds both retention lists from the live entries when fewer than
    // half of their occupied slots are live. Short of memory for the new
    // lists it leaves them as they are: no R error for lack of memory.
    void compact();

    // A lookup reads a bucket's slot, the node before the bucket's first
    // one (the standard library's table links its nodes in one list and a
    // bucket points at its predecessor), then the nodes of the bucket. When
    // the nodes sit in memory in list order, the predecessor and the first
    // node share a cache line or two, and a walk of the whole table reads
    // memory in order. Inserted nodes are out of that order; once a third
    // of the nodes were inserted since the table was laid out, the
    // table is copied into fresh nodes laid out in its order (iteration
    // order unchanged). Only speed is at stake, so if memory for the copy
    // runs short the table stays as it is.
    void relayout_if_scattered() noexcept;

    // The entries, for walks in iteration order; only the map changes them.
    const Table& entries() const noexcept { return table; }
    std::size_t size() const noexcept { return table.size(); }
    // The handle's anchor, and the retention lists in it (what a clone
    // copies).
    SEXP anchor() const { return key_refs.anchor(); }
    SEXP retained_keys() const { return key_refs.list(); }
    SEXP retained_values() const { return value_refs.list(); }

    // The handle found to hold this map's carrier (see attached_map), once
    // it was checked; a handle's protected value changes only when the
    // finalizer frees the map (see lifecycle.h).
    SEXP confirmed_handle() const noexcept { return confirmed_handle_; }
    void confirm_handle(SEXP handle) noexcept { confirmed_handle_ = handle; }

private:
    // MapUse marks the map in use, and hashes a restored map's entries.
    friend class MapUse;
    // The test-only package reads (and plants) what R cannot see.
    friend struct InspectAccess;

    using Codes = std::vector<std::uint64_t>;

    Hashmap(SEXP anchor, std::uint64_t restored_entries, std::size_t saved_buckets);

    // What a bulk store changed, so that a failure part way can undo it:
    // the entries it inserted, and those it overwrote with their previous
    // values. A store into an empty table records nothing: undoing it
    // empties the table again.
    class StoreJournal {
    public:
        explicit StoreJournal(bool empty_before) : empty_before_(empty_before) {}
        // Room for the next change, taken before the change is made.
        void make_room();
        void inserted(const Table::value_type* entry) noexcept {
            if (!empty_before_) inserted_.push_back(entry);
        }
        void overwritten(const Table::value_type* entry, SEXP previous) noexcept {
            if (!empty_before_) overwritten_.push_back(Overwrite{entry, previous});
        }
        // Whether the table was empty when the store began.
        bool empty_before() const noexcept { return empty_before_; }
        // Calls no R code and allocates nothing.
        void undo(Table& table) noexcept;

    private:
        struct Overwrite {
            const Table::value_type* entry;
            SEXP previous;
        };
        template <typename T>
        static void room_for_one(std::vector<T>& v) {
            if (v.size() == v.capacity()) v.reserve(2 * v.size() + 64);
        }
        bool empty_before_;
        std::vector<const Table::value_type*> inserted_;
        std::vector<Overwrite> overwritten_;
    };

    // A key looked up on its own: its code (`hashed` is false when the
    // table was empty and nothing was hashed) and its node, or nullptr.
    struct Found {
        HashedKey key;
        bool hashed;
        const Table::value_type* node;
    };
    // A key of a bulk walk on its way through walk_each()'s stages.
    struct Probe {
        std::uint64_t hash;
        std::size_t bucket;
        const Table::value_type* node;  // the first with the code, or nullptr
        bool hashed;                    // false: the map was empty
    };

    HashedKey hashed(SEXP key) const { return HashedKey{key, hasher_(key)}; }
    // The codes of every key of `keys`, in index order. Runs before a bulk
    // change touches the map, so a key that cannot be hashed (or an
    // interrupt) leaves the map as it was.
    template <typename Keys>
    Codes hash_all(const Keys& keys) const;

    // The one-key lookup behind find() and insert(). With
    // `values_read`, the caller reads the value found, which is fetched
    // with the stored key.
    Found look_up(SEXP key, bool values_read) const;
    // The first node of `bucket` with the code `hash`, or nullptr.
    const Table::value_type* first_with_code(std::size_t bucket, std::uint64_t hash) const;
    // The node of the key that is_key(stored key) tells, starting from
    // `first`, the bucket's first node with the key's code; nullptr when
    // the key is absent.
    template <typename IsKey>
    const Table::value_type* confirm_node(std::size_t bucket, std::uint64_t hash,
                                          const Table::value_type* first, IsKey&& is_key) const;
    // find_each()'s walk, visit(i, node) getting key i's node or nullptr:
    // keys a few places ahead are fetched and located meanwhile, so the
    // cache misses overlap. Located keys wait in a small ring for their
    // confirmation; the map is in use throughout, so its table cannot
    // change and what the ring points at stays retained by it.
    template <typename Keys, typename Visit>
    void walk_each(const Keys& keys, bool values_read, Visit&& visit) const;

    // Retains the pair and stores it (see insert()), the key hashed already.
    void store(const HashedKey& key, SEXP value, bool overwrite);
    // Removes the entry whose key is the very object `stored.sexp`.
    void erase_stored(HashedKey stored);
    // An entry a bulk removal found: its key, and its value before the
    // removal marked it.
    struct Marked {
        Table::value_type* entry;
        HashedKey key;
        SEXP value;
    };
    // Two of the ways a bulk removal erases what it found and marked (the
    // third, when every entry goes, empties the table): by key, one after
    // the other; or in one pass over the table, every marked entry.
    void erase_found(const std::vector<Marked>& found) noexcept;
    void erase_marked() noexcept;
    // Empties the table, bucket count kept, and returns its nodes' memory;
    // the retention lists stay as they are.
    void empty_table() noexcept;

    // Fills the empty table `target` with the entries of `source` so that
    // it lists them in the same order: see hashmap.cpp.
    static void copy_in_order(const Table& source, Table& target, bool interruptible);
    template <typename Keys>
    void store_all(const Keys& keys, SEXP values, const Codes& codes, bool overwrite);
    // store_all()'s first step: room in both lists (and, for a build, the
    // table) for a batch of `batch` pairs, so that the stores allocate no R
    // memory. Gives the lists' occupied slots before it.
    std::uint64_t make_room_for(std::uint64_t batch);
    // One pair of a bulk store, its key retained already: the value
    // retained, the pair stored, and the change recorded in `journal`.
    [[gnu::always_inline]] void store_recorded(const HashedKey& key, SEXP value, bool overwrite,
                                               StoreJournal& journal);
    // invert_into() when keys sharing a value are stacked into a list.
    void stack_into(Hashmap& target) const;

    // Hashes a restored map's waiting entries into the table; on failure
    // the table is emptied again and the entries keep waiting.
    void hash_restored_entries();

    // While set, the table tells keys apart by address (see same_key); it
    // comes before the table, whose comparison points at it.
    bool keys_by_address_ = false;
    Table table{0, cached_hash{}, same_key{&keys_by_address_}};
    sexp_hash hasher_;
    RetentionList key_refs;
    RetentionList value_refs;
    // Set while an operation runs (see MapUse).
    bool in_use_ = false;
    SEXP confirmed_handle_ = nullptr;
    // A restored map's entries not hashed yet, and its saved bucket count.
    std::uint64_t unhashed_entries_ = 0;
    std::size_t saved_buckets_ = 0;
    // Nodes inserted since the table was last laid out. (A rehash relinks
    // the nodes bucket by bucket, yet of a table laid out in order most
    // stay next to their predecessor: it does not count.)
    std::size_t scattered_ = 0;
};

}  // namespace corvelle

// The bulk walk's templates: callers instantiate find_each() with visits of
// their own, so its definition is seen wherever this header is.
#include "map/hashmap_walk.h"

#endif
