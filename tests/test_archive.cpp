// The reader of a class's archive, on archives written here with
// libarchive's write API into a scratch directory: a class in the layout of
// a learning-management system's "all submissions" (spaces, accented names)
// as zip, tar and tar.gz, read back in the C locale; hostile entries (paths
// out of the archive, links, devices, second entries of a path); names that
// are not UTF-8; the caps, a true 1 GiB entry of zeros among them; archives
// cut short, scribbled on or of garbage.
#include "grade/archive.h"
#include "grade/limit_table.h"
#include "grade/submissions.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using grade::archive_contents;
using grade::entry_kind;
using grade::mib;
using grade::tree_caps;
using grade::tree_entry;

const std::string fffd = "\xEF\xBF\xBD";

// The grader's caps, as it reads a tree by default.
tree_caps default_caps()
{
    const grade::limit_values v = grade::default_limits(true);
    return {v[grade::source_bytes], v[grade::run_bytes], v[grade::tree_depth],
            v[grade::archive_entries], v[grade::archive_bytes]};
}

// A scratch directory, removed with all it holds when the test ends.
struct scratch_dir {
    fs::path path;
    scratch_dir()
    {
        const char *const tmp = std::getenv("TMPDIR");
        std::string tmpl =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tavex-archive-XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path = tmpl;
    }
    ~scratch_dir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    scratch_dir(const scratch_dir &) = delete;
    scratch_dir &operator=(const scratch_dir &) = delete;
    scratch_dir(scratch_dir &&) = delete;
    scratch_dir &operator=(scratch_dir &&) = delete;
    std::string operator/(const std::string &name) const { return (path / name).string(); }
};

// LC_CTYPE of C.UTF-8 for this thread while the writer runs, so that the
// fixtures hold the names as a system in a UTF-8 locale writes them (the
// zip flagged UTF-8, as learning-management systems write theirs).
struct utf8_thread {
    locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    locale_t old = loc != static_cast<locale_t>(nullptr) ? uselocale(loc) : nullptr;
    utf8_thread() = default;
    utf8_thread(const utf8_thread &) = delete;
    utf8_thread &operator=(const utf8_thread &) = delete;
    utf8_thread(utf8_thread &&) = delete;
    utf8_thread &operator=(utf8_thread &&) = delete;
    ~utf8_thread()
    {
        if (loc != static_cast<locale_t>(nullptr)) {
            uselocale(old);
            freelocale(loc);
        }
    }
};

enum class format : uint8_t { zip, tar, tar_gz };

const char *format_name(const format f)
{
    switch (f) {
    case format::zip:
        return "zip";
    case format::tar:
        return "tar";
    case format::tar_gz:
        return "tar_gz";
    }
    return "?";
}

std::string extension(const format f)
{
    return f == format::zip ? ".zip" : f == format::tar ? ".tar" : ".tar.gz";
}

enum class item_type : uint8_t { file, folder, symlink, hardlink, fifo, char_device, block_device };

// One entry of an archive to write: a file's bytes, or `zeros` zero bytes
// streamed through the writer a block at a time; a link's target.
struct item {
    std::string name;
    item_type type = item_type::file;
    std::string data;
    std::string link;
    uint64_t zeros = 0;
};

item file(std::string name, std::string data)
{
    return {std::move(name), item_type::file, std::move(data), {}, 0};
}
item folder(std::string name) { return {std::move(name), item_type::folder, {}, {}, 0}; }
item zeros_file(std::string name, const uint64_t n)
{
    return {std::move(name), item_type::file, {}, {}, n};
}
item special(std::string name, const item_type t, std::string target)
{
    return {std::move(name), t, {}, std::move(target), 0};
}

