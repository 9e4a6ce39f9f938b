/*
 * judge_main.cpp - the judge: the program a graded routine is linked into,
 * statically, the judge's objects first.
 *
 * In the sandbox the judge runs under its filter from its first
 * instruction on: the launcher loads it right before the exec
 * (judge_filter.h), so every line of the routine, from the C library's
 * start-up and its constructors to check(), runs under it. The judge's
 * entry in .preinit_array maps its tally (judge_tally_fd) and sets its
 * handler of SIGSEGV. Then main() reads cases from the channel
 * (judge_channel_fd), builds the lists of each as arrays of records, calls
 * the routine's check() on each list and writes back one reply per case:
 * each list's verdict, and the breaches of the contract of tavex.h that its
 * own is_valid_move() saw. It prints nothing and takes no argument.
 *
 * A case of the run's own comes without its moves: its records are already
 * laid out in the run's layout (judge_layout_fd), a sealed memory file
 * that every judge of the run maps privately, the case's pages alone, at
 * layout_base, where its links point. Only the pages a routine writes are
 * copied; whether it wrote its list is seen against the layout itself,
 * read back from the file, which no judge can change.
 *
 * The judge calls nothing by name but check(): its system calls are made
 * with the processor's instruction (judge_sys.h), its memory comes from
 * mmap, and it copies and compares with loops of its own; it is built so
 * that the compiler makes no library call of them either. So no name the
 * routine defines (read, write, malloc, memcpy, ...) changes what the
 * judge does. Every name of the judge but main() and is_valid_move() is
 * internal, so that a routine cannot define one of them.
 *
 * The start also sets an alternate signal stack and the handler of
 * SIGSEGV on it: when the fault lies within the stack's reach (below its
 * top, no further than its RLIMIT_STACK and a margin for one large frame),
 * the stack ran out; the handler notes that in the tally's fault, with
 * how far into the list the routine had gone (the deepest record of the
 * list whose address the stack holds), and the judge dies of SIGSEGV as it
 * would have. A routine that replaces the handler or the stack, or writes
 * over the tally, only loses or forges the words of its own end: the
 * outcome is the signal. A call the filter stops is the launcher's to
 * name and end.
 *
 * Exit status: 0 when the channel ended between two cases; 126 when the
 * channel broke (bytes that are no case, a case cut short, a write that
 * failed, a placed case that the layout does not hold or a layout that
 * cannot be read back); 71 when the memory for a case could not be had.
 * Each of these is also written into the tally's judge_end, which words
 * the routine's own outcome, since a routine can end the judge so too.
 */
#include "channel.h"
#include "judge_sys.h"
#include "move_rule.h"
#include "tavex.h"
#include "wire.h"

#include <elf.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace {

constexpr int exit_channel_broken = 126;
constexpr int exit_out_of_memory = 71;

/* The case being judged, and what is_valid_move() notes of it. The arrays
 * are mapped for capacity moves and reused from case to case, mapped
 * anew when a case has more moves than any before. */
struct judge_state {
    grade::wire_move *sent = nullptr; /* the moves as they came */
    mossa *records = nullptr;         /* the lists of a case that came with its moves */
    std::size_t capacity = 0;
    std::size_t mapped = 0;          /* bytes of the one mapping that holds the two */
    unsigned char *judged = nullptr; /* per record of the case: 1 once judged */
    std::size_t marks = 0;           /* bytes mapped for judged */
    /* The case's records handed to check(): records, or a placed case's. */
    mossa *lists = nullptr;
    /* The run's layout, when handed over: how many records it holds, and
     * the mapping of the placed case being judged and its first record. */
    bool has_layout = false;
    std::uint64_t layout_records = 0;
    void *placed = nullptr;
    std::size_t placed_bytes = 0;
    std::uint64_t placed_first = 0;
    /* The list being judged: its records [first, first + count). */
    std::size_t first = 0;
    std::size_t count = 0;
    std::size_t judged_beyond = 0; /* 1 + the highest index judged in it, 0 for none */
    uint8_t contract = 0;          /* breach bits of the list */
    bool called = false;           /* is_valid_move() was called during the list */
    uint32_t lengths[grade::max_lists];
    unsigned char reply[grade::reply_header_size + 2 * std::size_t{grade::max_lists}];
    grade::judge_tally *tally = nullptr;
};

constinit judge_state state{};

/* Stands in for the tally when none was handed over (a judge run by hand). */
constinit grade::judge_tally spare_tally{};

