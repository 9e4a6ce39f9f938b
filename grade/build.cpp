/*
 * build.cpp - compiling a submission's sources and linking its routine
 * with the judge, each tool call contained like a judge.
 */
#include "build.h"

#include "build_log.h"
#include "file_write.h"
#include "language.h"

#include <fcntl.h>
#include <gelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

namespace grade {

namespace {

/* A note of the grader's own in a compiler's log: "[words]" on a line of
 * its own. Allocation failure throws std::bad_alloc. */
std::string log_note(const std::string &words)
{
    std::string note = "[";
    note += words;
    note += "]\n";
    return note;
}

namespace fs = std::filesystem;

/* Writes bytes into a new file at path, which must not exist (nor be a
 * link). Returns "" or why it could not. */
std::string write_new_file(const std::string &path, const std::string &bytes)
{
    return write_file_at(AT_FDCWD, path.c_str(), bytes, O_EXCL, 0600);
}

/* The start of a compiler's message line that names a place: "FILE:LINE:"
 * or "FILE: In function", after "In file included from " or the spaces of
 * "                 from ". Returns the span of FILE in line, or an
 * empty span. This function can't fail. */
std::pair<std::size_t, std::size_t> place_in(const std::string_view line)
{
    std::size_t start = 0;
    for (const std::string_view lead :
         {std::string_view("In file included from "), std::string_view("                 from ")})
        if (line.substr(0, lead.size()) == lead)
            start = lead.size();
    const std::size_t colon = line.find(':', start);
    if (colon == std::string_view::npos || colon == start || colon + 1 >= line.size())
        return {0, 0};
    const char next = line[colon + 1];
    const bool names_place = (next >= '0' && next <= '9') || line.substr(colon + 1, 4) == " In ";
    return names_place ? std::pair{start, colon - start}
                       : std::pair{std::size_t{0}, std::size_t{0}};
}

/* The compiler's messages with every place they name in a file that is not
 * one of the system's (under /usr) or of the submission's headers (known)
 * named as the routine's own: those are the only other files of the
 * build, and a #line directive can make it name any file, another
 * student's among them. This function
 * can't fail but for memory. */
std::string own_locations(const std::string &log, const std::string &source,
                          const std::vector<std::string> &known)
{
    std::string out;
    out.reserve(log.size());
    std::size_t at = 0;
    while (at < log.size()) {
        const std::size_t end = std::min(log.find('\n', at), log.size());
        const std::string_view line(log.data() + at, end - at);
        const auto [start, length] = place_in(line);
        const std::string_view file = line.substr(start, length);
        const bool is_known = std::find(known.begin(), known.end(), file) != known.end();
        if (length > 0 && file != source && !is_known && file.substr(0, 5) != "/usr/" &&
            file != "judge") {
            out.append(line.substr(0, start));
            out.append(source);
            out.append(line.substr(start + length));
        } else {
            out.append(line);
        }
        if (end < log.size())
            out += '\n';
        at = end + 1;
    }
    return out;
}

/* text cut to at most cap bytes. This function can't fail. */
std::string capped(std::string text, const std::size_t cap)
{
    if (text.size() > cap)
        text.resize(cap);
    return text;
}

/* The compiler's command line that compiles the source to an object, in
 * its language's standard at -O2, with tavex.h on the include path. */
std::vector<std::string> compile_command(const toolchain &tools, const language lang,
                                         const std::string &source, const std::string &object)
{
    const bool cxx = lang == language::cxx;
    return {cxx ? tools.cxx : tools.cc,
            cxx ? "-std=c++20" : "-std=c11",
            "-O2",
            "-pipe",
            "-fdiagnostics-color=never",
            "-I" + tools.data_dir + "/include",
            "-c",
            "-o",
            object,
            source};
}

/* The command line that links the routine's object statically with the
 * whole judge library, which comes first: a routine that defines
 * is_valid_move() fails to link instead of replacing the judge's, and the
 * judge's entry is the first that the C library runs at start-up. A static
 * judge needs no dynamic loader, and so no file, before its filter is in
 * force. The judge's objects need no library of their own. Nothing is
 * built for link-time optimisation, so the linker loads no plugin to look
 * for it in each of the C library's members.
 *
 * With the start object, the compiler's start files and libraries are
 * named here, in the order its own static link gives them, the start
 * files' beginnings and the C library's members they need being that one
 * object: the link then reads only what the routine itself needs of the
 * libraries. */
std::vector<std::string> link_command(const toolchain &tools, const language lang,
                                      const std::string &object, const std::string &judge)
{
    const bool cxx = lang == language::cxx;
    const std::string lib = tools.data_dir + "/lib/";
    /* gold makes of such an object a program that crashes at its start
     * (gold 1.16, binutils 2.40); the GNU linker makes it right, and in
     * about half the time gold takes without the object. */
    std::vector<std::string> argv{cxx ? tools.cxx : tools.cc, "-static",
                                  tools.start_object ? "-fuse-ld=bfd" : "-fuse-ld=gold"};
    /* clang has no linker plugin to leave out, and warns of the flag. */
    if (argv.front().find("clang") == std::string::npos)
        argv.emplace_back("-fno-use-linker-plugin");
    argv.insert(argv.end(), {"-o", judge});
    if (tools.start_object)
        argv.insert(argv.end(), {"-nostdlib", lib + "libtavex_start.o"});
    argv.insert(argv.end(), {"-Wl,--whole-archive", lib + "libtavex_judge.a",
                             "-Wl,--no-whole-archive", object});
    if (!tools.start_object) {
        if (!cxx)
            argv.emplace_back("-lm");
        return argv;
    }
    if (cxx)
        argv.emplace_back("-lstdc++");
    argv.insert(argv.end(), {"-lm", "-Wl,--start-group", "-lgcc", "-lgcc_eh", "-lc",
                             "-Wl,--end-group", lib + "crtend.o", lib + "crtn.o"});
    return argv;
}

/* What came of one tool of a build: its messages and how it ended. */
struct tool_run {
    bool started = false;
    exit_status status;
    collected output;
    bool over_cpu = false;
    std::string error; /* why it could not be started */
};

/* Where a tool of the build runs: its launch in a scratch directory,
 * with the data directory and the build's limits, and the paths as the
 * tool sees them (the sandbox's fixed ones, or the host's without it). */
struct tool_place {
    launch l;
    toolchain seen;      /* the tools, the data directory as the tool sees it */
    std::string scratch; /* the scratch directory as the tool sees it */
    std::string at(const std::string &host) const { return place_inside(l, host); }
};

/* The place of a tool run in the host's directory scratch. This function
 * can't fail but for memory. */
tool_place place_for(const std::string &scratch, const toolchain &tools,
                     const build_settings &settings)
{
    tool_place p;
    p.l.mode = settings.mode;
    p.l.exec_helper = exec_helper_path(tools);
    p.l.scratch = scratch;
    p.l.data_dir = tools.data_dir;
    p.l.limits = settings.limits;
    p.seen = tools;
    p.seen.data_dir = p.at(tools.data_dir);
    p.scratch = p.at(scratch);
    p.l.env = {"PATH=/usr/bin:/bin", "LC_ALL=C", "TMPDIR=" + p.scratch};
    return p;
}

/* The words that make the compiler embed the paths of its files (in
 * __FILE__, __builtin_FILE(), debug information) as the sandbox's fixed
 * ones, for a build without a sandbox, whose paths are the host's (its
 * messages name those, as ever, and are rewritten); none in the sandbox,
 * or for a path the option could not carry. This function can't fail but
 * for memory. */
std::vector<std::string> file_prefix_maps(const tool_place &p)
{
    std::vector<std::string> words;
    for (const auto &[seen, fixed] :
         {std::pair<std::string, const char *>{p.seen.data_dir, data_inside},
          std::pair<std::string, const char *>{p.scratch, scratch_inside}})
        if (seen != fixed && seen.find('=') == std::string::npos)
            words.push_back("-ffile-prefix-map=" + seen + "=" + fixed);
    return words;
}

/* Runs argv contained at its place, and collects its messages. This
 * function can't fail but for memory: a tool that cannot start is a
 * result. */
tool_run run_tool(const std::vector<std::string> &argv, const tool_place &place,
                  const build_settings &settings)
{
    tool_run run;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        run.error = fill(tr("cannot make a pipe for the compiler: {}"),
                         {std::system_category().message(errno)});
        return run;
    }
    launch l = place.l;
    l.argv = argv;
    l.output_fd = pipe_fds[1];
    contained c;
    std::string error;
    run.started = start_contained(l, &c, &error);
    close(pipe_fds[1]);
    if (!run.started) {
        close(pipe_fds[0]);
        run.error = fill(tr("cannot start the compiler: {}"), {error});
        return run;
    }
    const auto wall = static_cast<double>(settings.limits[wall_seconds]);
    run.output = collect_output(c, pipe_fds[0], settings.log_cap, wall);
    run.status = reap_contained(c);
    close(pipe_fds[0]);
    /* A compiler process over its CPU time gets SIGXCPU: the build's CPU
     * time, as the launcher counted it, says so, whatever the compiler
     * driver made of it. */
    const auto cpu_limit = static_cast<double>(settings.limits[cpu_seconds]);
    run.over_cpu = run.status.known && run.status.cpu_seconds >= cpu_limit_reached * cpu_limit;
    return run;
}

/* Whether a tool's run says more of this machine now than of what it
 * built: it did not start, was stopped by the wall-clock precaution, or
 * died of a signal. This function can't fail. */
bool transient_run(const tool_run &run)
{
    return !run.started || run.output.late || !run.status.known || run.status.signaled ||
           run.status.start_errno != 0;
}

/* The outcome of a tool's run and its log for a student: the scratch
 * paths named as the files they stand for (renames: {scratch path as the
 * tool saw it, shown name}), every other place named as the source,
 * capped, with what ended it. made is the host path of the file the tool
 * was to make. */
std::pair<build_outcome, std::string>
tool_result(tool_run run, const std::string &source,
            const std::vector<std::pair<std::string, std::string>> &renames,
            const std::string &made, const tool_place &place, const build_settings &settings)
{
    if (!run.started)
        return {build_outcome::failed, run.error};
    std::string log = std::move(run.output.text);
    std::vector<std::string> known;
    for (const auto &[from, to] : renames) {
        log = replace_all(std::move(log), from, to);
        known.push_back(to);
    }
    log = own_locations(log, source, known);
    log = without_machine_paths(std::move(log), {source, place.seen.data_dir, place.scratch});
    bool cut = run.output.cut || log.size() > settings.log_cap;
    log = capped(std::move(log), settings.log_cap);
    if (cut) {
        log += '\n';
        log += log_note(
            fill(tr("compiler output cut at {} bytes"), {std::to_string(settings.log_cap)}));
    }
    const exit_status &status = run.status;
    std::error_code ec;
    if (run.output.late || run.over_cpu) {
        const auto wall = static_cast<double>(settings.limits[wall_seconds]);
        const auto cpu_limit = static_cast<double>(settings.limits[cpu_seconds]);
        log += log_note(
            run.output.late
                ? fill(tr("build stopped after {} of wall-clock time"), {seconds_text(wall)})
                : fill(tr("build over its CPU time of {}"), {seconds_text(cpu_limit)}));
        return {build_outcome::timed_out, log};
    }
    if (status.known && !status.signaled && status.code == 0 && status.start_errno == 0 &&
        fs::is_regular_file(made, ec))
        return {build_outcome::ok, log};
    if (status.start_errno != 0)
        log += log_note(fill(tr("the compiler could not be started: {}"),
                             {std::system_category().message(status.start_errno)}));
    else if (status.signaled)
        log += log_note(fill(tr("the compiler died of signal {}"), {std::to_string(status.code)}));
    return {build_outcome::failed, log};
}

/* Whether a symbol's name is a function named check: C's check, and C++'s
 * check() of any signature in the global or an unnamed namespace. This
 * function can't fail. */
bool names_check(const std::string_view name)
{
    return name == "check" || name.substr(0, 8) == "_Z5check" ||
           name.substr(0, 24) == "_ZN12_GLOBAL__N_15checkE";
}

/* Whether name is one of names, which is sorted. This function can't
 * fail. */
bool among(const std::vector<std::string> &names, const std::string_view name)
{
    const auto at = std::lower_bound(names.begin(), names.end(), name);
    return at != names.end() && *at == name;
}

/* Notes in *o why the object cannot be linked, unless an earlier reason
 * stands. This function can't fail but for memory. */
void refuse(object_build *const o, std::string words)
{
    if (o->refused.empty())
        o->refused = std::move(words);
}

/* Notes in *o whether the symbol table scn (its header sh) of elf
 * defines check() or main(), and refuses an object that has an indirect
 * function (its resolver would run in the C library's start-up) or
 * defines a name of the start-up itself (startup, sorted). */
void scan_symbols(Elf *const elf, Elf_Scn *const scn, const GElf_Shdr &sh,
                  const std::vector<std::string> &startup, object_build *o)
{
    Elf_Data *const data = elf_getdata(scn, nullptr);
    const std::size_t count = sh.sh_size / sh.sh_entsize;
    for (std::size_t i = 0; data != nullptr && i < count; ++i) {
        GElf_Sym sym{};
        if (gelf_getsym(data, static_cast<int>(i), &sym) == nullptr)
            return;
        const int type = GELF_ST_TYPE(sym.st_info);
        const char *const name = elf_strptr(elf, sh.sh_link, sym.st_name);
        if (name == nullptr)
            continue;
        if (type == STT_GNU_IFUNC)
            refuse(o, fill(tr("{} is an indirect function (ifunc), which the judge does not run: "
                              "define it as a plain function"),
                           {name}));
        const bool global = GELF_ST_BIND(sym.st_info) != STB_LOCAL;
        if (sym.st_shndx != SHN_UNDEF && global && among(startup, name))
            refuse(o, fill(tr("{} is a name of the C library's start-up, which a routine may not "
                              "define: rename it"),
                           {name}));
        if (sym.st_shndx == SHN_UNDEF ||
            (type != STT_FUNC && type != STT_GNU_IFUNC && type != STT_NOTYPE))
            continue;
        const bool is_check = names_check(name);
        o->defines_check = o->defines_check || is_check;
        const bool callable = std::string_view(name) == "check" && global;
        if (is_check && !callable && o->other_checks.size() < 8)
            o->other_checks.emplace_back(name);
        o->defines_main = o->defines_main || (std::string_view(name) == "main" && global);
    }
}

/* The relocation that runs an indirect function's resolver at start-up. */
#if defined(__aarch64__)
constexpr unsigned irelative = R_AARCH64_IRELATIVE;
#else
constexpr unsigned irelative = R_X86_64_IRELATIVE;
#endif

/* Refuses in *o an object whose relocation section scn (its header sh)
 * asks for an indirect function's resolver to run at start-up. */
void scan_relocations(Elf_Scn *const scn, const GElf_Shdr &sh, object_build *o)
{
    Elf_Data *const data = elf_getdata(scn, nullptr);
    const std::size_t count = sh.sh_size / sh.sh_entsize;
    for (std::size_t i = 0; data != nullptr && i < count; ++i) {
        GElf_Rela rela{};
        GElf_Rel rel{};
        const bool read = sh.sh_type == SHT_RELA
                              ? gelf_getrela(data, static_cast<int>(i), &rela) != nullptr
                              : gelf_getrel(data, static_cast<int>(i), &rel) != nullptr;
        if (!read)
            return;
        const GElf_Xword info = sh.sh_type == SHT_RELA ? rela.r_info : rel.r_info;
        if (GELF_R_TYPE(info) == irelative) {
            refuse(o, tr("the object asks for a function to run at the program's start-up "
                         "(an IRELATIVE relocation), which the judge does not do"));
            return;
        }
    }
}

/* Reads the symbols that the object at path defines into *o, and what
 * makes it refused (startup: the start-up's names, sorted). The object
 * was made from the routine's text, which can shape its symbol table at
 * will: libelf reads it, bounded by the file's size. Returns "" or why it
 * could not be read. */
std::string read_symbols(const std::string &path, const std::vector<std::string> &startup,
                         object_build *o)
{
    if (elf_version(EV_CURRENT) == EV_NONE)
        return tr("libelf is out of date");
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::system_category().message(errno);
    Elf *const elf = elf_begin(fd, ELF_C_READ, nullptr);
    const bool is_elf = elf != nullptr && elf_kind(elf) == ELF_K_ELF;
    for (Elf_Scn *scn = nullptr; is_elf && (scn = elf_nextscn(elf, scn)) != nullptr;) {
        GElf_Shdr sh{};
        if (gelf_getshdr(scn, &sh) == nullptr || sh.sh_entsize == 0)
            continue;
        if (sh.sh_type == SHT_SYMTAB)
            scan_symbols(elf, scn, sh, startup, o);
        else if (sh.sh_type == SHT_RELA || sh.sh_type == SHT_REL)
            scan_relocations(scn, sh, o);
    }
    if (elf != nullptr)
        elf_end(elf);
    close(fd);
    return is_elf ? "" : tr("not an object file");
}

/* Writes the source's bytes at copy and each header into dir, and gives
 * in *renames each file written and the name it is shown by. Returns "" or
 * why a file could not be written. This function can't fail but for
 * memory. */
std::string write_sources(const std::string &source, const std::string &bytes,
                          const std::string &copy, const std::vector<header_file> &headers,
                          const std::string &dir,
                          std::vector<std::pair<std::string, std::string>> *const renames)
{
    if (const std::string why = write_new_file(copy, bytes); !why.empty())
        return fill(tr("cannot copy {} to build it: {}"), {source, why});
    renames->emplace_back(copy, source);
    for (const header_file &h : headers) {
        const std::string at = dir + "/" + h.name;
        if (const std::string why = write_new_file(at, h.bytes); !why.empty())
            return fill(tr("cannot copy {} to build it: {}"), {h.shown, why});
        renames->emplace_back(at, h.shown);
    }
    return "";
}

/* renames, {host path, shown name}, with each path as the tool at place
 * sees it. This function can't fail but for memory. */
std::vector<std::pair<std::string, std::string>>
seen_renames(const tool_place &place, std::vector<std::pair<std::string, std::string>> renames)
{
    for (auto &[path, shown] : renames)
        path = place.at(path);
    return renames;
}

} // namespace

