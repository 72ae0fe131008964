#pragma once

#include <QString>

// What ruvelo-import asks of the operating system around the console: one
// implementation per platform (ConsolePosix.cpp, ConsoleWindows.cpp), chosen
// by the build.
namespace cli::console {

// The password passes through this process's memory: no crash dump may carry
// it, and other processes of the same user may not read the memory.
void keepMemoryPrivate();

// Whether standard input, or standard error, is an interactive terminal (a
// console window on Windows) rather than a file or a pipe.
bool inputIsTerminal();
bool errorIsTerminal();

// Shows prompt on the terminal and reads one line typed there without showing
// it. No buffer outside this function keeps the typed bytes; the ones inside
// are wiped.
QString readHiddenLine(const QString &prompt);

// While it lives, an interrupt (Ctrl+C) or a request to terminate asks the run
// to stop after the row under way; a second one ends the program at once.
class StopRequests
{
public:
    StopRequests();
    ~StopRequests();
    StopRequests(const StopRequests &) = delete;
    StopRequests &operator=(const StopRequests &) = delete;

    static bool requested();
    // The exit status of a run stopped so: 130 after an interrupt, 143 after
    // a termination request (128 and the POSIX signal's number).
    static int exitStatus();
};

// Overwrites a buffer in a way the compiler may not leave out.
void wipe(void *data, size_t size);

} // namespace cli::console
