// The language of the grader's messages: chosen from the environment's
// variables in their usual order, whatever locales are installed, and
// messages whose words a language may reorder; then each kind of message
// in both languages, Italian chosen by LANG=it_IT.UTF-8 on a machine that
// may have no Italian locale.
#include "language.h"

#include "build_log.h"
#include "cases.h"
#include "model.h"
#include "options.h"
#include "overview.h"
#include "report.h"

#include "html_read.h"
#include "overview_sample.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// The tests pick a language, ask the grader for a message and compare its text with the wording
// expected in that language. The map below stands in for the process's environment: a test assigns
// it, then hands lookup() to language_of_environment(). The language set by use_language()
// outlives the call and governs later messages, so it must be set before a message is made, and
// each test that changes it ends by setting English again. That is why the table of messages holds
// functions to call and not finished strings.
std::map<std::string, std::string> variables;

// An unset variable gives null, while one set to nothing gives a pointer to an empty string, so
// the two cases stay distinct. The pointer leads into the map and is good only until variables is
// assigned again.
const char *lookup(const char *name)
{
    const auto at = variables.find(name);
    return at == variables.end() ? nullptr : at->second.c_str();
}

struct environment_case {
    // A variable left out of the map counts as unset.
    std::map<std::string, std::string> set;
    grade::ui_language expected;
};

TEST(Language, IsItalianWhenTheFirstVariableSetNamesItalian)
{
    using grade::ui_language;
    // The rows fix the order of precedence: LANGUAGE, LC_ALL, LC_MESSAGES, LANG. With
    // LC_ALL=en_GB.UTF-8 and LC_MESSAGES=it_IT the answer is English, as LC_ALL comes first, but
    // LANGUAGE=it:en wins even over LC_ALL=C. An empty LANGUAGE is passed over, so LANG decides.
    // The language code must be exactly "it", with or without a territory, charset or modifier
    // after it: "ita" gives English.
    const environment_case table[] = {
        {{}, ui_language::en},
        {{{"LANG", "it_IT.UTF-8"}}, ui_language::it},
        {{{"LANG", "C.UTF-8"}}, ui_language::en},
        {{{"LC_MESSAGES", "it_CH"}, {"LANG", "en_US.UTF-8"}}, ui_language::it},
        {{{"LC_ALL", "en_GB.UTF-8"}, {"LC_MESSAGES", "it_IT"}}, ui_language::en},
        {{{"LANGUAGE", "it:en"}, {"LC_ALL", "C"}}, ui_language::it},
        {{{"LANGUAGE", ""}, {"LANG", "it_IT@euro"}}, ui_language::it},
        {{{"LANG", "ita"}}, ui_language::en},
        {{{"LANG", "it"}}, ui_language::it},
    };
    for (const environment_case &c : table) {
        // Assigning the whole map drops the previous row's variables, so no row depends on the one
        // before.
        variables = c.set;
        std::string shown;
        for (const auto &[name, value] : c.set)
            shown.append(name).append("=").append(value).append(" ");
        SCOPED_TRACE(shown);
        EXPECT_EQ(grade::language_of_environment(lookup), c.expected);
    }
}

TEST(Language, NamesAreItAndEnAlone)
{
    EXPECT_EQ(grade::language_named("it"), grade::ui_language::it);
    EXPECT_EQ(grade::language_named("en"), grade::ui_language::en);
    // The match is exact in case, and an unknown name gives an empty optional, not a default
    // language.
    EXPECT_FALSE(grade::language_named("IT").has_value());
    EXPECT_FALSE(grade::language_named("").has_value());
}

TEST(Language, FillPutsEachWordInItsPlaceInTurn)
{
    // Words and holes need not be equal in number: a word with no hole is dropped, and a hole with
    // no word stays as "{}". In the last line the first word is itself "{}"; a fill that searched
    // again from the start would put "b" there and give "b{}" instead of "{}b".
    EXPECT_EQ(grade::fill("{} of {}", {"7.50", "10.00"}), "7.50 of 10.00");
    EXPECT_EQ(grade::fill("no hole", {"x"}), "no hole");
    EXPECT_EQ(grade::fill("{} and {}", {"one"}), "one and {}");
    EXPECT_EQ(grade::fill("{}{}", {"{}", "b"}), "{}b") << "a word is never filled itself";
}

// Each kind of message a person reads, in English and in Italian.
struct worded_kind {
    const char *kind;
    // A plain function pointer, so the lambdas in the table can capture nothing. It is called once
    // for each language, after that language is set.
    std::string (*words)();
    const char *english;
    const char *italian;
};

