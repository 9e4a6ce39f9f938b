// The class overview in a real browser: a small class made here is graded
// with --format html (and --format json, the same seed, for the figures to
// check against), the page loaded in headless Chromium opened sorted by
// grade, and its DOM, after its script ran, read back: the students, the
// chart's bars against the grades, the shared mistake of two students, a
// name that is markup shown as text, and the likeness groups. Screenshots
// of the page at 1400 and 390 pixels and of one student's feedback are
// kept in the output folder. Every browser run is bounded in time, and
// what it leaves running is ended by its process group.
//
//   browser_test GRADER SOURCE_DIR CHROMIUM OUT_DIR
//
// With CHROMIUM empty (not installed) every test is skipped, and says so.
#include "grade_run.h"
#include "html_read.h"
#include "overview_sample.h"

#include "grade/overview.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string grader;
std::string source_dir;
std::string chromium;
fs::path out_dir;

constexpr const char *browser_seconds = "90"; /* the bound of one browser run */
constexpr const char *not_installed =
    "chromium is not installed (Debian: apt-get install chromium; bash "
    "scripts/install-packages.sh installs it): the overview is not checked in a browser";

std::string read_file(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path &p, const std::string &text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Runs chromium headless on url with the flags given, its standard output
// into out, bounded by timeout(1); then ends whatever of its process group
// is left. Returns its exit status, -1 when it did not exit.
int run_browser(const std::vector<std::string> &flags, const std::string &url, const fs::path &out)
{
    const fs::path profile = out_dir / "profile";
    fs::remove_all(profile);
    std::vector<std::string> words{"timeout",
                                   "-k",
                                   "5",
                                   browser_seconds,
                                   chromium,
                                   "--headless",
                                   "--no-sandbox",
                                   "--disable-gpu",
                                   "--disable-dev-shm-usage",
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--hide-scrollbars",
                                   "--user-data-dir=" + profile.string()};
    words.insert(words.end(), flags.begin(), flags.end());
    words.push_back(url);
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (out_dir / "browser.log").c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "timeout", &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    int status = -1;
    int wstatus = 0;
    if (spawned == 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
        status = WEXITSTATUS(wstatus);
    if (spawned == 0)
        (void)kill(-pid, SIGKILL); /* the browser's helpers, if any is left */
    fs::remove_all(profile);
    return status;
}

// The DOM of the page at path (with fragment), after its script ran.
std::string dump_dom(const fs::path &path, const std::string &fragment, const std::string &name)
{
    const fs::path out = out_dir / name;
    EXPECT_EQ(run_browser({"--dump-dom"}, "file://" + path.string() + fragment, out), 0)
        << read_file(out_dir / "browser.log");
    return read_file(out);
}

// A screenshot of the page at path, width by height pixels, kept as name.
void screenshot(const fs::path &path, const int width, const int height, const std::string &name)
{
    const fs::path png = out_dir / name;
    fs::remove(png);
    EXPECT_EQ(run_browser({"--screenshot=" + png.string(),
                           "--window-size=" + std::to_string(width) + "," + std::to_string(height)},
                          "file://" + path.string(), out_dir / "screenshot.out"),
              0);
    EXPECT_TRUE(fs::exists(png)) << name;
}

// x with two decimals, as the reports write a grade.
std::string two_decimals(const double x)
{
    std::array<char, 32> b{};
    (void)std::snprintf(b.data(), b.size(), "%.2f", x);
    return b.data();
}

using html_read::attributes;
using html_read::section;

// A routine of two students written apart, each right: a loop that
// counts, and one that stops nowhere but keeps a flag.
const char *const flag_routine =
    "#include \"tavex.h\"\n"
    "\n"
    "/* Bruno: una mossa sbagliata basta */\n"
    "static int tutte_valide(const mossa *p)\n"
    "{\n"
    "    int ok = 1;\n"
    "    while (p) {\n"
    "        ok = ok & (is_valid_move(p) ? 1 : 0);\n"
    "        p = p->next;\n"
    "    }\n"
    "    return ok;\n"
    "}\n"
    "\n"
    "uint8_t check(const mossa *lista) { return (uint8_t)tutte_valide(lista); }\n";

// counts_in_8_bits.c with its names changed and its comment moved.
const char *const renamed_counter = "#include \"tavex.h\"\n"
                                    "\n"
                                    "uint8_t check(const mossa *lista)\n"
                                    "{\n"
                                    "    uint8_t tot = 0;\n"
                                    "    uint8_t buone = 0; /* conta le mosse */\n"
                                    "    for (const mossa *p = lista; p != NULL; p = p->next) {\n"
                                    "        ++tot;\n"
                                    "        if (is_valid_move(p))\n"
                                    "            ++buone;\n"
                                    "    }\n"
                                    "    return tot == buone;\n"
                                    "}\n";

const std::string markup_name = "<img src=x onerror=alert(1)>";

// The class, graded once for every test.
struct graded_class {
    std::vector<double> grades;     // --format json's, in the report's order
    std::vector<int> extended;      // extended cases passed, in that order
    std::string dom;                // the overview's DOM, opened sorted by grade
    std::string sample;             // the DOM of the hand-built class's overview
    std::vector<std::string> names; // the report's students, in its order
    bool likeness = false;          // whether the grader looks for likeness
};

graded_class *the_class = nullptr;

// The index in the report of the student named name.
std::string index_of(const std::string &name)
{
    const auto at = std::ranges::find(the_class->names, name);
    return std::to_string(at - the_class->names.begin());
}

class browser : public testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        if (chromium.empty())
            return;
        the_class = new graded_class;
        const fs::path root = out_dir / "class";
        fs::remove_all(root);
        const fs::path src(source_dir);
        const auto lms = [](const std::string &name, const int id) {
            return name + "_" + std::to_string(id) + "_assignsubmission_file_";
        };
        write_file(root / lms("Anna Verdi", 100240) / "check.cpp",
                   read_file(src / "sol/tavex.cpp"));
        write_file(root / lms("Bruno Gialli", 100241) / "verdetto.c", flag_routine);
        write_file(root / lms("Carla Neri", 100242) / "check.c",
                   read_file(src / "tests/solutions/counts_in_8_bits.c"));
        write_file(root / lms("Dario Blu", 100243) / "mio.c", renamed_counter);
        write_file(root / lms(markup_name, 100244) / "check.c",
                   read_file(src / "tests/solutions/always_one.c"));
        write_file(root / lms("Elena Rosa", 100245) / "check.cpp",
                   read_file(src / "tests/solutions/broken/does_not_compile.cpp"));

        const std::vector<std::string> env{"PATH=/usr/local/bin:/usr/bin:/bin",
                                           "HOME=" + out_dir.string()};
        const grade_test::ran j =
            grade_test::run(grader, {"--seed", "7", "--format", "json", "--", root}, &env);
        ASSERT_EQ(j.status, 0) << j.err;
        const json report = json::parse(j.out);
        for (const json &r : report["routines"]) {
            the_class->grades.push_back(r["grade"].get<double>());
            the_class->extended.push_back(r["extended"]["passed"].get<int>());
            the_class->names.push_back(r["student"]["name"]);
        }
        the_class->likeness = report.contains("similar");
        const fs::path feedback = out_dir / "feedback";
        fs::remove_all(feedback);
        const grade_test::ran h = grade_test::run(
            grader, {"--seed", "7", "--format", "html", "--feedback", feedback, "--", root}, &env);
        ASSERT_EQ(h.status, 0) << h.err;
        const fs::path page = out_dir / "overview.html";
        write_file(page, h.out);
        the_class->dom = dump_dom(page, "#sort=grade", "overview-dom.html");

        overview_test::sample_class s;
        overview_test::fill_sample(s);
        const fs::path sample = out_dir / "sample.html";
        write_file(sample, grade::html_overview(s.report));
        the_class->sample = dump_dom(sample, "", "sample-dom.html");

        screenshot(page, 1400, 2400, "overview-1400.png");
        screenshot(page, 390, 2400, "overview-390.png");
        screenshot(feedback / lms("Carla Neri", 100242) / "feedback.html", 900, 1400,
                   "feedback.png");
    }

    static void TearDownTestSuite()
    {
        delete the_class;
        the_class = nullptr;
    }

    void SetUp() override
    {
        if (chromium.empty())
            GTEST_SKIP() << not_installed;
        ASSERT_NE(the_class, nullptr);
        ASSERT_FALSE(the_class->dom.empty()) << "the browser gave no DOM";
    }
};

