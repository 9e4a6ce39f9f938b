/*
 * archive.cpp - reading a zip or a tar, plain or gzipped, in memory into
 * the entries of a tree. See archive.h.
 *
 * What libarchive needs, and why it is used as it is here:
 *  - Names. A zip entry flagged UTF-8 is converted by libarchive from UTF-8
 *    to the charset of the current locale, and in the C locale every name
 *    with a character beyond ASCII fails: the entry comes with no name at
 *    all (the zip reader's hdrcharset option changes only the charset of
 *    names not flagged, never the one they are converted to). So the read
 *    runs with LC_CTYPE set to C.UTF-8 for this thread alone (uselocale),
 *    which makes that conversion UTF-8 to UTF-8; a tar's names (and a zip's
 *    not flagged) come as the raw bytes, which are made valid UTF-8 here.
 *    A name flagged UTF-8 that is not still comes with none: it is listed
 *    as "[entry N, its name unreadable]".
 *  - Caps. Skipping an entry of a gzipped tar decompresses it, in one call
 *    that nothing bounds (1 GiB of zeros: about 2 s); so in a gzipped
 *    archive every entry is read through in blocks, and what is unpacked
 *    is the position in the decompressed stream (archive_filter_bytes),
 *    headers and skipped entries included. The read callback also stops
 *    the stream once that position is over the cap, so that no single call
 *    into libarchive (a chain of headers, say) runs on past it. A zip is
 *    read through its central directory, whose sizes are definitive:
 *    skipping an entry is a seek that unpacks nothing, and what is unpacked
 *    is what is read. A zip that claims more entries than the cap is read
 *    in a stream instead, entry by entry, so that libarchive does not take
 *    in a central directory of any size first; so is a zip cut short before
 *    its central directory, so that the entries before the cut are read.
 *  - A zip's names. Read by its central directory, libarchive reads one
 *    entry per local header, named as that header names it, and drops
 *    without a word every other record of the directory that points at
 *    the same header (a thousand names on one entry's bytes show as one).
 *    So the directory is read here too, record by record with each local
 *    header it points at, and every record that libarchive does not show
 *    under its own name is listed, not read, with why: it overlaps
 *    another entry, or its local header names it otherwise.
 *  - Formats: zip and tar (ustar, pax, GNU), with only the gzip filter,
 *    built in (no external program): anything else is refused.
 */
#include "archive.h"

#include "language.h"
#include "limit_table.h"

#include <archive.h> // NOLINT(readability-duplicate-include): libarchive's
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace grade {

namespace {

/* The longest name kept, Linux's PATH_MAX: a tree unpacked holds no
 * longer one. */
/* The bytes read from the archive's file at a time. */
constexpr std::size_t file_block = 65536;
constexpr std::string_view replacement = "\xEF\xBF\xBD"; /* U+FFFD in UTF-8 */

/* The length of the well-formed UTF-8 sequence at the start of s (never
 * empty), or 0 when it is ill-formed: overlong forms, surrogates and code
 * points above U+10FFFF are. This function can't fail. */
std::size_t utf8_length(const std::string_view s)
{
    const auto lead = static_cast<unsigned char>(s[0]);
    if (lead < 0x80)
        return 1;
    std::size_t tail = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        tail = 1;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        tail = 2;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        tail = 3;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i <= tail; ++i) {
        if (i >= s.size())
            return 0;
        const auto next = static_cast<unsigned char>(s[i]);
        if (next < low || next > high)
            return 0;
        low = 0x80;
        high = 0xbf;
    }
    return tail + 1;
}

/* s as valid UTF-8, each ill-formed byte a U+FFFD; with one_line, each
 * control character a space too. Allocation failure throws std::bad_alloc;
 * nothing else can fail. */
std::string valid_utf8(const std::string_view s, const bool one_line)
{
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t n = utf8_length(s.substr(i));
        if (n == 0) {
            out.append(replacement);
            ++i;
            continue;
        }
        const auto c = static_cast<unsigned char>(s[i]);
        if (one_line && n == 1 && (c < 0x20 || c == 0x7f))
            out.push_back(' ');
        else
            out.append(s.substr(i, n));
        i += n;
    }
    return out;
}

/* The longest start of the valid UTF-8 text s of at most n bytes that ends
 * on a character. This function can't fail. */
std::string_view utf8_prefix(const std::string_view s, std::size_t n)
{
    if (s.size() <= n)
        return s;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xc0U) == 0x80)
        --n;
    return s.substr(0, n);
}

/* A cap in words: "1 MiB", "512 MiB", or bytes. Allocation failure throws
 * std::bad_alloc; nothing else can fail. */
std::string bytes_text(const uint64_t n)
{
    if (n % mib == 0)
        return std::to_string(n / mib) + " MiB";
    return std::to_string(n) + " bytes";
}

/* libarchive's last error on a, on one line. Allocation failure throws
 * std::bad_alloc; nothing else can fail. */
