// nuova_mossa() when the heap is exhausted: a child process whose address
// space is capped a little above what it already uses builds a list until
// an allocation fails.
#include "tavex_moves.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#if defined(__SANITIZE_ADDRESS__)
#define TAVEX_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVEX_UNDER_ASAN 1
#endif
#endif

namespace {

#ifndef TAVEX_UNDER_ASAN
// Bytes of address space this process maps now, from /proc/self/statm.
rlim_t mapped_bytes()
{
    rlim_t pages = 0;
    std::ifstream statm("/proc/self/statm");
    if (!(statm >> pages))
        std::abort();
    return pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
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
#endif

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
