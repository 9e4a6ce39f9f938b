// A class built by hand for the tests of the class overview: six students
// (one named as a script, two who share a mistake and are copies of each
// other, a build that failed, a submission with no routine, a crash), nine
// cases (the six fixed ones, a long list, a group, the empty list) and two
// likeness groups, one of copies. Every text of it that a page shows holds
// characters that HTML gives a meaning.
#ifndef TAVEX_TESTS_OVERVIEW_SAMPLE_H
#define TAVEX_TESTS_OVERVIEW_SAMPLE_H

#include "grade/cases.h"
#include "grade/model.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace overview_test {

// The class: its cases and its report, which points at them (so a sample
// is filled where it stays, never copied).
struct sample_class {
    std::vector<grade::grade_case> cases;
    grade::run_report report;
};

inline const std::string script_name = "<script>alert(1)</script>";
inline const std::string copied_source = "#include \"tavex.h\"\n"
                                         "/* counts <invalid> moves & stops */\n"
                                         "uint8_t check(const mossa *m)\n"
                                         "{\n"
                                         "    unsigned char bad = 0;\n"
                                         "    for (; m; m = m->next)\n"
                                         "        bad += !is_valid_move(m);\n"
                                         "    return bad == 0;\n"
                                         "}\n";
inline const std::string renamed_source = "#include \"tavex.h\"\n"
                                          "// è la mia: \"conta\" le mosse <sbagliate>\n"
                                          "uint8_t check(const mossa *l)\n"
                                          "{\n"
                                          "    unsigned char n = 0;\n"
                                          "    for (; l; l = l->next)\n"
                                          "        n += !is_valid_move(l);\n"
                                          "    return n == 0;\n"
                                          "}\n";
inline const std::string build_message = "check.c:3:9: error: expected ';' before '}' token\n"
                                         "    3 |     if (a<b && c>d) return 1 }\n"
                                         "      |                              ^\n";

// A case of one list of moves, its verdict the rule's.
inline grade::grade_case one_list(const grade::suite kind, const std::string &name,
                                  const std::vector<grade::wire_move> &moves)
{
    grade::grade_case c{kind, name, moves, {static_cast<uint32_t>(moves.size())}, {}, false};
    c.expected.push_back(grade::expected_verdict(std::span(c.moves)));
    return c;
}

// A routine that built, passed every case but those named, which failed
// with a wrong verdict (or crashed, for crashed).
inline grade::routine_result ran_routine(const sample_class &s, const std::string &name,
                                         const std::string &id,
                                         const std::vector<std::size_t> &wrong,
                                         const std::vector<std::size_t> &crashed)
{
    grade::routine_result r;
    r.who = {name, id, name + "_" + id + "_assignsubmission_file_"};
    r.path = r.who.folder + "/check.c";
    r.build = grade::build_outcome::ok;
    r.files = {{r.path, true, "the routine"}};
    for (std::size_t i = 0; i < s.cases.size(); ++i) {
        grade::case_result c;
        c.result = grade::outcome::pass;
        c.verdict = grade::expected_of(s.cases[i]);
        for (const std::size_t w : wrong)
            if (w == i) {
                c.result = grade::outcome::wrong;
                c.verdict = 1 - grade::expected_of(s.cases[i]);
            }
        for (const std::size_t w : crashed)
            if (w == i) {
                c.result = grade::outcome::crashed;
                c.verdict.reset();
                c.detail = "SIGSEGV";
            }
        r.cases.push_back(c);
    }
    for (std::size_t i = 0; i < r.cases.size(); ++i) {
        const bool passed = r.cases[i].result == grade::outcome::pass;
        if (s.cases[i].kind == grade::suite::fixed)
            r.score += passed ? 1 : 0;
        else {
            r.extended_passed += passed ? 1 : 0;
            ++r.extended_total;
        }
    }
    return r;
}

