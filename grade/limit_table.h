/*
 * limit_table.h - every limit that bounds the processes of a routine, in one
 * table: its name, its value for each judge and for each compiler process
 * of a build, the option of tavex-grade that sets it, and how it is
 * enforced. The grader fills its settings from this table, and the
 * launcher (tavex-grade-exec) sets from it the resource limits it is handed
 * as NAME=VALUE, so that a limit is added in one place. Plain C++ with no
 * library, so that the launcher can include it.
 */
#ifndef TAVEX_GRADE_LIMIT_TABLE_H
#define TAVEX_GRADE_LIMIT_TABLE_H

#include <sys/resource.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace grade {

/* Every limit, by its row in limit_table. */
enum limit_id : std::size_t {
    case_cpu_us,         /* judge: CPU time of a case, beside the allowance per move */
    move_cpu_ns,         /* judge: CPU time allowed per move of a case */
    list_cpu_us,         /* judge: CPU time allowed per list of a group beyond its first */
    cpu_seconds,         /* RLIMIT_CPU: per compiler process; the judge's, from its cases */
    wall_seconds,        /* build: the wall-clock precaution behind its CPU time */
    address_space,       /* RLIMIT_AS */
    file_size,           /* RLIMIT_FSIZE */
    open_files,          /* RLIMIT_NOFILE */
    processes,           /* RLIMIT_NPROC */
    stack_size,          /* RLIMIT_STACK */
    core_size,           /* RLIMIT_CORE */
    source_bytes,        /* the grader's: the bytes of one source it reads */
    run_bytes,           /* the grader's: the bytes of all the sources of a run */
    tree_depth,          /* the grader's: the folders it goes down under a directory */
    memory_budget,       /* the grader's: the memory that builds and judges at once may take */
    clang_address_space, /* build: the address space of a clang process, in place of address_space
                          */
    submission_files,    /* the grader's: the files of one submission it lists */
    submission_bytes,    /* the grader's: the bytes of one submission's sources and headers */
    submission_sources,  /* the grader's: the C and C++ files of one submission it compiles */
    archive_entries,     /* the grader's: the entries of an archive it reads */
    archive_bytes,       /* the grader's: the bytes it unpacks from an archive, in all */
    archive_name_bytes,  /* the grader's: the bytes of an archive entry's name */
    cache_bytes,         /* the grader's: the bytes its cache keeps between runs */
    limit_count
};

/* Who enforces a limit: the kernel (a resource limit the launcher sets)
 * or the grader's own accounting. */
enum class enforced_by : uint8_t { kernel, grader };

struct limit_row {
    std::string_view name; /* the launcher's NAME, and the README's */
    int resource;          /* RLIMIT_* for the kernel's, -1 for the grader's */
    uint64_t judge;        /* in unit; 0 where the judge has none of its own */
    uint64_t build;        /* in unit; 0 where a build has none of its own */
    std::string_view unit;
    std::string_view option; /* the option of tavex-grade that sets it, "" for none */
};

constexpr uint64_t mib = uint64_t{1} << 20;

/* The defaults. A judge's CPU time is the grader's to measure, case by
 * case (see judge_run.h): 0.05 s and 5 us a move, CPU used and time
 * blocked counted together; its RLIMIT_CPU is only a backstop behind them,
 * the sum of its cases' limits and 2 s, set from the cases. A build's
 * time-out is CPU time for each compiler process, with a wall-clock
 * precaution of twice that and 10 s above it. A compiler process may take
 * 384 MiB of address space, 512 MiB with clang: a routine heavy on the
 * standard library compiles within 256 MiB with g++ and within 384 MiB with
 * clang++. So a build (with -pipe: the driver, the compiler and the
 * assembler at once, clang's assembler in its compiler) holds 1152 MiB or
 * 1024 MiB, and a judge 1024 MiB, which a machine with 1.5 GiB available a
 * CPU has for every CPU in the memory budget's default, three quarters of
 * the memory available when the grader starts. */
inline constexpr std::array<limit_row, limit_count> limit_table{{
    {"case_cpu_us", -1, 50'000, 0, "us", "--cpu-limit"},
    {"move_cpu_ns", -1, 5'000, 0, "ns", ""},
    {"list_cpu_us", -1, 50, 0, "us", ""},
    {"cpu_seconds", RLIMIT_CPU, 0, 30, "s", "--build-timeout"},
    {"wall_seconds", -1, 0, 70, "s", ""},
    {"address_space", RLIMIT_AS, 1024 * mib, 384 * mib, "bytes", "--memory-limit"},
    {"file_size", RLIMIT_FSIZE, 1 * mib, 64 * mib, "bytes", ""},
    {"open_files", RLIMIT_NOFILE, 16, 256, "", ""},
    {"processes", RLIMIT_NPROC, 16, 64, "", ""},
    {"stack_size", RLIMIT_STACK, 8 * mib, 8 * mib, "bytes", ""},
    {"core_size", RLIMIT_CORE, 0, 0, "bytes", ""},
    {"source_bytes", -1, 0, 1 * mib, "bytes", ""},
    {"run_bytes", -1, 0, 256 * mib, "bytes", ""},
    {"tree_depth", -1, 0, 16, "", ""},
    {"memory_budget", -1, 0, 0, "bytes", "--memory-budget"},
    {"clang_address_space", -1, 0, 512 * mib, "bytes", ""},
    {"submission_files", -1, 0, 256, "", ""},
    {"submission_bytes", -1, 0, 8 * mib, "bytes", ""},
    {"submission_sources", -1, 0, 16, "", ""},
    {"archive_entries", -1, 0, 20'000, "", ""},
    {"archive_bytes", -1, 0, 512 * mib, "bytes", ""},
    {"archive_name_bytes", -1, 0, 4096, "bytes", ""},
    {"cache_bytes", -1, 0, 1024 * mib, "bytes", ""},
}};

/* One value per limit, for a judge or for a build. */
using limit_values = std::array<uint64_t, limit_count>;

/* The defaults of a judge, or of a build. This function can't fail. */
constexpr limit_values default_limits(const bool build)
{
    limit_values v{};
    for (std::size_t i = 0; i < limit_count; ++i)
        v[i] = build ? limit_table[i].build : limit_table[i].judge;
    return v;
}

/* The row named name, or limit_count when there is none. This function
 * can't fail. */
constexpr std::size_t limit_named(const std::string_view name)
{
    for (std::size_t i = 0; i < limit_count; ++i)
        if (limit_table[i].name == name)
            return i;
    return limit_count;
}

/* The soft limit of RLIMIT_CPU is the limit itself, and the hard one a
 * second above: the kernel sends SIGXCPU at the soft limit, which the
 * grader reads against its own accounting, and SIGKILL only at the hard
 * one, for a process that ignores SIGXCPU. */
constexpr uint64_t cpu_hard_margin = 1;

/* The share of a CPU limit at which a process that died of SIGXCPU (or of
 * the SIGKILL after it) is taken to have reached it: the kernel compares
 * its precise CPU time with the limit, while the times a parent is told
 * are split from it by sampling, and may fall a little short. */
constexpr double cpu_limit_reached = 0.9;

} // namespace grade

#endif /* TAVEX_GRADE_LIMIT_TABLE_H */