std::string error_of(archive *const a)
{
    const char *const s = archive_error_string(a);
    return s == nullptr ? std::string(tr("unknown error")) : valid_utf8(s, true);
}

/* The kind of an entry, and for what is not a file or a folder, why it is
 * not read, in the words of the directory walk. This function can't
 * fail. */
entry_kind kind_of(archive_entry *const e, const char **const problem)
{
    *problem = "";
    if (archive_entry_hardlink(e) != nullptr) {
        *problem = tr("a hard link, not followed");
        return entry_kind::other;
    }
    switch (archive_entry_filetype(e)) {
    case AE_IFREG:
        return entry_kind::file;
    case AE_IFDIR:
        return entry_kind::folder;
    case AE_IFLNK:
        *problem = tr("a symbolic link, not followed");
        break;
    case AE_IFCHR:
    case AE_IFBLK:
        *problem = tr("a device, not read");
        break;
    case AE_IFIFO:
        *problem = tr("a FIFO, not read");
        break;
    case AE_IFSOCK:
        *problem = tr("a socket, not read");
        break;
    default:
        *problem = tr("not a regular file, not read");
        break;
    }
    return entry_kind::other;
}

/* LC_CTYPE of C.UTF-8 for the calling thread while it lives, the thread's
 * own locale again after. Where C.UTF-8 is missing, the locale is left as
 * it is (names beyond ASCII of a zip are then unreadable in the C
 * locale). */
class utf8_ctype {
  public:
    utf8_ctype()
    {
        for (const char *const name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            loc_ = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
            if (loc_ != static_cast<locale_t>(nullptr)) {
                old_ = uselocale(loc_);
                return;
            }
        }
    }
    ~utf8_ctype()
    {
        if (loc_ != static_cast<locale_t>(nullptr)) {
            uselocale(old_);
            freelocale(loc_);
        }
    }
    utf8_ctype(const utf8_ctype &) = delete;
    utf8_ctype &operator=(const utf8_ctype &) = delete;
    utf8_ctype(utf8_ctype &&) = delete;
    utf8_ctype &operator=(utf8_ctype &&) = delete;

  private:
    locale_t loc_ = static_cast<locale_t>(nullptr);
    locale_t old_ = static_cast<locale_t>(nullptr);
};

/* The archive's file as libarchive reads it, through the callbacks
 * below. */
struct source {
    int fd = -1;
    uint64_t size = 0;
    uint64_t cap = 0;   /* caps.archive_bytes */
    bool over = false;  /* the stream was stopped, unpacked past cap */
    int read_errno = 0; /* of a failed read of the file */
    std::array<char, file_block> buf{};
};

la_ssize_t read_block(archive *const a, void *const data, const void **const buf)
{
    source &s = *static_cast<source *>(data);
    /* With a filter, filter 0's position is the decompressed stream's. */
    if (archive_filter_count(a) > 1 && archive_filter_bytes(a, 0) > 0 &&
        static_cast<uint64_t>(archive_filter_bytes(a, 0)) > s.cap) {
        s.over = true;
        archive_set_error(a, -1, "unpacks past the cap");
        return -1;
    }
    for (;;) {
        const ssize_t n = read(s.fd, s.buf.data(), s.buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            s.read_errno = errno;
            archive_set_error(a, errno, "%s", std::strerror(errno));
            return -1;
        }
        *buf = s.buf.data();
        return n;
    }
}

la_int64_t skip_bytes(archive *const /*a*/, void *const data, const la_int64_t request)
{
    const source &s = *static_cast<source *>(data);
    const off_t at = lseek(s.fd, 0, SEEK_CUR);
    if (at < 0 || request <= 0 || static_cast<uint64_t>(at) >= s.size)
        return 0;
    const auto to = static_cast<off_t>(
        std::min<uint64_t>(static_cast<uint64_t>(at) + static_cast<uint64_t>(request), s.size));
    if (lseek(s.fd, to, SEEK_SET) < 0)
        return 0;
    return to - at;
}

la_int64_t seek_to(archive *const /*a*/, void *const data, const la_int64_t offset,
                   const int whence)
{
    const source &s = *static_cast<source *>(data);
    const off_t at = lseek(s.fd, offset, whence);
    return at < 0 ? ARCHIVE_FATAL : at;
}

/* Reads n bytes at offset of fd into buf. Returns false when they cannot
 * all be read. */
