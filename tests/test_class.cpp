// tavex-grade on a class as a learning-management system hands it over:
// one folder per student ("Full Name_ID_assignsubmission_file_"), names
// with spaces and accents, a student's second file, a header, a routine
// with its own main(), no routine, two routines, a file that is no C; as a
// folder, as a zip and as a tar.gz, which must grade alike.
//
//   class_test GRADER SOURCE_DIR
#include "grade_run.h"
#include "likeness_class.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string grader;
std::string source_dir;

std::string read_file(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The class: each file's path under the class folder and its text.
std::vector<std::pair<std::string, std::string>> class_files()
{
    const std::string right = read_file(fs::path(source_dir) / "sol" / "tavex.cpp");
    const std::string c_check = "#include \"tavex.h\"\n"
                                "uint8_t check(const mossa *m)\n"
                                "{\n"
                                "    for (; m; m = m->next)\n"
                                "        if (!is_valid_move(m))\n"
                                "            return 0;\n"
                                "    return 1;\n"
                                "}\n";
    std::string with_header = right;
    with_header.replace(with_header.find("#include \"tavex.h\""), 18,
                        "#include \"tavex.h\"\n#include \"mio.h\"\nstatic_assert(MIO == 1);");
    return {
        {"Mario Rossi_100201_assignsubmission_file_/check.cpp", right},
        {"Mario Rossi_100201_assignsubmission_file_/test_check.c",
         "#include \"tavex.h\"\nint main(void) { return 0; }\n"},
        {"Nicolò Bianchi_100233_assignsubmission_file_/sol.c++", with_header},
        {"Nicolò Bianchi_100233_assignsubmission_file_/mio.h", "#define MIO 1\n"},
        {"Anna Verdi_100240_assignsubmission_file_/check.c.txt", c_check},
        {"Luca Neri_100250_assignsubmission_file_/a.c", c_check},
        {"Luca Neri_100250_assignsubmission_file_/b.c", c_check},
        {"Sara Blu_100260_assignsubmission_file_/SOL.CPP", right + "int main() { return 3; }\n"},
        {"Sara Blu_100260_onlinetext_/onlinetext.html", "<p>see the file</p>\n"},
        {"notes.txt", "the teacher's own notes\n"},
    };
}

// What each student's row must say: name, identifier, status, score and
// the reason given for each file, by the file's name.
struct student_row {
    const char *name;
    const char *id;
    const char *status;
    int score;
    std::map<std::string, std::string> reasons;
};

const std::vector<student_row> expected_rows = {
    {"Anna Verdi", "100240", "no_routine", 0, {{"check.c.txt", "not C or C++"}}},
    {"Luca Neri",
     "100250",
     "ambiguous",
     0,
     {{"a.c", "ambiguous: a.c and b.c both define check()"},
      {"b.c", "ambiguous: a.c and b.c both define check()"}}},
    {"Mario Rossi",
     "100201",
     "graded",
     6,
     {{"check.cpp", "the routine"}, {"test_check.c", "not a routine: no check"}}},
    {"Nicolò Bianchi",
     "100233",
     "graded",
     6,
     {{"sol.c++", "the routine"}, {"mio.h", "a header, copied beside the routine"}}},
    {"Sara Blu",
     "100260",
     "graded",
     6,
     {{"SOL.CPP", "the routine; its main() set aside"}, {"onlinetext.html", "not C or C++"}}},
};

using grade_test::temp_dir;

void write_tree(const fs::path &root)
{
    for (const auto &[path, text] : class_files()) {
        fs::create_directories((root / path).parent_path());
        std::ofstream(root / path, std::ios::binary) << text;
    }
}

// The files (path and bytes) as an archive at path, written with
// libarchive: zip, or tar compressed with gzip; the class's by default.
void write_archive(const fs::path &path, const bool zip,
                   const std::vector<std::pair<std::string, std::string>> &files = class_files())
{
    archive *const a = archive_write_new();
    ASSERT_EQ(zip ? archive_write_set_format_zip(a) : archive_write_set_format_pax_restricted(a),
              ARCHIVE_OK);
    if (!zip) {
        ASSERT_EQ(archive_write_add_filter_gzip(a), ARCHIVE_OK);
    }
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const auto &[name, text] : files) {
        archive_entry *const e = archive_entry_new();
        archive_entry_set_pathname_utf8(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(text.size()));
        ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
        ASSERT_EQ(archive_write_data(a, text.data(), text.size()),
                  static_cast<la_ssize_t>(text.size()));
        archive_entry_free(e);
    }
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);
}

json grade_json(const std::string &what, const std::vector<std::string> &env)
{
    const grade_test::ran r =
        grade_test::run(grader, {"--format", "json", "--seed", "5", what}, &env);
    EXPECT_EQ(r.status, 0) << r.err;
    json report = json::parse(r.out, nullptr, false);
    EXPECT_FALSE(report.is_discarded()) << r.out.substr(0, 2000);
    return report;
}

