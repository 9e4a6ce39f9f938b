/*
 * language.cpp - Italian or English, chosen from the environment or by
 * --lang, through GNU gettext. See language.h.
 */
#include "language.h"

#include <libintl.h>

#include <clocale>
#include <cstdlib>

namespace grade {

namespace {

constexpr const char *domain = "tavex-grade";

} // namespace

std::optional<ui_language> language_named(const std::string_view name)
{
    if (name == "it")
        return ui_language::it;
    if (name == "en")
        return ui_language::en;
    return std::nullopt;
}

ui_language language_of_environment(const char *(*const get)(const char *name))
{
    for (const char *const variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *const value = get(variable);
        if (value == nullptr || *value == '\0')
            continue;
        const std::string_view v(value);
        const std::string_view first = v.substr(0, v.find(':'));
        return first.starts_with("it") &&
                       (first.size() == 2 || first[2] == '_' || first[2] == '.' || first[2] == '@')
                   ? ui_language::it
                   : ui_language::en;
    }
    return ui_language::en;
}

bool use_language(const ui_language lang, const std::string &data_dir)
{
    /* gettext reads LANGUAGE in any locale but "C"; C.UTF-8 is always
     * there, and is "C" for everything else the grader does. Numbers stay
     * the C locale's: LC_NUMERIC is never set. */
    const bool utf8 = std::setlocale(LC_MESSAGES, "C.UTF-8") != nullptr &&
                      std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    (void)setenv("LANGUAGE", lang == ui_language::it ? "it" : "en", 1);
    const bool bound = bindtextdomain(domain, (data_dir + "/locale").c_str()) != nullptr &&
                       bind_textdomain_codeset(domain, "UTF-8") != nullptr;
    return utf8 && bound;
}

const char *tr(const char *const english) { return dgettext(domain, english); }

const char *trn(const char *const singular, const char *const plural, const unsigned long count)
{
    return dngettext(domain, singular, plural, count);
}

std::string fill(const std::string_view pattern, const std::initializer_list<std::string_view> args)
{
    std::string out;
    out.reserve(pattern.size() + 32);
    const auto *next = args.begin();
    for (std::size_t at = 0; at < pattern.size();) {
        const std::size_t hole = pattern.find("{}", at);
        if (hole == std::string_view::npos || next == args.end()) {
            out.append(pattern.substr(at));
            break;
        }
        out.append(pattern.substr(at, hole - at));
        out.append(*next++);
        at = hole + 2;
    }
    return out;
}

} // namespace grade
