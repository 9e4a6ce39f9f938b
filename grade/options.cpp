/*
 * options.cpp - the grader's options, from one table: CLI11's app, the
 * option lines of --help, the defaults and the message for a value out of
 * its range are all made from its rows, so that an option is added in one
 * place. CLI11 only splits the command line; every value is read and
 * checked here, and CLI11's exceptions are caught here and become the
 * grader's one-line messages.
 *
 * The functions of this file can't fail, but for std::bad_alloc where they
 * make strings, unless their comment says otherwise.
 */
#include "options.h"

#include "language.h"

#include <CLI/CLI.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>
#include <string_view>
#include <system_error>

#ifndef TAVEX_VERSION
#define TAVEX_VERSION "unknown"
#endif

namespace grade {
namespace {

constexpr int go_on = -1;
constexpr int exit_shown = 0;
constexpr int exit_cannot_work = 1;
constexpr int exit_usage = 2;

/* How an option's value is read. */
enum class value_kind : uint8_t {
    flag,    /* no value */
    help,    /* a flag that asks for --help's text */
    version, /* a flag that asks for the version */
    whole,   /* a whole decimal number within [low, high] */
    number,  /* a decimal number within [low, high], or (low, high] */
    format,  /* a name from report.h's table of formats */
    pair,    /* two decimal numbers "A,B", each within [low, high], not both 0 */
    path,    /* a path: not empty */
    lang,    /* a language's name: "it", "en" */
};

/* An option's value as read, for its row's store. */
struct option_value {
    bool given = false; /* a flag: given on the command line */
    uint64_t whole = 0;
    double number = 0;
    double second = 0; /* a pair's second number */
    report_format format{};
    std::string_view text; /* a path */
    ui_language lang{};
};

/* One option. A row with no default value leaves its setting at the
 * record's 0 or none, which the setting's comment in options.h explains
 * and default_words tells in --help. */
struct option_row {
    std::string_view long_name = {};     /* without its "--" */
    char short_name = '\0';              /* '\0': none */
    std::string_view value_name = {};    /* "" for a flag */
    const char *help = "";               /* the words of its --help line, in English */
    std::string_view default_value = {}; /* as the command line would give it */
    const char *default_words = "";      /* what --help adds of the default, or says in its place */
    value_kind kind = value_kind::flag;
    std::string_view unit = {}; /* of a number: "seconds", "MiB" */
    std::string_view low = {};  /* of a number, or of each of a pair */
    std::string_view high = {}; /* likewise */
    bool above_low = false;     /* low itself is out of the range */
    void (*store)(options *o, const option_value &v) = nullptr; /* none for help and version */
};

constexpr option_row option_table[] = {
    {.long_name = "format",
     .short_name = 'f',
     .value_name = "FORMAT",
     .help = tr_noop("format of the report:"),
     .default_value = "text",
     .kind = value_kind::format,
     .store = [](options *o, const option_value &v) { o->format = v.format; }},
    {.long_name = "verbose",
     .short_name = 'v',
     .help = tr_noop("text: every failing case, not only the first"),
     .kind = value_kind::flag,
     .store = [](options *o, const option_value &v) { o->verbose = v.given; }},
    {.long_name = "jobs",
     .short_name = 'j',
     .value_name = "N",
     .help = tr_noop("routines graded at once"),
     .default_words = tr_noop("the CPUs this process may run on"),
     .kind = value_kind::whole,
     .low = "1",
     .high = "1024",
     .store = [](options *o, const option_value &v) { o->jobs = static_cast<unsigned>(v.whole); }},
    {.long_name = "seed",
     .short_name = 's',
     .value_name = "N",
     .help = tr_noop("seed of the random lists, which the report prints: the same seed gives "
                     "the same run"),
     .default_words = tr_noop("a fresh one"),
     .kind = value_kind::whole,
     .low = "0",
     .high = "18446744073709551615",
     .store = [](options *o, const option_value &v) { o->seed = v.whole; }},
    {.long_name = "cpu-limit",
     .value_name = "SECS",
     .help = tr_noop("time of a case, CPU and blocked, beside 5 us a move"),
     .default_value = "0.05",
     .kind = value_kind::number,
     .unit = tr_noop("seconds"),
     .low = "0.000001",
     .high = "3600",
     .store = [](options *o, const option_value &v) { o->cpu_limit = v.number; }},
    {.long_name = "memory-limit",
     .value_name = "MIB",
     .help = tr_noop("address space of a judge"),
     .default_value = "1024",
     .kind = value_kind::whole,
     .unit = tr_noop("MiB"),
     .low = "64",
     .high = "1048576",
     .store = [](options *o, const option_value &v) { o->memory_limit = v.whole; }},
    {.long_name = "memory-budget",
     .value_name = "MIB",
     .help = tr_noop("memory that the builds and judges under way may take together"),
     .default_words = tr_noop("three quarters of what is available"),
     .kind = value_kind::whole,
     .unit = tr_noop("MiB"),
     .low = "64",
     .high = "1073741824",
     .store = [](options *o, const option_value &v) { o->memory_budget = v.whole; }},
    {.long_name = "build-timeout",
     .value_name = "SECS",
     .help = tr_noop("CPU time of each compiler process"),
     .default_value = "30",
     .kind = value_kind::number,
     .unit = tr_noop("seconds"),
     .low = "0",
     .high = "3600",
     .above_low = true,
     .store = [](options *o, const option_value &v) { o->build_timeout = v.number; }},
    {.long_name = "weights",
     .value_name = "FIXED,EXTENDED",
     .help = tr_noop("shares of the grade from the fixed cases and from the extended suite, each "
                     "in proportion to its cases passed"),
     .default_value = "1,1",
     .default_words = tr_noop("half the grade from each"),
     .kind = value_kind::pair,
     .low = "0",
     .high = "1000",
     .store =
         [](options *o, const option_value &v) {
             o->weights.fixed = v.number;
             o->weights.extended = v.second;
         }},
    {.long_name = "max-grade",
     .value_name = "N",
     .help = tr_noop("the grade of a routine that passes every case"),
     .default_value = "10",
     .kind = value_kind::number,
     .low = "0",
     .high = "1000",
     .above_low = true,
     .store = [](options *o, const option_value &v) { o->weights.max_grade = v.number; }},
    {.long_name = "feedback",
     .value_name = "DIR",
     .help =
         tr_noop("writes each student's feedback (feedback.txt, feedback.html) in DIR, a folder a "
                 "student named as their folder was in the download, ready to zip and upload"),
     .kind = value_kind::path,
     .store = [](options *o, const option_value &v) { o->feedback_dir = std::string(v.text); }},
    {.long_name = "lang",
     .value_name = "LANG",
     .help = tr_noop("language of the messages, it or en"),
     .default_words = tr_noop("Italian when LANGUAGE, LC_ALL, LC_MESSAGES or LANG names it"),
     .kind = value_kind::lang,
     .store = [](options *o, const option_value &v) { o->lang = v.lang; }},
    {.long_name = "no-sandbox",
     .help = tr_noop("grade without the sandbox: limits and time-outs only"),
     .kind = value_kind::flag,
     .store = [](options *o, const option_value &v) { o->sandbox = !v.given; }},
    {.long_name = "no-cache",
     .help = tr_noop("neither read nor write the cache of builds and results "
                     "($XDG_CACHE_HOME/tavex-grade or ~/.cache/tavex-grade; never used without the "
                     "sandbox)"),
     .kind = value_kind::flag,
     .store = [](options *o, const option_value &v) { o->cache = !v.given; }},
    {.long_name = "stats",
     .help = tr_noop("a line on standard error after the report: the builds made, those and the "
                     "results taken from the cache, the peak memory"),
     .kind = value_kind::flag,
     .store = [](options *o, const option_value &v) { o->stats = v.given; }},
    {.long_name = "help",
     .short_name = 'h',
     .help = tr_noop("this text"),
     .kind = value_kind::help},
    {.long_name = "version", .help = tr_noop("the version"), .kind = value_kind::version},
};

constexpr std::size_t option_count = std::size(option_table);

/* What --help says above and below the option lines. */
constexpr const char *usage_head =
    tr_noop("usage: tavex-grade [options] [--] ROUTINE...\n"
            "Builds and judges verdict routines, one row a student: each ROUTINE is a C\n"
            "(.c) or C++ (.cc, .cp, .cxx, .cpp, .CPP, .c++, .C) file that includes tavex.h\n"
            "and defines check(); or a directory or an archive (.zip, .tar, .tar.gz, .tgz)\n"
            "of a class, each folder directly in it one student's submission, named as a\n"
            "learning-management system names it or not, and each C or C++ file directly in\n"
            "it a submission of its own. Every routine is built and judged in a sandbox, on\n"
            "the six fixed cases of tavex (its score) and an extended suite.\n"
            "Put -- before the routines when a name may begin with -, as a glob's can.\n"
            "\n");
constexpr const char *usage_tail =
    tr_noop("\n"
            "Exit status: 0 when every routine was graded and reported (whatever its\n"
            "outcomes), 1 when the grader cannot work here, 2 for bad usage; 130, 143 or\n"
            "129 when SIGINT, SIGTERM or SIGHUP stopped it, with no report.\n");

/* The columns of an option line: its help words start at help_column, and
 * no line is wider than line_width. */
constexpr std::size_t help_column = 26;
constexpr std::size_t line_width = 80;

/* A whole decimal number that is the whole of text: no sign, space or
 * anything after it. */
std::optional<uint64_t> whole_number(const std::string_view text)
{
    uint64_t n = 0;
    const char *const end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, n);
    if (ec != std::errc{} || stop != end)
        return std::nullopt;
    return n;
}

/* A decimal number that is the whole of text; "nan" and "inf" are numbers
 * here, which every range refuses. */
std::optional<double> real_number(const std::string_view text)
{
    double x = 0;
    const char *const end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, x);
    if (ec != std::errc{} || stop != end)
        return std::nullopt;
    return x;
}

