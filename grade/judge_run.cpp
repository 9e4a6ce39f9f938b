/*
 * judge_run.cpp - the grader's side of a judge: start it, hand it the
 * cases one by one, read its replies defensively, measure the routine's
 * own time, and turn whatever happens into one outcome per case.
 */
#include "judge_run.h"

#include "channel.h"
#include "language.h"

#include <fcntl.h>
#include <poll.h>
#include <seccomp.h>
#include <signal.h>
#include <string.h> // sigabbrev_np
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>

namespace grade {

namespace {

using steady = std::chrono::steady_clock;

/* How often the grader looks at a judge's times, in ms. */
constexpr int tick_ms = 5;
/* How long a judge that closed its channel may still run, of its own
 * time, before the grader stops it; and how long, of wall-clock time, the
 * grader waits for the launcher of a judge that has ended to say how. */
constexpr double closed_grace_seconds = 0.1;
constexpr double report_wait_seconds = 10;

/* A running judge and the grader's end of its channel; whether it was
 * handed the run's layout, and so takes the run's cases placed. */
struct judge_process {
    contained proc;
    int channel = -1;
    bool has_layout = false;
};

/* The tally a routine's judges share with the grader: one memory file
 * for the routine, mapped here and handed to each judge. */
struct tally_map {
    int fd = -1;
    judge_tally *at = nullptr;
    tally_map() = default;
    tally_map(const tally_map &) = delete;
    tally_map &operator=(const tally_map &) = delete;
    ~tally_map()
    {
        if (at != nullptr)
            munmap(at, sizeof(judge_tally));
        if (fd >= 0)
            close(fd);
    }
};

/* Makes the tally. Returns false with *error set when it cannot. */
bool make_tally(tally_map &t, std::string *const error)
{
    t.fd = memfd_create("tavex-judge-tally", MFD_CLOEXEC);
    if (t.fd < 0 || ftruncate(t.fd, sizeof(judge_tally)) != 0) {
        *error = fill(tr("cannot make the judge's tally: {}"), {strerror(errno)});
        return false;
    }
    void *const at =
        mmap(nullptr, sizeof(judge_tally), PROT_READ | PROT_WRITE, MAP_SHARED, t.fd, 0);
    if (at == MAP_FAILED) {
        *error = fill(tr("cannot map the judge's tally: {}"), {strerror(errno)});
        return false;
    }
    t.at = static_cast<judge_tally *>(at);
    return true;
}

/* A nonce for one case, from the system's source of randomness, so that
 * no routine can tell it before its judge reads the case. */
uint32_t case_nonce()
{
    thread_local std::random_device source;
    return source();
}

/* Starts a judge on the program judge with a fresh channel. Returns false
 * with *error set when it cannot be started. */
bool start_judge(const std::string &judge, const std::string &scratch, const judge_settings &s,
                 const uint64_t cpu_seconds_limit, const int tally_fd, judge_process *jp,
                 std::string *error)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        *error = fill(tr("cannot make the judge's channel: {}"), {strerror(errno)});
        return false;
    }
    launch l;
    l.mode = s.mode;
    l.exec_helper = s.exec_helper;
    l.argv = {judge};
    l.scratch = scratch;
    l.data_dir = s.data_dir;
    l.limits = s.limits;
    l.limits[cpu_seconds] = cpu_seconds_limit;
    l.judge = true;
    l.channel_fd = ends[1];
    l.filtered = s.filtered;
    l.tally_fd = tally_fd;
    l.layout_fd = layout_for_judge(s.layout);
    *jp = judge_process{};
    const bool started = start_contained(l, &jp->proc, error);
    close(ends[1]);
    if (l.layout_fd >= 0)
        close(l.layout_fd);
    if (!started) {
        close(ends[0]);
        return false;
    }
    jp->channel = ends[0];
    jp->has_layout = l.layout_fd >= 0;
    return true;
}

