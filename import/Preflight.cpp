/*
 * Runs the checks that must pass before a run or a check touches its first row, filling a RunPlan
 * as it goes. preflight calls them in a fixed order, each only if the one before passed. openRows
 * opens the workbook and positions it on the first row, findColumns resolves every column the
 * options and mappings name, checkFields vets and sizes the GoldMine fields, and checkGroupName
 * vets the new group's name unless the group was already made. The first failure becomes the
 * returned error; on success the rows are counted in a separate pass.
 */
#include "import/Preflight.h"

#include "excel/Workbook.h"
#include "goldmine/ApiText.h"
#include "goldmine/ContactFields.h"
#include "goldmine/Sql.h"
#include "util/Prompts.h"

#include <QHash>
#include <QSet>

namespace import {

namespace {

const QString FieldListFailureTitle = QStringLiteral("GoldMine Field List -- Error");
// Appended to refusals so the operator knows GoldMine was left untouched.
const QString NothingImported = QStringLiteral("\n\nNothing was imported.");

// Refusals about the workbook, its columns or its mappings carry DataError; group-name refusals
// use Refused or Declined instead.
Error dataError(const QString &message)
{
    return Error{message, ErrorCode::DataError};
}

// Opens the workbook and its first sheet's rows, positioned on the first row.
Result<void> openRows(RunPlan &plan, const QString &path)
{
    auto workbook = excel::OpenWorkbook(path);
    if (!workbook)
        return dataError(excel::OpenFailureText(workbook.error()));
    plan.workbook = std::move(*workbook);
    const auto sheet = excel::GetFirstTableName(*plan.workbook);
    if (!sheet)
        return dataError(excel::OpenFailureText(sheet.error()));
    auto rows = excel::OpenSheetRows(*plan.workbook, *sheet);
    if (!rows)
        return dataError(excel::OpenFailureText(rows.error()));
    plan.rows = std::move(*rows);
    // Reading the first row here checks that the sheet's rows can be read at all, and leaves them
    // positioned where the run begins.
    const excel::Result<bool> first = plan.rows->next();
    if (!first)
        return dataError(excel::OpenFailureText(first.error()));
    // next() returns false when there is no first row, which becomes atEnd; the plan still
    // succeeds, so an empty sheet is not refused here.
    plan.atEnd = !*first;
    return {};
}

// Every column the run reads must be there before anything is written: a
// missing one would otherwise blank a field of every contact.
Result<void> findColumns(RunPlan &plan, const ImportOptions &options,
                         const mapping::Mappings &mappings)
{
    QStringList missing;
    QStringList ambiguous;
    // Returns the column's position, or -1 after noting the failure. Lookups go on after a miss,
    // so every missing or ambiguous name appears in one message. Missing names are kept once by
    // name, ambiguous ones once by message.
    const auto find = [&](const QString &name) -> int {
        const excel::Result<int> column = excel::findColumn(*plan.rows, name);
        if (column)
            return *column;
        if (column.error().code == excel::ErrorCode::AmbiguousColumn) {
            if (!ambiguous.contains(column.error().message))
                ambiguous.append(column.error().message);
        } else if (!missing.contains(name)) {
            missing.append(name);
        }
        return -1;
    };
    // An empty e-mail column name is not looked up and leaves emailColumn at -1.
    if (!options.emailColumn.isEmpty())
        plan.emailColumn = find(options.emailColumn);
    for (const mapping::Mapping &mapping : mappings) {
        PreparedMapping prepared;
        prepared.mapping = mapping;
        // Fixed-text mappings carry their value in the mapping itself, so they keep column -1.
        if (!mapping.isFixedText())
            prepared.column = find(mapping.source);
        plan.mappings.append(prepared);
    }
    const QString advice = QStringLiteral("\n\nNothing was imported. Check the e-mail column and "
                                          "the field mappings.");
    // Missing columns are reported before ambiguous ones; when both occur, only the missing names
    // are shown.
    if (!missing.isEmpty())
        return dataError(QStringLiteral("The workbook's first sheet has no column named:\n") +
                         missing.join(QLatin1Char('\n')) + advice);
    if (!ambiguous.isEmpty())
        return dataError(QStringLiteral("The workbook's first sheet has more than one column that "
                                        "answers to the name given, in different case:\n") +
                         ambiguous.join(QLatin1Char('\n')) + advice);
    return {};
}

// Only fields GoldMine offers for mapping may be written: the keys and
// anything else would overwrite what identifies a contact. Each field's width
// is read once per run, so that no row needs to ask.
Result<void> checkFields(RunPlan &plan, goldmine::GoldMineApi &api, util::Prompts &prompts,
                         const std::function<void()> &letEventsRun)
{
    // With no mappings no field is written, so GoldMine is not asked for its field list.
    if (plan.mappings.isEmpty())
        return {};
    const goldmine::Result<QStringList> names = goldmine::ReadContactFieldNames(api, letEventsRun);
    // Only a failed query gets GoldMine's own error shown; any other failure still refuses the run
    // with the message below.
    if (!names) {
        if (names.error().code == goldmine::ErrorCode::QueryFailed)
            goldmine::showLookupFailure(prompts, names.error(), FieldListFailureTitle);
        return dataError(QStringLiteral("GoldMine did not list its contact fields, so the field "
                                        "mappings cannot be checked.") +
                         NothingImported);
    }
    // Names are compared upper-cased, so a mapping to "company" passes when GoldMine lists
    // "COMPANY".
    QSet<QString> offered;
    for (const QString &name : *names)
        offered.insert(name.toUpper());
    // Added to whatever GoldMine lists, so the website field may be mapped either way.
    offered.insert(goldmine::WebsiteField.toUpper());
    QStringList refused;
    for (const PreparedMapping &prepared : std::as_const(plan.mappings)) {
        const QString &field = prepared.mapping.field;
        // Each refused name is listed once, spelled as in the first mapping that uses it.
        if (!offered.contains(field.toUpper()) && !refused.contains(field))
            refused.append(field);
    }
    if (!refused.isEmpty())
        return dataError(QStringLiteral("These GoldMine fields cannot be mapped; they are not "
                                        "contact fields that GoldMine offers:\n") +
                         refused.join(QLatin1Char('\n')) + NothingImported);

    // Fields are read once per upper-cased name, so two mappings to the same field share one
    // lookup and one FieldInfo.
    QHash<QString, goldmine::FieldInfo> fields;
    for (PreparedMapping &prepared : plan.mappings) {
        const QString &field = prepared.mapping.field;
        const QString key = field.toUpper();
        if (!fields.contains(key)) {
            goldmine::Result<goldmine::FieldInfo> info = goldmine::ReadFieldInfo(api, field);
            if (!info && info.error().code == goldmine::ErrorCode::QueryFailed)
                goldmine::showLookupFailure(prompts, info.error(), FieldListFailureTitle);
            // A field whose info cannot be read is still kept, with width 0, meaning no limit; a
            // failed lookup here never refuses the run.
            fields.insert(key, info ? *info : goldmine::FieldInfo{{}, field, 0});
        }
        prepared.field = fields.value(key);
        prepared.width = prepared.field.width;
        // Only fixed text can be measured before the rows: with width 20, a 25-character fixed
        // text refuses the run here. Column values are measured row by row.
        if (prepared.mapping.isFixedText() && prepared.width > 0) {
            const qsizetype length = goldmine::apiCharacterCount(prepared.mapping.source);
            if (length > prepared.width)
                return dataError(QStringLiteral("The fixed text for %1 has %2 characters; %1 "
                                                "holds %3.")
                                     .arg(field)
                                     .arg(length)
                                     .arg(prepared.width) +
                                 NothingImported);
        }
    }
    return {};
}

Result<void> checkGroupName(goldmine::GoldMineApi &api, util::Prompts &prompts,
                            const ImportOptions &options)
{
    // Without a new group there is no name to check.
    if (!options.group)
        return {};
    if (options.groupName.isEmpty())
        return Error{QStringLiteral("Please type a name for the new group."), ErrorCode::Refused};
    // A name GoldMine cannot hold makes a group no contact can join.
    const qsizetype length = goldmine::apiCharacterCount(options.groupName);
    // The length is counted with the same apiCharacterCount used for fixed texts.
    if (length > goldmine::kGroupNameWidth)
        return Error{QStringLiteral("The group name has %1 characters; a GoldMine group name "
                                    "holds %2.")
                         .arg(length)
                         .arg(goldmine::kGroupNameWidth),
                     ErrorCode::Refused};
    const goldmine::Result<goldmine::QueryAnswer> found = goldmine::RunSqlQuery(
        api, goldmine::sql::groupsNamed(options.groupName), goldmine::kFetchFewRecords);
    // A failed lookup is shown but does not refuse: the next test lets the run go on as if no such
    // group existed.
    if (!found)
        goldmine::showLookupFailure(prompts, found.error(),
                                    QStringLiteral("GoldMine Group Seek -- Error"));
    // A group counts as existing only when the answer has a row and its last value is non-empty.
    if (!found || found->values.isEmpty() || found->values.constLast().isEmpty())
        return {};
    const QString exists =
        QStringLiteral("A group named %1 already exists.").arg(options.groupName);
    // Yes allows a duplicate name; no returns Declined, unlike the Refused used for a missing or
    // too long name.
    if (prompts.question(exists + QStringLiteral(" Make another group with the same name?"),
                         util::applicationTitle()))
        return {};
    return Error{exists, ErrorCode::Declined};
}

} // namespace

// Defined here, where excel::Workbook and SheetTable are complete types, since the header only
// declares them and the unique_ptr members need them complete to be destroyed or moved over.
RunPlan::RunPlan() = default;
RunPlan::~RunPlan() = default;
RunPlan::RunPlan(RunPlan &&) noexcept = default;
RunPlan &RunPlan::operator=(RunPlan &&) noexcept = default;

Result<RunPlan> preflight(goldmine::GoldMineApi &api, util::Prompts &prompts,
                          const ImportOptions &options,
                          const std::function<mapping::Mappings()> &readMappings,
                          const std::function<void()> &letEventsRun, bool groupMade)
{
    RunPlan plan;
    // Each step runs only if every earlier one passed; readMappings is called only once the
    // workbook has opened.
    Result<void> passed = openRows(plan, options.workbookPath);
    if (passed)
        passed = findColumns(plan, options, readMappings());
    if (passed)
        passed = checkFields(plan, api, prompts, letEventsRun);
    // groupMade skips the name check for a resumed run whose group already exists.
    if (passed && !groupMade)
        passed = checkGroupName(api, prompts, options);
    if (!passed)
        return passed.error();
    // A second, reading-only pass: cheap next to GoldMine's writes, and the
    // only count that a short declared size or a gap cannot get wrong.
    const excel::Result<int64_t> counted = excel::CountRows(options.workbookPath);
    // A failed count does not refuse the run: totalRows stays -1, meaning not known.
    plan.totalRows = counted ? *counted : -1;
    return plan;
}

} // namespace import
