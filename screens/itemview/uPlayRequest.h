#pragma once
// One playback request of a detail page, without widgets: finds what to play and how.
//
// Offline, the downloaded file and subtitle come from the store. Online, the user may take
// the local copy when one is downloaded; otherwise the server's "PlayMovieDirectly" reply
// names the file on the media server and its subtitles, which are fetched into the
// subtitles folder of the id being played. A ".STRM" link file is then resolved, and the
// movie goes either to the configured external player (started here) or, with the
// burnt-in subtitle's filter, to the embedded player (the page opens it).
//
// A request is one immutable ticket. Every step first asks whether the ticket is still
// the page's current one (a newer request, the lock signal or the page's closing makes it
// stale), so an old reply never plays anything. Run() belongs to a pool thread; the two
// steps that need the screen (the offline mark, the local-copy question) run on the main
// thread and only while the ticket is current. The outcome goes back to the page in one
// main-thread step.
#include "uExternalPlayer.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class THttpCancel;
class TRESTAPIDataModule;

struct TPlayTicket {
    quint64 Generation = 0;
    QString ID;               // the movie id sent to the server and looked up in the store
    QString SrcFileName;      // the library file name
    QString SrcStoreSite;     // its storage site
    QString SubtitleFolderID; // the folder of gSubtitleDir the subtitles go to
    bool Offline = false;
    QString ServerAddress;    // "host:port" of the command API, for messages
    bool UseCustomPlayer = false;
    QString CustomPlayerFileName;
};

struct TPlayOutcome {
    enum TKind { Stale, Failed, External, Embedded };
    TKind Kind = Stale;
    quint64 Generation = 0;
    QString ID;
    QString Address;     // the local file or URL to open
    QString Subtitle;    // the local external subtitle, when there is one
    QString VideoFilter; // the burnt-in subtitle's filter ("" for none)
    // Texts for the page's error report, in this order.
    QStringList Errors;
    bool LeaveFullScreen = false;
    bool HideOfflineMark = false;
    TExternalPlayer::TLaunch Launch; // External: what was started
};

class TPlayRequest {
public:
    // Thread-safe: is the ticket of this generation still the page's current one?
    using TIsCurrent = std::function<bool(quint64 generation)>;
    struct TSteps {
        std::function<void(bool show)> OfflineMark; // shows or hides the offline mark
        std::function<bool()> AskLocalCopy;         // true: play the local copy
    };

    TPlayRequest(TPlayTicket ticket, TRESTAPIDataModule* dm, TIsCurrent isCurrent, TSteps steps);

    // The whole request (pool thread).
    TPlayOutcome Run();

    // Interrupts the server request or the download in flight (the subtitles, the link
    // file); any thread.
    void Cancel();

    // The link file's lines (blank lines left out).
    static QStringList LinkFileLines(const QByteArray& content);
    // True for an absolute http or https address.
    static bool IsWebAddress(const QString& text);
    // The media base URL and a server path, joined as a path; empty for a path that would
    // leave the media server.
    static QString MediaUrl(const QString& serverPath);

private:
    bool Current() const;
    // Runs a screen step on the main thread while the ticket is current.
    bool OnMain(const std::function<void()>& step);
    TPlayOutcome Fail(QStringList errors, bool leaveFullScreen = false);
    bool FindOffline(TPlayOutcome& out);
    bool FindOnline(TPlayOutcome& out);
    TPlayOutcome Open(const QString& address, const QString& subtitle);

    TPlayTicket FTicket;
    TRESTAPIDataModule* FDM;
    TIsCurrent FIsCurrent;
    TSteps FSteps;
    std::atomic<bool> FCancelled{false};
    // Stops the request's downloads.
    std::shared_ptr<THttpCancel> FDownloads;
};
