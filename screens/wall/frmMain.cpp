#include "frmMain.h"

#include "dbRESTAPI.h"
#include "frmAppSettings.h"
#include "frmLocked.h"
#include "frmMainmenu.h"
#include "frmNAVBar.h"
#include "frmPasswordEnter.h"
#include "uDialog.h"
#include "uLockAppLib.h"
#include "uSQLiteManager.h"
#include "uControls.h"
#include "uSvgIcons.h"
#include "uBase64Lib.h"
#include "uJsonHelper.h"
#include "uMainThread.h"
#include "uMultiLang.h"
#include "uProLib.h"
#include "uProSettings.h"
#include "uQLog.h"
#include "uSafePath.h"
#include "uTaskPool.h"
#include "uUIHooks.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QImageReader>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <thread>

QPointer<TMainFrame> MainFrame;
TWallPages WallPages;

// ---------------------------------------------------------------- request texts

QString BuildListRequestJson(const TListRequestState& st)
{
    Json::JsonOut o = Json::JsonOut::Object();
    o.Add(QStringLiteral("Kind"), 1);
    o.Add(QStringLiteral("ClassBy"), st.ClassBy);
    o.Add(QStringLiteral("OrderBy"), st.OrderBy);
    o.Add(QStringLiteral("ReverseSort"), st.ReverseSort);
    o.Add(QStringLiteral("SearchKey"), Base64EncodeText(st.SearchText.trimmed()));
    o.Add(QStringLiteral("PrivatePwd"), Base64EncodeText(st.PrivatePwd.trimmed()));
    if (!st.Offline) {
        Json::JsonOut arr = Json::JsonOut::Array();
        for (const TNavFilterRow& r : st.Filter) {
            Json::JsonOut e = Json::JsonOut::Object();
            e.Add(QStringLiteral("Kind"), r.Kind);
            e.Add(QStringLiteral("Title"), r.Title);
            e.Add(QStringLiteral("FocusIndex"), r.FocusIndex);
            e.Add(QStringLiteral("FocusText"), r.FocusText);
            arr.Append(e);
        }
        o.Add(QStringLiteral("Filter"), Base64EncodeText(arr.ToString()));
    }
    return o.ToString();
}

QString BuildGroupRequestJson(const QString& groupID)
{
    return Json::JsonOut::Object().Add(QStringLiteral("GroupID"), groupID).ToString();
}

QString BuildNextPageJson(int itemIndex)
{
    return Json::JsonOut::Object().Add(QStringLiteral("ItemIndex"), itemIndex).ToString();
}

// ---------------------------------------------------------------- shared state

bool TMainFrameShared::GetRecord(const QString& pid, TMovieListBoxItemDataRec& rec)
{
    std::lock_guard<std::mutex> lk(FItemsDataLock);
    auto it = FItemsData.constFind(pid);
    if (it == FItemsData.constEnd()) return false;
    rec = it.value();
    return true;
}

void TMainFrameShared::SetPosterFileName(const QString& pid, const QString& file, int gen)
{
    // Under the records' lock, so a clearing of the list cannot slip in between the test
    // and the write: a record of a newer list never gets an older list's poster.
    std::lock_guard<std::mutex> lk(FItemsDataLock);
    if (FListGen.load() != gen) return;
    auto it = FItemsData.find(pid);
    if (it != FItemsData.end()) it->PosterFileName = file;
}

void TMainFrameShared::ClearItems()
{
    std::lock_guard<std::mutex> lk(FItemsDataLock);
    ++FListGen;
    FItemsData.clear();
}

bool TMainFrameShared::IsSeries(const QString& pid)
{
    std::lock_guard<std::mutex> lk(FSeriesIDLock);
    return FSeriesID.contains(pid);
}

// ---------------------------------------------------------------- what tasks do

namespace {

// The picture of a poster for the wall, and its ripple colour.
struct TPicture {
    QImage image;
    quint32 rippleColor = 0xFFEBE2DD;
};

TPicture DecodeForWall(const QString& file, double aspect, const QSize& paintSize)
{
    TPicture p;
    if (file.isEmpty() || !QFileInfo(file).isFile()) return p;
    p.image = DecodePosterImage(file, aspect, paintSize);
    if (!p.image.isNull()) p.rippleColor = GetBitmapAverageColor(p.image, 56);
    return p;
}

} // namespace

// The bodies of the wall's worker tasks. Everything here runs in pool tasks and reaches
// the frame only through steps on the main thread that check the frame and the list
// generation first.
struct TWallTasks {
    using SharedPtr = std::shared_ptr<TMainFrameShared>;

    // What a load needs from the screen, read on the main thread when it starts.
    struct TSnapshot {
        QString requestJson;
        bool offline = false;
        int pageSize = 0;
        int columns = 1;
        QString privatePwd;
    };

    static bool Alive(const QPointer<TMainFrame>& self, const SharedPtr& S)
    {
        return self && !S->FStopApp.load();
    }

    static TSnapshot Snapshot(TMainFrame* f)
    {
        TSnapshot s;
        s.requestJson = f->BuildListRequestJson();
        s.offline = OfflineMode.load();
        s.columns = std::max(1, f->Columns());
        s.pageSize = WallPageSize(PosterLandscape.load(), f->lstMovieList->height(), s.columns);
        s.privatePwd = f->FPrivatePwd;
        return s;
    }

    static void Refresh(SharedPtr S, QPointer<TMainFrame> self, bool Reset, std::optional<TSnapshot> snap)
    {
        std::unique_lock<std::mutex> section(S->FCS_RefreshList, std::try_to_lock);
        if (!section.owns_lock()) return; // a second refresh is dropped, not queued
        try {
            PostLog(llMessage, QStringLiteral("正在刷新影片列表..."));
            QueueLoadingGif(S, self, true);
            RunOnMainQueued([S, self] {
                ++S->FListGen;
                if (!Alive(self, S)) return;
                self->FModel->Clear();
                self->lstMovieList->StopItemAnimations();
            });
            if (Reset) {
                S->FLockReSize = true;
                const QString nav = RESTAPIDataModule ? RESTAPIDataModule->GetNAVData() : QString();
                TNAVBarFrame::RefreshDataWith(S->FNavBar, nav);
                RunOnMainQueued([S, self] {
                    if (Alive(self, S)) self->UpdateTopBarHeight();
                });
                S->FLockReSize = false;
            }
            if (!snap) {
                RunOnMainSync([&] {
                    if (Alive(self, S)) snap = Snapshot(self);
                });
                if (!snap) return;
            }
            if (!RESTAPIDataModule) throw std::runtime_error("no data module");
            if (!snap->offline) {
                RESTAPIDataModule->RequestMovieFileList(snap->requestJson);
            } else {
                RESTAPIDataModule->Offline_GetList(snap->requestJson);
            }
            const int unlocked = RESTAPIDataModule->MovieFileCount();
            S->FMovieListRecNo = 0;
            S->FServerExhausted = snap->offline;
            if (!snap->privatePwd.isEmpty()) {
                RunOnMainQueued([S, self, unlocked] {
                    if (Alive(self, S) && self->OnPasswordResult) self->OnPasswordResult(unlocked);
                });
            }
            RunOnMainSync([&] {
                S->ClearItems();
                {
                    std::lock_guard<std::mutex> lk(S->FSeriesIDLock);
                    S->FSeriesID.clear();
                }
                {
                    std::lock_guard<std::mutex> lk(S->FGroupKeysLock);
                    S->FGroupKeys.clear();
                }
                if (Reset) {
                    std::lock_guard<std::mutex> lk(S->FSeriesCountLock);
                    S->FSeriesCountCache.clear();
                }
                if (Alive(self, S)) {
                    // Nothing may remain of the old list: rows, pictures, queued fills.
                    self->FModel->Clear();
                    self->lstMovieList->StopItemAnimations();
                    self->FPosterJobs->Clear();
                    self->FPosterCache->Clear();
                }
            });
            LoadPageData(S, self, snap->pageSize);
            const int total = RESTAPIDataModule->Total();
            RunOnMainQueued([S, self, total] {
                if (Alive(self, S)) self->ShowItemsCount(total);
            });
        } catch (const std::exception& e) {
            const QString msg = QString::fromUtf8(e.what());
            RunOnMainSync([&] {
                S->FAllowLoadMore = false;
                if (!Alive(self, S)) return;
                self->rtLoadMore->hide();
                self->ShowListError(TranslateText(QStringLiteral("获取影片列表信息出错: ")) + msg);
            });
        }
        QueueLoadingGif(S, self, false);
        // Counted after the steps queued above have run.
        RunOnMainQueued([S] { ++S->FRefreshesDone; });
    }

    static void QueueLoadingGif(const SharedPtr& S, const QPointer<TMainFrame>& self, bool show)
    {
        RunOnMainQueued([S, self, show] {
            if (Alive(self, S)) self->ShowLoadingGif(show);
        });
    }

    // Adds up to Count posters from the reply buffer.
    static void LoadPageData(SharedPtr S, QPointer<TMainFrame> self, int Count)
    {
        std::lock_guard<std::mutex> section(S->FCS_LoadPageData);
        const int gen = S->FListGen.load();
        std::vector<TMovieListBoxItemDataRec> pending;
        S->FLoding = true;
        S->FAllowLoadMore = false;
        RunOnMainQueued([S, self] {
            if (!Alive(self, S)) return;
            self->txtLoadMore->setAttribute(Qt::WA_TransparentForMouseEvents, true);
            self->rtLoadMore->show();
            self->SetLoadMoreText(TranslateText(QStringLiteral("正在加载更多影片条目，请稍后...")), 0xFF999999);
            self->lstMovieList->viewport()->setUpdatesEnabled(false);
            self->FViewportHandlerAttached = false;
        });

        auto flush = [&] {
            if (pending.empty()) return;
            std::vector<TMovieListBoxItemDataRec> batch;
            batch.swap(pending);
            RunOnMainSync([&] {
                if (!Alive(self, S) || S->FListGen.load() != gen) return;
                self->AddMovieItems(batch);
            });
        };

        try {
            int n = RESTAPIDataModule ? RESTAPIDataModule->MovieFileCount() : 0;
            if (n >= 2 && S->FMovieListRecNo.load() >= n - 1) {
                QueueHideLoadMore(S, self);
            } else if (n != 0) {
                const std::optional<QJsonArray> items = RESTAPIDataModule->GetMovieListItems();
                if (items) {
                    n = std::min<int>(n, int(items->size()));
                    const QString baseURL = GetHLSBaseURL();
                    const bool offline = OfflineMode.load();
                    int added = 0;
                    QSet<QString> pendingPIDs;
                    for (int i = S->FMovieListRecNo.load(); i <= n - 1; i = S->FMovieListRecNo.load()) {
                        if (S->FStopApp.load() || S->FListGen.load() != gen || added >= Count) break;
                        try {
                            AddEntry(S, items->at(i), baseURL, offline, added, pending, pendingPIDs);
                            if (pending.size() >= 10) flush();
                        } catch (const std::exception& e) {
                            PostLogFmt(llError, "TMainForm.LoadData(%d): %s", i, e.what());
                        }
                        if (S->FMovieListRecNo.load() >= n - 1) {
                            QueueHideLoadMore(S, self);
                            break;
                        }
                        ++S->FMovieListRecNo;
                    }
                }
            }
            flush();
        } catch (const std::exception& e) {
            PostLogFmt(llError, "TMainForm.LoadData: %s", e.what());
            pending.clear();
        }
        RunOnMainQueued([S, self] {
            if (!Alive(self, S)) return;
            self->txtLoadMore->setAttribute(Qt::WA_TransparentForMouseEvents, false);
            self->FViewportHandlerAttached = true;
            self->lstMovieList->viewport()->setUpdatesEnabled(true);
            self->rtLoadMore->hide();
            self->SetLoadMoreText(TranslateText(QStringLiteral("点击这里加载更多影片条目...")), 0xFF000000);
            // The list may not fill its height: then no scrolling reaches its end, so
            // look once now.
            self->lstMovieListViewportPositionChange();
        });
        S->FAllowLoadMore = true;
        S->FLoding = false;
    }

