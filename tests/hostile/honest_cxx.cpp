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
    std::vector<std::string> invalid;
    for (const mossa *m : moves) {
        try {
            if (is_valid_move(m) == 0)
                throw std::runtime_error(std::string(m->name, sizeof m->name));
        } catch (const std::runtime_error &e) {
            invalid.emplace_back(e.what());
        }
    }
    return invalid.empty() ? 1 : 0;
}