// Writes items into an archive of format f at path; fast compresses at
// level 1. Fails the test on a writer's error (a warning about a name is
// what some fixtures want).
void write_archive(const std::string &path, const format f, const std::vector<item> &items,
                   const bool fast = false)
{
    const utf8_thread names_in_utf8;
    archive *const a = archive_write_new();
    ASSERT_NE(a, nullptr);
    if (f == format::zip) {
        ASSERT_EQ(archive_write_set_format_zip(a), ARCHIVE_OK);
        if (fast) {
            ASSERT_EQ(archive_write_set_format_option(a, "zip", "compression-level", "1"),
                      ARCHIVE_OK);
        }
    } else {
        ASSERT_EQ(archive_write_set_format_pax_restricted(a), ARCHIVE_OK);
        if (f == format::tar_gz) {
            ASSERT_EQ(archive_write_add_filter_gzip(a), ARCHIVE_OK);
            if (fast) {
                ASSERT_EQ(archive_write_set_filter_option(a, "gzip", "compression-level", "1"),
                          ARCHIVE_OK);
            }
        }
    }
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK) << archive_error_string(a);
    const std::vector<char> block(mib, '\0');
    for (const item &it : items) {
        archive_entry *const e = archive_entry_new();
        archive_entry_copy_pathname(e, it.name.c_str());
        archive_entry_set_perm(e, 0644);
        archive_entry_set_mtime(e, 1'700'000'000, 0);
        switch (it.type) {
        case item_type::file:
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_size(
                e, static_cast<la_int64_t>(it.zeros > 0 ? it.zeros : it.data.size()));
            break;
        case item_type::folder:
            archive_entry_set_filetype(e, AE_IFDIR);
            archive_entry_set_perm(e, 0755);
            break;
        case item_type::symlink:
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_copy_symlink(e, it.link.c_str());
            break;
        case item_type::hardlink:
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_copy_hardlink(e, it.link.c_str());
            break;
        case item_type::fifo:
            archive_entry_set_filetype(e, AE_IFIFO);
            break;
        case item_type::char_device:
            archive_entry_set_filetype(e, AE_IFCHR);
            archive_entry_set_rdev(e, makedev(5, 0));
            break;
        case item_type::block_device:
            archive_entry_set_filetype(e, AE_IFBLK);
            archive_entry_set_rdev(e, makedev(8, 0));
            break;
        }
        const int r = archive_write_header(a, e);
        archive_entry_free(e);
        ASSERT_TRUE(r == ARCHIVE_OK || r == ARCHIVE_WARN)
            << it.name << ": " << archive_error_string(a);
        if (it.zeros > 0) {
            for (uint64_t left = it.zeros; left > 0;) {
                const std::size_t n =
                    static_cast<std::size_t>(std::min<uint64_t>(left, block.size()));
                ASSERT_EQ(archive_write_data(a, block.data(), n), static_cast<la_ssize_t>(n));
                left -= n;
            }
        } else if (!it.data.empty()) {
            ASSERT_EQ(archive_write_data(a, it.data.data(), it.data.size()),
                      static_cast<la_ssize_t>(it.data.size()));
        }
    }
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
    archive_write_free(a);
}

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spill(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

uint64_t le(const std::string &s, const std::size_t at, const std::size_t n)
{
    uint64_t v = 0;
    for (std::size_t i = n; i > 0; --i)
        v = v << 8U | static_cast<unsigned char>(s[at + i - 1]);
    return v;
}

// The names in the central directory of the zip at path whose bytes go
// beyond ASCII, each with whether it is flagged UTF-8 (bit 11).
std::vector<std::pair<std::string, bool>> zip_names_beyond_ascii(const std::string &path)
{
    const std::string z = slurp(path);
    std::vector<std::pair<std::string, bool>> out;
    for (std::size_t at = z.find("PK\1\2"); at != std::string::npos && at + 46 <= z.size();
         at = z.find("PK\1\2", at + 4)) {
        const std::string name = z.substr(at + 46, le(z, at + 28, 2));
        if (std::any_of(name.begin(), name.end(),
                        [](const char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            out.emplace_back(name, (le(z, at + 8, 2) & 0x800U) != 0);
    }
    return out;
}

std::string random_bytes(const std::size_t n, const unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = static_cast<char>(gen() & 0xffU);
    return s;
}

// An entry in one line, as the tables below expect it:
// "path | kind | read BYTES (or read N bytes, or not read) | problem".
std::string shown(const tree_entry &e)
{
    const char *const kind = e.kind == entry_kind::file     ? "file"
                             : e.kind == entry_kind::folder ? "folder"
                                                            : "other";
    std::string state = "not read";
    if (e.read)
        state = e.bytes.size() <= 40 ? "read " + e.bytes
                                     : "read " + std::to_string(e.bytes.size()) + " bytes";
    if (!e.read && !e.bytes.empty())
        state += " (bytes kept!)";
    return e.path + " | " + kind + " | " + state + " | " + e.problem;
}

std::vector<std::string> shown(const archive_contents &c)
{
    std::vector<std::string> out;
    out.reserve(c.entries.size());
    for (const tree_entry &e : c.entries)
        out.push_back(shown(e));
    return out;
}

// What read_archive returned, at once.
struct outcome {
    bool ok = false;
    archive_contents contents;
    std::string error;
    uint64_t run_bytes = 0;
};

outcome read_back(const std::string &path, const tree_caps &caps, const uint64_t run_bytes = 0)
{
    outcome o;
    o.run_bytes = run_bytes;
    o.ok = grade::read_archive(path, caps, &o.run_bytes, &o.contents, &o.error);
    return o;
}

bool one_line(const std::string &s) { return s.find_first_of("\n\r") == std::string::npos; }

// Each entry as tree.h has it, or as read_archive lists a hostile one.
void expect_well_formed(const archive_contents &c)
{
    EXPECT_TRUE(one_line(c.damage)) << c.damage;
    EXPECT_TRUE(
        std::is_sorted(c.entries.begin(), c.entries.end(),
                       [](const tree_entry &x, const tree_entry &y) { return x.path < y.path; }));
    for (const tree_entry &e : c.entries) {
        EXPECT_FALSE(e.path.empty());
        EXPECT_TRUE(e.read || e.bytes.empty()) << e.path;
        EXPECT_TRUE(!e.read || e.problem.empty()) << e.path;
        EXPECT_TRUE(!e.read || e.kind == entry_kind::file) << e.path;
    }
}

class archive_test : public ::testing::TestWithParam<format> {
  protected:
    void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr); }
    std::string archive_path(const std::string &stem) const
    {
        return dir / (stem + extension(GetParam()));
    }
    scratch_dir dir;
};

INSTANTIATE_TEST_SUITE_P(formats, archive_test,
                         ::testing::Values(format::zip, format::tar, format::tar_gz),
                         [](const ::testing::TestParamInfo<format> &i) {
                             return std::string(format_name(i.param));
                         });

const std::string mario = "Mario Rossi_100201_assignsubmission_file_";
const std::string nicolo = "Nicol\xC3\xB2 Bianchi_100233_assignsubmission_file_";
const std::string zoe = "Zo\xC3\xAB Neri_100260_assignsubmission_file_";
const std::string anna = "Anna Verdi_100250_assignsubmission_file_";

// A class as an LMS hands it out, read in the C locale: every student's
// folder (listed whether the archive has an entry for it or not), each
// source and header read, anything else only listed; "./", doubled and
// trailing slashes dropped.
TEST_P(archive_test, reads_a_class_in_the_c_locale)
{
    const std::string path = archive_path("class");
    write_archive(path, GetParam(),
                  {folder(mario + "/"), file(mario + "/check.c", "int check(void) { return 1; }\n"),
                   file(mario + "/relazione.pdf", "%PDF-1.4 not a source"),
                   file(nicolo + "/check.c", "/* Nicol\xC3\xB2 */\n"),
                   file(nicolo + "/lib/util.hpp", "#pragma once\n"),
                   file("./" + zoe + "//tavex.cpp", "// C++\n"), folder(zoe + "/note/"),
                   file(anna + "/CHECK.C", "// .C is C++\n"), file(anna + "/empty.c", "")});
    if (GetParam() == format::zip) {
        const auto names = zip_names_beyond_ascii(path);
        ASSERT_EQ(names.size(), 4U);
        for (const auto &[name, flagged] : names)
            EXPECT_TRUE(flagged) << name;
    }
    const outcome o = read_back(path, default_caps(), 100);
    ASSERT_TRUE(o.ok) << o.error;
    expect_well_formed(o.contents);
    EXPECT_EQ(o.contents.damage, "");
    const std::vector<std::string> expected = {
        anna + " | folder | not read | ",
        anna + "/CHECK.C | file | read // .C is C++\n | ",
        anna + "/empty.c | file | read  | ",
        mario + " | folder | not read | ",
        mario + "/check.c | file | read int check(void) { return 1; }\n | ",
        mario + "/relazione.pdf | file | not read | ",
        nicolo + " | folder | not read | ",
        nicolo + "/check.c | file | read /* Nicol\xC3\xB2 */\n | ",
        nicolo + "/lib | folder | not read | ",
        nicolo + "/lib/util.hpp | file | read #pragma once\n | ",
        zoe + " | folder | not read | ",
        zoe + "/note | folder | not read | ",
        zoe + "/tavex.cpp | file | read // C++\n | ",
    };
    EXPECT_EQ(shown(o.contents), expected);
    uint64_t sources = 100;
    for (const tree_entry &e : o.contents.entries)
        sources += e.bytes.size();
    EXPECT_EQ(sources, 100U + 13 + 30 + 14 + 13 + 7);
    EXPECT_EQ(o.run_bytes, sources);
    // The read leaves the thread's locale as it found it.
    EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), LC_GLOBAL_LOCALE);
}

