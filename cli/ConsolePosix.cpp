// The console on Linux and other POSIX systems: termios, signals, prctl.
#include "cli/Console.h"

#include "util/SecretText.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace cli::console {

void keepMemoryPrivate()
{
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

bool inputIsTerminal()
{
    return isatty(STDIN_FILENO) != 0;
}

bool errorIsTerminal()
{
    return isatty(STDERR_FILENO) != 0;
}

void wipe(void *data, size_t size)
{
    volatile auto *bytes = static_cast<volatile unsigned char *>(data);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = 0;
}

// Byte by byte with read(2): no stdio buffer ever holds the line.
QString readHiddenLine(const QString &prompt)
{
    const int terminal = STDIN_FILENO;
    // Echo goes off before the prompt shows, so nothing typed after the prompt
    // is shown or thrown away.
    termios saved{};
    const bool echoOff = tcgetattr(terminal, &saved) == 0;
    if (echoOff) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(terminal, TCSAFLUSH, &quiet);
    }
    const QByteArray shown = prompt.toLocal8Bit();
    if (::write(terminal, shown.constData(), static_cast<size_t>(shown.size())) < 0) {
        // The prompt is a courtesy; the answer is still read.
    }
    std::array<char, 1024> line{};
    size_t length = 0;
    for (;;) {
        char c = 0;
        const ssize_t got = ::read(terminal, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || c == '\n' || c == '\r')
            break;
        if (length < line.size())
            line[length++] = c;
        c = 0;
    }
    if (echoOff) {
        tcsetattr(terminal, TCSAFLUSH, &saved);
        if (::write(terminal, "\n", 1) < 0) {
            // Only the line break after the hidden answer.
        }
    }
    QString text = util::secretFromLocal8Bit(line.data(), static_cast<qsizetype>(length));
    wipe(line.data(), line.size());
    return text;
}

namespace {

// The first interrupt or termination signal, 0 until one comes. A signal
// handler can reach nothing else.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void onStopSignal(int signal)
{
    if (stopSignal != 0) {
        // The second one: no more waiting for the row under way.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    stopSignal = signal;
}

struct sigaction savedInterrupt = {};
struct sigaction savedTerminate = {};

} // namespace

StopRequests::StopRequests()
{
    stopSignal = 0;
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // the database's own waits carry on
    sigaction(SIGINT, &action, &savedInterrupt);
    sigaction(SIGTERM, &action, &savedTerminate);
}

StopRequests::~StopRequests()
{
    sigaction(SIGINT, &savedInterrupt, nullptr);
    sigaction(SIGTERM, &savedTerminate, nullptr);
}

bool StopRequests::requested()
{
    return stopSignal != 0;
}

int StopRequests::exitStatus()
{
    return 128 + stopSignal;
}

} // namespace cli::console
