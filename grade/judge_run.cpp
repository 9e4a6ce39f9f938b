/*
 * judge_run.cpp - the grader's side of a judge: start it, hand it the
 * cases one by one, read its replies defensively, and turn whatever
 * happens into one outcome per case.
 */
#include "judge_run.h"

#include "channel.h"

#include <poll.h>
#include <signal.h>
#include <string.h> // sigabbrev_np
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

namespace grade {

namespace {

using steady = std::chrono::steady_clock;

/* How often the grader looks at a judge's CPU time and clocks, in ms. */
constexpr int tick_ms = 5;

/* A running judge and the grader's end of its channel. */
struct judge_process {
    contained proc;
    int channel = -1;
};

/* A number of seconds in words: "0.05 s", "1.05 s". */
std::string seconds_text(const double s)
{
    char buf[32];
    (void)std::snprintf(buf, sizeof buf, "%g s", s);
    return buf;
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
                 const uint64_t cpu_seconds, judge_process *jp, std::string *error)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        *error = std::string("cannot make the judge's channel: ") + strerror(errno);
        return false;
    }
    launch l;
    l.mode = s.mode;
    l.exec_helper = s.exec_helper;
    l.argv = {judge};
    if (s.mode == containment::none)
        l.argv.emplace_back("--no-filter");
    l.scratch = scratch;
    l.read_only = {s.data_dir};
    l.limits = s.limits;
    l.limits.cpu_seconds = cpu_seconds;
    l.judge_filter = s.mode == containment::sandbox;
    l.channel_fd = ends[1];
    *jp = judge_process{};
    const bool started = start_contained(l, &jp->proc, error);
    close(ends[1]);
    if (!started) {
        close(ends[0]);
        return false;
    }
    jp->channel = ends[0];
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

/* The outcome of a case whose judge ended before it replied, from how it
 * ended. */
void ended_outcome(const exit_status status, case_result &r)
{
    if (!status.signaled) {
        r.result = outcome::exited;
        r.detail = "the routine ended the judge with exit status " + std::to_string(status.code);
        return;
    }
    const char *const abbrev = sigabbrev_np(status.code);
    const std::string name =
        abbrev != nullptr ? std::string("SIG") + abbrev : "signal " + std::to_string(status.code);
    if (status.code == SIGSYS) {
        r.result = outcome::forbidden;
        r.detail = "a system call the sandbox does not allow (" + name + ")";
    } else if (status.code == SIGXCPU) {
        r.result = outcome::timed_out;
        r.detail = "over the judge's CPU limit (" + name + ")";
    } else {
        r.result = outcome::crashed;
        r.detail = name;
    }
}

/* Sends what is left of the case (header, then moves) without blocking.
 * Returns false when the judge's end is gone. */
bool send_some(const int channel, const std::array<unsigned char, case_header_size> &header,
               const grade_case &c, std::size_t &sent)
{
    const std::size_t body = c.moves.size() * sizeof(wire_move);
    const auto *const moves = reinterpret_cast<const unsigned char *>(c.moves.data());
    const unsigned char *from = nullptr;
    std::size_t size = 0;
    if (sent < header.size()) {
        from = header.data() + sent;
        size = header.size() - sent;
    } else {
        from = moves + (sent - header.size());
        size = body - (sent - header.size());
    }
    const ssize_t n = send(channel, from, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0)
        return errno == EAGAIN || errno == EINTR;
    sent += static_cast<std::size_t>(n);
    return true;
}

/* What reading the channel gave. */
enum class heard { nothing, reply, garbled, closed };

/* Reads at most the rest of one reply from the channel without blocking. */
heard hear(const int channel, reply_reader &reader, judge_reply &reply)
{
    unsigned char buf[reply_size];
    const ssize_t n = recv(channel, buf, reply_size - reader.have, MSG_DONTWAIT);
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

/* What came of handing a judge a case: what the channel gave, the reply
 * when it gave one, and why the case ran out of time, "" when it did not. */
struct exchange {
    heard got = heard::nothing;
    judge_reply reply{};
    std::string out_of_time;
};

/* Sends the case under header to the judge and waits for what comes
 * back, within the case's CPU and wall-clock limits. */
exchange send_and_wait(judge_process &jp, const std::array<unsigned char, case_header_size> &header,
                       const grade_case &c, const judge_settings &s)
{
    exchange e;
    const std::size_t total = header.size() + c.moves.size() * sizeof(wire_move);
    std::size_t sent = 0;
    reply_reader reader;
    const double cpu_limit = case_cpu_limit(s, c);
    const double wall_limit = case_wall_limit(s, c);
    const auto start = steady::now();
    const double cpu_before = program_cpu_seconds(jp.proc);
    const double cpu_base = cpu_before > 0 ? cpu_before : 0;
    bool peer_gone = false;
    for (;;) {
        const auto wanted = static_cast<short>(POLLIN | (sent < total && !peer_gone ? POLLOUT : 0));
        pollfd fds[2] = {{jp.channel, wanted, 0}, {jp.proc.pidfd, POLLIN, 0}};
        if (poll(fds, 2, tick_ms) < 0 && errno != EINTR)
            return e;
        if ((fds[0].revents & POLLOUT) != 0 && !send_some(jp.channel, header, c, sent))
            peer_gone = true;
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            e.got = hear(jp.channel, reader, e.reply);
        if (e.got == heard::nothing && (fds[1].revents & POLLIN) != 0) {
            /* The judge has ended: a reply it wrote before is still taken. */
            e.got = hear(jp.channel, reader, e.reply);
            if (e.got == heard::nothing)
                e.got = heard::closed;
        }
        if (e.got != heard::nothing)
            return e;
        const double cpu = program_cpu_seconds(jp.proc) - cpu_base;
        const double wall = std::chrono::duration<double>(steady::now() - start).count();
        if (cpu > cpu_limit) {
            e.out_of_time = "over " + seconds_text(cpu_limit) + " of CPU time";
            return e;
        }
        if (wall > wall_limit) {
            e.out_of_time = "over " + seconds_text(wall_limit) + " of wall-clock time";
            return e;
        }
    }
}

/* The result of a case whose reply came back: pass or wrong. alive tells
 * afterwards whether the judge can take the next case. */
case_result replied(judge_process &jp, const grade_case &c, const judge_reply &reply, bool &alive)
{
    case_result r;
    r.verdict = reply.verdict;
    r.contract = reply.contract;
    r.result = reply.verdict == expected_of(c) ? outcome::pass : outcome::wrong;
    if (r.result == outcome::wrong)
        r.detail = "answered " + std::to_string(reply.verdict) + ", expected " +
                   std::to_string(expected_of(c));
    /* A judge that has ended after its reply cannot take another case. */
    pollfd ended{jp.proc.pidfd, POLLIN, 0};
    alive = poll(&ended, 1, 0) == 0;
    if (!alive)
        (void)stop_judge(jp);
    return r;
}

/* The result of a case whose judge closed the channel or ended without a
 * reply: given a moment to end, how it ended. The judge is stopped. */
case_result unanswered(judge_process &jp)
{
    case_result r;
    pollfd ended{jp.proc.pidfd, POLLIN, 0};
    (void)poll(&ended, 1, 1000);
    const bool ended_itself = ended.revents != 0;
    const exit_status status = stop_judge(jp);
    if (ended_itself) {
        ended_outcome(status, r);
    } else {
        r.result = outcome::wrong;
        r.detail = "the routine closed the judge's channel";
    }
    return r;
}

/* Runs case number index on the judge. alive tells afterwards whether the
 * judge can take the next case. */
case_result run_case(judge_process &jp, const grade_case &c, const uint32_t index,
                     const judge_settings &s, bool &alive)
{
    const uint32_t nonce = case_nonce();
    const auto header = encode_case_header({index, static_cast<uint32_t>(c.moves.size()), nonce});
    const exchange e = send_and_wait(jp, header, c, s);
    if (e.got == heard::reply && e.reply.index == index && e.reply.nonce == nonce)
        return replied(jp, c, e.reply, alive);
    alive = false;
    case_result r;
    if (!e.out_of_time.empty()) {
        (void)stop_judge(jp);
        r.result = outcome::timed_out;
        r.detail = e.out_of_time;
    } else if (e.got == heard::reply || e.got == heard::garbled) {
        (void)stop_judge(jp);
        r.result = outcome::wrong;
        r.detail = "the judge's channel carried something that is no reply to this case";
    } else {
        r = unanswered(jp);
    }
    return r;
}

} // namespace

double case_cpu_limit(const judge_settings &s, const grade_case &c)
{
    return s.cpu_seconds + s.cpu_seconds_per_move * static_cast<double>(c.moves.size());
}

double case_wall_limit(const judge_settings &s, const grade_case &c)
{
    return 2 * case_cpu_limit(s, c) + 0.15;
}

std::vector<case_result> judge_routine(const std::string &judge, const std::string &scratch,
                                       const std::vector<grade_case> &cases,
                                       const judge_settings &settings)
{
    std::vector<case_result> results(cases.size());
    /* The CPU limit of a whole judge, a backstop behind the limits per case:
     * all the cases' CPU time, and two seconds for good measure. */
    double all_cpu = 2;
    for (const grade_case &c : cases)
        all_cpu += case_cpu_limit(settings, c);
    const auto judge_cpu = static_cast<uint64_t>(std::ceil(all_cpu));

    std::size_t next = 0;
    while (next < cases.size()) {
        judge_process jp;
        std::string error;
        if (!start_judge(judge, scratch, settings, judge_cpu, &jp, &error)) {
            for (; next < cases.size(); ++next)
                results[next].detail = "the judge could not be started: " + error;
            break;
        }
        bool alive = true;
        while (alive && next < cases.size()) {
            results[next] = run_case(jp, cases[next], static_cast<uint32_t>(next), settings, alive);
            ++next;
        }
        if (alive)
            (void)stop_judge(jp);
    }
    return results;
}

} // namespace grade
