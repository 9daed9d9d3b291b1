// Pictures of the episode picker for looking at them: saved when TARVEX_SHOTS_DIR names a
// folder (best under Xvfb with the xcb platform); the checks run always.
#include "frmVqCheckBox.h"

#include "FakeServerLibrary.h"
#include "ScreensTestUtil.h"
#include "TestEnv.h"
#include "uStyleBook.h"
#include "uMultiLang.h"
#include "uProType.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QTest>

TEST(PickerShots, TwelveEpisodesInBothLanguages)
{
    const QString dir = ScreensTest::ShotsDir();
    InitAppPaths();
    AppPath = QStringLiteral(TARVEX_RUNTIME_DIR "/");
    QJsonArray a;
    for (int i = 1; i <= 12; ++i) {
        fake::ItemSpec s;
        s.pid = QStringLiteral("E%1").arg(i);
        s.groupCaption = QStringLiteral("G1");
        a.append(fake::MakeItem(s));
    }
    const QString json = QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
    // Each language gets a fresh page and picture; afterwards the language goes back to
    // simplified, so later tests start from it.
    for (const TAppLanguage lang : {alSimplified, alEnglish}) {
        SetAppLanguage(lang);
        QWidget page;
        page.setStyleSheet(StyleBookText());
        // Appended after the style book so its rules stay and the client area gets the light
        // background.
        page.setStyleSheet(page.styleSheet() + QStringLiteral("QWidget#client{background:#F2F3F5;}"));
        page.resize(1096, 701);
        auto* client = new QWidget(&page);
        client->setObjectName(QStringLiteral("client"));
        client->setGeometry(page.rect());
        // Waiting for the window to be exposed before opening the picker lets the grab hold
        // painted pixels.
        page.show();
        (void)QTest::qWaitForWindowExposed(&page);
        TVqCheckBoxFrame* p = OpenEpisodePicker(&page, client, QString(), {}, {});
        // The check answers AE3 and AE7 whatever ids it is given, so two tiles carry the
        // downloaded mark.
        p->SetDownloadedCheck([](const QStringList&) { return QSet<QString>{"AE3", "AE7"}; });
        p->SetJsonData(json);
        // Picking rows 1 and 4 puts the check mark in the picture.
        p->ToggleCheckItem(1);
        p->ToggleCheckItem(4);
        // The condition is never true, so this only lets events run for 300 ms before the grab.
        TestEnv::WaitUntil([] { return false; }, 300);
        ScreensTest::SaveGrab(&page, dir, lang == alEnglish ? "picker-en" : "picker-zh");
    }
    SetAppLanguage(alSimplified);
}