/* Where the stack lies, found at the start: its top (the end of its
 * highest page, above argv, the environment and the auxiliary vector),
 * how far below it may grow (RLIMIT_STACK) and the page size. */
struct stack_bounds {
    std::uintptr_t top = 0;
    std::uint64_t limit = 0;
    std::uintptr_t page = 4096;
};

constinit stack_bounds stack{};

/* Below the stack's limit, how far a fault still counts as the stack's: a
 * frame larger than what was left. The kernel maps nothing there of its
 * own accord: it keeps at least 128 MiB below the stack's top for the
 * stack. */
constexpr std::uint64_t stack_margin = std::uint64_t{64} << 20;
/* The largest RLIMIT_STACK taken as such; an unlimited stack counts as
 * this much. */
constexpr std::uint64_t stack_limit_cap = std::uint64_t{4} << 30;
constexpr std::size_t alt_stack_size = std::size_t{64} << 10;

/* The kernel's struct sigaction, which is not the C library's. */
struct kernel_sigaction {
    void (*handler)(int, siginfo_t *, void *);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};

/* The kernel's flag for a handler's own return path; a handler must give
 * one on x86-64. */
constexpr unsigned long sa_restorer = 0x04000000;

/* Where a signal handler returns: the rt_sigreturn call, on the frame the
 * kernel left on the stack. */
#if defined(__x86_64__)
[[gnu::naked]] void return_from_handler() { __asm__ volatile("mov $15, %eax\n\tsyscall"); }
#elif defined(__aarch64__)
[[gnu::naked]] void return_from_handler() { __asm__ volatile("mov x8, #139\n\tsvc #0"); }
#endif

/* A signal as a bit of the kernel's mask. This function can't fail. */
constexpr unsigned long signal_bit(const int sig) { return 1UL << (sig - 1); }

/* Ends the judge with status, noting why in the tally. */
[[noreturn]] void end_judge(const grade::judge_end_code why, const int status)
{
    if (state.tally != nullptr)
        state.tally->judge_end = why;
    judge_sys::exit_group(status);
}

/* Reads size bytes from the channel into buf, retrying after partial
 * reads and signals. Returns how many it read: size, or fewer when the
 * channel ended first; -1 when a read failed. */
long read_channel(unsigned char *const buf, const std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        const long r = judge_sys::read(grade::judge_channel_fd, buf + got, size - got);
        if (r > 0)
            got += static_cast<std::size_t>(r);
        else if (r == 0)
            break;
        else if (r != -EINTR)
            return -1;
    }
    return static_cast<long>(got);
}

/* Reads exactly size bytes, or ends the judge: the channel broke. */
void read_whole(unsigned char *const buf, const std::size_t size)
{
    if (read_channel(buf, size) != static_cast<long>(size))
        end_judge(grade::judge_end_channel, exit_channel_broken);
}

/* Writes buf[0, size) whole to the channel, retrying after partial writes
 * and signals; ends the judge when a write fails. */
void write_channel(const unsigned char *const buf, const std::size_t size)
{
    std::size_t put = 0;
    while (put < size) {
        const long w = judge_sys::write(grade::judge_channel_fd, buf + put, size - put);
        if (w > 0)
            put += static_cast<std::size_t>(w);
        else if (w != -EINTR)
            end_judge(grade::judge_end_channel, exit_channel_broken);
    }
}

/* Makes room for the marks of n records, dropping what they held. Ends
 * the judge when it cannot be had. */
void reserve_marks(const std::size_t n)
{
    if (n <= state.marks)
        return;
    if (state.marks != 0)
        (void)judge_sys::munmap(state.judged, state.marks);
    void *const at = judge_sys::mmap(n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1);
    if (judge_sys::failed(reinterpret_cast<long>(at)))
        end_judge(grade::judge_end_memory, exit_out_of_memory);
    state.judged = static_cast<unsigned char *>(at);
    state.marks = n;
}

/* Makes room for n moves sent and their records, dropping what they held:
 * one anonymous mapping, the records first (they need the alignment),
 * then the moves sent; and for their marks. Ends the judge when it cannot
 * be had. */
