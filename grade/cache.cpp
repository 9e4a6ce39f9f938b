/*
 * cache.cpp - the grader's cache of builds and results. See cache.h.
 *
 * Numbers are written little-endian, byte by byte, whatever the machine;
 * a text is its length, then its bytes.
 */
#include "cache.h"

#include "file_write.h"
#include "language.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <future>
#include <random>
#include <system_error>
#include <tuple>

namespace grade {

namespace {

constexpr std::string_view entry_magic = "TVXCACHE";
constexpr uint32_t entry_version = 2;
constexpr std::string_view temp_lead = ".tmp-";
/* A temporary file older than this is a writer's that ended. */
constexpr time_t stale_temp_seconds = 3600;

/* Appends n to out in eight bytes. This function can't fail but for
 * memory. */
void put_number(std::string &out, const uint64_t n)
{
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((n >> (8 * i)) & 0xff);
}

void put_byte(std::string &out, const uint8_t b) { out += static_cast<char>(b); }

void put_text(std::string &out, const std::string_view text)
{
    put_number(out, text.size());
    out.append(text);
}

/* What is left to read of a payload; ok turns false, for good, once a
 * read asks for more than is left or finds a value out of its range. */
struct reader {
    std::string_view rest;
    bool ok = true;
};

uint64_t get_number(reader &r)
{
    if (!r.ok || r.rest.size() < 8) {
        r.ok = false;
        return 0;
    }
    uint64_t n = 0;
    for (int i = 0; i < 8; ++i)
        n |= uint64_t{static_cast<unsigned char>(r.rest[static_cast<std::size_t>(i)])} << (8 * i);
    r.rest.remove_prefix(8);
    return n;
}

uint8_t get_byte(reader &r)
{
    if (!r.ok || r.rest.empty()) {
        r.ok = false;
        return 0;
    }
    const auto b = static_cast<uint8_t>(r.rest[0]);
    r.rest.remove_prefix(1);
    return b;
}

/* A byte that must be at most high: an enum's value, or a truth (high 1). */
uint8_t get_small(reader &r, const uint8_t high)
{
    const uint8_t b = get_byte(r);
    if (b > high)
        r.ok = false;
    return r.ok ? b : 0;
}

bool get_truth(reader &r) { return get_small(r, 1) == 1; }

std::string get_text(reader &r)
{
    const uint64_t n = get_number(r);
    if (!r.ok || n > r.rest.size()) {
        r.ok = false;
        return {};
    }
    std::string text(r.rest.substr(0, n));
    r.rest.remove_prefix(n);
    return text;
}

/* A count of things that each take at least one byte of what is left. */
std::size_t get_count(reader &r)
{
    const uint64_t n = get_number(r);
    if (!r.ok || n > r.rest.size()) {
        r.ok = false;
        return 0;
    }
    return static_cast<std::size_t>(n);
}

/* A whole number that fits an int, written as its two's complement. */
int get_int(reader &r)
{
    const auto n = static_cast<int64_t>(get_number(r));
    if (n < INT32_MIN || n > INT32_MAX)
        r.ok = false;
    return r.ok ? static_cast<int>(n) : 0;
}

void put_int(std::string &out, const int n) { put_number(out, static_cast<uint64_t>(int64_t{n})); }

void put_verdict(std::string &out, const std::optional<int> &v)
{
    put_byte(out, v ? 1 : 0);
    put_int(out, v.value_or(0));
}

std::optional<int> get_verdict(reader &r)
{
    const bool has = get_truth(r);
    const int v = get_int(r);
    return has ? std::optional<int>(v) : std::nullopt;
}

/* The XXH3-128 hash of bytes, high half first, as 16 bytes. */
std::string hash_bytes(const std::string_view bytes)
{
    const XXH128_hash_t h = XXH3_128bits(bytes.data(), bytes.size());
    std::string out;
    put_number(out, h.high64);
    put_number(out, h.low64);
    return out;
}

/* bytes in lower-case hex. */
std::string hex(const std::string_view bytes)
{
    static constexpr std::string_view digits = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

/* The whole file name of the directory dirfd, up to max_bytes; none when
 * it is not a regular file (a link is not followed, a FIFO or a device
 * not waited on), is larger, or cannot be read. When touch holds, the
 * file is marked used now. */
std::optional<std::string> read_whole(const int dirfd, const char *const name,
                                      const uint64_t max_bytes, const bool touch)
{
    const int fd = openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<std::string> out;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint64_t>(st.st_size) <= max_bytes) {
        std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        /* One byte more means the file grew while it was read. */
        char more = 0;
        if (got == bytes.size() && read(fd, &more, 1) == 0)
            out = std::move(bytes);
        if (out && touch)
            (void)futimens(fd, nullptr);
    }
    close(fd);
    return out;
}

/* The XXH3-128 hash of the regular file at path (a link followed), in
 * hex, and its size; or "unreadable: WHY", a FIFO not waited on. This
 * function can't fail but for memory. */
std::string file_hash(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return "unreadable: " + std::system_category().message(errno);
    if (struct stat st{}; fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return "unreadable: not a regular file";
    }
    XXH3_state_t *const state = XXH3_createState();
    if (state == nullptr || XXH3_128bits_reset(state) != XXH_OK) {
        XXH3_freeState(state);
        close(fd);
        return "unreadable: no memory to hash it";
    }
    std::array<char, 1 << 16> buf{};
    uint64_t size = 0;
    ssize_t n = 0;
    while ((n = read(fd, buf.data(), buf.size())) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) {
            (void)XXH3_128bits_update(state, buf.data(), static_cast<std::size_t>(n));
            size += static_cast<uint64_t>(n);
        }
    const int err = n < 0 ? errno : 0;
    const XXH128_hash_t h = XXH3_128bits_digest(state);
    XXH3_freeState(state);
    close(fd);
    if (err != 0)
        return "unreadable: " + std::system_category().message(err);
    std::string bytes;
    put_number(bytes, h.high64);
    put_number(bytes, h.low64);
    return hex(bytes) + " " + std::to_string(size);
}

/* The file at path (a link followed) as its size, modification time and
 * inode; or "absent". This function can't fail but for memory. */
std::string file_stamp(const std::string &path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return "absent";
    return std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_dev) + ":" +
           std::to_string(st.st_ino);
}

/* What the trusted program argv[0] (one of the compilers the grader was
 * configured with, not a routine's) writes on standard output and
 * standard error, the first 64 KiB, and how it ended: "exit N". This
 * function can't fail but for memory: what cannot be run says why. */
std::string program_output(const std::vector<std::string> &args)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return "cannot run: " + std::system_category().message(errno);
    std::vector<std::string> words = args;
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::array<std::string, 2> env_words{"PATH=/usr/bin:/bin", "LC_ALL=C"};
    std::array<char *, 3> envp{env_words[0].data(), env_words[1].data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    pid_t pid = -1;
    const int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string text;
    if (err != 0) {
        close(fds[0]);
        return "cannot run: " + std::system_category().message(err);
    }
    std::array<char, 4096> buf{};
    ssize_t n = 0;
    while ((n = read(fds[0], buf.data(), buf.size())) > 0 || (n < 0 && errno == EINTR))
        if (n > 0 && text.size() < (std::size_t{1} << 16))
            text.append(buf.data(), static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return text + (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status)) : "signal");
}