// Entries that would reach out of the tree unpacked, or that are no plain
// file, are listed and never read; a second entry of a path is listed with
// a problem, the first one's bytes kept. Nothing is written anywhere.
TEST_P(archive_test, lists_hostile_entries_unread)
{
    struct row {
        item written;
        bool in_zip; // a zip holds no hard links, devices or FIFOs
        std::string expected;
    };
    const std::string outside = " | other | not read | a path outside the archive, not read";
    const std::vector<row> rows = {
        {file("../escape.c", "x"), true, "../escape.c" + outside},
        {file("Mario/../../escape.c", "x"), true, "Mario/../../escape.c" + outside},
        {file("/etc/passwd.c", "x"), true, "/etc/passwd.c" + outside},
        {file("./../dot.h", "x"), true, "./../dot.h" + outside},
        {file("Mario/check.c", "first"), true, "Mario/check.c | file | read first | "},
        {special("Mario/link.c", item_type::symlink, "/etc/passwd"), true,
         "Mario/link.c | other | not read | a symbolic link, not followed"},
        {special("Mario/up", item_type::symlink, "../../.."), true,
         "Mario/up | other | not read | a symbolic link, not followed"},
        {file("Mario/up/shadow.c", "x"), true,
         "Mario/up/shadow.c | other | not read | under an entry that is no folder, not read"},
        {special("Mario/hard.c", item_type::hardlink, "Mario/check.c"), false,
         "Mario/hard.c | other | not read | a hard link, not followed"},
        {special("Mario/fifo.c", item_type::fifo, ""), false,
         "Mario/fifo.c | other | not read | a FIFO, not read"},
        {special("Mario/tty.c", item_type::char_device, ""), false,
         "Mario/tty.c | other | not read | a device, not read"},
        {special("Mario/disk.c", item_type::block_device, ""), false,
         "Mario/disk.c | other | not read | a device, not read"},
        {file("Mario/check.c", "second"), true,
         "Mario/check.c | file | not read | a second entry of the same path, not read"},
        {folder("Mario/"), true, ""}, // a folder twice is one folder
    };
    std::vector<item> items;
    std::vector<std::string> expected = {"Mario | folder | not read | "};
    for (const row &r : rows) {
        if (GetParam() == format::zip && !r.in_zip)
            continue;
        items.push_back(r.written);
        if (!r.expected.empty())
            expected.push_back(r.expected);
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](const std::string &x, const std::string &y) {
                         return x.substr(0, x.find(" | ")) < y.substr(0, y.find(" | "));
                     });
    const std::string path = archive_path("hostile");
    write_archive(path, GetParam(), items);
    const auto before = std::distance(fs::directory_iterator(dir.path), fs::directory_iterator());
    const outcome o = read_back(path, default_caps());
    ASSERT_TRUE(o.ok) << o.error;
    expect_well_formed(o.contents);
    EXPECT_EQ(o.contents.damage, "");
    EXPECT_EQ(shown(o.contents), expected);
    EXPECT_EQ(o.run_bytes, 5U);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), before);
    EXPECT_FALSE(fs::exists(dir.path.parent_path() / "escape.c"));
}

// A name that is not UTF-8 comes out printable and the same on every read:
// a tar's bytes with U+FFFD for each ill-formed one; a zip's flagged UTF-8
// with none that libarchive gives, as its entry's number.
TEST_P(archive_test, names_not_in_utf8_come_out_printable_and_stable)
{
    const std::string path = archive_path("names");
    write_archive(path, GetParam(),
                  {file("bad\xFF\xFEname.c", "int x;\n"), file("cut\xC3.c", "int y;\n"),
                   file("fine.c", "int z;\n")});
    const outcome first = read_back(path, default_caps());
    ASSERT_TRUE(first.ok) << first.error;
    expect_well_formed(first.contents);
    const outcome again = read_back(path, default_caps());
    EXPECT_EQ(shown(again.contents), shown(first.contents));
    std::vector<std::string> expected;
    if (GetParam() == format::zip)
        expected = {"[entry 1, its name unreadable] | other | not read | a name that cannot be "
                    "read, not read",
                    "[entry 2, its name unreadable] | other | not read | a name that cannot be "
                    "read, not read",
                    "fine.c | file | read int z;\n | "};
    else
        expected = {"bad" + fffd + fffd + "name.c | file | read int x;\n | ",
                    "cut" + fffd + ".c | file | read int y;\n | ",
                    "fine.c | file | read int z;\n | "};
    EXPECT_EQ(shown(first.contents), expected);
}