void reserve_moves(const std::size_t n)
{
    reserve_marks(n);
    if (n <= state.capacity)
        return;
    if (state.mapped != 0)
        (void)judge_sys::munmap(state.records, state.mapped);
    const std::size_t bytes = n * (sizeof(mossa) + sizeof(grade::wire_move));
    void *const at =
        judge_sys::mmap(bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1);
    if (judge_sys::failed(reinterpret_cast<long>(at)))
        end_judge(grade::judge_end_memory, exit_out_of_memory);
    auto *const base = static_cast<unsigned char *>(at);
    state.records = reinterpret_cast<mossa *>(base);
    state.sent = reinterpret_cast<grade::wire_move *>(base + n * sizeof(mossa));
    state.capacity = n;
    state.mapped = bytes;
}

/* Maps the layout's records [first, first + n) privately, their pages
 * alone, where the layout's links point (layout_base + first records);
 * when that place is taken (the routine may have mapped something there),
 * anywhere, with every link moved to the record after it. Sets
 * state.lists. Ends the judge when they cannot be mapped. */
void map_placed(const std::uint64_t first, const std::size_t n)
{
    state.placed_first = first;
    state.lists = nullptr;
    if (n == 0)
        return;
    const std::uint64_t from = first * sizeof(mossa);
    const std::uint64_t low = from & ~std::uint64_t{stack.page - 1};
    const std::uint64_t high =
        (from + n * sizeof(mossa) + stack.page - 1) & ~std::uint64_t{stack.page - 1};
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the layout's links point to this very place
    auto *const wanted = reinterpret_cast<void *>(grade::layout_base + low);
    const auto offset = static_cast<long>(low);
    void *at =
        judge_sys::mmap_at(wanted, high - low, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_FIXED_NOREPLACE, grade::judge_layout_fd, offset);
    const bool moved = at != wanted;
    if (moved) {
        /* A kernel that knows no MAP_FIXED_NOREPLACE takes the place as a
         * hint. */
        if (!judge_sys::failed(reinterpret_cast<long>(at)))
            (void)judge_sys::munmap(at, high - low);
        at = judge_sys::mmap_at(nullptr, high - low, PROT_READ | PROT_WRITE, MAP_PRIVATE,
                                grade::judge_layout_fd, offset);
    }
    if (judge_sys::failed(reinterpret_cast<long>(at)))
        end_judge(grade::judge_end_memory, exit_out_of_memory);
    state.placed = at;
    state.placed_bytes = high - low;
    state.lists = reinterpret_cast<mossa *>(static_cast<unsigned char *>(at) + (from - low));
    if (moved)
        for (std::size_t i = 0; i < n; ++i)
            if (state.lists[i].next != nullptr)
                state.lists[i].next = &state.lists[i + 1];
}

/* Unmaps the placed case's records, if any. This function can't fail. */
void unmap_placed()
{
    if (state.placed != nullptr)
        (void)judge_sys::munmap(state.placed, state.placed_bytes);
    state.placed = nullptr;
    state.placed_bytes = 0;
}

/* Reads the next case: its lengths into state.lengths and its moves into
 * state.sent. Ends the judge with status 0 when the channel ends before
 * a header, and as broken on anything that is no case. */
grade::case_header read_case()
{
    unsigned char bytes[grade::case_header_size];
    const long got = read_channel(bytes, sizeof bytes);
    if (got == 0)
        judge_sys::exit_group(0);
    grade::case_header header{};
    if (got != static_cast<long>(sizeof bytes) || !grade::decode_case_header(bytes, &header))
        end_judge(grade::judge_end_channel, exit_channel_broken);
    read_whole(reinterpret_cast<unsigned char *>(state.lengths),
               std::size_t{header.lists} * sizeof state.lengths[0]);
    uint64_t total = 0;
    for (uint32_t i = 0; i < header.lists; ++i) {
        unsigned char *const at = reinterpret_cast<unsigned char *>(&state.lengths[i]);
        state.lengths[i] = grade::get_u32(at); /* little-endian on the channel */
        total += state.lengths[i];
    }
    if (total != header.moves)
        end_judge(grade::judge_end_channel, exit_channel_broken);
    if (header.placed != 0) {
        const std::uint64_t first = header.placed - 1;
        if (!state.has_layout || first > state.layout_records ||
            header.moves > state.layout_records - first)
            end_judge(grade::judge_end_channel, exit_channel_broken);
        reserve_marks(header.moves);
        map_placed(first, header.moves);
        return header;
    }
    reserve_moves(header.moves);
    read_whole(reinterpret_cast<unsigned char *>(state.sent),
               std::size_t{header.moves} * sizeof(grade::wire_move));
    return header;
}

