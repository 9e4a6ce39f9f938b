/*
 * build_log.cpp - the compiler's messages as a student can use them. See
 * build_log.h.
 */
#include "build_log.h"

#include "language.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <regex>

namespace grade {

std::string replace_all(std::string text, const std::string_view from, const std::string_view to)
{
    if (from.empty())
        return text;
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

namespace {

/* Whether c ends a path in a message: a space, a quote, a colon, a
 * bracket. */
bool ends_path(const char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == ':' || c == '\'' || c == '`' || c == '"' ||
           c == '(' || c == ')' || c == ',';
}

/* Every path that starts with dir + '/', named by its last part only. */
std::string last_parts_under(std::string text, const std::string &dir)
{
    if (dir.empty())
        return text;
    const std::string lead = dir + "/";
    for (std::size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at)) {
        std::size_t end = at + lead.size();
        while (end < text.size() && !ends_path(text[end]))
            ++end;
        const std::string path = text.substr(at, end - at);
        text.replace(at, end - at, path.substr(path.rfind('/') + 1));
    }
    return text;
}

/* The lines of text, without their ends. */
std::vector<std::string_view> lines_of(const std::string_view text)
{
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

/* Whether a line is a diagnostic of its own, an error or a warning (a
 * note belongs to the one before it). */
bool is_diagnostic(const std::string_view line)
{
    return line.find(": error:") != std::string_view::npos ||
           line.find(": fatal error:") != std::string_view::npos ||
           line.find(": warning:") != std::string_view::npos ||
           line.find("undefined reference to") != std::string_view::npos ||
           line.find("multiple definition of") != std::string_view::npos;
}

/* Whether a line sets the scene of the diagnostic after it. */
bool is_scene(const std::string_view line)
{
    return line.find(": In function") != std::string_view::npos ||
           line.find(": In member function") != std::string_view::npos ||
           line.find(": In instantiation of") != std::string_view::npos ||
           line.find(": At global scope:") != std::string_view::npos ||
           line.find(": in function") != std::string_view::npos ||
           line.starts_with("In file included from ") || line.starts_with("                 from ");
}

/* Whether a line ends what the compiler said: the driver's own summary. */
bool is_summary(const std::string_view line)
{
    return line.starts_with("collect2:") || line.ends_with(" generated.") ||
           line.starts_with("compilation terminated.");
}

/* A C++ name as the source spells it, from its mangled form; the mangled
 * form when it cannot be read. */
std::string demangled(const std::string &name)
{
    int status = 0;
    const std::unique_ptr<char, void (*)(void *)> text(
        abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
    return status == 0 && text ? std::string(text.get()) : name;
}

} // namespace

std::string without_machine_paths(std::string log, const log_places &places)
{
    static const std::regex judge_library(
        R"((\S*/)?libtavex_judge\.a(\([^)]*\))?(:judge_main\.cpp)?)");
    static const std::regex judge_source(R"(([^\s:'`]*/)?judge_main\.cpp(\.o)?(:[0-9]+)?)");
    static const std::regex linker(R"(/usr/bin/ld(\.gold|\.bfd|\.lld)?\b)");
    static const std::regex system_header(R"(/usr/(\S*?/)?include/([^\s:'`,()]+))");
    static const std::regex system_file(R"(/usr/(\S*/)?([^/\s:'`,()]+))");
    static const std::regex scratch_copy(R"(\broutine\.(c|cpp|o)\b)");
    /* The judge named in the language of the messages; "$" is literal. */
    const std::string judge = replace_all(tr("the judge"), "$", "$$");
    log = std::regex_replace(log, judge_library, judge);
    log = std::regex_replace(log, judge_source, judge);
    log = replace_all(std::move(log), places.data_dir + "/include/", "");
    log = last_parts_under(std::move(log), places.data_dir);
    log = last_parts_under(std::move(log), places.scratch);
    log = std::regex_replace(log, linker, "ld");
    log = std::regex_replace(log, system_header, "$2");
    log = std::regex_replace(log, system_file, "$2");
    log = std::regex_replace(log, scratch_copy, places.source);
    /* gold names the object, then the source it came from, and the GNU
     * linker the judge's library member, then its source: each pair is
     * one name now. */
    const std::string judge_words = tr("the judge");
    log = replace_all(std::move(log), judge_words + ":" + judge_words + ":", judge_words + ":");
    return replace_all(std::move(log), places.source + ":" + places.source + ":",
                       places.source + ":");
}

std::string first_diagnostic(const std::string_view log)
{
    const std::vector<std::string_view> lines = lines_of(log);
    const auto first = std::find_if(lines.begin(), lines.end(), is_diagnostic);
    if (first == lines.end())
        return "";
    auto start = first;
    while (start != lines.begin() && is_scene(*(start - 1)))
        --start;
    auto end = first + 1;
    while (end != lines.end() && !is_diagnostic(*end) && !is_scene(*end) && !is_summary(*end))
        ++end;
    std::string text;
    for (auto at = start; at != end; ++at) {
        text.append(*at);
        text += '\n';
    }
    return text;
}

std::string link_failure_words(const std::string_view log, const std::vector<std::string> &checks)
{
    const bool no_check = log.find("undefined reference to 'check'") != std::string_view::npos ||
                          log.find("undefined reference to `check'") != std::string_view::npos;
    if (no_check) {
        for (const std::string &name : checks)
            if (name == "check")
                return tr("check() is static, so the judge cannot call it: remove static");
        for (const std::string &name : checks)
            if (name.starts_with("_Z5checkP4move") || name.starts_with("_Z5checkP5mossa"))
                return tr("check(mossa *) is defined, but the judge calls check(const mossa *): "
                          "give its parameter the type const mossa *, as tavex.h declares it");
        if (!checks.empty())
            return fill(tr("no function `check(const mossa *)` is defined: {} is, which the judge "
                           "cannot call (the parameter must be const mossa *, as tavex.h declares "
                           "it)"),
                        {demangled(checks.front())});
        return tr("no function `check(const mossa *)` is defined");
    }
    if (log.find("multiple definition of") != std::string_view::npos &&
        log.find("is_valid_move") != std::string_view::npos)
        return tr("your routine defines is_valid_move(), which the judge already provides: "
                  "remove it, and call the judge's");
    return "";
}

} // namespace grade
