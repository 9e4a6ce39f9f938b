// Reading CSV back, as a spreadsheet would, in the tests of the report.
#ifndef TAVEX_TESTS_CSV_READ_H
#define TAVEX_TESTS_CSV_READ_H

#include <istream>
#include <string>
#include <utility>
#include <vector>

namespace csv_test {

// The fields of one CSV record (RFC 4180) from in, or false at its end.
// Quoted fields may hold commas, quotes (doubled) and line ends.
inline bool read_record(std::istream &in, std::vector<std::string> &fields)
{
    fields.clear();
    if (in.peek() == std::char_traits<char>::eof())
        return false;
    std::string field;
    bool quoted = false;
    for (int ch = in.get(); ch != std::char_traits<char>::eof(); ch = in.get()) {
        if (quoted && ch == '"' && in.peek() == '"')
            field += static_cast<char>(in.get());
        else if (ch == '"')
            quoted = !quoted;
        else if (!quoted && ch == ',')
            fields.push_back(std::exchange(field, {}));
        else if (!quoted && ch == '\n')
            break;
        else if (quoted || ch != '\r')
            field += static_cast<char>(ch);
    }
    fields.push_back(field);
    return true;
}

} // namespace csv_test

#endif