/* Whether x is within row's range; NaN never is. */
bool number_within(const option_row &row, const double x)
{
    const std::optional<double> low = real_number(row.low);
    const std::optional<double> high = real_number(row.high);
    if (!low || !high)
        return false;
    return (row.above_low ? x > *low : x >= *low) && x <= *high;
}

/* Reads text as a value of row's option: none when it is no value of the
 * row's kind, or one out of its range. A flag's text is CLI11's: "true"
 * when the flag came alone, else what followed its '='. */
std::optional<option_value> read_value(const option_row &row, const std::string_view text)
{
    option_value v;
    v.given = true;
    switch (row.kind) {
    case value_kind::flag:
    case value_kind::help:
    case value_kind::version:
        if (text != "true")
            return std::nullopt;
        return v;
    case value_kind::whole: {
        const std::optional<uint64_t> n = whole_number(text);
        const std::optional<uint64_t> low = whole_number(row.low);
        const std::optional<uint64_t> high = whole_number(row.high);
        if (!n || !low || !high || *n < *low || *n > *high)
            return std::nullopt;
        v.whole = *n;
        return v;
    }
    case value_kind::number: {
        const std::optional<double> x = real_number(text);
        if (!x || !number_within(row, *x))
            return std::nullopt;
        v.number = *x;
        return v;
    }
    case value_kind::format: {
        const std::optional<report_format> f = format_named(text);
        if (!f)
            return std::nullopt;
        v.format = *f;
        return v;
    }
    case value_kind::path:
        if (text.empty())
            return std::nullopt;
        v.text = text;
        return v;
    case value_kind::lang: {
        const std::optional<ui_language> l = language_named(text);
        if (!l)
            return std::nullopt;
        v.lang = *l;
        return v;
    }
    case value_kind::pair: {
        const std::size_t comma = text.find(',');
        if (comma == std::string_view::npos)
            return std::nullopt;
        const std::optional<double> a = real_number(text.substr(0, comma));
        const std::optional<double> b = real_number(text.substr(comma + 1));
        if (!a || !b || !number_within(row, *a) || !number_within(row, *b) || (*a == 0 && *b == 0))
            return std::nullopt;
        v.number = *a;
        v.second = *b;
        return v;
    }
    }
    return std::nullopt;
}

