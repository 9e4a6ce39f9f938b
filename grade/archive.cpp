#include "archive.h"
namespace grade {
bool is_archive_name(std::string_view) { return false; }
bool read_archive(const std::string &, const tree_caps &, uint64_t *, archive_contents *,
                  std::string *error)
{
    *error = "stub";
    return false;
}
} // namespace grade
