/*
 * layout.cpp - the run's lists laid out in a sealed memory file, shared by
 * every judge of the run.
 */
#include "layout.h"

#include "channel.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>

namespace grade {

namespace {

/* Records written at a time. */
constexpr std::size_t chunk_records = std::size_t{1} << 16;

/* Writes size bytes of buf at offset of fd whole. Returns false with
 * errno set when it cannot. */
bool write_at(const int fd, const unsigned char *buf, std::size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = pwrite(fd, buf, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buf += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

} // namespace

case_layout::~case_layout()
{
    if (fd >= 0)
        close(fd);
}

std::string make_layout(const std::span<const grade_case> cases, case_layout *const out)
{
    std::uint64_t records = 0;
    for (const grade_case &c : cases)
        records += c.moves.size();
    const int fd = memfd_create("tavex-layout", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return std::string("memfd_create: ") + std::strerror(errno);
    const auto fail = [fd](const char *const what) {
        std::string why = std::string(what) + ": " + std::strerror(errno);
        close(fd);
        return why;
    };
    if (ftruncate(fd, static_cast<off_t>(records * sizeof(mossa))) != 0)
        return fail("ftruncate");
    /* Every record as the judge builds one for a case sent with its
     * moves: its bytes zero but the move's, its link to the next record
     * of its list as it will lie at layout_base, the last one's null. */
    std::vector<mossa> chunk(chunk_records);
    std::vector<std::uint64_t> first;
    first.reserve(cases.size());
    std::uint64_t at = 0;    /* the layout's record of the next move */
    std::size_t filled = 0;  /* records of chunk filled */
    std::uint64_t start = 0; /* the layout's record of chunk[0] */
    for (const grade_case &c : cases) {
        first.push_back(at);
        std::size_t move = 0;
        for (const uint32_t length : c.lengths) {
            for (uint32_t i = 0; i < length; ++i, ++move, ++at) {
                mossa &r = chunk[filled];
                std::memset(&r, 0, sizeof r);
                store_wire(&r, c.moves[move]);
                /* Where the next record lies in a judge; never followed here. */
                const std::uintptr_t next = layout_base + (at + 1) * sizeof(mossa);
                r.next = i + 1 < length
                             ? reinterpret_cast<mossa *>(next) // NOLINT(performance-no-int-to-ptr)
                             : nullptr;
                if (++filled == chunk.size()) {
                    if (!write_at(fd, reinterpret_cast<const unsigned char *>(chunk.data()),
                                  filled * sizeof(mossa),
                                  static_cast<off_t>(start * sizeof(mossa))))
                        return fail("pwrite");
                    start += filled;
                    filled = 0;
                }
            }
        }
    }
    if (!write_at(fd, reinterpret_cast<const unsigned char *>(chunk.data()), filled * sizeof(mossa),
                  static_cast<off_t>(start * sizeof(mossa))))
        return fail("pwrite");
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        return fail("F_ADD_SEALS");
    out->fd = fd;
    out->of = cases;
    out->first = std::move(first);
    out->records = records;
    return "";
}

int layout_for_judge(const case_layout *const layout)
{
    if (layout == nullptr || layout->fd < 0)
        return -1;
    const std::string path = "/proc/self/fd/" + std::to_string(layout->fd);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd >= 0 ? fd : fcntl(layout->fd, F_DUPFD_CLOEXEC, 0);
}

std::uint32_t placed_at(const case_layout *const layout, const grade_case &c)
{
    const std::less<const grade_case *> before;
    if (layout == nullptr || layout->fd < 0 || layout->of.empty() ||
        before(&c, layout->of.data()) || !before(&c, layout->of.data() + layout->of.size()))
        return 0;
    const std::uint64_t first = layout->first[static_cast<std::size_t>(&c - layout->of.data())];
    return first < std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(first + 1)
                                                             : 0;
}

} // namespace grade