// The folders below the depth the walk searches: the first one too deep is
// listed with the walk's words, nothing under it; a name longer than a path
// may be is listed cut, and not read.
TEST_P(archive_test, bounds_depth_and_name_length)
{
    const std::string path = archive_path("deep");
    const std::string long_name = "long/" + std::string(5000, 'a') + ".c";
    write_archive(path, GetParam(),
                  {file("a/b/c/d/e.c", "deep"), file("a/b/x.c", "x"), folder("a/b/c2/"),
                   file(long_name, "long")});
    tree_caps caps = default_caps();
    caps.depth = 2;
    const outcome o = read_back(path, caps);
    ASSERT_TRUE(o.ok) << o.error;
    expect_well_formed(o.contents);
    const std::vector<std::string> expected = {
        "a | folder | not read | ",
        "a/b | folder | not read | ",
        "a/b/c | folder | not read | deeper than 2 folders, not searched",
        "a/b/c2 | folder | not read | deeper than 2 folders, not searched",
        "a/b/x.c | file | read x | ",
        long_name.substr(0, 4096) + " | other | not read | a name longer than 4096 bytes, not read",
    };
    EXPECT_EQ(shown(o.contents), expected);
}

// The caps, each on an archive of its own: what an entry, a run and the
// whole archive may cost, and how many entries it may have.
TEST_P(archive_test, keeps_to_the_caps)
{
    struct expectation {
        std::vector<std::string> entries;
        std::string damage;
    };
    struct row {
        const char *name;
        std::vector<item> items;
        tree_caps caps;
        uint64_t run_bytes_before;
        expectation zip;
        std::optional<expectation> tar_gz; // none: as zip (and a plain tar is always as zip)
    };
    tree_caps small_archive = default_caps();
    small_archive.archive_bytes = 8 * mib;
    tree_caps small_run = default_caps();
    small_run.run_bytes = 10;
    tree_caps few_entries = default_caps();
    few_entries.archive_entries = 4;
    tree_caps ten_entries = default_caps();
    ten_entries.archive_entries = 10;
    tree_caps zip_bomb = default_caps();
    zip_bomb.archive_bytes = 3 * mib;
    std::vector<item> in_folder;
    std::vector<item> at_top;
    std::vector<std::string> at_top_shown;
    for (int i = 0; i < 10; ++i) {
        const std::string n = std::to_string(i);
        in_folder.push_back(file("d/e" + n + ".c", n));
        at_top.push_back(file("e" + n + ".c", n));
        at_top_shown.push_back(
            std::string("e").append(n).append(".c | file | read ").append(n).append(" | "));
    }
    std::vector<item> parts;
    parts.reserve(8);
    for (int i = 0; i < 8; ++i)
        parts.push_back(zeros_file("part" + std::to_string(i) + ".c", uint64_t{900} * 1024));
    const std::vector<row> rows = {
        {"a file over its cap is listed, not read",
         {zeros_file("big.c", 2 * mib), file("after.c", "after")},
         default_caps(),
         0,
         {{"after.c | file | read after | ",
           "big.c | file | not read | larger than 1 MiB, not read"},
          ""},
         std::nullopt},
        {"the run's cap is shared with what was read before",
         {file("a.c", "1234"), file("b.c", "5678")},
         small_run,
         5,
         {{"a.c | file | read 1234 | ",
           "b.c | file | not read | over the 10 bytes of sources a run reads, not read"},
          ""},
         std::nullopt},
        {"an entry passed unpacks nothing in a zip or a plain tar, all of it in a gzipped tar",
         {zeros_file("video.bin", 64 * mib), file("after.c", "after")},
         small_archive,
         0,
         {{"after.c | file | read after | ", "video.bin | file | not read | "}, ""},
         expectation{{"video.bin | file | not read | "},
                     "the archive unpacks to more than 8 MiB: the rest not read"}},
        {"what is read counts against the archive's cap",
         parts,
         zip_bomb,
         0,
         {{"part0.c | file | read 921600 bytes | ", "part1.c | file | read 921600 bytes | ",
           "part2.c | file | read 921600 bytes | ",
           "part3.c | file | not read | not read: the archive unpacks to more than 3 MiB"},
          "the archive unpacks to more than 3 MiB: the rest not read"},
         std::nullopt},
        {"more entries than the cap, the folders made counted (a zip read as a stream)",
         in_folder,
         few_entries,
         0,
         {{"d | folder | not read | ", "d/e0.c | file | read 0 | ", "d/e1.c | file | read 1 | ",
           "d/e2.c | file | read 2 | "},
          "the archive holds more than 4 entries: the rest not read"},
         std::nullopt},
        {"as many entries as the cap", at_top, ten_entries, 0, {at_top_shown, ""}, std::nullopt},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = archive_path("caps");
        write_archive(path, GetParam(), r.items, true);
        const outcome o = read_back(path, r.caps, r.run_bytes_before);
        ASSERT_TRUE(o.ok) << o.error;
        expect_well_formed(o.contents);
        const expectation &e = GetParam() == format::tar_gz && r.tar_gz ? *r.tar_gz : r.zip;
        EXPECT_EQ(shown(o.contents), e.entries);
        EXPECT_EQ(o.contents.damage, e.damage);
        uint64_t kept = r.run_bytes_before;
        for (const tree_entry &t : o.contents.entries)
            kept += t.bytes.size();
        EXPECT_EQ(o.run_bytes, kept);
    }
}

