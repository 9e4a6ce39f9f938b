// Running tavex-grade from a test: its standard output, its standard error
// and its exit status, with the environment the test chooses.
#ifndef TAVEX_TESTS_GRADE_RUN_H
#define TAVEX_TESTS_GRADE_RUN_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char **environ;

namespace grade_test {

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

// Runs program with args; env, when given, is its whole environment,
// else it inherits the test's; cwd, when given, is its working directory.
// Standard input is /dev/null.
inline ran run(const std::string &program, const std::vector<std::string> &args,
               const std::vector<std::string> *const env = nullptr, const char *const cwd = nullptr)
{
    std::FILE *const out = std::tmpfile();
    std::FILE *const err = std::tmpfile();
    if (out == nullptr || err == nullptr)
        std::abort();
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_words = env != nullptr ? *env : std::vector<std::string>{};
    std::vector<char *> envp;
    for (std::string &e : env_words)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fileno(out), 1);
    posix_spawn_file_actions_adddup2(&actions, fileno(err), 2);
    if (cwd != nullptr)
        posix_spawn_file_actions_addchdir_np(&actions, cwd);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(),
                                    env != nullptr ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    ran r;
    int wstatus = 0;
    if (spawned == 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
        r.status = WEXITSTATUS(wstatus);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

} // namespace grade_test

#endif // TAVEX_TESTS_GRADE_RUN_H
