/*
 * Turns the argument list into a CommandLine: the action, the import options and mappings, the
 * connection settings and the output paths. One Options struct declares every flag, and it serves
 * both the parser and the help text. parseCommandLine checks in a fixed order. Help and version
 * return at once, then conflicting flags are refused. A profile is loaded before the command
 * line's own values so those override it, and --map and --fixed are appended in the order they
 * were typed. Every refusal is returned as a usage error holding the text to print.
 */
#include "cli/CommandLine.h"

#include "mapping/MappingArgument.h"
#include "mapping/Profile.h"

#include <QCommandLineParser>

namespace cli {

namespace {

const char *const Description = R"(
Imports the first sheet of an Excel workbook (or a CSV file) into GoldMine, as
the Ruvelo window does: each row is matched on its e-mail address (unless
--no-match) and either reported as known (and updated with --update) or written
as a new contact; with --group every contact the run touches joins a new group.

Mappings:
  --map COLUMN=FIELD   the workbook column feeds the GoldMine field; the text is
                       split at its last "=", so column names may hold "="
  --fixed TEXT=FIELD   the fixed text goes into the field for every row
  --profile FILE       the mappings, e-mail column and options saved in a
                       mapping profile; what the command line says wins, and
                       its mappings come after the profile's
  --save-profile FILE  save this run's mappings, e-mail column and options

GoldMine connection: by default from the running GoldMine client over the DDE
link; or given with --sysdir DIR --golddir ALIAS --commondir ALIAS --user NAME.
The password comes from the environment variable RUVELO_PASSWORD, from
--password-file FILE, or from a prompt without echo on a terminal; never from
the command line.

--dry-run checks every row as the import would, with the same lookups, and
writes nothing to GoldMine: one line per problem, then what the import would
do. --report FILE writes what happened to each row (CSV, or .xlsx when FILE
ends so). --columns prints the first table's column names, one a line; --dump
prints its rows as the import reads them, tab-separated, column names first,
with TAB, CR, LF and backslash inside a cell written as \t, \r, \n and \\.
Neither needs GoldMine.

Changes: with --update, --dry-run reads each matched contact's fields and
counts what the update would change ("would change 37 fields in 12 contacts, 5
of them to empty"); --show-changes lists them field by field. With
--keep-values-for-empty-cells an empty or all-space cell leaves the contact's
field as it is.

Run history: every run and check keeps its report, log and journal in
~/.local/share/Ruvelo/runs (%LOCALAPPDATA%\Ruvelo\runs on Windows; the newest
100 runs), readable by the user alone; --no-history or RUVELO_NO_HISTORY=1
keeps none. --resume REPORT goes on with an interrupted run (REPORT is the
report.csv in its run folder, or the folder): the rows it finished are passed
over, the row it was in gets the steps it lacked, its contacts join its group.
--undo REPORT takes back what a run did: the fields it updated get their old
values back where they still hold what it wrote, the contacts it made go into
a new group "Undo: ..." (GoldMine has no call that deletes them), its notes and
group are listed; with --dry-run it only shows what it would do.

Output: the log lines on standard output as they happen (not with --quiet),
then the closing count; messages and errors on standard error, each starting
with "ruvelo-import: ". On a terminal, standard error shows a progress line.
An interrupt or termination signal lets the row under way finish and stops the
run there; a second one ends the program at once.
Exit status: 0 every row processed without a failure (a dry run: no problem
that would fail a row), 1 some rows failed or the run stopped early (a dry run:
a row would fail), 2 the import could not start (usage, workbook, GoldMine
connection, password, another import running), 130 or 143 stopped by an
interrupt (SIGINT) or termination (SIGTERM) signal.)";

// The options, built once for parsing and for the help text.
struct Options
{
    QCommandLineOption workbook{QStringLiteral("workbook"),
                                QStringLiteral("The workbook (.xls, .xlsx or .csv)."),
                                QStringLiteral("FILE")};
    QCommandLineOption emailColumn{QStringLiteral("email-column"),
                                   QStringLiteral("The column that holds e-mail addresses."),
                                   QStringLiteral("NAME")};
    // May be repeated, and parser.values returns each occurrence in order. The same holds for
    // fixed.
    QCommandLineOption map{QStringLiteral("map"),
                           QStringLiteral("Map a column to a GoldMine field."),
                           QStringLiteral("COLUMN=FIELD")};
    QCommandLineOption fixed{QStringLiteral("fixed"),
                             QStringLiteral("Put a fixed text into a GoldMine field."),
                             QStringLiteral("TEXT=FIELD")};
    // Options built without a value name, like this one, are switches that take no argument.
    QCommandLineOption noMatch{QStringLiteral("no-match"),
                               QStringLiteral("Import every row as a new contact.")};
    QCommandLineOption update{QStringLiteral("update"),
                              QStringLiteral("Update the mapped fields of matched contacts.")};
    QCommandLineOption group{QStringLiteral("group"),
                             QStringLiteral("Put every contact the run touches into a new group."),
                             QStringLiteral("NAME")};
    QCommandLineOption sysDir{QStringLiteral("sysdir"),
                              QStringLiteral("GoldMine's system directory."),
                              QStringLiteral("DIR")};
    QCommandLineOption goldDir{QStringLiteral("golddir"),
                               QStringLiteral("GoldMine's database alias."),
                               QStringLiteral("ALIAS")};
    QCommandLineOption commonDir{QStringLiteral("commondir"),
                                 QStringLiteral("GoldMine's common database alias."),
                                 QStringLiteral("ALIAS")};
    QCommandLineOption user{QStringLiteral("user"), QStringLiteral("The GoldMine user."),
                            QStringLiteral("NAME")};
    QCommandLineOption passwordFile{
        QStringLiteral("password-file"),
        QStringLiteral("Read the password from the first line of FILE."), QStringLiteral("FILE")};
    QCommandLineOption columns{QStringLiteral("columns"),
                               QStringLiteral("Print the first table's column names and exit.")};
    QCommandLineOption dump{QStringLiteral("dump"),
                            QStringLiteral("Print the first table's rows and exit.")};
    // A plain option carrying both -h and --help, which parseCommandLine tests with isSet like any
    // other.
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Displays help on commandline options.")};
    // Defaults to refuse, so parser.value gives refuse when the flag is absent. parseCommandLine
    // then only has to accept the two words.
    QCommandLineOption groupExists{
        QStringLiteral("group-exists"),
        QStringLiteral("When a group of the --group name exists already: refuse (the default) "
                       "or add another group of that name."),
        QStringLiteral("refuse|add"), QStringLiteral("refuse")};
    QCommandLineOption quiet{QStringLiteral("quiet"),
                             QStringLiteral("No per-row log lines on standard output.")};
    QCommandLineOption dryRun{QStringLiteral("dry-run"),
                              QStringLiteral("Check every row and write nothing to GoldMine.")};
    QCommandLineOption report{QStringLiteral("report"),
                              QStringLiteral("Write what happened to each row to FILE (CSV, or "
                                             ".xlsx)."),
                              QStringLiteral("FILE")};
    QCommandLineOption profile{QStringLiteral("profile"),
                               QStringLiteral("Take mappings, e-mail column and options from a "
                                              "mapping profile."),
                               QStringLiteral("FILE")};
    QCommandLineOption saveProfile{
        QStringLiteral("save-profile"),
        QStringLiteral("Save this run's mappings, e-mail column and options as a profile."),
        QStringLiteral("FILE")};
    QCommandLineOption bridge{
        QStringLiteral("bridge"),
        QStringLiteral("Reach GoldMine's API library through this gm7bridge program (by "
                       "default on Windows, and where RUVELO_GM7BRIDGE names one)."),
        QStringLiteral("PATH")};
    QCommandLineOption version{QStringLiteral("version"),
                               QStringLiteral("Print the program's version and exit.")};
    QCommandLineOption keepValues{
        QStringLiteral("keep-values-for-empty-cells"),
        QStringLiteral("With --update, an empty or all-space cell leaves the contact's field as "
                       "it is.")};
    QCommandLineOption showChanges{
        QStringLiteral("show-changes"),
        QStringLiteral("With --dry-run, list every field an update would change.")};
    QCommandLineOption noHistory{QStringLiteral("no-history"),
                                 QStringLiteral("Keep no record of this run in the run history.")};
    QCommandLineOption resume{
        QStringLiteral("resume"),
        QStringLiteral("Go on with the interrupted run whose report (or run folder) this is."),
        QStringLiteral("REPORT")};
    QCommandLineOption undo{
        QStringLiteral("undo"),
        QStringLiteral("Take back what the run whose report (or run folder) this is did."),
        QStringLiteral("REPORT")};

