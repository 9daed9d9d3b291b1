#pragma once
// Small helpers shared by the screen tests.
#include "TestEnv.h"
#include "uQLog.h"
#include "uUIHooks.h"

#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <mutex>

namespace ScreensTest {

// Starts the log in a fresh folder of this test's HOME; returns the file name.
inline QString StartLog()
{
    const QString file = TestEnv::MakeTempDir("log") + "/TarvexClient.log";
    SetupLogFile(file);
    return file;
}

// The log's entries (without the byte-order mark and the day lines).
inline QStringList LogLines()
{
    QString text = QString::fromUtf8(TestEnv::ReadFile(QLog::FileName()));
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    // A day line is "[yyyy-mm-dd]" alone; an entry of 20:00 to 20:59 starts with "[20" too.
    static const QRegularExpression dayLine(QStringLiteral("^\\[\\d{4}-\\d{2}-\\d{2}\\]$"));
    QStringList out;
    for (const QString& l : text.split('\n'))
        if (!l.isEmpty() && !dayLine.match(l).hasMatch()) out.append(l);
    return out;
}

// Entries whose text (after "]:") contains the given text.
inline QStringList LogLinesWith(const QString& part)
{
    QStringList out;
    for (const QString& l : LogLines())
        if (l.contains(part)) out.append(l);
    return out;
}

// Toasts shown while it exists (from any thread).
struct ToastCatcher {
    ToastCatcher()
    {
        UIHooks::SetToastHandler([this](const QString& t) {
            std::lock_guard<std::mutex> lk(m);
            texts.append(t);
        });
    }
    ~ToastCatcher() { UIHooks::SetToastHandler({}); }
    ToastCatcher(const ToastCatcher&) = delete;
    ToastCatcher& operator=(const ToastCatcher&) = delete;
    QStringList Texts()
    {
        std::lock_guard<std::mutex> lk(m);
        return texts;
    }
    std::mutex m;
    QStringList texts;
};

// Pixels of a picture far from a grey movie's grey (burnt-in subtitle text).
inline int TextPixels(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2)
            if (std::abs(qGray(img.pixel(x, y)) - 128) > 60) ++n;
    return n;
}

// The test subtitle's first cue runs from 0.5 s to 2 s: the most text pixels of the
// pictures shown inside it (position and picture read while the movie plays).
inline int TextPixelsDuringFirstCue(const std::function<double()>& position, const std::function<QImage()>& picture)
{
    int most = 0;
    TestEnv::WaitUntil([&] {
        const double pos = position();
        if (pos > 0.7 && pos < 1.8) most = std::max(most, TextPixels(picture()));
        return most > 50 || pos >= 1.9;
    }, 20000);
    return most;
}

// The picture tests run their checks on every run; they save their pictures only when
// TARVEX_SHOTS_DIR names a folder (best under Xvfb with the xcb platform). The folder, or
// empty when no pictures are taken.
inline QString ShotsDir()
{
    return qEnvironmentVariable("TARVEX_SHOTS_DIR");
}

// Lets the screen settle for a picture: ms of events when pictures are taken, else only
// what is queued now.
inline void SettleForShot(const QString& dir, int ms)
{
    if (dir.isEmpty())
        QCoreApplication::processEvents();
    else
        TestEnv::WaitUntil([] { return false; }, ms);
}

// Lets the screen settle, then takes a picture of the whole screen with ImageMagick's
// "import" into dir/name.png; nothing without a folder.
inline void Shot(const QString& dir, const QString& name, int settleMs = 700)
{
    SettleForShot(dir, settleMs);
    if (dir.isEmpty()) return;
    QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), dir + "/" + name + ".png"});
}

// A picture of one widget into dir/name.png; nothing without a folder.
inline void SaveGrab(QWidget* w, const QString& dir, const QString& name)
{
    if (!dir.isEmpty()) w->grab().save(dir + "/" + name + ".png");
}

} // namespace ScreensTest
