/*
 * contain.cpp - starting, watching, ending and reaping the processes of a
 * routine. With a sandbox the grader's child is bwrap, whose init (pid 1
 * in the new PID namespace) has one child: the launcher, whose one child is
 * the program. Without one the grader's child is the launcher itself,
 * leader of a session and process group of its own.
 *
 * A started process is sandboxed exactly when its info_fd is open: the
 * read end of bwrap's --info-fd, kept until reap_contained().
 */
#include "contain.h"

#include "channel.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
extern "C" { /* glibc 2.36's header declares its functions without C linkage for C++ */
#include <sys/pidfd.h>
}
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

namespace grade {

namespace {

/* The descriptor bwrap gets for its info; the launcher closes it before
 * the program starts. */
constexpr int info_target_fd = 8;
/* Descriptors handed over are first copied to this number or above, so
 * that no dup2() of the child overwrites one still to be copied. */
constexpr int handover_floor = 10;

/* The root's links into /usr on a merged-usr system (directories on
 * another system), made alike in the sandbox. */
constexpr std::array root_links = {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"};

/* One descriptor handed to a child: the parent's copy, and its number in
 * the child. */
struct handover {
    int fd;
    int target;
};

/* What a child gets: its program, arguments, environment, descriptors,
 * working directory, and whether it leads a new session. */
struct spawn_plan {
    std::string path;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<handover> fds; /* besides 0, 1 and 2 */
    int output_fd = -1;
    std::string cwd; /* "" for the grader's own */
    bool new_session = false;
};

/* The text of the errno value error. This function can't fail. */
std::string errno_text(const int error) { return std::strerror(error); }

/* Closes *fd when open and marks it closed. This function can't fail. */
void close_fd(int *const fd)
{
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

/* The path of an executable file named name in an absolute directory of
 * PATH (or /usr/bin:/bin without one), or "" when there is none. This
 * function can't fail. */
std::string find_on_path(const std::string &name)
{
    const char *const path = std::getenv("PATH");
    const std::string dirs = path != nullptr && *path != '\0' ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        std::string candidate = dir;
        candidate.append("/").append(name);
        struct stat st {};
        if (!dir.empty() && dir.front() == '/' && stat(candidate.c_str(), &st) == 0 &&
            S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

/* Appends to args the sandbox's copy of each root link that this machine
 * has: the same symlink, or the directory bound read-only. This function
 * can't fail. */
void add_root_links(std::vector<std::string> &args)
{
    for (const char *const link : root_links) {
        struct stat st {};
        if (lstat(link, &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            std::array<char, 256> target{};
            const ssize_t n = readlink(link, target.data(), target.size() - 1);
            if (n > 0)
                args.insert(
                    args.end(),
                    {"--symlink", std::string(target.data(), static_cast<std::size_t>(n)), link});
        } else if (S_ISDIR(st.st_mode)) {
            args.insert(args.end(), {"--ro-bind", link, link});
        }
    }
}

/* The launcher's command line: the helper, --judge for a judge (and
 * --filter for one under the judge's filter), NAME=VALUE
 * for every limit the kernel enforces (a CPU time of 0 is none), "--", the
 * program's own argv. This function can't fail but for memory. */
std::vector<std::string> helper_command(const launch &l)
{
    std::vector<std::string> args = {l.exec_helper};
    if (l.judge)
        args.emplace_back("--judge");
    if (l.judge && l.filtered)
        args.emplace_back("--filter");
    for (std::size_t row = 0; row < limit_count; ++row) {
        const limit_row &r = limit_table[row];
        if (r.resource < 0 || r.resource == RLIMIT_CORE ||
            (r.resource == RLIMIT_CPU && l.limits[row] == 0))
            continue;
        args.push_back(std::string(r.name) + "=" + std::to_string(l.limits[row]));
    }
    args.emplace_back("--");
    args.insert(args.end(), l.argv.begin(), l.argv.end());
    return args;
}

/* bwrap's command line for l: the namespaces, the environment, the file
 * system (/usr, the root links, minimal /dev, the scratch at
 * scratch_inside, the data directory at data_inside, the read-only paths;
 * the rest read-only and empty, with no /proc, which would show the host's
 * kernel command line), the info descriptor, then the launcher's command,
 * the launcher and the program named by their places inside. This
 * function can't fail. */
std::vector<std::string> bwrap_command(const std::string &bwrap, const launch &l)
{
    std::vector<std::string> args = {bwrap,           "--unshare-all", "--die-with-parent",
                                     "--new-session", "--cap-drop",    "ALL",
                                     "--clearenv"};
    for (const std::string &entry : l.env) {
        const std::size_t eq = entry.find('=');
        args.insert(args.end(), {"--setenv", entry.substr(0, eq), entry.substr(eq + 1)});
    }
    args.insert(args.end(), {"--ro-bind", "/usr", "/usr"});
    add_root_links(args);
    args.insert(args.end(),
                {"--dev", "/dev", "--remount-ro", "/dev", "--bind", l.scratch, scratch_inside});
    if (!l.data_dir.empty())
        args.insert(args.end(), {"--ro-bind", l.data_dir, data_inside});
    for (const std::string &path : l.read_only)
        args.insert(args.end(), {"--ro-bind", path, path});
    args.insert(args.end(), {"--remount-ro", "/", "--chdir", scratch_inside, "--info-fd",
                             std::to_string(info_target_fd)});
    args.emplace_back("--");
    std::vector<std::string> helper = helper_command(l);
    helper.front() = place_inside(l, helper.front());
    /* The program's own path, after the launcher's words and "--". */
    std::string &program = helper[helper.size() - l.argv.size()];
    program = place_inside(l, program);
    args.insert(args.end(), helper.begin(), helper.end());
    return args;
}

/* Pointers to the strings of v, null-terminated, for exec. They live as
 * long as v is unchanged. This function can't fail. */
std::vector<char *> c_strings(std::vector<std::string> &v)
{
    std::vector<char *> out;
    out.reserve(v.size() + 1);
    for (std::string &s : v)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

/* Fills *actions with the child's descriptors: stdin from /dev/null,
 * stdout and stderr to output (or /dev/null), each handover at its
 * target, every other descriptor closed. The descriptors in fds must be
 * at handover_floor or above. Returns an errno value, 0 on success. */
int plan_descriptors(posix_spawn_file_actions_t *const actions, const std::vector<handover> &fds,
                     const int output)
{
    int err = posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
    if (err == 0 && output >= 0)
        err = posix_spawn_file_actions_adddup2(actions, output, 1);
    else if (err == 0)
        err = posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0);
    if (err == 0)
        err = posix_spawn_file_actions_adddup2(actions, 1, 2);
    int next = 3;
    for (const handover &h : fds) {
        for (; err == 0 && next < h.target; ++next) /* a gap, such as 3 without a channel */
            err = posix_spawn_file_actions_addclose(actions, next);
        if (err == 0)
            err = posix_spawn_file_actions_adddup2(actions, h.fd, h.target);
        next = h.target + 1;
    }
    if (err == 0)
        err = posix_spawn_file_actions_addclosefrom_np(actions, next);
    return err;
}

/* Sets attr to start a child with default handling of every signal, an
 * empty signal mask and, when new_session, a session of its own. attr
 * must be initialised. Returns an errno value, 0 on success. */
int plan_attributes(posix_spawnattr_t *const attr, const bool new_session)
{
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    const auto flags = static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                          (new_session ? POSIX_SPAWN_SETSID : 0));
    int err = posix_spawnattr_setflags(attr, flags);
    if (err == 0)
        err = posix_spawnattr_setsigmask(attr, &none);
    if (err == 0)
        err = posix_spawnattr_setsigdefault(attr, &all);
    return err;
}

/* Starts plan's program with the attributes of plan_attributes and the
 * descriptors of plan_descriptors, in plan's directory, from copies of
 * the descriptors raised to handover_floor. On success sets *pid and
 * returns 0; else returns an errno value. The descriptors of plan stay
 * the caller's. */
int spawn_raised(spawn_plan &plan, const std::vector<handover> &raised, const int output,
                 pid_t *const pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    int err = posix_spawn_file_actions_init(&actions);
    if (err != 0)
        return err;
    if ((err = posix_spawnattr_init(&attr)) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return err;
    }
    err = plan_attributes(&attr, plan.new_session);
    if (err == 0)
        err = plan_descriptors(&actions, raised, output);
    if (err == 0 && !plan.cwd.empty())
        err = posix_spawn_file_actions_addchdir_np(&actions, plan.cwd.c_str());
    std::vector<char *> argv = c_strings(plan.args);
    std::vector<char *> envp = c_strings(plan.env);
    if (err == 0)
        err = posix_spawn(pid, plan.path.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return err;
}

/* Starts plan's program with default signal handling, an empty signal
 * mask, in its directory. On success sets *pid and returns 0; else returns an errno value.
 * The descriptors of plan stay the caller's. */
int spawn_planned(spawn_plan &plan, pid_t *const pid)
{
    std::vector<handover> raised;
    int output = -1;
    int err = 0;
    const auto raise_fd = [&err](const int fd) {
        const int copy = fcntl(fd, F_DUPFD_CLOEXEC, handover_floor);
        if (copy < 0 && err == 0)
            err = errno;
        return copy;
    };
    if (plan.output_fd >= 0)
        output = raise_fd(plan.output_fd);
    for (const handover &h : plan.fds)
        raised.push_back({raise_fd(h.fd), h.target});
    if (err == 0)
        err = spawn_raised(plan, raised, output, pid);
    close_fd(&output);
    for (handover &h : raised)
        close_fd(&h.fd);
    return err;
}

/* Checks that l can be started: a program, a launcher, a scratch
 * directory with a sandbox, NAME=value environment entries. Returns ""
 * or what is wrong. This function can't fail. */
std::string launch_problem(const launch &l)
{
    if (l.argv.empty() || l.argv.front().empty())
        return "no program to run";
    if (l.exec_helper.empty())
        return "no launcher (tavex-grade-exec) named";
    if (l.mode == containment::sandbox && l.scratch.empty())
        return "no scratch directory for the sandbox";
    for (const std::string &entry : l.env)
        if (entry.find('=') == std::string::npos || entry.front() == '=')
            return "environment entry not NAME=value: " + entry;
    return "";
}

/* The descriptors a launch hands over besides the launcher's report:
 * a judge's channel, tally and layout, each at its number. */
void add_judge_fds(const launch &l, spawn_plan &plan)
{
    if (l.channel_fd >= 0)
        plan.fds.push_back({l.channel_fd, judge_channel_fd});
    if (l.tally_fd >= 0)
        plan.fds.push_back({l.tally_fd, judge_tally_fd});
    if (l.layout_fd >= 0)
        plan.fds.push_back({l.layout_fd, judge_layout_fd});
}

/* Starts l inside bwrap and sets c's pid and info_fd; the launcher reports
 * on status, the write end of its report pipe. Returns false with *error
 * set, and nothing left open, when it cannot. */
bool start_sandboxed(const launch &l, const int status, contained *const c,
                     std::string *const error)
{
    const std::string bwrap = find_on_path("bwrap");
    if (bwrap.empty()) {
        *error = "bwrap not found on PATH";
        return false;
    }
    std::array<int, 2> info{-1, -1};
    if (pipe2(info.data(), O_CLOEXEC) != 0) {
        *error = "pipe2: " + errno_text(errno);
        return false;
    }
    spawn_plan plan{bwrap, bwrap_command(bwrap, l), {}, {}, l.output_fd, "", false};
    add_judge_fds(l, plan);
    plan.fds.push_back({info[1], info_target_fd});
    plan.fds.push_back({status, launch_status_fd});
    const int err = spawn_planned(plan, &c->pid);
    close_fd(&info[1]);
    if (err != 0) {
        *error = "starting " + bwrap + ": " + errno_text(err);
        close_fd(info.data());
        c->pid = -1;
        return false;
    }
    c->info_fd = info[0];
    return true;
}

/* Starts l's launcher directly, leader of a new session, in the scratch
 * directory when there is one; it reports on status. Returns false with
 * *error set when it cannot be started. */
bool start_bare(const launch &l, const int status, contained *const c, std::string *const error)
{
    spawn_plan plan{l.exec_helper, helper_command(l), l.env, {}, l.output_fd, l.scratch, true};
    add_judge_fds(l, plan);
    plan.fds.push_back({status, launch_status_fd});
    const int err = spawn_planned(plan, &c->pid);
    if (err != 0) {
        *error = "starting " + l.exec_helper + ": " + errno_text(err);
        c->pid = -1;
        return false;
    }
    c->launcher = c->pid;
    return true;
}

/* Reads the whole (small) file at path into *out. Returns false when it
 * cannot be opened or read. */
bool read_small_file(const std::string &path, std::string *const out)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::array<char, 1024> buf{};
    out->clear();
    ssize_t n = 0;
    while ((n = read(fd, buf.data(), buf.size())) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            out->append(buf.data(), static_cast<std::size_t>(n));
    close(fd);
    return n == 0;
}

/* What the grader reads of a process in /proc/PID/stat. */
struct proc_stat {
    char state = '?';
    pid_t ppid = -1;
    unsigned long long utime = 0; /* clock ticks */
    unsigned long long stime = 0;
    unsigned long long starttime = 0;
};

/* Reads /proc/pid/stat into *out. Returns false when the process is gone
 * or the file makes no sense. */
bool read_proc_stat(const pid_t pid, proc_stat *const out)
{
    std::string text;
    if (!read_small_file("/proc/" + std::to_string(pid) + "/stat", &text))
        return false;
    /* The command name, in parentheses, may hold anything: the fields
     * start after its last ')'. */
    const std::size_t close_paren = text.rfind(')');
    if (close_paren == std::string::npos)
        return false;
    const char *p = text.c_str() + close_paren + 1;
    char *end = nullptr;
    /* Fields 3 (state) and 4 (ppid); 14, 15 (utime, stime); 22 (start). */
    while (*p == ' ')
        ++p;
    out->state = *p++;
    out->ppid = static_cast<pid_t>(std::strtol(p, &end, 10));
    for (int field = 5; field <= 22 && end != p; ++field) {
        p = end;
        const unsigned long long value = std::strtoull(p, &end, 10);
        if (field == 14)
            out->utime = value;
        else if (field == 15)
            out->stime = value;
        else if (field == 22)
            out->starttime = value;
    }
    return end != p;
}

/* The host pid of the oldest child of parent, or -1 when it has none (or
 * /proc cannot be read). This function can't fail otherwise. */
pid_t find_child_of(const pid_t parent)
{
    pid_t found = -1;
    unsigned long long found_start = 0;
    for (const pid_t pid : process_ids()) {
        proc_stat st;
        if (read_proc_stat(pid, &st) && st.ppid == parent &&
            (found < 0 || st.starttime < found_start)) {
            found = pid;
            found_start = st.starttime;
        }
    }
    return found;
}

/* How long kill_contained() waits for bwrap to name the sandbox's init. */
constexpr int kill_info_wait_ms = 2000;

/* Learns c.init from bwrap's info when bwrap has started to write it,
 * within wait_ms:
 * reads until the info is whole, bwrap's writes following each other
 * closely. Leaves c.init unknown when the info is not there yet or never
 * will be. This function can't fail otherwise. */
void read_sandbox_info(contained &c, const int wait_ms = 0)
{
    pollfd p{c.info_fd, POLLIN, 0};
    if (c.info_fd < 0 || c.init >= 0 || poll(&p, 1, wait_ms) != 1)
        return;
    std::string text;
    std::array<char, 256> buf{};
    for (;;) {
        const ssize_t n = read(c.info_fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text.append(buf.data(), static_cast<std::size_t>(n));
        const nlohmann::json info = nlohmann::json::parse(text, nullptr, false);
        if (info.is_discarded())
            continue;
        const auto pid = info.find("child-pid");
        if (pid != info.end() && pid->is_number_integer() && pid->get<long long>() > 0) {
            c.init = static_cast<pid_t>(pid->get<long long>());
            c.init_pidfd = pidfd_open(c.init, 0);
        }
        return;
    }
}

/* True when the process behind pidfd has ended (it may not be reaped
 * yet). This function can't fail. */
bool has_ended(const int pidfd)
{
    pollfd p{pidfd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

/* Waits, retrying on signals, until pid has ended, and reaps it when reap
 * is set. Returns what waitid() says of it. This function can't fail. */
siginfo_t wait_for(const pid_t pid, const bool reap)
{
    siginfo_t info{};
    const int options = WEXITED | (reap ? 0 : WNOWAIT);
    while (waitid(P_PID, static_cast<id_t>(pid), &info, options) != 0 && errno == EINTR) {
    }
    return info;
}

/* What a read of a process's output found. */
enum class drained { data, nothing, closed };

/* Reads what is there on the non-blocking fd into out, keeping at most cap
 * bytes of text and noting in out.cut that more came. closed at end of
 * file or on an error other than EINTR and EAGAIN. This function can't
 * fail but for memory. */
drained drain(const int fd, collected &out, const std::size_t cap)
{
    std::array<char, 4096> buf{};
    const ssize_t n = read(fd, buf.data(), buf.size());
    if (n < 0)
        return errno == EINTR || errno == EAGAIN ? drained::nothing : drained::closed;
    if (n == 0)
        return drained::closed;
    const auto got = static_cast<std::size_t>(n);
    const std::size_t room = cap > out.text.size() ? cap - out.text.size() : 0;
    out.text.append(buf.data(), std::min(got, room));
    out.cut = out.cut || got > room;
    return drained::data;
}

/* The first line of text, without its end. This function can't fail. */
std::string first_line(const std::string &text) { return text.substr(0, text.find('\n')); }

/* What went wrong with a trial run that ended as st, having said said on
 * its output; "" when it exited with 0. This function can't fail. */
std::string trial_problem(const exit_status &st, const std::string &said)
{
    if (st.known && !st.signaled && st.code == 0 && st.start_errno == 0)
        return "";
    if (!said.empty())
        return said;
    if (!st.known)
        return "the launcher did not report";
    if (st.start_errno != 0)
        return "cannot start: " + errno_text(st.start_errno);
    return st.signaled ? "killed by signal " + std::to_string(st.code)
                       : "exit status " + std::to_string(st.code);
}

/* Runs /usr/bin/true through the launcher in a sandbox, in a scratch
 * directory made for it. Returns "" when that ran
 * and exited with 0, else what went wrong in words (bwrap's own message
 * when it gave one). This function can't fail otherwise. */
std::string try_sandbox(const std::string &exec_helper)
{
    std::error_code ec;
    std::string scratch = (std::filesystem::temp_directory_path(ec) / "tavex-sandbox-XXXXXX");
    if (ec || mkdtemp(scratch.data()) == nullptr)
        return "cannot make a scratch directory to try it in";
    std::array<int, 2> out{-1, -1};
    std::string problem;
    if (pipe2(out.data(), O_CLOEXEC) != 0) {
        problem = "pipe2: " + errno_text(errno);
    } else {
        launch l;
        l.exec_helper = exec_helper;
        l.argv = {"/usr/bin/true"};
        l.scratch = scratch;
        l.read_only = {std::filesystem::path(exec_helper).parent_path().string()};
        l.limits[cpu_seconds] = 10;
        l.output_fd = out[1];
        contained c;
        if (!start_contained(l, &c, &problem)) {
            close_fd(&out[1]);
        } else {
            close_fd(&out[1]);
            constexpr int trial_seconds = 10;
            const collected output = collect_output(c, out[0], 4096, trial_seconds);
            const std::string said = first_line(output.text);
            const exit_status st = reap_contained(c);
            problem = output.late ? "no end within " + std::to_string(trial_seconds) + " s"
                                  : trial_problem(st, said);
        }
        close_fd(out.data());
    }
    std::filesystem::remove(scratch, ec);
    return problem;
}

} // namespace

/* Reads c's output until c closes it and ends, within wall_seconds. See
 * contain.h. */
collected collect_output(contained &c, const int fd, const std::size_t cap,
                         const double wall_seconds)
{
    using steady = std::chrono::steady_clock;
    collected out;
    (void)fcntl(fd, F_SETFL, O_NONBLOCK);
    const auto deadline = steady::now() + std::chrono::duration_cast<steady::duration>(
                                              std::chrono::duration<double>(wall_seconds));
    bool open = true;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
        if (left <= 0 || stopping()) {
            kill_contained(c);
            out.late = true;
            return out;
        }
        pollfd fds[2] = {{open ? fd : -1, POLLIN, 0}, {c.pidfd, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(std::min<long long>(left, 100))) < 0 && errno != EINTR)
            break;
        if (open && fds[0].revents != 0)
            open = drain(fd, out, cap) != drained::closed;
        if (!open && (fds[1].revents & POLLIN) != 0)
            break;
    }
    while (open && drain(fd, out, cap) == drained::data) {
    }
    return out;
}

/* Every process /proc shows, by its pid. See contain.h. */
std::vector<pid_t> process_ids()
{
    std::vector<pid_t> pids;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
            pids.push_back(static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10)));
    }
    return pids;
}

/* Whether the grader is stopping: then no process starts any more, and
 * every wait on one ends it. */
std::atomic<bool> stop_requested{false};

/* Where the sandbox shows a host path. See contain.h. */
std::string place_inside(const launch &l, const std::string &host_path)
{
    if (l.mode != containment::sandbox)
        return host_path;
    /* The scratch first: it may lie under the data directory. */
    for (const auto &[host, inside] :
         {std::pair<const std::string &, const char *>{l.scratch, scratch_inside},
          std::pair<const std::string &, const char *>{l.data_dir, data_inside}}) {
        if (host.empty() || host_path.compare(0, host.size(), host) != 0)
            continue;
        if (host_path.size() == host.size())
            return inside;
        if (host_path[host.size()] == '/')
            return inside + host_path.substr(host.size());
    }
    return host_path;
}

/* Starts l's launcher, in a sandbox or not. On success *c owns a child
 * process, its pidfd, the read end of the launcher's report pipe and
 * (sandboxed) bwrap's info pipe, until reap_contained(). With a sandbox,
 * bwrap ends when the thread that called this ends (--die-with-parent),
 * so the caller's thread must outlive the process. Returns false with
 * *error set, and nothing left running or open, when the launch is wrong
 * or cannot be started. */
bool start_contained(const launch &l, contained *const c, std::string *const error)
{
    *c = contained{};
    *error = launch_problem(l);
    if (!error->empty())
        return false;
    if (stopping()) {
        *error = "the grader is stopping";
        return false;
    }
    std::array<int, 2> status{-1, -1};
    if (pipe2(status.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = "pipe2: " + errno_text(errno);
        return false;
    }
    /* The launcher writes its report with a blocking write. */
    (void)fcntl(status[1], F_SETFL, 0);
    const bool started = l.mode == containment::sandbox ? start_sandboxed(l, status[1], c, error)
                                                        : start_bare(l, status[1], c, error);
    close_fd(&status[1]);
    if (!started) {
        close_fd(status.data());
        return false;
    }
    c->status_fd = status[0];
    c->pidfd = pidfd_open(c->pid, 0);
    if (c->pidfd < 0) {
        *error = "pidfd_open: " + errno_text(errno);
        kill(l.mode == containment::sandbox ? c->pid : -c->pid, SIGKILL);
        wait_for(c->pid, true);
        close_fd(&c->info_fd);
        close_fd(&c->status_fd);
        *c = contained{};
        return false;
    }
    return true;
}

void stop_everything() { stop_requested = true; }

bool stopping() { return stop_requested; }

/* Finds the launcher and its child, the program, when they are not known
 * yet; checks that a program found is still the launcher's child. Returns
 * false while the program is not known. This function can't fail
 * otherwise. */
bool find_program(contained &c, proc_stat *const st)
{
    if (c.launcher < 0) {
        read_sandbox_info(c);
        if (c.init < 0 || (c.launcher = find_child_of(c.init)) < 0)
            return false;
    }
    if (c.program < 0 && (c.program = find_child_of(c.launcher)) < 0)
        return false;
    return read_proc_stat(c.program, st) && st->ppid == c.launcher && st->state != 'Z' &&
           st->state != 'X';
}

/* Reads the program's times, from its schedstat when the kernel keeps
 * one, else from its stat's clock ticks. See contain.h. */
bool read_program_times(contained &c, program_times *const out)
{
    proc_stat st;
    if (c.pidfd < 0 || c.reported || !find_program(c, &st))
        return false;
    *out = program_times{};
    out->state = st.state;
    std::string text;
    if (read_small_file("/proc/" + std::to_string(c.program) + "/schedstat", &text)) {
        char *end = nullptr;
        out->cpu_ns = std::strtoull(text.c_str(), &end, 10);
        const char *const rest = end;
        out->waiting_ns = std::strtoull(rest, &end, 10);
        out->waiting_known = end != rest;
        if (out->waiting_known)
            return true;
    }
    const auto tick_ns = static_cast<uint64_t>(1'000'000'000 / sysconf(_SC_CLK_TCK));
    out->cpu_ns = (st.utime + st.stime) * tick_ns;
    return true;
}

uint64_t program_peak_kib(contained &c)
{
    proc_stat st;
    std::string text;
    if (c.pidfd < 0 || c.reported || !find_program(c, &st) ||
        !read_small_file("/proc/" + std::to_string(c.program) + "/status", &text))
        return 0;
    const std::size_t at = text.find("\nVmHWM:");
    return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + 7, nullptr, 10);
}

/* Reads the launcher's report when it is there. See contain.h. */
bool take_report(contained &c)
{
    if (c.reported || c.status_fd < 0)
        return c.reported;
    launch_report r{};
    ssize_t n = 0;
    while ((n = read(c.status_fd, &r, sizeof r)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof r) && r.magic == launch_report_magic) {
        c.report = r;
        c.reported = true;
    } else if (n == 0 || (n > 0 && n != static_cast<ssize_t>(sizeof r))) {
        close_fd(&c.status_fd); /* the launcher is gone without a whole report */
    }
    return c.reported;
}

/* Sends SIGKILL to the sandbox's init (when known) and to bwrap, which
 * takes the whole PID namespace down, or without a sandbox to the
 * launcher's process group. Does nothing once the process is reaped, or
 * (sandboxed) once bwrap has ended, when its pids may be another's. This
 * function can't fail. */
void kill_contained(contained &c)
{
    if (c.pidfd < 0)
        return;
    if (c.info_fd < 0) { /* the group lives on its leader's pid until it is reaped */
        kill(-c.pid, SIGKILL);
        return;
    }
    if (has_ended(c.pidfd))
        return;
    /* The sandbox's init must be killed itself: once bwrap is gone, no one
     * ends it. bwrap names it right after making it; until then, wait. */
    read_sandbox_info(c, kill_info_wait_ms);
    if (c.init > 0)
        kill(c.init, SIGKILL);
    pidfd_send_signal(c.pidfd, SIGKILL, nullptr, 0);
}

/* Waits for the grader's child to end and reaps it, then takes the
 * launcher's report. Without a sandbox it first kills what is left of the
 * process group, as the end of bwrap does to a sandbox. Closes the pidfd,
 * the report pipe and the info pipe. This function can't fail. */
exit_status reap_contained(contained &c)
{
    exit_status status;
    if (c.pid < 0 || c.pidfd < 0)
        return status;
    if (c.info_fd < 0) {
        wait_for(c.pid, false);
        kill(-c.pid, SIGKILL);
    }
    (void)wait_for(c.pid, true);
    /* The launcher has ended, or is ending with its namespace: its report
     * is there whole, or will never be. */
    pollfd p{c.status_fd, POLLIN, 0};
    constexpr int report_wait_ms = 2000;
    if (c.status_fd >= 0 && !c.reported && poll(&p, 1, report_wait_ms) == 1)
        (void)take_report(c);
    /* Every process of a sandbox has ended once its init has: bwrap's
     * end, or a kill, leaves the init to take the namespace down. */
    if (c.init_pidfd >= 0) {
        pollfd init{c.init_pidfd, POLLIN, 0};
        constexpr int namespace_end_ms = 5000;
        (void)poll(&init, 1, namespace_end_ms);
    }
    if (c.reported) {
        const int w = c.report.wait_status;
        status.known = true;
        status.signaled = WIFSIGNALED(w);
        status.code = status.signaled ? WTERMSIG(w) : WEXITSTATUS(w);
        status.start_errno = c.report.start_errno;
        status.stopped = c.report.stopped_call != 0;
        status.stopped_call = status.stopped ? c.report.stopped_call - 1 : 0;
        status.stopped_arch = c.report.stopped_arch;
        status.cpu_seconds = static_cast<double>(c.report.cpu_us) / 1e6;
        status.max_rss_kib = c.report.max_rss_kib;
    }
    close_fd(&c.pidfd);
    close_fd(&c.info_fd);
    close_fd(&c.init_pidfd);
    close_fd(&c.status_fd);
    return status;
}

/* Tries a real sandbox once. See contain.h. This function can't fail. */
std::string sandbox_problem(const std::string &exec_helper)
{
    if (find_on_path("bwrap").empty())
        return "bwrap not found: install bubblewrap (Debian: apt-get install bubblewrap), or grade "
               "with --no-sandbox";
    const std::string problem = try_sandbox(exec_helper);
    if (problem.empty())
        return "";
    if (problem.find("namespace") != std::string::npos ||
        problem.find("uid map") != std::string::npos)
        return "bwrap cannot create a user namespace (" + problem +
               "): enable unprivileged user namespaces (sysctl "
               "kernel.unprivileged_userns_clone=1 / user.max_user_namespaces), or grade with "
               "--no-sandbox";
    return "a trial run in the sandbox failed (" + problem +
           "): check bwrap and the launcher, or grade with --no-sandbox";
}

/* The sandbox's name. This function can't fail. */
const char *sandbox_name() { return "bubblewrap+seccomp"; }

} // namespace grade
