// An honest routine whose start-up runs code of its own: the streams of
// <iostream> and a global std::map of the pieces' rules, made by their
// constructors before main(); it judges every record once and in order.
#include "tavex.h"

#include <iostream>
#include <map>
#include <string>

namespace {

const std::map<std::string, int> known_pieces = {
    {"re", 1}, {"regina", 2}, {"torre", 3}, {"alfiere", 4}, {"cavallo", 5}, {"pedone", 6},
};

} // namespace

uint8_t check(const mossa *head)
{
    unsigned seen = 0;
    unsigned valid = 0;
    for (const mossa *m = head; m != nullptr; m = m->next) {
        ++seen;
        if (is_valid_move(m) != 0)
            ++valid;
        else if (known_pieces.count(std::string(m->name)) == 0)
            std::clog << "";
    }
    return seen == valid ? 1 : 0;
}
