/*
 * exec_helper.cpp - tavex-grade-exec, the launcher through which the grader
 * starts every process of a routine:
 *
 *     tavex-grade-exec AS CPU FSIZE NOFILE NPROC STACK -- PROGRAM ARGS...
 *
 * It sets each resource limit, soft and hard alike, turns core dumps off,
 * closes every file descriptor from 4 up (so that the program holds 0, 1,
 * 2 and at most the channel, 3) and execs PROGRAM with ARGS and the
 * environment it was given. On any failure it prints one line on standard
 * error and exits with status 127. It uses the C library alone.
 */
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int failed = 127;
constexpr int first_limit = 1;
constexpr int limit_count = 6;
constexpr unsigned int first_closed_fd = 4;

/* The limits, in the order of the command line. */
constexpr int limit_resources[limit_count] = {RLIMIT_AS,     RLIMIT_CPU,   RLIMIT_FSIZE,
                                              RLIMIT_NOFILE, RLIMIT_NPROC, RLIMIT_STACK};
constexpr const char *limit_names[limit_count] = {"AS", "CPU", "FSIZE", "NOFILE", "NPROC", "STACK"};

/* Prints "tavex-grade-exec: WHAT: REASON" on standard error and ends the
 * process with status 127. Does not return. */
[[noreturn]] void fail(const char *const what, const char *const reason)
{
    (void)std::fprintf(stderr, "tavex-grade-exec: %s: %s\n", what, reason);
    std::exit(failed);
}

/* Parses text as a whole decimal number into *value. Returns false when it
 * is not one (empty, a sign, another character, out of range). */
bool parse_limit(const char *const text, rlim_t *const value)
{
    if (text[0] < '0' || text[0] > '9')
        return false;
    errno = 0;
    char *end = nullptr;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0')
        return false;
    *value = static_cast<rlim_t>(parsed);
    return true;
}

/* Sets resource to value, soft and hard. Ends the process on failure. */
void set_limit(const int resource, const rlim_t value, const char *const name)
{
    const rlimit limit{value, value};
    if (setrlimit(resource, &limit) != 0)
        fail(name, std::strerror(errno));
}

} // namespace

int main(int argc, char **argv)
{
    constexpr int separator = first_limit + limit_count;
    if (argc < separator + 2 || std::strcmp(argv[separator], "--") != 0)
        fail("usage", "tavex-grade-exec AS CPU FSIZE NOFILE NPROC STACK -- PROGRAM ARGS...");
    for (int i = 0; i < limit_count; ++i) {
        rlim_t value = 0;
        if (!parse_limit(argv[first_limit + i], &value))
            fail(limit_names[i], "not a decimal number");
        set_limit(limit_resources[i], value, limit_names[i]);
    }
    set_limit(RLIMIT_CORE, 0, "CORE");
    if (close_range(first_closed_fd, ~0U, 0) != 0)
        fail("close_range", std::strerror(errno));
    char **const program = argv + separator + 1;
    execv(program[0], program);
    fail(program[0], std::strerror(errno));
}