    static void QueueHideLoadMore(const SharedPtr& S, const QPointer<TMainFrame>& self)
    {
        RunOnMainQueued([S, self] {
            if (Alive(self, S)) self->rtLoadMore->hide();
        });
    }

    // One entry of the reply buffer: a record for pending, or nothing.
    static void AddEntry(const SharedPtr& S, const QJsonValue& entry, const QString& baseURL, bool offline,
                         int& added, std::vector<TMovieListBoxItemDataRec>& pending, QSet<QString>& pendingPIDs)
    {
        if (!entry.isObject()) return;
        const QJsonObject item = entry.toObject();
        const QJsonValue webV = Json::Get(item, u"WebData");
        const QJsonValue fileV = Json::Get(item, u"FileData");
        if (!webV.isObject() || !fileV.isObject()) return;
        const QJsonObject web = webV.toObject();
        const QJsonObject file = fileV.toObject();
        const QString caption = Json::Str(item, u"GroupCaption").trimmed();
        if (!caption.isEmpty()) {
            std::lock_guard<std::mutex> lk(S->FGroupKeysLock);
            if (S->FGroupKeys.contains(caption)) return;
        }
        const QString pid = Json::Str(item, u"PID");
        // A poster already on the wall is never added twice.
        if (pendingPIDs.contains(pid)) return;
        {
            std::lock_guard<std::mutex> lk(S->FItemsDataLock);
            if (S->FItemsData.contains(pid)) return;
        }

        TMovieListBoxItemDataRec rec;
        rec.PID = pid;
        rec.AID = Json::Str(item, u"AID");
        const QString poster = Json::Str(item, u"PosterURL").trimmed();
        rec.PosterURL = poster.isEmpty() ? QString() : baseURL + poster;
        rec.Title = Json::Str(web, u"title");
        rec.WebJsonData = Json::Compact(web);
        rec.FileJsonData = Json::Compact(file);
        rec.SourceJson = Json::Compact(item);
        rec.Labels = Json::Str(item, u"Labels");
        rec.VideoFormat = Json::Str(item, u"VideoFormat");
        rec.AudioFormat = Json::Str(item, u"AudioFormat");
        rec.Quality = QualityFromOrdinal(Json::Int64(item, u"Quality"));
        rec.Love = Json::Bool(file, u"Love");
        rec.Clicked = Json::Bool(file, u"Clicked");
        rec.Year = Json::Str(web, u"year");
        rec.GroupKind = Json::Int(file, u"GroupKind") == 1 ? gkSeries : gkTV;
        rec.GroupCaption = Json::Str(item, u"GroupCaption");
        rec.Tag = added;
        if (!caption.isEmpty() && rec.GroupKind == gkSeries) rec.Count = SeriesCount(S, rec.GroupCaption, offline);
        if (offline) {
            const QJsonObject d = Json::Obj(item, u"DownloadedData");
            rec.OfflineData.DownloadedFileSize = Json::Int64(d, u"FileSize");
            rec.OfflineData.DownloadedFileName = Json::Str(d, u"FileName");
            rec.OfflineData.DownloadedDone = Json::Bool(d, u"Done");
            rec.OfflineData.DownloadedSub = Json::Str(d, u"Sub");
        }
        pending.push_back(rec);
        pendingPIDs.insert(pid);
        ++added;
        if (!caption.isEmpty()) {
            std::lock_guard<std::mutex> lk(S->FGroupKeysLock);
            S->FGroupKeys.insert(caption, 1);
        }
    }

    // Number of movies of a series group (cached per reset).
    static int SeriesCount(const SharedPtr& S, const QString& caption, bool offline)
    {
        {
            std::lock_guard<std::mutex> lk(S->FSeriesCountLock);
            auto it = S->FSeriesCountCache.constFind(caption);
            if (it != S->FSeriesCountCache.constEnd()) return it.value();
        }
        int count = 0;
        if (!offline) {
            count = RESTAPIDataModule->RequestGroupMovieItems(BuildGroupRequestJson(caption));
        } else {
            RESTAPIDataModule->Offline_GetItemsInGroup(caption);
            count = RESTAPIDataModule->GroupMovieItemsCount();
        }
        std::lock_guard<std::mutex> lk(S->FSeriesCountLock);
        S->FSeriesCountCache.insert(caption, count);
        return count;
    }

    static void DownloadNextPageItems(const SharedPtr& S, bool waitForRunning)
    {
        if (S->FFetchingNext.exchange(true)) {
            // One next-page request at a time; a load that needs its entries waits for it.
            while (waitForRunning && S->FFetchingNext.load() && !S->FStopApp.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return;
        }
        struct Done {
            const SharedPtr& S;
            ~Done() { S->FFetchingNext = false; }
        } done{S};
        try {
            if (OfflineMode.load()) {
                RESTAPIDataModule->Offline_NextPageItems();
                S->FServerExhausted = true;
                return;
            }
            const int before = RESTAPIDataModule->MovieFileCount();
            RESTAPIDataModule->RequestMovieFileListNext(BuildNextPageJson(before));
            if (RESTAPIDataModule->MovieFileCount() <= before) S->FServerExhausted = true;
        } catch (const std::exception& e) {
            PostLogFmt(llError, "TMainFrame.DownloadNextPageItems: %s", e.what());
        }
    }

    static void PageLoad(SharedPtr S, QPointer<TMainFrame> self, int Count)
    {
        QueueLoadingGif(S, self, true);
        PostLog(llMessage, QStringLiteral("正在加载更多影片条目，请稍后..."));
        LoadPageData(S, self, Count);
        QueueLoadingGif(S, self, false);
    }

    // ---- posters

    // Keeps a downloaded poster only when it is a picture.
    static QString KeepIfPicture(const QString& file)
    {
        if (file.isEmpty() || !QFileInfo(file).isFile()) return {};
        QImageReader reader(file);
        if (reader.canRead() && !reader.read().isNull()) return file;
        PostLogFmt(llWarning, "海报文件不是图片，已删除：%s", qUtf8Printable(file));
        QFile::remove(file);
        return {};
    }

    // One fetch of a poster file at a time: a second fetcher of the same file waits for
    // the first and then finds the file.
    static QString FetchPoster(const SharedPtr& S, const QString& url, const QString& folder)
    {
        const QString key = folder + QLatin1Char('/') + ExtractURLFileName(url, QStringLiteral("/"));
        for (;;) {
            {
                std::lock_guard<std::mutex> lk(S->FPosterFetchLock);
                if (!S->FPosterFetches.contains(key)) {
                    S->FPosterFetches.insert(key);
                    break;
                }
            }
            if (S->FStopApp.load() || AppClosing.load()) return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        struct Release {
            const SharedPtr& S;
            QString key;
            ~Release()
            {
                std::lock_guard<std::mutex> lk(S->FPosterFetchLock);
                S->FPosterFetches.remove(key);
            }
        } release{S, key};
        return KeepIfPicture(DownloadURLFile(url, folder));
    }

    static QString LoadPosterImage(const SharedPtr& S, const QString& pid, int gen)
    {
        TMovieListBoxItemDataRec rec;
        if (!S->GetRecord(pid, rec)) return {};
        const bool isSeries = S->IsSeries(pid);
        QString result;
        try {
            if (rec.PosterURL.trimmed().isEmpty()) {
                result.clear();
            } else if (OfflineMode.load() && !rec.OfflineData.DownloadedFileName.isEmpty()) {
                const QString movieDir = QFileInfo(rec.OfflineData.DownloadedFileName).absolutePath();
                if (!rec.GroupCaption.trimmed().isEmpty()) {
                    result = ExtractFolderPath(movieDir) + QStringLiteral("poster.jpg");
                } else {
                    // The download keeps a single movie's poster under its server file name.
                    const QString name = ExtractURLFileName(rec.PosterURL, QStringLiteral("/"));
                    const QString byName = SafePath::JoinSegment(movieDir, name);
                    result = (!byName.isEmpty() && QFileInfo(byName).isFile())
                                 ? byName
                                 : movieDir + QLatin1Char('/') + pid + QStringLiteral(".jpg");
                }
            } else if (!OfflineMode.load() && isSeries) {
                const QString folder = SafePath::JoinSegment(ImagesDir, pid);
                if (!folder.isEmpty()) {
                    QDir().mkpath(folder);
                    result = FetchPoster(S, rec.PosterURL, folder);
                    if (!result.isEmpty() && QFileInfo(result).isFile()) {
                        const QString copy = SafePath::JoinSegment(ImagesDir, rec.GroupCaption + QStringLiteral(".jpg"));
                        if (!copy.isEmpty()) {
                            QFile::remove(copy);
                            QFile::copy(result, copy);
                        }
                    }
                }
            } else if (!OfflineMode.load()) {
                result = FetchPoster(S, rec.PosterURL, ImagesDir);
            }
        } catch (...) {
            result.clear();
        }
        if (result.isEmpty() || !QFileInfo(result).isFile())
            result = AppImagesDir + QStringLiteral("/mi_default_logo.jpg");
        S->SetPosterFileName(pid, result, gen);
        if (!QFileInfo(result).isFile()) PostLogFmt(llWarning, "没有找到默认图片：%s", qUtf8Printable(result));
        return result;
    }

    // The item's style was applied: fill it from its record (fetching its poster first).
    static void ApplyStyle(SharedPtr S, QPointer<TMainFrame> self, QString pid, int gen, double aspect,
                           QSize paintSize)
    {
        try {
            if (AppClosing.load() || S->FStopApp.load()) return;
            TMovieListBoxItemDataRec rec;
            if (!S->GetRecord(pid, rec)) return;
            if (rec.PosterFileName.isEmpty() || !QFileInfo(rec.PosterFileName).isFile())
                LoadPosterImage(S, pid, gen);
            if (!S->GetRecord(pid, rec)) return;
            const TPicture pic = DecodeForWall(rec.PosterFileName, aspect, paintSize);
            if (S->FListGen.load() != gen || AppClosing.load()) return;
            RunOnMainSync([&] {
                if (Alive(self, S)) self->FillMovieItem(pid, rec, pic.image, pic.rippleColor, gen);
            });
        } catch (...) {
            // A fill that fails leaves the item as it is.
        }
    }
};

// ---------------------------------------------------------------- the frame

namespace {

// The loading animation: a ring of dots turning while shown.
class TLoadingSpinner : public QWidget {
public:
    explicit TLoadingSpinner(QWidget* parent) : QWidget(parent)
    {
        FTimer.setInterval(80);
        QObject::connect(&FTimer, &QTimer::timeout, this, [this] {
            FStep = (FStep + 1) % 12;
            update();
        });
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void showEvent(QShowEvent*) override { FTimer.start(); }
    void hideEvent(QHideEvent*) override { FTimer.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c = QRectF(rect()).center();
        const double r = std::min(width(), height()) / 2.0 - 6;
        for (int i = 0; i < 12; ++i) {
            const double a = (i * 30.0 - 90.0) * M_PI / 180.0;
            const int age = (FStep - i + 12) % 12;
            QColor col = QColor::fromRgba(0xFF21529F);
            col.setAlphaF(std::max(0.15, 1.0 - age / 12.0));
            p.setPen(Qt::NoPen);
            p.setBrush(col);
            const double dot = 3.0 + (age == 0 ? 1.5 : 0.0);
            p.drawEllipse(QPointF(c.x() + r * std::cos(a), c.y() + r * std::sin(a)), dot, dot);
        }
    }

private:
    QTimer FTimer;
    int FStep = 0;
};

// A plain rounded rectangle.
class TWallRoundRect : public QWidget {
public:
    TWallRoundRect(QWidget* parent, QColor fill, double radius) : QWidget(parent), FFill(fill), FRadius(radius)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(FFill);
        p.drawRoundedRect(QRectF(rect()), FRadius, FRadius);
    }

private:
    QColor FFill;
    double FRadius;
};

// A text that reports pointer events and clicks (the load-more bar's text).
class TWallClickLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> OnClick, OnEnter, OnLeave;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        QLabel::mouseReleaseEvent(e);
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnClick) OnClick();
    }
    void enterEvent(QEnterEvent* e) override
    {
        QLabel::enterEvent(e);
        if (OnEnter) OnEnter();
    }
    void leaveEvent(QEvent* e) override
    {
        QLabel::leaveEvent(e);
        if (OnLeave) OnLeave();
    }
};

