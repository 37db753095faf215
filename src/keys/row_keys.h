// The rows of a data frame as the keys of a bulk call, one key per row,
// read from the columns where they lie. The R side (rows() in R/rows.R)
// hands over a list of class "corvelle_rows" whose parts are read by the
// names it gives them (so its list is the one place they are laid out):
//   columns   the columns, one per column of the frame: an atomic vector whose
//         element i makes the row's value, or a list whose element i is
//         the value itself (a list column, or a column whose elements the
//         R side made with the column's own `[` method);
//   templates one template per column: for an atomic column, the column's
//         first element as `[` gives it (a length-one vector with the
//         attributes every element of that column gets: a factor's levels
//         and class, a date's class, none for a plain vector); NULL for a
//         list column;
//   size      the number of rows;
//   frame     the data frame itself (for the R side);
//   caches    an environment, made by rows() for this object alone, where the
//         native side keeps what it learnt of the rows (row_keys.cpp says
//         how): the row keys built for storing, so that the same object
//         used again neither builds them again nor compares stored keys it
//         made with identical(), and the rows' codes with a flag set once
//         every row's is known, so that a second walk over the same object
//         (a lookup after a store) does not hash the rows again.
// The object itself is never written: a key that holds it keeps its bytes
// (the environment is written by identity), and a copy of it read back
// from a stream computes its codes afresh. The caches hold only what the
// columns determine: a key that is row i's key, the code every map gives
// it.
// Row i's key is the unnamed list whose element j is column j's value in
// row i: for an atomic column a length-one vector of its type holding
// element i, with the template's attributes; for a list column its
// element i.
//
// When every column is atomic, a row is hashed from the columns in place:
// the bytes the key writer gives the row's key are its values with, between
// them, bytes that are the same in every row (the list's header, each
// value's flags and length, each template's attributes). Those are cut once
// from the bytes of the templates' own row, and each row's values are put
// between them, so the code is the one the map's hasher gives the key
// object itself. With a list column among them (whose values' bytes may
// refer back to symbols written in other columns) each row's key is built
// and hashed as any list key is.
#ifndef CORVELLE_KEYS_ROW_KEYS_H
#define CORVELLE_KEYS_ROW_KEYS_H

#include "host/barrier.h"
#include "host/r_api.h"
#include "keys/byte_buffer.h"
#include "keys/key_identity.h"
#include "keys/key_prefetch.h"
#include "keys/key_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace corvelle {

// Whether x is the R side's rows() object.
bool is_row_collection(SEXP x);

class RowKeys {
public:
    // `rows` passes is_row_collection(); a malformed one is an argument
    // error. ALTREP columns are expanded by R first (an R error there
    // arrives as an RUnwind exception).
    explicit RowKeys(SEXP rows);
    ~RowKeys();
    RowKeys(const RowKeys&) = delete;
    RowKeys& operator=(const RowKeys&) = delete;

    R_xlen_t size() const noexcept { return n_; }
    std::uint64_t hash(R_xlen_t i, const sexp_hash& hasher) const {
        if (*codes_known_ || i < hashed_in_order_) return code_at(i);
        return fresh_hash(i, hasher);
    }
    // identical()'s answer for row i's key and `stored`: told from the
    // columns where the stored key is a plain list of plain values, else
    // by identical() on row i's key, built for it.
    bool same(R_xlen_t i, SEXP stored) const;
    [[gnu::always_inline]] void prefetch_ahead(R_xlen_t i) const noexcept {
        // Strings and list elements lie elsewhere in R's heap.
        const R_xlen_t ahead = i + 2 * kPrefetchStride;
        if (ahead >= n_) return;
        for (const std::size_t j : scattered_) {
            const Column& column = columns_[j];
            prefetch_object(column.values ? VECTOR_ELT(column.vector, ahead)
                                          : static_cast<const SEXP*>(column.data)[ahead]);
        }
    }
    [[gnu::always_inline]] void prefetch_stored(R_xlen_t i, SEXP stored) const noexcept {
        if (stored != VECTOR_ELT(key_cache_, i)) prefetch_object(stored);
    }
    // Writes every row's key, in order, into the slots of `list` from
    // `first` on, each reachable from `list` as soon as it exists; rows
    // equal to an earlier row of the same call get that row's key object.
    // An allocation failure or an interrupt arrives as an RUnwind, the slots
    // written so far kept.
    void keys_into(SEXP list, R_xlen_t first) const;
    // Row i's key (unprotected), built from the columns; R errors arrive
    // as RUnwind exceptions.
    SEXP key(R_xlen_t i) const;

private:
    struct Column {
        SEXP vector;       // the column as handed over
        SEXP model;        // its template, or R NULL for a list column
        int type;          // the column's type
        bool values;       // a list column: element i is the row's value
        bool attributed;   // the template has attributes
        const void* data;  // an atomic column's elements
    };

