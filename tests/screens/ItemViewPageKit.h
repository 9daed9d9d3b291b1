#pragma once
// A detail page in a window of its own against the fake companion server: a stand-in
// wall below it, the data module, the style book, and waits for the page's requests.
#include "FrameTestKit.h"
#include "ItemViewTestFixture.h"
#include "ScreensTestUtil.h"

#include "AVPlayer.h"
#include "frmItemView.h"
#include "uMultiLang.h"
#include "uProSettings.h"
#include "uStyleBook.h"
#include "uToast.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <functional>

class ItemViewPageKit {
public:
    explicit ItemViewPageKit(int seconds = 4, bool grey = false) : f(seconds, grey)
    {
        logFile = ScreensTest::StartLog();
        host.setStyleSheet(StyleBookText());
        host.resize(1200, 870);
        Kit::ShowWindow(host);
        wall = TFrameView::ShowFrame([](QWidget* p) { return new TFrameView(p); }, &host, {}, TFrameAniType::None);
    }
    ~ItemViewPageKit()
    {
        if (page) {
            page->Finish(TFrameAniType::None);
            Kit::WaitFor([this] { return page.isNull(); }, 10000);
        }
    }

    // Opens the page of a library item (as the wall does).
    template <class T = TItemViewFrame>
    T* Open(const QString& pid)
    {
        return Open<T>(f.Record(pid));
    }
    template <class T = TItemViewFrame>
    T* Open(const TMovieListBoxItemDataRec& rec)
    {
        auto* p = TFrameView::StartFrame<T>(wall, TFrameAniType::None);
        page = p;
        p->SetData(rec);
        if (TToastManager* m = p->ToastManager())
            QObject::connect(m, &TToastManager::Toasted, m, [this](const QString& t) { toasts << t; });
        return p;
    }

    // Waits until the page has applied n request outcomes and ended m opens.
    bool WaitRequests(int n, int timeoutMs = 20000)
    {
        return TestEnv::WaitUntil([&] { return page && page->RequestsDone() >= n; }, timeoutMs);
    }
    bool WaitOpens(int n, int timeoutMs = 20000)
    {
        return TestEnv::WaitUntil([&] { return page && page->OpensDone() >= n; }, timeoutMs);
    }
    bool WaitPlaying(int timeoutMs = 20000)
    {
        return TestEnv::WaitUntil([&] { return page && page->Pane()->MovieOpened() && page->Player()->Playing(); },
                                  timeoutMs);
    }
    bool WaitPosition(double seconds, int timeoutMs = 20000)
    {
        return TestEnv::WaitUntil([&] { return page && page->Player()->Position() >= seconds; }, timeoutMs);
    }
    // The texts the page reported (the core's own error lines left out).
    QStringList Errors() const
    {
        QStringList out;
        for (const QString& l : ScreensTest::LogLines())
            if (l.contains("[ERROR]:") && !l.contains("FFmpeg: ") && !l.contains("TRESTAPIDataModule."))
                out << l.section("[ERROR]:", 1);
        return out;
    }

    ItemViewFixture f;
    QString logFile;
    Kit::TTestWindow host;
    TFrameView* wall = nullptr;
    QPointer<TItemViewFrame> page;
    QStringList toasts;
};

namespace ItemViewMedia {

// A subtitle file of one cue.
inline QString SubtitleFile()
{
    const QString srt = TestMedia::Dir() + "/two-subs.srt";
    if (!QFile::exists(srt)) TestEnv::WriteFile(srt, "1\r\n00:00:00,000 --> 00:00:02,000\r\nhello\r\n");
    return srt;
}

// A movie of 20 s with two built-in subtitle streams: the first with a long handler
// name, the second with a short one (as an MP4 names them).
inline QString LongAndShortSubtitleMovie()
{
    const QString srt = SubtitleFile();
    return TestMedia::FFmpeg("long-short-subs-20s.mp4",
                             {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=20", "-f", "lavfi", "-i",
                              "sine=duration=20", "-i", srt, "-i", srt, "-map", "0:v", "-map", "1:a", "-map", "2", "-map",
                              "3", "-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", "-c:s", "mov_text",
                              "-metadata:s:s:0", "handler_name=Chinese (Simplified), full subtitles with signs and songs",
                              "-metadata:s:s:0", "language=chi", "-metadata:s:s:1", "language=eng", "-metadata:s:s:1",
                              "handler_name=SDH", "-fflags", "+bitexact"});
}

} // namespace ItemViewMedia

// The page of the picture tests: a long grey movie in a 1600x1000 window at the top-left
// of the screen, played by the embedded player.
class ShotsPageKit : public ItemViewPageKit {
public:
    ShotsPageKit() : ItemViewPageKit(20, true)
    {
        ProSettings()->Player()->SetUseCustomPlayer(false);
        host.setGeometry(0, 0, 1600, 1000);
    }
};

// Runs round once in each language of the program (Simplified Chinese, Traditional
// Chinese, English), traced with it; a fatal failure ends the rounds. Simplified Chinese
// is active afterwards.
inline void InEveryLanguage(const std::function<void(TAppLanguage lang)>& round)
{
    for (TAppLanguage lang : {alSimplified, alTraditional, alEnglish}) {
        SCOPED_TRACE(int(lang));
        SetAppLanguage(lang);
        round(lang);
        if (::testing::Test::HasFatalFailure()) break;
    }
    SetAppLanguage(alSimplified);
}

// Runs round once in Simplified Chinese and once in English, with the language's code
// ("zh", "en"); a fatal failure ends the rounds. Simplified Chinese is active afterwards.
inline void InBothLanguages(const std::function<void(const QString& lang)>& round)
{
    for (const char* lang : {"zh", "en"}) {
        const QString l = QString::fromLatin1(lang);
        SetAppLanguage(l == "en" ? alEnglish : alSimplified);
        round(l);
        if (::testing::Test::HasFatalFailure()) break;
    }
    SetAppLanguage(alSimplified);
}