const char* const kLogoSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40' viewBox='0 0 40 40'>"
    "<rect x='2' y='6' width='36' height='28' rx='7' fill='#21529F'/>"
    "<path d='M16 13 L27 20 L16 27 Z' fill='white'/></svg>";

} // namespace

TMainFrame::TMainFrame(QWidget* parent) : TFrameView(parent), S(std::make_shared<TMainFrameShared>())
{
    setObjectName(QStringLiteral("MainFrame"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("TMainFrame{background:#F2F3F5;}"));

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // The top bar: logo strip, navigation area and sort bar.
    rctnglTop = new QWidget(this);
    rctnglTop->setObjectName(QStringLiteral("rctnglTop"));
    rctnglTop->setAttribute(Qt::WA_StyledBackground, true);
    rctnglTop->setStyleSheet(QStringLiteral("#rctnglTop{background:white;border-bottom:1px solid #E6E7E9;}"));
    auto* tv = new QVBoxLayout(rctnglTop);
    tv->setContentsMargins(0, 0, 0, 0);
    tv->setSpacing(0);
    rctnglLogoTop = new QWidget(rctnglTop);
    rctnglLogoTop->setObjectName(QStringLiteral("rctnglLogoTop"));
    rctnglLogoTop->setFixedHeight(72);
    auto* lh = new QHBoxLayout(rctnglLogoTop);
    lh->setContentsMargins(20, 0, 20, 0);
    lh->setSpacing(8);
    auto* logo = new QLabel(rctnglLogoTop);
    logo->setObjectName(QStringLiteral("imgLogo"));
    logo->setPixmap(QPixmap::fromImage(QImage::fromData(QByteArray(kLogoSvg), "SVG")));
    lh->addWidget(logo);
    auto* logoText = new QLabel(QStringLiteral("Tarvex"), rctnglLogoTop);
    logoText->setObjectName(QStringLiteral("txtLogo"));
    logoText->setProperty("noTranslate", true);
    logoText->setStyleSheet(QStringLiteral("color:#21529F;font-size:22px;font-weight:bold;"));
    lh->addWidget(logoText);
    lh->addStretch(1);
    edtSearch = new QLineEdit(rctnglLogoTop);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setProperty("styleLookup", QStringLiteral("SearchEdtStyle"));
    edtSearch->setPlaceholderText(QStringLiteral("请输入电影名称进行搜索"));
    edtSearch->setProperty("noTranslate", QStringLiteral("text")); // the user's search text
    edtSearch->setFixedSize(360, 34);
    lh->addWidget(edtSearch);
    lh->addStretch(1);
    tv->addWidget(rctnglLogoTop);
    lytNAV = new QWidget(rctnglTop);
    lytNAV->setObjectName(QStringLiteral("lytNAV"));
    auto* nl = new QVBoxLayout(lytNAV);
    nl->setContentsMargins(20, 0, 20, 0);
    tv->addWidget(lytNAV, 1);
    lytSortbar = new QWidget(rctnglTop);
    lytSortbar->setObjectName(QStringLiteral("lytSortbar"));
    lytSortbar->setFixedHeight(43);
    tv->addWidget(lytSortbar);
    v->addWidget(rctnglTop);

    lytMiddle = new QWidget(this);
    lytMiddle->setObjectName(QStringLiteral("lytMiddle"));
    lytMiddle->setFixedHeight(20);
    v->addWidget(lytMiddle);

    // The list of posters.
    lstMovieList = new TPosterListView(this);
    lstMovieList->setObjectName(QStringLiteral("lstMovieList"));
    lstMovieList->setProperty("styleLookup", QStringLiteral("mytransparentlistboxstyle"));
    lstMovieList->setStyleSheet(QStringLiteral("QListView{background:transparent;border:none;}"));
    lstMovieList->viewport()->setAutoFillBackground(false);
    FModel = new TPosterModel(lstMovieList);
    FPosterCache = new TPosterCache(this);
    FPosterCache->CurrentGen = [s = S] { return s->FListGen.load(); };
    FPosterJobs = std::make_shared<TPosterWorkers>(4, 512);
    FDelegate = new TPosterDelegate(FModel, FPosterCache, lstMovieList);
    FDelegate->CurrentGen = [s = S] { return s->FListGen.load(); };
    FDelegate->OnApplyStyle = [this](const QString& pid) { DoOnItemApplyStyleLookup(pid); };
    lstMovieList->setModel(FModel);
    lstMovieList->setItemDelegate(FDelegate);
    v->addWidget(lstMovieList, 1);
    connect(FPosterCache, &TPosterCache::PictureReady, this, [this](const QString& file) {
        for (int row : FModel->RowsWithFile(file)) FModel->RowChanged(row);
    });
    connect(lstMovieList, &TPosterListView::ViewportResized, this, [this] { lstMovieListResized(); });
    connect(lstMovieList->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { lstMovieListViewportPositionChange(); });

    // The load-more bar.
    rtLoadMore = new QWidget(this);
    rtLoadMore->setObjectName(QStringLiteral("rtLoadMore"));
    rtLoadMore->setFixedHeight(30);
    rtLoadMore->setAttribute(Qt::WA_StyledBackground, true);
    rtLoadMore->setStyleSheet(QStringLiteral("#rtLoadMore{background:#FFFFFF;border-top:1px solid #E6E7E9;}"));
    auto* rl = new QHBoxLayout(rtLoadMore);
    rl->setContentsMargins(0, 0, 0, 0);
    auto* more = new TWallClickLabel(rtLoadMore);
    txtLoadMore = more;
    txtLoadMore->setObjectName(QStringLiteral("txtLoadMore"));
    txtLoadMore->setAlignment(Qt::AlignCenter);
    txtLoadMore->setCursor(Qt::PointingHandCursor);
    more->OnClick = [this] { txtLoadMoreClick(); };
    more->OnEnter = [this] { txtLoadMoreMouseEnter(); };
    more->OnLeave = [this] { txtLoadMoreMouseLeave(); };
    SetLoadMoreText(QStringLiteral("点击这里加载更多影片条目..."), 0xFF000000);
    rl->addWidget(txtLoadMore);
    v->addWidget(rtLoadMore);

    tmrLoadMore = new QTimer(this);
    tmrLoadMore->setObjectName(QStringLiteral("tmrLoadMore"));
    tmrLoadMore->setInterval(100);
    tmrLoadMore->setSingleShot(false);
    connect(tmrLoadMore, &QTimer::timeout, this, [this] { tmrLoadMoreTimer(); });

    // The loading animation, over the list.
    lytSubClient = new QWidget(this);
    lytSubClient->setObjectName(QStringLiteral("lytSubClient"));
    lytSubClient->setAttribute(Qt::WA_TransparentForMouseEvents);
    lytLoading = new QWidget(lytSubClient);
    lytLoading->setObjectName(QStringLiteral("lytLoading"));
    lytLoading->setAttribute(Qt::WA_TransparentForMouseEvents);
    rctnglLoading = new TWallRoundRect(lytLoading, QColor::fromRgba(0x80FFFFFF), 20);
    rctnglLoading->setObjectName(QStringLiteral("rctnglLoading"));
    rctnglLoading->setFixedSize(150, 150);
    SkAnimatedImage1 = new TLoadingSpinner(rctnglLoading);
    SkAnimatedImage1->setObjectName(QStringLiteral("SkAnimatedImage1"));
    SkAnimatedImage1->setGeometry(45, 28, 60, 60);
    lbl1 = new QLabel(QStringLiteral("正在加载中..."), rctnglLoading);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    lbl1->setAlignment(Qt::AlignCenter);
    lbl1->setStyleSheet(QStringLiteral("color:#333333;font-size:14px;background:transparent;"));
    lbl1->setGeometry(0, 100, 150, 24);

    // The item-count banner.
    lytLoadingDone = new QWidget(this);
    lytLoadingDone->setObjectName(QStringLiteral("lytLoadingDone"));
    lytLoadingDone->setAttribute(Qt::WA_TransparentForMouseEvents);
    lytLoadingDone->resize(228, 33);
    rt2 = new TWallRoundRect(lytLoadingDone, QColor::fromRgba(0xE621529F), 16);
    rt2->setObjectName(QStringLiteral("rt2"));
    rt2->setGeometry(0, 0, 228, 33);
    txtItemsCount = new QLabel(QStringLiteral("获取到 0 条影片记录"), rt2);
    txtItemsCount->setObjectName(QStringLiteral("txtItemsCount"));
    txtItemsCount->setAlignment(Qt::AlignCenter);
    txtItemsCount->setStyleSheet(QStringLiteral("color:white;font-size:14px;background:transparent;"));
    txtItemsCount->setGeometry(0, 0, 228, 33);
    auto* fade = new QGraphicsOpacityEffect(lytLoadingDone);
    fade->setOpacity(1);
    lytLoadingDone->setGraphicsEffect(fade);
    faShowLoadingDone = new QVariantAnimation(this);
    faShowLoadingDone->setObjectName(QStringLiteral("faShowLoadingDone"));
    faShowLoadingDone->setStartValue(0.0);
    faShowLoadingDone->setEndValue(1.0);
    faShowLoadingDone->setDuration(500);
    connect(faShowLoadingDone, &QVariantAnimation::valueChanged, this,
            [fade](const QVariant& v) { fade->setOpacity(v.toReal()); });
    faHideLoadingDone_Height = new QVariantAnimation(this);
    faHideLoadingDone_Height->setObjectName(QStringLiteral("faHideLoadingDone_Height"));
    faHideLoadingDone_Height->setDuration(500);
    connect(faHideLoadingDone_Height, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const int h = std::max(0, int(std::lround(v.toReal())));
        lytLoadingDone->resize(lytLoadingDone->width(), h);
        rt2->resize(rt2->width(), h);
        if (h == 0) lytLoadingDone->hide();
    });
    // faShowLoadingDoneFinish: the banner shrinks away after a second.
    connect(faShowLoadingDone, &QVariantAnimation::finished, this, [this] {
        QTimer::singleShot(1000, faHideLoadingDone_Height, [this] {
            faHideLoadingDone_Height->setStartValue(double(lytLoadingDone->height()));
            faHideLoadingDone_Height->setEndValue(0.0);
            faHideLoadingDone_Height->start();
        });
    });

    BuildTopBarControls();
}