bool read_at(const int fd, char *const buf, const std::size_t n, const uint64_t offset)
{
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = pread(fd, buf + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

uint64_t little_endian(const char *const p, const std::size_t n)
{
    uint64_t v = 0;
    for (std::size_t i = n; i > 0; --i)
        v = v << 8U | static_cast<unsigned char>(p[i - 1]);
    return v;
}

/* What the end of a zip's central directory says: how many entries the
 * directory holds, and where it lies in the file. */
struct zip_end {
    uint64_t entries = 0;
    uint64_t offset = 0; /* of the directory's first record */
    uint64_t size = 0;   /* of the directory, in bytes */
};

/* The end of central directory record of the zip at fd (of size bytes),
 * its zip64 record's figures when it has one; none when no record is found
 * (no zip, or one cut short). */
std::optional<zip_end> find_zip_end(const int fd, const uint64_t size)
{
    constexpr std::size_t eocd = 22;
    constexpr std::size_t locator = 20;
    constexpr std::size_t zip64_eocd = 56;
    const std::size_t tail =
        static_cast<std::size_t>(std::min<uint64_t>(size, eocd + 65535 + locator));
    if (tail < eocd)
        return std::nullopt;
    std::string buf(tail, '\0');
    if (!read_at(fd, buf.data(), tail, size - tail))
        return std::nullopt;
    for (std::size_t i = tail - eocd + 1; i-- > 0;) {
        const char *const p = buf.data() + i;
        if (std::memcmp(p, "PK\5\6", 4) != 0 || i + eocd + little_endian(p + 20, 2) > tail)
            continue;
        /* One disk, all its entries on it: what libarchive reads too. */
        if (little_endian(p + 4, 2) != 0 || little_endian(p + 6, 2) != 0 ||
            little_endian(p + 8, 2) != little_endian(p + 10, 2))
            continue;
        const zip_end end{little_endian(p + 10, 2), little_endian(p + 16, 4),
                          little_endian(p + 12, 4)};
        if (end.entries != 0xffff && end.offset != 0xffffffff && end.size != 0xffffffff)
            return end;
        if (i < locator || std::memcmp(p - locator, "PK\6\7", 4) != 0)
            return end;
        std::array<char, zip64_eocd> rec{};
        if (!read_at(fd, rec.data(), rec.size(), little_endian(p - locator + 8, 8)) ||
            std::memcmp(rec.data(), "PK\6\6", 4) != 0)
            return end;
        return zip_end{little_endian(rec.data() + 32, 8), little_endian(rec.data() + 48, 8),
                       little_endian(rec.data() + 40, 8)};
    }
    return std::nullopt;
}

/* The CRC-32 of bytes, as a zip computes it. This function can't fail. */
uint32_t crc32_of(const std::string_view bytes)
{
    uint32_t crc = 0xffffffffU;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1U) != 0 ? (crc >> 1U) ^ 0xedb88320U : crc >> 1U;
    }
    return ~crc;
}

/* The field of id in a zip's extra fields, or none. This function can't
 * fail. */
std::optional<std::string_view> extra_field(const std::string_view extra, const uint64_t id)
{
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const uint64_t size = little_endian(extra.data() + at + 2, 2);
        if (at + 4 + size > extra.size())
            return std::nullopt;
        if (little_endian(extra.data() + at, 2) == id)
            return extra.substr(at + 4, size);
        at += 4 + size;
    }
    return std::nullopt;
}

/* An entry's name as libarchive gives it from a header's name and extra
 * fields: the Info-ZIP Unicode Path (field 0x7075, version 1) when its
 * CRC-32 is the name's, else the name. Allocation failure throws
 * std::bad_alloc; nothing else can fail. */
std::string zip_name(const std::string_view raw, const std::string_view extra)
{
    const std::optional<std::string_view> unicode = extra_field(extra, 0x7075);
    if (unicode && unicode->size() >= 5 && static_cast<unsigned char>((*unicode)[0]) == 1 &&
        little_endian(unicode->data() + 1, 4) == crc32_of(raw))
        return std::string(unicode->substr(5));
    return std::string(raw);
}

/* The name, at most cap bytes of it, and its whole length: a name of a
 * zip's as it is kept to be compared and shown. */
struct kept_name {
    std::string start;
    std::size_t length = 0;
    bool operator==(const kept_name &) const = default;
};

/* name as it is kept, to cap bytes. This function can't fail. */
kept_name keep_name(std::string name, const std::size_t cap)
{
    const std::size_t length = name.size();
    if (name.size() > cap)
        name.resize(cap);
    return {std::move(name), length};
}

/* A record of a zip's central directory that libarchive's reader does not
 * show under its own name: it reads one entry per local header, named as
 * that header names it, and drops every other record that points at the
 * same header. */
struct unshown_entry {
    uint64_t index = 0;     /* the record's place in the directory, from 1 */
    uint64_t offset = 0;    /* of the local header it points at */
    std::string name;       /* the record's, kept to the cap of a name */
    std::string read_as;    /* the local header's name, which libarchive shows */
    bool shared = false;    /* another record points at the same header */
    bool same_name = false; /* read_as is name, and another record of that name is read */
};

/* What a zip's central directory holds beyond what libarchive shows. */
struct zip_directory {
    std::vector<unshown_entry> unshown;
    std::vector<uint64_t> offsets; /* of the local headers, each once, in order */
};

/* The name of the local header at offset of the zip at fd, kept to cap
 * bytes; none when no local header is there. */