    std::uint64_t code_at(R_xlen_t i) const noexcept {
        std::uint64_t code;
        std::memcpy(&code, code_cache_ + i, sizeof code);
        return code;
    }
    std::uint64_t fresh_hash(R_xlen_t i, const sexp_hash& hasher) const;
    // Row i's key, built; calls R (allocates), so only inside
    // unwind_protect.
    // With `shared`, a value of the same bits as one an earlier key of this
    // walk holds is that value's object (see ValueSharing in the source).
    struct ValueSharing;
    SEXP build_key(R_xlen_t i, ValueSharing* shared = nullptr) const;
    // The bytes that are the same in every row, cut from the templates'
    // row; false when they cannot be told apart (the row is then hashed
    // from its key object).
    bool cut_constant_bytes();
    std::vector<std::string> template_rows();
    void lay_out_fixed_row();
    void append_value(const Column& column, R_xlen_t i) const;
    // -1 when identical() has to decide, else whether the stored value is
    // row i's value of `column`.
    int same_value(const Column& column, R_xlen_t i, SEXP stored) const;
    // Whether rows i and j have the same key, told from the columns.
    bool same_rows(R_xlen_t i, R_xlen_t j) const;
    // keys_into()'s table of the rows met so far (see the source).
    struct SeenRows;
    void prefetch_seen(const SeenRows& seen, R_xlen_t i) const;
    R_xlen_t earlier_equal_row(SeenRows& seen, R_xlen_t i) const;

    R_xlen_t n_ = 0;
    std::vector<Column> columns_;
    // The caches' list (protected while the object lives) and its parts.
    SEXP caches_ = R_NilValue;
    SEXP key_cache_ = R_NilValue;
    double* code_cache_ = nullptr;
    int* codes_known_ = nullptr;
    // The rows hashed so far in order from the first; all of them once it
    // reaches n_, which the flag then records.
    mutable R_xlen_t hashed_in_order_ = 0;
    // In place with every value of a fixed size: the row's bytes with the
    // constant ones in place, and where each column's value goes.
    bool fixed_ = false;
    mutable std::string fixed_row_;
    // Rows hashed together, their codes' chains interleaved: one chain
    // waits on its multiplications, four keep the core busy.
    static constexpr int kRowsAtOnce = 4;
    mutable std::string fixed_rows_[kRowsAtOnce];
    void put_fixed_values(char* row, R_xlen_t i) const;
    void hash_fixed_rows(R_xlen_t i) const;
    std::vector<std::size_t> value_at_;
    // Columns whose elements are pointers (strings, list elements).
    std::vector<std::size_t> scattered_;
    bool in_place_ = false;
    // In place: the constant bytes before each value and after the last,
    // glue_[j] .. glue_[j + 1] in `glue_bytes_`.
    std::string glue_bytes_;
    std::vector<std::size_t> glue_;
    // Scratch for one row's bytes, one string's bytes, and the writer of
    // a string's bytes.
    mutable std::string row_;
    mutable ByteBuffer text_;
    mutable KeyWriter writer_;
};

}  // namespace corvelle

#endif
