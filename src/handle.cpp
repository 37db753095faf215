#include "handle.h"

#include "host/barrier.h"
#include "host/describe.h"

#include <string>

namespace corvelle {

SEXP handle_anchor(SEXP handle) { return carrier_anchor(R_ExternalPtrProtected(handle)); }

void attach_map(SEXP handle, std::unique_ptr<Hashmap> map) {
    map->confirm_handle(handle);
    R_SetExternalPtrAddr(handle, map.release());
}

Hashmap* attached_map(SEXP handle) noexcept {
    Hashmap* map = static_cast<Hashmap*>(R_ExternalPtrAddr(handle));
    // Only this file and the attaching below give a handle an address.
    if (map != nullptr) return map->confirmed_handle() == handle ? map : nullptr;
    // A map read from a stream waits in its carrier until R has put the
    // carrier into the handle it names; before that, and for any other
    // external pointer the stream named (another package's, one that holds
    // something else), no address is set, so nothing else ever sees one.
    if (R_ExternalPtrTag(handle) != handle_tag()) return nullptr;
    SEXP held = R_ExternalPtrProtected(handle);
    if (!is_carrier(held) || carrier_handle(held) != handle) return nullptr;
    map = waiting_map(held);
    if (map == nullptr) return nullptr;
    map->confirm_handle(handle);
    R_SetExternalPtrAddr(handle, map);
    return map;
}

void* pointer_identity(SEXP pointer) noexcept {
    if (R_ExternalPtrTag(pointer) == handle_tag()) {
        if (Hashmap* map = attached_map(pointer)) return map;
    }
    return R_ExternalPtrAddr(pointer);
}

namespace {

// The string "corvelle_hashset", made at load time. R keeps one string
// object per text, so a set's class is this very object.
SEXP set_class_name = nullptr;

// Classes are compared by address, with no R call and no string
// comparison: a handle's class vector is one string long.
bool is_set_handle(SEXP handle) {
    SEXP classes = Rf_getAttrib(handle, R_ClassSymbol);
    if (TYPEOF(classes) != STRSXP) return false;
    for (R_xlen_t i = 0; i < XLENGTH(classes); ++i) {
        if (STRING_ELT(classes, i) == set_class_name) return true;
    }
    return false;
}

[[noreturn]] void refuse_map_as_set() {
    throw Error(ErrorKind::argument,
                "`s` must be a hashset, not a hashmap: a map takes the hashmap_*() verbs "
                "(hashmap_set(), hashmap_get(), hashmap_has(), ...)");
}

// A handle of ours, of a map or a set, or the error for what the argument is.
Hashmap& live_map(SEXP handle, const char* wanted) {
    if (TYPEOF(handle) != EXTPTRSXP) {
        // A shared map's calls come this way, and are answered by R code
        // (entry_points.h): its message is made without calling R.
        if (is_object(handle) && Rf_inherits(handle, "corvelle_shared_map")) {
            throw Error(ErrorKind::argument,
                        std::string(wanted) + " in this process, not a shared map");
        }
        throw Error(ErrorKind::argument, std::string(wanted) + ", not " + describe_type(handle));
    }
    if (R_ExternalPtrTag(handle) != handle_tag()) {
        throw Error(ErrorKind::argument,
                    std::string(wanted) + ", not an external pointer of another kind");
    }
    if (Hashmap* map = attached_map(handle)) return *map;
    SEXP held = R_ExternalPtrProtected(handle);
    if (held == freed_marker()) {
        // R is exiting, or the handle was reached from R code run when it
        // had become unreachable (another object's finalizer).
        throw Error(ErrorKind::unusable, "this hashmap has been freed: its finalizer has run");
    }
    if (held == R_NilValue) {
        throw Error(ErrorKind::unusable,
                    "this hashmap could not be restored: what was read holds no map");
    }
    if (is_carrier(held)) {
        if (TYPEOF(carrier_anchor(held)) == STRSXP) {
            throw Error(ErrorKind::unusable, R_CHAR(STRING_ELT(carrier_anchor(held), 0)));
        }
        throw Error(
            ErrorKind::unusable,
            "this hashmap could not be restored: its saved state does not belong to its handle");
    }
    if (TYPEOF(held) == INTSXP && XLENGTH(held) == 0) {
        throw Error(ErrorKind::unusable,
                    "this hashmap was saved with serialization version 2, or read where Corvelle "
                    "is not installed, so its entries were not saved: save it again with version 3 "
                    "(the default), for example saveRDS(m, path)");
    }
    // Anything else came from a stream that put some other object where
    // the carrier belongs.
    throw Error(
        ErrorKind::unusable,
        "this hashmap could not be restored: its saved state does not belong to its handle");
}

}  // namespace

void init_handle_symbols() {
    if (set_class_name != nullptr) return;
    set_class_name = Rf_mkChar("corvelle_hashset");
    R_PreserveObject(set_class_name);
}

Hashmap& checked_map(SEXP handle) {
    // list(set), from a set verb: a plain list of one element. Any other
    // list is what a map verb was given.
    if (TYPEOF(handle) == VECSXP && XLENGTH(handle) == 1 && !has_any_attribute(handle)) {
        SEXP set = VECTOR_ELT(handle, 0);
        if (TYPEOF(set) == EXTPTRSXP && R_ExternalPtrTag(set) == handle_tag() &&
            !is_set_handle(set)) {
            refuse_map_as_set();
        }
        return live_map(set, "`s` must be a hashset");
    }
    return live_map(handle, "`m` must be a hashmap");
}

Hashmap& checked_single_key_map(SEXP handle) {
    // A map's handle holds one attribute, its class: the test reads it
    // without calling R.
    if (TYPEOF(handle) == EXTPTRSXP && is_set_handle(handle)) {
        throw Error(ErrorKind::argument,
                    "`m` must be a hashmap, not a hashset: a set takes the hashset_*() verbs "
                    "(hashset_add(), hashset_has(), hashset_remove(), ...)");
    }
    return checked_map(handle);
}

}  // namespace corvelle