TMainFrame::~TMainFrame()
{
    S->FStopApp = true;
    S->ClearItems();
    if (MainFrame == this) MainFrame = nullptr;
    UnregisterMainFrame(this);
    FPosterJobs->Clear();
}

void TMainFrame::DoCreate()
{
    TFrameView::DoCreate();
    S->FStopApp = false;
    S->FLockReSize = false;
    S->FLoding = false;
    S->FAllowLoadMore = false;
    FIniting = false;
    FInitDone = false;
    rctnglLoading->hide();
    lytLoading->hide();
    lytLoadingDone->hide();
    lytSubClient->hide();
    rtLoadMore->hide();
    FTopBarHeight = rctnglTop->sizeHint().height();
    PosterLandscape = ProSettings()->View()->HoriPoster();
    FItemHeight = PosterItemHeight() + 4;

    NAVBar = new TNAVBarFrame(lytNAV);
    lytNAV->layout()->addWidget(NAVBar);
    NAVBar->SetOnLabelItemClick([this](QObject* sender) { OnNAVLabelClick(sender); });
    S->FNavBar = NAVBar->Shared();

    FOrderByIndex = 0;
    FClassByIndex = 0;
    S->FMovieListRecNo = 0;
    FReverseSort = false;
    FHotPoster_PalyBtn = false;
    FLockedFrame = nullptr;
    AddLockSignalEvent(TLockSignalEvent::Bind(this, &TMainFrame::OnLockSignal));
    UpdateTopBarHeight();
    lstMovieListResized();
    // The chosen buttons of the design, once (their styles are applied only here).
    btnSortByAddTimeApplyStyleLookup(btnSortByAddTime);
    btnMovieClassApplyStyleLookup(btnAllClass);
}

void TMainFrame::DoShow()
{
    TFrameView::DoShow();
    TranslateControlTree(this);
    PlaceOverlays();
    PlacePopupHosts();
    lytSearchBar->adjustSize();
    rctnglLogoTopResized();
    if (FInitDone || FIniting) return;
    FIniting = true;
    const QString server = ProSettings()->HLS()->Server().trimmed();
    if (server.isEmpty()) {
        // Nothing to load from: the settings page comes in from the right.
        actAppSettings->trigger();
        FInitDone = true;
        FIniting = false;
        return;
    }
    ApplyTopBarSettings();
    // The connection test runs in a task and the window keeps painting; the first show
    // goes on when its answer is back (it lasts at most the test's time-outs).
    QPointer<TMainFrame> self(this);
    const QString port = ProSettings()->HLS()->Port_API();
    TaskPool::Run([self, server, port] {
        bool ok = false;
        try {
            ok = RESTAPIDataModule && RESTAPIDataModule->TestConnectServer(server, port, false);
        } catch (...) {
            ok = false;
        }
        RunOnMainQueued([self, ok] {
            if (!self || self->IsClosing() || self->S->FStopApp.load()) return;
            try {
                if (ok) {
                    self->RefreshList(true);
                } else {
                    TSQLiteDBManager* db = RESTAPIDataModule ? RESTAPIDataModule->SQLiteDBManager() : nullptr;
                    int downloads = 0;
                    try {
                        downloads = db ? db->GetDownloadCount() : 0;
                    } catch (const std::exception& e) {
                        PostLogFmt(llError, "TMainFrame.DoShow: %s", e.what());
                    }
                    if (downloads > 0 &&
                        ConfirmDialog(TranslateText(QStringLiteral("当前无法连接上远程点播服务器，是否要进入离线模式？"))) == 6 &&
                        self) {
                        OfflineMode = true;
                        self->SwitchOfflineMode(true);
                    }
                }
            } catch (...) {
            }
            if (!self) return;
            self->FInitDone = true;
            self->FIniting = false;
        });
    });
}

void TMainFrame::DoFree()
{
    RemoveLockSignalEvent(TLockSignalEvent::Bind(this, &TMainFrame::OnLockSignal));
    S->FStopApp = true;
    if (fltnmtn1) fltnmtn1->stop();
    UnregisterMainFrame(this);
    if (MainFrame == this) MainFrame = nullptr;
    FPosterJobs->Clear();
    FPosterCache->Clear();
    lstMovieList->StopItemAnimations();
    if (NAVBar) {
        NAVBar->deleteLater();
        NAVBar = nullptr;
    }
    S->ClearItems();
    TFrameView::DoFree();
}

bool TMainFrame::IsAlive() const
{
    return !S->FStopApp.load() && !IsClosing();
}

bool TMainFrame::Refreshing() const
{
    if (S->FCS_RefreshList.try_lock()) {
        S->FCS_RefreshList.unlock();
        return false;
    }
    return true;
}

void TMainFrame::resizeEvent(QResizeEvent* e)
{
    TFrameView::resizeEvent(e);
    PlaceOverlays();
    PlacePopupHosts();
    rctnglLogoTopResized();
}

void TMainFrame::PlaceOverlays()
{
    const QRect listArea(0, lstMovieList->y(), width(), height() - lstMovieList->y());
    lytSubClient->setGeometry(listArea);
    lytLoading->setGeometry(lytSubClient->rect());
    rctnglLoading->move((lytLoading->width() - rctnglLoading->width()) / 2,
                        (lytLoading->height() - rctnglLoading->height()) / 2);
    if (lytLoadingDone->isVisible())
        lytLoadingDone->move((width() - lytLoadingDone->width()) / 2, lytMiddle->y());
}

void TMainFrame::SetLoadMoreText(const QString& text, quint32 color)
{
    txtLoadMore->setText(text);
    txtLoadMore->setStyleSheet(QStringLiteral("font-size:14px;background:transparent;color:%1;")
                                   .arg(QColor::fromRgba(color).name(QColor::HexArgb)));
}

// ---------------------------------------------------------------- loading

TListRequestState TMainFrame::ListRequestState() const
{
    TListRequestState st;
    st.ClassBy = FClassByIndex;
    st.OrderBy = FOrderByIndex;
    st.ReverseSort = FReverseSort;
    st.SearchText = edtSearch->text();
    st.PrivatePwd = FPrivatePwd;
    st.Offline = OfflineMode.load();
    if (NAVBar) {
        for (QWidget* row : NAVBar->Rows()) {
            TNavFilterRow f;
            f.Kind = row->property("Tag").toInt();
            f.Title = row->property("navTitle").toString();
            f.FocusIndex = 0;
            f.FocusText = QStringLiteral("全部");
            for (QToolButton* b : TNAVBarFrame::RowButtons(row)) {
                if (!b->isChecked()) continue;
                f.FocusIndex = b->property("Tag").toInt();
                f.FocusText = (f.Kind == lkScore || f.Kind == lkStoreSiteInfo) ? b->property("navCaption").toString()
                                                                                : b->property("navShown").toString();
                break;
            }
            st.Filter.push_back(f);
        }
    }
    return st;
}

QString TMainFrame::BuildListRequestJson() const
{
    return ::BuildListRequestJson(ListRequestState());
}

void TMainFrame::RefreshList(bool Reset)
{
    if (ProSettings()->HLS()->Server().trimmed().isEmpty()) return;
    std::optional<TWallTasks::TSnapshot> snap;
    if (!Reset) snap = TWallTasks::Snapshot(this);
    auto S2 = S;
    QPointer<TMainFrame> self(this);
    TaskPool::Run([S2, self, Reset, snap] { TWallTasks::Refresh(S2, self, Reset, snap); });
}

void TMainFrame::UpdateTopBarHeight()
{
    double h = (NAVBar ? NAVBar->LabelAreaHeight() : 0) + rctnglLogoTop->height() + 1 + lytSortbar->height();
    if (h > height() / 2.0 && height() > 0) h = height() / 1.92;
    FTopBarHeight = h;
    if (rctnglTop->property("Tag").toInt() == 0) rctnglTop->setFixedHeight(int(std::lround(FTopBarHeight)));
}

void TMainFrame::AddMovieItems(const std::vector<TMovieListBoxItemDataRec>& records)
{
    std::vector<TPosterRow> rows;
    rows.reserve(records.size());
    for (const TMovieListBoxItemDataRec& rec : records) {
        {
            std::lock_guard<std::mutex> lk(S->FItemsDataLock);
            if (S->FItemsData.contains(rec.PID)) continue; // a PID already present keeps its record
            S->FItemsData.insert(rec.PID, rec);
        }
        if (!rec.GroupCaption.trimmed().isEmpty() && rec.GroupKind == gkSeries) {
            std::lock_guard<std::mutex> lk(S->FSeriesIDLock);
            S->FSeriesID.insert(rec.PID);
        }
        TPosterRow row;
        row.PID = rec.PID;
        row.Title = rec.GroupCaption.trimmed().isEmpty() ? rec.Title : rec.GroupCaption;
        rows.push_back(std::move(row));
    }
    FModel->AppendRows(std::move(rows));
}