// Fills s with the class.
inline void fill_sample(sample_class &s)
{
    using grade::make_move;
    using grade::suite;
    s.cases.clear();
    for (int i = 1; i <= 6; ++i)
        s.cases.push_back(
            one_list(suite::fixed, "fixed case " + std::to_string(i),
                     {i % 2 == 0 ? make_move("re", 1, 1, 1, 2) : make_move("pedone", 2, 2, 4, 2)}));
    s.cases.push_back(one_list(suite::extended, "256 invalid moves",
                               std::vector<grade::wire_move>(256, make_move("re", 1, 1, 1, 1))));
    grade::grade_case group{suite::extended, "every single move of re", {}, {}, {}, true};
    for (const int to : {2, 3, 4}) {
        group.moves.push_back(make_move("re", 1, 1, 1, to));
        group.lengths.push_back(1);
        group.expected.push_back(grade::expected_verdict(std::span(&group.moves.back(), 1)));
    }
    s.cases.push_back(group);
    s.cases.push_back(one_list(suite::extended, "the empty list", {}));

    grade::run_report &r = s.report;
    r = {};
    r.seed = 42;
    r.sandbox = "bubblewrap+seccomp";
    r.cases = &s.cases;
    r.routines.push_back(ran_routine(s, script_name, "1&2\"'", {}, {}));
    grade::routine_result mario = ran_routine(s, "Mario Rossi", "100201", {6}, {});
    grade::shrunk_failure wraps;
    wraps.moves = std::vector<grade::wire_move>(256, make_move("re", 1, 1, 1, 1));
    wraps.expected = 0;
    wraps.verdict = 1;
    wraps.from_case = 6;
    wraps.from_moves = 256;
    wraps.wraps_at_256 = true;
    mario.shrunk.push_back(wraps);
    mario.source = copied_source;
    grade::routine_result luca = ran_routine(s, "Luca Neri", "100250", {6}, {});
    luca.shrunk.push_back(wraps);
    luca.source = renamed_source;
    r.routines.push_back(mario);
    r.routines.push_back(luca);

    grade::routine_result sara;
    sara.who = {"Sara Blu", "100260", "Sara Blu_100260_assignsubmission_file_"};
    sara.path = sara.who.folder + "/check.c";
    sara.build = grade::build_outcome::failed;
    sara.build_message = build_message;
    sara.build_log = build_message;
    sara.extended_total = 3;
    sara.cases.resize(s.cases.size());
    r.routines.push_back(sara);

    grade::routine_result anna;
    anna.who = {"Anna Verdi", "100240", "Anna Verdi_100240_assignsubmission_file_"};
    anna.status = grade::submission_status::no_routine;
    anna.path = anna.who.folder;
    anna.files = {{anna.path + "/check.c.txt", false, "not C or C++"}};
    r.routines.push_back(anna);

    grade::routine_result bruno = ran_routine(s, "Bruno Gialli", "100270", {}, {4});
    grade::shrunk_failure crash;
    crash.result = grade::outcome::crashed;
    crash.detail = "SIGSEGV";
    crash.moves = {make_move("pedone", 2, 2, 4, 2)};
    crash.expected = 0;
    crash.from_case = 4;
    crash.from_moves = 1;
    bruno.shrunk.push_back(crash);
    bruno.source = "uint8_t check(const mossa *m) { return m->next == 0 && is_valid_move(m); }\n";
    r.routines.push_back(bruno);
    r.routines[0].source = "uint8_t check(const mossa *m) { while (m && is_valid_move(m)) m = "
                           "m->next; return m == 0; }\n";

    // Mario and Luca: the same tokens, names aside; the script's student
    // and Bruno: alike in part.
    const std::size_t a = copied_source.size();
    const std::size_t b = renamed_source.size();
    grade::likeness_pair copy{
        1, 2, 1.0, true, {{19, a / 2}, {a / 2 + 1, a}}, {{19, b / 2}, {b / 2 + 1, b}}};
    r.similar.push_back({{1, 2}, 1.0, true, {copy}});
    grade::likeness_pair part{0, 5, 0.62, false, {{0, 30}}, {{0, 30}, {40, 50}}};
    r.similar.push_back({{0, 5}, 0.62, false, {part}});
}

} // namespace overview_test

#endif // TAVEX_TESTS_OVERVIEW_SAMPLE_H