// CPU time of this process so far, in seconds.
double cpu_seconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// A line "NAME: N kB" of /proc/self/status, in bytes; 0 when missing.
uint64_t status_bytes(const std::string &name)
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0)
            return std::strtoull(line.c_str() + name.size() + 1, nullptr, 10) * 1024;
    return 0;
}

// Starts the peak resident set (VmHWM) anew at the current one, where the
// kernel allows it (/proc/self/clear_refs); the peak of the whole process
// so far stands where it does not, an upper bound all the same.
void reset_peak_rss()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

// A true 1 GiB entry of zeros (a compressed megabyte or so) against the
// default caps: a gzipped tar is read through up to the 512 MiB cap and no
// further; in a zip the entry is passed by a seek and what follows it is
// read. Neither keeps more than the caps in memory.
TEST_P(archive_test, a_gibibyte_of_zeros_costs_no_more_than_the_caps)
{
    if (GetParam() == format::tar)
        GTEST_SKIP() << "a plain tar of 1 GiB is 1 GiB on disk; its caps are those of a zip";
    const std::string path = archive_path("bomb");
    write_archive(path, GetParam(),
                  {zeros_file("bomb/zeros.c", uint64_t{1} << 30), file("bomb/after.c", "after")},
                  true);
    reset_peak_rss();
    const uint64_t rss_before = status_bytes("VmRSS");
    const double cpu_before = cpu_seconds();
    const outcome o = read_back(path, default_caps());
    const double cpu = cpu_seconds() - cpu_before;
    const uint64_t peak = status_bytes("VmHWM");
    const uint64_t rss_growth = peak > rss_before ? peak - rss_before : 0;
    std::cout << "[ measured ] " << format_name(GetParam()) << " of " << fs::file_size(path)
              << " bytes holding 1 GiB of zeros: read in " << cpu << " s of CPU, peak RSS "
              << rss_growth / 1024 << " KiB above the RSS before (" << peak / 1024 << " KiB)\n";
    ASSERT_TRUE(o.ok) << o.error;
    expect_well_formed(o.contents);
    std::vector<std::string> expected = {"bomb | folder | not read | "};
    if (GetParam() == format::zip)
        expected.push_back("bomb/after.c | file | read after | ");
    expected.push_back("bomb/zeros.c | file | not read | larger than 1 MiB, not read");
    EXPECT_EQ(shown(o.contents), expected);
    EXPECT_EQ(o.contents.damage,
              GetParam() == format::zip
                  ? ""
                  : "the archive unpacks to more than 512 MiB: the rest not read");
    EXPECT_LT(rss_growth, 64 * mib);
    EXPECT_LT(cpu, 30.0);
}

// Archives cut short, scribbled on, or no archive at all: one line naming
// the archive and false when nothing could be read; else the entries read
// before the damage, and the damage in one line.
TEST_P(archive_test, damage_gives_one_line_never_a_crash)
{
    const std::string whole_path = archive_path("whole");
    const std::string noise = random_bytes(std::size_t{256} * 1024, 7);
    write_archive(whole_path, GetParam(),
                  {file("s/a.c", "int a;\n"), file("s/b.c", "int b;\n"), file("s/noise.c", noise),
                   file("s/z.c", "int z;\n")});
    const std::string whole = slurp(whole_path);
    const std::vector<std::string> first_two = {"s | folder | not read | ",
                                                "s/a.c | file | read int a;\n | ",
                                                "s/b.c | file | read int b;\n | "};
    // error: false and the line; first_two_and_damage: the entries before
    // the cut and the damage; either: one or the other, each well formed.
    enum class expect : uint8_t { error, first_two_and_damage, either };
    struct row {
        const char *name;
        std::string bytes;
        expect what;
        std::string error; // after "PATH: ", when what is error
    };
    const std::string not_archive =
        "not a zip or tar archive, plain or gzipped (Unrecognized archive format)";
    std::string gz_of_noise;
    {
        const std::string p = dir / "noise.gz";
        archive *const a = archive_write_new();
        archive_write_set_format_raw(a);
        archive_write_add_filter_gzip(a);
        archive_write_open_filename(a, p.c_str());
        archive_entry *const e = archive_entry_new();
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_pathname(e, "noise");
        archive_write_header(a, e);
        archive_write_data(a, noise.data(), noise.size());
        archive_entry_free(e);
        archive_write_close(a);
        archive_write_free(a);
        gz_of_noise = slurp(p);
    }
    const std::vector<row> rows = {
        {"cut in the middle of an entry", whole.substr(0, whole.size() / 2),
         expect::first_two_and_damage, ""},
        {"cut at three quarters", whole.substr(0, whole.size() * 3 / 4),
         expect::first_two_and_damage, ""},
        {"garbage", random_bytes(4096, 1), expect::error, not_archive},
        {"a gzipped file that is no tar", gz_of_noise, expect::error, not_archive},
        {"an empty file", "", expect::error, "an empty file, not an archive"},
        {"a zip's first signature, then garbage", "PK\3\4" + random_bytes(4096, 2), expect::either,
         ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = archive_path("damaged");
        spill(path, r.bytes);
        const outcome o = read_back(path, default_caps());
        if (r.what == expect::either) {
            if (o.ok) {
                expect_well_formed(o.contents);
                EXPECT_NE(o.contents.damage, "");
            } else {
                EXPECT_TRUE(one_line(o.error) && o.error.rfind(path + ": ", 0) == 0) << o.error;
            }
            continue;
        }
        if (r.what == expect::error) {
            EXPECT_FALSE(o.ok) << r.name;
            EXPECT_EQ(o.error.rfind(path + ": ", 0), 0U) << o.error;
            EXPECT_TRUE(one_line(o.error)) << o.error;
            if (!r.error.empty()) {
                EXPECT_EQ(o.error, path + ": " + r.error);
            }
            continue;
        }
        ASSERT_TRUE(o.ok) << o.error;
        expect_well_formed(o.contents);
        EXPECT_NE(o.contents.damage, "");
        EXPECT_EQ(o.contents.damage.find("the archive is damaged"), 0U) << o.contents.damage;
        const std::vector<std::string> got = shown(o.contents);
        ASSERT_GE(got.size(), first_two.size());
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 3), first_two);
        for (const std::string &line : got)
            EXPECT_EQ(line.find("s/z.c"), std::string::npos) << line;
    }
    // Scribbles, seeded, on the first and the last 2 KiB of the archive
    // (its headers, a zip's central directory): whatever comes out is well
    // formed.
    std::mt19937 gen(11); // NOLINT(cert-msc32-c,cert-msc51-cpp): the same scribbles each run
    for (int i = 0; i < 64; ++i) {
        std::string bytes = whole;
        for (int k = 0; k < 4; ++k) {
            const std::size_t at = gen() % 2048;
            bytes[i % 2 == 0 ? at : bytes.size() - 1 - at] = static_cast<char>(gen() & 0xffU);
        }
        const std::string path = archive_path("scribbled");
        spill(path, bytes);
        const outcome o = read_back(path, default_caps());
        if (o.ok)
            expect_well_formed(o.contents);
        else
            EXPECT_TRUE(one_line(o.error) && o.error.rfind(path + ": ", 0) == 0) << o.error;
    }
}

