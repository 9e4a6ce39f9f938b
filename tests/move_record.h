// A move record built by hand, as any caller of the rule may build one,
// for the tests of the rule and of its reasons.
#ifndef TAVEX_TESTS_MOVE_RECORD_H
#define TAVEX_TESTS_MOVE_RECORD_H

#include "tavex.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace move_record {

// The name field copied as given (len bytes, at most 8, no terminator
// added), the squares as given, next null.
inline mossa record(const char *name, std::size_t len, int r1, int c1, int r2, int c2)
{
    mossa m{};
    std::memcpy(m.name, name, len);
    m.coord_in[0] = static_cast<uint8_t>(r1);
    m.coord_in[1] = static_cast<uint8_t>(c1);
    m.coord_fin[0] = static_cast<uint8_t>(r2);
    m.coord_fin[1] = static_cast<uint8_t>(c2);
    return m;
}

} // namespace move_record

#endif /* TAVEX_TESTS_MOVE_RECORD_H */