std::optional<kept_name> local_name(const int fd, const uint64_t offset, const std::size_t cap)
{
    constexpr std::size_t fixed = 30;
    std::array<char, fixed> head{};
    if (!read_at(fd, head.data(), head.size(), offset) ||
        std::memcmp(head.data(), "PK\3\4", 4) != 0)
        return std::nullopt;
    const std::size_t name_size = little_endian(head.data() + 26, 2);
    std::string rest(name_size + little_endian(head.data() + 28, 2), '\0');
    if (!read_at(fd, rest.data(), rest.size(), offset + fixed))
        return std::nullopt;
    const std::string_view all(rest);
    return keep_name(zip_name(all.substr(0, name_size), all.substr(name_size)), cap);
}

/* The offset of the local header that the central directory's record rec
 * (its fixed 46 bytes) points at, with extra its extra fields: a zip64
 * offset comes after the sizes that are in the zip64 field too. None when
 * the record says zip64 and its field does not hold the offset. This
 * function can't fail. */
std::optional<uint64_t> record_offset(const char *const rec, const std::string_view extra)
{
    const uint64_t offset = little_endian(rec + 42, 4);
    if (offset != 0xffffffff)
        return offset;
    const std::optional<std::string_view> wide = extra_field(extra, 0x0001);
    std::size_t skip = 0;
    for (const std::size_t size_at : {std::size_t{24}, std::size_t{20}})
        if (little_endian(rec + size_at, 4) == 0xffffffff)
            skip += 8;
    if (!wide || wide->size() < skip + 8)
        return std::nullopt;
    return little_endian(wide->data() + skip, 8);
}

/* Reads the central directory of the zip at fd whose end is end, at most
 * max_entries records of it, record by record. Of the records that point
 * at one local header, the first named as the header names it is the
 * entry libarchive reads; every other is unshown. Names are kept to cap
 * bytes. A record that cannot be read ends the read; one whose local
 * header cannot be read is left to libarchive, which says so. Allocation
 * failure throws std::bad_alloc; nothing else can fail. */
zip_directory read_zip_directory(const int fd, const uint64_t file_size, const zip_end &end,
                                 const uint64_t max_entries, const std::size_t cap)
{
    constexpr std::size_t fixed = 46;
    /* One local header: its name, the records that point at it, and
     * whether one of them has its name. */
    struct header_seen {
        kept_name name;
        uint64_t records = 0;
        bool named = false;
    };
    zip_directory dir;
    std::unordered_map<uint64_t, header_seen> headers; /* by the local header's offset */
    uint64_t at = end.offset;
    for (uint64_t i = 0; i < std::min(end.entries, max_entries); ++i) {
        std::array<char, fixed> rec{};
        if (at > file_size || at + fixed > end.offset + end.size ||
            !read_at(fd, rec.data(), rec.size(), at) || std::memcmp(rec.data(), "PK\1\2", 4) != 0)
            break;
        const std::size_t name_size = little_endian(rec.data() + 28, 2);
        const std::size_t extra_size = little_endian(rec.data() + 30, 2);
        std::string rest(name_size + extra_size, '\0');
        if (!read_at(fd, rest.data(), rest.size(), at + fixed))
            break;
        at += fixed + rest.size() + little_endian(rec.data() + 32, 2);
        const std::string_view name(rest.data(), name_size);
        const std::string_view extra = std::string_view(rest).substr(name_size);
        const std::optional<uint64_t> found = record_offset(rec.data(), extra);
        if (!found)
            continue;
        const uint64_t offset = *found;
        auto known = headers.find(offset);
        if (known == headers.end()) {
            std::optional<kept_name> header = local_name(fd, offset, cap);
            if (!header)
                continue;
            dir.offsets.push_back(offset);
            known = headers.emplace(offset, header_seen{std::move(*header), 0, false}).first;
        }
        header_seen &h = known->second;
        ++h.records;
        const kept_name own = keep_name(zip_name(name, extra), cap);
        const bool same = own == h.name;
        if (same && !h.named) {
            h.named = true;
            continue;
        }
        dir.unshown.push_back({i + 1, offset, own.start, h.name.start, false, same});
    }
    for (unshown_entry &u : dir.unshown) {
        const header_seen &h = headers.at(u.offset);
        u.shared = h.records > 1;
    }
    std::sort(dir.offsets.begin(), dir.offsets.end());
    return dir;
}

/* Whether the file at fd begins as a zip's first entry does. */
bool starts_as_zip(const int fd)
{
    std::array<char, 4> magic{};
    return read_at(fd, magic.data(), magic.size(), 0) &&
           std::memcmp(magic.data(), "PK\3\4", 4) == 0;
}

/* The parts of the name given, those empty or "." left out; *outside set
 * when it is absolute or has a ".." part. The views are of given.
 * Allocation failure throws std::bad_alloc; nothing else can fail. */
