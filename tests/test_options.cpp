// options_test: the grader's command line, read into its settings or
// refused with one line on standard error and status 2; --help and
// --version; hints and refusals for arguments that are also files.
#include "options.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What parse_options made of a command line.
struct parsed {
    // The tests read -1 as "go on and grade", 0 as help or version written, 1 as output that could
    // not be written and 2 as a refused command line. parse() overwrites this first value with
    // what parse_options returns.
    int status = -1;
    grade::options settings;
    std::string out;
    std::string err;
};

// Everything written on the temporary file f, which is closed.
std::string contents(std::FILE *const f)
{
    std::string text;
    // The stream was just written, so its position is at the end. Going back to the start is also
    // what C requires between writing a stream and reading it.
    std::rewind(f);
    char buf[4096];
    // fread gives a short count on the last block and 0 after it, which ends the loop. Only the n
    // bytes read are appended, so what an earlier block left in buf never gets into the text.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        text.append(buf, n);
    (void)std::fclose(f);
    return text;
}

// parse_options on "tavex-grade ARGS...", writing on out (a temporary
// file when none is given), standard error captured.
parsed parse(const std::vector<std::string> &args, std::FILE *out = nullptr)
{
    // The pointers are borrowed from the strings of args, which must stay alive and unchanged
    // until parse_options returns. No null pointer closes the array: the count passed along is
    // what marks its end.
    std::vector<const char *> argv{"tavex-grade"};
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    // Taken before the next line replaces out, since afterwards nothing would tell a temporary
    // file from the caller's stream. It decides who reads and closes the stream at the end.
    const bool own_out = out == nullptr;
    out = own_out ? std::tmpfile() : out;
    std::FILE *const err = std::tmpfile();
    if (out == nullptr || err == nullptr)
        std::abort();
    parsed p;
    p.status =
        grade::parse_options(static_cast<int>(argv.size()), argv.data(), &p.settings, out, err);
    // Only a temporary file is read back, and contents() closes it. A stream handed in by the
    // caller stays open for the caller to close, and p.out is then empty whatever was written.
    p.out = own_out ? contents(out) : "";
    p.err = contents(err);
    return p;
}

// The settings in words, every one of them, so that two compare whole.
std::string described(const grade::options &o)
{
    std::ostringstream s;
    // 17 significant digits tell any two doubles apart. With the default 6, a limit of 0.05 and
    // one of 0.05000001 would both read 0.05 and compare equal. A setting added to grade::options
    // must be added here too, or the GoodUsage cases will not notice when it is wrong.
    s << std::setprecision(17) << "format " << static_cast<int>(o.format) << ", verbose "
      << o.verbose << ", jobs " << o.jobs << ", seed "
      << (o.seed ? std::to_string(*o.seed) : "none") << ", sandbox " << o.sandbox << ", cpu-limit "
      << o.cpu_limit << ", memory-limit " << o.memory_limit << ", memory-budget " << o.memory_budget
      << ", build-timeout " << o.build_timeout << ", weights " << o.weights.fixed << ","
      << o.weights.extended << ", max-grade " << o.weights.max_grade << ", feedback ["
      << o.feedback_dir << "], routines";
    // The brackets keep the borders between names: one routine "a b" gives [a b], the two routines
    // "a" and "b" give [a] [b].
    for (const std::string &r : o.routines)
        s << " [" << r << "]";
    return s.str();
}

// A fresh directory holding empty files of the given names, the working
// directory while it lives.
struct scratch_dir {
    // Member initializers run before the constructor's body, so this holds the directory from
    // before the change, the one the destructor goes back to.
    fs::path old = fs::current_path();
    fs::path dir;