// Checks every student's row of a report against expected_rows, and the
// teacher's notes listed for the run; files are shown under shown_root.
void expect_class(json report, const std::string &shown_root)
{
    json &rows = report["routines"];
    ASSERT_EQ(rows.size(), expected_rows.size()) << "one row per student";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const student_row &want = expected_rows[i];
        json &row = rows[i]; /* a field missing reads as null */
        SCOPED_TRACE(want.name);
        EXPECT_EQ(row["student"]["name"], want.name);
        EXPECT_EQ(row["student"]["id"], want.id);
        EXPECT_EQ(row["status"], want.status);
        EXPECT_EQ(row["score"], want.score);
        const bool graded = std::string(want.status) == "graded";
        EXPECT_EQ(row["language"].is_null(), !graded);
        EXPECT_EQ(row["build"].is_null(), !graded);
        if (graded) {
            EXPECT_EQ(row["build"]["outcome"], "ok") << row["build"]["log"];
        }
        std::map<std::string, std::string> reasons;
        for (json &f : row["files"]) {
            const std::string path = f["path"];
            EXPECT_EQ(path.rfind(shown_root + "/", 0), 0U) << path;
            reasons[path.substr(path.rfind('/') + 1)] = f["reason"];
        }
        EXPECT_EQ(reasons, want.reasons);
    }
    EXPECT_EQ(rows[4]["main_set_aside"], true);
    ASSERT_EQ(report["skipped"].size(), 1U);
    EXPECT_EQ(report["skipped"][0]["path"], shown_root + "/notes.txt");
    EXPECT_EQ(report["skipped"][0]["reason"], "not C or C++");
}

// The same class as a folder, a zip and a tar.gz, graded in the C locale:
// the same rows, the paths shown inside what was named.
TEST(Class, IsOneRowPerStudentWhetherAFolderAZipOrATarGz)
{
    const temp_dir t;
    write_tree(t.path / "class");
    write_archive(t.path / "class.zip", true);
    write_archive(t.path / "class.tar.gz", false);
    const std::vector<std::string> env{"PATH=/usr/bin:/bin", "LC_ALL=C",
                                       "TMPDIR=" + t.path.string()};
    for (const char *what : {"class", "class.zip", "class.tar.gz"}) {
        SCOPED_TRACE(what);
        const std::string at = (t.path / what).string();
        expect_class(grade_json(at, env), at);
    }
    // Every scratch directory is gone.
    for (const fs::directory_entry &e : fs::directory_iterator(t.path))
        EXPECT_EQ(e.path().filename().string().rfind("tavex-grade-", 0), std::string::npos)
            << e.path();
}

