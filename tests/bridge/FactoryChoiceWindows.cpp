#include "goldmine/ApiFactory.h"
#include "goldmine/BridgeGoldMineApi.h"

#include <QCoreApplication>
#include <QTest>

using namespace goldmine;

// Always a bridge (GoldMine's library is 32-bit): the one the caller names,
// else gm7bridge.exe beside the program. The variable of the Linux build
// chooses nothing.
void checkFactoryChoice(const QString &bridge)
{
    const QString besideProgram = QCoreApplication::applicationDirPath() + "/gm7bridge.exe";
    qputenv(kBridgeVariable, bridge.toLocal8Bit());
    QCOMPARE(chosenBridge(), besideProgram);
    qunsetenv(kBridgeVariable);
    QCOMPARE(chosenBridge(), besideProgram);
    QVERIFY(dynamic_cast<BridgeGoldMineApi *>(makeGoldMineApi().get()));
    QCOMPARE(chosenBridge(bridge), bridge);
}