    explicit scratch_dir(const std::vector<std::string> &files)
    {
        // mkdtemp writes the name it chose over the six X's in place, so it needs a string of its
        // own that can be changed.
        std::string name = (fs::temp_directory_path() / "options_test-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr)
            std::abort();
        dir = name;
        // The change comes before the files are made, because their names are relative and have to
        // land in the new directory. The working directory belongs to the whole process, so two of
        // these must not live at once in different threads.
        fs::current_path(dir);
        for (const std::string &f : files) {
            // A name such as --jobs or -j3 is an ordinary file name to fopen, so the cases can
            // make files that look like options.
            std::FILE *const made = std::fopen(f.c_str(), "w");
            if (made == nullptr)
                std::abort();
            (void)std::fclose(made);
        }
    }
    ~scratch_dir()
    {
        // With an error code these calls report a file system failure instead of throwing it, and
        // an exception leaving a destructor would end the test program. The old directory comes
        // back first, so the process is not left standing in a removed one.
        std::error_code ec;
        fs::current_path(old, ec);
        fs::remove_all(dir, ec);
    }
    // A copy would remove the same directory a second time and change the working directory once
    // more, so there is none.
    scratch_dir(const scratch_dir &) = delete;
    scratch_dir &operator=(const scratch_dir &) = delete;
};

// A command line to be refused. args leaves out the program's name, which parse() puts in front,
// and says leaves out the "tavex-grade: " before the message and the pointer to --help after it,
// which the test adds.
struct bad_case {
    std::vector<std::string> args;
    std::vector<std::string> files; // in the working directory
    std::string says;               // "{formats}" stands for format_names()
};

// GoogleTest finds this by the type of its argument, so it must stay in the namespace of bad_case.
// It makes a failed case show its command line, quoted so that empty arguments and spaces can be
// seen.
void PrintTo(const bad_case &c, std::ostream *os)
{
    for (const std::string &a : c.args)
        *os << "'" << a << "' ";
}

class BadUsage : public testing::TestWithParam<bad_case> {};

TEST_P(BadUsage, IsOneLineThatSaysWhatIsWrongAndStatusTwo)
{
    const bad_case &c = GetParam();
    // Made before parse() and alive until the end of the test, so that the names in c.files exist
    // in the working directory while the arguments are read.
    const scratch_dir here(c.files);
    std::string says = c.says;
    // 9 is the length of "{formats}". The list comes from format_names(), so the expected message
    // follows when a format is added. Only the first placeholder is replaced.
    if (const std::size_t at = says.find("{formats}"); at != std::string::npos)
        says.replace(at, 9, grade::format_names());
    const parsed p = parse(c.args);
    EXPECT_EQ(p.status, 2);
    EXPECT_EQ(p.out, "");
    // The whole of standard error is compared, so a second line, a missing newline or a message
    // without the pointer to --help fails as well.
    EXPECT_EQ(p.err, "tavex-grade: " + says + " (see tavex-grade --help)\n");
}

const std::string hint = " is also a file here: put -- before the routines)";

// No case here makes a file, so no message carries the hint about files. Several values lie just
// outside a range: 0 and 1025 for jobs, 63 and 1073741825 for the memory options, and
// 18446744073709551616, which is 2 to the 64th and one more than 64 bits can hold.
INSTANTIATE_TEST_SUITE_P(
    Options, BadUsage,
    testing::Values(
        bad_case{{"--frobnicate", "a.c"}, {}, "unknown option --frobnicate"},
        bad_case{{"a.c", "-x"}, {}, "unknown option -x"},
        bad_case{{"-vx", "a.c"}, {}, "unknown option -x"},
        bad_case{{"--Verbose", "a.c"}, {}, "unknown option --Verbose"},
        bad_case{{"a.c", "--format"}, {}, "option --format needs a value"},
        bad_case{{"a.c", "-j"}, {}, "option -j needs a value"},
        bad_case{{"-v"}, {}, "no routine to grade"},
        bad_case{{"-v", "--"}, {}, "no routine to grade"},
        bad_case{
            {"--verbose=yes", "a.c"}, {}, "--verbose must be given without a value, not 'yes'"},
        bad_case{{"--format", "xml", "a.c"}, {}, "--format must be {formats}, not 'xml'"},
        bad_case{
            {"--jobs", "0", "a.c"}, {}, "--jobs must be a whole number from 1 to 1024, not '0'"},
        bad_case{{"-j1025", "a.c"}, {}, "--jobs must be a whole number from 1 to 1024, not '1025'"},
        bad_case{
            {"--jobs", "x", "a.c"}, {}, "--jobs must be a whole number from 1 to 1024, not 'x'"},
        bad_case{
            {"--jobs=4x", "a.c"}, {}, "--jobs must be a whole number from 1 to 1024, not '4x'"},
        bad_case{
            {"--jobs", "-3", "a.c"}, {}, "--jobs must be a whole number from 1 to 1024, not '-3'"},
        // Each time an option is given its value is checked, not only the last.
        bad_case{{"--jobs", "0", "--jobs", "4", "a.c"},
                 {},
                 "--jobs must be a whole number from 1 to 1024, not '0'"},
        bad_case{{"--seed", "-3", "a.c"},
                 {},
                 "--seed must be a whole number from 0 to 18446744073709551615, not '-3'"},
        bad_case{{"-s", "18446744073709551616", "a.c"},
                 {},
                 "--seed must be a whole number from 0 to 18446744073709551615, not "
                 "'18446744073709551616'"},
        bad_case{{"--cpu-limit", "3601", "a.c"},
                 {},
                 "--cpu-limit must be a number of seconds from 0.000001 to 3600, not '3601'"},
        bad_case{{"--cpu-limit", "0", "a.c"},
                 {},
                 "--cpu-limit must be a number of seconds from 0.000001 to 3600, not '0'"},
        bad_case{{"--cpu-limit", "nan", "a.c"},
                 {},
                 "--cpu-limit must be a number of seconds from 0.000001 to 3600, not 'nan'"},
        bad_case{{"--cpu-limit", "inf", "a.c"},
                 {},
                 "--cpu-limit must be a number of seconds from 0.000001 to 3600, not 'inf'"},
        bad_case{{"--cpu-limit=-1", "a.c"},
                 {},
                 "--cpu-limit must be a number of seconds from 0.000001 to 3600, not '-1'"},
        bad_case{{"--cpu-limit", "0.05s", "a.c"},
                 {},
                 "--cpu-limit must be a number of seconds from 0.000001 to 3600, not '0.05s'"},
        bad_case{{"--memory-limit", "63", "a.c"},
                 {},
                 "--memory-limit must be a whole number of MiB from 64 to 1048576, not '63'"},
        bad_case{{"--memory-budget", "1073741825", "a.c"},
                 {},
                 "--memory-budget must be a whole number of MiB from 64 to 1073741824, not "
                 "'1073741825'"},
        bad_case{{"--build-timeout", "0", "a.c"},
                 {},
                 "--build-timeout must be a number of seconds above 0 up to 3600, not '0'"},
        bad_case{{"--max-grade", "0", "a.c"},
                 {},
                 "--max-grade must be a number above 0 up to 1000, not '0'"},
        bad_case{{"--max-grade", "1000.5", "a.c"},
                 {},
                 "--max-grade must be a number above 0 up to 1000, not '1000.5'"}));

// --weights FIXED,EXTENDED: two numbers, each within its range, not both 0.
INSTANTIATE_TEST_SUITE_P(
    Weights, BadUsage, testing::ValuesIn([] {
        std::vector<bad_case> cases;
        // Each text breaks the rule in its own way: both weights 0, one number or three, a
        // negative, nan or infinite one, an empty half, one above 1000, a wrong separator, a
        // leading space. The message is the same for all but for the text it quotes.
        for (const char *const w :
             {"0,0", "1", "1,2,3", "-1,1", "1,nan", "inf,1", "1,", ",1", "1001,1", "1;1", " 1,1"})
            cases.push_back({{"--weights", w, "a.c"},
                             {},
                             std::string("--weights must be FIXED,EXTENDED, two numbers from 0 "
                                         "to 1000 that are not both 0, not '") +
                                 w + "'"});
        return cases;
    }()));

// An argument that is also a file here most likely came from a glob.
INSTANTIATE_TEST_SUITE_P(
    ArgumentsThatAreFiles, BadUsage,
    testing::Values(
        bad_case{{"--jobs", "alice.c"},
                 {"alice.c"},
                 "--jobs must be a whole number from 1 to 1024, not 'alice.c' (alice.c" + hint},
        bad_case{
            {"--frob", "alice.c"}, {"--frob", "alice.c"}, "unknown option --frob (--frob" + hint},
        bad_case{{"-vx", "alice.c"}, {"-vx", "alice.c"}, "unknown option -x (-vx" + hint},
        bad_case{{"alice.c", "--format"},
                 {"--format", "alice.c"},
                 "option --format needs a value (--format" + hint},
        bad_case{{"--no-sandbox", "alice.c"},
                 {"--no-sandbox", "alice.c"},
                 "refusing --no-sandbox, which is also the name of a file here: put -- before "
                 "the routines"},
        bad_case{{"--no-sandbox=1", "alice.c"},
                 {"--no-sandbox=1"},
                 "refusing --no-sandbox=1, which is also the name of a file here: put -- before "
                 "the routines"},
        // The refusal comes before any other message.
        bad_case{{"--frob", "--no-sandbox", "alice.c"},
                 {"--no-sandbox"},
                 "refusing --no-sandbox, which is also the name of a file here: put -- before "
                 "the routines"}));

// No option is taken from an argument that is also the name of a file,
// whatever the option: long or short, its value after '=', run together
// or in the next argument. What a glob in a folder of such names hands
// the grader is refused at the first of them.
INSTANTIATE_TEST_SUITE_P(
    OptionsFromFileNames, BadUsage, testing::ValuesIn([] {
        const std::string refusing = "refusing ";
        const std::string rest =
            ", which is also the name of a file here: put -- before the routines";
        std::vector<bad_case> cases;
        // The first string of a spelling is the option's argument and a second, if there is one,
        // is its value.
        for (const std::vector<std::string> &spelling :
             std::vector<std::vector<std::string>>{{"--max-grade=1000"},
                                                   {"--weights=1,0"},
                                                   {"--feedback=pwned"},
                                                   {"-j3"},
                                                   {"--feedback", "pwned"},
                                                   {"--jobs", "3"},
                                                   {"-vj", "2"},
                                                   {"-fjson"},
                                                   {"--seed=1"},
                                                   {"--lang=en"},
                                                   {"--no-cache"},
                                                   {"--stats"},
                                                   {"-v"},
                                                   {"--help"},
                                                   {"-h"},
                                                   {"--version"}}) {
            std::vector<std::string> args = spelling;
            args.push_back("alice.c");
            // The option's argument alone is a file here: its value, if
            // any, and the routine are not.
            std::string refused = refusing;
            refused.append(spelling[0]).append(rest);
            // For {"--jobs", "3"} the command line is --jobs 3 alice.c, the one file made is
            // --jobs, and the message must refuse --jobs.
            cases.push_back({args, {spelling[0]}, refused});
        }
        // A glob of the folder, in the order it gives the names.
        const std::vector<std::string> glob{"--feedback=pwned", "--max-grade=1000", "--weights=1,0",
                                            "-j3", "alice.c"};
        // All five names are files here and four of them look like options. The message must name
        // the first in the order of the command line.
        cases.push_back({glob, glob, refusing + "--feedback=pwned" + rest});
        std::vector<std::string> after = {"-v", "--format", "csv"};
        after.insert(after.end(), glob.begin(), glob.end());
        // The three arguments in front are not files here, so they are taken as options, csv as
        // the value of --format. The refusal must still come at the first name of the glob.
        cases.push_back({after, glob, refusing + "--feedback=pwned" + rest});
        // The refusal comes before a value out of its range.
        cases.push_back({{"--jobs", "0", "-j3", "alice.c"}, {"-j3"}, refusing + "-j3" + rest});
        return cases;
    }()));

// A command line to be accepted. change is applied to a fresh copy of the defaults, so a case
// states only the settings its options touch, and the test checks that the others stayed as they
// were.
struct good_case {
    std::vector<std::string> args;
    std::vector<std::string> files;
    std::function<void(grade::options &)> change; // what differs from the defaults
};

void PrintTo(const good_case &c, std::ostream *os)
{
    for (const std::string &a : c.args)
        *os << "'" << a << "' ";
}

class GoodUsage : public testing::TestWithParam<good_case> {};

TEST_P(GoodUsage, GivesTheDefaultsBesideWhatTheOptionsSay)
{
    const good_case &c = GetParam();
    const scratch_dir here(c.files);
    // Expected and parsed settings both start from the program's own defaults, so a wrong default
    // goes unseen here. The Defaults test below holds the actual numbers.
    grade::options expected = grade::default_options();
    c.change(expected);
    const parsed p = parse(c.args);
    EXPECT_EQ(p.status, -1) << p.err;
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err, "");
    // Both sides are compared as text, so a failure prints the two lists of settings and the
    // difference can be read off.
    EXPECT_EQ(described(p.settings), described(expected));
}