bool start_object_current(const std::string &data_dir)
{
    std::error_code ec;
    for (const char *const name : {"libtavex_start.o", "crtend.o", "crtn.o"})
        if (!fs::is_regular_file(data_dir + "/lib/" + name, ec))
            return false;
    std::ifstream in(data_dir + "/lib/libtavex_start.stamp");
    const std::string stamp{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in || stamp.empty())
        return false;
    std::size_t at = 0;
    while (at < stamp.size()) {
        const std::size_t end = std::min(stamp.find('\n', at), stamp.size());
        const std::string_view line(stamp.data() + at, end - at);
        at = end + 1;
        const std::size_t tab1 = line.find('\t');
        const std::size_t tab2 = line.find('\t', tab1 + 1);
        if (tab1 == std::string_view::npos || tab2 == std::string_view::npos)
            return false;
        struct stat st {};
        const std::string path(line.substr(0, tab1));
        if (stat(path.c_str(), &st) != 0 ||
            line.substr(tab1 + 1, tab2 - tab1 - 1) != std::to_string(st.st_size) ||
            line.substr(tab2 + 1) != std::to_string(st.st_mtim.tv_sec))
            return false;
    }
    return true;
}

std::vector<std::string> startup_names(const std::string &data_dir, const bool start_object)
{
    std::vector<std::string> names = {"_start",
                                      "__libc_start_main",
                                      "__libc_start_call_main",
                                      "__libc_setup_tls",
                                      "__libc_init_first",
                                      "_dl_relocate_static_pie",
                                      "_init",
                                      "_fini"};
    const std::string path = data_dir + "/lib/libtavex_start.o";
    const int fd = start_object && elf_version(EV_CURRENT) != EV_NONE
                       ? open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)
                       : -1;
    Elf *const elf = fd >= 0 ? elf_begin(fd, ELF_C_READ, nullptr) : nullptr;
    for (Elf_Scn *scn = nullptr; elf != nullptr && (scn = elf_nextscn(elf, scn)) != nullptr;) {
        GElf_Shdr sh{};
        if (gelf_getshdr(scn, &sh) == nullptr || sh.sh_type != SHT_SYMTAB || sh.sh_entsize == 0)
            continue;
        Elf_Data *const data = elf_getdata(scn, nullptr);
        const std::size_t count = sh.sh_size / sh.sh_entsize;
        for (std::size_t i = 0; data != nullptr && i < count; ++i) {
            GElf_Sym sym{};
            if (gelf_getsym(data, static_cast<int>(i), &sym) == nullptr)
                break;
            const char *const name = elf_strptr(elf, sh.sh_link, sym.st_name);
            if (name != nullptr && name[0] == '_' && sym.st_shndx != SHN_UNDEF &&
                GELF_ST_BIND(sym.st_info) != STB_LOCAL)
                names.emplace_back(name);
        }
    }
    if (elf != nullptr)
        elf_end(elf);
    if (fd >= 0)
        close(fd);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::string exec_helper_path(const toolchain &tools)
{
    return tools.data_dir + "/libexec/tavex-grade-exec";
}