/* What a value of row's option must be, in words that state its range:
 * "a number of seconds from 0.000001 to 3600". */
std::string must_be(const option_row &row)
{
    const std::string unit =
        row.unit.empty() ? "" : fill(tr(" of {}"), {tr(std::string(row.unit).c_str())});
    const std::string range =
        fill(row.above_low ? tr(" above {} up to {}") : tr(" from {} to {}"), {row.low, row.high});
    switch (row.kind) {
    case value_kind::flag:
    case value_kind::help:
    case value_kind::version:
        break;
    case value_kind::whole:
        return tr("a whole number") + unit + range;
    case value_kind::number:
        return tr("a number") + unit + range;
    case value_kind::format:
        return format_names();
    case value_kind::pair:
        return fill(tr("{}, two numbers{} that are not both 0"), {row.value_name, range});
    case value_kind::path:
        return tr("a folder's path");
    case value_kind::lang:
        return tr("it or en");
    }
    return tr("given without a value");
}

/* Adds the words of text, split at its spaces, to words. */
void add_words(std::vector<std::string> &words, const std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t space = std::min(text.find(' ', at), text.size());
        words.emplace_back(text.substr(at, space - at));
        at = space + 1;
    }
}

/* The --help line of row, wrapped within line_width; "(default 10)" is
 * never cut. */