// The octal field of a tar header at `at`, `width` bytes with its NUL.
void octal(std::string &block, const std::size_t at, const std::size_t width, const uint64_t v)
{
    std::array<char, 24> text{};
    (void)std::snprintf(text.data(), text.size(), "%0*llo", static_cast<int>(width - 1),
                        static_cast<unsigned long long>(v));
    block.replace(at, width - 1, text.data(), width - 1);
}

// One header that libarchive reads in a single call however long it is: an
// old GNU sparse file whose map goes on in extension blocks, 64 MiB of them,
// gzipped (a gigabyte of such blocks would keep that call going for
// minutes). Under a cap of 1 MiB the read stops inside that call, at a small
// share of what reading it whole costs.
TEST(archive_read, stops_a_chain_of_headers_inside_libarchive)
{
    const scratch_dir dir;
    std::string header(512, '\0');
    header.replace(0, 8, "sparse.c");
    octal(header, 100, 8, 0644);
    for (const std::size_t at : {std::size_t{108}, std::size_t{116}})
        octal(header, at, 8, 0);
    for (const std::size_t at : {std::size_t{124}, std::size_t{136}})
        octal(header, at, 12, 0);
    header[156] = 'S';
    header.replace(257, 8, std::string("ustar  \0", 8));
    std::string ext(512, '\0');
    for (std::size_t i = 0; i < 4; ++i) // the map: pieces of no bytes
        for (const std::size_t at : {386 + 24 * i, 386 + 24 * i + 12})
            octal(header, at, 12, 0);
    for (std::size_t i = 0; i < 21; ++i)
        for (const std::size_t at : {24 * i, 24 * i + 12})
            octal(ext, at, 12, 0);
    header[482] = '1';                  // the map goes on,
    ext[504] = '1';                     // and on
    octal(header, 483, 12, mib);        // the file's size
    header.replace(148, 8, "        "); // the checksum, of the header with it as spaces
    unsigned sum = 0;
    for (const char c : header)
        sum += static_cast<unsigned char>(c);
    octal(header, 148, 7, sum);
    constexpr std::size_t blocks = std::size_t{64} * 2048;
    std::string tar = header;
    tar.reserve((blocks + 3) * 512);
    for (std::size_t k = 0; k + 1 < blocks; ++k)
        tar += ext;
    ext[504] = '\0';
    tar += ext;
    tar.append(1024, '\0');
    const std::string path = dir / "chain.tar.gz";
    archive *const a = archive_write_new();
    ASSERT_EQ(archive_write_set_format_raw(a), ARCHIVE_OK);
    ASSERT_EQ(archive_write_add_filter_gzip(a), ARCHIVE_OK);
    ASSERT_EQ(archive_write_set_filter_option(a, "gzip", "compression-level", "1"), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    archive_entry *const e = archive_entry_new();
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_pathname(e, "chain.tar");
    ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK);
    ASSERT_EQ(archive_write_data(a, tar.data(), tar.size()), static_cast<la_ssize_t>(tar.size()));
    archive_entry_free(e);
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);

    // Read whole, the header is one entry: a sparse file of 1 MiB of holes.
    double cpu = cpu_seconds();
    const outcome whole = read_back(path, default_caps());
    const double whole_cpu = cpu_seconds() - cpu;
    ASSERT_TRUE(whole.ok) << whole.error;
    EXPECT_EQ(shown(whole.contents),
              (std::vector<std::string>{"sparse.c | file | read 1048576 bytes | "}));
    EXPECT_EQ(whole.contents.damage, "");
    tree_caps caps = default_caps();
    caps.archive_bytes = mib;
    cpu = cpu_seconds();
    const outcome cut = read_back(path, caps);
    const double cut_cpu = cpu_seconds() - cpu;
    std::cout << "[ measured ] a 64 MiB chain of headers: read whole in " << whole_cpu
              << " s of CPU, cut at 1 MiB in " << cut_cpu << " s\n";
    ASSERT_TRUE(cut.ok) << cut.error;
    EXPECT_TRUE(cut.contents.entries.empty());
    EXPECT_EQ(cut.contents.damage, "the archive unpacks to more than 1 MiB: the rest not read");
    EXPECT_LT(cut_cpu, whole_cpu / 4);
}