/* The first line a compiler prints for -print-file-name=NAME or
 * -print-prog-name=NAME, and the stamp of the file it names. */
std::string tool_file(const std::string &compiler, const std::string &flag)
{
    std::string out = program_output({compiler, flag});
    out.erase(std::min(out.find('\n'), out.size()));
    return out + " " + file_stamp(out);
}

/* An entry's bytes, as cache.h lays them out. */
std::string entry_bytes(const cache_kind kind, const cache_key &key, const std::string_view payload)
{
    std::string out(entry_magic);
    out.reserve(out.size() + 64 + key.bytes.size() + payload.size());
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((entry_version >> (8 * i)) & 0xff);
    put_byte(out, static_cast<uint8_t>(kind));
    put_text(out, key.bytes);
    put_number(out, payload.size());
    out += hash_bytes(payload);
    out.append(payload);
    return out;
}

/* The payload of an entry's bytes when they are whole and of kind and
 * key; none otherwise. */
std::optional<std::string_view> entry_payload(const std::string_view bytes, const cache_kind kind,
                                              const cache_key &key)
{
    reader r{bytes};
    if (bytes.substr(0, entry_magic.size()) != entry_magic)
        return std::nullopt;
    r.rest.remove_prefix(entry_magic.size());
    uint32_t version = 0;
    for (int i = 0; i < 4; ++i)
        version |= uint32_t{get_byte(r)} << (8 * i);
    const uint8_t got_kind = get_byte(r);
    const std::string got_key = get_text(r);
    const uint64_t length = get_number(r);
    if (!r.ok || version != entry_version || got_kind != static_cast<uint8_t>(kind) ||
        got_key != key.bytes || r.rest.size() < 16 || r.rest.size() - 16 != length)
        return std::nullopt;
    const std::string_view sum = r.rest.substr(0, 16);
    const std::string_view payload = r.rest.substr(16);
    if (hash_bytes(payload) != sum)
        return std::nullopt;
    return payload;
}