// Naming nothing to grade, a file that is no C or C++, or an archive that
// is none is bad usage; a path named twice is graded once.
TEST(Class, NothingToGradeIsBadUsageAndAPathNamedTwiceIsGradedOnce)
{
    const temp_dir t;
    fs::create_directories(t.path / "empty");
    std::ofstream(t.path / "empty" / "readme.txt") << "nothing here\n";
    std::ofstream(t.path / "broken.zip") << "this is no zip at all";
    std::ofstream(t.path / "check.c.txt") << "int x;\n";
    const std::vector<std::string> env{"PATH=/usr/bin:/bin", "TMPDIR=" + t.path.string()};
    for (const char *what : {"empty", "broken.zip", "check.c.txt"}) {
        SCOPED_TRACE(what);
        const grade_test::ran r = grade_test::run(grader, {(t.path / what).string()}, &env);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    const std::string right = source_dir + "/sol/tavex.cpp";
    const grade_test::ran r =
        grade_test::run(grader, {"--format", "json", "--seed", "5", right, right}, &env);
    ASSERT_EQ(r.status, 0) << r.err;
    json report = json::parse(r.out);
    EXPECT_EQ(report["routines"].size(), 1U);
    ASSERT_EQ(report["skipped"].size(), 1U);
    EXPECT_NE(report["skipped"][0]["reason"].get<std::string>().find("more than once"),
              std::string::npos);
}

// --feedback writes a folder per student, named exactly as the student's
// folder was in the download, with the feedback as text and as HTML:
// the student's grade and failures, and no other student's name.
TEST(Class, FeedbackIsAFolderPerStudentNamedAsInTheDownloadAboutThatStudentAlone)
{
    const temp_dir t;
    write_tree(t.path / "class");
    const fs::path out = t.path / "feedback";
    const std::vector<std::string> env{"PATH=/usr/bin:/bin", "TMPDIR=" + t.path.string()};
    const grade_test::ran r = grade_test::run(
        grader, {"--seed", "5", "--feedback", out.string(), (t.path / "class").string()}, &env);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> folders;
    for (const fs::directory_entry &e : fs::directory_iterator(out))
        folders.push_back(e.path().filename().string());
    std::sort(folders.begin(), folders.end());
    const std::vector<std::string> expected{
        "Anna Verdi_100240_assignsubmission_file_", "Luca Neri_100250_assignsubmission_file_",
        "Mario Rossi_100201_assignsubmission_file_", "Nicolò Bianchi_100233_assignsubmission_file_",
        "Sara Blu_100260_assignsubmission_file_"};
    EXPECT_EQ(folders, expected);
    for (std::size_t i = 0; i < expected.size() && i < folders.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        const std::string text = read_file(out / expected[i] / "feedback.txt");
        const std::string html = read_file(out / expected[i] / "feedback.html");
        const student_row &row = expected_rows[i];
        EXPECT_NE(text.find(std::string(row.name) + " (" + row.id + ")"), std::string::npos);
        EXPECT_NE(html.find(std::string("<h1>") + row.name), std::string::npos);
        EXPECT_NE(text.find(row.score == 6 ? "Grade: 10.00 of 10.00" : "Grade: 0.00 of 10.00"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find(t.path.string()), std::string::npos) << "a path of the machine";
        for (const student_row &other : expected_rows)
            if (&other != &row) {
                EXPECT_EQ(text.find(other.name), std::string::npos) << other.name;
                EXPECT_EQ(html.find(other.name), std::string::npos) << other.name;
            }
    }
    const std::string ambiguous = read_file(out / expected[1] / "feedback.txt");
    EXPECT_NE(ambiguous.find("Not graded: ambiguous: a.c and b.c both define check()"),
              std::string::npos)
        << ambiguous;
}

// The feedback and the grader's own errors in Italian when the
// environment names Italian (a machine without the Italian locale), in
// English with --lang en; numbers keep their decimal point.
TEST(Class, MessagesAreItalianWhenTheEnvironmentNamesItEvenWithoutItsLocale)
{
    const temp_dir t;
    write_tree(t.path / "class");
    const std::string mario = "Mario Rossi_100201_assignsubmission_file_";
    struct language_case {
        std::vector<std::string> lang;
        const char *grade_line;
        const char *usage_words;
    };
    const language_case table[] = {
        {{}, "Voto: 10.00 su 10.00", "riferisce su una consegna sola"},
        {{"--lang", "en"}, "Grade: 10.00 of 10.00", "reports on one submission"},
    };
    const std::vector<std::string> env{"PATH=/usr/bin:/bin", "LANG=it_IT.UTF-8",
                                       "TMPDIR=" + t.path.string()};
    for (const language_case &c : table) {
        SCOPED_TRACE(c.grade_line);
        const fs::path out = t.path / ("feedback" + std::to_string(c.lang.size()));
        std::vector<std::string> args = c.lang;
        args.insert(args.end(),
                    {"--seed", "5", "--feedback", out.string(), (t.path / "class").string()});
        const grade_test::ran r = grade_test::run(grader, args, &env);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string text = read_file(out / mario / "feedback.txt");
        EXPECT_NE(text.find(c.grade_line), std::string::npos) << text;
        args = c.lang;
        args.insert(args.end(), {"--format", "gradescope", (t.path / "class" / mario).string(),
                                 (t.path / "class").string()});
        const grade_test::ran usage = grade_test::run(grader, args, &env);
        EXPECT_EQ(usage.status, 2);
        EXPECT_NE(usage.err.find(c.usage_words), std::string::npos) << usage.err;
    }
}

// Every kind of message a person reads, end to end: in Italian when LANG
// names it on a machine without the Italian locale, in English with
// --lang en; the codes that tools read the same in both.
TEST(Class, EveryKindOfMessageIsInTheLanguageChosen)
{
    const temp_dir t;
    const fs::path solutions = fs::path(source_dir) / "tests" / "solutions";
    const fs::path cls = t.path / "class";
    const auto put = [&cls](const std::string &path, const std::string &text) {
        fs::create_directories((cls / path).parent_path());
        std::ofstream(cls / path, std::ios::binary) << text;
    };
    put("Elena Gialli_100270_assignsubmission_file_/check.c",
        read_file(solutions / "counts_in_8_bits.c"));
    put("Piero Viola_100280_assignsubmission_file_/check.cpp",
        "#include \"tavex.h\"\nuint8_t check(mossa *m) { return m == nullptr; }\n");
    put("Luca Neri_100250_assignsubmission_file_/a.c", read_file(solutions / "always_one.c"));
    put("Luca Neri_100250_assignsubmission_file_/b.c", read_file(solutions / "inverted.c"));
    struct kind {
        const char *what;
        std::vector<std::string> args;
        bool out; /* standard output, else standard error */
        const char *english;
        const char *italian;
    };
    const std::string class_dir = cls.string();
    const kind kinds[] = {
        {"a case's words",
         {"--verbose", "--seed", "5", class_dir},
         true,
         "extended wrong: 256 invalid moves -- verdict 1, expected 0",
         "caso esteso, sbagliato: 256 mosse non valide -- verdetto 1, atteso 0"},
        {"a move reason",
         {"--verbose", "--seed", "5", class_dir},
         true,
         "(the king moves one square)",
         "(il re si muove di una casa)"},
        {"a link failure",
         {"--verbose", "--seed", "5", class_dir},
         true,
         "check(mossa *) is defined, but the judge",
         "è definita check(mossa *), ma il giudice"},
        {"an ambiguous submission",
         {"--verbose", "--seed", "5", class_dir},
         true,
         "ambiguous: a.c and b.c both define check()",
         "ambigua: a.c e b.c definiscono entrambi check()"},
        {"the summary", {"--seed", "5", class_dir}, true, "3 students", "3 studenti"},
        {"--help", {"--help"}, true, "(default 0.05)", "(predefinito 0.05)"},
        {"a grader error",
         {"--", (t.path / "missing.c").string()},
         false,
         "missing.c: no such file or directory (see tavex-grade --help) ",
         "missing.c: file o cartella inesistente (vedi tavex-grade --help) "},
    };
    const std::vector<std::string> env{"PATH=/usr/bin:/bin", "LANG=it_IT.UTF-8",
                                       "TMPDIR=" + t.path.string()};
    for (const bool english : {false, true}) {
        for (const kind &k : kinds) {
            SCOPED_TRACE(std::string(k.what) + (english ? " in English" : " in Italian"));
            std::vector<std::string> args = k.args;
            if (english)
                args.insert(args.begin(), {"--lang", "en"});
            const grade_test::ran r = grade_test::run(grader, args, &env);
            // The text's lines joined, as wrapping cuts them at any word.
            std::string text;
            for (const char ch : k.out ? r.out : r.err)
                if (ch == '\n')
                    text += ' ';
                else if (ch != ' ' || text.empty() || text.back() != ' ')
                    text += ch;
            EXPECT_NE(text.find(english ? k.english : k.italian), std::string::npos) << text;
            EXPECT_EQ(text.find(english ? k.italian : k.english), std::string::npos) << text;
        }
        // The codes tools read are the same in both languages.
        std::vector<std::string> args = {"--format", "json", "--seed", "5", class_dir};
        if (english)
            args.insert(args.begin(), {"--lang", "en"});
        const grade_test::ran r = grade_test::run(grader, args, &env);
        ASSERT_EQ(r.status, 0) << r.err;
        const json doc = json::parse(r.out);
        std::vector<std::string> statuses;
        for (const json &routine : doc["routines"])
            statuses.push_back(routine["status"]);
        EXPECT_EQ(statuses, (std::vector<std::string>{"graded", "ambiguous", "graded"}));
        EXPECT_EQ(doc["routines"][0]["cases"][0]["outcome"], "pass");
        EXPECT_EQ(doc["routines"][2]["build"]["outcome"], "failed");
    }
}

// Two students whose routines are one routine renamed and laid out anew
// are a group of copies in JSON, two who wrote theirs apart are in none;
// and no other format, nor any student's feedback, says a word of it.
TEST(Class, ALikenessGroupIsInJsonAloneAndNeverInAStudentsFeedback)
{
    const temp_dir t;
    const std::vector<std::pair<std::string, std::string>> files{
        {"Anna Prima_100401_assignsubmission_file_/check.c", likeness_class::per_piece},
        {"Bruno Secondo_100402_assignsubmission_file_/verifica.c",
         likeness_class::per_piece_renamed},
        {"Carla Terza_100403_assignsubmission_file_/check.c", likeness_class::counter_for},
        {"Dario Quarto_100404_assignsubmission_file_/check.c", likeness_class::flag_while},
    };
    for (const auto &[path, text] : files) {
        fs::create_directories((t.path / "class" / path).parent_path());
        std::ofstream(t.path / "class" / path, std::ios::binary) << text;
    }
    const std::string at = (t.path / "class").string();
    const std::vector<std::string> env{"PATH=/usr/bin:/bin", "TMPDIR=" + t.path.string()};
    json report = grade_json(at, env);
    for (json &row : report["routines"]) {
        EXPECT_EQ(row["score"], 6) << row.dump();
    }
    ASSERT_EQ(report["similar"].size(), 1U) << report["similar"].dump(2);
    json &group = report["similar"][0];
    ASSERT_EQ(group["students"].size(), 2U);
    EXPECT_EQ(group["students"][0]["name"], "Anna Prima");
    EXPECT_EQ(group["students"][0]["id"], "100401");
    EXPECT_EQ(group["students"][1]["name"], "Bruno Secondo");
    EXPECT_EQ(group["students"][1]["folder"], "Bruno Secondo_100402_assignsubmission_file_");
    EXPECT_EQ(group["copies"], true);
    EXPECT_EQ(group["score"], 1.0);
    ASSERT_EQ(group["pairs"].size(), 1U);
    EXPECT_EQ(group["pairs"][0]["a"], 0);
    EXPECT_EQ(group["pairs"][0]["b"], 1);
    EXPECT_EQ(group["pairs"][0]["same_tokens"], true);
    EXPECT_EQ(report.dump().find("tutto_ok"), std::string::npos) << "a routine's source in JSON";

    // Words that would tell of the likeness check, in any format but JSON
    // and in the feedback.
    const std::vector<std::string> telling{"simil",       "alike",         "likeness",
                                           "same_tokens", "Bruno Secondo", "Anna Prima"};
    const auto expect_silent = [&telling](const std::string &text, const std::string &own) {
        for (const std::string &word : telling)
            if (own.find(word) == std::string::npos) {
                EXPECT_EQ(text.find(word), std::string::npos) << word << " in:\n" << text;
            }
    };
    for (const char *format : {"text", "csv", "junit", "grades"}) {
        SCOPED_TRACE(format);
        const grade_test::ran r =
            grade_test::run(grader, {"--format", format, "--seed", "5", at}, &env);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char *word : {"simil", "alike", "likeness", "same_tokens"})
            EXPECT_EQ(r.out.find(word), std::string::npos) << word;
    }
    const fs::path out = t.path / "feedback";
    const grade_test::ran r =
        grade_test::run(grader, {"--seed", "5", "--feedback", out.string(), at}, &env);
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t read = 0;
    for (const auto &[path, text] : files) {
        const std::string folder = path.substr(0, path.find('/'));
        const std::string own = folder.substr(0, folder.find('_'));
        SCOPED_TRACE(own);
        for (const char *name : {"feedback.txt", "feedback.html"}) {
            const std::string feedback = read_file(out / folder / name);
            EXPECT_FALSE(feedback.empty());
            expect_silent(feedback, own);
            ++read;
        }
    }
    EXPECT_EQ(read, 2 * files.size());
}

// Inside an autograder, the folder named is one student's: its files are
// one submission, and the results file holds its grade, the tests'
// scores adding up to it.
TEST(Class, AnAutograderFolderIsOneSubmissionWhoseTestsAddUpToItsScore)
{
    const temp_dir t;
    write_tree(t.path / "class");
    const fs::path one = t.path / "class" / "Mario Rossi_100201_assignsubmission_file_";
    const std::vector<std::string> env{"PATH=/usr/bin:/bin", "TMPDIR=" + t.path.string()};
    const grade_test::ran r =
        grade_test::run(grader, {"--format", "gradescope", "--seed", "5", one.string()}, &env);
    ASSERT_EQ(r.status, 0) << r.err;
    const json results = json::parse(r.out);
    EXPECT_EQ(results["score"], 10.0);
    EXPECT_EQ(results["max_score"], 10.0);
    double sum = 0;
    for (const json &test : results["tests"]) {
        EXPECT_EQ(test["status"], "passed") << test.dump();
        sum += test["score"].get<double>();
    }
    EXPECT_NEAR(sum, 10.0, 1e-9);
    EXPECT_GT(results["tests"].size(), 6U);
}

// An archive laid out by someone hostile: an entry that climbs out with
// "..", one with an absolute path, a symbolic link to a file outside, a
// hard link; beside one honest student. None is read or written, each is
// listed, and the honest student is graded.
TEST(Class, AnArchiveWritesNothingOutsideAndFollowsNoLink)
{
    const temp_dir t;
    const std::string right = read_file(fs::path(source_dir) / "sol" / "tavex.cpp");
    const std::string outside = (t.path / "escaped.c").string();
    const std::string absolute = "/tmp/tavex-class-absolute-" + std::to_string(getpid()) + ".c";
    struct entry {
        std::string path;
        unsigned type;
        std::string target; /* of a link */
    };
    const std::vector<entry> entries{
        {"Onesta Rossi_100301_assignsubmission_file_/check.cpp", AE_IFREG, ""},
        {"../escaped.c", AE_IFREG, ""},
        {absolute, AE_IFREG, ""},
        {"Eva Nera_100302_assignsubmission_file_/check.c", AE_IFLNK, "/etc/passwd"},
        {"Eva Nera_100302_assignsubmission_file_/hard.c", AE_IFREG, "../escaped.c"},
    };
    const fs::path zip = t.path / "hostile.zip";
    for (const bool as_zip : {true, false}) {
        const fs::path at = as_zip ? zip : t.path / "hostile.tar";
        archive *const a = archive_write_new();
        ASSERT_EQ(as_zip ? archive_write_set_format_zip(a)
                         : archive_write_set_format_pax_restricted(a),
                  ARCHIVE_OK);
        ASSERT_EQ(archive_write_open_filename(a, at.c_str()), ARCHIVE_OK);
        for (const entry &e : entries) {
            if (as_zip && e.type == AE_IFREG && !e.target.empty())
                continue; /* a zip holds no hard link: it would be an empty file */
            archive_entry *const ae = archive_entry_new();
            archive_entry_set_pathname_utf8(ae, e.path.c_str());
            archive_entry_set_filetype(ae, e.type);
            archive_entry_set_perm(ae, 0644);
            const bool hard = e.type == AE_IFREG && !e.target.empty();
            if (e.type == AE_IFLNK)
                archive_entry_set_symlink_utf8(ae, e.target.c_str());
            if (hard)
                archive_entry_set_hardlink_utf8(ae, e.target.c_str());
            const std::string &text = e.type == AE_IFREG && !hard ? right : std::string();
            archive_entry_set_size(ae, static_cast<la_int64_t>(text.size()));
            ASSERT_EQ(archive_write_header(a, ae), ARCHIVE_OK) << archive_error_string(a);
            if (!text.empty()) {
                ASSERT_EQ(archive_write_data(a, text.data(), text.size()),
                          static_cast<la_ssize_t>(text.size()));
            }
            archive_entry_free(ae);
        }
        ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
        archive_write_free(a);

        SCOPED_TRACE(at.string());
        const std::vector<std::string> env{"PATH=/usr/bin:/bin", "TMPDIR=" + t.path.string()};
        json report = grade_json(at.string(), env);
        ASSERT_EQ(report["routines"].size(), 2U) << report.dump(2).substr(0, 3000);
        EXPECT_EQ(report["routines"][0]["student"]["name"], "Eva Nera");
        EXPECT_EQ(report["routines"][0]["status"], "no_routine");
        for (json &f : report["routines"][0]["files"]) {
            const std::string reason = f["reason"];
            EXPECT_TRUE(reason.find("link") != std::string::npos) << f.dump();
        }
        EXPECT_EQ(report["routines"][1]["student"]["name"], "Onesta Rossi");
        EXPECT_EQ(report["routines"][1]["score"], 6);
        std::string listed;
        for (json &k : report["skipped"])
            listed += k["path"].get<std::string>() + ": " + k["reason"].get<std::string>() + "\n";
        EXPECT_NE(listed.find("escaped.c: a path outside the archive"), std::string::npos)
            << listed;
        EXPECT_NE(listed.find(absolute), std::string::npos) << listed;
        EXPECT_FALSE(fs::exists(outside));
        EXPECT_FALSE(fs::exists(absolute));
    }
}

// A run of the grader that ends within bound seconds, or is ended then
// with SIGKILL (its status then -1): a grader that blocks fails its test
// instead of hanging it.
grade_test::ran run_bounded(const std::vector<std::string> &args,
                            const std::vector<std::string> &env, const char *cwd = nullptr,
                            const int bound = 120)
{
    grade_test::started s = grade_test::start(grader, args, &env, cwd);
    siginfo_t info{};
    for (int tenths = 0; s.pid > 0 && tenths < bound * 10; ++tenths) {
        info.si_pid = 0;
        if (waitid(P_PID, static_cast<id_t>(s.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid == s.pid)
            break;
        usleep(100'000);
    }
    if (s.pid > 0 && info.si_pid != s.pid)
        (void)kill(s.pid, SIGKILL);
    return grade_test::finish(s);
}

// A class of one student a row for what stands, before the run, where
// the student's feedback goes: a FIFO (which would block a writer that
// opened it), a hard link whose other name is outside the feedback folder
// (a teacher's snapshot made with cp -al), a symbolic link to a file
// outside. Each is replaced, never written through: the name then holds
// the student's own feedback, a file of one link, and the file outside is
// as it was.
TEST(Class, FeedbackReplacesAFifoOrALinkAtItsNameAndNeverWritesThroughIt)
{
    const temp_dir t;
    const std::string right = read_file(fs::path(source_dir) / "sol" / "tavex.cpp");
    const fs::path out = t.path / "feedback";
    const fs::path outside = t.path / "outside";
    fs::create_directories(outside);
    struct obstacle {
        const char *what;
        const char *student; /* the student's folder */
        const char *file;    /* what stands in place of */
        std::function<void(const fs::path &at, const fs::path &kept)> place;
    };
    const obstacle table[] = {
        {"a FIFO", "Ada Fifo_100701_assignsubmission_file_", "feedback.txt",
         [](const fs::path &at, const fs::path &) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); }},
        {"a hard link", "Bea Hard_100702_assignsubmission_file_", "feedback.html",
         [](const fs::path &at, const fs::path &kept) { fs::create_hard_link(kept, at); }},
        {"a symbolic link", "Cia Soft_100703_assignsubmission_file_", "feedback.txt",
         [](const fs::path &at, const fs::path &kept) { fs::create_symlink(kept, at); }},
    };
    const std::string kept_text = "last week's feedback, kept\n";
    for (const obstacle &o : table) {
        fs::create_directories(t.path / "class" / o.student);
        std::ofstream(t.path / "class" / o.student / "check.cpp", std::ios::binary) << right;
        fs::create_directories(out / o.student);
        std::ofstream(outside / o.student, std::ios::binary) << kept_text;
        o.place(out / o.student / o.file, outside / o.student);
    }
    const std::vector<std::string> env{"PATH=/usr/bin:/bin", "TMPDIR=" + t.path.string()};
    const grade_test::ran r =
        run_bounded({"--seed", "5", "--feedback", out.string(), (t.path / "class").string()}, env);
    ASSERT_EQ(r.status, 0) << "the grader blocked, or failed: " << r.err;
    EXPECT_EQ(r.err, "");
    for (const obstacle &o : table) {
        SCOPED_TRACE(o.what);
        const fs::path at = out / o.student / o.file;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
        EXPECT_EQ(fs::hard_link_count(at), 1U);
        const std::string name = std::string(o.student).substr(0, std::string(o.student).find('_'));
        EXPECT_NE(read_file(at).find(name), std::string::npos) << read_file(at);
        EXPECT_EQ(read_file(outside / o.student), kept_text);
        EXPECT_EQ(fs::hard_link_count(outside / o.student), 1U)
            << "a link left to the file outside";
        // Nothing but the two files is left in the student's folder.
        std::vector<std::string> left;
        for (const fs::directory_entry &e : fs::directory_iterator(out / o.student))
            left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"feedback.html", "feedback.txt"}));
    }
}