TEST_F(browser, shows_one_row_per_student_sorted_by_its_script)
{
    const std::string &dom = the_class->dom;
    const std::vector<std::string> rows = attributes(dom, "student", "data-index");
    EXPECT_EQ(rows.size(), the_class->grades.size());
    EXPECT_NE(dom.find("data-sorted=\"grade\""), std::string::npos) << "the script did not sort";
    const std::vector<std::string> grades = attributes(dom, "student", "data-grade");
    for (std::size_t i = 1; i < grades.size(); ++i)
        EXPECT_LE(std::stod(grades[i - 1]), std::stod(grades[i])) << "row " << i;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(grades[i], two_decimals(the_class->grades.at(std::stoul(rows[i]))))
            << "row " << i;
    }
}

TEST_F(browser, charts_every_grade_and_extended_count_in_its_bar)
{
    for (const bool grades : {true, false}) {
        SCOPED_TRACE(grades ? "grades" : "extended counts");
        const std::string id = grades ? "grades-chart" : "extended-chart";
        const std::string from = the_class->dom.substr(the_class->dom.find("id=\"" + id + "\""));
        const std::string svg = from.substr(0, from.find("</svg>"));
        const std::vector<std::string> low = attributes(svg, "bar", "data-low");
        const std::vector<std::string> high = attributes(svg, "bar", "data-high");
        const std::vector<std::string> count = attributes(svg, "bar", "data-count");
        ASSERT_FALSE(low.empty());
        std::vector<std::size_t> want(low.size());
        for (std::size_t s = 0; s < the_class->grades.size(); ++s) {
            const double v =
                grades ? std::round(the_class->grades[s] * 100) / 100 : the_class->extended[s];
            for (std::size_t i = 0; i < low.size(); ++i) {
                const bool last = i + 1 == low.size();
                if (v >= std::stod(low[i]) &&
                    (grades && !last ? v < std::stod(high[i]) : v <= std::stod(high[i])))
                    ++want[i];
            }
        }
        for (std::size_t i = 0; i < low.size(); ++i)
            EXPECT_EQ(count[i], std::to_string(want[i])) << low[i] << ".." << high[i];
    }
}