/* Whether name is that of an entry: "b-" or "r-" and 32 hex digits. */
bool is_entry_name(const std::string_view name)
{
    return name.size() == 34 && (name.starts_with("b-") || name.starts_with("r-")) &&
           name.substr(2).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

} // namespace

void key_add(cache_key &key, const std::string_view field) { put_text(key.bytes, field); }

void key_add_number(cache_key &key, const uint64_t n)
{
    put_number(key.bytes, 8);
    put_number(key.bytes, n);
}

std::string cache_dir_of_environment(const char *(*const get)(const char *name))
{
    const char *const xdg = get("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return std::string(xdg) + "/tavex-grade";
    const char *const home = get("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.cache/tavex-grade";
    return "";
}

cache_dir::~cache_dir()
{
    if (fd >= 0)
        close(fd);
}

std::string open_cache_dir(const std::string &path, cache_dir *const out)
{
    if (path.empty() || path[0] != '/')
        return tr("no absolute path for it");
    /* Each missing folder on the way made 0700, as the XDG layout wants. */
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return part + ": " + std::system_category().message(errno);
        if (slash == std::string::npos)
            break;
    }
    /* The one time the cache is reached by path: what is checked below is
     * what every entry is then reached through, whatever becomes of the
     * path. */
    const int fd =
        open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOTDIR || err == ELOOP)
            return fill(tr("{} is not a directory"), {path});
        return path + ": " + std::system_category().message(err);
    }
    struct stat st {};
    std::string why;
    if (fstat(fd, &st) != 0)
        why = path + ": " + std::system_category().message(errno);
    else if (!S_ISDIR(st.st_mode))
        why = fill(tr("{} is not a directory"), {path});
    else if (st.st_uid != geteuid())
        why = fill(tr("{} is another user's"), {path});
    /* With an access list, the group's bits are its mask: no one it
     * names may write where they are clear. */
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        why = fill(tr("{} may be written by others"), {path});
    if (!why.empty()) {
        close(fd);
        return why;
    }
    out->fd = fd;
    return "";
}

std::string cache_entry_name(const cache_kind kind, const cache_key &key)
{
    return (kind == cache_kind::build ? "b-" : "r-") + hex(hash_bytes(key.bytes));
}

std::optional<std::string> cache_read(const cache_dir &dir, const cache_kind kind,
                                      const cache_key &key, const uint64_t max_bytes)
{
    const std::optional<std::string> bytes =
        read_whole(dir.fd, cache_entry_name(kind, key).c_str(), max_bytes, true);
    if (!bytes)
        return std::nullopt;
    const std::optional<std::string_view> payload = entry_payload(*bytes, kind, key);
    if (!payload)
        return std::nullopt;
    return std::string(*payload);
}

std::string cache_write(const cache_dir &dir, const cache_kind kind, const cache_key &key,
                        const std::string_view payload)
{
    const std::string name = cache_entry_name(kind, key);
    std::random_device random;
    const std::string temp = std::string(temp_lead) + name + "-" + std::to_string(getpid()) + "-" +
                             std::to_string(random()) + std::to_string(random());
    if (std::string why =
            write_file_at(dir.fd, temp.c_str(), entry_bytes(kind, key, payload), O_EXCL, 0600);
        !why.empty()) {
        (void)unlinkat(dir.fd, temp.c_str(), 0);
        return why;
    }
    /* Whatever stands at name, a FIFO or a link among them, is replaced,
     * never opened; a directory there stays, and the entry is not kept. */
    if (renameat(dir.fd, temp.c_str(), dir.fd, name.c_str()) != 0) {
        const int err = errno;
        (void)unlinkat(dir.fd, temp.c_str(), 0);
        return std::system_category().message(err);
    }
    return "";
}