// A feedback folder that another user could write in or made, and one
// given as a symbolic link, each refused before any grading with one line
// that says why and what to do, and status 1; nothing is written in it
// (nor where the link leads).
struct refused_folder {
    const char *name;
    bool needs_root;
    const char *says;
    // Makes the folder given as feedback at given (its target, when a link,
    // at real); given is what the grader is handed.
    std::function<void(const fs::path &given, const fs::path &real)> make;
    bool link;          /* given is a link to real */
    const char *suffix; /* added to the name handed to the grader: "/" */
};

void PrintTo(const refused_folder &c, std::ostream *os) { *os << c.name; }

class RefusedFeedbackFolder : public testing::TestWithParam<refused_folder> {};

TEST_P(RefusedFeedbackFolder, IsOneLineAndStatusOneAndNothingWritten)
{
    const refused_folder &c = GetParam();
    if (c.needs_root && geteuid() != 0)
        GTEST_SKIP() << "a folder of another user needs root to make (chown)";
    const temp_dir t;
    const std::string right = read_file(fs::path(source_dir) / "sol" / "tavex.cpp");
    fs::create_directories(t.path / "class" / "Ada Rossi_100801_assignsubmission_file_");
    std::ofstream(t.path / "class" / "Ada Rossi_100801_assignsubmission_file_" / "check.cpp")
        << right;
    const fs::path given = t.path / "feedback";
    const fs::path real = t.path / "real";
    c.make(given, real);
    const std::vector<std::string> env{"PATH=/usr/bin:/bin", "TMPDIR=" + t.path.string()};
    const grade_test::ran r = run_bounded(
        {"--feedback", given.string() + c.suffix, "--", (t.path / "class").string()}, env);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("tavex-grade: ", 0), 0U) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(given.string()), std::string::npos) << r.err;
    const fs::path inside = c.link ? real : given;
    EXPECT_TRUE(fs::is_empty(inside)) << "written in the folder refused";
    EXPECT_EQ(fs::is_symlink(given), c.link);
}