/* Ends the judge (if it still runs) and waits for it; returns how it
 * ended. */
exit_status stop_judge(judge_process &jp)
{
    kill_contained(jp.proc);
    const exit_status status = reap_contained(jp.proc);
    if (jp.channel >= 0)
        close(jp.channel);
    jp.channel = -1;
    return status;
}

/* The name of a signal: "SIGSEGV", or "signal 40". */
std::string signal_name(const int sig)
{
    const char *const abbrev = sigabbrev_np(sig);
    return abbrev != nullptr ? std::string("SIG") + abbrev
                             : fill(tr("signal {}"), {std::to_string(sig)});
}

/* The name of the system call the judge's filter stopped, as its
 * launcher noted it, as libseccomp knows it for the architecture noted
 * ("openat"); "system call N" for a number it does not know, and a call
 * of another architecture says so. Allocation failure throws
 * std::bad_alloc; nothing else can fail. */
std::string syscall_name(const exit_status &status)
{
    char *const name = seccomp_syscall_resolve_num_arch(status.stopped_arch,
                                                        static_cast<int>(status.stopped_call));
    std::string words = name != nullptr
                            ? std::string(name)
                            : fill(tr("system call {}"), {std::to_string(status.stopped_call)});
    std::free(name);
    if (status.stopped_arch != seccomp_arch_native())
        words += tr(", of another architecture");
    return words;
}

/* A size of stack in words: "8 MiB", "512 KiB". This function can't fail
 * but for memory. */
std::string stack_size_words(const uint64_t bytes)
{
    if (bytes >= mib)
        return std::to_string((bytes + mib / 2) / mib) + " MiB";
    return std::to_string((bytes + 512) / 1024) + " KiB";
}

/* The most stack a judge's note is believed for: anything above is no
 * stack of a judge, and is not shown. */
constexpr uint64_t stack_note_cap = uint64_t{1} << 40;

/* The words of a judge that died of SIGSEGV when its stack ran out, from
 * its note: "stack overflow at move 43690 of 1000000: the stack ran out
 * after 8 MiB (SIGSEGV)". The move is the deepest record of the list the
 * stack held, which a routine that recurses once a move reaches one frame
 * a move: what a student needs to see that a list of this length needs a
 * loop, not a recursion. A move beyond the list, or a size beyond any
 * stack, is not shown. Allocation failure throws std::bad_alloc; nothing
 * else can fail. */
std::string stack_overflow_words(const judge_fault &f, const uint32_t list_moves)
{
    /* The part before ": " is what a first failure shows. */
    const std::string where = f.move != 0 && f.move <= list_moves
                                  ? fill(tr("stack overflow at move {} of {}"),
                                         {std::to_string(f.move), std::to_string(list_moves)})
                                  : std::string(tr("stack overflow"));
    const std::string why =
        f.stack_bytes != 0 && f.stack_bytes <= stack_note_cap
            ? fill(tr("the stack ran out after {}"), {stack_size_words(f.stack_bytes)})
            : std::string(tr("the stack ran out"));
    return where + ": " + why + " (SIGSEGV)";
}

/* The outcome of a case whose judge ended before it replied, from how its
 * launcher saw it end, the tally and the judge's CPU limit; list_moves is
 * the length of the list it stopped on. What the launcher saw decides the
 * outcome (a call its filter stopped, the signal, the exit status); the
 * tally, which the routine can write, only words an outcome that is the
 * routine's own, and never blames the grader. */
