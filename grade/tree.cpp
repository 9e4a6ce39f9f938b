/*
 * tree.cpp - which files of a tree are sources and headers. See tree.h.
 * These functions can't fail.
 */
#include "tree.h"

namespace grade {

namespace {

/* The extension of name: from its last '.', which is not its first
 * character; "" for none. */
std::string_view extension_of(const std::string_view name)
{
    const std::size_t slash = name.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view() : base.substr(dot);
}

} // namespace

std::optional<language> source_language(const std::string_view name)
{
    const std::string_view ext = extension_of(name);
    if (ext == ".c")
        return language::c;
    for (const std::string_view cxx : {".cc", ".cp", ".cxx", ".cpp", ".CPP", ".c++", ".C"})
        if (ext == cxx)
            return language::cxx;
    return std::nullopt;
}

bool bytes_wanted(const std::string_view name)
{
    const std::string_view ext = extension_of(name);
    return source_language(name) || ext == ".h" || ext == ".hpp";
}

} // namespace grade