object_build compile_source(const std::string &source, const std::string &bytes,
                            const language lang, const std::vector<header_file> &headers,
                            const std::string &dir, const toolchain &tools,
                            const build_settings &settings)
{
    object_build result;
    const std::string copy = dir + (lang == language::cxx ? "/routine.cpp" : "/routine.c");
    const std::string object = dir + "/routine.o";
    std::vector<std::pair<std::string, std::string>> renames;
    if (result.log = write_sources(source, bytes, copy, headers, dir, &renames);
        !result.log.empty()) {
        result.transient = true;
        return result;
    }
    const tool_place place = place_for(dir, tools, settings);
    std::vector<std::string> argv =
        compile_command(place.seen, lang, place.at(copy), place.at(object));
    const std::vector<std::string> maps = file_prefix_maps(place);
    argv.insert(argv.begin() + 1, maps.begin(), maps.end());
    tool_run run = run_tool(argv, place, settings);
    result.transient = transient_run(run);
    std::tie(result.outcome, result.log) =
        tool_result(std::move(run), source, seen_renames(place, renames), object, place, settings);
    if (result.outcome != build_outcome::ok) {
        result.message = first_diagnostic(result.log);
        return result;
    }
    if (const std::string why = read_symbols(object, tools.startup_names, &result); !why.empty()) {
        result.outcome = build_outcome::failed;
        result.log += log_note(fill(tr("the object of {} cannot be read: {}"), {source, why}));
        return result;
    }
    result.object = object;
    return result;
}

