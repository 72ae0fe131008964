/*
 * Starts the child with posix_spawn, its standard input and output redirected to two pipes whose
 * other ends this process keeps, and learns how it ended by polling waitpid. The exit text is
 * cached in m_exit, so later waits return it again and kill sends nothing once the child is
 * reaped.
 */
#include "bridge/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bridge {

std::string ChildProcess::start(const std::string &program,
                                const std::vector<std::string> &arguments)
{
    int toChild[2];
    int fromChild[2];
    // O_CLOEXEC keeps this process's ends out of any child; the dup2 actions give the child copies
    // of its own ends that stay open across exec.
    if (pipe2(toChild, O_CLOEXEC) != 0)
        return std::string("pipe: ") + std::strerror(errno);
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        // errno is saved before close can overwrite it.
        const int error = errno;
        ::close(toChild[0]);
        ::close(toChild[1]);
        return std::string("pipe: ") + std::strerror(error);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    std::vector<char *> argv;
    // posix_spawn takes non-const char pointers, so program and arguments are copied into strings
    // this function owns for the length of the call.
    std::string programCopy = program;
    std::vector<std::string> argumentCopies = arguments;
    argv.push_back(programCopy.data());
    for (std::string &argument : argumentCopies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char *> environment;
    for (char **variable = environ; *variable; ++variable) {
        if (passedToChild(*variable))
            environment.push_back(*variable);
    }
    environment.push_back(nullptr);
    pid_t pid = 0;
    // The path is used as given, with no PATH search; the result is an error number, not errno.
    const int error =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environment.data());
    // The child's ends are closed here after the spawn, so end of input and end of output are seen
    // when either side closes its own end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (error != 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        return program + ": " + std::strerror(error);
    }
    m_pid = pid;
    m_toChild = toChild[1];
    m_fromChild = fromChild[0];
    m_input.emplace(m_toChild);
    m_output.emplace(m_fromChild);
    m_started = true;
    return {};
}

void ChildProcess::closeInput()
{
    if (m_toChild >= 0) {
        ::close(m_toChild);
        m_toChild = -1;
    }
}

std::optional<std::string> ChildProcess::wait(int milliseconds)
{
    if (m_exit || !m_started)
        return m_exit;
    // A negative time blocks in waitpid; otherwise WNOHANG polls every 2 ms until the deadline,
    // retrying after EINTR.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(m_pid, &status, milliseconds < 0 ? 0 : WNOHANG);
        if (done == m_pid)
            break;
        if (done < 0 && errno != EINTR) {
            m_exit = std::string("could not be waited for: ") + std::strerror(errno);
            return m_exit;
        }
        // A timeout returns nothing and leaves m_exit unset, so the caller can still kill and wait
        // again.
        if (milliseconds >= 0 && std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        if (done == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char *name = strsignal(signal);
        m_exit = "was ended by signal " + std::to_string(signal) +
                 (name ? std::string(" (") + name + ")" : std::string());
    } else {
        m_exit = "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    return m_exit;
}

void ChildProcess::kill()
{
    // Once the child is reaped its process id may belong to another process, so no signal goes out
    // after m_exit is set.
    if (m_started && !m_exit)
        ::kill(m_pid, SIGKILL);
}

long long ChildProcess::processId() const
{
    return m_pid;
}

void ChildProcess::closeHandles()
{
    closeInput();
    if (m_fromChild >= 0)
        ::close(m_fromChild);
    m_fromChild = -1;
}

} // namespace bridge
