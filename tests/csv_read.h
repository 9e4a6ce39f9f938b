// Reading CSV back, as a spreadsheet would, in the tests of the report.
#ifndef TAVEX_TESTS_CSV_READ_H
#define TAVEX_TESTS_CSV_READ_H

#include <istream>
#include <string>
#include <utility>
#include <vector>

namespace csv_test {

// One field as read: its text, and whether it was in double quotes.
struct field {
    std::string text;
    bool quoted = false;
};

// One record as read (RFC 4180): its fields; whether it ended in CR LF
// (not at a bare LF or at the end of the input); whether it was well
// formed: no quote inside a field that is not quoted, nothing between a
// closing quote and the next comma or line end, no CR but before a LF
// outside quotes, no quoted field left open.
struct record {
    std::vector<field> fields;
    bool crlf = false;
    bool well_formed = true;
};

// Skips a UTF-8 byte-order mark at the start of in; whether there was one.
inline bool skip_bom(std::istream &in)
{
    const std::string bom = "\xEF\xBB\xBF";
    std::string start(bom.size(), '\0');
    const std::streampos at = in.tellg();
    if (in.read(start.data(), static_cast<std::streamsize>(start.size())) && start == bom)
        return true;
    in.clear();
    in.seekg(at);
    return false;
}

// The next record of in, or false at its end.
inline bool read_record(std::istream &in, record &r)
{
    r = {};
    if (in.peek() == std::char_traits<char>::eof())
        return false;
    field f;
    bool open = false;   // inside the quotes of f
    bool closed = false; // f's closing quote read
    for (int ch = in.get(); ch != std::char_traits<char>::eof(); ch = in.get()) {
        if (open) {
            if (ch != '"') {
                f.text += static_cast<char>(ch);
            } else if (in.peek() == '"') {
                f.text += static_cast<char>(in.get());
            } else {
                open = false;
                closed = true;
            }
            continue;
        }
        if (ch == ',') {
            r.fields.push_back(std::exchange(f, {}));
            closed = false;
            continue;
        }
        if (ch == '\n' || (ch == '\r' && in.peek() == '\n')) {
            r.crlf = ch == '\r' && in.get() == '\n';
            r.fields.push_back(f);
            return true;
        }
        if (ch == '"' && f.text.empty() && !f.quoted) {
            open = true;
            f.quoted = true;
            continue;
        }
        r.well_formed = r.well_formed && !closed && ch != '"' && ch != '\r';
        f.text += static_cast<char>(ch);
    }
    r.well_formed = r.well_formed && !open;
    r.fields.push_back(f);
    return true;
}

// The fields of the next record of in, or false at its end.
inline bool read_record(std::istream &in, std::vector<std::string> &fields)
{
    record r;
    fields.clear();
    if (!read_record(in, r))
        return false;
    for (field &f : r.fields)
        fields.push_back(std::move(f.text));
    return true;
}

} // namespace csv_test

#endif
