// The episode picker's tiles without widgets: what a group's item array gives, how picks
// change, and what a failing store check leaves behind.
#include "uVqCheckBoxModel.h"

#include "FakeServerLibrary.h"
#include "TestEnv.h"
#include "uJsonHelper.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSignalSpy>

#include <set>
#include <stdexcept>

namespace {

// A TV series of n episodes "E1".."En" (file ids "AE1"...) as the group request returns it (compact text).
QString Episodes(int n)
{
    QJsonArray a;
    for (int i = 1; i <= n; ++i) {
        fake::ItemSpec s;
        s.pid = QStringLiteral("E%1").arg(i);
        s.groupCaption = QStringLiteral("G1");
        s.orderInGroup = i;
        s.fileName = QStringLiteral("D:\\TV\\Show.S01E%1.mkv").arg(i, 2, 10, QLatin1Char('0'));
        a.append(fake::MakeItem(s));
    }
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

TVqCheckBoxModel::TDownloadedCheck DownloadedAmong(std::set<QString> ids)
{
    return [ids](const QStringList& aids) {
        QSet<QString> out;
        for (const QString& aid : aids)
            if (ids.count(aid)) out.insert(aid);
        return out;
    };
}

} // namespace

TEST(VqCheckBoxModel, TextsThatAreNoArrayGiveNoTiles)
{
    for (const char* text : {"", "   ", "{}", "{\"Data\":[]}", "null", "5", "[1,", "not json", "[]"}) {
        TVqCheckBoxModel m;
        m.ReloadItems(Episodes(3), {});
        ASSERT_EQ(m.rowCount(), 3);
        m.ReloadItems(QString::fromUtf8(text), DownloadedAmong({}));
        EXPECT_EQ(m.rowCount(), 0) << text;
    }
}

TEST(VqCheckBoxModel, TwelveEpisodesWithTheThirdAndSeventhDownloaded)
{
    TVqCheckBoxModel m;
    std::vector<QStringList> asked;
    m.ReloadItems(Episodes(12), [&](const QStringList& aids) {
        asked.push_back(aids);
        return QSet<QString>{QStringLiteral("AE3"), QStringLiteral("AE7")};
    });
    ASSERT_EQ(m.rowCount(), 12);
    // The store is asked once, for every element's episode id in the array's order.
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_EQ(asked[0].size(), 12);
    EXPECT_EQ(asked[0].first(), QStringLiteral("AE1"));
    EXPECT_EQ(asked[0].last(), QStringLiteral("AE12"));
    for (int j = 0; j < 12; ++j) {
        const TVqCheckItem& t = m.Items()[size_t(j)];
        EXPECT_EQ(t.Tag, j);
        EXPECT_EQ(m.data(m.index(j)).toString(), QString::number(j + 1));
        const bool downloaded = j == 2 || j == 6;
        EXPECT_EQ(t.Pickable(), !downloaded) << j;
        EXPECT_EQ(t.IsChecked, downloaded) << j; // downloaded ones start checked, the rest clear
        if (!downloaded) {
            // The element's own JSON, as it came.
            const QJsonObject o = Json::ParseObject(t.TagString);
            EXPECT_EQ(Json::Str(Json::Obj(o, u"FileData"), u"AID"), QStringLiteral("AE%1").arg(j + 1));
        }
    }
    EXPECT_TRUE(m.CheckedItems().empty());
}

TEST(VqCheckBoxModel, TogglingAndSelectingAll)
{
    TVqCheckBoxModel m;
    m.ReloadItems(Episodes(5), DownloadedAmong({QStringLiteral("AE2")}));
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);

    EXPECT_TRUE(m.Toggle(0));
    EXPECT_TRUE(m.Items()[0].IsChecked);
    EXPECT_TRUE(m.Toggle(0));
    EXPECT_FALSE(m.Items()[0].IsChecked);
    EXPECT_FALSE(m.Toggle(1)); // downloaded: stays as it is
    EXPECT_TRUE(m.Items()[1].IsChecked);
    EXPECT_FALSE(m.Toggle(-1));
    EXPECT_FALSE(m.Toggle(5));
    EXPECT_EQ(changed.count(), 2);

    m.SetAllChecked(true);
    ASSERT_EQ(m.CheckedItems().size(), 4u);
    EXPECT_EQ(m.CheckedItems()[0].Tag, 0);
    EXPECT_EQ(m.CheckedItems()[1].Tag, 2); // the downloaded tile carries nothing to insert
    m.SetAllChecked(false);
    EXPECT_TRUE(m.CheckedItems().empty());
    for (const TVqCheckItem& t : m.Items()) EXPECT_FALSE(t.IsChecked);

    // Reloading clears every pick.
    m.Toggle(3);
    m.ReloadItems(Episodes(5), DownloadedAmong({}));
    EXPECT_TRUE(m.CheckedItems().empty());
    EXPECT_EQ(m.Items()[1].Pickable(), true);
}

TEST(VqCheckBoxModel, ElementsThatAreNoObjectsAreLeftOut)
{
    TVqCheckBoxModel m;
    m.ReloadItems(QStringLiteral("[{\"FileData\":{\"AID\":\"a\"}}, 7, \"x\", null, {\"fileData\":{\"aid\":\"b\"}}]"),
                  DownloadedAmong({QStringLiteral("b")}));
    ASSERT_EQ(m.rowCount(), 2);
    EXPECT_EQ(m.Items()[0].Tag, 0);
    EXPECT_TRUE(m.Items()[0].Pickable());
    EXPECT_EQ(m.Items()[1].Tag, 4);
    EXPECT_FALSE(m.Items()[1].Pickable()); // member names in any letter case
}

TEST(VqCheckBoxModel, AStoreFailureLeavesNoTiles)
{
    TVqCheckBoxModel m;
    m.ReloadItems(Episodes(2), DownloadedAmong({}));
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    EXPECT_THROW(m.ReloadItems(Episodes(8),
                               [](const QStringList&) -> QSet<QString> { throw std::runtime_error("disk I/O error"); }),
                 std::runtime_error);
    EXPECT_EQ(reset.count(), 1); // the view was told once
    EXPECT_EQ(m.rowCount(), 0) << "no tile of the old list stays";
}
