/*
 * Reads, writes and checks mapping profiles kept as JSON. readProfile opens the file, caps its
 * size, parses it, checks the format marker and version, then walks every key, refusing unknown or
 * wrongly typed ones while it fills a Profile. writeProfile writes every key back in the same
 * shape, so its output reads back unchanged. fitProfile splits a profile's mappings into those the
 * current workbook columns and field list can take and sentences saying why the others were
 * refused. Failures come back as Error values; nothing here throws or asks the operator.
 */
#include "mapping/Profile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace mapping {

namespace {

// The marker a file's "format" key must equal exactly; a file without it is refused.
const QString Format = QStringLiteral("ruvelo-mapping-profile");
// Always written; on reading, a larger version is refused.
constexpr int Version = 1;
// A profile is a few lines; anything much larger is not one.
constexpr qint64 MaxProfileBytes = qint64{4} * 1024 * 1024;

// Every structural fault goes through here, so each carries ErrorCode::Malformed and names the
// file.
Error malformed(const QString &path, const QString &why)
{
    return Error{QStringLiteral("The mapping profile %1 cannot be read: %2.").arg(path, why),
                 ErrorCode::Malformed};
}

} // namespace

Result<Profile> readProfile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("The mapping profile %1 cannot be opened: %2.")
                         .arg(path, file.errorString())};
    // Checked before readAll, so a file over 4,194,304 bytes is never loaded.
    if (file.size() > MaxProfileBytes)
        return malformed(path, QStringLiteral("it is too large to be a profile"));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return malformed(path, parseError.errorString());
    const QJsonObject root = document.object();
    // A missing "format" reads as an empty text and so fails the comparison, as does an array or
    // scalar at the top level.
    if (!document.isObject() || root.value(QLatin1String("format")).toString() != Format)
        return malformed(path, QStringLiteral("it is not a Ruvelo mapping profile"));
    // A missing version reads as 0 and passes; a file saying 2 is refused.
    if (root.value(QLatin1String("version")).toInt() > Version)
        return malformed(path, QStringLiteral("it was written by a newer Ruvelo"));

    // Every key is checked: a key of the wrong type, or one a profile does not
    // hold (a typing mistake), would otherwise quietly become a default.
    const auto wrongType = [&path](const QString &key, const char *what) {
        return malformed(
            path, QStringLiteral("the key \"%1\" must be %2").arg(key).arg(QLatin1String(what)));
    };
    Profile profile;
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        // "format" was already checked above; "version" is checked for type here because a text
        // version would have read as 0.
        if (key == QLatin1String("format") || key == QLatin1String("version")) {
            if (key == QLatin1String("version") && !value.isDouble())
                return wrongType(key, "a number");
        } else if (key == QLatin1String("emailColumn") || key == QLatin1String("groupName")) {
            if (!value.isString())
                return wrongType(key, "a text");
            (key == QLatin1String("emailColumn") ? profile.emailColumn : profile.groupName) =
                value.toString();
        } else if (key == QLatin1String("match") || key == QLatin1String("updateMatches") ||
                   key == QLatin1String("keepValuesForEmptyCells") ||
                   key == QLatin1String("group")) {
            if (!value.isBool())
                return wrongType(key, "true or false");
            // The reference picks the member to set; keepValuesForEmptyCells is reached only
            // because the enclosing test admitted exactly these four keys.
            bool &option = key == QLatin1String("match")           ? profile.match
                           : key == QLatin1String("updateMatches") ? profile.updateMatches
                           : key == QLatin1String("group")         ? profile.group
                                                           : profile.keepValuesForEmptyCells;
            option = value.toBool();
        } else if (key == QLatin1String("mappings")) {
            if (!value.isArray())
                return wrongType(key, "a list");
            const QJsonArray mappings = value.toArray();
            for (qsizetype i = 0; i < mappings.size(); ++i) {
                // toObject yields an empty object for a non-object entry, which is why wellFormed
                // also tests isObject.
                const QJsonObject entry = mappings.at(i).toObject();
                // A "text" key makes a fixed text, else "column" is required; {"text": "",
                // "field": "SOURCE"} is valid, while an entry with text, column and field has
                // three keys and is refused.
                const bool fixed = entry.contains(QLatin1String("text"));
                const QString sourceKey = fixed ? QStringLiteral("text") : QStringLiteral("column");
                const bool wellFormed = mappings.at(i).isObject() && entry.size() == 2 &&
                                        entry.value(QLatin1String("field")).isString() &&
                                        entry.value(sourceKey).isString() &&
                                        !entry.value(QLatin1String("field")).toString().isEmpty() &&
                                        (fixed || !entry.value(sourceKey).toString().isEmpty());
                if (!wellFormed)
                    return malformed(path, QStringLiteral("mapping %1 must name a field and "
                                                          "either a column or a text")
                                               .arg(i + 1));
                const QString field = entry.value(QLatin1String("field")).toString();
                const QString source = entry.value(sourceKey).toString();
                profile.mappings.append(fixed ? Mapping::fixedText(source, field)
                                              : Mapping::column(source, field));
            }
        } else {
            return malformed(path, QStringLiteral("\"%1\" is not a key a profile holds").arg(key));
        }
    }
    // Applied after the loop, so a file with "match": false always yields updateMatches false,
    // whatever order or value the file gives.
    profile.updateMatches = profile.match && profile.updateMatches;
    return profile;
}