/* Builds every list of the case: record i holds move i, linked to record
 * i + 1 within its list, the last record of a list linked to null. This
 * function can't fail. */
void build_lists(const uint32_t lists)
{
    std::size_t at = 0;
    for (uint32_t l = 0; l < lists; ++l) {
        const std::size_t end = at + state.lengths[l];
        for (std::size_t i = at; i < end; ++i) {
            mossa &r = state.records[i];
            unsigned char *const bytes = reinterpret_cast<unsigned char *>(&r);
            for (std::size_t b = 0; b < sizeof r; ++b) /* the padding too */
                bytes[b] = 0;
            grade::store_wire(&r, state.sent[i]);
            r.next = i + 1 < end ? &state.records[i + 1] : nullptr;
        }
        at = end;
    }
    state.lists = state.records;
}

/* Notes that m was judged, when it is a record of the list being judged:
 * a record judged again, or judged for the first time after one that
 * follows it. A pointer anywhere else is not noted. This function can't
 * fail. */
void note_judged(const mossa *const m)
{
    state.called = true;
    const auto at = reinterpret_cast<std::uintptr_t>(m);
    const auto base = reinterpret_cast<std::uintptr_t>(state.lists + state.first);
    if (at < base || at - base >= state.count * sizeof(mossa) || (at - base) % sizeof(mossa) != 0)
        return;
    const std::size_t i = (at - base) / sizeof(mossa);
    unsigned char &mark = state.judged[state.first + i];
    if (mark != 0)
        state.contract |= grade::repeated_records_bit;
    else if (state.judged_beyond > i + 1)
        state.contract |= grade::out_of_order_bit;
    mark = 1;
    if (state.judged_beyond < i + 1)
        state.judged_beyond = i + 1;
}

/* Whether the record r holds the move it was handed, original, and its
 * link is next. This function can't fail. */
bool record_intact(const mossa &r, const grade::wire_move &original, const mossa *const next)
{
    return grade::same_move(grade::wire_of(r), original) && r.next == next;
}

/* Reads size bytes of the layout from offset on into buf, at that offset
 * (every judge of the run shares the file's own); ends the judge as broken
 * when they cannot be read (the routine closed it). */
void read_layout(unsigned char *const buf, const std::size_t size, const std::uint64_t offset)
{
    std::size_t got = 0;
    while (got < size) {
        const long r = judge_sys::pread(grade::judge_layout_fd, buf + got, size - got,
                                        static_cast<long>(offset + got));
        if (r > 0)
            got += static_cast<std::size_t>(r);
        else if (r != -EINTR)
            end_judge(grade::judge_end_channel, exit_channel_broken);
    }
}

/* For a placed case of lists lists and moves moves, once every list of it
 * is judged: marks wrote_list in the reply's flags of each list that is
 * not as the layout holds it, each record's move and link, the layout read
 * back a chunk at a time. A case of many short lists so costs a few reads,
 * not one a list. This function can't fail but as read_layout() does. */
void mark_placed_writes(const uint32_t lists, const std::size_t moves)
{
    static mossa chunk[2048];
    std::size_t chunk_first = 0; /* the case's record of chunk[0] */
    std::size_t chunk_size = 0;
    std::size_t at = 0;
    for (uint32_t l = 0; l < lists; ++l) {
        const std::size_t end = at + state.lengths[l];
        bool intact = true;
        for (std::size_t i = at; i < end; ++i) {
            if (i >= chunk_first + chunk_size) {
                chunk_first = i;
                const std::size_t left = moves - i;
                chunk_size = left < 2048 ? left : 2048;
                read_layout(reinterpret_cast<unsigned char *>(chunk), chunk_size * sizeof(mossa),
                            (state.placed_first + i) * sizeof(mossa));
            }
            const mossa *const next = i + 1 < end ? &state.lists[i + 1] : nullptr;
            intact = record_intact(state.lists[i], grade::wire_of(chunk[i - chunk_first]), next) &&
                     intact;
        }
        if (!intact)
            state.reply[grade::reply_header_size + 2 * std::size_t{l} + 1] |= grade::wrote_list_bit;
        at = end;
    }
}

/* The flags of the list just judged: the breaches noted during check(),
 * the records never judged or changed (for a placed case, changes are
 * marked once the whole case is judged), and whether is_valid_move() was
 * called. This function can't fail. */
