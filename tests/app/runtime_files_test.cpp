// What building the client's target alone makes: every file the client reads beside its
// executable, so a user who builds only the client (as the README says) gets a program
// whose downloads work.
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <algorithm>
#include <QStringList>

TEST(ClientTarget, BuildingItAloneMakesEveryFileTheClientReadsBesideIt)
{
    if (QStringLiteral(TARVEX_GENERATOR) != QLatin1String("Ninja"))
        GTEST_SKIP() << "the build's graph is read with Ninja's tools";
    QProcess ninja;
    ninja.start(QStringLiteral(TARVEX_MAKE_PROGRAM),
                {QStringLiteral("-C"), QStringLiteral(TARVEX_BINARY_DIR), QStringLiteral("-t"), QStringLiteral("commands"),
                 QStringLiteral("TarvexClient")});
    ASSERT_TRUE(ninja.waitForFinished(60000));
    ASSERT_EQ(ninja.exitCode(), 0) << ninja.readAllStandardError().toStdString();
    const QStringList commands = QString::fromUtf8(ninja.readAllStandardOutput()).split('\n');
    ASSERT_GT(commands.size(), 10);

    // The template store, the external players' table, the download page's ring, the
    // picker's mark and the default poster: each made by a command of the client's build.
    const QString bin = QStringLiteral(TARVEX_RUNTIME_DIR "/");
    for (const QString& file : {bin + "WorkOffline.db", bin + "sub.cfg", bin + "template_progress.svg",
                                bin + "downloaded.svg", bin + "Images/mi_default_logo.jpg"}) {
        SCOPED_TRACE(file.toStdString());
        const bool made = std::any_of(commands.begin(), commands.end(),
                                      [&](const QString& c) { return c.endsWith(QLatin1Char(' ') + file); });
        EXPECT_TRUE(made) << "building TarvexClient does not make it";
    }
}
