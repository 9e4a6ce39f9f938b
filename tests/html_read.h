// Reading a page of the class overview back, in the tests that read it as
// written and as a browser leaves it.
#ifndef TAVEX_TESTS_HTML_READ_H
#define TAVEX_TESTS_HTML_READ_H

#include <cstddef>
#include <regex>
#include <string>
#include <vector>

namespace html_read {

// The values of attribute name of every element of page whose class
// attribute is cls, in order.
inline std::vector<std::string> attributes(const std::string &page, const std::string &cls,
                                           const std::string &name)
{
    std::vector<std::string> values;
    const std::regex tag("<[a-z]+ class=\"" + cls + "\"[^>]*>");
    const std::regex attribute(" " + name + "=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), tag);
         it != std::sregex_iterator(); ++it) {
        const std::string element = it->str();
        std::smatch m;
        if (std::regex_search(element, m, attribute))
            values.push_back(m[1]);
    }
    return values;
}

// The part of page from the section with id to its end; "" when it has
// none.
inline std::string section(const std::string &page, const std::string &id)
{
    const std::size_t from = page.find("<section id=\"" + id + "\"");
    if (from == std::string::npos)
        return "";
    return page.substr(from, page.find("</section>", from) - from);
}

} // namespace html_read

#endif // TAVEX_TESTS_HTML_READ_H