std::vector<std::string_view> parts_of(const std::string &given, bool *const outside)
{
    std::vector<std::string_view> parts;
    *outside = !given.empty() && given.front() == '/';
    for (std::size_t at = 0; at <= given.size();) {
        const std::size_t slash = std::min(given.find('/', at), given.size());
        const std::string_view part = std::string_view(given).substr(at, slash - at);
        if (part == "..")
            *outside = true;
        else if (!part.empty() && part != ".")
            parts.push_back(part);
        at = slash + 1;
    }
    return parts;
}

/* One read of an open archive: the entries listed so far, each path
 * indexed, and what has been counted against the caps. */
class reader {
  public:
    reader(archive *const a, source &src, const tree_caps &caps, uint64_t *const run_bytes,
           const bool zip_streamed)
        : a_(a), src_(src), caps_(caps), run_bytes_(run_bytes), zip_streamed_(zip_streamed)
    {
    }

    /* Reads every entry, or those before the damage or the cap met (then
     * set in damage_). Returns false with *error set when the very first
     * header is damaged. */
    bool read_all(std::string *const error)
    {
        for (;;) {
            if (over_bytes())
                return stop_for_bytes();
            archive_entry *e = nullptr;
            const int r = archive_read_next_header(a_, &e);
            if (r == ARCHIVE_EOF)
                return true;
            if (src_.over || over_bytes())
                return stop_for_bytes();
            if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
                if (headers_ == 0) {
                    *error = fill(tr("a damaged archive ({})"), {error_of(a_)});
                    return false;
                }
                damage_ = fill(trn("the archive is damaged after {} entry ({}): the rest not read",
                                   "the archive is damaged after {} entries ({}): the rest not "
                                   "read",
                                   headers_),
                               {std::to_string(headers_), error_of(a_)});
                return true;
            }
            ++headers_;
            if (!room(0))
                return true;
            if (!take(e))
                return true;
        }
    }

    /* The entries read, in path order; the damage met or "". */
    std::vector<tree_entry> entries()
    {
        std::vector<tree_entry> out(std::make_move_iterator(list_.begin()),
                                    std::make_move_iterator(list_.end()));
        std::stable_sort(out.begin(), out.end(),
                         [](const tree_entry &x, const tree_entry &y) { return x.path < y.path; });
        return out;
    }
    std::string damage() const { return damage_; }

    /* Lists each record of the zip's central directory that libarchive
     * did not show under its own name, not read, with why: so that every
     * name of the directory is a file read or an entry listed. After
     * damage or a cap, only those whose local header was reached. Stops
     * at the cap of entries. */
    void list_unshown(const zip_directory &dir)
    {
        const bool stopped = !damage_.empty();
        for (const unshown_entry &u : dir.unshown) {
            const auto rank = static_cast<uint64_t>(
                std::lower_bound(dir.offsets.begin(), dir.offsets.end(), u.offset) -
                dir.offsets.begin());
            if (stopped && rank >= headers_)
                continue;
            if (!room(1))
                return;
            ++unshown_;
            const std::string shown_as = valid_utf8(u.read_as, true);
            const std::string read_as(utf8_prefix(shown_as, caps_.name_bytes));
            std::string why =
                u.same_name ? tr("a second entry of the same path, not read")
                : u.shared
                    ? fill(tr("overlaps another entry of the archive: its data is "
                              "read as {}, not under this name"),
                           {read_as})
                    : fill(tr("its local header names it {}: read under that name"), {read_as});
            if (!list_named(u.name, u.index, std::move(why)))
                return;
        }
    }

  private:
    /* What the archive has unpacked so far: the decompressed stream's
     * position with a filter, the bytes of entries read without one. */
    uint64_t unpacked() const
    {
        uint64_t n = data_bytes_;
        const la_int64_t at = archive_filter_count(a_) > 1 ? archive_filter_bytes(a_, 0) : 0;
        if (at > 0)
            n = std::max(n, static_cast<uint64_t>(at));
        return n;
    }
    bool over_bytes() const { return src_.over || unpacked() > caps_.archive_bytes; }
    bool stop_for_bytes()
    {
        damage_ = fill(tr("the archive unpacks to more than {}: the rest not read"),
                       {bytes_text(caps_.archive_bytes)});
        return true;
    }

    /* Whether the entries counted, and n more, are within the cap; sets
     * damage_ when not. */
    bool room(const uint64_t n)
    {
        if (headers_ + folders_made_ + unshown_ + n <= caps_.archive_entries)
            return true;
        if (damage_.empty())
            damage_ = fill(tr("the archive holds more than {} entries: the rest not read"),
                           {std::to_string(caps_.archive_entries)});
        return false;
    }

    /* Whether an entry's bytes must be read through to pass it: in a
     * gzipped stream, where skipping decompresses all at once, and in a
     * zip read as a stream, whose entries may tell their length only at
     * their end. Skipping elsewhere is a seek. */
    bool must_read_through() const
    {
        return archive_filter_count(a_) > 1 ||
               (zip_streamed_ &&
                (archive_format(a_) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP);
    }

    void add(tree_entry t, const bool indexed)
    {
        list_.push_back(std::move(t));
        if (indexed)
            index_.emplace(list_.back().path, list_.size() - 1);
    }

    /* Passes the rest of the current entry's bytes, counted. Returns false
     * (damage_ set) when the read must stop. */
    bool pass_rest()
    {
        if (!must_read_through()) {
            if (archive_read_data_skip(a_) == ARCHIVE_FATAL)
                return damaged_in(nullptr);
            return true;
        }
        for (;;) {
            const void *buf = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            const int r = archive_read_data_block(a_, &buf, &size, &offset);
            if (r == ARCHIVE_EOF || r == ARCHIVE_WARN || r == ARCHIVE_FAILED)
                return true;
            if (r != ARCHIVE_OK)
                return damaged_in(nullptr);
            data_bytes_ += size;
            if (over_bytes())
                return !stop_for_bytes();
        }
    }

    /* Sets damage_ for a fatal error in the entry at path (or the current
     * one), or for the cap when that is what stopped the stream. Returns
     * false. */
    bool damaged_in(const std::string *const path)
    {
        if (over_bytes())
            return !stop_for_bytes();
        damage_ = path != nullptr
                      ? fill(tr("the archive is damaged in {} ({}): the rest not read"),
                             {valid_utf8(*path, true), error_of(a_)})
                      : fill(tr("the archive is damaged ({}): the rest not read"), {error_of(a_)});
        return false;
    }

    /* Lists the folders holding parts[0..n), the n-th marked as too deep
     * when it is one deeper than the cap. Returns false (damage_ set) at the
     * cap of entries, and sets *under_other when one of them is listed as no
     * folder. */
    bool hold_in_folders(const std::vector<std::string_view> &parts, const std::size_t n,
                         bool *const under_other)
    {
        *under_other = false;
        std::string prefix;
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0)
                prefix.push_back('/');
            prefix.append(parts[i]);
            const auto at = index_.find(prefix);
            if (at != index_.end()) {
                if (list_[at->second].kind != entry_kind::folder) {
                    *under_other = true;
                    return true;
                }
                continue;
            }
            if (!room(1))
                return false;
            ++folders_made_;
            tree_entry f{prefix, entry_kind::folder, false, {}, {}};
            if (i + 1 > caps_.depth)
                f.problem = too_deep();
            add(std::move(f), true);
        }
        return true;
    }

    std::string too_deep() const
    {
        return fill(tr("deeper than {} folders, not searched"), {std::to_string(caps_.depth)});
    }

    /* Lists t as other, with problem, and passes its bytes. Returns false
     * (damage_ set) when the read must stop. */
    bool list_unread(tree_entry &&t, std::string problem)
    {
        t.kind = entry_kind::other;
        t.problem = std::move(problem);
        add(std::move(t), false);
        return pass_rest();
    }

    /* Lists the record number index of a zip's central directory, named
     * raw, as other, with problem, in its folders (or the one too deep
     * that holds it), as take() lists an entry it does not read. Returns
     * false (damage_ set) at the cap of entries. */
    bool list_named(const std::string_view raw, const uint64_t index, std::string problem)
    {
        tree_entry t{{}, entry_kind::other, false, {}, std::move(problem)};
        const std::string given = valid_utf8(raw, false);
        bool outside = false;
        const std::vector<std::string_view> parts = parts_of(given, &outside);
        if (outside || parts.empty()) {
            t.path = outside ? std::string(utf8_prefix(given, caps_.name_bytes))
                             : fill(tr("[entry {}, with no name]"), {std::to_string(index)});
            add(std::move(t), false);
            return true;
        }
        for (const std::string_view part : parts) {
            if (!t.path.empty())
                t.path.push_back('/');
            t.path.append(part);
        }
        t.path.resize(utf8_prefix(t.path, caps_.name_bytes).size());
        bool under_other = false;
        if (parts.size() - 1 > caps_.depth)
            return hold_in_folders(parts, caps_.depth + 1, &under_other);
        if (!hold_in_folders(parts, parts.size() - 1, &under_other))
            return false;
        add(std::move(t), false);
        return true;
    }

    /* Lists the entry e, reading its bytes when wanted. Returns false
     * (damage_ set) when the read must stop. */
    bool take(archive_entry *const e)
    {
        const char *kind_problem = "";
        tree_entry t{{}, kind_of(e, &kind_problem), false, {}, {}};
        const char *raw = archive_entry_pathname(e);
        if (raw == nullptr)
            raw = archive_entry_pathname_utf8(e);
        if (raw == nullptr) {
            t.path = fill(tr("[entry {}, its name unreadable]"), {std::to_string(headers_)});
            return list_unread(std::move(t), tr("a name that cannot be read, not read"));
        }
        const std::string given = valid_utf8(raw, false);
        bool outside = false;
        const std::vector<std::string_view> parts = parts_of(given, &outside);
        if (outside) {
            t.path = utf8_prefix(given, caps_.name_bytes);
            return list_unread(std::move(t), tr("a path outside the archive, not read"));
        }
        if (parts.empty()) {
            /* "./": the top of the archive itself. */
            if (t.kind == entry_kind::folder)
                return pass_rest();
            t.path = fill(tr("[entry {}, with no name]"), {std::to_string(headers_)});
            return list_unread(std::move(t), tr("an entry with no name, not read"));
        }
        for (const std::string_view part : parts) {
            if (!t.path.empty())
                t.path.push_back('/');
            t.path.append(part);
        }
        if (t.path.size() > caps_.name_bytes) {
            t.path.resize(utf8_prefix(t.path, caps_.name_bytes).size());
            return list_unread(std::move(t), fill(tr("a name longer than {} bytes, not read"),
                                                  {std::to_string(caps_.name_bytes)}));
        }
        return place(e, std::move(t), parts, kind_problem);
    }

    /* Lists the entry e, named t.path of parts, in its folders. Returns
     * false (damage_ set) when the read must stop. */
    bool place(archive_entry *const e, tree_entry &&t, const std::vector<std::string_view> &parts,
               const char *const kind_problem)
    {
        bool under_other = false;
        if (parts.size() - 1 > caps_.depth) {
            /* Below a folder the walk would not search: that folder alone. */
            if (!hold_in_folders(parts, caps_.depth + 1, &under_other))
                return false;
            return pass_rest();
        }
        if (!hold_in_folders(parts, parts.size() - 1, &under_other))
            return false;
        if (under_other)
            return list_unread(std::move(t), tr("under an entry that is no folder, not read"));
        if (const auto at = index_.find(t.path); at != index_.end()) {
            /* A folder twice is one folder, as unpacked. */
            if (t.kind == entry_kind::folder && list_[at->second].kind == entry_kind::folder)
                return pass_rest();
            t.problem = tr("a second entry of the same path, not read");
            add(std::move(t), false);
            return pass_rest();
        }
        if (t.kind == entry_kind::folder && parts.size() > caps_.depth)
            t.problem = too_deep();
        else if (t.kind == entry_kind::other)
            t.problem = kind_problem;
        const bool go_on =
            t.kind == entry_kind::file && bytes_wanted(t.path) ? read_file(e, t) : pass_rest();
        add(std::move(t), true);
        return go_on;
    }

    std::string too_large() const
    {
        return fill(tr("larger than {}, not read"), {bytes_text(caps_.file_bytes)});
    }
    std::string over_run() const
    {
        return fill(tr("over the {} of sources a run reads, not read"),
                    {bytes_text(caps_.run_bytes)});
    }

    /* t was cut by the cap of the archive's bytes: sets damage_ and returns
     * false. */
    bool cut_by_cap(tree_entry &t)
    {
        t.problem = fill(tr("not read: the archive unpacks to more than {}"),
                         {bytes_text(caps_.archive_bytes)});
        return !stop_for_bytes();
    }

    /* Reads the bytes of the file entry e into t within the caps, or sets
     * why not. Returns false (damage_ set) when the read must stop. */
    bool read_file(archive_entry *const e, tree_entry &t)
    {
        const la_int64_t claimed = archive_entry_size_is_set(e) != 0 ? archive_entry_size(e) : 0;
        const uint64_t claim = claimed > 0 ? static_cast<uint64_t>(claimed) : 0;
        if (claim > caps_.file_bytes) {
            t.problem = too_large();
            return pass_rest();
        }
        if (*run_bytes_ + claim > caps_.run_bytes) {
            t.problem = over_run();
            return pass_rest();
        }
        /* What is read is what counts, not what the header said. */
        std::string bytes;
        for (;;) {
            const void *buf = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            const int r = archive_read_data_block(a_, &buf, &size, &offset);
            if (r == ARCHIVE_EOF)
                break;
            if (r != ARCHIVE_OK)
                return unreadable(r, t);
            data_bytes_ += size;
            if (over_bytes())
                return cut_by_cap(t);
            const auto at = static_cast<uint64_t>(std::max<la_int64_t>(offset, 0));
            if (at > caps_.file_bytes || size > caps_.file_bytes - at) {
                t.problem = too_large();
                return pass_rest();
            }
            /* A hole of a sparse file before the block is zeros. */
            bytes.resize(static_cast<std::size_t>(at));
            bytes.append(static_cast<const char *>(buf), size);
        }
        if (archive_entry_sparse_count(e) > 0 && claim > bytes.size())
            bytes.resize(static_cast<std::size_t>(claim)); /* a hole at the end */
        if (*run_bytes_ + bytes.size() > caps_.run_bytes) {
            t.problem = over_run();
            return true;
        }
        *run_bytes_ += bytes.size();
        t.read = true;
        t.bytes = std::move(bytes);
        return true;
    }

    /* The entry t could not be read, libarchive's r said: sets why. Returns
     * false (damage_ set) when the read must stop. */
    bool unreadable(const int r, tree_entry &t)
    {
        if (over_bytes())
            return cut_by_cap(t);
        t.problem = unreadable_because(error_of(a_));
        if (r == ARCHIVE_FATAL)
            return damaged_in(&t.path);
        /* A warning (a zip's CRC) comes at the end of the bytes; after a
         * failure (no passphrase, say) the next header passes them. */
        return r == ARCHIVE_WARN ? pass_rest() : true;
    }

    archive *a_;
    source &src_;
    const tree_caps &caps_;
    uint64_t *run_bytes_;
    bool zip_streamed_;
    uint64_t headers_ = 0;        /* headers read */
    uint64_t folders_made_ = 0;   /* folders listed with no entry of their own */
    uint64_t unshown_ = 0;        /* records of a zip's directory libarchive did not show */
    uint64_t data_bytes_ = 0;     /* bytes of entries read or passed through */
    std::deque<tree_entry> list_; /* a deque: the index holds views of its paths */
    std::unordered_map<std::string_view, std::size_t> index_;
    std::string damage_;
};

