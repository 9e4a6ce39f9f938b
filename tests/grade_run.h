// Running tavex-grade from a test: its standard output, its standard error
// and its exit status, with the environment the test chooses and a cache
// of its own.
#ifndef TAVEX_TESTS_GRADE_RUN_H
#define TAVEX_TESTS_GRADE_RUN_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

extern char **environ;

namespace grade_test {

// A temporary folder of a test's own, removed with all it holds when the
// test is done with it.
struct temp_dir {
    std::filesystem::path path;
    temp_dir()
    {
        std::string t = (std::filesystem::temp_directory_path() / "tavex-test-XXXXXX").string();
        if (mkdtemp(t.data()) == nullptr)
            std::abort();
        path = t;
    }
    ~temp_dir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
};

struct ran {
    std::string out;
    std::string err;
    int status = -1; // exit status, or -1 when the process did not exit
};

// Everything in the temporary file f, which is closed.
inline std::string slurp(std::FILE *const f)
{
    std::string text;
    std::rewind(f);
    char buf[65536];
    for (std::size_t n = std::fread(buf, 1, sizeof buf, f); n > 0;
         n = std::fread(buf, 1, sizeof buf, f))
        text.append(buf, n);
    (void)std::fclose(f);
    return text;
}

// The variable that names the grader's cache: each run of the grader
// from a test gets one of its own, fresh and empty, unless the test names
// one itself.
inline constexpr const char *cache_variable = "XDG_CACHE_HOME=";

// A run under way, as start() left it.
struct started {
    pid_t pid = -1;
    std::FILE *out = nullptr;
    std::FILE *err = nullptr;
    std::string scratch_cache; // the run's own cache folder, removed when it ends; "" for none
};

// Starts program with args; env, when given, is its whole environment,
// else it inherits the test's; cwd, when given, is its working directory.
// Standard input is /dev/null. Unless env names XDG_CACHE_HOME, the run's
// is a fresh temporary folder, so that no test is served from an earlier
// run's cache.
inline started start(const std::string &program, const std::vector<std::string> &args,
                     const std::vector<std::string> *const env = nullptr,
                     const char *const cwd = nullptr)
{
    started s;
    s.out = std::tmpfile();
    s.err = std::tmpfile();
    if (s.out == nullptr || s.err == nullptr)
        std::abort();
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_words;
    if (env != nullptr)
        env_words = *env;
    else
        for (char **e = environ; *e != nullptr; ++e)
            if (std::string_view(*e).rfind(cache_variable, 0) != 0)
                env_words.emplace_back(*e);
    bool names_cache = false;
    for (const std::string &e : env_words)
        names_cache = names_cache || e.rfind(cache_variable, 0) == 0;
    if (!names_cache) {
        std::string dir =
            (std::filesystem::temp_directory_path() / "tavex-test-cache-XXXXXX").string();
        if (mkdtemp(dir.data()) == nullptr)
            std::abort();
        s.scratch_cache = dir;
        env_words.push_back(cache_variable + dir);
    }
    std::vector<char *> envp;
    for (std::string &e : env_words)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fileno(s.out), 1);
    posix_spawn_file_actions_adddup2(&actions, fileno(s.err), 2);
    if (cwd != nullptr)
        posix_spawn_file_actions_addchdir_np(&actions, cwd);
    if (posix_spawn(&s.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        s.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return s;
}

// Waits for the run s to end, removes its own cache, and gives what it
// wrote and how it ended.
inline ran finish(started &s)
{
    ran r;
    int wstatus = 0;
    if (s.pid > 0 && waitpid(s.pid, &wstatus, 0) == s.pid && WIFEXITED(wstatus))
        r.status = WEXITSTATUS(wstatus);
    r.out = slurp(s.out);
    r.err = slurp(s.err);
    if (!s.scratch_cache.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(s.scratch_cache, ec);
    }
    return r;
}

// Runs program with args, as start() starts it, and waits for its end.
inline ran run(const std::string &program, const std::vector<std::string> &args,
               const std::vector<std::string> *const env = nullptr, const char *const cwd = nullptr)
{
    started s = start(program, args, env, cwd);
    return finish(s);
}

} // namespace grade_test

#endif // TAVEX_TESTS_GRADE_RUN_H
