#include "frmItemView_Series.h"

#include "uElidedLabel.h"
#include "uHttpClient.h"
#include "uItemDetails.h"
#include "uMultiLang.h"
#include "uProLib.h"
#include "uRoundPicture.h"
#include "uSeriesEntryDelegate.h"

#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QScrollBar>

namespace {

const TItemViewGroupDesign::TNames kNames{"Layout4", "sksvg5", 180, 31};

// What the poster task needs of one entry.
struct TPosterJob {
    int Row = 0;
    QString AID;
    QString PosterURL;
    QString DownloadedFileName;
};

// The entry's poster file: offline the "poster.jpg" beside its downloaded file, online
// the server's picture fetched into the folder of the entry's own id; the default
// picture when there is none.
QString PosterFile(const TPosterJob& job, bool offline, const std::shared_ptr<THttpCancel>& cancel)
{
    QString file;
    if (offline) {
        if (!job.DownloadedFileName.isEmpty())
            file = QFileInfo(job.DownloadedFileName).absolutePath() + QStringLiteral("/poster.jpg");
    } else if (!job.PosterURL.trimmed().isEmpty()) {
        const QString folder = TItemDetails::EntryPosterFolder(job.AID);
        if (!folder.isEmpty()) file = DownloadURLFile(job.PosterURL, folder, kPosterSizeCap, cancel);
    }
    return !file.isEmpty() && QFileInfo(file).isFile() ? file : TItemDetails::DefaultPoster();
}

} // namespace

TItemView_SeriesFrame::TItemView_SeriesFrame(QWidget* parent) : TItemViewGroupFrame(parent, kNames)
{
    setObjectName(QStringLiteral("ItemView_SeriesFrame"));
    FDelegate = new TSeriesEntryDelegate(this);
    lstPlayList->setItemDelegate(FDelegate);
    lstPlayList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    SetListCells(1, TSeriesEntryDelegate::EntryHeight + TSeriesEntryDelegate::EntryMargin);
    connect(FDelegate, &TSeriesEntryDelegate::posterClicked, this, [this](int row) { rtPosterClick(row); });
    connect(FDelegate, &TSeriesEntryDelegate::playClicked, this, [this](int row) { btnPlayMinBtnClick(row); });
}

void TItemView_SeriesFrame::ListFilled()
{
    FetchPosters();
}

void TItemView_SeriesFrame::ShowTitles()
{
    // Until the list is there the heading keeps its design text and the title the one the
    // detail page made of the group's record; then the title names the movie shown.
    if (!ListLoaded()) return;
    txtPlaylistTitle->setText(TGroupItems::PlaylistTitle(false, FList->rowCount()));
    if (const TGroupEntry* e = FList->Entry(FocusIndex())) SetTitles(TGroupItems::SeriesTitle(GroupCaption(), e->Caption));
}

void TItemView_SeriesFrame::FetchPosters()
{
    if (FPosterCancel) FPosterCancel->Cancel();
    FPosterCancel = std::make_shared<THttpCancel>();
    std::vector<TPosterJob> jobs;
    for (const TGroupEntry& e : FList->Entries())
        jobs.push_back({e.Index, e.AID, e.Rec.PosterURL, e.Rec.OfflineData.DownloadedFileName});
    const bool offline = OfflineMode.load();
    const int serial = LoadSerial();
    const double largeRatio = rctnglPoster->Ratio();
    const QSize entrySize(TSeriesEntryDelegate::EntryWidth * 2, TSeriesEntryDelegate::EntryHeight * 2);
    const auto cancel = FPosterCancel;
    QPointer<TItemViewFrame> self(this);
    StartTask([self, jobs, offline, serial, largeRatio, entrySize, cancel] {
        for (const TPosterJob& job : jobs) {
            if (cancel->Cancelled()) return;
            const QString file = PosterFile(job, offline, cancel);
            QImage entry, large;
            if (!LoadBitmapFitted(entry, file, true, double(entrySize.width()) / entrySize.height())) {
                LoadBitmapFitted(entry, TItemDetails::DefaultPoster(), true,
                                 double(entrySize.width()) / entrySize.height());
            }
            if (!entry.isNull() && entry.width() > entrySize.width())
                entry = entry.scaled(entrySize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            // Whichever entry the page shows when its poster arrives takes it as the large
            // poster too: the user may have chosen it before.
            if (!LoadBitmapFitted(large, file, true, largeRatio)) large = QImage();
            OnPage(self, [serial, job, file, entry, large](TItemViewFrame* p) {
                auto* s = static_cast<TItemView_SeriesFrame*>(p);
                if (s->Stopping() || serial != s->LoadSerial()) return;
                s->FList->SetPoster(job.Row, entry, file);
                if (s->FocusIndex() == job.Row && !large.isNull()) s->rctnglPoster->SetPicture(large);
                ++s->FPostersDone;
            });
        }
    });
}

void TItemView_SeriesFrame::StopGroupTasks()
{
    if (FPosterCancel) FPosterCancel->Cancel();
    TItemViewGroupFrame::StopGroupTasks();
}

void TItemView_SeriesFrame::SelectSeriesItem(int row)
{
    const TGroupEntry* e = FList->Entry(row);
    if (!e || Closing()) return;
    const TGroupEntry entry = *e;
    DoSetData(entry.Rec);
    // (DoSetData shows the entry's own poster file as the large poster.)
    FocusEntry(row);
    ShowTitles();
}

void TItemView_SeriesFrame::btnPlayMinBtnClick(int row)
{
    const TGroupEntry* e = FList->Entry(row);
    if (!e || Closing()) return;
    const TGroupEntry entry = *e;
    SelectSeriesItem(row);
    // What plays is closed here, on the main thread, before the new request.
    CloseRunningMovie();
    ReportClick(row);
    PlayMovie(entry.AID, entry.FileName, entry.StoreSite, false);
}

TPickedRecordMaker TItemView_SeriesFrame::RecordMaker() const
{
    return [source = FData.SourceJson](const TVqCheckItem& item) {
        return TGroupItems::SeriesRecord(source, item.TagString);
    };
}

QString TItemView_SeriesFrame::DownloadToast(const TPickedAdd& result) const
{
    return PickedAddText(result, true);
}
