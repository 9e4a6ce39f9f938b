// Whether the C library's start, linked once into the data directory, is
// used for a judge's link: only while every file it was made from is as
// its stamp says, so that an upgraded C library is never mixed with an
// older one's start.
#include "build.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A data directory with lib/libtavex_start.o, crtend.o and crtn.o, and a
// source file the stamp names; removed at the end.
struct data_dir {
    fs::path root;
    fs::path source;
    data_dir()
    {
        std::string dir = (fs::temp_directory_path() / "tavex-start-XXXXXX").string();
        if (mkdtemp(dir.data()) == nullptr)
            std::abort();
        root = dir;
        fs::create_directories(root / "lib");
        for (const char *const name : {"libtavex_start.o", "crtend.o", "crtn.o"})
            std::ofstream(root / "lib" / name) << "object";
        source = root / "libc.a";
        std::ofstream(source) << "twelve bytes";
    }
    data_dir(const data_dir &) = delete;
    data_dir &operator=(const data_dir &) = delete;
    ~data_dir() { fs::remove_all(root); }

    // The stamp's line for the source, with its size and modification
    // time changed by the amounts given.
    std::string line(const long size_off = 0, const long mtime_off = 0) const
    {
        struct stat st {};
        (void)stat(source.c_str(), &st);
        return source.string() + "\t" + std::to_string(st.st_size + size_off) + "\t" +
               std::to_string(st.st_mtim.tv_sec + mtime_off) + "\n";
    }
    void write_stamp(const std::string &text) const
    {
        std::ofstream(root / "lib" / "libtavex_start.stamp") << text;
    }
};

struct stamp_case {
    const char *what;
    std::string (*stamp)(const data_dir &); // the stamp's text; null for no stamp
    bool keep_crtn;
    bool current;
};

TEST(StartObject, IsUsedOnlyWhileEachFileOfItsStampIsUnchanged)
{
    const stamp_case table[] = {
        {"as stamped", [](const data_dir &d) { return d.line() + d.line(); }, true, true},
        {"a size changed", [](const data_dir &d) { return d.line() + d.line(1); }, true, false},
        {"a time changed", [](const data_dir &d) { return d.line(0, -1); }, true, false},
        {"a file gone",
         [](const data_dir &d) { return d.line() + (d.root / "gone.a").string() + "\t1\t1\n"; },
         true, false},
        {"an empty stamp", [](const data_dir &) { return std::string(); }, true, false},
        {"no stamp", nullptr, true, false},
        {"a line cut", [](const data_dir &d) { return d.source.string() + "\t12\n"; }, true, false},
        {"no crtn.o", [](const data_dir &d) { return d.line(); }, false, false},
    };
    for (const stamp_case &c : table) {
        SCOPED_TRACE(c.what);
        const data_dir d;
        if (c.stamp != nullptr)
            d.write_stamp(c.stamp(d));
        if (!c.keep_crtn)
            fs::remove(d.root / "lib" / "crtn.o");
        EXPECT_EQ(grade::start_object_current(d.root.string()), c.current);
    }
}

} // namespace