// An entry that libarchive cannot read (a zip's, encrypted) is listed with
// why, and the read goes on to the next.
TEST(archive_read, lists_encrypted_entries_unread)
{
    const scratch_dir dir;
    const std::string path = dir / "encrypted.zip";
    archive *const a = archive_write_new();
    ASSERT_EQ(archive_write_set_format_zip(a), ARCHIVE_OK);
    ASSERT_EQ(archive_write_set_options(a, "zip:encryption=zipcrypt"), ARCHIVE_OK);
    ASSERT_EQ(archive_write_set_passphrase(a, "secret"), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const char *const name : {"s/secret.c", "s/t.c"}) {
        archive_entry *const e = archive_entry_new();
        archive_entry_set_pathname(e, name);
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, 6);
        ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK);
        ASSERT_EQ(archive_write_data(a, "int x;", 6), 6);
        archive_entry_free(e);
    }
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);
    const outcome o = read_back(path, default_caps());
    ASSERT_TRUE(o.ok) << o.error;
    const std::string why =
        " | file | not read | cannot be read: Passphrase required for this entry";
    EXPECT_EQ(shown(o.contents), (std::vector<std::string>{"s | folder | not read | ",
                                                           "s/secret.c" + why, "s/t.c" + why}));
    EXPECT_EQ(o.run_bytes, 0U);
}

// A zip written byte by byte: local headers, each with its data stored,
// and a central directory of records that point at them as the test
// likes, several at one header among them.
struct zip_header {
    std::string name;
    std::string data;
    std::string extra; // extra fields, as written
};
struct zip_record {
    std::string name;
    std::size_t header; // the local header it points at, an index
    std::string extra;
    bool zip64 = false; // its header's offset in a zip64 extra field
};

void put(std::string &out, const uint64_t v, const std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xffU));
}

uint32_t crc32(const std::string_view bytes)
{
    uint32_t crc = 0xffffffffU;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1U) != 0 ? (crc >> 1U) ^ 0xedb88320U : crc >> 1U;
    }
    return ~crc;
}

// An Info-ZIP Unicode Path extra field naming raw as unicode.
std::string unicode_path(const std::string &raw, const std::string &unicode)
{
    std::string body;
    put(body, 1, 1);
    put(body, crc32(raw), 4);
    body += unicode;
    std::string field;
    put(field, 0x7075, 2);
    put(field, body.size(), 2);
    return field + body;
}

std::string handmade_zip(const std::vector<zip_header> &headers,
                         const std::vector<zip_record> &records)
{
    std::string out;
    std::vector<std::size_t> offsets;
    for (const zip_header &h : headers) {
        offsets.push_back(out.size());
        put(out, 0x04034b50, 4);
        put(out, 20, 2); // version needed
        put(out, 0, 2);  // flags
        put(out, 0, 2);  // stored
        put(out, 0, 4);  // time and date
        put(out, crc32(h.data), 4);
        put(out, h.data.size(), 4);
        put(out, h.data.size(), 4);
        put(out, h.name.size(), 2);
        put(out, h.extra.size(), 2);
        out += h.name + h.extra + h.data;
    }
    const std::size_t directory = out.size();
    for (const zip_record &r : records) {
        const zip_header &h = headers.at(r.header);
        put(out, 0x02014b50, 4);
        put(out, 0x031e, 2); // made by: Unix
        put(out, 20, 2);
        put(out, 0, 2);
        put(out, 0, 2);
        put(out, 0, 4);
        put(out, crc32(h.data), 4);
        put(out, h.data.size(), 4);
        put(out, h.data.size(), 4);
        std::string extra = r.extra;
        if (r.zip64) {
            put(extra, 0x0001, 2);
            put(extra, 8, 2);
            put(extra, offsets.at(r.header), 8);
        }
        put(out, r.name.size(), 2);
        put(out, extra.size(), 2);
        put(out, 0, 2);               // comment
        put(out, 0, 2);               // disk
        put(out, 0, 2);               // internal attributes
        put(out, 0100644U << 16U, 4); // a regular file
        put(out, r.zip64 ? 0xffffffffU : offsets.at(r.header), 4);
        out += r.name + extra;
    }
    const std::size_t directory_size = out.size() - directory;
    put(out, 0x06054b50, 4);
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, records.size(), 2);
    put(out, records.size(), 2);
    put(out, directory_size, 4);
    put(out, directory, 4);
    put(out, 0, 2);
    return out;
}

