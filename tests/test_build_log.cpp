// The compiler's messages as a student reads them: no path of the
// grader's machine, the first error with the lines that belong to it, and
// the links that miss check() in words. The logs are as g++, clang and
// gold write them.
#include "build_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The logs in the first table spell out the second and third of these paths, so changing one here
// means changing it there too. The first is the name that stands in for the scratch copy:
// /tmp/tavex-grade-Ab12Cd/whole/routine.c has to come out as check.c.
const grade::log_places places{"check.c", "/opt/tavex/grade-data", "/tmp/tavex-grade-Ab12Cd"};

struct path_case {
    const char *log;
    // The whole text expected, final newline included, as it is compared for equality.
    const char *shown;
};

TEST(BuildLog, NamesTheJudgeTheLinkerAndHeadersWithNoPathOfTheMachine)
{
    // Judge locations lose their line number (judge_main.cpp:230 becomes "the judge"), even under
    // /home/t, which is in none of the places; headers keep theirs, as in tavex.h:38:9. Where
    // check.c and routine.c stand side by side, the name is shown once.
    const path_case table[] = {
        {"/usr/bin/ld.gold: /opt/tavex/grade-data/lib/libtavex_judge.a(judge_main.cpp.o):"
         "judge_main.cpp:function main: error: undefined reference to 'check'\n",
         "ld: the judge:function main: error: undefined reference to 'check'\n"},
        {"/usr/bin/ld: /home/t/src/grade/judge_main.cpp:230: undefined reference to `check'\n",
         "ld: the judge: undefined reference to `check'\n"},
        {"check.c:(.text+0x0): multiple definition of `is_valid_move'; "
         "/opt/tavex/grade-data/lib/libtavex_judge.a(judge_main.cpp.o):/home/t/src/grade/"
         "judge_main.cpp:364: first defined here\n",
         "check.c:(.text+0x0): multiple definition of `is_valid_move'; the judge: first defined "
         "here\n"},
        {"check.c:routine.c:function check: error: undefined reference to 'helper'\n",
         "check.c:function check: error: undefined reference to 'helper'\n"},
        {"In file included from /usr/include/c++/12/vector:64,\n"
         "/usr/include/c++/12/bits/stl_vector.h:1276:7: note: candidate\n",
         "In file included from c++/12/vector:64,\nc++/12/bits/stl_vector.h:1276:7: note: "
         "candidate\n"},
        {"In file included from check.c:1:\n/opt/tavex/grade-data/include/tavex.h:38:9: note: "
         "previous declaration\n",
         "In file included from check.c:1:\ntavex.h:38:9: note: previous declaration\n"},
        {"cc1: error: /tmp/tavex-grade-Ab12Cd/whole/routine.c: No space left\n",
         "cc1: error: check.c: No space left\n"},
    };
    for (const path_case &c : table) {
        SCOPED_TRACE(c.log);
        const std::string shown = grade::without_machine_paths(c.log, places);
        EXPECT_EQ(shown, c.shown);
        // Checked apart from the expected text, so a row whose shown text itself holds a machine
        // path fails too.
        for (const char *machine : {"/opt/", "/tmp/", "/usr/", "/home/"})
            EXPECT_EQ(shown.find(machine), std::string::npos) << machine;
    }
}

struct diagnostic_case {
    const char *name;
    const char *log;
    // Empty when the log holds no diagnostic.
    const char *first;
};

TEST(BuildLog, FirstDiagnosticIsTheFirstErrorWithItsSceneSourceCaretAndNotes)
{
    // The gcc row keeps the "In function" line before the error and the note after it, and stops
    // at the second error, 3:5. A warning is taken when the log has no error. The collect2 line
    // also says "error:", yet must stay out of the result.
    const diagnostic_case table[] = {
        {"gcc error with a note",
         "check.c: In function 'check':\n"
         "check.c:2:33: error: unknown type name 'bool'\n"
         "    2 | uint8_t check(const mossa *m) { bool x = 1; return x; }\n"
         "      |                                 ^~~~\n"
         "check.c:2:1: note: 'bool' is defined in header '<stdbool.h>'\n"
         "check.c:3:5: error: 'y' undeclared\n"
         "    3 |     y = 1;\n",
         "check.c: In function 'check':\n"
         "check.c:2:33: error: unknown type name 'bool'\n"
         "    2 | uint8_t check(const mossa *m) { bool x = 1; return x; }\n"
         "      |                                 ^~~~\n"
         "check.c:2:1: note: 'bool' is defined in header '<stdbool.h>'\n"},
        {"clang warning, then the count",
         "check.c:4:9: warning: unused variable 'n' [-Wunused-variable]\n"
         "    int n;\n"
         "        ^\n"
         "1 warning generated.\n",
         "check.c:4:9: warning: unused variable 'n' [-Wunused-variable]\n"
         "    int n;\n"
         "        ^\n"},
        {"a link error before the driver's summary",
         "check.c:function check: error: undefined reference to 'helper'\n"
         "collect2: error: ld returned 1 exit status\n",
         "check.c:function check: error: undefined reference to 'helper'\n"},
        {"nothing that is a diagnostic", "[the compiler died of signal 9]\n", ""},
    };
    for (const diagnostic_case &c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(grade::first_diagnostic(c.log), c.first);
    }
}

struct link_case {
    const char *name;
    const char *log;
    // The symbols named check, mangled if built as C++ and plain if built as C.
    std::vector<std::string> checks;
    // Only the beginning of the message; empty means that no message at all is expected.
    const char *words_start;
};

TEST(BuildLog, ALinkThatMissesCheckSaysWhatIsWrongInWords)
{
    // Four rows share this log, so only their checks can tell them apart.
    const char *const no_check = "ld: the judge:function main: error: undefined reference to "
                                 "'check'\n";
    // In _Z5checkP4move, P4move is a pointer to move; PK4move makes it a pointer to const, and a
    // final i adds an int parameter. A plain check beside an undefined reference to it is reported
    // as static.
    const link_case table[] = {
        {"no check at all", no_check, {}, "no function `check(const mossa *)` is defined"},
        {"C++ without const", no_check, {"_Z5checkP4move"}, "check(mossa *) is defined, but"},
        {"C++ with another signature",
         no_check,
         {"_Z5checkPK4movei"},
         "no function `check(const mossa *)` is defined: check(move const*, int) is"},
        {"static", no_check, {"check"}, "check() is static"},
        {"is_valid_move twice",
         "ld: error: check.c: multiple definition of 'is_valid_move'\n",
         {},
         "your routine defines is_valid_move()"},
        {"another undefined name",
         "check.c:function check: error: undefined reference to 'f'\n",
         {},
         ""},
    };
    for (const link_case &c : table) {
        SCOPED_TRACE(c.name);
        const std::string words = grade::link_failure_words(c.log, c.checks);
        // Searching back from position 0 can match only there, which makes this a prefix test.
        EXPECT_EQ(words.rfind(c.words_start, 0), 0U) << words;
        // An empty prefix matches every string, so the last row needs this line to prove that
        // nothing was said.
        EXPECT_EQ(words.empty(), *c.words_start == '\0');
    }
}

} // namespace