INSTANTIATE_TEST_SUITE_P(
    Class, RefusedFeedbackFolder,
    testing::Values(
        refused_folder{"world_writable", false, "other users may write in it",
                       [](const fs::path &given, const fs::path &) {
                           fs::create_directory(given);
                           fs::permissions(given, fs::perms::all);
                       },
                       false, ""},
        refused_folder{"world_writable_sticky_as_tmp", false, "other users may write in it",
                       [](const fs::path &given, const fs::path &) {
                           fs::create_directory(given);
                           fs::permissions(given, fs::perms::all | fs::perms::sticky_bit);
                       },
                       false, "/"},
        refused_folder{"group_writable", false, "other users may write in it",
                       [](const fs::path &given, const fs::path &) {
                           fs::create_directory(given);
                           fs::permissions(given, fs::perms::owner_all | fs::perms::group_all);
                       },
                       false, ""},
        refused_folder{"another_users", true, "it is another user's",
                       [](const fs::path &given, const fs::path &) {
                           fs::create_directory(given);
                           fs::permissions(given, fs::perms::owner_all | fs::perms::group_read |
                                                      fs::perms::group_exec |
                                                      fs::perms::others_read |
                                                      fs::perms::others_exec);
                           ASSERT_EQ(chown(given.c_str(), 65534, 65534), 0);
                       },
                       false, ""},
        refused_folder{"a_symbolic_link", false, "is a symbolic link",
                       [](const fs::path &given, const fs::path &real) {
                           fs::create_directory(real);
                           fs::create_directory_symlink(real, given);
                       },
                       true, ""},
        refused_folder{"a_symbolic_link_with_a_slash", false, "is a symbolic link",
                       [](const fs::path &given, const fs::path &real) {
                           fs::create_directory(real);
                           fs::create_directory_symlink(real, given);
                       },
                       true, "/"}),
    [](const testing::TestParamInfo<refused_folder> &row) { return std::string(row.param.name); });

