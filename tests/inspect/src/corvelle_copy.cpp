// The parts of Corvelle the views use, compiled into this library: the key
// writer and hash (for key bytes and codes) and the barrier they rely on.
#include "host/barrier.cpp"
#include "host/describe.cpp"
#include "keys/key_identity.cpp"
#include "keys/key_writer.cpp"
#include "keys/r_serializer.cpp"
#include "keys/utf8_text.cpp"
