/*
 * main.cpp - tavex-grade: builds and judges a whole class of verdict
 * routines at once, each contained, and reports on standard output.
 *
 * Exit status: 0 when every routine was graded and reported, whatever its
 * outcomes; 2 for bad usage; 1 when the grader cannot work at all (no
 * compiler, no sandbox, no data directory, a report that cannot be
 * written).
 */
#include "build.h"
#include "cache.h"
#include "cases.h"
#include "contain.h"
#include "feedback.h"
#include "file_write.h"
#include "judge_run.h"
#include "language.h"
#include "layout.h"
#include "options.h"
#include "report.h"
#include "shrink.h"
#include "similar.h"
#include "submissions.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#ifndef TAVEX_GRADE_CC
#error "TAVEX_GRADE_CC names the C compiler the project was configured with"
#endif
#ifndef TAVEX_GRADE_CXX
#error "TAVEX_GRADE_CXX names the C++ compiler the project was configured with"
#endif

namespace {

namespace fs = std::filesystem;

using grade::fill;
using grade::options;
using grade::parse_options;
using grade::tr;
using grade::usage_error;

constexpr int exit_graded = 0;
constexpr int exit_cannot_work = 1;

constexpr uint64_t mib = uint64_t{1} << 20;

int cannot_work(const std::string &why)
{
    (void)std::fprintf(stderr, "tavex-grade: %s\n", why.c_str());
    return exit_cannot_work;
}

/* A whole decimal number or a non-negative decimal fraction that is the
 * whole of text. */
template <typename T> std::optional<T> number(const std::string_view text)
{
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

/* How many tasks (processes and their threads) the real user runs now,
 * as /proc shows them. Without the sandbox, RLIMIT_NPROC counts them
 * beside a routine's own, so the limits on processes are set above them.
 * This function can't fail: what cannot be read counts as none. */
uint64_t tasks_of_user()
{
    const uid_t uid = getuid();
    uint64_t tasks = 0;
    for (const pid_t pid : grade::process_ids()) {
        const fs::path dir = "/proc/" + std::to_string(pid);
        struct stat st {};
        if (stat(dir.c_str(), &st) != 0 || st.st_uid != uid)
            continue;
        std::error_code ec;
        for (fs::directory_iterator t(dir / "task", ec), end; !ec && t != end; t.increment(ec))
            ++tasks;
    }
    return tasks;
}

/* The CPU quota of a cgroup directory, in CPUs rounded up; 0 for none. It
 * reads cgroup v2's cpu.max ("QUOTA PERIOD", or "max") and v1's
 * cpu.cfs_quota_us and cpu.cfs_period_us. This function can't fail. */
unsigned cgroup_quota(const fs::path &dir)
{
    const auto read_numbers = [](const fs::path &p) {
        std::vector<long long> numbers;
        std::ifstream in(p);
        for (std::string word; in >> word;) {
            const auto n = number<long long>(word);
            numbers.push_back(n ? *n : -1); /* "max": no quota */
        }
        return numbers;
    };
    long long quota = 0;
    long long period = 0;
    if (const auto v2 = read_numbers(dir / "cpu.max"); v2.size() == 2) {
        quota = v2[0];
        period = v2[1];
    } else if (const auto q = read_numbers(dir / "cpu.cfs_quota_us"),
               p = read_numbers(dir / "cpu.cfs_period_us");
               q.size() == 1 && p.size() == 1) {
        quota = q[0];
        period = p[0];
    }
    if (quota <= 0 || period <= 0)
        return 0;
    return static_cast<unsigned>((quota + period - 1) / period);
}

/* The lowest CPU quota of the cgroup named by a line of /proc/self/cgroup
 * ("ID:CONTROLLERS:PATH": v2's has no controllers, v1's name cpu) and of
 * every cgroup above it; 0 for none. This function can't fail. */
unsigned quota_of_line(std::string line)
{
    line.erase(line.find_last_not_of('\n') + 1);
    const std::size_t a = line.find(':');
    const std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos)
        return 0;
    const std::string controllers = line.substr(a + 1, b - a - 1);
    fs::path base = "/sys/fs/cgroup";
    if (!controllers.empty()) {
        if (("," + controllers + ",").find(",cpu,") == std::string::npos)
            return 0;
        base /= controllers;
    }
    unsigned lowest = 0;
    for (fs::path dir = base / fs::path(line.substr(b + 1)).relative_path();;
         dir = dir.parent_path()) {
        if (const unsigned quota = cgroup_quota(dir); quota != 0)
            lowest = lowest == 0 ? quota : std::min(lowest, quota);
        if (dir == base || !dir.has_relative_path() || dir.parent_path() == dir)
            return lowest;
    }
}

/* How many CPUs this process may run on: those of its affinity mask, and
 * no more than the CPU quota of its cgroup or of any cgroup above it,
 * where one is set. At least 1. This function can't fail. */
unsigned available_cpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    unsigned cpus = sched_getaffinity(0, sizeof set, &set) == 0
                        ? static_cast<unsigned>(CPU_COUNT(&set))
                        : std::max(1U, std::thread::hardware_concurrency());
    std::ifstream in("/proc/self/cgroup");
    for (std::string line; std::getline(in, line);)
        if (const unsigned quota = quota_of_line(line); quota != 0)
            cpus = std::min(cpus, quota);
    return std::max(1U, cpus);
}

/* The data directory beside the program: grade-data in the build tree,
 * ../lib/tavex where it is installed; "" when neither is there. */
std::string find_data_dir()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "";
    const fs::path dir = self.parent_path();
    for (const fs::path &candidate : {dir / "grade-data", dir / ".." / "lib" / "tavex"}) {
        const fs::path canonical = fs::weakly_canonical(candidate, ec);
        if (!ec && fs::is_regular_file(canonical / "include" / "tavex.h", ec) &&
            fs::is_regular_file(canonical / "lib" / "libtavex_judge.a", ec))
            return canonical.string();
    }
    return "";
}

/* The path by which the sandbox can run the program at path. The sandbox
 * holds /usr but not /etc, where the links of Debian's alternatives (cc,
 * c++) lead, so the chain of symbolic links from path is followed to its
 * first link from which every step stays under /usr. Following it to the
 * end would lose a name that matters: clang++ is a link to clang, which
 * compiles C++ only when called clang++. For example, /usr/bin/c++ ->
 * /etc/alternatives/c++ -> /usr/bin/g++ -> g++-12 gives /usr/bin/g++, and
 * /usr/bin/clang++ -> ../lib/llvm-14/bin/clang++ -> clang stays as it is.
 * A chain that never settles under /usr gives its end, and a path that
 * cannot be resolved is kept as it is. This function can't fail. */
