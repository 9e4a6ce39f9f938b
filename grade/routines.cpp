/*
 * routines.cpp - finding the routines to grade.
 */
#include "routines.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace grade {

namespace fs = std::filesystem;

std::optional<language> source_language(const std::string &path)
{
    const std::string ext = fs::path(path).extension().string();
    if (ext == ".c")
        return language::c;
    if (ext == ".cc" || ext == ".cpp" || ext == ".cxx" || ext == ".C")
        return language::cxx;
    return std::nullopt;
}

bool find_routines(const std::vector<std::string> &args, std::vector<routine> *found,
                   std::string *error)
{
    for (const std::string &arg : args) {
        std::error_code ec;
        const fs::file_status st = fs::status(arg, ec);
        if (ec || !fs::exists(st)) {
            *error = arg + ": no such file or directory";
            return false;
        }
        if (fs::is_directory(st)) {
            std::vector<std::string> under;
            for (auto it = fs::recursive_directory_iterator(arg, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
                const std::string p = it->path().string();
                if (it->is_regular_file(ec) && source_language(p))
                    under.push_back(p);
            }
            if (ec) {
                *error = arg + ": cannot read the directory: " + ec.message();
                return false;
            }
            std::sort(under.begin(), under.end());
            for (const std::string &p : under)
                found->push_back({p, *source_language(p)});
            continue;
        }
        const std::optional<language> lang = source_language(arg);
        if (!fs::is_regular_file(st) || !lang) {
            *error = arg + ": not a C (.c) or C++ (.cc, .cpp, .cxx, .C) source file";
            return false;
        }
        found->push_back({arg, *lang});
    }
    return true;
}

} // namespace grade