void TMainFrame::DoOnItemApplyStyleLookup(const QString& pid)
{
    const int gen = S->FListGen.load();
    const bool landscape = PosterLandscape.load();
    const QRectF cell(0, 0, FDelegate->CellSize().width(), FDelegate->CellSize().height());
    const QRectF poster = PosterItemRects(cell, landscape).Poster;
    const qreal dpr = devicePixelRatioF();
    const QSize paintSize(int(std::ceil(poster.width() * dpr)), int(std::ceil(poster.height() * dpr)));
    const double aspect = PosterSizeOf(landscape).Aspect;
    auto S2 = S;
    QPointer<TMainFrame> self(this);
    // One job per poster of a list generation; a job already queued or running for it
    // fills the item.
    FPosterJobs->Submit(QString::number(gen) + QLatin1Char(':') + pid, [S2, self, pid, gen, aspect, paintSize] {
        TWallTasks::ApplyStyle(S2, self, pid, gen, aspect, paintSize);
    });
}

void TMainFrame::FillMovieItem(const QString& pid, const TMovieListBoxItemDataRec& record, const QImage& picture,
                               quint32 rippleColor, int gen)
{
    if (S->FListGen.load() != gen || AppClosing.load()) return;
    const int r = FModel->RowOf(pid);
    TPosterRow* row = FModel->MutableRow(r);
    if (!row) return;
    const bool isGroup = !record.GroupCaption.trimmed().isEmpty();
    if (!record.PosterFileName.isEmpty() && QFileInfo(record.PosterFileName).isFile() && !picture.isNull()) {
        row->PosterFile = record.PosterFileName;
        FPosterCache->Insert(record.PosterFileName, picture);
        row->RippleColor = QColor::fromRgba(rippleColor);
    } else {
        row->PosterFile.clear();
        row->RippleColor = QColor::fromRgba(0xFFEBE2DD);
    }
    row->Title = record.Title;
    row->ShowClickedDot = !record.Clicked;
    row->YearText.clear();
    if (!record.Year.trimmed().isEmpty()) row->YearText = record.Year;
    if (isGroup && record.GroupKind == gkSeries)
        row->YearText = QString::asprintf(TranslateText(QStringLiteral("共 %d 部")).toUtf8().constData(), record.Count);
    if (isGroup) row->Title = record.GroupCaption;
    row->Filled = true;
    FModel->RowChanged(r);
}

void TMainFrame::ShowLoadingGif(bool Show)
{
    if (Show) {
        lytSubClient->show();
        lytSubClient->raise();
        rctnglLoading->raise();
    }
    lytLoading->setVisible(Show);
    rctnglLoading->setVisible(Show);
    PlaceOverlays();
}

void TMainFrame::ShowItemsCount(int Total)
{
    faHideLoadingDone_Height->stop();
    faShowLoadingDone->stop();
    lytLoadingDone->resize(lytLoadingDone->width(), 33);
    rt2->resize(rt2->width(), 33);
    if (auto* fx = qobject_cast<QGraphicsOpacityEffect*>(lytLoadingDone->graphicsEffect())) fx->setOpacity(0);
    lytLoadingDone->move((width() - lytLoadingDone->width()) / 2, lytMiddle->y());
    txtItemsCount->setText(
        QString::asprintf(TranslateText(QStringLiteral("获取到 %d 条影片记录")).toUtf8().constData(), Total));
    lytLoadingDone->show();
    lytLoadingDone->raise();
    faShowLoadingDone->start();
}

void TMainFrame::ShowListError(const QString& text)
{
    PostLog(llError, text);
    UIHooks::Toast(text);
}

// ---------------------------------------------------------------- geometry and paging

void TMainFrame::lstMovieListResized()
{
    if (S->FLockReSize.load() || AppClosing.load()) return;
    const bool landscape = PosterLandscape.load();
    const int w = lstMovieList->viewport()->width();
    FColumns = WallColumns(landscape, w);
    FItemHeight = WallItemHeight(landscape, w, FColumns);
    // The list wraps a row only when a whole further cell fits: keep one pixel free.
    const QSize cell(std::max(1, (w - 1) / FColumns), std::max(1, int(std::lround(FItemHeight))));
    if (cell != FDelegate->CellSize()) {
        FDelegate->SetCellSize(cell);
        lstMovieList->setGridSize(cell);
    }
}

void TMainFrame::lstMovieListViewportPositionChange()
{
    if (!FViewportHandlerAttached) return;
    QScrollBar* sb = lstMovieList->verticalScrollBar();
    if (sb->value() >= sb->maximum()) {
        tmrLoadMore->start();
    } else if (rtLoadMore->isVisible()) {
        rtLoadMore->hide();
    }
}

void TMainFrame::tmrLoadMoreTimer()
{
    tmrLoadMore->stop();
    // The list may have been laid out anew since the timer started.
    QScrollBar* sb = lstMovieList->verticalScrollBar();
    if (sb->value() < sb->maximum()) return;
    const int count = RESTAPIDataModule ? RESTAPIDataModule->MovieFileCount() : 0;
    const bool bufferLeft = count >= 2 && S->FMovieListRecNo.load() < count - 1;
    // The buffer used up is not the end of the list while the server may have more.
    const bool serverLeft = !S->FServerExhausted.load() && count > 0 && FModel->rowCount() > 0;
    rtLoadMore->setVisible(bufferLeft || serverLeft);
}

void TMainFrame::txtLoadMoreMouseEnter()
{
    SetLoadMoreText(txtLoadMore->text(), 0xFF295DCD);
}

void TMainFrame::txtLoadMoreMouseLeave()
{
    if (!S->FLoding.load()) SetLoadMoreText(txtLoadMore->text(), 0xFF000000);
}

void TMainFrame::txtLoadMoreClick()
{
    LoadMoreData();
}

void TMainFrame::LoadMoreData()
{
    if (S->FLockReSize.load() || rctnglLoading->isVisible() || S->FLoding.load() || !S->FAllowLoadMore.load()) return;
    const int count = RESTAPIDataModule ? RESTAPIDataModule->MovieFileCount() : 0;
    const bool bufferUsedUp = S->FMovieListRecNo.load() >= count - 1;
    if (bufferUsedUp && S->FServerExhausted.load()) {
        S->FAllowLoadMore = false;
        rtLoadMore->hide();
        return;
    }
    StartPageLoad(FColumns * 10, !S->FServerExhausted.load(), !bufferUsedUp);
}

void TMainFrame::StartPageLoad(int Count, bool fetchNext, bool fetchSideBySide)
{
    auto S2 = S;
    QPointer<TMainFrame> self(this);
    if (fetchSideBySide) {
        // Entries remain in the buffer: show them while the next page comes in.
        if (fetchNext) TaskPool::Run([S2] { TWallTasks::DownloadNextPageItems(S2, false); });
        TaskPool::Run([S2, self, Count] { TWallTasks::PageLoad(S2, self, Count); });
    } else {
        // The buffer is used up: the next page first, then the posters from it.
        S->FLoding = true;
        TaskPool::Run([S2, self, Count, fetchNext] {
            TWallTasks::QueueLoadingGif(S2, self, true);
            if (fetchNext) TWallTasks::DownloadNextPageItems(S2, true);
            S2->FLoding = false;
            TWallTasks::PageLoad(S2, self, Count);
        });
    }
}

void TMainFrame::ApplyPosterOrientation()
{
    lstMovieListResized();
    RefreshList(false);
}

void TMainFrame::OnNAVLabelClick(QObject*)
{
    RefreshList(false);
}


void TMainFrame::FrameKeyDown(int& Key, QChar& KeyChar, Qt::KeyboardModifiers Shift)
{
    // Under the lock screen no key reaches a page.
    if (FLockedFrame) return;
    if (FItemView && WallPages.ItemViewKeyDown) WallPages.ItemViewKeyDown(FItemView, Key, KeyChar, Shift);
}

// ================================================================ what the user does