Result<void> writeProfile(const QString &path, const Profile &profile)
{
    QJsonArray mappings;
    for (const Mapping &mapping : profile.mappings) {
        QJsonObject entry;
        // Exactly two keys per entry, the shape the reader's size check of 2 requires.
        entry.insert(mapping.isFixedText() ? QLatin1String("text") : QLatin1String("column"),
                     mapping.source);
        entry.insert(QLatin1String("field"), mapping.field);
        mappings.append(entry);
    }
    QJsonObject root;
    root.insert(QLatin1String("format"), Format);
    root.insert(QLatin1String("version"), Version);
    root.insert(QLatin1String("emailColumn"), profile.emailColumn);
    root.insert(QLatin1String("match"), profile.match);
    root.insert(QLatin1String("updateMatches"), profile.updateMatches);
    root.insert(QLatin1String("keepValuesForEmptyCells"), profile.keepValuesForEmptyCells);
    root.insert(QLatin1String("group"), profile.group);
    root.insert(QLatin1String("groupName"), profile.groupName);
    root.insert(QLatin1String("mappings"), mappings);

    // Written beside and renamed into place, so a failed save loses nothing.
    QSaveFile file(path);
    // A failed write stops before commit; an uncommitted QSaveFile is discarded, leaving any
    // earlier file in place.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(root).toJson(QJsonDocument::Indented)) < 0 || !file.commit())
        return Error{QStringLiteral("The mapping profile %1 cannot be written: %2.")
                         .arg(path, file.errorString())};
    return {};
}

ProfileFit fitProfile(const Profile &profile, const QStringList &columns, const QStringList &fields)
{
    ProfileFit fit;
    const auto hasField = [&fields](const QString &field) {
        return fields.contains(field, Qt::CaseInsensitive);
    };
    // Columns compare with case, unlike fields: emailColumn "email" against a workbook column
    // "Email" is refused; an empty e-mail column is not checked.
    if (!profile.emailColumn.isEmpty() && !columns.contains(profile.emailColumn)) {
        fit.refused.append(QStringLiteral("The e-mail column %1 is not in the workbook.")
                               .arg(profile.emailColumn));
    }
    for (const Mapping &mapping : profile.mappings) {
        // Fixed texts skip the column test; a column mapping lacking both column and field is
        // reported only for its column.
        if (!mapping.isFixedText() && !columns.contains(mapping.source)) {
            fit.refused.append(QStringLiteral("%1 to %2: the workbook has no column %1.")
                                   .arg(mapping.source, mapping.field));
        } else if (!hasField(mapping.field)) {
            // A fixed text is quoted in the reason, e.g. "Trade fair" to SOURCE: ... has no
            // contact field SOURCE.
            fit.refused.append(QStringLiteral("%1 to %2: GoldMine has no contact field %2.")
                                   .arg(mapping.isFixedText()
                                            ? QStringLiteral("\"%1\"").arg(mapping.source)
                                            : mapping.source,
                                        mapping.field));
        } else {
            // Taken mappings keep the profile's order and its spelling of the field, even when the
            // field list spells it in another case.
            fit.taken.append(mapping);
        }
    }
    return fit;
}

} // namespace mapping