uint8_t list_flags()
{
    uint8_t bits = state.contract;
    const std::size_t end = state.first + state.count;
    bool intact = true;
    for (std::size_t i = state.first; i < end; ++i) {
        if (state.judged[i] == 0)
            bits |= grade::skipped_records_bit;
        const mossa *const next = i + 1 < end ? &state.lists[i + 1] : nullptr;
        if (state.placed == nullptr)
            intact = record_intact(state.lists[i], state.sent[i], next) && intact;
    }
    if (!intact)
        bits |= grade::wrote_list_bit;
    return static_cast<uint8_t>(bits | (state.called ? grade::called_rule_flag : 0));
}

/* Judges list l of the case, which starts at record first: notes it in
 * the tally, calls check() and keeps its verdict and flags in the reply.
 * This function can't fail. */
void judge_list(const uint32_t l, const std::size_t first)
{
    state.first = first;
    state.count = state.lengths[l];
    for (std::size_t i = first; i < first + state.count; ++i)
        state.judged[i] = 0;
    state.judged_beyond = 0;
    state.contract = 0;
    state.called = false;
    state.tally->progress = l;
    const uint8_t verdict = check(state.count > 0 ? &state.lists[first] : nullptr);
    state.tally->verdicts[l] = verdict;
    unsigned char *const out = state.reply + grade::reply_header_size + 2 * std::size_t{l};
    out[0] = verdict;
    out[1] = list_flags();
}

/* 1 + the position in the list being judged of its deepest record whose
 * address is one of the words [from, from + words) of the stack, 0 for
 * none. The memory must be mapped. This function can't fail. */
std::uint32_t deepest_record(const std::uintptr_t *const from, const std::size_t words)
{
    const auto base = reinterpret_cast<std::uintptr_t>(state.lists + state.first);
    const std::uintptr_t span = state.count * sizeof(mossa);
    std::uint32_t deepest = 0;
    for (std::size_t i = 0; i < words; ++i) {
        const std::uintptr_t off = from[i] - base;
        if (off < span && off % sizeof(mossa) == 0 && off / sizeof(mossa) + 1 > deepest)
            deepest = static_cast<std::uint32_t>(off / sizeof(mossa) + 1);
    }
    return deepest;
}

/* The handler of SIGSEGV, on the alternate stack, reset to the default
 * action as it starts: a fault within the stack's reach, at no mapping, is
 * the stack run out, noted in the tally with how far into the list the
 * routine had gone (scanning the stack's pages that are mapped, above the
 * fault). Then the judge dies of SIGSEGV: returning from a fault makes it
 * again, now at the default action; a SIGSEGV that was sent is sent again.
 * A tally or a stack that the routine has broken ends it sooner, of the
 * same signal. */
void on_segv(const int sig, siginfo_t *const info, void *const context)
{
    (void)context;
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (sig == SIGSEGV && info->si_code == SEGV_MAPERR && at < stack.top &&
        stack.top - at <= stack.limit + stack_margin) {
        grade::judge_fault &f = state.tally->fault;
        f.kind = grade::judge_fault_stack;
        f.move = 0;
        f.stack_bytes = stack.top - at;
        /* The page above the fault's, then up to the first that is mapped:
         * from there the stack is mapped up to its top. */
        std::uintptr_t from = (at & ~(stack.page - 1)) + stack.page;
        auto *page = static_cast<unsigned char *>(info->si_addr) + (from - at);
        while (from < stack.top && judge_sys::madvise(page, stack.page, MADV_NORMAL) != 0) {
            from += stack.page;
            page += stack.page;
        }
        if (from < stack.top)
            f.move = deepest_record(reinterpret_cast<const std::uintptr_t *>(page),
                                    (stack.top - from) / sizeof(std::uintptr_t));
    }
    if (info->si_code != SEGV_MAPERR && info->si_code != SEGV_ACCERR)
        (void)judge_sys::tgkill(judge_sys::getpid(), judge_sys::gettid(), SIGSEGV);
}

/* Finds the stack's top and its limit, from the words the kernel put at
 * the top of the stack (argv, the environment, the auxiliary vector and
 * the strings they point to) and from RLIMIT_STACK. This function can't
 * fail: what it cannot find stays 0, and then no fault counts as the
 * stack's. */