std::size_t cache_trim(const cache_dir &dir, const uint64_t cap)
{
    /* The directory opened anew through its own ".", for an offset of the
     * listing's own; fdopendir owns it after. */
    const int list_fd = openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (list_fd < 0)
        return 0;
    DIR *const d = fdopendir(list_fd);
    if (d == nullptr) {
        close(list_fd);
        return 0;
    }
    /* (last use, size, name) of each entry */
    std::vector<std::tuple<timespec, uint64_t, std::string>> entries;
    uint64_t total = 0;
    const time_t now = std::time(nullptr);
    for (const dirent *e = readdir(d); e != nullptr; e = readdir(d)) {
        const std::string_view name = e->d_name;
        struct stat st {};
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (name.starts_with(temp_lead)) {
            if (now - st.st_mtim.tv_sec >= stale_temp_seconds)
                (void)unlinkat(dirfd(d), e->d_name, 0);
        } else if (is_entry_name(name)) {
            entries.emplace_back(st.st_mtim, static_cast<uint64_t>(st.st_size), name);
            total += static_cast<uint64_t>(st.st_size);
        }
    }
    std::size_t removed = 0;
    if (total > cap) {
        std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
            const timespec &x = std::get<0>(a);
            const timespec &y = std::get<0>(b);
            return std::tie(x.tv_sec, x.tv_nsec, std::get<2>(a)) <
                   std::tie(y.tv_sec, y.tv_nsec, std::get<2>(b));
        });
        for (const auto &[used, size, name] : entries) {
            if (total <= cap)
                break;
            if (unlinkat(dirfd(d), name.c_str(), 0) == 0) {
                total -= size;
                ++removed;
            }
        }
    }
    closedir(d);
    return removed;
}

std::string build_payload(const cached_build &b)
{
    std::string out;
    put_byte(out, static_cast<uint8_t>(b.status));
    put_number(out, static_cast<uint64_t>(b.routine + 1));
    put_number(out, b.reasons.size());
    for (const std::string &reason : b.reasons)
        put_text(out, reason);
    put_byte(out, b.main_set_aside ? 1 : 0);
    put_byte(out, static_cast<uint8_t>(b.build));
    put_text(out, b.log);
    put_text(out, b.message);
    put_text(out, b.judge);
    return out;
}

bool read_build_payload(const std::string_view payload, cached_build *const out)
{
    reader r{payload};
    out->status = static_cast<submission_status>(
        get_small(r, static_cast<uint8_t>(submission_status::unreadable)));
    const uint64_t routine = get_number(r);
    out->reasons.resize(get_count(r));
    for (std::string &reason : out->reasons)
        reason = get_text(r);
    if (routine > out->reasons.size())
        r.ok = false;
    out->routine = static_cast<long>(routine) - 1;
    out->main_set_aside = get_truth(r);
    out->build =
        static_cast<build_outcome>(get_small(r, static_cast<uint8_t>(build_outcome::timed_out)));
    out->log = get_text(r);
    out->message = get_text(r);
    out->judge = get_text(r);
    return r.ok && r.rest.empty();
}

std::string result_payload(const routine_result &res)
{
    std::string out;
    put_int(out, res.score);
    put_int(out, res.extended_passed);
    put_int(out, res.extended_total);
    put_byte(out, res.own_rules ? 1 : 0);
    put_number(out, res.cases.size());
    for (const case_result &c : res.cases) {
        put_byte(out, static_cast<uint8_t>(c.result));
        put_verdict(out, c.verdict);
        put_text(out, c.detail);
        put_byte(out, c.contract);
        put_number(out, c.lists_judged);
        put_number(out, c.wrong);
        put_number(out, c.at_list);
        put_byte(out, c.called_rule ? 1 : 0);
    }
    put_number(out, res.shrunk.size());
    for (const shrunk_failure &s : res.shrunk) {
        put_byte(out, static_cast<uint8_t>(s.result));
        put_text(out, s.detail);
        put_text(out, std::string_view(reinterpret_cast<const char *>(s.moves.data()),
                                       s.moves.size() * sizeof(wire_move)));
        put_byte(out, s.expected);
        put_verdict(out, s.verdict);
        put_number(out, s.from_case);
        put_number(out, s.from_moves);
        put_byte(out, s.wraps_at_256 ? 1 : 0);
        put_number(out, s.rounds);
        put_number(out, s.dropped);
        put_byte(out, s.dropped_alike ? 1 : 0);
    }
    return out;
}