TEST_F(browser, groups_the_two_students_who_count_in_8_bits)
{
    const std::string mistakes = section(the_class->dom, "mistakes");
    const std::string pair = index_of("Carla Neri") + " " + index_of("Dario Blu");
    const std::vector<std::string> groups = attributes(mistakes, "mistake", "data-students");
    ASSERT_NE(std::ranges::find(groups, pair), groups.end()) << mistakes;
    const std::size_t at = mistakes.find("data-students=\"" + pair + "\"");
    const std::string group = mistakes.substr(at, mistakes.find("</li>\n", at) - at);
    EXPECT_NE(group.find("256 invalid moves"), std::string::npos) << group;
    EXPECT_NE(group.find(">Carla Neri</a>"), std::string::npos);
    EXPECT_NE(group.find(">Dario Blu</a>"), std::string::npos);
}

TEST_F(browser, shows_a_name_that_is_markup_as_text)
{
    const std::string &dom = the_class->dom;
    EXPECT_EQ(dom.find("<img"), std::string::npos);
    EXPECT_NE(dom.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
}

TEST_F(browser, shows_the_likeness_groups_of_a_report)
{
    const std::string likeness = section(the_class->sample, "likeness");
    EXPECT_EQ(attributes(likeness, "likeness-group", "data-students"),
              (std::vector<std::string>{"1 2", "0 5"}));
    EXPECT_NE(likeness.find("<mark>"), std::string::npos);
    EXPECT_EQ(likeness.find("<script"), std::string::npos);
}

TEST_F(browser, groups_a_renamed_copy_and_not_two_routines_written_apart)
{
    if (!the_class->likeness)
        GTEST_SKIP() << "this grader reports no likeness (no \"similar\" in its JSON): the "
                        "groups are checked on a hand-built report only";
    const std::vector<std::string> groups =
        attributes(section(the_class->dom, "likeness"), "likeness-group", "data-students");
    const auto has = [](const std::string &group, const std::string &i) {
        std::istringstream words(group);
        std::string w;
        while (words >> w)
            if (w == i)
                return true;
        return false;
    };
    const std::string carla = index_of("Carla Neri");
    const std::string dario = index_of("Dario Blu");
    const std::string anna = index_of("Anna Verdi");
    const std::string bruno = index_of("Bruno Gialli");
    EXPECT_TRUE(std::ranges::any_of(groups, [&](const std::string &g) {
        return has(g, carla) && has(g, dario);
    })) << "the renamed copy";
    EXPECT_FALSE(std::ranges::any_of(groups, [&](const std::string &g) {
        return has(g, anna) && has(g, bruno);
    })) << "two right routines written apart";
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 5) {
        (void)std::fprintf(stderr, "usage: browser_test GRADER SOURCE_DIR CHROMIUM OUT_DIR\n");
        return 2;
    }
    grader = argv[1];
    source_dir = argv[2];
    chromium = argv[3];
    out_dir = fs::absolute(argv[4]);
    fs::create_directories(out_dir);
    if (chromium.empty())
        (void)std::printf("%s\n", not_installed);
    return RUN_ALL_TESTS();
}