std::string sandbox_path(const std::string &path)
{
    std::error_code ec;
    std::vector<fs::path> chain;
    fs::path p = fs::absolute(path, ec);
    for (int hop = 0; !ec && hop < 40; ++hop) {
        /* Directories resolved, so that /bin/cc on a merged /usr reads /usr/bin/cc. */
        p = fs::canonical(p.parent_path(), ec) / p.filename();
        if (ec)
            break;
        chain.push_back(p);
        if (!fs::is_symlink(p, ec))
            break;
        const fs::path target = fs::read_symlink(p, ec);
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    if (ec || chain.empty() || fs::is_symlink(chain.back(), ec))
        return path;
    const auto under_usr = [](const fs::path &step) {
        return step.lexically_normal().string().rfind("/usr/", 0) == 0;
    };
    auto first = chain.end();
    while (first != chain.begin() && under_usr(*(first - 1)))
        --first;
    return (first != chain.end() ? *first : chain.back()).string();
}

/* Everything one routine needs, shared read-only by the workers. */
/* The memory that the builds and judges under way may take together: each
 * takes its share (the address space of its processes that can run at
 * once) before it starts, and waits while the budget holds too little. One
 * larger than the whole budget runs alone. */
struct memory_budget {
    uint64_t total = 0;
    uint64_t held = 0;
    std::mutex lock;
    std::condition_variable freed;
};

/* Takes share of the budget, waiting until it is there. This function
 * can't fail. */
void take_memory(memory_budget &b, const uint64_t share)
{
    std::unique_lock<std::mutex> hold(b.lock);
    b.freed.wait(hold, [&] { return b.held == 0 || b.held + share <= b.total; });
    b.held += share;
}

/* Gives share back. This function can't fail. */
void give_memory(memory_budget &b, const uint64_t share)
{
    {
        const std::lock_guard<std::mutex> hold(b.lock);
        b.held -= share;
    }
    b.freed.notify_all();
}

/* The memory this machine has available now, from /proc/meminfo's
 * MemAvailable, in bytes; 0 when it cannot be read. This function can't
 * fail. */
uint64_t memory_available()
{
    std::ifstream in("/proc/meminfo");
    for (std::string name, unit; in >> name;) {
        uint64_t kib = 0;
        if (!(in >> kib >> unit))
            break;
        if (name == "MemAvailable:")
            return kib * 1024;
    }
    return 0;
}

/* The cache of a run: its directory, open (none when the run has no
 * cache), its cap, what every build and every result of the run depends
 * on, and what came of it. */
struct run_cache {
    grade::cache_dir dir;
    uint64_t cap = 0;
    grade::cache_key build_base;
    grade::cache_key result_base;
    std::atomic<uint64_t> built{0};       /* builds made in this run */
    std::atomic<uint64_t> build_hits{0};  /* builds taken from the cache */
    std::atomic<uint64_t> result_hits{0}; /* results taken from the cache */
    /* The largest peak resident memory of a judge, of those alive at
     * their routine's end, in KiB. */
    std::atomic<uint64_t> judge_peak_kib{0};
};

struct grading {
    const options *opts;
    run_cache *cache = nullptr;
    memory_budget *memory = nullptr;
    uint64_t build_share = 0; /* of the budget, while a routine builds */
    uint64_t judge_share = 0; /* while it is judged */
    grade::toolchain tools;
    grade::build_settings build;
    grade::judge_settings judge;
    /* The cases, made on a thread of their own while the first routines
     * build: a routine's judge waits for them, its build does not. */
    std::shared_future<const std::vector<grade::grade_case> *> cases;
    /* What keeps the sandbox from working here ("" when nothing does),
     * found by a trial run beside the first builds: a routine is judged
     * only once it is known. */
    std::shared_future<std::string> sandbox_problem;
    std::string tmp_dir;
};

/* Gives out one result per case, each not_run until it is judged, and
 * counts the extended cases. Allocation failure throws std::bad_alloc. */
void size_results(grade::routine_result &out, const std::vector<grade::grade_case> &cases)
{
    out.cases.resize(cases.size());
    for (const grade::grade_case &c : cases)
        out.extended_total += c.kind == grade::suite::extended ? 1 : 0;
}

/* A routine that judged lists with moves and never once called
 * is_valid_move() judges moves by rules of its own: that is one finding
 * for the routine, own_rules, in place of skipped_records on each case.
 * This function can't fail. */
void note_own_rules(grade::routine_result &out, const std::vector<grade::grade_case> &cases)
{
    bool judged_moves = false;
    for (std::size_t i = 0; i < out.cases.size(); ++i) {
        const grade::case_result &r = out.cases[i];
        if (r.lists_judged == 0 || cases[i].moves.empty())
            continue;
        if (r.called_rule)
            return;
        judged_moves = true;
    }
    if (!judged_moves)
        return;
    out.own_rules = true;
    for (grade::case_result &r : out.cases)
        r.contract = static_cast<uint8_t>(r.contract & ~grade::skipped_records);
}

/* The part of a path after its last '/'. This function can't fail but for
 * memory. */
std::string name_of(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/* The part of a path before its last '/'. This function can't fail but for
 * memory. */
std::string folder_of(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

/* A file's path within its submission, as the student knows it and as the
 * compiler's messages name it: "check.c", "src/check.c". This function
 * can't fail but for memory. */
std::string in_submission(const grade::submission &s, const std::string &path)
{
    const std::string lead = s.path + "/";
    return path.starts_with(lead) ? path.substr(lead.size()) : name_of(path);
}

/* The files of a submission sorted out before any is built: the C and C++
 * files that may be its routine, each with the headers beside it, and for
 * every other file why it is not one. */
struct sorted_files {
    std::vector<std::size_t> sources;                    /* indices into the files */
    std::vector<std::vector<grade::header_file>> beside; /* per source */
    std::vector<std::string> reasons;                    /* per file; "" for a source */
    std::vector<std::size_t> headers;                    /* indices of the headers it may use */
};

sorted_files sort_files(const grading &g, const grade::submission &s)
{
    sorted_files out;
    out.reasons.resize(s.files.size());
    const uint64_t cap = g.build.limits[grade::submission_sources];
    for (std::size_t i = 0; i < s.files.size(); ++i) {
        const grade::found_file &f = s.files[i];
        const std::string name = name_of(f.path);
        if (!f.problem.empty())
            out.reasons[i] = f.problem;
        else if (f.kind == grade::entry_kind::file && f.read && grade::source_language(name)) {
            if (out.sources.size() < cap)
                out.sources.push_back(i);
            else
                out.reasons[i] =
                    fill(tr("over the {} C and C++ files of a submission that are compiled, not "
                            "built"),
                         {std::to_string(cap)});
        } else if (f.read && grade::bytes_wanted(name)) {
            if (name == "tavex.h") {
                out.reasons[i] = tr("not taken: the grader's own tavex.h is used");
            } else {
                out.reasons[i] = tr("a header, not beside the routine");
                out.headers.push_back(i);
            }
        } else {
            out.reasons[i] = tr("not C or C++");
        }
    }
    for (const std::size_t src : out.sources) {
        std::vector<grade::header_file> headers;
        for (const std::size_t i : out.headers) {
            const grade::found_file &f = s.files[i];
            if (folder_of(f.path) == folder_of(s.files[src].path))
                headers.push_back({name_of(f.path), in_submission(s, f.path), f.bytes});
        }
        out.beside.push_back(std::move(headers));
    }
    return out;
}

/* The words of a list of files: "a.c", "a.c and b.c", "a.c, b.c and c.c"
 * ("a.c e b.c"). */
std::string files_in_words(const std::vector<std::string> &paths)
{
    std::string text;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        text += i == 0 ? "" : i + 1 == paths.size() ? tr(" and ") : ", ";
        text += paths[i];
    }
    return text;
}

/* Compiles each source of a submission in a folder of the scratch
 * directory of its own. */
std::vector<grade::object_build> compile_each(const grading &g, const grade::submission &s,
                                              const sorted_files &sorted,
                                              const std::string &scratch)
{
    std::vector<grade::object_build> objects;
    objects.reserve(sorted.sources.size());
    for (std::size_t k = 0; k < sorted.sources.size(); ++k) {
        const grade::found_file &f = s.files[sorted.sources[k]];
        const std::string dir = scratch + "/" + std::to_string(k);
        grade::object_build o;
        if (mkdir(dir.c_str(), 0700) != 0) {
            o.log =
                fill(tr("cannot make a folder to build {}: {}"), {f.path, std::strerror(errno)});
            o.transient = true;
        } else {
            take_memory(*g.memory, g.build_share);
            o = grade::compile_source(in_submission(s, f.path), f.bytes,
                                      *grade::source_language(name_of(f.path)), sorted.beside[k],
                                      dir, g.tools, g.build);
            give_memory(*g.memory, g.build_share);
        }
        objects.push_back(std::move(o));
    }
    return objects;
}

/* Why a source that is not the routine was not graded: one of several
 * that define check() (defining) or, with none that does, of several
 * that do not build (named: the candidates' names), or no routine. */
std::string not_the_routine(const grade::object_build &o, const bool defining,
                            const std::vector<std::string> &named)
{
    const bool built = o.outcome == grade::build_outcome::ok;
    if (named.size() > 1 && (defining ? built && o.defines_check : !built))
        return tr(grade::ambiguous_words.data()) +
               fill(defining ? (named.size() == 2 ? tr("{} both define check()")
                                                  : tr("{} all define check()"))
                             : tr("{} do not build, so which defines check() cannot be told"),
                    {files_in_words(named)});
    return built ? tr("not a routine: no check") : tr("not a routine: it does not build");
}

/* Picks a submission's routine from its sources' objects: the one source
 * whose object defines check(); failing that, the one source that does
 * not build (its build says what is wrong). Several of either are
 * ambiguous, none is no routine. Returns the routine's index into
 * sorted.sources, or -1, with out's status and every source's reason
 * set. */
long pick_routine(const grade::submission &s, const sorted_files &sorted,
                  const std::vector<grade::object_build> &objects, grade::routine_result &out)
{
    std::vector<std::size_t> defining;
    std::vector<std::size_t> broken;
    for (std::size_t k = 0; k < objects.size(); ++k) {
        if (objects[k].outcome != grade::build_outcome::ok)
            broken.push_back(k);
        else if (objects[k].defines_check)
            defining.push_back(k);
    }
    const std::vector<std::size_t> &candidates = !defining.empty() ? defining : broken;
    const long routine = candidates.size() == 1 ? static_cast<long>(candidates[0]) : -1;
    out.status = routine >= 0         ? grade::submission_status::graded
                 : candidates.empty() ? grade::submission_status::no_routine
                                      : grade::submission_status::ambiguous;
    std::vector<std::string> named;
    named.reserve(candidates.size());
    for (const std::size_t k : candidates)
        named.push_back(name_of(s.files[sorted.sources[k]].path));
    for (std::size_t k = 0; k < objects.size(); ++k)
        out.files[sorted.sources[k]].reason =
            static_cast<long>(k) == routine ? tr("the routine")
                                            : not_the_routine(objects[k], !defining.empty(), named);
    return routine;
}

/* Marks the source at (an index into sorted.sources) as the routine:
 * out's path and language, the routine's file and its headers' taken.
 * This function can't fail but for memory. */
void take_routine(const grade::submission &s, const sorted_files &sorted, const std::size_t at,
                  grade::routine_result &out)
{
    const grade::found_file &f = s.files[sorted.sources[at]];
    out.path = f.path;
    out.lang = *grade::source_language(name_of(f.path));
    out.files[sorted.sources[at]].taken = true;
    for (const grade::header_file &h : sorted.beside[at])
        for (grade::submission_file &file : out.files)
            if (in_submission(s, file.path) == h.shown) {
                file.taken = true;
                file.reason = tr("a header, copied beside the routine");
            }
}

/* Builds a submission's routine into a judge in the scratch directory:
 * each C or C++ file compiled, the routine picked from their objects (and
 * what they define read: an object that would run code of its own in the
 * start-up is refused), then linked. Returns the build, with out's
 * status, path, language, build and files set; a judge only when
 * out.build is ok. */
grade::build_result build_submission(const grading &g, const grade::submission &s,
                                     const sorted_files &sorted, const std::string &scratch,
                                     grade::routine_result &out)
{
    grade::build_result built;
    const std::vector<grade::object_build> objects = compile_each(g, s, sorted, scratch);
    for (const grade::object_build &o : objects)
        built.transient = built.transient || o.transient;
    const long k = pick_routine(s, sorted, objects, out);
    if (k < 0) {
        grade::build_result none;
        none.transient = built.transient;
        return none;
    }
    const auto at = static_cast<std::size_t>(k);
    const grade::found_file &f = s.files[sorted.sources[at]];
    take_routine(s, sorted, at, out);
    if (objects[at].outcome != grade::build_outcome::ok) {
        out.build = objects[at].outcome;
        out.build_log = objects[at].log;
        out.build_message = objects[at].message;
        return built;
    }
    const grade::object_build &o = objects[at];
    out.main_set_aside = o.defines_main;
    if (o.defines_main)
        out.files[sorted.sources[at]].reason = tr("the routine; its main() set aside");
    take_memory(*g.memory, g.build_share);
    const bool transient = built.transient;
    built = grade::link_judge(o, in_submission(s, f.path), out.lang, scratch, g.tools, g.build);
    built.transient = built.transient || transient;
    give_memory(*g.memory, g.build_share);
    out.build = built.outcome;
    out.build_log = o.log + built.log;
    out.build_message = built.message;
    return built;
}

/* The CPU time beyond its cases' that a judge's backstop (RLIMIT_CPU)
 * allows for the rounds of shrinking: their bounds' worst case, about 8 s
 * of a routine's time with the default limits, and a margin. */
constexpr uint64_t shrink_cpu_seconds = 10;

/* Judges a built routine (or marks every case not run when its build
 * failed), then its findings and score. */
void judge_submission(const grading &g, const grade::build_result &built,
                      const std::string &scratch, grade::routine_result &out)
{
    const std::vector<grade::grade_case> &cases = *g.cases.get();
    size_results(out, cases);
    if (out.build != grade::build_outcome::ok) {
        for (grade::case_result &c : out.cases) {
            c.result = grade::outcome::not_run;
            c.detail = out.build == grade::build_outcome::timed_out ? tr("the build timed out")
                                                                    : tr("the build failed");
        }
    } else if (g.sandbox_problem.get().empty()) {
        /* Without a working sandbox no routine is judged: the grader ends
         * with the problem and no report. */
        take_memory(*g.memory, g.judge_share);
        /* The cases, then each round of shrinking (one group case), in the
         * judge already running while it lives: a round starts a judge of
         * its own only after one died. */
        const std::unique_ptr<grade::judge_session, void (*)(grade::judge_session *)> owner(
            grade::open_session(built.judge, scratch, cases, g.judge, shrink_cpu_seconds),
            grade::close_session);
        grade::judge_session *const session = owner.get();
        out.cases.clear();
        for (const grade::grade_case &c : cases)
            out.cases.push_back(grade::judge_in(*session, c));
        const grade::case_judge judge_one = [session](const grade::grade_case &c) {
            return grade::judge_in(*session, c);
        };
        out.shrunk = grade::shrink_failures(cases, out.cases, judge_one);
        const uint64_t peak = grade::session_peak_kib(*session);
        for (uint64_t seen = g.cache->judge_peak_kib;
             seen < peak && !g.cache->judge_peak_kib.compare_exchange_weak(seen, peak);) {
        }
        give_memory(*g.memory, g.judge_share);
    }
    note_own_rules(out, cases);
    for (std::size_t i = 0; i < out.cases.size(); ++i) {
        const grade::case_result &c = out.cases[i];
        if (cases[i].kind == grade::suite::fixed)
            out.score += c.result == grade::outcome::pass ? 1 : 0;
        else
            out.extended_passed += c.result == grade::outcome::pass ? 1 : 0;
    }
}

/* The key of a submission's build: the run's, then every source its
 * routine is picked from, by its path within the submission and its
 * bytes, each with the headers beside it. The student is not in it: two
 * students' identical files build alike. This function can't fail but
 * for memory. */
grade::cache_key build_key_of(const grading &g, const grade::submission &s,
                              const sorted_files &sorted)
{
    grade::cache_key key = g.cache->build_base;
    grade::key_add_number(key, sorted.sources.size());
    for (std::size_t k = 0; k < sorted.sources.size(); ++k) {
        const grade::found_file &f = s.files[sorted.sources[k]];
        grade::key_add(key, in_submission(s, f.path));
        grade::key_add(key, f.bytes);
        grade::key_add_number(key, sorted.beside[k].size());
        for (const grade::header_file &h : sorted.beside[k]) {
            grade::key_add(key, h.name);
            grade::key_add(key, h.shown);
            grade::key_add(key, h.bytes);
        }
    }
    return key;
}

/* The key of a result: the run's (seed, limits, options), then the
 * build's. This function can't fail but for memory. */
grade::cache_key result_key_of(const grading &g, const grade::cache_key &build_key)
{
    grade::cache_key key = g.cache->result_base;
    grade::key_add(key, build_key.bytes);
    return key;
}

/* Keeps in the cache what the build of a submission gave out (built: the
 * build, its judge program in the scratch directory when it is ok). A
 * build that cannot be kept whole is not kept. This function can't fail
 * but for memory. */
void keep_build(const grading &g, const grade::cache_key &key, const sorted_files &sorted,
                const grade::routine_result &out, const grade::build_result &built)
{
    grade::cached_build b;
    b.status = out.status;
    for (std::size_t k = 0; k < sorted.sources.size(); ++k) {
        const grade::submission_file &f = out.files[sorted.sources[k]];
        b.reasons.push_back(f.reason);
        if (f.taken)
            b.routine = static_cast<long>(k);
    }
    b.main_set_aside = out.main_set_aside;
    b.build = out.build;
    b.log = out.build_log;
    b.message = out.build_message;
    if (b.status == grade::submission_status::graded && b.build == grade::build_outcome::ok) {
        std::ifstream in(built.judge, std::ios::binary | std::ios::ate);
        const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
        if (size <= 0 || static_cast<uint64_t>(size) >= g.cache->cap)
            return;
        b.judge.resize(static_cast<std::size_t>(size));
        if (!in.seekg(0) || !in.read(b.judge.data(), size))
            return;
    }
    (void)grade::cache_write(g.cache->dir, grade::cache_kind::build, key, grade::build_payload(b));
}

/* The build of a submission that the cache keeps under key, applied to out
 * as a build would have; false, out untouched, when there is none. This
 * function can't fail but for memory. */
bool use_kept_build(const grading &g, const grade::cache_key &key, const grade::submission &s,
                    const sorted_files &sorted, grade::cached_build *b, grade::routine_result &out)
{
    const std::optional<std::string> payload =
        grade::cache_read(g.cache->dir, grade::cache_kind::build, key, g.cache->cap);
    if (!payload || !grade::read_build_payload(*payload, b) ||
        b->reasons.size() != sorted.sources.size() ||
        (b->status == grade::submission_status::graded) != (b->routine >= 0))
        return false;
    out.status = b->status;
    for (std::size_t k = 0; k < sorted.sources.size(); ++k)
        out.files[sorted.sources[k]].reason = b->reasons[k];
    if (b->routine >= 0) {
        take_routine(s, sorted, static_cast<std::size_t>(b->routine), out);
        out.main_set_aside = b->main_set_aside;
        out.build = b->build;
        out.build_log = b->log;
        out.build_message = b->message;
    }
    return true;
}

/* The result that the cache keeps under key, in out's cases, findings and
 * counts; false, out's cases untouched, when there is none that fits the
 * run's cases. This function can't fail but for memory. */
bool use_kept_result(const grading &g, const grade::cache_key &key, grade::routine_result &out)
{
    const std::optional<std::string> payload =
        grade::cache_read(g.cache->dir, grade::cache_kind::result, key, g.cache->cap);
    grade::routine_result kept;
    if (!payload || !grade::read_result_payload(*payload, &kept) ||
        kept.cases.size() != g.cases.get()->size())
        return false;
    out.cases = std::move(kept.cases);
    out.shrunk = std::move(kept.shrunk);
    out.score = kept.score;
    out.extended_passed = kept.extended_passed;
    out.extended_total = kept.extended_total;
    out.own_rules = kept.own_rules;
    return true;
}

/* Keeps out's result under key when every case of it was judged: a case
 * not run tells of the grader's trouble, not of the routine. This function
 * can't fail but for memory. */
void keep_result(const grading &g, const grade::cache_key &key, const grade::routine_result &out)
{
    for (const grade::case_result &c : out.cases)
        if (c.result == grade::outcome::not_run)
            return;
    if (!grade::stopping())
        (void)grade::cache_write(g.cache->dir, grade::cache_kind::result, key,
                                 grade::result_payload(out));
}

/* What a submission's report holds before anything of it is built: the
 * student, the submission, and every file with the reason sorting gave it.
 * This function can't fail but for memory. */
grade::routine_result unbuilt(const grade::submission &s, const sorted_files &sorted)
{
    grade::routine_result out;
    out.who = s.who;
    out.path = s.path;
    for (std::size_t i = 0; i < s.files.size(); ++i)
        out.files.push_back({s.files[i].path, false, sorted.reasons[i]});
    return out;
}

/* Finishes out from the cache after its build was taken from it (key):
 * a submission with no routine or whose build failed needs nothing more,
 * and a routine whose result the cache keeps is not judged again. Returns
 * whether out is whole. This function can't fail but for memory. */
bool finished_from_cache(const grading &g, const grade::cache_key &key, grade::routine_result &out)
{
    ++g.cache->build_hits;
    if (out.status != grade::submission_status::graded)
        return true;
    if (out.build != grade::build_outcome::ok) {
        judge_submission(g, {}, "", out);
        return true;
    }
    if (use_kept_result(g, result_key_of(g, key), out)) {
        ++g.cache->result_hits;
        return true;
    }
    return false;
}

/* The judge of a submission in the scratch directory: the kept one's
 * program written there, or, with none kept (or one that cannot be
 * written), the submission built, and that build kept under key when it
 * tells of the routine alone. This function can't fail but for memory. */
grade::build_result build_or_take(const grading &g, const grade::submission &s,
                                  const sorted_files &sorted, const std::string &scratch,
                                  const grade::cache_key &key, const grade::cached_build *kept,
                                  grade::routine_result &out)
{
    grade::build_result built;
    if (kept != nullptr) {
        built.judge = scratch + "/judge";
        built.outcome = grade::build_outcome::ok;
        if (grade::write_file_at(AT_FDCWD, built.judge.c_str(), kept->judge, O_EXCL, 0700).empty())
            return built;
        /* Built afresh, as if the cache had not kept it. */
        (void)unlink(built.judge.c_str());
        out = unbuilt(s, sorted);
    }
    built = build_submission(g, s, sorted, scratch, out);
    ++g.cache->built;
    if (g.cache->dir.fd >= 0 && !built.transient && !grade::stopping())
        keep_build(g, key, sorted, out, built);
    return built;
}

/* Builds and judges one student's submission in a scratch directory of its
 * own, which is removed afterwards: each of its C and C++ files compiled,
 * the one that defines check() linked with the judge and judged. Whatever
 * the submission holds, and whatever the routine does, is a result. A
 * build or a result that the cache keeps is taken from it, and a kept
 * judge program is judged as a fresh one, in the scratch directory. */
grade::routine_result grade_one(const grading &g, const grade::submission &s)
{
    const sorted_files sorted = sort_files(g, s);
    grade::routine_result out = unbuilt(s, sorted);
    if (!s.unreadable.empty()) {
        out.status = grade::submission_status::unreadable;
        out.files.insert(out.files.begin(), {s.path, false, s.unreadable});
        return out;
    }
    if (sorted.sources.empty()) {
        /* A C or C++ file that could not be read may be the routine. */
        out.status = grade::submission_status::no_routine;
        for (const grade::found_file &f : s.files)
            if (grade::source_language(name_of(f.path)) &&
                f.problem.starts_with(tr(grade::cannot_be_read.data())))
                out.status = grade::submission_status::unreadable;
        return out;
    }
    const bool caching = g.cache->dir.fd >= 0;
    grade::cache_key build_key;
    grade::cached_build kept;
    bool build_hit = false;
    if (caching) {
        build_key = build_key_of(g, s, sorted);
        build_hit = use_kept_build(g, build_key, s, sorted, &kept, out);
    }
    if (build_hit && finished_from_cache(g, build_key, out))
        return out;
    std::string scratch = g.tmp_dir + "/tavex-grade-XXXXXX";
    if (mkdtemp(scratch.data()) == nullptr) {
        out = unbuilt(s, sorted);
        out.build_log = fill(tr("cannot make a scratch directory in {}: {}"),
                             {g.tmp_dir, std::strerror(errno)});
        out.lang = *grade::source_language(name_of(s.files[sorted.sources[0]].path));
        out.path = s.files[sorted.sources[0]].path;
        size_results(out, *g.cases.get());
        return out;
    }
    const grade::build_result built =
        build_or_take(g, s, sorted, scratch, build_key, build_hit ? &kept : nullptr, out);
    if (out.status == grade::submission_status::graded) {
        judge_submission(g, built, scratch, out);
        if (caching && out.build == grade::build_outcome::ok)
            keep_result(g, result_key_of(g, build_key), out);
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return out;
}

/* Grades every routine with jobs workers; the results stand in input
 * order whatever the number of workers. On a terminal, standard error
 * shows how many are done. */
std::vector<grade::routine_result>
grade_all(const grading &g, const std::vector<grade::submission> &routines, const unsigned jobs)
{
    std::vector<grade::routine_result> results(routines.size());
    std::atomic<std::size_t> next{0};
    std::size_t done = 0;
    std::mutex progress;
    const bool show = isatty(STDERR_FILENO) != 0;
    const auto work = [&] {
        /* The first build runs while the sandbox is tried; no routine is
         * judged before it has been (judge_submission waits), and none is
         * started after it failed. */
        for (std::size_t i = next++; i < routines.size(); i = next++) {
            results[i] = grade_one(g, routines[i]);
            if (!g.sandbox_problem.get().empty())
                break;
            if (show) {
                const std::lock_guard<std::mutex> lock(progress);
                ++done;
                (void)std::fprintf(stderr, "\rtavex-grade: %s",
                                   fill(tr("{}/{} routines graded"),
                                        {std::to_string(done), std::to_string(routines.size())})
                                       .c_str());
            }
        }
    };
    {
        std::vector<std::jthread> workers;
        const std::size_t n = jobs < routines.size() ? jobs : routines.size();
        for (std::size_t w = 0; w < n; ++w)
            workers.emplace_back(work);
    }
    if (show && !routines.empty())
        (void)std::fputs("\n", stderr);
    return results;
}

/* Finds the routines alike among the graded submissions, each read as
 * its routine file's bytes, into report.similar, and moves the bytes of
 * every routine of a group into its result, for the teacher's overview
 * (the submissions keep the others); in a format that shows neither, does
 * nothing. Allocation failure throws std::bad_alloc; nothing else can
 * fail. */
void find_similar(const grade::report_format format, std::vector<grade::submission> &submissions,
                  grade::run_report &report)
{
    if (!grade::format_shows_likeness(format))
        return;
    std::vector<grade::likeness_source> sources;
    std::vector<std::string *> bytes(report.routines.size(), nullptr);
    for (std::size_t i = 0; i < report.routines.size(); ++i) {
        const grade::routine_result &r = report.routines[i];
        if (r.status != grade::submission_status::graded)
            continue;
        for (grade::found_file &f : submissions[i].files)
            if (f.read && f.path == r.path) {
                bytes[i] = &f.bytes;
                sources.push_back({i, f.bytes});
                break;
            }
    }
    report.similar = grade::similar_groups(sources);
    for (const grade::likeness_group &g : report.similar)
        for (const std::size_t i : g.routines)
            report.routines[i].source = std::move(*bytes[i]);
}

/* Sets in g the limits of every build and judge from the table and the
 * options, and the scratch directories' place. This function can't fail. */
void set_limits(const options &o, const std::string &helper, grading &g)
{
    const grade::containment mode =
        o.sandbox ? grade::containment::sandbox : grade::containment::none;
    const char *const tmp = std::getenv("TMPDIR");
    g.tmp_dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    g.build.mode = mode;
    g.build.limits = grade::default_limits(true);
    g.build.limits[grade::cpu_seconds] = static_cast<uint64_t>(std::ceil(o.build_timeout));
    g.build.limits[grade::wall_seconds] = 2 * g.build.limits[grade::cpu_seconds] + 10;
    g.judge.mode = mode;
    g.judge.exec_helper = helper;
    g.judge.data_dir = g.tools.data_dir;
    g.judge.limits = grade::default_limits(false);
    g.judge.limits[grade::case_cpu_us] = static_cast<uint64_t>(std::llround(o.cpu_limit * 1e6));
    g.judge.limits[grade::address_space] = o.memory_limit * mib;
    if (!o.sandbox) {
        const uint64_t running = tasks_of_user();
        g.build.limits[grade::processes] += running;
        g.judge.limits[grade::processes] += running;
    }
}

/*
 * The grader's own memory at its peak, which the budget keeps for it
 * before the builds and judges share the rest: a bound of its resident
 * memory, from measurement (bench/grade.sh and the README's "What grading
 * costs" give the figures it stands above), made of
 *  - a part of its own: the program, the cases and their layout (25 MiB
 *    measured for one routine);
 *  - a part for each job: a routine judged and its failures shrunk, and
 *    its cache keys (up to 45 MiB measured);
 *  - a part for each routine: its results and its share of the report
 *    (up to 1.1 MiB measured, in JSON, of a routine that overflows the
 *    stack on long lists);
 *  - the bytes read, held for the whole run (1.3 times them measured
 *    from 256 MiB of sources, the two parts above aside);
 *  - in a format that shows the routines alike, the likeness pass, whose
 *    memory does not grow with the class (see similar.cpp) but for the
 *    routine it reads whole at a time (up to 120 MiB measured); and the
 *    overview's page, which holds the sources of the routines alike
 *    marked, as HTML (up to 4.9 times their bytes measured, the pass
 *    included).
 */
constexpr uint64_t grader_own = 64 * mib;
constexpr uint64_t grader_per_job = 48 * mib;
constexpr uint64_t grader_per_routine = 3 * mib / 2;
constexpr uint64_t grader_likeness = 192 * mib;

/* The bytes of every file of the submissions that the grader read. This
 * function can't fail. */
uint64_t bytes_read(const std::vector<grade::submission> &routines)
{
    uint64_t bytes = 0;
    for (const grade::submission &s : routines)
        for (const grade::found_file &f : s.files)
            bytes += f.bytes.size();
    return bytes;
}

/* The grader's own share of the budget (see grader_own) for a run of
 * routines with jobs workers in a format. This function can't fail. */
uint64_t grader_share(const std::vector<grade::submission> &routines, const unsigned jobs,
                      const grade::report_format format)
{
    const uint64_t bytes = bytes_read(routines);
    const uint64_t workers = std::min<uint64_t>(jobs, routines.size());
    uint64_t share = grader_own + workers * grader_per_job + routines.size() * grader_per_routine +
                     bytes / 2 * 3;
    if (grade::format_shows_likeness(format))
        share += grader_likeness;
    if (format == grade::report_format::html)
        share += bytes * 6;
    return share;
}

/* Whole MiB of a number of bytes, rounded up, as text. This function
 * can't fail but for memory. */
std::string mib_text(const uint64_t bytes) { return std::to_string((bytes + mib - 1) / mib); }

/* The least budget that builds and judges may share, the least that
 * --memory-budget takes. */
constexpr uint64_t least_left = 64 * mib;

/* The jobs of a run: --jobs, or as many as there are CPUs available.
 * This function can't fail. */
unsigned jobs_of(const options &o) { return o.jobs != 0 ? o.jobs : available_cpus(); }

/* Sets the memory budget, the grader's own share of it (see
 * grader_share()) taken out first, and the share of the rest that a build
 * and a judge take. A build runs the compiler driver and, with -pipe, the
 * compiler and the assembler at once (clang assembles in its compiler's
 * process); the linker comes after them. A judge is one process. Returns
 * -1; or, when the budget cannot hold the grader's share and least_left
 * beside it, says why on standard error and returns the exit status: of
 * bad usage when --memory-budget set it. Allocation failure throws
 * std::bad_alloc. */
int set_memory_budget(const options &o, const std::vector<grade::submission> &routines,
                      const unsigned jobs, grading &g, memory_budget &budget)
{
    const uint64_t available = memory_available();
    const uint64_t total = o.memory_budget != 0 ? o.memory_budget * mib
                           : available != 0     ? available / 4 * 3
                                                : uint64_t{4} << 30;
    const uint64_t own = grader_share(routines, jobs, o.format);
    if (total < own + least_left) {
        const std::string budget_mib = mib_text(total);
        const std::string own_mib = mib_text(own);
        const std::string bytes_mib = mib_text(bytes_read(routines));
        const std::string least_mib = mib_text(own + least_left);
        if (o.memory_budget != 0)
            return usage_error(fill(tr("--memory-budget {} MiB cannot hold the grader's own {} "
                                       "MiB (for this class, of {} MiB of sources) beside the "
                                       "builds and judges: give at least {} MiB"),
                                    {budget_mib, own_mib, bytes_mib, least_mib}));
        return cannot_work(fill(tr("the memory budget, three quarters of the memory available "
                                   "({} MiB), cannot hold the grader's own {} MiB (for this "
                                   "class, of {} MiB of sources) beside the builds and judges, "
                                   "which takes {} MiB: free memory, or grade fewer routines at "
                                   "once"),
                                {budget_mib, own_mib, bytes_mib, least_mib}));
    }
    budget.total = total - own;
    const bool clang = std::string(TAVEX_GRADE_CXX).find("clang") != std::string::npos;
    if (clang)
        g.build.limits[grade::address_space] = g.build.limits[grade::clang_address_space];
    g.build_share = g.build.limits[grade::address_space] * (clang ? 2 : 3);
    g.judge_share = g.judge.limits[grade::address_space];
    g.memory = &budget;
    return -1;
}

/* The variable name of the environment, for the functions that read it
 * through a pointer. This function can't fail. */
const char *environment(const char *const name) { return std::getenv(name); }

/* Opens the run's cache and makes the keys that every build and every
 * result of the run share: the build's, the tools, the flags, the
 * containment, the build's limits and the language of the messages; the
 * result's, beside it, the seed and the judge's limits. Options that
 * change neither (the format, the weights, the jobs, the memory budget)
 * are in neither. Without the sandbox a routine could write into the
 * cache, so such a run neither reads nor writes it. A cache that cannot
 * be used is one line on standard error, and the run goes on without it.
 * Allocation failure throws std::bad_alloc. */
void open_run_cache(const options &o, const grading &g, const uint64_t seed, run_cache &c)
{
    if (!o.cache || !o.sandbox)
        return;
    const std::string dir = grade::cache_dir_of_environment(environment);
    const std::string why = dir.empty() ? tr("neither XDG_CACHE_HOME nor HOME names a folder")
                                        : grade::open_cache_dir(dir, &c.dir);
    if (!why.empty()) {
        (void)std::fprintf(stderr, "tavex-grade: %s\n",
                           fill(tr("graded without the cache: {}"), {why}).c_str());
        return;
    }
    c.cap = grade::limit_table[grade::cache_bytes].build;
    const grade::ui_language lang = o.lang ? *o.lang : grade::language_of_environment(environment);
    grade::key_add(c.build_base, "tavex-grade build");
    grade::key_add(c.build_base, grade::tools_identity(g.tools));
    grade::key_add(c.build_base, grade::build_recipe(g.tools));
    grade::key_add_number(c.build_base, static_cast<uint64_t>(g.build.mode));
    for (const uint64_t limit : g.build.limits)
        grade::key_add_number(c.build_base, limit);
    grade::key_add_number(c.build_base, g.build.log_cap);
    grade::key_add_number(c.build_base, static_cast<uint64_t>(lang));
    grade::key_add(c.result_base, "tavex-grade result");
    grade::key_add_number(c.result_base, seed);
    grade::key_add_number(c.result_base, static_cast<uint64_t>(g.judge.mode));
    for (const uint64_t limit : g.judge.limits)
        grade::key_add_number(c.result_base, limit);
}

/* Writes the run's figures on standard error, for --stats: the builds
 * made, the builds and results taken from the cache, the grader's own
 * peak resident memory and the largest peak of a judge. This function
 * can't fail but for memory. */
void write_stats(const run_cache &c)
{
    rusage self{};
    (void)getrusage(RUSAGE_SELF, &self);
    const auto mib_of = [](const long kib) {
        std::array<char, 32> text{};
        (void)std::snprintf(text.data(), text.size(), "%.1f", static_cast<double>(kib) / 1024);
        return std::string(text.data());
    };
    const std::string line =
        fill(tr("{} built, {} builds and {} results from the cache; peak memory {} MiB, of a "
                "judge {} MiB"),
             {std::to_string(c.built), std::to_string(c.build_hits), std::to_string(c.result_hits),
              mib_of(self.ru_maxrss), mib_of(static_cast<long>(c.judge_peak_kib))});
    (void)std::fprintf(stderr, "tavex-grade: %s\n", line.c_str());
}

/* Waits for SIGINT, SIGTERM or SIGHUP, blocked in every thread, until done
 * is set and wake_fd (an eventfd, or -1) written; on one, notes it in *by
 * and stops every build and judge under way. The workers, refused every
 * new process, then end and remove their scratch directories. Without a
 * signalfd or a wake_fd it looks at done every 50 ms. This function can't
 * fail. */
void watch_signals(const sigset_t &ending, const std::atomic<bool> &done, const int wake_fd,
                   std::atomic<int> *by)
{
    const int sig_fd = signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK);
    const int wait_ms = sig_fd >= 0 && wake_fd >= 0 ? -1 : 50;
    while (!done) {
        int sig = 0;
        if (sig_fd >= 0) {
            pollfd fds[2] = {{sig_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
            (void)poll(fds, 2, wait_ms);
            signalfd_siginfo info{};
            if (read(sig_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                sig = static_cast<int>(info.ssi_signo);
        } else {
            const timespec tick{0, 50'000'000};
            sig = sigtimedwait(&ending, nullptr, &tick);
        }
        if (sig > 0) {
            *by = sig;
            grade::stop_everything();
            break;
        }
    }
    if (sig_fd >= 0)
        close(sig_fd);
}

/* Writes every student's feedback into the folder open at fd (shown as
 * dir), closes it, and keeps in report.feedback the students whose
 * feedback could not be written, each also one line on standard error.
 * This function can't fail but for memory. */
void write_class_feedback(grade::run_report &report, const int fd, const std::string &dir)
{
    report.feedback = grade::write_feedback(report, fd);
    close(fd);
    for (const grade::feedback_failure &f : *report.feedback) {
        /* One line each, whatever the folder's name holds. */
        std::string line =
            grade::safe_text(fill(tr("cannot write the feedback of {} in {}: {}"),
                                  {report.routines[f.routine].who.folder, dir, f.reason}));
        std::replace_if(
            line.begin(), line.end(), [](const char c) { return c == '\n' || c == '\t'; }, ' ');
        (void)std::fprintf(stderr, "tavex-grade: %s\n", line.c_str());
    }
}

/* Grades the routines o names and writes the report; returns the exit
 * status. */
int grade_run(const options &o)
{
    std::vector<grade::submission> routines;
    std::vector<grade::skipped_file> skipped;
    std::string error;
    const grade::limit_values r = grade::default_limits(true);
    const grade::submission_caps caps{{r[grade::source_bytes], r[grade::run_bytes],
                                       r[grade::tree_depth], r[grade::archive_entries],
                                       r[grade::archive_bytes], r[grade::archive_name_bytes]},
                                      r[grade::submission_files],
                                      r[grade::submission_bytes],
                                      r[grade::submission_sources]};
    /* An autograder's results file is that of one submission: a directory
     * named holds one student's files. */
    const bool one_each = o.format == grade::report_format::gradescope;
    if (!grade::find_submissions(o.routines, caps, one_each, &routines, &skipped, &error))
        return usage_error(error);
    if (o.format == grade::report_format::gradescope && routines.size() != 1)
        return usage_error(
            fill(tr("--format gradescope reports on one submission, and {} are named"),
                 {std::to_string(routines.size())}));
    /* The feedback folder, opened and checked once, before any grading. */
    int feedback_fd = -1;
    if (!o.feedback_dir.empty())
        if (std::string why; (feedback_fd = grade::open_feedback_folder(o.feedback_dir, &why)) < 0)
            return cannot_work(why);

    grade::run_report report;
    report.weights = o.weights;
    report.seed = o.seed ? *o.seed
                         : (uint64_t{std::random_device{}()} << 32 | std::random_device{}()) &
                               ((uint64_t{1} << 53) - 1);
    std::vector<grade::grade_case> cases;
    /* The cases' lists, laid out once for every judge; without a layout
     * (no memory file here) each case goes with its moves. */
    grade::case_layout layout;
    grading g{};
    g.cases = std::async(std::launch::async, [&cases, &layout, seed = report.seed] {
                  cases = grade::make_cases(seed);
                  (void)grade::make_layout(cases, &layout);
                  return static_cast<const std::vector<grade::grade_case> *>(&cases);
              }).share();
    g.judge.layout = &layout; /* read by judges only once the cases are made */
    g.opts = &o;
    g.tools = {
        sandbox_path(TAVEX_GRADE_CC), sandbox_path(TAVEX_GRADE_CXX), find_data_dir(), false, {}};
    g.tools.start_object = grade::start_object_current(g.tools.data_dir);
    g.tools.startup_names = grade::startup_names(g.tools.data_dir, g.tools.start_object);
    if (g.tools.data_dir.empty())
        return cannot_work(tr("the grader's data directory (grade-data beside the program, or "
                              "../lib/tavex) is missing: rebuild or reinstall tavex"));
    for (const std::string &compiler : {g.tools.cc, g.tools.cxx})
        if (access(compiler.c_str(), X_OK) != 0)
            return cannot_work(fill(tr("no compiler at {}: install it (Debian: apt-get install "
                                       "g++) or configure tavex with another"),
                                    {compiler}));
    const std::string helper = grade::exec_helper_path(g.tools);
    if (access(helper.c_str(), X_OK) != 0)
        return cannot_work(
            fill(tr("the launcher {} is missing: rebuild or reinstall tavex"), {helper}));
    if (o.sandbox) {
        g.sandbox_problem = std::async(std::launch::async, [helper] {
                                return grade::sandbox_problem(helper);
                            }).share();
    } else {
        std::promise<std::string> none;
        none.set_value("");
        g.sandbox_problem = none.get_future().share();
    }

    set_limits(o, helper, g);
    g.judge.filtered = o.sandbox;

    const unsigned jobs = jobs_of(o);
    memory_budget budget;
    if (const int status = set_memory_budget(o, routines, jobs, g, budget); status >= 0)
        return status;
    run_cache cache;
    open_run_cache(o, g, report.seed, cache);
    g.cache = &cache;

    report.sandbox = o.sandbox ? grade::sandbox_name() : "none";
    /* The machines this runs on delegate no cgroup memory controller to
     * the grader, so the budget is kept by the caps of the processes. */
    report.memory = "budget of per-process limits";

    report.routines = grade_all(g, routines, jobs);
    if (grade::stopping())
        return exit_cannot_work; /* no partial report passes for a whole one */
    if (const std::string &problem = g.sandbox_problem.get(); !problem.empty())
        return cannot_work(problem);
    report.cases = g.cases.get();
    report.skipped = std::move(skipped);
    find_similar(o.format, routines, report);

    if (feedback_fd >= 0)
        write_class_feedback(report, feedback_fd, o.feedback_dir);
    const std::string text = grade::format_report(report, o.format, o.verbose);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        return cannot_work(fill(tr("cannot write the report: {}"), {std::strerror(errno)}));
    if (cache.dir.fd >= 0)
        (void)grade::cache_trim(cache.dir, cache.cap);
    if (o.stats)
        write_stats(cache);
    /* The whole report is written, and some student's feedback is not. */
    return report.feedback && !report.feedback->empty() ? exit_cannot_work : exit_graded;
}

/* The language --lang names among the options (before any "--"), the last
 * one given, as "--lang it" or "--lang=it"; none when it names none or
 * another name, which the options' parsing then refuses. Read before
 * the options are, so that --help and their errors are in it too. This
 * function can't fail. */
std::optional<grade::ui_language> language_asked(const int argc, const char *const *const argv)
{
    std::optional<grade::ui_language> asked;
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        const std::string_view arg(argv[i]);
        if (arg.starts_with("--lang="))
            asked = grade::language_named(arg.substr(7));
        else if (arg == "--lang" && i + 1 < argc)
            asked = grade::language_named(argv[++i]);
    }
    return asked;
}

} // namespace

int main(int argc, char **argv)
{
    /* The language of every message: the environment's, or the one --lang
     * names. */
    const std::string data_dir = find_data_dir();
    const std::optional<grade::ui_language> asked = language_asked(argc, argv);
    (void)grade::use_language(
        asked ? *asked : grade::language_of_environment([](const char *name) -> const char * {
            return std::getenv(name);
        }),
        data_dir);
    options o;
    if (const int status = parse_options(argc, argv, &o); status >= 0)
        return status;
    if (o.lang && o.lang != asked)
        (void)grade::use_language(*o.lang, data_dir);
    /* Ctrl-C, SIGTERM and SIGHUP end the run cleanly: blocked here, in
     * every thread started after, and taken by one of them. */
    sigset_t ending;
    sigemptyset(&ending);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&ending, sig);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    std::atomic<bool> done{false};
    std::atomic<int> stopped_by{0};
    const int wake_fd = eventfd(0, EFD_CLOEXEC);
    std::jthread watcher([&ending, &done, wake_fd, &stopped_by] {
        watch_signals(ending, done, wake_fd, &stopped_by);
    });
    const int status = grade_run(o);
    done = true;
    if (wake_fd >= 0)
        (void)eventfd_write(wake_fd, 1);
    watcher.join();
    if (wake_fd >= 0)
        close(wake_fd);
    if (const int sig = stopped_by; sig != 0) {
        (void)std::fprintf(stderr, "tavex-grade: %s\n",
                           fill(tr("stopped by SIG{}: no report"), {sigabbrev_np(sig)}).c_str());
        return 128 + sig;
    }
    return status;
}