    // Qt lists options in the help text in the order they are added. An option missing from this
    // list would be neither parsed nor shown, even if Description mentions it.
    void addTo(QCommandLineParser &parser) const
    {
        parser.setApplicationDescription(QString::fromUtf8(Description));
        parser.addOptions({workbook,    emailColumn, map,         fixed,     noMatch, update,
                           group,       sysDir,      goldDir,     commonDir, user,    passwordFile,
                           columns,     dump,        groupExists, quiet,     dryRun,  report,
                           profile,     saveProfile, bridge,      help,      version, keepValues,
                           showChanges, noHistory,   resume,      undo});
    }
};

// Marks the error with ErrorCode::Usage, keeping argument mistakes distinct from other failures.
Error usage(const QString &text)
{
    return Error{text, ErrorCode::Usage};
}

} // namespace

// Builds a separate parser, so the help text is available without parsing any arguments.
QString helpText()
{
    QCommandLineParser parser;
    Options().addTo(parser);
    return parser.helpText();
}

Result<CommandLine> parseCommandLine(const QStringList &arguments)
{
    // One set of options is shared by the parser and the isSet checks below.
    const Options o;
    QCommandLineParser parser;
    o.addTo(parser);
    // An unknown flag or a flag missing its value fails here, before help or version are looked
    // at.
    if (!parser.parse(arguments))
        return usage(parser.errorText());

    CommandLine line;
    // Help and version ignore every other flag, and help wins when both are given.
    if (parser.isSet(o.help)) {
        line.action = Action::Help;
        return line;
    }
    if (parser.isSet(o.version)) {
        line.action = Action::Version;
        return line;
    }
    // Any positional argument is refused, even with --columns or --dump.
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("unexpected argument: ") +
                     parser.positionalArguments().first());
    // A run to resume or undo names its own workbook.
    if (parser.isSet(o.resume) && parser.isSet(o.undo))
        return usage(QStringLiteral("--resume and --undo cannot go together"));
    if (parser.isSet(o.resume) || parser.isSet(o.undo)) {
        const bool resuming = parser.isSet(o.resume);
        // The journal supplies the workbook, mappings and options, so each of these flags is
        // refused. names().constLast() gives the long name: --resume with --map reports that it
        // cannot go with --map.
        for (const QCommandLineOption *other :
             {&o.workbook, &o.emailColumn, &o.map, &o.fixed, &o.noMatch, &o.update, &o.group,
              &o.profile, &o.saveProfile, &o.keepValues, &o.columns, &o.dump}) {
            if (parser.isSet(*other))
                return usage(QStringLiteral("--%1 takes the run's own workbook, mappings and "
                                            "options: it cannot go with --%2")
                                 .arg(resuming ? QStringLiteral("resume") : QStringLiteral("undo"),
                                      other->names().constLast()));
        }
    } else if (!parser.isSet(o.workbook)) {
        return usage(QStringLiteral("--workbook FILE is required (see --help)"));
    }
    // Empty when resuming or undoing, since --workbook was refused there. runImport then takes the
    // workbook from the journal.
    line.options.workbookPath = parser.value(o.workbook);
    const bool columns = parser.isSet(o.columns);
    const bool dump = parser.isSet(o.dump);
    if (columns && dump)
        return usage(QStringLiteral("--columns and --dump cannot go together"));
    if ((columns || dump) && parser.isSet(o.dryRun))
        return usage(QStringLiteral("--dry-run checks an import; it cannot go with --%1")
                         .arg(columns ? QStringLiteral("columns") : QStringLiteral("dump")));
    // Decided on the flags alone, before any profile is read, so a profile's settings never
    // trigger this refusal.
    if (parser.isSet(o.noMatch) && parser.isSet(o.update))
        return usage(QStringLiteral("--update updates matched contacts, and --no-match matches "
                                    "none: give one of them"));
    if (columns)
        line.action = Action::Columns;
    else if (dump)
        line.action = Action::Dump;