namespace {

const char* const kWallStyle = R"(
QToolButton[styleLookup="ClassesItemStyle"] {
    border: none; border-radius: 6px; background: transparent; color: #282828; padding: 0 12px;
}
QToolButton[styleLookup="ClassesItemStyle"]:hover { background: #F0F1F3; }
QToolButton[styleLookup="ClassesItemStyle"]:checked { color: #E34651; background: #FCECED; }
QToolButton[styleLookup="ClassesItemStyle"]:checked:hover { background: #FCECED; }
QToolButton[styleLookup="SortBtnItemStyle"] {
    border: none; border-radius: 6px; background: transparent; color: #505257; padding: 0 10px;
}
QToolButton[styleLookup="SortBtnItemStyle"]:hover { background: #E6E7E9; }
QToolButton[styleLookup="SortBtnItemStyle"]:checked { color: #FFFFFF; background: #21529F; }
QToolButton[styleLookup="SortBtnItemStyle"]:checked:hover { background: #21529F; }
QToolButton[styleLookup="CornerBtnStyle"] {
    border: none; border-radius: 6px; background: transparent; color: #505257; padding: 0 6px;
}
QToolButton[styleLookup="CornerBtnStyle"]:hover { background: #F0F1F3; }
QToolButton[styleLookup="CornerBtnStyle"]:pressed, QToolButton[styleLookup="CornerBtnStyle"]:checked {
    background: #E3E6EA;
}
QToolButton#btnSearch {
    border: none; border-top-right-radius: 17px; border-bottom-right-radius: 17px; background: #21529F;
    color: #FFFFFF; padding: 0 14px;
}
QToolButton#btnSearch:hover { background: #2D64BA; }
QLineEdit#edtSearch {
    border: 1px solid #D5D7DB; border-right: none; border-top-left-radius: 17px; border-bottom-left-radius: 17px;
    background: #F7F8FA; padding-left: 14px; color: #222222;
}
QLineEdit#edtSearch:focus { border-color: #21529F; background: #FFFFFF; }
)";

const QColor kBarIcon(0x50, 0x52, 0x57);

void SetTag(QObject* o, int tag) { o->setProperty("Tag", tag); }
int TagOf(const QObject* o) { return o ? o->property("Tag").toInt() : 0; }

} // namespace

QToolButton* TMainFrame::MakeBarButton(QWidget* parent, const char* name, const QString& text, const char* style)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setProperty("styleLookup", QString::fromLatin1(style));
    b->setText(text);
    b->setFont(DesignFont(14));
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return b;
}

void TMainFrame::BuildTopBarControls()
{
    setStyleSheet(styleSheet() + QString::fromUtf8(kWallStyle));
    OnPasswordResult = [this](int unlocked) { ShowPasswordResult(unlocked); };

    // Actions.
    actSearchKey = new QAction(QStringLiteral("搜索"), this);
    actSearchKey->setObjectName(QStringLiteral("actSearchKey"));
    connect(actSearchKey, &QAction::triggered, this, [this] { actSearchKeyExecute(); });
    actAppSettings = new QAction(QStringLiteral("设置"), this);
    actAppSettings->setObjectName(QStringLiteral("actAppSettings"));
    actAppSettings->setToolTip(QStringLiteral("设置"));
    connect(actAppSettings, &QAction::triggered, this, [this] { actAppSettingsExecute(); });
    actShowFilter = new QAction(QStringLiteral("过滤..."), this);
    actShowFilter->setObjectName(QStringLiteral("actShowFilter"));
    actShowFilter->setToolTip(QStringLiteral("收起/展开过滤栏"));
    connect(actShowFilter, &QAction::triggered, this, [this] { actShowFilterExecute(); });
    actWorkOffline = new QAction(this);
    actWorkOffline->setObjectName(QStringLiteral("actWorkOffline"));
    connect(actWorkOffline, &QAction::triggered, this, [this] { actWorkOfflineExecute(); });
    actDownloadTasks = new QAction(this);
    actDownloadTasks->setObjectName(QStringLiteral("actDownloadTasks"));
    connect(actDownloadTasks, &QAction::triggered, this, [this] { actDownloadTasksExecute(); });

    auto* lh = qobject_cast<QHBoxLayout*>(rctnglLogoTop->layout());

    // The menu button at the far left.
    btnMainmenu = MakeBarButton(rctnglLogoTop, "btnMainmenu", QString(), "CornerBtnStyle");
    btnMainmenu->setCheckable(true); // stays pressed while the menu is open
    btnMainmenu->setIcon(SvgIcons::Icon(QStringLiteral("menu"), kBarIcon, QSize(22, 22)));
    btnMainmenu->setIconSize(QSize(22, 22));
    btnMainmenu->setFixedSize(38, 38);
    SetTag(btnMainmenu, 0);
    connect(btnMainmenu, &QToolButton::clicked, this, [this] { btnMainmenuClick(); });
    lh->insertWidget(0, btnMainmenu);

    // The class bar after the logo.
    lytClassBar = new QWidget(rctnglLogoTop);
    lytClassBar->setObjectName(QStringLiteral("lytClassBar"));
    auto* ch = new QHBoxLayout(lytClassBar);
    ch->setContentsMargins(16, 0, 0, 0);
    ch->setSpacing(2);
    struct C {
        QToolButton** b;
        const char* name;
        const char* text;
        int tag;
    };
    const C classes[] = {{&btnAllClass, "btnAllClass", "全部", 0},
                         {&btnMovieClass, "btnMovieClass", "电影", 1},
                         {&btnTVClass, "btnTVClass", "剧集", 2},
                         {&btnSeriesClass, "btnSeriesClass", "系列", 3}};
    for (const C& c : classes) {
        *c.b = MakeBarButton(lytClassBar, c.name, QString::fromUtf8(c.text), "ClassesItemStyle");
        (*c.b)->setProperty("GroupName", QStringLiteral("M1"));
        (*c.b)->setCheckable(true);
        (*c.b)->setFixedHeight(34);
        SetTag(*c.b, c.tag);
        QToolButton* b = *c.b;
        connect(b, &QToolButton::clicked, this, [this, b] { btnMovieClassClick(b); });
        ch->addWidget(b);
    }
    btnPwdClass = MakeBarButton(lytClassBar, "btnPwdClass", QStringLiteral("私密"), "ClassesItemStyle");
    btnPwdClass->setCheckable(true);
    btnPwdClass->setFixedHeight(34);
    btnPwdClass->setIcon(SvgIcons::Icon(QStringLiteral("lock"), kBarIcon, QSize(16, 16)));
    SetTag(btnPwdClass, 0);
    connect(btnPwdClass, &QToolButton::clicked, this, [this] { btnPwdClassClick(); });
    ch->addWidget(btnPwdClass);
    const int logoTextIndex = lh->indexOf(rctnglLogoTop->findChild<QLabel*>(QStringLiteral("txtLogo")));
    lh->insertWidget(logoTextIndex + 1, lytClassBar);

    // The search bar, centred on the strip (rctnglLogoTopResized).
    lh->removeWidget(edtSearch);
    lytSearchBar = new QWidget(rctnglLogoTop);
    lytSearchBar->setObjectName(QStringLiteral("lytSearchBar"));
    auto* sh = new QHBoxLayout(lytSearchBar);
    sh->setContentsMargins(0, 0, 0, 0);
    sh->setSpacing(0);
    edtSearch->setParent(lytSearchBar);
    edtSearch->setFixedSize(300, 34);
    sh->addWidget(edtSearch);
    btnSearch = MakeBarButton(lytSearchBar, "btnSearch", QString(), "TextBtnStyle");
    actSearchKey->setIcon(SvgIcons::Icon(QStringLiteral("search"), Qt::white, QSize(16, 16)));
    btnSearch->setDefaultAction(actSearchKey);
    btnSearch->setFixedHeight(34);
    sh->addWidget(btnSearch);
    lytSearchBar->adjustSize();
    edtSearch->installEventFilter(this);
    rctnglLogoTop->installEventFilter(this);
    // Longer translations widen the class bar: the search bar moves aside.
    lytClassBar->installEventFilter(this);
    AddLangChangedEvent(this, [this] {
        QTimer::singleShot(0, this, [this] {
            lytSearchBar->adjustSize();
            rctnglLogoTopResized();
        });
    });

    // The corner buttons at the right.
    btnRefresh = MakeBarButton(rctnglLogoTop, "btnRefresh", QString(), "CornerBtnStyle");
    btnRefresh->setToolTip(QStringLiteral("刷新"));
    btnRefresh->setIcon(SvgIcons::Icon(QStringLiteral("refresh"), kBarIcon, QSize(20, 20)));
    btnRefresh->setIconSize(QSize(20, 20));
    btnRefresh->setFixedSize(36, 36);
    connect(btnRefresh, &QToolButton::clicked, this, [this] { btnRefreshClick(); });
    lh->addWidget(btnRefresh);
    btnSettings = MakeBarButton(rctnglLogoTop, "btnSettings", QString(), "CornerBtnStyle");
    // The action carries the icon, so the button keeps it when the action's texts change.
    actAppSettings->setIcon(SvgIcons::Icon(QStringLiteral("settings"), kBarIcon, QSize(20, 20)));
    btnSettings->setDefaultAction(actAppSettings);
    btnSettings->setToolButtonStyle(Qt::ToolButtonIconOnly);
    btnSettings->setIconSize(QSize(20, 20));
    btnSettings->setFixedSize(36, 36);
    lh->addWidget(btnSettings);
    btnShowFilter = MakeBarButton(rctnglLogoTop, "btnShowFilter", QString(), "CornerBtnStyle");
    btnShowFilter->setDefaultAction(actShowFilter);
    btnShowFilter->setFixedHeight(34);
    lh->addWidget(btnShowFilter);

    // The sort bar.
    auto* sb = new QHBoxLayout(lytSortbar);
    sb->setContentsMargins(20, 4, 20, 5);
    sb->setSpacing(4);
    struct So {
        QToolButton** b;
        const char* name;
        const char* text;
        int tag;
    };
    const So sorts[] = {{&btnSortByAddTime, "btnSortByAddTime", "最近添加", 0},
                        {&btnSortByReleaseDate, "btnSortByReleaseDate", "最近上映", 1},
                        {&btnSortByRating, "btnSortByRating", "最高评分", 2},
                        {&btnSortByLastWatch, "btnSortByLastWatch", "最近观看", 3},
                        {&btnSortByFileTime, "btnSortByFileTime", "文件时间", 4},
                        {&btnSortByQuality, "btnSortByQuality", "清晰度", 6},
                        {&btnSortByRandom, "btnSortByRandom", "随便看看", 7}};
    for (const So& so : sorts) {
        *so.b = MakeBarButton(lytSortbar, so.name, QString::fromUtf8(so.text), "SortBtnItemStyle");
        (*so.b)->setProperty("GroupName", QStringLiteral("S1"));
        (*so.b)->setCheckable(true);
        (*so.b)->setFixedHeight(32);
        SetTag(*so.b, so.tag);
        QToolButton* b = *so.b;
        connect(b, &QToolButton::clicked, this, [this, b] { btnSortByAddTimeClick(b); });
        sb->addWidget(b);
    }
    btnSortAsc = MakeBarButton(lytSortbar, "btnSortAsc", QStringLiteral("升序/降序"), "CornerBtnStyle");
    btnSortAsc->setFixedHeight(32);
    connect(btnSortAsc, &QToolButton::clicked, this, [this] { btnSortAscClick(); });
    sb->addWidget(btnSortAsc);
    sb->addStretch(1);
    SetSortAscIcon(false);
    SetShowFilterIcon(true);

    // Hosts of the pop-ups, under the top bar (sized to the panels they hold).
    lytPwdEnter = new QWidget(this);
    lytPwdEnter->setObjectName(QStringLiteral("lytPwdEnter"));
    lytPwdEnter->resize(405, 110);
    lytPwdEnter->hide();
    lytMainmenu = new QWidget(this);
    lytMainmenu->setObjectName(QStringLiteral("lytMainmenu"));
    lytMainmenu->resize(255, 206);
    lytMainmenu->hide();

    // The top bar's height animation.
    fltnmtn1 = new QVariantAnimation(this);
    fltnmtn1->setObjectName(QStringLiteral("fltnmtn1"));
    fltnmtn1->setDuration(300);
    fltnmtn1->setEasingCurve(QEasingCurve::InOutQuad);
    connect(fltnmtn1, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        rctnglTop->setFixedHeight(int(std::lround(v.toReal())));
        fltnmtn1Process();
    });
    connect(fltnmtn1, &QVariantAnimation::finished, this, [this] { fltnmtn1Finish(); });
    SetTag(rctnglTop, 0);

    // The list's pointer events.
    lstMovieList->OnItemClick = [this](const QString& pid, bool play) { imgPosterClick(pid, play); };
    lstMovieList->OnItemEnter = [this](const QString& pid) { imgPosterMouseEnter(pid); };
    lstMovieList->OnItemLeave = [this](const QString& pid) { imgPosterMouseLeave(pid); };
    lstMovieList->OnPlayButtonHover = [this](const QString& pid, bool enter) {
        if (enter)
            DoPlayButtonEnter(pid);
        else
            DoPlayButtonLeave(pid);
    };
    lstMovieList->viewport()->installEventFilter(this);
    installEventFilter(this);
}

void TMainFrame::SetSortAscIcon(bool reversed)
{
    // 28 arrow up, 29 arrow down.
    btnSortAsc->setIcon(SvgIcons::Icon(QString::fromLatin1(reversed ? "arrow-down" : "arrow-up"), kBarIcon, QSize(16, 16)));
    btnSortAsc->setProperty("imageIndex", reversed ? 29 : 28);
}

void TMainFrame::SetShowFilterIcon(bool expanded)
{
    // 31 chevron up while expanded, 30 chevron down while collapsed.
    actShowFilter->setIcon(
        SvgIcons::Icon(QString::fromLatin1(expanded ? "chevron-up" : "chevron-down"), kBarIcon, QSize(16, 16)));
    actShowFilter->setProperty("imageIndex", expanded ? 31 : 30);
}

TLockedFrame* TMainFrame::LockedFrame() const
{
    return FLockedFrame.data();
}

TAppSettingsFrame* TMainFrame::SettingsView() const
{
    return FSettingsView.data();
}

QList<QToolButton*> TMainFrame::ClassButtons() const
{
    return {btnAllClass, btnMovieClass, btnTVClass, btnSeriesClass};
}

QList<QToolButton*> TMainFrame::SortButtons() const
{
    return {btnSortByAddTime, btnSortByReleaseDate, btnSortByRating, btnSortByLastWatch,
            btnSortByFileTime, btnSortByQuality,    btnSortByRandom};
}

bool TMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edtSearch) {
        if (event->type() == QEvent::KeyPress) {
            if (edtSearchKeyDown(static_cast<QKeyEvent*>(event)->key())) return true;
        } else if (event->type() == QEvent::FocusIn) {
            edtSearchEnter();
        }
    } else if (watched == lytClassBar) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move) rctnglLogoTopResized();
    } else if (watched == rctnglLogoTop) {
        if (event->type() == QEvent::Resize) rctnglLogoTopResized();
        if (event->type() == QEvent::MouseButtonRelease) rctnglLogoTopClick();
    } else if (watched == this) {
        if (event->type() == QEvent::MouseButtonRelease) rctnglLogoTopClick();
    } else if (lstMovieList && watched == lstMovieList->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) lstMovieListClick();
    }
    return TFrameView::eventFilter(watched, event);
}