// A run of one case of two valid moves, and a routine that crashed on it.
std::string crash_words()
{
    // The report keeps only a pointer to this vector, so it has to live at least until
    // first_failure() returns. Each call replaces its contents.
    static std::vector<grade::grade_case> cases;
    grade::grade_case c{grade::suite::extended, "", {}, {2}, {1}, false};
    c.moves = {grade::make_move("re", 4, 4, 5, 5), grade::make_move("torre", 1, 1, 1, 8)};
    // The moves are filled in first because the description is made from the case as it stands at
    // this call.
    c.name = grade::describe_list_of(c, 0);
    cases = {c};
    grade::run_report report;
    report.cases = &cases;
    grade::routine_result r;
    r.build = grade::build_outcome::ok;
    // One result for the one case; it must exist before the lines below write to index 0.
    r.cases.resize(1);
    r.cases[0].result = grade::outcome::crashed;
    r.cases[0].detail = "SIGSEGV";
    return grade::first_failure(report, r);
}

// Why a submission of status was not graded, its one file's reason
// reason.
std::string not_graded_words(const grade::submission_status status, const std::string &reason)
{
    grade::routine_result r;
    r.status = status;
    // With no reason the list of files stays empty, as in the ambiguous row, whose message needs
    // only the status.
    if (!reason.empty())
        r.files.push_back({"a.c", false, reason});
    return grade::first_failure(grade::run_report{}, r);
}

// What the options' parsing writes on its error stream.
std::string options_error(std::vector<const char *> args)
{
    // parse_options() writes to a FILE, so a temporary file catches its words; closing it also
    // removes it.
    std::FILE *const err = std::tmpfile();
    grade::options o;
    (void)grade::parse_options(static_cast<int>(args.size()), args.data(), &o, stdout, err);
    // Besides going back to the start, this is the repositioning that C requires between writing a
    // stream and reading it.
    std::rewind(err);
    std::string text;
    for (int ch = 0; (ch = std::fgetc(err)) != EOF;)
        text += static_cast<char>(ch);
    (void)std::fclose(err);
    return text;
}

// Some parts stay the same in both languages: piece names within a move, signal names, the
// system's "Permission denied", option names and C declarations. Only the words around them
// change.
const worded_kind kinds[] = {
    {"a case's name", [] { return grade::make_cases(1)[0].name; },
     "fixed case 1: 6 moves, 2 invalid: the 3rd re (5,5)->(7,7), the 4th pedone (2,2)->(4,2)",
     "caso fisso 1: 6 mosse, 2 non valide: la 3ª re (5,5)->(7,7), la 4ª pedone (2,2)->(4,2)"},
    {"a case's outcome", crash_words, "crashed (SIGSEGV): 2 valid moves",
     "crash (SIGSEGV): 2 mosse valide"},
    {"a move reason", [] { return grade::explain_move(grade::make_move("torre", 0, 1, 5, 1)); },
     "torre (0,1)->(5,1): invalid: row 0 is off the board",
     "torre (0,1)->(5,1): non valida: la riga 0 è fuori dalla scacchiera"},
    {"a piece's rule",
     [] { return grade::move_reason_of(grade::make_move("cavallo", 1, 1, 4, 1)); },
     "the knight moves two squares one way and one the other",
     "il cavallo si muove di due case in un verso e di una nell'altro"},
    {"a valid move", [] { return grade::explain_move(grade::make_move("re", 4, 4, 5, 5)); },
     "re (4,4)->(5,5): valid", "re (4,4)->(5,5): valida"},
    {"a link failure",
     [] { return grade::link_failure_words("undefined reference to `check'", {}); },
     "no function `check(const mossa *)` is defined",
     "nessuna funzione `check(const mossa *)` è definita"},
    {"a check without const",
     [] {
         // The linker's message is the same as in the row above; the symbol in the list is what
         // turns "no function is defined" into advice about the parameter's type.
         return grade::link_failure_words("undefined reference to `check'", {"_Z5checkP5mossa"});
     },
     "check(mossa *) is defined, but the judge calls check(const mossa *): give its parameter "
     "the type const mossa *, as tavex.h declares it",
     "è definita check(mossa *), ma il giudice chiama check(const mossa *): dai al suo "
     "parametro il tipo const mossa *, come lo dichiara tavex.h"},
    {"--help",
     [] {
         // Only the first line is compared, without its newline, so the list of options can change
         // freely.
         const std::string text = grade::usage_text();
         return text.substr(0, text.find('\n'));
     },
     "usage: tavex-grade [options] [--] ROUTINE...", "uso: tavex-grade [opzioni] [--] ROUTINE..."},
    {"--help's defaults, with a decimal point",
     [] {
         // Cuts out the parenthesis around the first 0.05: from the last "(" before it, through
         // the four characters of the number and the ")" after it. In "(default 0.05)" the number
         // is 9 characters past the "(", which makes a length of 14. A decimal comma in Italian
         // would make the row fail.
         const std::string text = grade::usage_text();
         const std::size_t at = text.find("0.05");
         return text.substr(text.rfind('(', at), 5 + at - text.rfind('(', at));
     },
     "(default 0.05)", "(predefinito 0.05)"},
    {"an ambiguous submission",
     [] { return not_graded_words(grade::submission_status::ambiguous, ""); },
     "ambiguous: several files define check()", "ambigua: più file definiscono check()"},
    {"an unreadable submission",
     [] {
         // The reason is made inside the lambda, so it too is worded in the language then in
         // force.
         return not_graded_words(grade::submission_status::unreadable,
                                 grade::unreadable_because("Permission denied"));
     },
     "cannot be read: Permission denied", "non si può leggere: Permission denied"},
    {"a grader error",
     [] {
         // The first word takes the place of argv[0]. The limit 0 lies just under the smallest one
         // accepted, 0.000001.
         return options_error({"tavex-grade", "--cpu-limit", "0", "--", "a.c"});
     },
     "tavex-grade: --cpu-limit must be a number of seconds from 0.000001 to 3600, not '0' "
     "(see tavex-grade --help)\n",
     "tavex-grade: --cpu-limit deve essere un numero di secondi da 0.000001 a 3600, non '0' "
     "(vedi tavex-grade --help)\n"},
};

