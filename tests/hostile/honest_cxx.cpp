// An honest routine that uses the C++ library: it copies the list into a
// vector, allocates, and throws and catches an exception at the first
// invalid move, judging every record once and in order.
#include "tavex.h"

#include <stdexcept>
#include <string>
#include <vector>

uint8_t check(const mossa *head)
{
    std::vector<const mossa *> moves;
    for (const mossa *m = head; m != nullptr; m = m->next)
        moves.push_back(m);
    std::vector<std::string> caught;
    for (const mossa *m : moves) {
        if (is_valid_move(m) != 0 || !caught.empty())
            continue;
        try {
            throw std::runtime_error(std::string(m->name, sizeof m->name));
        } catch (const std::runtime_error &e) {
            caught.emplace_back(e.what());
        }
    }
    return caught.empty() ? 1 : 0;
}