// Feedback that cannot be written loses nothing else: a student folder's
// name longer than a file system takes (from a zip), and two alice.c named
// from two folders, which would share one feedback folder. Each is one
// line on standard error and an entry of feedback_not_written, with why;
// every other student's feedback is written, the report is whole, and the
// status is 1.
TEST(Class, FeedbackThatCannotBeWrittenIsListedAndTheRestAllWritten)
{
    const temp_dir t;
    const std::string right = read_file(fs::path(source_dir) / "sol" / "tavex.cpp");
    const std::string wrong =
        read_file(fs::path(source_dir) / "tests" / "solutions" / "always_one.c");
    const std::string right_c = "#include \"tavex.h\"\n"
                                "uint8_t check(const mossa *m)\n"
                                "{\n"
                                "    for (; m; m = m->next)\n"
                                "        if (!is_valid_move(m))\n"
                                "            return 0;\n"
                                "    return 1;\n"
                                "}\n";
    const std::string long_name(300, 'a');
    const std::string bob = "Bob Rossi_100901_assignsubmission_file_";
    write_archive(t.path / "class.zip", true,
                  {{long_name + "/check.cpp", right}, {bob + "/check.cpp", right}});
    fs::create_directories(t.path / "x");
    fs::create_directories(t.path / "y");
    std::ofstream(t.path / "x" / "alice.c", std::ios::binary) << wrong;
    std::ofstream(t.path / "y" / "alice.c", std::ios::binary) << right_c;
    const fs::path out = t.path / "feedback";
    const std::vector<std::string> env{"PATH=/usr/bin:/bin", "TMPDIR=" + t.path.string()};
    const grade_test::ran r =
        run_bounded({"--format", "json", "--seed", "5", "--feedback", out.string(), "--",
                     (t.path / "class.zip").string(), (t.path / "x" / "alice.c").string(),
                     (t.path / "y" / "alice.c").string()},
                    env);
    EXPECT_EQ(r.status, 1) << r.err;
    const json report = json::parse(r.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << r.out.substr(0, 2000);
    ASSERT_EQ(report["routines"].size(), 4U);
    std::vector<std::string> folders;
    for (const json &row : report["routines"])
        folders.push_back(row["student"]["folder"]);
    EXPECT_EQ(folders, (std::vector<std::string>{bob, long_name, "alice.c", "alice.c"}));
    EXPECT_EQ(report["routines"][2]["score"], 3);
    EXPECT_EQ(report["routines"][3]["score"], 6);

    struct unwritten {
        const char *what;
        std::string folder;
        const char *reason;
    };
    const unwritten table[] = {
        {"a name too long", long_name, "File name too long"},
        {"a second alice.c", "alice.c", "another student's feedback has that folder's name"},
    };
    const json &listed = report["feedback_not_written"];
    ASSERT_EQ(listed.size(), std::size(table)) << listed.dump(2);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    for (std::size_t i = 0; i < std::size(table); ++i) {
        SCOPED_TRACE(table[i].what);
        EXPECT_EQ(listed[i]["student"]["folder"], table[i].folder);
        EXPECT_EQ(listed[i]["reason"], table[i].reason);
        EXPECT_NE(r.err.find("cannot write the feedback of " + table[i].folder + " in " +
                             out.string() + ": " + table[i].reason + "\n"),
                  std::string::npos)
            << r.err;
    }
    // The others' feedback, each their own: the first alice.c's is x's.
    EXPECT_NE(read_file(out / bob / "feedback.txt").find("Grade: 10.00 of 10.00"),
              std::string::npos);
    const std::string alice = read_file(out / "alice.c" / "feedback.txt");
    EXPECT_EQ(alice.find("Grade: 10.00 of 10.00"), std::string::npos) << alice;
    EXPECT_NE(alice.find("Grade: "), std::string::npos) << alice;
    EXPECT_TRUE(fs::exists(out / "alice.c" / "feedback.html"));
    std::vector<std::string> made;
    for (const fs::directory_entry &e : fs::directory_iterator(out))
        made.push_back(e.path().filename().string());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{bob, "alice.c"}));
}