    // A profile first, so that the command line can say otherwise.
    if (parser.isSet(o.profile)) {
        // A profile that cannot be read is reported as a usage error.
        const mapping::Result<mapping::Profile> profile =
            mapping::readProfile(parser.value(o.profile));
        if (!profile)
            return usage(profile.error().message);
        // Copied first, so the flags below overwrite only what they set, and the profile's
        // mappings come before the command line's.
        line.options.emailColumn = profile->emailColumn;
        line.options.match = profile->match;
        line.options.updateMatches = profile->updateMatches;
        line.options.group = profile->group;
        line.options.groupName = profile->groupName;
        line.options.keepValuesForEmptyCells = profile->keepValuesForEmptyCells;
        line.mappings = profile->mappings;
    }

    const QStringList mapValues = parser.values(o.map);
    const QStringList fixedValues = parser.values(o.fixed);
    qsizetype nextMap = 0;
    qsizetype nextFixed = 0;
    // optionNames repeats a name for each occurrence, in the order given. Walking it while taking
    // the next value of that kind keeps --map and --fixed in typed order: --map A=x --fixed T=y
    // --map B=z appends A, then T, then B. Each counter stays within its own value list.
    for (const QString &name : parser.optionNames()) {
        const bool isMap = name == QLatin1String("map") && nextMap < mapValues.size();
        const bool isFixed = name == QLatin1String("fixed") && nextFixed < fixedValues.size();
        if (!isMap && !isFixed)
            continue;
        const QString &argument = isMap ? mapValues.at(nextMap++) : fixedValues.at(nextFixed++);
        mapping::Result<mapping::Mapping> parsed = mapping::parseMappingArgument(argument, isFixed);
        if (!parsed)
            return usage((isMap ? QStringLiteral("--map: ") : QStringLiteral("--fixed: ")) +
                         parsed.error().message);
        line.mappings.append(*parsed);
    }