void ended_outcome(const exit_status &status, const judge_tally &tally, const judge_settings &s,
                   const uint64_t cpu_limit, const uint32_t list_moves, case_result &r)
{
    if (!status.known) {
        r.result = outcome::crashed;
        r.detail = tr("the judge ended and its launcher could not say how");
        return;
    }
    if (status.start_errno != 0) {
        r.result = outcome::not_run;
        r.detail = fill(tr("the judge could not be started: {}"), {strerror(status.start_errno)});
        return;
    }
    const bool over_cpu = status.cpu_seconds >= cpu_limit_reached * static_cast<double>(cpu_limit);
    if (status.stopped) {
        r.result = outcome::forbidden;
        r.detail = syscall_name(status) + ": " +
                   fill(tr("a system call the sandbox does not allow ({})"), {"SIGSYS"});
        return;
    }
    if (!status.signaled) {
        /* The judge's own ends, which the tally names, from a routine's exit. */
        const int code = status.code;
        if (tally.judge_end == judge_end_channel && code == 126) {
            r.result = outcome::wrong;
            r.detail = tr("the judge's channel carried something that is no case: the routine "
                          "read or wrote it");
        } else if (tally.judge_end == judge_end_memory && code == 71) {
            r.result = outcome::crashed;
            r.detail = tr("out of memory: the judge could not hold the list beside the routine");
        } else {
            r.result = outcome::exited;
            r.detail =
                fill(tr("the routine ended the judge with exit status {}"), {std::to_string(code)});
        }
        return;
    }
    const std::string name = signal_name(status.code);
    if (status.code == SIGSYS && s.mode == containment::sandbox) {
        r.result = outcome::forbidden;
        r.detail = fill(tr("a system call the sandbox does not allow ({})"), {name});
    } else if ((status.code == SIGXCPU || status.code == SIGKILL) && over_cpu) {
        r.result = outcome::timed_out;
        r.detail = fill(tr("over the judge's CPU limit of {} s"), {std::to_string(cpu_limit)});
    } else {
        r.result = outcome::crashed;
        r.detail = status.code == SIGSEGV && tally.fault.kind == judge_fault_stack
                       ? stack_overflow_words(tally.fault, list_moves)
                       : name;
    }
}

/* The bytes of a case: header, lengths, moves (none for a case placed in
 * the layout). */
struct case_bytes {
    unsigned char header[case_header_size];
    std::vector<unsigned char> lengths;
    const unsigned char *moves = nullptr;
    std::size_t moves_size = 0;
    std::size_t total() const { return sizeof header + lengths.size() + moves_size; }
};

case_bytes encode_case(const grade_case &c, const uint32_t index, const uint32_t nonce,
                       const uint32_t placed)
{
    case_bytes b;
    const case_header h{index, nonce, static_cast<uint32_t>(c.lengths.size()),
                        static_cast<uint32_t>(c.moves.size()), placed};
    encode_case_header(h, b.header);
    b.lengths.resize(4 * c.lengths.size());
    for (std::size_t i = 0; i < c.lengths.size(); ++i)
        put_u32(b.lengths.data() + 4 * i, c.lengths[i]);
    if (placed == 0) {
        b.moves = reinterpret_cast<const unsigned char *>(c.moves.data());
        b.moves_size = c.moves.size() * sizeof(wire_move);
    }
    return b;
}

/* Sends what is left of the case without blocking. Returns false when the
 * judge's end is gone; sets full when the channel took no more. */
bool send_some(const int channel, const case_bytes &b, std::size_t &sent, bool &full)
{
    const std::size_t head = sizeof b.header;
    const std::size_t lens = b.lengths.size();
    const unsigned char *from = nullptr;
    std::size_t size = 0;
    if (sent < head) {
        from = b.header + sent;
        size = head - sent;
    } else if (sent < head + lens) {
        from = b.lengths.data() + (sent - head);
        size = head + lens - sent;
    } else {
        from = b.moves + (sent - head - lens);
        size = b.total() - sent;
    }
    const ssize_t n = send(channel, from, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
        full = errno == EAGAIN;
        return errno == EAGAIN || errno == EINTR;
    }
    full = static_cast<std::size_t>(n) < size;
    sent += static_cast<std::size_t>(n);
    return true;
}