// A student's folder in the feedback folder that is there before the run
// and is no folder of this user's alone: that student's feedback is not
// written, never through a link and never into a folder another user
// could write in or owns, and is listed with why; the other student's is
// written and the report is whole.
struct unfit_student_folder {
    const char *name;
    bool needs_root;
    const char *reason;
    std::function<void(const fs::path &at, const fs::path &outside)> make;
};

void PrintTo(const unfit_student_folder &c, std::ostream *os) { *os << c.name; }

class UnfitStudentFolder : public testing::TestWithParam<unfit_student_folder> {};

TEST_P(UnfitStudentFolder, IsListedAndNeverWrittenInAndTheOthersAreWritten)
{
    const unfit_student_folder &c = GetParam();
    if (c.needs_root && geteuid() != 0)
        GTEST_SKIP() << "a folder of another user needs root to make (chown)";
    const temp_dir t;
    const std::string right = read_file(fs::path(source_dir) / "sol" / "tavex.cpp");
    const std::string ada = "Ada Rossi_100811_assignsubmission_file_";
    const std::string ugo = "Ugo Verdi_100812_assignsubmission_file_";
    for (const std::string &student : {ada, ugo}) {
        fs::create_directories(t.path / "class" / student);
        std::ofstream(t.path / "class" / student / "check.cpp") << right;
    }
    const fs::path out = t.path / "feedback";
    const fs::path outside = t.path / "outside";
    fs::create_directories(out);
    fs::create_directories(outside);
    c.make(out / ugo, outside);
    const std::vector<std::string> env{"PATH=/usr/bin:/bin", "TMPDIR=" + t.path.string()};
    const grade_test::ran r = run_bounded({"--format", "json", "--seed", "5", "--feedback",
                                           out.string(), (t.path / "class").string()},
                                          env);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "tavex-grade: cannot write the feedback of " + ugo + " in " + out.string() +
                         ": " + c.reason + "\n");
    const json report = json::parse(r.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << r.out.substr(0, 2000);
    EXPECT_EQ(report["routines"].size(), 2U);
    ASSERT_EQ(report["feedback_not_written"].size(), 1U);
    EXPECT_EQ(report["feedback_not_written"][0]["student"]["folder"], ugo);
    EXPECT_EQ(report["feedback_not_written"][0]["reason"], c.reason);
    EXPECT_NE(read_file(out / ada / "feedback.txt").find("Ada Rossi"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(outside)) << "written through a link";
    if (fs::is_directory(fs::symlink_status(out / ugo))) {
        EXPECT_TRUE(fs::is_empty(out / ugo)) << "written in a folder unfit for it";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Class, UnfitStudentFolder,
    testing::Values(
        unfit_student_folder{"a_symbolic_link_to_a_folder_outside", false,
                             "its folder's name is a symbolic link, which is never followed",
                             [](const fs::path &at, const fs::path &outside) {
                                 fs::create_directory_symlink(outside, at);
                             }},
        unfit_student_folder{
            "a_fifo", false, "something that is no folder has its name",
            [](const fs::path &at, const fs::path &) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); }},
        unfit_student_folder{"group_writable", false, "other users may write in its folder",
                             [](const fs::path &at, const fs::path &) {
                                 fs::create_directory(at);
                                 fs::permissions(at, fs::perms::owner_all | fs::perms::group_all);
                             }},
        unfit_student_folder{"another_users", true, "its folder is another user's",
                             [](const fs::path &at, const fs::path &) {
                                 fs::create_directory(at);
                                 ASSERT_EQ(chown(at.c_str(), 65534, 65534), 0);
                             }}),
    [](const testing::TestParamInfo<unfit_student_folder> &row) {
        return std::string(row.param.name);
    });