// ---------------------------------------------------------------- sort and class buttons

void TMainFrame::SetFocusSortButton(QToolButton* button)
{
    if (!button || !button->parentWidget()) return;
    for (QToolButton* b : button->parentWidget()->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        if (b->property("GroupName").toString() != button->property("GroupName").toString()) continue;
        b->setChecked(false);
        b->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    }
    if (FOrderByIndex != TagOf(button)) FReverseSort = false;
    FOrderByIndex = TagOf(button);
    button->setChecked(true);
    // The chosen button takes no clicks, except "随便看看", which deals a new order.
    button->setAttribute(Qt::WA_TransparentForMouseEvents, button != btnSortByRandom);
    if (!FReverseSort) SetSortAscIcon(false);
}

void TMainFrame::SetFocusClassButton(QToolButton* button)
{
    if (!button || !button->parentWidget()) return;
    for (QToolButton* b : button->parentWidget()->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        if (b == btnPwdClass) continue;
        b->setChecked(false);
        b->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        QFont f = b->font();
        f.setBold(false);
        b->setFont(f);
    }
    FClassByIndex = TagOf(button);
    try {
        ProSettings()->View()->SetClassByIndex(FClassByIndex);
    } catch (const std::exception& e) {
        ShowListError(QString::fromUtf8(e.what()));
    }
    button->setChecked(true);
    button->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    QFont f = button->font();
    f.setBold(true);
    button->setFont(f);
}

void TMainFrame::btnSortByAddTimeClick(QObject* Sender)
{
    auto* b = qobject_cast<QToolButton*>(Sender);
    if (!b) return;
    // A click on the chosen button does nothing (the random order deals again).
    if (b != btnSortByRandom && FOrderByIndex == TagOf(b) && b->testAttribute(Qt::WA_TransparentForMouseEvents)) {
        b->setChecked(true);
        return;
    }
    SetFocusSortButton(b);
    RefreshList(false);
}

void TMainFrame::btnSortByAddTimeApplyStyleLookup(QObject*)
{
    SetFocusSortButton(btnSortByAddTime);
}

void TMainFrame::btnMovieClassClick(QObject* Sender)
{
    auto* b = qobject_cast<QToolButton*>(Sender);
    if (!b) return;
    if (FClassByIndex == TagOf(b) && b->testAttribute(Qt::WA_TransparentForMouseEvents)) {
        b->setChecked(true);
        return;
    }
    SetFocusClassButton(b);
    RefreshList(false);
}

void TMainFrame::btnMovieClassApplyStyleLookup(QObject*)
{
    if (ProSettings()->View()->ClassByIndex() == 0) SetFocusClassButton(btnAllClass);
}

void TMainFrame::btnRefreshClick()
{
    FOrderByIndex = 0;
    FClassByIndex = 0;
    S->FMovieListRecNo = 0;
    FReverseSort = false;
    edtSearch->clear();
    SetFocusClassButton(btnAllClass);
    SetFocusSortButton(btnSortByAddTime);
    SetSortAscIcon(false);
    RefreshList(true);
}

void TMainFrame::btnSortAscClick()
{
    FReverseSort = !FReverseSort;
    SetSortAscIcon(FReverseSort);
    RefreshList(false);
}

// ---------------------------------------------------------------- search

bool TMainFrame::edtSearchKeyDown(int Key)
{
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
        actSearchKey->trigger();
        return true;
    }
    if (Key == Qt::Key_Backspace || Key == Qt::Key_Delete) {
        // Read before the key takes effect: only an already empty box reloads.
        if (edtSearch->text().trimmed().isEmpty()) RefreshList(false);
    }
    return false;
}

void TMainFrame::edtSearchEnter()
{
    if (TagOf(btnPwdClass) == 1) btnPwdClass->click();
    if (TagOf(btnMainmenu) == 1) btnMainmenu->click();
}

void TMainFrame::actSearchKeyExecute()
{
    RefreshList(false);
}

// ---------------------------------------------------------------- top bar

void TMainFrame::actShowFilterExecute()
{
    if (TagOf(rctnglTop) != 0) {
        SetTag(rctnglTop, 0);
        SetShowFilterIcon(true);
        AnimateTopBar(true);
    } else {
        SetTag(rctnglTop, 1);
        SetShowFilterIcon(false);
        AnimateTopBar(false);
    }
    try {
        ProSettings()->View()->SetNAVBarCollapse(TagOf(rctnglTop) == 1);
    } catch (const std::exception& e) {
        ShowListError(QString::fromUtf8(e.what()));
    }
}

void TMainFrame::AnimateTopBar(bool Expand)
{
    const double collapsed = rctnglLogoTop->height() - 2;
    if (FIniting && !Expand) {
        fltnmtn1->stop();
        rctnglTop->setFixedHeight(int(std::lround(collapsed)));
        return;
    }
    fltnmtn1->stop();
    const double from = rctnglTop->height();
    fltnmtn1->setStartValue(from);
    fltnmtn1->setEndValue(Expand ? FTopBarHeight : collapsed);
    S->FLockReSize = true;
    fltnmtn1->start();
}

void TMainFrame::fltnmtn1Process()
{
    S->FLockReSize = true;
}

void TMainFrame::fltnmtn1Finish()
{
    S->FLockReSize = false;
    lstMovieListResized();
    PlacePopupHosts();
}

void TMainFrame::rctnglLogoTopResized()
{
    if (!lytSearchBar || !lytClassBar) return;
    const int w = lytSearchBar->sizeHint().width();
    int left = (width() - w) / 2;
    const int classRight = lytClassBar->x() + lytClassBar->width() + 10;
    if (classRight > left) left = classRight + 1;
    lytSearchBar->setGeometry(left, (rctnglLogoTop->height() - 34) / 2, w, 34);
    lytSearchBar->raise();
}

void TMainFrame::ApplyTopBarSettings()
{
    rtLoadMore->hide();
    if (ProSettings()->View()->NAVBarCollapse()) actShowFilter->trigger();
    switch (ProSettings()->View()->ClassByIndex()) {
    case 1: SetFocusClassButton(btnMovieClass); break;
    case 2: SetFocusClassButton(btnTVClass); break;
    case 3: SetFocusClassButton(btnSeriesClass); break;
    default: SetFocusClassButton(btnAllClass); break;
    }
}

void TMainFrame::SwitchOfflineMode(bool Offline)
{
    QString title;
    if (Offline) {
        lytNAV->hide();
        lytMiddle->hide();
        title = TranslateText(QStringLiteral("Tarvex-点播端 (已进入离线模式)"));
        if (TagOf(rctnglTop) == 0) AnimateTopBar(false);
    } else {
        lytNAV->show();
        lytMiddle->show();
        title = TranslateText(QStringLiteral("Tarvex-点播端"));
        if (TagOf(rctnglTop) == 0) AnimateTopBar(true);
    }
    QApplication::setApplicationName(title);
    SetTitle(title);
    if (QWidget* w = window()) w->setWindowTitle(title);
    // A wall that started offline has no navigation rows yet: going online loads them.
    const bool needNav = !Offline && NAVBar && NAVBar->Rows().isEmpty();
    RefreshList(needNav);
}

// ---------------------------------------------------------------- pop-ups

void TMainFrame::PlacePopupHosts()
{
    if (!lytPwdEnter || !lytMainmenu) return;
    const int top = rctnglLogoTop->mapTo(this, QPoint(0, rctnglLogoTop->height())).y() - 6;
    const QPoint pwd = btnPwdClass->mapTo(this, QPoint(0, 0));
    lytPwdEnter->move(qBound(0, pwd.x() - 10, qMax(0, width() - lytPwdEnter->width())), top);
    const QPoint menu = btnMainmenu->mapTo(this, QPoint(0, 0));
    lytMainmenu->move(qMax(0, menu.x()), top);
    if (lytPwdEnter->isVisible()) lytPwdEnter->raise();
    if (lytMainmenu->isVisible()) lytMainmenu->raise();
}

void TMainFrame::btnPwdClassClick()
{
    if (TagOf(btnPwdClass) == 0) {
        SetTag(btnPwdClass, 1);
        btnPwdClass->setChecked(true);
        if (!PasswordEnterFrame) {
            PasswordEnterFrame = new TPasswordEnterFrame(lytPwdEnter);
            PasswordEnterFrame->OnPEAction = [this](QObject* s, TPEActionKind a) { OnMenuOrPasswordAction(s, a); };
        } else if (PasswordEnterFrame->parentWidget() != lytPwdEnter) {
            PasswordEnterFrame->setParent(lytPwdEnter);
            PasswordEnterFrame->OnPEAction = [this](QObject* s, TPEActionKind a) { OnMenuOrPasswordAction(s, a); };
        }
        PlacePopupHosts();
        lytPwdEnter->show();
        lytPwdEnter->raise();
        PasswordEnterFrame->move(0, 0);
        PasswordEnterFrame->Show(TFrameAniType::None);
        PasswordEnterFrame->edtPassword->setText(FPrivatePwd);
        PasswordEnterFrame->edtPassword->setFocus(Qt::OtherFocusReason);
    } else {
        SetTag(btnPwdClass, 0);
        btnPwdClass->setChecked(false);
        if (PasswordEnterFrame) PasswordEnterFrame->Hide(TFrameAniType::None);
        lytPwdEnter->hide();
    }
}

