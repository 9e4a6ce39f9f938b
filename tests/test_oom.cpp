// nuova_mossa() when the heap is exhausted: a child process whose address
// space is capped a little above what it already uses builds a list until
// an allocation fails.
#include "tavex_moves.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#define TAVEX_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVEX_UNDER_ASAN 1
#endif
#endif

namespace {

// Bytes of address space this process maps now, from /proc/self/statm.
rlim_t mapped_bytes()
{
    unsigned long pages = 0;
    std::FILE *const f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr || std::fscanf(f, "%lu", &pages) != 1)
        std::abort();
    std::fclose(f);
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

[[noreturn]] void build_until_the_heap_runs_out()
{
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = mapped_bytes() + (16U << 20U);
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        std::abort();
    mossa *head = nullptr;
    for (;;)
        head = nuova_mossa("re", 1, 1, 2, 2, head);
}

TEST(NuovaMossaDeathTest, ExhaustedHeapSaysSoOnStderrAndExitsWithItsOwnStatus)
{
#ifdef TAVEX_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves its shadow memory beyond any address-space cap";
#else
    static_assert(exit_out_of_memory > 6, "the status must not read as a score");
    EXPECT_EXIT(build_until_the_heap_runs_out(), testing::ExitedWithCode(exit_out_of_memory),
                "^tavex: memoria esaurita: impossibile allocare una mossa\n$");
#endif
}

} // namespace