using routines = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Options, GoodUsage,
    testing::Values(
        good_case{{"a.c"}, {}, [](grade::options &o) { o.routines = {"a.c"}; }},
        good_case{{"-f", "json", "-v", "-j4", "--seed=7", "a.c"},
                  {},
                  [](grade::options &o) {
                      o.format = grade::report_format::json;
                      o.verbose = true;
                      o.jobs = 4;
                      o.seed = 7;
                      o.routines = {"a.c"};
                  }},
        // Short options run together, a value in the next argument.
        good_case{{"-vj", "2", "a.c"},
                  {},
                  [](grade::options &o) {
                      // In -vj the v takes no value, and j, with nothing after it in the same
                      // argument, takes the next one: 2.
                      o.verbose = true;
                      o.jobs = 2;
                      o.routines = {"a.c"};
                  }},
        // Options among the routines.
        good_case{{"a.c", "--format", "csv", "b.c", "-v"},
                  {},
                  [](grade::options &o) {
                      // Options after the first routine still count, and the routines keep the
                      // order they were given in, without the option and the value between them.
                      o.format = grade::report_format::csv;
                      o.verbose = true;
                      o.routines = {"a.c", "b.c"};
                  }},
        // The last of an option given twice counts.
        good_case{{"--jobs", "1", "a.c", "--jobs=3", "-f", "csv", "-fjunit"},
                  {},
                  [](grade::options &o) {
                      // The two spellings of an option count as one: --jobs=3 replaces --jobs 1,
                      // and -fjunit replaces -f csv.
                      o.jobs = 3;
                      o.format = grade::report_format::junit;
                      o.routines = {"a.c"};
                  }},
        // After --, everything is a routine, -- included.
        good_case{{"-v", "--", "-j", "--no-sandbox", "--", "a.c"},
                  {},
                  [](grade::options &o) {
                      // Only the first -- ends the options. Behind it -j asks for no value and
                      // --no-sandbox leaves the sandbox on.
                      o.verbose = true;
                      o.routines = {"-j", "--no-sandbox", "--", "a.c"};
                  }},
        good_case{{"--", "--no-sandbox", "alice.c"},
                  {"--no-sandbox", "alice.c"},
                  [](grade::options &o) {
                      o.routines = {"--no-sandbox", "alice.c"};
                  }},
        good_case{{"--no-sandbox", "alice.c"},
                  {"alice.c"},
                  [](grade::options &o) {
                      // Here alice.c is a file but --no-sandbox is not, so the option is obeyed.
                      // With a file of that name the same command line is refused, as in the cases
                      // of ArgumentsThatAreFiles.
                      o.sandbox = false;
                      o.routines = {"alice.c"};
                  }},
        // After --, names that look like options are routines.
        good_case{{"--", "--feedback=pwned", "--max-grade=1000", "--weights=1,0", "-j3", "alice.c"},
                  {"--feedback=pwned", "--max-grade=1000", "--weights=1,0", "-j3", "alice.c"},
                  [](grade::options &o) {
                      o.routines = {"--feedback=pwned", "--max-grade=1000", "--weights=1,0", "-j3",
                                    "alice.c"};
                  }},
        // A value that is a file's name is the teacher's own: the
        // feedback folder (named like an option too), a format.
        good_case{{"--feedback", "-j3", "-f", "json", "--jobs=2", "alice.c"},
                  {"-j3", "json", "alice.c"},
                  [](grade::options &o) {
                      // -j3 is a file here and looks like an option, but it stands where
                      // --feedback wants its value, so it is neither refused nor read as a number
                      // of jobs.
                      o.feedback_dir = "-j3";
                      o.format = grade::report_format::json;
                      o.jobs = 2;
                      o.routines = {"alice.c"};
                  }},
        // A name that looks like a list stays one routine.
        good_case{{"[a,b]", "c"},
                  {},
                  [](grade::options &o) {
                      o.routines = {"[a,b]", "c"};
                  }},
        // Every bound is within its range.
        good_case{{"--jobs", "1024", "--cpu-limit", "0.000001", "--memory-limit", "64",
                   "--memory-budget", "1073741824", "--build-timeout", "3600", "--max-grade",
                   "1000", "-s", "18446744073709551615", "a.c"},
                  {},
                  [](grade::options &o) {
                      // These are the upper ends for jobs, the memory budget, the build timeout,
                      // the highest grade and the seed, and the lower ends for the CPU and memory
                      // limits. The case after next but two below has nothing to do with ranges;
                      // the next one takes the opposite ends.
                      o.jobs = 1024;
                      o.cpu_limit = 0.000001;
                      o.memory_limit = 64;
                      o.memory_budget = 1073741824;
                      o.build_timeout = 3600;
                      o.weights.max_grade = 1000;
                      o.seed = 18446744073709551615U;
                      o.routines = {"a.c"};
                  }},
        good_case{{"--cpu-limit", "3600", "--memory-limit", "1048576", "--memory-budget", "64",
                   "--build-timeout", "0.5", "--max-grade", "0.25", "-j1", "a.c"},
                  {},
                  [](grade::options &o) {
                      // The other ends of the ranges. The build timeout and the highest grade have
                      // no smallest value, only "above 0", so fractions stand in for a lower end.
                      o.cpu_limit = 3600;
                      o.memory_limit = 1048576;
                      o.memory_budget = 64;
                      o.build_timeout = 0.5;
                      o.weights.max_grade = 0.25;
                      o.jobs = 1;
                      o.routines = {"a.c"};
                  }},
        good_case{{"--weights", "3,1", "--max-grade", "20", "a.c"},
                  {},
                  [](grade::options &o) {
                      // The braces fill fixed, extended and max_grade in that order, so 20 comes
                      // from --max-grade and the other two from --weights.
                      o.weights = {3, 1, 20};
                      o.routines = {"a.c"};
                  }},
        good_case{{"--weights=0,2.5", "a.c"},
                  {},
                  [](grade::options &o) {
                      // One weight may be 0 as long as the other is not, and fractions are
                      // allowed.
                      o.weights.fixed = 0;
                      o.weights.extended = 2.5;
                      o.routines = {"a.c"};
                  }},
        good_case{{"--weights", "1000,0", "a.c"}, {}, [](grade::options &o) {
                      o.weights.fixed = 1000;
                      o.weights.extended = 0;
                      o.routines = {"a.c"};
                  }}));