// Names a glob hands the grader that look like options: without --, the
// command line is refused with the line that says to put -- first, and
// no option is applied (no ./pwned folder); with --, each is a folder of
// routines like any other, graded with the defaults.
TEST(Class, OptionsAreNeverTakenFromAGlobsFileNames)
{
    const temp_dir t;
    const std::string wrong =
        read_file(fs::path(source_dir) / "tests" / "solutions" / "always_one.c");
    const std::vector<std::string> names{"--feedback=pwned", "--max-grade=1000", "--weights=1,0",
                                         "-j3"};
    for (const std::string &name : names) {
        fs::create_directories(t.path / name);
        std::ofstream(t.path / name / "check.c", std::ios::binary) << wrong;
    }
    const std::vector<std::string> env{"PATH=/usr/bin:/bin", "TMPDIR=" + t.path.string()};
    std::vector<std::string> glob = names; /* as the shell's * gives them, in order */
    std::vector<std::string> args{"--format", "json", "--seed", "5"};
    args.insert(args.end(), glob.begin(), glob.end());
    const grade_test::ran refused = run_bounded(args, env, t.path.c_str());
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "tavex-grade: refusing --feedback=pwned, which is also the name of a "
                           "file here: put -- before the routines (see tavex-grade --help)\n");
    EXPECT_FALSE(fs::exists(t.path / "pwned"));

    args.insert(args.begin() + 4, "--");
    const grade_test::ran graded = run_bounded(args, env, t.path.c_str());
    ASSERT_EQ(graded.status, 0) << graded.err;
    const json report = json::parse(graded.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << graded.out.substr(0, 2000);
    EXPECT_EQ(report["weights"], (json{{"fixed", 1.0}, {"extended", 1.0}, {"max_grade", 10.0}}));
    ASSERT_EQ(report["routines"].size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const json &row = report["routines"][i];
        EXPECT_EQ(row["path"], names[i] + "/check.c");
        EXPECT_EQ(row["score"], 3);
        EXPECT_LT(row["grade"].get<double>(), 10.0);
    }
    EXPECT_FALSE(fs::exists(t.path / "pwned"));
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        (void)std::fprintf(stderr, "usage: class_test GRADER SOURCE_DIR\n");
        return 2;
    }
    grader = argv[1];
    source_dir = argv[2];
    // The test writes its archives' UTF-8 names in a UTF-8 locale; the
    // grader reads them in the C locale.
    (void)std::setlocale(LC_ALL, "C.UTF-8");
    return RUN_ALL_TESTS();
}
