/*
 * wire.h - one move as the grader holds it and hands it to a judge, and
 * the one pair of helpers between such a move and the record mossa. It is
 * plain enough for the judge, which is built without the C or C++ library
 * (see judge_main.cpp): no call leaves this header. These functions can't
 * fail.
 */
#ifndef TAVEX_GRADE_WIRE_H
#define TAVEX_GRADE_WIRE_H

#include "tavex.h"

#include <cstddef>
#include <cstdint>

namespace grade {

/* One move: the fields of the record mossa without its link. The name is
 * the 8 bytes of the record's field as they are, NUL-terminated or not.
 * 12 bytes, no padding. */
struct wire_move {
    char name[8];
    uint8_t from[2]; /* start square: row, column */
    uint8_t to[2];   /* end square: row, column */
};
static_assert(sizeof(wire_move) == 12, "a move crosses the channel in 12 bytes");

/* The move that the record m holds. */
constexpr wire_move wire_of(const mossa &m)
{
    wire_move w{};
    for (std::size_t i = 0; i < sizeof w.name; ++i)
        w.name[i] = m.name[i];
    w.from[0] = m.coord_in[0];
    w.from[1] = m.coord_in[1];
    w.to[0] = m.coord_fin[0];
    w.to[1] = m.coord_fin[1];
    return w;
}

/* Stores the move w into the record *m: its name and squares; the link
 * m->next is left as it is. */
constexpr void store_wire(mossa *const m, const wire_move &w)
{
    for (std::size_t i = 0; i < sizeof w.name; ++i)
        m->name[i] = w.name[i];
    m->coord_in[0] = w.from[0];
    m->coord_in[1] = w.from[1];
    m->coord_fin[0] = w.to[0];
    m->coord_fin[1] = w.to[1];
}

/* Whether two moves are the same, byte for byte. */
constexpr bool same_move(const wire_move &a, const wire_move &b)
{
    for (std::size_t i = 0; i < sizeof a.name; ++i)
        if (a.name[i] != b.name[i])
            return false;
    return a.from[0] == b.from[0] && a.from[1] == b.from[1] && a.to[0] == b.to[0] &&
           a.to[1] == b.to[1];
}

} // namespace grade

#endif /* TAVEX_GRADE_WIRE_H */