/* What reading the channel gave. */
enum class heard { nothing, reply, garbled, closed };

/* Reads what is there of one reply from the channel without blocking. */
heard hear(const int channel, reply_reader &reader, judge_reply &reply)
{
    unsigned char buf[8192];
    const std::size_t want = std::min(sizeof buf, reply_size(reader.lists) - reader.have);
    const ssize_t n = recv(channel, buf, want, MSG_DONTWAIT);
    if (n < 0)
        return errno == EAGAIN || errno == EINTR ? heard::nothing : heard::closed;
    if (n == 0)
        return heard::closed;
    std::size_t used = 0;
    switch (read_reply(reader, buf, static_cast<std::size_t>(n), &used, &reply)) {
    case reply_status::complete:
        return heard::reply;
    case reply_status::malformed:
        return heard::garbled;
    case reply_status::incomplete:
        break;
    }
    return heard::nothing;
}

/* The routine's own time in a case: its CPU time since the start, and the
 * time it was blocked while the grader had nothing it could hand it.
 *
 * The scheduler adds a wait for a CPU to a task's run-queue delay only
 * once the task runs again, so a task waiting for a CPU right now looks
 * neither running nor waiting. Blocked time is therefore taken only at a
 * sample where the task is blocked (state S, D, T or t), when every wait before
 * it has been counted: the wall-clock time since the last such sample,
 * less the CPU time and the wait for a CPU in between. A sample whose
 * read was held up (the grader waiting for a CPU itself) has no exact
 * time and is skipped. */
struct own_time {
    bool started = false;
    uint64_t cpu_base_ns = 0;
    program_times base{}; /* the last settled sample */
    steady::time_point base_at{};
    double cpu = 0;
    double blocked = 0;
};

/* The longest read of a sample that still gives it an exact time. */
constexpr auto sample_read_limit = std::chrono::milliseconds(2);

/* Takes one sample of the judge's times; counting says whether the time
 * it spent blocked since the last settled sample is its own. A judge not
 * known yet, or gone, adds nothing. fresh: the judge's CPU time from its
 * start counts (its first case). This function can't fail. */
void sample(judge_process &jp, own_time &t, const bool counting, const bool fresh)
{
    program_times now{};
    const auto before = steady::now();
    if (!read_program_times(jp.proc, &now))
        return;
    const auto after = steady::now();
    if (after - before > sample_read_limit)
        return;
    const auto at = before + (after - before) / 2;
    if (!t.started) {
        t.started = true;
        t.cpu_base_ns = fresh ? 0 : now.cpu_ns;
        t.base = now;
        t.base_at = at;
    }
    t.cpu = static_cast<double>(now.cpu_ns - std::min(now.cpu_ns, t.cpu_base_ns)) / 1e9;
    /* Blocked, or stopped (T) or traced (t), which the filter should never
     * let a judge be: its own time runs on. */
    const bool settled =
        now.state == 'S' || now.state == 'D' || now.state == 'T' || now.state == 't';
    if (!counting) {
        t.base = now;
        t.base_at = at;
        return;
    }
    if (!settled)
        return;
    const double wall = std::chrono::duration<double>(at - t.base_at).count();
    const double ran = static_cast<double>(now.cpu_ns - t.base.cpu_ns) / 1e9;
    const double waited =
        now.waiting_known ? static_cast<double>(now.waiting_ns - t.base.waiting_ns) / 1e9 : 0;
    t.blocked += std::max(0.0, wall - ran - waited);
    t.base = now;
    t.base_at = at;
}

/* Why a case whose routine has had t of its own time, started at start,
 * is out of time, in words; "" when it is not. This function can't fail
 * but for memory. */
