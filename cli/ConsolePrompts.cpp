#include "cli/ConsolePrompts.h"

#include "cli/Console.h"
#include "util/SecretText.h"

#include <QFile>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cli {

namespace {

const QString Program = QStringLiteral("ruvelo-import: ");

// One message: its first line as given, the lines after it indented, so that
// each message visibly starts with the program's name.
void writeLine(FILE *stream, const QString &text)
{
    QString line = text;
    // Start-up messages break lines as LF CR; a terminal wants LF alone.
    line.replace(QLatin1String("\n\r"), QLatin1String("\n"));
    line.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    line = line.split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QStringLiteral("\n  "));
    const QByteArray bytes = line.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

void ConsolePrompts::messageBox(const QString &text, const QString &title, util::PromptIcon icon)
{
    (void)icon;
    writeLine(stderr,
              Program +
                  (title == util::applicationTitle() ? text : title + QStringLiteral(": ") + text));
}

bool ConsolePrompts::question(const QString &text, const QString & /*title*/)
{
    if (!m_questionAnswer)
        writeLine(stderr, Program + text + QStringLiteral(" No: ") + m_questionHint);
    return m_questionAnswer;
}

QString ConsolePrompts::inputBox(const QString &prompt, const QString &title,
                                 const QString &defaultText, bool masked)
{
    m_unanswered = false;
    if (!masked) {
        if (!console::inputIsTerminal())
            return defaultText;
        return console::readHiddenLine(title + QStringLiteral(": ") + prompt);
    }
    // The password: the environment first, then a file, then the terminal.
    if (char *fromEnvironment = std::getenv("RUVELO_PASSWORD")) {
        const size_t size = std::strlen(fromEnvironment);
        QString password = util::secretFromLocal8Bit(fromEnvironment, static_cast<qsizetype>(size));
        // Gone from the environment once read, so that nothing started from
        // here inherits it, and wiped, since removing a variable frees nothing.
        console::wipe(fromEnvironment, size);
        qunsetenv("RUVELO_PASSWORD");
        return password;
    }
    if (!m_passwordFile.isEmpty()) {
        QFile file(m_passwordFile);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            writeLine(stderr, Program + QStringLiteral("Cannot read the password file %1: %2")
                                            .arg(m_passwordFile, file.errorString()));
            m_unanswered = true;
            return {};
        }
        std::array<char, 1024> bytes{};
        const qint64 got = file.read(bytes.data(), static_cast<qint64>(bytes.size()));
        qsizetype length = 0;
        while (length < got && bytes[static_cast<size_t>(length)] != '\n' &&
               bytes[static_cast<size_t>(length)] != '\r')
            ++length;
        QString password = util::secretFromLocal8Bit(bytes.data(), length);
        console::wipe(bytes.data(), bytes.size());
        return password;
    }
    if (console::inputIsTerminal())
        return console::readHiddenLine(prompt);
    writeLine(stderr, Program + QStringLiteral("No GoldMine password: set RUVELO_PASSWORD, use "
                                               "--password-file, or run on a terminal."));
    m_unanswered = true;
    return {};
}

} // namespace cli