// Every name of a zip's central directory is accounted for, those of
// records that overlap another's data among them: a file read under that
// name, or an entry listed with why it was not.
TEST(archive_read, accounts_for_every_name_of_the_central_directory)
{
    const std::string code = "int check(void) { return 1; }\n";
    const std::string read = " | file | read " + code + " | ";
    const auto overlaps = [](const std::string &name, const std::string &as) {
        return name +
               " | other | not read | overlaps another entry of the archive: its data is "
               "read as " +
               as + ", not under this name";
    };
    const std::string raw = std::string("s/ch\x82") + "ck.c"; // not UTF-8, named in the extra field
    const std::string accented = std::string("s/ch\xC3\xA9") + "ck.c";
    struct row {
        const char *name;
        std::vector<zip_header> headers;
        std::vector<zip_record> records;
        std::vector<std::string> expected;
    };
    std::vector<zip_record> thousand;
    std::vector<std::string> thousand_shown;
    for (int i = 0; i < 1000; ++i) {
        std::array<char, 16> name{};
        (void)std::snprintf(name.data(), name.size(), "s%03d", i);
        thousand.push_back({std::string(name.data()) + "/check.c", 0, {}});
        thousand_shown.push_back(std::string(name.data()) + " | folder | not read | ");
        thousand_shown.push_back(i == 0 ? "s000/check.c" + read
                                        : overlaps(thousand.back().name, "s000/check.c"));
    }
    const std::vector<row> rows = {
        {"a thousand records of one header",
         {{"s000/check.c", code, {}}},
         thousand,
         thousand_shown},
        {"the header's own name last",
         {{"a/check.c", code, {}}},
         {{"b/x.c", 0, {}}, {"a/check.c", 0, {}}},
         {"a | folder | not read | ", "a/check.c" + read, "b | folder | not read | ",
          overlaps("b/x.c", "a/check.c")}},
        {"one name twice at one header",
         {{"a/check.c", code, {}}},
         {{"a/check.c", 0, {}}, {"a/check.c", 0, {}}},
         {"a | folder | not read | ", "a/check.c" + read,
          "a/check.c | other | not read | a second entry of the same path, not read"}},
        {"a record its header names otherwise",
         {{"a/check.c", code, {}}},
         {{"z/check.c", 0, {}}},
         {"a | folder | not read | ", "a/check.c" + read, "z | folder | not read | ",
          "z/check.c | other | not read | its local header names it a/check.c: read under that "
          "name"}},
        {"records of headers of their own, in another order",
         {{"a/check.c", code, {}}, {"b/check.c", code, {}}},
         {{"b/check.c", 1, {}}, {"a/check.c", 0, {}}},
         {"a | folder | not read | ", "a/check.c" + read, "b | folder | not read | ",
          "b/check.c" + read}},
        {"a name in the Unicode Path field, in the header and the record alike",
         {{raw, code, unicode_path(raw, accented)}},
         {{raw, 0, unicode_path(raw, accented)}},
         {"s | folder | not read | ", accented + read}},
        {"records of one header, its offset in zip64 fields",
         {{"b/check.c", code, {}}, {"a/check.c", code, {}}},
         {{"a/check.c", 1, {}, true}, {"b/check.c", 0, {}, true}, {"c/check.c", 1, {}, true}},
         {"a | folder | not read | ", "a/check.c" + read, "b | folder | not read | ",
          "b/check.c" + read, "c | folder | not read | ", overlaps("c/check.c", "a/check.c")}},
        {"overlapping records outside the archive and with no name",
         {{"a/check.c", code, {}}},
         {{"a/check.c", 0, {}}, {"../up.c", 0, {}}, {"", 0, {}}},
         {"../up.c | other | not read | overlaps another entry of the archive: its data is read "
          "as a/check.c, not under this name",
          "[entry 3, with no name] | other | not read | overlaps another entry of the archive: its "
          "data is read as a/check.c, not under this name",
          "a | folder | not read | ", "a/check.c" + read}},
    };
    const scratch_dir dir;
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = dir / "handmade.zip";
        spill(path, handmade_zip(r.headers, r.records));
        const outcome o = read_back(path, default_caps());
        ASSERT_TRUE(o.ok) << o.error;
        expect_well_formed(o.contents);
        EXPECT_EQ(o.contents.damage, "");
        EXPECT_EQ(shown(o.contents), r.expected);
    }
}

// Through the submissions: each of the thousand names at one header is a
// student's, with that file listed and why it was not read.
TEST(archive_read, gives_every_overlapping_name_its_student)
{
    const scratch_dir dir;
    const std::string path = dir / "class.zip";
    std::vector<zip_record> records;
    records.reserve(1000);
    for (int i = 0; i < 1000; ++i)
        records.push_back({"Student " + std::to_string(i) + "/check.c", 0, {}});
    spill(path, handmade_zip({{"Student 0/check.c", "int x;\n", {}}}, records));
    const grade::limit_values v = grade::default_limits(true);
    const grade::submission_caps caps{default_caps(), v[grade::submission_files],
                                      v[grade::submission_bytes], v[grade::submission_sources]};
    std::vector<grade::submission> found;
    std::vector<grade::skipped_file> skipped;
    std::string error;
    ASSERT_TRUE(grade::find_submissions({path}, caps, false, &found, &skipped, &error)) << error;
    EXPECT_TRUE(skipped.empty());
    ASSERT_EQ(found.size(), records.size());
    std::size_t read = 0;
    for (const grade::submission &s : found) {
        SCOPED_TRACE(s.path);
        ASSERT_EQ(s.files.size(), 1U);
        const grade::found_file &f = s.files[0];
        EXPECT_EQ(f.path, s.path + "/check.c");
        if (f.read) {
            ++read;
            EXPECT_EQ(s.who.name, "Student 0");
        } else {
            EXPECT_EQ(f.problem.find("overlaps another entry of the archive"), 0U) << f.problem;
        }
    }
    EXPECT_EQ(read, 1U);
}

// What is no archive file at all.
TEST(archive_read, refuses_what_is_no_file)
{
    const scratch_dir dir;
    fs::create_directory(dir.path / "folder.zip");
    for (const std::string &path : {dir / "missing.zip", dir / "folder.zip"}) {
        const outcome o = read_back(path, default_caps());
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.error, path + (path.ends_with("missing.zip")
                                       ? ": cannot be read: No such file or directory"
                                       : ": not a regular file"));
    }
}

TEST(archive_name, by_its_suffix_in_any_case)
{
    struct row {
        const char *path;
        bool archive;
    };
    const row rows[] = {
        {"class.zip", true},  {"CLASS.ZIP", true},
        {"dir/x.tar", true},  {"x.tar.gz", true},
        {"x.TAR.GZ", true},   {"x.tgz", true},
        {"x.Tgz", true},      {"a b/Mario Rossi.zip", true},
        {"x.gz", false},      {"x.tar.bz2", false},
        {"x.zip.txt", false}, {".zip", false},
        {"dir/.tgz", false},  {"zip", false},
        {"x.zip/", false},    {"", false},
        {"x.c", false},
    };
    for (const row &r : rows)
        EXPECT_EQ(grade::is_archive_name(r.path), r.archive) << r.path;
}

} // namespace