std::string option_line(const option_row &row)
{
    std::string line = row.short_name != '\0' ? std::string("  -") + row.short_name + ", --"
                                              : std::string("      --");
    line += row.long_name;
    if (!row.value_name.empty())
        line += " " + std::string(row.value_name);
    line += line.size() + 2 > help_column ? std::string(2, ' ')
                                          : std::string(help_column - line.size(), ' ');
    std::vector<std::string> words;
    /* tr("") would be the catalog's header: an empty text stays empty. */
    if (*row.help != '\0')
        add_words(words, tr(row.help));
    if (row.kind == value_kind::format)
        add_words(words, format_names());
    const std::string value(row.default_value);
    if (*row.default_words != '\0') {
        words.push_back(value.empty() ? std::string(tr("(default:"))
                                      : fill(tr("(default {}:"), {value}));
        add_words(words, tr(row.default_words));
        words.back() += ")";
    } else if (!value.empty()) {
        words.push_back(fill(tr("(default {})"), {value}));
    }

    std::string text;
    bool first = true;
    for (const std::string &word : words) {
        if (!first && line.size() + 1 + word.size() > line_width) {
            text += line + "\n";
            line.assign(help_column, ' ');
            first = true;
        }
        line += first ? "" : " ";
        line += word;
        first = false;
    }
    return text + line + "\n";
}

/* The arguments that options and their values can come from: those before
 * the first "--". */
std::vector<std::string_view> option_arguments(const int argc, const char *const *const argv)
{
    std::vector<std::string_view> args;
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i)
        args.emplace_back(argv[i]);
    return args;
}

/* Whether arg gives the option long_name or short_name as CLI11 reads one:
 * "--NAME", "--NAME=VALUE", or short options run together ("-vj4") among
 * which short_name stands. */
bool spells(const std::string_view arg, const std::string_view long_name, const char short_name)
{
    if (arg.starts_with("--"))
        return !long_name.empty() && arg.substr(2).starts_with(long_name) &&
               (arg.size() == 2 + long_name.size() || arg[2 + long_name.size()] == '=');
    return short_name != '\0' && arg.size() > 1 && arg[0] == '-' &&
           arg.find(short_name, 1) != std::string_view::npos;
}

/* The arguments in args that give the option long_name or short_name. */
std::vector<std::string_view> spelled(const std::vector<std::string_view> &args,
                                      const std::string_view long_name, const char short_name)
{
    std::vector<std::string_view> found;
    for (const std::string_view arg : args)
        if (spells(arg, long_name, short_name))
            found.push_back(arg);
    return found;
}

/* The row of the option spelled --name or -name (a short name), or none. */
const option_row *row_named(const std::string_view name, const char short_name)
{
    for (const option_row &row : option_table)
        if (short_name != '\0' ? row.short_name == short_name : row.long_name == name)
            return &row;
    return nullptr;
}

/* The arguments in args that CLI11 reads options from, as it splits them:
 * "--NAME" (its value in the next argument when it takes one and has no
 * '='), "--NAME=VALUE", and short options run together ("-vj4", "-j" and
 * its value next), but only those whose every option is in the table (one
 * that is not is an unknown option); not their values nor the routines. */
