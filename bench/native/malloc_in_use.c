/* Bytes the C allocator has handed out and not taken back: a package's
   native memory, which R's gc() does not see. */
#include <malloc.h>
#include <Rinternals.h>
SEXP bench_malloc_in_use(void) { struct mallinfo2 mi = mallinfo2(); return Rf_ScalarReal((double) mi.uordblks + (double) mi.hblkhd); }
