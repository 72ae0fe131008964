/*
 * Turns a spreadsheet e-mail cell into the spelling that is matched, judges whether that text is
 * plausibly an address, and gives the case-folded key by which two spellings compare. cleanEmail
 * removes characters through isRemoved after NFKC, then unwraps "mailto:" and angle brackets; the
 * other two functions read only its result.
 */
#include "import/EmailAddress.h"

#include <QList>

namespace import {

namespace {

// Removes NUL, every Unicode white-space character and format characters (category Cf).
bool isRemoved(char32_t c)
{
    if (c == 0)
        return true;
    if (QChar::isSpace(c))
        return true;
    return QChar::category(c) == QChar::Other_Format;
}

} // namespace

CleanedEmail cleanEmail(const QString &cell)
{
    CleanedEmail cleaned;
    // Tested on the raw cell, before normalisation and removal take any NUL out.
    cleaned.hadNul = cell.contains(QChar(u'\0'));
    const QString normalised = cell.normalized(QString::NormalizationForm_KC);
    QList<uint> kept = normalised.toUcs4();
    kept.removeIf([](uint c) { return isRemoved(char32_t(c)); });
    QString text =
        QString::fromUcs4(reinterpret_cast<const char32_t *>(kept.constData()), kept.size());
    if (text.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        text.remove(0, 7);
    // "Carl Weber <carl@example.com>", its blanks already gone.
    const qsizetype open = text.lastIndexOf(QLatin1Char('<'));
    // For "a<b@c>", open is 1 and size 6, so mid(2, 3) keeps "b@c".
    if (open >= 0 && text.endsWith(QLatin1Char('>')) && open < text.size() - 1)
        text = text.mid(open + 1, text.size() - open - 2);
    cleaned.address = text;

    // What taking the plain spaces out alone would have given.
    QString spacesOnly = cell;
    spacesOnly.remove(QLatin1Char(' '));
    spacesOnly.remove(QChar(u'\0'));
    // True when anything but plain spaces and NUL changed the text, e.g. a full-width letter, a
    // tab, "mailto:" or brackets.
    cleaned.changedBeyondSpaces = spacesOnly != text;

    const qsizetype at = text.indexOf(QLatin1Char('@'));
    // "@x" and "x@" are not addresses.
    cleaned.isAddress = at > 0 && at < text.size() - 1;
    return cleaned;
}

bool looksLikeEmail(const QString &address)
{
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    // Refuses a leading "@" or a second one.
    if (at <= 0 || address.indexOf(QLatin1Char('@'), at + 1) >= 0)
        return false;
    const QString domain = address.mid(at + 1);
    const qsizetype dot = domain.indexOf(QLatin1Char('.'));
    if (domain.isEmpty() || dot <= 0 || dot == domain.size() - 1)
        return false;
    for (const QChar c : address) {
        if (c.isSpace())
            return false;
    }
    return true;
}

QString emailKey(const QString &address)
{
    return address.toCaseFolded();
}

} // namespace import