std::vector<std::string_view> option_spellings(const std::vector<std::string_view> &args)
{
    std::vector<std::string_view> found;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg.size() < 2 || arg[0] != '-')
            continue; /* a routine */
        if (arg.starts_with("--")) {
            const std::size_t eq = arg.find('=');
            const option_row *const row = row_named(arg.substr(2, eq - 2), '\0');
            if (row == nullptr)
                continue;
            found.push_back(arg);
            if (!row->value_name.empty() && eq == std::string_view::npos)
                ++i; /* its value */
            continue;
        }
        bool known = true;
        bool value_next = false;
        for (std::size_t k = 1; k < arg.size() && known; ++k) {
            const option_row *const row = row_named("", arg[k]);
            known = row != nullptr;
            if (known && !row->value_name.empty()) {
                value_next = k + 1 == arg.size();
                break; /* the rest is its value */
            }
        }
        if (known)
            found.push_back(arg);
        if (value_next)
            ++i;
    }
    return found;
}

/* Whether some file, of any kind or a link, is named name here. */
bool names_a_file(const std::string_view name)
{
    struct stat st {};
    return !name.empty() && lstat(std::string(name).c_str(), &st) == 0;
}

/* The first of words that is also the name of a file here, or "". */
std::string_view file_named(const std::vector<std::string_view> &words)
{
    for (const std::string_view w : words)
        if (!w.empty() && access(std::string(w).c_str(), F_OK) == 0)
            return w;
    return "";
}

/* What a message about an option adds when one of words, its value or an
 * argument it came from, is also the name of a file here (a glob put it
 * there, most likely); else "". */
std::string file_hint(const std::vector<std::string_view> &words)
{
    const std::string_view file = file_named(words);
    if (file.empty())
        return "";
    return fill(tr(" ({} is also a file here: put -- before the routines)"), {file});
}

/* The message for an option CLI11 does not know, as it kept it: "--frob",
 * "--frob=1", "-x" (of "-vx"). */
std::string unknown_option(const std::string &arg, const std::vector<std::string_view> &args)
{
    std::vector<std::string_view> words;
    if (arg.starts_with("--"))
        words = spelled(args, std::string_view(arg).substr(2, arg.find('=') - 2), '\0');
    else if (arg.size() > 1)
        words = spelled(args, "", arg[1]);
    words.insert(words.begin(), arg);
    return fill(tr("unknown option {}"), {arg}) + file_hint(words);
}

/* Writes text on out and gives the status to end with: 0, or 1 (and one
 * line on err) when out cannot be written. */
int show(const std::string &text, const char *const what, std::FILE *const out,
         std::FILE *const err)
{
    errno = 0;
    if (std::fputs(text.c_str(), out) != EOF && std::fflush(out) == 0 && std::ferror(out) == 0)
        return exit_shown;
    const int why = errno != 0 ? errno : EIO;
    (void)std::fprintf(err, "tavex-grade: %s\n",
                       fill(tr("cannot write {}: {}"), {what, std::strerror(why)}).c_str());
    return exit_cannot_work;
}

/* CLI11's options, row i's at i. */
using cli_options = std::array<CLI::Option *, option_count>;

/* Every option of the table in CLI11's app, row i's as cli[i], and the
 * routines, which it returns; each option keeps every value given, in
 * order, and CLI11 keeps what it does not know for the caller. The app
 * owns them all. Throws CLI::ConstructionError when the table names an
 * option twice. */
