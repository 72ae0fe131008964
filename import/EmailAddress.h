#pragma once

#include <QString>

namespace import {

// An e-mail cell's text made into the one spelling of its address that is
// matched, stored, logged and reported.
struct CleanedEmail
{
    QString address;
    bool hadNul = false;              // NUL characters were taken out
    bool changedBeyondSpaces = false; // more than plain spaces were taken out or changed
    bool isAddress = false;           // an "@" with text on both sides
};

// Unicode NFKC normalisation (a full-width "＠" is "@"), every white-space,
// format and NUL character taken out (not only the plain space), a "mailto:"
// prefix dropped and "Name <address>" reduced to the address.
CleanedEmail cleanEmail(const QString &cell);

// Stricter than isAddress: one "@", a domain with a dot inside it, no blanks.
// The check warns about addresses that fail it; they are still looked up.
bool looksLikeEmail(const QString &address);

// The text two addresses share when they are one address: every letter
// case-folded, as GoldMine's database compares them.
QString emailKey(const QString &address);

} // namespace import
