// Marks a map as in use for the length of one operation. R code can run in
// the middle of an operation (a finalizer during an allocation, an event
// handler during an interrupt check); if it uses the same map, it gets an
// R error and changes nothing, so the operation never sees the map change
// under it. Every R call inside an operation that may raise an R error goes
// through unwind_protect(), so the destructor always runs.
#ifndef CORVELLE_MAP_MAP_USE_H
#define CORVELLE_MAP_MAP_USE_H

#include "host/barrier.h"
#include "map/hashmap.h"

namespace corvelle {

class MapUse {
public:
    explicit MapUse(Hashmap& map) : map_(map) {
        if (map.in_use_) {
            throw Error(ErrorKind::in_use,
                        "this hashmap is in use by an operation that has not finished");
        }
        map.in_use_ = true;
        if (map.unhashed_entries_ != 0) {
            try {
                map.hash_restored_entries();
            } catch (...) {
                map.in_use_ = false;
                throw;
            }
        }
    }
    ~MapUse() { map_.in_use_ = false; }
    MapUse(const MapUse&) = delete;
    MapUse& operator=(const MapUse&) = delete;

    Hashmap& map() const noexcept { return map_; }

private:
    Hashmap& map_;
};

}  // namespace corvelle

#endif