CLI::Option *make_app(CLI::App &app, cli_options &cli)
{
    app.set_help_flag();
    app.allow_extras();
    for (std::size_t i = 0; i < option_count; ++i) {
        const option_row &row = option_table[i];
        std::string names = row.short_name != '\0' ? std::string("-") + row.short_name + "," : "";
        names += "--" + std::string(row.long_name);
        cli[i] = row.value_name.empty() ? app.add_flag(names) : app.add_option(names);
        cli[i]->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    }
    /* As many as given: an option that takes "any number" of values would
     * split one that looks like a list, "[a,b]", into two. */
    return app.add_option("routines")
        ->expected(CLI::detail::expected_max_vector_size, CLI::detail::expected_max_vector_size)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

/* Refuses every option when one is spelled by an argument that is also a
 * file's name (a glob's, most likely: a file named "--max-grade=1000"),
 * and else answers --help or --version when given. Returns go_on, or the
 * status to end with. */
int refusal_or_help(const cli_options &cli, const std::vector<std::string_view> &args,
                    std::FILE *const out, std::FILE *const err)
{
    for (const std::string_view arg : option_spellings(args))
        if (names_a_file(arg))
            return usage_error(fill(tr("refusing {}, which is also the name of a file here: put -- "
                                       "before the routines"),
                                    {arg}),
                               err);
    for (std::size_t i = 0; i < option_count; ++i) {
        if (cli[i]->count() == 0)
            continue;
        if (option_table[i].kind == value_kind::help)
            return show(usage_text(), tr("the help"), out, err);
        if (option_table[i].kind == value_kind::version)
            return show(std::string("tavex-grade ") + TAVEX_VERSION + "\n", tr("the version"), out,
                        err);
    }
    return go_on;
}

/* Reads what CLI11's app found into *o; returns go_on, or the status to
 * end with after its text. */
int take_options(const CLI::App &app, const cli_options &cli, const CLI::Option *const routines,
                 const std::vector<std::string_view> &args, options *const o, std::FILE *const out,
                 std::FILE *const err)
{
    if (const int status = refusal_or_help(cli, args, out, err); status != go_on)
        return status;
    for (const std::string &arg : app.remaining())
        if (arg != "--") /* what ends the options, which CLI11 keeps too */
            return usage_error(unknown_option(arg, args), err);

    std::size_t taken[option_count] = {};
    for (const CLI::Option *const given : app.parse_order()) {
        std::size_t i = 0;
        while (i < option_count && cli[i] != given)
            ++i;
        if (i == option_count)
            continue; /* a routine */
        const option_row &row = option_table[i];
        if (taken[i] >= cli[i]->results().size())
            continue;
        const std::string &text = cli[i]->results()[taken[i]++];
        const std::optional<option_value> v = read_value(row, text);
        if (!v) {
            std::vector<std::string_view> words = spelled(args, row.long_name, row.short_name);
            words.insert(words.begin(), text);
            return usage_error(
                fill(tr("--{} must be {}, not '{}'"), {row.long_name, must_be(row), text}) +
                    file_hint(words),
                err);
        }
        if (row.store != nullptr)
            row.store(o, *v);
    }
    o->routines = routines->results();
    if (o->routines.empty())
        return usage_error(tr("no routine to grade"), err);
    return go_on;
}

} // namespace

options default_options()
{
    options o;
    for (const option_row &row : option_table) {
        if (row.store == nullptr)
            continue;
        if (row.kind == value_kind::flag) {
            row.store(&o, option_value{});
            continue;
        }
        if (row.default_value.empty())
            continue;
        if (const std::optional<option_value> v = read_value(row, row.default_value))
            row.store(&o, *v);
    }
    return o;
}

std::string usage_text()
{
    std::string text(tr(usage_head));
    for (const option_row &row : option_table)
        text += option_line(row);
    return text + tr(usage_tail);
}

int usage_error(const std::string &what, std::FILE *const err)
{
    (void)std::fprintf(err, "tavex-grade: %s %s\n", what.c_str(), tr("(see tavex-grade --help)"));
    return exit_usage;
}

int parse_options(const int argc, const char *const *const argv, options *const o,
                  std::FILE *const out, std::FILE *const err)
{
    *o = default_options();
    if (argc < 1)
        return usage_error(tr("no routine to grade"), err);
    const std::vector<std::string_view> args = option_arguments(argc, argv);
    CLI::App app("", "tavex-grade");
    cli_options cli{};
    CLI::Option *routines = nullptr;
    try {
        routines = make_app(app, cli);
        app.parse(argc, argv);
    } catch (const CLI::ArgumentMismatch &) {
        /* CLI11 takes any argument after an option as its value, so a value
         * is missing only when the arguments end after the option. */
        const std::string last = argc > 1 ? argv[argc - 1] : "";
        return usage_error(fill(tr("option {} needs a value"), {last}) + file_hint({last}), err);
    } catch (const CLI::ParseError &e) {
        return usage_error(fill(tr("cannot read the command line (CLI11's {})"), {e.get_name()}),
                           err);
    } catch (const CLI::Error &e) {
        (void)std::fprintf(
            err, "tavex-grade: %s\n",
            fill(tr("its table of options is wrong (CLI11's {})"), {e.get_name()}).c_str());
        return exit_cannot_work;
    }
    return take_options(app, cli, routines, args, o, out, err);
}

int parse_options(const int argc, const char *const *const argv, options *const o)
{
    return parse_options(argc, argv, o, stdout, stderr);
}

} // namespace grade