TEST(Language, EveryKindOfMessageIsInEnglishAndInItalianWithoutTheItalianLocale)
{
    variables = {{"LANG", "it_IT.UTF-8"}};
    const grade::ui_language italian = grade::language_of_environment(lookup);
    // Stops here if Italian was not chosen: the loop would otherwise run English twice and compare
    // it with the Italian column.
    ASSERT_EQ(italian, grade::ui_language::it);
    for (const grade::ui_language lang : {grade::ui_language::en, italian}) {
        ASSERT_TRUE(grade::use_language(lang, TAVEX_GRADE_DATA));
        for (const worded_kind &k : kinds) {
            SCOPED_TRACE(k.kind);
            EXPECT_EQ(k.words(), lang == italian ? k.italian : k.english);
        }
    }
    (void)grade::use_language(grade::ui_language::en, TAVEX_GRADE_DATA);
}

// The class overview names each case's suite and each way of failing it
// in the language of the messages, as the rest of the page.
TEST(Language, TheOverviewNamesSuitesAndOutcomesInTheLanguageOfTheMessages)
{
    overview_test::sample_class sample;
    // Filled once, before the loop, so every row makes its page from the same report and only the
    // language differs.
    overview_test::fill_sample(sample);
    struct page_words {
        grade::ui_language lang;
        const char *shown;
        const char *other;
    };
    // Each wording is looked for in its own language and must be absent in the other, so a page
    // that mixed the two would fail. The badge strings include the markup around the word, which
    // keeps the same word elsewhere in the section from matching.
    const page_words table[] = {
        {grade::ui_language::en, "class=\"badge\">extended<", "class=\"badge\">esteso<"},
        {grade::ui_language::en, "wrong (check said", "sbagliato (check"},
        {grade::ui_language::it, "class=\"badge\">esteso<", "class=\"badge\">extended<"},
        {grade::ui_language::it, "sbagliato (check ha risposto", "wrong (check"},
    };
    for (const page_words &t : table) {
        SCOPED_TRACE(t.shown);
        ASSERT_TRUE(grade::use_language(t.lang, TAVEX_GRADE_DATA));
        const std::string cases = html_read::section(grade::html_overview(sample.report), "cases");
        EXPECT_NE(cases.find(t.shown), std::string::npos);
        EXPECT_EQ(cases.find(t.other), std::string::npos);
    }
    (void)grade::use_language(grade::ui_language::en, TAVEX_GRADE_DATA);
}

// Counts choose the singular or the plural in each language.
TEST(Language, PluralFormsFollowTheCount)
{
    for (const grade::ui_language lang : {grade::ui_language::en, grade::ui_language::it}) {
        ASSERT_TRUE(grade::use_language(lang, TAVEX_GRADE_DATA));
        const bool it = lang == grade::ui_language::it;
        // The count is given twice: as a number to trn(), which picks the form, and as text to
        // fill(), which puts it in the hole that the chosen form still has.
        EXPECT_EQ(grade::fill(grade::trn("{} list", "{} lists", 1), {"1"}),
                  it ? "1 lista" : "1 list");
        EXPECT_EQ(grade::fill(grade::trn("{} list", "{} lists", 4096), {"4096"}),
                  it ? "4096 liste" : "4096 lists");
    }
    (void)grade::use_language(grade::ui_language::en, TAVEX_GRADE_DATA);
}

} // namespace
