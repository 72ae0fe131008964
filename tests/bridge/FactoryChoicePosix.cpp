/*
 * Checks on POSIX builds that the bridge variable alone picks the implementation: while it is set,
 * chosenBridge returns it and the factory builds a BridgeGoldMineApi; once it is unset, it builds
 * the in-process LibraryGoldMineApi.
 */
#include "goldmine/ApiFactory.h"
#include "goldmine/BridgeGoldMineApi.h"
#include "goldmine/LibraryGoldMineApi.h"

#include <QTest>

using namespace goldmine;

// In process unless RUVELO_GM7BRIDGE or the caller names a bridge.
void checkFactoryChoice(const QString &bridge)
{
    qputenv(kBridgeVariable, bridge.toLocal8Bit());
    QCOMPARE(chosenBridge(), bridge);
    QVERIFY(dynamic_cast<BridgeGoldMineApi *>(makeGoldMineApi().get()));
    // An explicit argument wins over the variable.
    QCOMPARE(chosenBridge("/elsewhere/gm7bridge"), QStringLiteral("/elsewhere/gm7bridge"));
    qunsetenv(kBridgeVariable);
    QCOMPARE(chosenBridge(), QString());
    QVERIFY(dynamic_cast<LibraryGoldMineApi *>(makeGoldMineApi().get()));
}