bool read_result_payload(const std::string_view payload, routine_result *const out)
{
    reader r{payload};
    const auto max_outcome = static_cast<uint8_t>(outcome::not_run);
    const auto u32 = [&r] {
        const uint64_t n = get_number(r);
        if (n > UINT32_MAX)
            r.ok = false;
        return static_cast<uint32_t>(n);
    };
    out->score = get_int(r);
    out->extended_passed = get_int(r);
    out->extended_total = get_int(r);
    out->own_rules = get_truth(r);
    out->cases.resize(get_count(r));
    for (case_result &c : out->cases) {
        c.result = static_cast<outcome>(get_small(r, max_outcome));
        c.verdict = get_verdict(r);
        c.detail = get_text(r);
        c.contract = get_small(r, all_breaches);
        c.lists_judged = u32();
        c.wrong = u32();
        c.at_list = u32();
        c.called_rule = get_truth(r);
    }
    out->shrunk.resize(get_count(r));
    for (shrunk_failure &s : out->shrunk) {
        s.result = static_cast<outcome>(get_small(r, max_outcome));
        s.detail = get_text(r);
        const std::string moves = get_text(r);
        if (moves.size() % sizeof(wire_move) != 0)
            r.ok = false;
        s.moves.resize(moves.size() / sizeof(wire_move));
        std::copy(moves.begin(),
                  moves.begin() + static_cast<std::ptrdiff_t>(s.moves.size() * sizeof(wire_move)),
                  reinterpret_cast<char *>(s.moves.data()));
        s.expected = get_small(r, 1);
        s.verdict = get_verdict(r);
        s.from_case = get_number(r);
        s.from_moves = get_number(r);
        s.wraps_at_256 = get_truth(r);
        s.rounds = u32();
        s.dropped = get_number(r);
        s.dropped_alike = get_truth(r);
        if (s.moves.size() > shrunk_moves_kept || (s.dropped != 0 && s.moves.empty()))
            r.ok = false;
    }
    return r.ok && r.rest.empty();
}

std::string tools_identity(const toolchain &tools)
{
    /* The compilers' answers, asked all at once. */
    const auto ask = [](std::vector<std::string> args) {
        return std::async(std::launch::async, [args = std::move(args)] {
            if (args[1].starts_with("-print-"))
                return tool_file(args[0], args[1]);
            return program_output(args);
        });
    };
    std::vector<std::future<std::string>> answers;
    answers.push_back(ask({tools.cc, "--version"}));
    answers.push_back(ask({tools.cxx, "--version"}));
    answers.push_back(ask({tools.cc, "-print-file-name=libc.a"}));
    answers.push_back(ask({tools.cc, "-print-file-name=libm.a"}));
    answers.push_back(ask({tools.cxx, "-print-file-name=libstdc++.a"}));
    cache_key id;
    key_add(id, file_hash("/proc/self/exe"));
    for (const char *const file :
         {"/include/tavex.h", "/lib/libtavex_judge.a", "/lib/libtavex_start.o", "/lib/crtend.o",
          "/lib/crtn.o", "/libexec/tavex-grade-exec"})
        key_add(id, file_hash(tools.data_dir + file));
    for (const std::string &compiler : {tools.cc, tools.cxx}) {
        key_add(id, compiler);
        key_add(id, file_stamp(compiler));
    }
    for (const char *const tool : {"/usr/bin/ld.gold", "/usr/bin/ld.bfd", "/usr/bin/objcopy"})
        key_add(id, file_stamp(tool));
    for (std::future<std::string> &answer : answers)
        key_add(id, answer.get());
    return id.bytes;
}

} // namespace grade