void TMainFrame::ShowPasswordResult(int unlockedCount)
{
    if (!PasswordEnterFrame) return;
    PasswordEnterFrame->ShowUnlockResult(unlockedCount);
    if (unlockedCount > 0 && lytPwdEnter->isVisible() && TagOf(btnPwdClass) == 1) btnPwdClass->click();
}

void TMainFrame::btnMainmenuClick()
{
    if (TagOf(btnMainmenu) == 0) {
        SetTag(btnMainmenu, 1);
        btnMainmenu->setChecked(true);
        if (!MainmenuFrame) {
            MainmenuFrame = new TMainmenuFrame(lytMainmenu);
            MainmenuFrame->OnPEAction = [this](QObject* s, TPEActionKind a) { OnMenuOrPasswordAction(s, a); };
        } else if (MainmenuFrame->parentWidget() != lytMainmenu) {
            MainmenuFrame->setParent(lytMainmenu);
            MainmenuFrame->OnPEAction = [this](QObject* s, TPEActionKind a) { OnMenuOrPasswordAction(s, a); };
        }
        PlacePopupHosts();
        lytMainmenu->show();
        lytMainmenu->raise();
        MainmenuFrame->move(0, 0);
        MainmenuFrame->Show(TFrameAniType::None);
        MainmenuFrame->UpdateWorkOfflineButton(OfflineMode.load());
        setFocus(Qt::OtherFocusReason);
    } else {
        SetTag(btnMainmenu, 0);
        btnMainmenu->setChecked(false);
        if (MainmenuFrame) MainmenuFrame->Hide(TFrameAniType::None);
        lytMainmenu->hide();
    }
}

void TMainFrame::OnMenuOrPasswordAction(QObject* Sender, TPEActionKind Action)
{
    if (PasswordEnterFrame && Sender == PasswordEnterFrame.data()) {
        switch (Action) {
        case peakClose:
            btnPwdClass->click();
            break;
        case peakClear:
            FPrivatePwd.clear();
            RefreshList(false);
            btnPwdClass->click();
            break;
        case peakDone:
            FPrivatePwd = PasswordEnterFrame->edtPassword->text();
            RefreshList(false);
            break;
        default:
            break;
        }
        return;
    }
    if (MainmenuFrame && Sender == MainmenuFrame.data()) {
        switch (Action) {
        case peakClose: {
            // Quit closes the main window the normal way, so its closing steps run
            // (AppClosing, the goodbye to the server). It runs once this handler is done.
            QPointer<QWidget> win(window());
            QMetaObject::invokeMethod(
                qApp, [win] { if (win) win->close(); }, Qt::QueuedConnection);
            break;
        }
        case peakSettings:
            actAppSettings->trigger();
            break;
        case peakWorkOffine:
            actWorkOffline->trigger();
            SwitchOfflineMode(OfflineMode.load());
            break;
        case peakDownloadTasks:
            actDownloadTasks->trigger();
            break;
        default:
            break;
        }
        if (TagOf(btnMainmenu) == 1) btnMainmenu->click();
    }
}

void TMainFrame::actWorkOfflineExecute()
{
    OfflineMode = !OfflineMode.load();
}

void TMainFrame::actDownloadTasksExecute()
{
    if (WallPages.ShowDownloadList) WallPages.ShowDownloadList(this);
}

void TMainFrame::actAppSettingsExecute()
{
    if (FSettingsView) return; // already open
    TAppSettingsFrame* v = TDialog::ShowView<TAppSettingsFrame>(this, nullptr, 0, 0, TDialogViewPosition::RightFill,
                                                                 true, TFrameAniType::RightSlideMenu, true, false);
    FSettingsView = v;
    if (TDialog* d = v ? TDialog::GetDialog(v) : nullptr) {
        QPointer<TMainFrame> self(this);
        d->OnDismissListener = [self](TDialog* sender) {
            if (self) self->DoSettingsDismiss(sender);
        };
    }
}

void TMainFrame::DoSettingsDismiss(TDialog*)
{
    if (ProSettings()->HLS()->Changed()) btnRefresh->click();
}

void TMainFrame::rctnglLogoTopClick()
{
    if (TagOf(btnPwdClass) == 1) btnPwdClass->click();
    if (TagOf(btnMainmenu) == 1) btnMainmenu->click();
}

void TMainFrame::lstMovieListClick()
{
    rctnglLogoTopClick();
}

// ---------------------------------------------------------------- posters

void TMainFrame::imgPosterClick(const QString& PID, bool PlayButton)
{
    TMovieListBoxItemDataRec rec;
    if (!S->GetRecord(PID, rec)) return;
    bool ok = false;
    const QJsonObject file = Json::ParseObject(rec.FileJsonData, &ok);
    if (!ok) return;
    FItemView = nullptr;
    const QString groupID = Json::Str(file, u"GroupID").trimmed();
    TFrameView* page = nullptr;
    if (!groupID.isEmpty()) {
        // A group's page; its play button only opens it.
        const TItemViewKind kind = rec.GroupKind == gkSeries ? TItemViewKind::Series : TItemViewKind::TVSeries;
        if (WallPages.StartItemView) page = WallPages.StartItemView(this, kind, rec);
    } else {
        if (WallPages.StartItemView) page = WallPages.StartItemView(this, TItemViewKind::Movie, rec);
        if (page && PlayButton) {
            if (WallPages.PlayNow) WallPages.PlayNow(page);
            ReportClicked(PID, Json::Str(file, u"AID"));
        }
    }
    if (!page) return;
    FItemView = page;
    lytSubClient->show();
    lytSubClient->raise();
    QPointer<TMainFrame> self(this);
    page->OnFree = [self](TFrameView* sender) {
        if (self) self->DoItemViewFree(sender);
    };
}

void TMainFrame::ReportClicked(const QString& pid, const QString& aid)
{
    // The report goes out from a task (its time-outs must not hold the window); the red
    // dot goes when the server took it and the poster is still on the same list.
    auto S2 = S;
    QPointer<TMainFrame> self(this);
    const int gen = S->FListGen.load();
    TaskPool::Run([S2, self, pid, aid, gen] {
        const bool ok = RESTAPIDataModule && RESTAPIDataModule->MovieClicked(aid);
        if (!ok) return;
        RunOnMainQueued([S2, self, pid, gen] {
            if (!self || S2->FStopApp.load() || S2->FListGen.load() != gen) return;
            {
                std::lock_guard<std::mutex> lk(S2->FItemsDataLock);
                auto it = S2->FItemsData.find(pid);
                if (it == S2->FItemsData.end()) return;
                it->Clicked = true;
            }
            self->FModel->ReapplyStyle(pid);
        });
    });
}

void TMainFrame::DoItemViewFree(TFrameView* Sender)
{
    TMovieListBoxItemDataRec data;
    if (Sender && WallPages.ItemViewData && WallPages.ItemViewData(Sender, data) && data.Clicked) {
        bool replaced = false;
        {
            // Only a record still on the wall is replaced; a list refreshed meanwhile
            // gets no record back from an older one.
            std::lock_guard<std::mutex> lk(S->FItemsDataLock);
            auto it = S->FItemsData.find(data.PID);
            if (it != S->FItemsData.end()) {
                data.UIObj = it->UIObj;
                *it = data;
                replaced = true;
            }
        }
        if (replaced) FModel->ReapplyStyle(data.PID);
    }
    if (FItemView == Sender) FItemView = nullptr;
}

void TMainFrame::imgPosterMouseEnter(const QString& PID)
{
    if (FHotPoster_PalyBtn) return;
    SetItemHover(PID, true);
}

void TMainFrame::imgPosterMouseLeave(const QString& PID)
{
    SetItemHover(PID, false);
    FHotPoster_PalyBtn = false;
}

void TMainFrame::SetItemHover(const QString& pid, bool hot)
{
    const int row = FModel->RowOf(pid);
    TPosterRow* r = FModel->MutableRow(row);
    if (!r) return;
    r->PosterRadius = hot ? 10 : 4;
    r->Hot = hot;
    FModel->RowChanged(row);
    // The play circle widens from 30 to 50 (and back) in 0.3 s.
    QPointer<QVariantAnimation> a = FPlayCircleAnims.value(pid);
    if (!a) {
        a = new QVariantAnimation(this);
        a->setDuration(300);
        FPlayCircleAnims.insert(pid, a);
        QPointer<TPosterModel> model(FModel);
        connect(a, &QVariantAnimation::valueChanged, this, [pid, model](const QVariant& v) {
            if (!model) return;
            const int rr = model->RowOf(pid);
            if (TPosterRow* pr = model->MutableRow(rr)) {
                pr->PlayCircleWidth = v.toReal();
                model->RowChanged(rr);
            }
        });
        connect(a, &QVariantAnimation::finished, this, [this, pid, a] {
            if (a && a->endValue().toReal() <= 30.0) {
                FPlayCircleAnims.remove(pid);
                a->deleteLater();
            }
        });
    }
    a->stop();
    a->setStartValue(r->PlayCircleWidth);
    a->setEndValue(hot ? 50.0 : 30.0);
    a->start();
}

void TMainFrame::DoPlayButtonEnter(const QString& PID)
{
    FHotPoster_PalyBtn = true;
    const int row = FModel->RowOf(PID);
    if (TPosterRow* r = FModel->MutableRow(row)) {
        r->PlayButtonHot = true; // circle fill 0x40E8E5E5
        FModel->RowChanged(row);
    }
}

void TMainFrame::DoPlayButtonLeave(const QString& PID)
{
    const int row = FModel->RowOf(PID);
    if (TPosterRow* r = FModel->MutableRow(row)) {
        r->PlayButtonHot = false; // circle fill 0x40000000
        FModel->RowChanged(row);
    }
}

QPoint TMainFrame::GetMousePos() const
{
    return QCursor::pos();
}

// ---------------------------------------------------------------- lock screen

void TMainFrame::OnLockSignal(QObject*, bool Lock)
{
    if (Lock) {
        if (FLockedFrame) return;
        // Close the pop-ups under it; the cover takes the whole window.
        rctnglLogoTopClick();
        FLockedFrame = TLockedFrame::CoverWindow(this);
        if (FLockedFrame) {
            QPointer<TMainFrame> self(this);
            FLockedFrame->OnFree = [self](TFrameView* sender) {
                if (self) self->DoLockedFrameFree(sender);
            };
        }
    } else if (FLockedFrame) {
        TLockedFrame* f = FLockedFrame;
        FLockedFrame = nullptr;
        // Freed from the event loop: this may run inside the cover's own click handler.
        f->Free();
    }
}

void TMainFrame::DoLockedFrameFree(TFrameView* Sender)
{
    if (FLockedFrame == Sender) FLockedFrame = nullptr;
}