std::string over_time(const own_time &t, const double limit, const steady::time_point start,
                      const double wall_limit)
{
    if (t.cpu > limit)
        return fill(tr("over {} of CPU time"), {seconds_text(limit)});
    if (t.cpu + t.blocked > limit)
        return fill(tr("blocked: over {} of CPU time and time blocked together"),
                    {seconds_text(limit)});
    if (std::chrono::duration<double>(steady::now() - start).count() > wall_limit)
        return fill(tr("over {} of wall-clock time"), {seconds_text(wall_limit)});
    return "";
}

/* What came of handing a judge a case: what the channel gave, and why the
 * case ran out of time, "" when it did not. */
struct exchange {
    heard got = heard::nothing;
    std::string out_of_time;
};

/* How far the sending of a case has come. */
struct sending {
    std::size_t sent = 0;
    bool full = false;      /* the channel took no more at the last try */
    bool peer_gone = false; /* the judge's end is closed */
};

/* One round of the exchange: waits a tick for the channel or the judge's
 * end, sends what the channel takes and reads what it gives. Returns what
 * the channel gave. */
heard exchange_round(judge_process &jp, const case_bytes &bytes, sending &out, reply_reader &reader,
                     judge_reply &reply)
{
    const bool more = out.sent < bytes.total() && !out.peer_gone;
    const auto wanted = static_cast<short>(POLLIN | (more ? POLLOUT : 0));
    pollfd fds[2] = {{jp.channel, wanted, 0}, {jp.proc.status_fd, POLLIN, 0}};
    if (poll(fds, 2, tick_ms) < 0 && errno != EINTR)
        return heard::closed;
    out.full = more && (fds[0].revents & POLLOUT) == 0;
    if ((fds[0].revents & POLLOUT) != 0 && !send_some(jp.channel, bytes, out.sent, out.full))
        out.peer_gone = true;
    heard got = heard::nothing;
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        got = hear(jp.channel, reader, reply);
    if (got == heard::nothing && (fds[1].revents & (POLLIN | POLLHUP)) != 0) {
        /* The judge has ended: a reply it wrote before is still taken. */
        got = hear(jp.channel, reader, reply);
        if (got == heard::nothing)
            got = heard::closed;
    }
    return got;
}

/* Sends the case to the judge and waits for what comes back, within the
 * case's limit of the routine's own time. */
exchange send_and_wait(judge_process &jp, const case_bytes &bytes, const grade_case &c,
                       const judge_settings &s, const bool fresh, reply_reader &reader,
                       judge_reply &reply)
{
    exchange e;
    sending out;
    const double limit = case_time_limit(s, c);
    const double wall_limit = case_wall_limit(s, c);
    const auto start = steady::now();
    own_time t;
    sample(jp, t, false, fresh);
    for (;;) {
        e.got = exchange_round(jp, bytes, out, reader, reply);
        if (e.got != heard::nothing)
            return e;
        /* Blocked time is the routine's once the grader can hand it no
         * more: the whole case is sent, or the channel takes no more. */
        sample(jp, t, out.sent == bytes.total() || out.full || out.peer_gone, fresh);
        e.out_of_time =
            stopping() ? tr("the grader was stopped") : over_time(t, limit, start, wall_limit);
        if (!e.out_of_time.empty()) {
            /* A reply that came in the meantime still counts. */
            if (hear(jp.channel, reader, reply) == heard::reply) {
                e.got = heard::reply;
                e.out_of_time.clear();
            }
            return e;
        }
    }
}

/* The verdicts of a case that came back whole: one per list. A single
 * list passes or is wrong; a group passes when every list does, and its
 * first wrong list is where it is decided. This function can't fail. */
case_result replied(const grade_case &c, const judge_reply &reply)
{
    case_result r;
    r.lists_judged = reply.lists;
    for (uint32_t i = 0; i < reply.lists; ++i) {
        r.contract |= static_cast<uint8_t>(reply.flags[i] & breach_bits);
        r.called_rule = r.called_rule || (reply.flags[i] & called_rule_flag) != 0;
        if (reply.verdicts[i] != c.expected[i] && r.wrong++ == 0)
            r.at_list = i;
    }
    r.result = r.wrong == 0 ? outcome::pass : outcome::wrong;
    r.verdict = reply.verdicts[r.at_list];
    if (r.result == outcome::wrong && !c.group)
        r.detail = fill(tr("answered {}, expected {}"),
                        {std::to_string(reply.verdicts[0]), std::to_string(c.expected[0])});
    return r;
}

