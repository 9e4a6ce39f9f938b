#ifndef TAVEX_GRADE_ARCHIVE_H
#define TAVEX_GRADE_ARCHIVE_H
#include "tree.h"
namespace grade {
bool is_archive_name(std::string_view path);
struct archive_contents {
    std::vector<tree_entry> entries;
    std::string damage;
};
bool read_archive(const std::string &path, const tree_caps &caps, uint64_t *run_bytes,
                  archive_contents *out, std::string *error);
} // namespace grade
#endif
