/*
 * Connects the program to GoldMine at start-up. When any of the three folders is empty it fills
 * the folders and user name over DDE from a running GoldMine, then asks for the password, refuses
 * GoldMine 6 and older by the form of the GoldMine folder, and loads the API with the settings.
 * Each failure shows its message and returns EndProgram; only a successful load returns Ready. The
 * password is wiped once the version test refuses or the load has used it.
 */
#include "goldmine/Startup.h"

#include "goldmine/DdeLink.h"
#include "goldmine/GoldMineApi.h"
#include "util/Prompts.h"
#include "util/SecretText.h"

#include <QStringList>

namespace goldmine {

namespace {

// Start-up messages break their lines with LF then CR.
QString lineBreak()
{
    // LF comes before CR here, the reverse of the usual pair.
    return QStringLiteral("\n\r");
}

// Turns a negative load result into the lines shown to the operator, the headline first. The sign
// is flipped in 64 bits so the lowest int32 value negates without overflow: a result of -4 gives
// code 4 and the username/password line.
QStringList loadFailureReason(int32_t result)
{
    const qint64 code = -static_cast<qint64>(result);
    switch (code) {
    case 1:
        return QStringList{
            QStringLiteral("Unable to Load GoldMine API."),
            QStringLiteral(
                "Try setting the BDE's Configuration|System|INIT|SHAREDMEMLOCATION setting"),
            QStringLiteral("according to your operating system:"),
            QStringLiteral("Win 95/98/ME: <blank>"),
            QStringLiteral("Win NT4/2000 (early service packs): 7000"),
            QStringLiteral("Win 2000 (post sp2)/XP: 6000 or 6BDE"),
        };
    case 4:
        return {QStringLiteral("GoldMine API cannot validate the GoldMine username/password.")};
    case 5:
        return {QStringLiteral("GoldMine API cannot find CAL table in GoldDir.")};
    case 6:
        return {QStringLiteral("GoldMine API cannot CONTACT1 table in CommonDir.")};
    // Any other code, including 2 from kMissingLibrary, gets only the plain headline.
    default:
        return {QStringLiteral("Unable to Load GoldMine API.")};
    }
}

} // namespace

StartupOutcome RunStartup(DdeLink &link, GoldMineApi &api, util::Prompts &prompts,
                          ConnectionSettings &settings)
{
    // DDE is used only when one of the three folders is empty; a full set skips the link and keeps
    // the user name it came with.
    if (settings.sCommonDir.isEmpty() || settings.sSysDir.isEmpty() ||
        settings.sGoldDir.isEmpty()) {
        const Result<void> linked = link.DDEInitiate();
        // Failed is only a placeholder for a successful link; every test below checks linked
        // before it looks at failure.
        const ErrorCode failure = linked ? ErrorCode::Failed : linked.error().code;
        if (!linked && failure == ErrorCode::NotRunning) {
            prompts.messageBox(QStringLiteral("GoldMine is not running!  Please launch GoldMine "
                                              "before attempting to run this operation."),
                               QStringLiteral("DDE Error"), util::PromptIcon::Critical);
            return StartupOutcome::EndProgram;
        }
        // Someone else's folder or socket in the way is no sign of an old
        // GoldMine: say what is wrong and where, so it can be put right.
        if (!linked && failure == ErrorCode::LinkRefused) {
            prompts.messageBox(QStringLiteral("Cannot link to GoldMine over DDE: ") +
                                   linked.error().message + QStringLiteral(".") + lineBreak() +
                                   QStringLiteral("The link's folder and socket must belong to "
                                                  "you, and no other user may enter the folder."),
                               QStringLiteral("DDE Error"), util::PromptIcon::Critical);
            return StartupOutcome::EndProgram;
        }
        // Any other failure to link leaves the settings empty; the version
        // test below then refuses them.
        if (linked) {
            // Each DDE item is paired with the settings field its answer goes into, so one loop
            // fills all four.
            const struct
            {
                QString item;
                QString *value;
            } requests[] = {
                {QStringLiteral("&sysdir"), &settings.sSysDir},
                {QStringLiteral("&golddir"), &settings.sGoldDir},
                {QStringLiteral("&commondir"), &settings.sCommonDir},
                {QStringLiteral("&username"), &settings.sUserName},
            };
            // The first request GoldMine does not answer ends the program; fields filled before it
            // keep their answers.
            for (const auto &request : requests) {
                Result<QString> answer = link.DDERequest(request.item);
                if (!answer) {
                    prompts.messageBox(QStringLiteral("GoldMine did not answer the DDE request "
                                                      "for \"%1\".")
                                               .arg(request.item) +
                                           lineBreak() + answer.error().message,
                                       QStringLiteral("DDE Error"), util::PromptIcon::Critical);
                    return StartupOutcome::EndProgram;
                }
                *request.value = *answer;
            }
        }
    }

    // Asked even when the link failed for another reason and the names are still empty; the
    // version test below then refuses them.
    settings.sPassword = prompts.inputBox(QStringLiteral("GoldMine Password for ") +
                                              settings.sUserName + QStringLiteral(": "),
                                          QStringLiteral("Authenticate"), QString(), true);
    // Nobody could answer (the front end has said so): logging in with no
    // password would only add a misleading refusal.
    if (prompts.inputUnanswered())
        return StartupOutcome::EndProgram;

    // Only a GoldMine folder ending in a colon is accepted; an empty one or any other form is
    // taken as version 6 or older. The password is wiped first so it does not outlive the refusal.
    if (!settings.sGoldDir.endsWith(QLatin1Char(':'))) {
        util::wipe(settings.sPassword);
        prompts.messageBox(QStringLiteral("Sorry, GoldMine 6 and older are NOT supported.."),
                           util::applicationTitle(), util::PromptIcon::Critical);
        return StartupOutcome::EndProgram;
    }

    // LoadBDE7
    const int32_t result = api.GMW_LoadBDE(settings.sSysDir, settings.sGoldDir, settings.sCommonDir,
                                           settings.sUserName, settings.sPassword);
    // Wiped before the result is examined, so both success and failure leave no password in the
    // settings.
    util::wipe(settings.sPassword);
    if (result >= 0)
        return StartupOutcome::Ready;
    // What the API itself says about the failure goes right under the first
    // line of the reason, where the operator looks.
    QStringList reason = loadFailureReason(result);
    // An empty explanation adds nothing; otherwise the API's own words become the second line,
    // right under the headline.
    if (const QString detail = api.loadFailureReason(); !detail.isEmpty())
        reason.insert(1, detail);
    // The raw result leads the message, e.g. "Error#: -4", followed by the reason lines.
    prompts.messageBox(QStringLiteral("Error#: ") + QString::number(result) + lineBreak() +
                           reason.join(lineBreak()),
                       util::applicationTitle(), util::PromptIcon::None);
    return StartupOutcome::EndProgram;
}

} // namespace goldmine