std::string build_recipe(const toolchain &tools)
{
    std::string recipe;
    const auto add = [&recipe](const std::vector<std::string> &argv) {
        for (const std::string &word : argv)
            recipe += word + "\n";
        recipe += "\n";
    };
    /* As the sandbox runs them, its data directory at its fixed place;
     * without one, the host's paths stand and the compiler embeds them as
     * these (file_prefix_maps). */
    toolchain seen = tools;
    seen.data_dir = data_inside;
    for (const language lang : {language::c, language::cxx}) {
        add(compile_command(seen, lang, "SOURCE", "OBJECT"));
        add(link_command(seen, lang, "OBJECT", "JUDGE"));
    }
    add({"/usr/bin/objcopy", "--redefine-sym", std::string("main=") + set_aside_main, "OBJECT"});
    return recipe;
}

build_result link_judge(const object_build &object, const std::string &source, const language lang,
                        const std::string &scratch, const toolchain &tools,
                        const build_settings &settings)
{
    build_result result;
    if (!object.refused.empty()) {
        result.message = object.refused;
        result.log = object.log + log_note(object.refused);
        return result;
    }
    const tool_place place = place_for(scratch, tools, settings);
    if (object.defines_main) {
        const std::vector<std::string> rename{"/usr/bin/objcopy", "--redefine-sym",
                                              std::string("main=") + set_aside_main,
                                              place.at(object.object)};
        tool_run run = run_tool(rename, place, settings);
        result.transient = transient_run(run);
        std::tie(result.outcome, result.log) =
            tool_result(std::move(run), source, {}, object.object, place, settings);
        if (result.outcome != build_outcome::ok) {
            result.message = first_diagnostic(result.log);
            return result;
        }
    }
    const std::string judge = scratch + "/judge";
    std::string log;
    tool_run run = run_tool(
        link_command(place.seen, lang, place.at(object.object), place.at(judge)), place, settings);
    result.transient = transient_run(run);
    std::tie(result.outcome, log) = tool_result(
        std::move(run), source, {{place.at(object.object), source}, {place.at(judge), "judge"}},
        judge, place, settings);
    result.log += log;
    if (result.outcome == build_outcome::ok) {
        result.judge = judge;
        return result;
    }
    result.message = link_failure_words(log, object.other_checks);
    if (result.message.empty())
        result.message = first_diagnostic(log);
    return result;
}

} // namespace grade