/* Frees an archive read when it goes. */
struct archive_closer {
    void operator()(archive *const a) const { archive_read_free(a); }
};

/* Closes a descriptor when it goes. */
struct fd_closer {
    explicit fd_closer(const int f) : fd(f) {}
    fd_closer(const fd_closer &) = delete;
    fd_closer &operator=(const fd_closer &) = delete;
    fd_closer(fd_closer &&) = delete;
    fd_closer &operator=(fd_closer &&) = delete;
    ~fd_closer()
    {
        if (fd >= 0)
            close(fd);
    }
    int fd;
};

} // namespace

bool is_archive_name(const std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::string lower(base);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](const char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    constexpr std::array<std::string_view, 4> suffixes{".zip", ".tar", ".tar.gz", ".tgz"};
    return std::ranges::any_of(suffixes, [&lower](const std::string_view suffix) {
        return lower.size() > suffix.size() && lower.ends_with(suffix);
    });
}

bool read_archive(const std::string &path, const tree_caps &caps, uint64_t *const run_bytes,
                  archive_contents *const out, std::string *const error)
{
    *out = {};
    const fd_closer file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (file.fd < 0) {
        *error = path + ": " + unreadable_because(std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (fstat(file.fd, &st) != 0) {
        *error = path + ": " + unreadable_because(std::strerror(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = fill(tr("{}: not a regular file"), {path});
        return false;
    }
    if (st.st_size == 0) {
        *error = fill(tr("{}: an empty file, not an archive"), {path});
        return false;
    }
    source src;
    src.fd = file.fd;
    src.size = static_cast<uint64_t>(st.st_size);
    src.cap = caps.archive_bytes;
    const std::optional<zip_end> zip = find_zip_end(file.fd, src.size);
    const bool zip_streamed = zip ? zip->entries > caps.archive_entries : starts_as_zip(file.fd);

    const utf8_ctype names_in_utf8;
    const std::unique_ptr<archive, archive_closer> a(archive_read_new());
    if (!a) {
        *error = path + ": " + unreadable_because(tr("out of memory"));
        return false;
    }
    archive *const ar = a.get();
    if (archive_read_support_format_tar(ar) != ARCHIVE_OK ||
        (zip_streamed ? archive_read_support_format_zip_streamable(ar)
                      : archive_read_support_format_zip_seekable(ar)) != ARCHIVE_OK ||
        archive_read_support_filter_gzip(ar) != ARCHIVE_OK) {
        /* ARCHIVE_WARN for gzip: an external program, not taken. */
        *error = path + ": " +
                 unreadable_because(
                     fill(tr("libarchive reads no zip, tar or gzip here ({})"), {error_of(ar)}));
        return false;
    }
    if (archive_read_set_read_callback(ar, read_block) != ARCHIVE_OK ||
        archive_read_set_skip_callback(ar, skip_bytes) != ARCHIVE_OK ||
        archive_read_set_seek_callback(ar, seek_to) != ARCHIVE_OK ||
        archive_read_set_callback_data(ar, &src) != ARCHIVE_OK) {
        *error = path + ": " + unreadable_because(error_of(ar));
        return false;
    }
    if (archive_read_open1(ar) != ARCHIVE_OK) {
        const std::string why = error_of(ar);
        if (src.read_errno != 0)
            *error = path + ": " + unreadable_because(std::strerror(src.read_errno));
        else if (why == "Unrecognized archive format")
            *error = fill(tr("{}: not a zip or tar archive, plain or gzipped ({})"), {path, why});
        else
            *error = path + ": " + fill(tr("a damaged archive ({})"), {why});
        return false;
    }
    reader r(ar, src, caps, run_bytes, zip_streamed);
    std::string why;
    if (!r.read_all(&why)) {
        *error = path + ": " + why;
        return false;
    }
    if (zip && !zip_streamed &&
        (archive_format(ar) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP)
        r.list_unshown(
            read_zip_directory(file.fd, src.size, *zip, caps.archive_entries, caps.name_bytes));
    out->entries = r.entries();
    out->damage = r.damage();
    return true;
}

} // namespace grade