/* For a case that ended without a reply: the list it stopped on and the
 * verdicts of the lists before it, from the tally. This function can't
 * fail. */
void place_in_tally(const grade_case &c, const judge_tally &tally, const uint32_t index,
                    case_result &r)
{
    const auto lists = static_cast<uint32_t>(c.lengths.size());
    if (tally.case_index != index || tally.progress >= lists)
        return;
    r.at_list = tally.progress;
    r.lists_judged = tally.progress;
    for (uint32_t i = 0; i < tally.progress; ++i)
        r.wrong += tally.verdicts[i] != c.expected[i] ? 1 : 0;
}

/* Waits for a judge that closed its channel or ended without a reply:
 * until its launcher reports how it ended, or, while it still runs, until
 * it has had closed_grace_seconds of its own time; then stops it. Returns
 * how it ended, or unknown when it was stopped still running. */
exit_status wait_for_end(judge_process &jp, bool *const stopped_running)
{
    own_time t;
    const auto start = steady::now();
    *stopped_running = false;
    while (!take_report(jp.proc)) {
        pollfd p{jp.proc.status_fd, POLLIN, 0};
        (void)poll(&p, 1, tick_ms);
        if (take_report(jp.proc))
            break;
        sample(jp, t, true, false);
        if (t.cpu + t.blocked > closed_grace_seconds || stopping()) {
            *stopped_running = true;
            break;
        }
        if (std::chrono::duration<double>(steady::now() - start).count() > report_wait_seconds)
            break;
    }
    return stop_judge(jp);
}

/* Runs case number index on the judge. alive tells afterwards whether the
 * judge can take the next case. */
case_result run_case(judge_process &jp, const grade_case &c, const uint32_t index,
                     const judge_settings &s, const uint64_t cpu_limit, judge_tally &tally,
                     const bool fresh, bool &alive)
{
    const uint32_t nonce = case_nonce();
    const case_bytes bytes =
        encode_case(c, index, nonce, jp.has_layout ? placed_at(s.layout, c) : 0);
    tally.case_index = ~uint32_t{0};
    tally.progress = ~uint32_t{0};
    reply_reader reader;
    reader.lists = static_cast<uint32_t>(c.lengths.size());
    auto reply = std::make_unique<judge_reply>();
    const exchange e = send_and_wait(jp, bytes, c, s, fresh, reader, *reply);
    if (e.got == heard::reply && reply->index == index && reply->nonce == nonce) {
        case_result r = replied(c, *reply);
        pollfd ended{jp.proc.pidfd, POLLIN, 0};
        alive = poll(&ended, 1, 0) == 0 && !take_report(jp.proc);
        if (!alive)
            (void)stop_judge(jp);
        return r;
    }
    alive = false;
    case_result r;
    if (!e.out_of_time.empty()) {
        (void)stop_judge(jp);
        place_in_tally(c, tally, index, r);
        r.result = outcome::timed_out;
        r.detail = e.out_of_time;
    } else if (e.got == heard::reply || e.got == heard::garbled) {
        (void)stop_judge(jp);
        r.result = outcome::wrong;
        r.detail = tr("the judge's channel carried something that is no reply to this case");
    } else {
        bool stopped_running = false;
        const exit_status status = wait_for_end(jp, &stopped_running);
        place_in_tally(c, tally, index, r);
        if (stopped_running) {
            r.result = outcome::wrong;
            r.detail = tr("the routine closed the judge's channel");
        } else {
            const uint32_t list_moves = r.at_list < c.lengths.size() ? c.lengths[r.at_list] : 0;
            ended_outcome(status, tally, s, cpu_limit, list_moves, r);
        }
    }
    if (r.lists_judged > r.at_list)
        r.lists_judged = r.at_list;
    return r;
}

} // namespace