// The numbers are written out here because the GoodUsage cases take theirs from default_options()
// and would follow any change made there.
TEST(Defaults, AreTheTablesForACommandLineOfRoutinesOnly)
{
    const parsed p = parse({"a.c"});
    ASSERT_EQ(p.status, -1) << p.err;
    const grade::options &o = p.settings;
    EXPECT_EQ(o.format, grade::report_format::text);
    EXPECT_FALSE(o.verbose);
    EXPECT_EQ(o.jobs, 0U) << "0: the CPUs this process may run on";
    EXPECT_FALSE(o.seed.has_value());
    EXPECT_TRUE(o.sandbox);
    EXPECT_EQ(o.cpu_limit, 0.05);
    EXPECT_EQ(o.memory_limit, 1024U);
    EXPECT_EQ(o.memory_budget, 0U) << "0: a share of the memory available";
    EXPECT_EQ(o.build_timeout, 30);
    EXPECT_EQ(o.weights.fixed, 1);
    EXPECT_EQ(o.weights.extended, 1);
    EXPECT_EQ(o.weights.max_grade, 10);
    EXPECT_EQ(o.routines, routines{"a.c"});
}

TEST(Help, IsEveryOptionWithItsDefaultWithin80Columns)
{
    for (const char *const asked : {"--help", "-h"}) {
        // --frobnicate alone would give status 2. Behind a request for help it must not be
        // reached, and the -v in front must not get in the way.
        const parsed p = parse({"-v", asked, "--frobnicate"});
        EXPECT_EQ(p.status, 0) << asked;
        EXPECT_EQ(p.err, "");
        EXPECT_EQ(p.out, grade::usage_text());
    }
    const std::string help = grade::usage_text();
    EXPECT_TRUE(help.starts_with("usage: tavex-grade [options] [--] ROUTINE...\n"));
    std::istringstream lines(help);
    // The width is counted in bytes, without the newline that getline drops, so a character of
    // several bytes would count more than once.
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80U) << line;
    // The space at the end of a name makes sure it is shown whole and followed by something.
    // "(default 1,1:" stays open because the help goes on after the colon.
    for (const char *const shown :
         {"  -f, --format FORMAT ", "  -v, --verbose ", "  -j, --jobs N ", "  -s, --seed N ",
          "      --cpu-limit SECS ", "(default 0.05)", "      --memory-limit MIB ",
          "(default 1024)", "      --memory-budget MIB ", "      --build-timeout SECS ",
          "(default 30)", "      --weights FIXED,EXTENDED ",
          "(default 1,1:", "      --max-grade N ", "(default 10)", "      --no-sandbox ",
          "  -h, --help ", "      --version "})
        EXPECT_NE(help.find(shown), std::string::npos) << shown;
}

TEST(Version, IsOneLineOnStandardOutput)
{
    const parsed p = parse({"--version", "a.c"});
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.err, "");
    EXPECT_TRUE(p.out.starts_with("tavex-grade ")) << p.out;
    // The first newline is also the last character, so there is exactly one line. An empty text
    // would pass this too, as npos equals 0 - 1 in std::size_t, which is why the start is checked
    // as well.
    EXPECT_EQ(p.out.find('\n'), p.out.size() - 1) << p.out;
}

TEST(Help, IsStatusOneAndOneLineWhenStandardOutputCannotBeWritten)
{
    // On Linux every write to /dev/full fails for lack of space. The stream is buffered, so a
    // short text may fail only when it is flushed, and parse_options must find that out before it
    // returns.
    std::FILE *const full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    const parsed p = parse({"--help"}, full);
    (void)std::fclose(full);
    EXPECT_EQ(p.status, 1);
    EXPECT_TRUE(p.err.starts_with("tavex-grade: cannot write the help: ")) << p.err;
    EXPECT_EQ(p.err.find('\n'), p.err.size() - 1) << p.err;
}

} // namespace