    if (parser.isSet(o.emailColumn))
        line.options.emailColumn = parser.value(o.emailColumn);
    // --no-match overrides the match setting of a profile.
    if (parser.isSet(o.noMatch))
        line.options.match = false;
    // Updating needs matching: a profile saved without it does not switch
    // the command line's --update off.
    if (parser.isSet(o.update)) {
        line.options.updateMatches = true;
        line.options.match = true;
    }
    // Updating is off whenever matching is. For example, a profile with update on plus --no-match
    // ends with neither.
    line.options.updateMatches = line.options.match && line.options.updateMatches;
    if (parser.isSet(o.group)) {
        line.options.group = true;
        line.options.groupName = parser.value(o.group);
    }
    // Falls back to the option's default, refuse, when the flag is absent.
    const QString groupExists = parser.value(o.groupExists);
    if (groupExists != QLatin1String("refuse") && groupExists != QLatin1String("add"))
        return usage(QStringLiteral("--group-exists takes refuse or add, not: ") + groupExists);
    line.addGroupWithExistingName = groupExists == QLatin1String("add");
    // Without the column every row would be written as new, every time.
    if (line.action == Action::Import && !parser.isSet(o.resume) && !parser.isSet(o.undo) &&
        line.options.match && line.options.emailColumn.isEmpty())
        return usage(QStringLiteral("--email-column NAME is required unless --no-match is given"));

    // The four connection flags are all or nothing. When none is given, these settings stay empty
    // for startup to fill in.
    const QList<const QCommandLineOption *> given = {&o.sysDir, &o.goldDir, &o.commonDir, &o.user};
    int givenCount = 0;
    for (const QCommandLineOption *option : given)
        givenCount += parser.isSet(*option) ? 1 : 0;
    // For example, --sysdir and --user alone count two of four and are refused.
    if (givenCount != 0 && givenCount != given.size())
        return usage(QStringLiteral("--sysdir, --golddir, --commondir and --user go together"));
    // value returns an empty string for an unset option with no default, so the settings and paths
    // below are empty when not given.
    line.settings.sSysDir = parser.value(o.sysDir);
    line.settings.sGoldDir = parser.value(o.goldDir);
    line.settings.sCommonDir = parser.value(o.commonDir);
    line.settings.sUserName = parser.value(o.user);
    line.passwordFile = parser.value(o.passwordFile);
    line.quiet = parser.isSet(o.quiet);
    line.dryRun = parser.isSet(o.dryRun);
    line.reportPath = parser.value(o.report);
    line.saveProfilePath = parser.value(o.saveProfile);
    line.bridgePath = parser.value(o.bridge);
    // Only ever switches the option on, so a profile's keep-values setting stands when the flag is
    // absent.
    if (parser.isSet(o.keepValues))
        line.options.keepValuesForEmptyCells = true;
    line.showChanges = parser.isSet(o.showChanges);
    line.noHistory = parser.isSet(o.noHistory);
    line.resumePath = parser.value(o.resume);
    line.undoPath = parser.value(o.undo);
    // Undo is decided last and overrides the import action. --columns and --dump were already
    // refused alongside --undo.
    if (!line.undoPath.isEmpty())
        line.action = Action::Undo;
    return line;
}

} // namespace cli