double case_time_limit(const judge_settings &s, const grade_case &c)
{
    const double more_lists = c.lengths.empty() ? 0 : static_cast<double>(c.lengths.size() - 1);
    return static_cast<double>(s.limits[case_cpu_us]) * 1e-6 +
           static_cast<double>(s.limits[move_cpu_ns]) * 1e-9 * static_cast<double>(c.moves.size()) +
           static_cast<double>(s.limits[list_cpu_us]) * 1e-6 * more_lists;
}

double case_wall_limit(const judge_settings &s, const grade_case &c)
{
    return 10 * case_time_limit(s, c) + 30;
}

uint64_t judge_cpu_seconds(const judge_settings &s, const std::vector<grade_case> &cases)
{
    double all = 2;
    for (const grade_case &c : cases)
        all += case_time_limit(s, c);
    return static_cast<uint64_t>(std::ceil(all));
}

/* A routine's judge kept between calls: while it lives, every case goes
 * to it; once it dies, the next case starts a fresh one. */
struct judge_session {
    std::string judge;
    std::string scratch;
    judge_settings settings;
    uint64_t cpu_limit = 0;
    tally_map tally;
    std::string error; /* why no judge can be started, for every case after */
    judge_process jp;
    bool alive = false; /* jp runs and waits for a case */
    bool fresh = true;  /* jp has been handed no case yet */
    uint32_t next_index = 0;
};

judge_session *open_session(const std::string &judge, const std::string &scratch,
                            const std::vector<grade_case> &cases, const judge_settings &settings,
                            const uint64_t more_cpu_seconds)
{
    auto *const js = new judge_session;
    js->judge = judge;
    js->scratch = scratch;
    js->settings = settings;
    js->cpu_limit = judge_cpu_seconds(settings, cases) + more_cpu_seconds;
    if (!make_tally(js->tally, &js->error) && js->error.empty())
        js->error = tr("the tally cannot be made");
    return js;
}

case_result judge_in(judge_session &js, const grade_case &c)
{
    case_result r;
    if (!js.alive && js.error.empty()) {
        /* Zeroed for each judge, not each case: a judge notes a fault as
         * it dies, and one that dies at its start, while its first case is
         * being handed over, keeps its note. */
        *js.tally.at = judge_tally{};
        js.alive = start_judge(js.judge, js.scratch, js.settings, js.cpu_limit, js.tally.fd, &js.jp,
                               &js.error);
        js.fresh = true;
    }
    if (!js.alive) {
        r.detail = fill(tr("the judge could not be started: {}"), {js.error});
        return r;
    }
    r = run_case(js.jp, c, js.next_index++, js.settings, js.cpu_limit, *js.tally.at, js.fresh,
                 js.alive);
    js.fresh = false;
    return r;
}

uint64_t session_peak_kib(judge_session &js) { return js.alive ? program_peak_kib(js.jp.proc) : 0; }

void close_session(judge_session *const js)
{
    if (js == nullptr)
        return;
    if (js->alive)
        (void)stop_judge(js->jp);
    delete js;
}

std::vector<case_result> judge_routine(const std::string &judge, const std::string &scratch,
                                       const std::vector<grade_case> &cases,
                                       const judge_settings &settings)
{
    const std::unique_ptr<judge_session, void (*)(judge_session *)> js(
        open_session(judge, scratch, cases, settings, 0), close_session);
    std::vector<case_result> results;
    results.reserve(cases.size());
    for (const grade_case &c : cases)
        results.push_back(judge_in(*js, c));
    return results;
}

} // namespace grade