void find_stack(char **const argv, char **const envp)
{
    std::uintptr_t highest = reinterpret_cast<std::uintptr_t>(argv);
    const auto note = [&highest](const std::uintptr_t at) {
        if (at > highest)
            highest = at;
    };
    for (char **a = argv; a != nullptr && *a != nullptr; ++a)
        note(reinterpret_cast<std::uintptr_t>(*a));
    char **e = envp;
    for (; e != nullptr && *e != nullptr; ++e)
        note(reinterpret_cast<std::uintptr_t>(*e));
    if (e != nullptr)
        for (const auto *aux = reinterpret_cast<const Elf64_auxv_t *>(e + 1);
             aux->a_type != AT_NULL; ++aux) {
            if (aux->a_type == AT_EXECFN || aux->a_type == AT_RANDOM)
                note(aux->a_un.a_val);
            else if (aux->a_type == AT_PAGESZ && aux->a_un.a_val != 0)
                stack.page = aux->a_un.a_val;
        }
    /* The end of the page that holds the highest of them: the stack's top,
     * or a page below it. */
    stack.top = (highest & ~(stack.page - 1)) + stack.page;
    struct {
        std::uint64_t cur;
        std::uint64_t max;
    } limit{};
    if (judge_sys::prlimit(RLIMIT_STACK, &limit) == 0)
        stack.limit = limit.cur < stack_limit_cap ? limit.cur : stack_limit_cap;
}

/* Sets the alternate signal stack and the judge's handler of SIGSEGV.
 * A handler that cannot be had is not set, and its signal ends the judge
 * unnoted. This function can't fail. */
void set_handlers()
{
    void *const alt =
        judge_sys::mmap(alt_stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1);
    if (judge_sys::failed(reinterpret_cast<long>(alt)))
        return;
    const stack_t alt_stack{alt, 0, alt_stack_size};
    if (judge_sys::sigaltstack(&alt_stack) != 0)
        return;
    const unsigned long flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND | sa_restorer;
    const kernel_sigaction segv{on_segv, flags | SA_NODEFER, return_from_handler,
                                ~signal_bit(SIGSEGV)};
    (void)judge_sys::rt_sigaction(SIGSEGV, &segv, nullptr);
}

/* The judge's start, run by the C library before any initializer of the
 * program: maps the tally, finds the stack and the layout, and sets the
 * handler of SIGSEGV. This function can't fail: what it cannot have (a
 * tally, a handler) leaves the words of an end unnoted. */
void start_judge(const int argc, char **const argv, char **const envp)
{
    (void)argc;
    void *const tally = judge_sys::mmap(sizeof(grade::judge_tally), PROT_READ | PROT_WRITE,
                                        MAP_SHARED, grade::judge_tally_fd);
    (void)judge_sys::close(grade::judge_tally_fd);
    state.tally = judge_sys::failed(reinterpret_cast<long>(tally))
                      ? &spare_tally
                      : static_cast<grade::judge_tally *>(tally);
    find_stack(argv, envp);
    /* The layout stays open, to be mapped a case at a time and read back. */
    const long layout_end = judge_sys::lseek(grade::judge_layout_fd, 0, SEEK_END);
    state.has_layout = layout_end >= 0;
    state.layout_records =
        state.has_layout ? static_cast<std::uint64_t>(layout_end) / sizeof(mossa) : 0;
    set_handlers();
}

/* The judge's entry among the functions the C library runs at start-up,
 * before every constructor; the judge's objects come first in the link,
 * so it is the first of them. */
using start_entry = void (*)(int, char **, char **);
[[gnu::section(".preinit_array"), gnu::used]] constinit const start_entry judge_start_entry =
    start_judge;

} // namespace

/* The judge's rule for one move, the driver's own (move_verdict()), with
 * a note of which record of the list was judged. m is never null. */
uint8_t is_valid_move(const mossa *const m)
{
    note_judged(m);
    return move_verdict(m);
}

/* Judges case after case until the channel ends; see the exit statuses
 * above. */
int main()
{
    if (state.tally == nullptr)
        state.tally = &spare_tally;
    for (;;) {
        const grade::case_header header = read_case();
        if (header.placed == 0)
            build_lists(header.lists);
        state.tally->case_index = header.index;
        std::size_t first = 0;
        for (uint32_t l = 0; l < header.lists; ++l) {
            judge_list(l, first);
            first += state.lengths[l];
        }
        state.tally->progress = header.lists;
        if (state.placed != nullptr)
            mark_placed_writes(header.lists, header.moves);
        unmap_placed();
        grade::encode_reply_header(header, state.reply);
        write_channel(state.reply, grade::reply_size(header.lists));
    }
}
