#pragma once
// The TV series and series pages against the fake companion server: groups of the sizes
// the tests need added to its library, and waits for a group page's load, click reports
// and posters.
#include "ItemViewPageKit.h"
#include "PointerKit.h"

#include "FakeServerLibrary.h"
#include "frmItemViewGroup.h"

#include <QListView>
#include <QSet>
#include <QTest>

namespace GroupKit {

// A TV series of n episodes, "TVLE01" … in the server's order, each with a subtitle file
// named like every other episode's ("zh.utf8.srt") in a folder of its own on the server;
// labels, where given, are the episodes' captions within the group.
inline QString AddTVSeries(fake::FakeLibrary& lib, int n, const QSet<int>& watched = {},
                           const QStringList& labels = {})
{
    for (int i = 1; i <= n; ++i) {
        fake::ItemSpec s;
        s.pid = QStringLiteral("TVLE%1").arg(i, 2, 10, QChar('0'));
        s.title = QStringLiteral("长剧 第%1集").arg(i);
        s.fileName = QStringLiteral("D:\\剧集\\长剧\\EP%1.mp4").arg(i, 2, 10, QChar('0'));
        s.size = 100000000LL + i;
        s.groupCaption = QStringLiteral("长剧 十二集");
        s.groupKind = 0;
        s.orderInGroup = i - 1;
        s.clicked = watched.contains(i);
        s.subCaption = labels.value(i - 1);
        QJsonObject item = fake::MakeItem(s);
        QJsonObject file = item.value("FileData").toObject();
        file["GroupID"] = "G-TV-L";
        item["FileData"] = file;
        lib.Add(item);
        lib.SetPlayData(s.pid, "/media/sample.mp4", "/subs/" + s.pid + "/zh.utf8.srt");
    }
    return QStringLiteral("TVLE01");
}

// A series of three movies of the given years; every poster is "poster.jpg" in a folder
// of the movie's own on the server (a flat folder would hold one of them only).
inline QString AddSeries(fake::FakeLibrary& lib, const QStringList& years = {"2001", "2003", "2007"})
{
    for (int i = 1; i <= years.size(); ++i) {
        fake::ItemSpec s;
        s.pid = QStringLiteral("SRM%1").arg(i);
        s.title = QStringLiteral("三部曲 %1").arg(i);
        s.fileName = QStringLiteral("E:\\系列\\P%1.mkv").arg(i);
        s.size = 200000000LL + i;
        s.groupCaption = QStringLiteral("三部曲");
        s.groupKind = 1;
        s.orderInGroup = i - 1;
        s.year = years[i - 1];
        s.quality = i;
        QJsonObject item = fake::MakeItem(s);
        QJsonObject file = item.value("FileData").toObject();
        file["GroupID"] = "G-SR-3";
        item["FileData"] = file;
        item["PosterURL"] = "/posters/" + s.pid + "/poster.jpg";
        lib.Add(item);
    }
    return QStringLiteral("SRM1");
}

inline bool WaitLoads(TItemViewGroupFrame* p, int n, int timeoutMs = 10000)
{
    QPointer<TItemViewGroupFrame> pp(p);
    return TestEnv::WaitUntil([&] { return pp && pp->LoadsDone() >= n; }, timeoutMs);
}

inline bool WaitClickReports(TItemViewGroupFrame* p, int n, int timeoutMs = 10000)
{
    QPointer<TItemViewGroupFrame> pp(p);
    return TestEnv::WaitUntil([&] { return pp && pp->ClickReportsDone() >= n; }, timeoutMs);
}

// Clicks a row of the play list where the user would (at point, relative to the row's
// rectangle; the centre by default).
inline void ClickRow(TItemViewGroupFrame* p, int row, QPoint offset = QPoint(-1, -1))
{
    QListView* list = p->lstPlayList;
    const QModelIndex i = list->model()->index(row, 0);
    list->scrollTo(i);
    const QRect r = list->visualRect(i);
    const QPoint at = offset.x() < 0 ? r.center() : r.topLeft() + offset;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// A left click where the user makes it: at the point of w (its centre by default),
// through the top-level window, so the press reaches whatever lies on top there.
inline void ClickInWindow(QWidget* w, QPoint at = QPoint(-1, -1))
{
    ScreensTest::ClickInWindow(w, w->mapTo(w->window(), at.x() < 0 ? w->rect().center() : at));
}

// A click through the window at the centre of a row of a list, scrolled into view first
// (as the user scrolls to it).
inline void ClickListRow(QListView* list, int row)
{
    const QModelIndex i = list->model()->index(row, 0);
    list->scrollTo(i);
    ClickInWindow(list->viewport(), list->visualRect(i).center());
}

// Stores a finished download of an episode as a group page stores it (under its file's
// id, the group id as its caption); its video at file (a copy of the test movie) unless
// file is empty, which leaves a row whose file is missing.
inline void StoreEpisode(ItemViewFixture& f, const QString& pid, const QString& file, const QString& sub = QString())
{
    const QJsonObject item = f.companion.library.Find(pid).value_or(QJsonObject());
    TMovieRecord rec = TMovieRecord::FromJSON(Json::Compact(item));
    rec.PID = rec.FileData.AID;
    rec.GroupCaption = rec.FileData.GroupID;
    if (!sub.isEmpty()) rec.FileData.SubCaptionByGroup = sub;
    rec.DownloadedData.FileName = file.isEmpty() ? gWorkOfflineDataPath + "missing/" + pid + ".mp4" : file;
    rec.DownloadedData.Done = true;
    if (!file.isEmpty()) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile::copy(f.movie, file);
    }
    f.Store()->InsertMovieRecord(rec);
    f.Store()->UpdateMovieRecord_Downloaded(rec);
}

// The "PID" the server got in the last request of a command.
inline QString LastPID(const ItemViewFixture& f, const char* command)
{
    const QJsonObject o = Json::ParseObject(QString::fromStdString(f.companion.api.LastParams(command)));
    return Json::Str(o, u"PID");
}

} // namespace GroupKit
