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
    bool current;
};

TEST(StartObject, IsUsedOnlyWhileEachFileOfItsStampIsUnchanged)
{
    const stamp_case table[] = {
        {"as stamped", true},   {"a size changed", false}, {"a time changed", false},
        {"a file gone", false}, {"an empty stamp", false}, {"no stamp", false},
        {"a line cut", false},  {"no crtn.o", false},
    };
    for (const stamp_case &c : table) {
        SCOPED_TRACE(c.what);
        const data_dir d;
        const std::string what = c.what;
        if (what == "as stamped" || what == "no crtn.o")
            d.write_stamp(d.line() + d.line());
        else if (what == "a size changed")
            d.write_stamp(d.line() + d.line(1));
        else if (what == "a time changed")
            d.write_stamp(d.line(0, -1));
        else if (what == "a file gone")
            d.write_stamp(d.line() + (d.root / "gone.a").string() + "\t1\t1\n");
        else if (what == "an empty stamp")
            d.write_stamp("");
        else if (what == "a line cut")
            d.write_stamp(d.source.string() + "\t12\n");
        if (what == "no crtn.o")
            fs::remove(d.root / "lib" / "crtn.o");
        EXPECT_EQ(grade::start_object_current(d.root.string()), c.current);
    }
}

} // namespace
