// Fuzz target: any bytes, read as a list of moves with arbitrary names and
// arbitrary int coordinates, are built with nuova_mossa(), stored as the
// list building promises, judged by check() as the step model of the rules
// judges them move by move, and freed.
//
// Input: records one after another, each
//   1 byte        name length n, taken modulo 17 (names longer than the
//                 field come through too)
//   n bytes       name bytes, any value; a NUL among them ends the name
//   4 x 4 bytes   r1, c1, r2, c2, ints in the machine's byte order
// A record cut short by the end of the input is dropped.
#include "rules_model.h"
#include "tavex_moves.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

struct given_move {
    std::string name; // up to its first NUL, as nuova_mossa() reads it
    int coords[4];
};

std::vector<given_move> decode(const uint8_t *data, std::size_t size)
{
    std::vector<given_move> moves;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t len = data[at++] % 17U;
        if (size - at < len + sizeof(given_move::coords))
            break;
        given_move g{};
        const auto *const name = reinterpret_cast<const char *>(data + at);
        g.name.assign(name, strnlen(name, len));
        at += len;
        std::memcpy(g.coords, data + at, sizeof g.coords);
        at += sizeof g.coords;
        moves.push_back(std::move(g));
    }
    return moves;
}

void require(bool holds)
{
    if (!holds)
        __builtin_trap();
}

// What the record must hold for the move it was built from.
void require_stored_as_given(const mossa &m, const given_move &g)
{
    char name[8] = {};
    g.name.copy(name, 7);
    require(std::memcmp(m.name, name, sizeof name) == 0);
    const uint8_t *const stored[4] = {&m.coord_in[0], &m.coord_in[1], &m.coord_fin[0],
                                      &m.coord_fin[1]};
    for (std::size_t i = 0; i < 4; ++i) {
        const int given = g.coords[i];
        require(*stored[i] == (given < 0 ? 0 : given > 255 ? 255 : given));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::vector<given_move> moves = decode(data, size);
    mossa *head = nullptr;
    for (const given_move &g : moves)
        head =
            nuova_mossa(g.name.c_str(), g.coords[0], g.coords[1], g.coords[2], g.coords[3], head);

    // The list reads in reverse of the calls that built it.
    bool all_valid = true;
    auto g = moves.rbegin();
    for (const mossa *m = head; m != nullptr; m = m->next, ++g) {
        require(g != moves.rend());
        require_stored_as_given(*m, *g);
        all_valid = all_valid && model::valid(*m);
    }
    require(g == moves.rend());
    require(check(head) == (all_valid ? 1 : 0));

    libera_lista(head);
    return 0;
}
