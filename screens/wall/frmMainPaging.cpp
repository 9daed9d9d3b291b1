// The poster wall's loading and paging as the screen shows them: the list request read
// from the controls, posters joining the list and being filled, the loading box, the
// count banner, the list's geometry and the load-more bar. The loading itself runs in
// the wall's TWallLoader.
#include "frmMain.h"

#include "dbRESTAPI.h"
#include "frmNAVBar.h"
#include "uControls.h"
#include "uPalette.h"
#include "uMultiLang.h"
#include "uProSettings.h"
#include "uQLog.h"
#include "uTextCut.h"
#include "uTopBarLayout.h"
#include "uUIHooks.h"

#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

#include <cmath>

// ---------------------------------------------------------------- the list request

TListRequestState TMainFrame::ListRequestState() const
{
    // Collects the sort and class indexes, the reverse flag, the search text, the private
    // password, the offline flag and, for each navigation row, its kind, its title and its checked
    // button.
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
            // The Tag and navTitle properties are set by the navigation bar's AddLabelRow when it
            // builds the row.
            f.Kind = row->property("Tag").toInt();
            f.Title = row->property("navTitle").toString();
            // A row with no checked button reports index 0 and the all caption.
            f.FocusIndex = 0;
            f.FocusText = QStringLiteral("全部");
            for (QToolButton* b : TNAVBarFrame::RowButtons(row)) {
                if (!b->isChecked()) continue;
                f.FocusIndex = b->property("Tag").toInt();
                // Score and store-site buttons show stars or a custom caption, so their raw
                // caption (navCaption) is sent instead. For other kinds, navShown equals the
                // caption.
                f.FocusText = (f.Kind == lkScore || f.Kind == lkStoreSiteInfo) ? b->property("navCaption").toString()
                                                                                : b->property("navShown").toString();
                // Each row's button group is exclusive, so at most one button is checked and the
                // first one found is taken.
                break;
            }
            st.Filter.push_back(f);
        }
    }
    return st;
}

QString TMainFrame::BuildListRequestJson() const
{
    // The scope operator reaches the free function that serialises the state, which this member's
    // name hides.
    return ::BuildListRequestJson(ListRequestState());
}

TWallLoadRequest TMainFrame::LoadRequest()
{
    TWallLoadRequest r;
    r.requestJson = BuildListRequestJson();
    r.offline = OfflineMode.load();
    // Columns is clamped to at least 1, so a list not laid out yet still asks for one column.
    r.columns = std::max(1, Columns());
    // The page size depends on the orientation, the list's current height and the column count, so
    // it is read fresh for each request.
    r.pageSize = WallPageSize(PosterLandscape.load(), lstMovieList->height(), r.columns);
    r.privatePwd = FPrivatePwd;
    return r;
}

void TMainFrame::RefreshList(bool Reset, bool TestFirst)
{
    // Any connection-failed box is hidden first, so an old error does not sit over the list while
    // it reloads.
    ShowConnectFailed(false);
    FLoader->RefreshList(Reset, TestFirst);
}

void TMainFrame::UpdateTopBarHeight()
{
    const bool navVisible = lytNAV->isVisibleTo(rctnglTop);
    // The expanded height comes from the navigation label area's height and from whether the
    // navigation strip is visible.
    double h = TTopBarLayout::ExpandedHeight(NAVBar ? NAVBar->LabelAreaHeight() : 0, navVisible);
    // Capped when it would pass half the frame. For example, a 600-high frame with an expanded
    // height of 350 gets 600 / 1.92 = 312.5.
    if (h > height() / 2.0 && height() > 0) h = height() / 1.92;
    FTopBarHeight = h;
    // The bar's height is applied here only while its Tag is 0.
    if (rctnglTop->property("Tag").toInt() == 0) {
        // When no animation runs, the height is set at once. A running expansion is retargeted,
        // while a running collapse is left as it is.
        if (fltnmtn1->state() == QAbstractAnimation::Stopped)
            rctnglTop->setFixedHeight(int(std::lround(FTopBarHeight)));
        else if (FTopBarExpanding)
            fltnmtn1->setEndValue(FTopBarHeight); // an expansion under way ends at the new height
    }
    LayoutTopBar();
}

// ---------------------------------------------------------------- posters on the list

void TMainFrame::AddMovieItems(const std::vector<TMovieListBoxItemDataRec>& records)
{
    // Each record becomes a row with only its PID and title. The poster, year and other fields
    // come later through FillMovieItem.
    std::vector<TPosterRow> rows;
    rows.reserve(records.size());
    for (const TMovieListBoxItemDataRec& rec : records) {
        TPosterRow row;
        row.PID = rec.PID;
        // A group shows its group caption unless that caption is blank.
        row.Title = ShownText(rec.GroupCaption.trimmed().isEmpty() ? rec.Title : rec.GroupCaption);
        rows.push_back(std::move(row));
    }
    // The whole batch goes in with one append call.
    FModel->AppendRows(std::move(rows));
}

void TMainFrame::ClearPosters()
{
    // The model is emptied first, then running item animations are stopped, then the cached poster
    // images are dropped.
    FModel->Clear();
    lstMovieList->StopItemAnimations();
    FPosterCache->Clear();
}

void TMainFrame::DoOnItemApplyStyleLookup(const QString& pid)
{
    // Works out the pixel size to decode a poster at: the poster rectangle inside one cell, times
    // the device pixel ratio, rounded up. For example, 120.5 × 180 at a ratio of 1.5 gives 181 ×
    // 270.
    const bool landscape = PosterLandscape.load();
    const QRectF cell(0, 0, FDelegate->CellSize().width(), FDelegate->CellSize().height());
    const QRectF poster = PosterItemRects(cell, landscape).Poster;
    const qreal dpr = devicePixelRatioF();
    const QSize paintSize(int(std::ceil(poster.width() * dpr)), int(std::ceil(poster.height() * dpr)));
    FLoader->ApplyStyle(pid, PosterSizeOf(landscape).Aspect, paintSize);
}

void TMainFrame::FillMovieItem(const TMovieListBoxItemDataRec& record, const QImage& picture, bool full,
                               quint32 rippleColor, int gen)
{
    // A result from an older list generation, or one arriving while the app closes, is dropped.
    if (FLoader->ListGen() != gen || AppClosing.load()) return;
    const int r = FModel->RowOf(record.PID);
    TPosterRow* row = FModel->MutableRow(r);
    // If the PID has no row any more, the fill is skipped.
    if (!row) return;
    const bool isGroup = !record.GroupCaption.trimmed().isEmpty();
    // A poster is used only when the file name is set, the file exists and the image decoded.
    // Otherwise the row keeps no poster file and gets the fixed fallback ripple colour.
    if (!record.PosterFileName.isEmpty() && QFileInfo(record.PosterFileName).isFile() && !picture.isNull()) {
        row->PosterFile = record.PosterFileName;
        FPosterCache->Insert(record.PosterFileName, picture, full);
        row->RippleColor = QColor::fromRgba(rippleColor);
    } else {
        row->PosterFile.clear();
        row->RippleColor = QColor::fromRgba(0xFFEBE2DD);
    }
    row->Title = ShownText(record.Title);
    // The dot shows for records not yet clicked.
    row->ShowClickedDot = !record.Clicked;
    row->YearText.clear();
    if (!record.Year.trimmed().isEmpty()) row->YearText = ShownText(record.Year);
    // For a series group, the year text is replaced by the count of its entries.
    if (isGroup && record.GroupKind == gkSeries)
        row->YearText = QString::asprintf(TranslateText(QStringLiteral("共 %d 部")).toUtf8().constData(), record.Count);
    // For a group, the group caption overrides the title set a few lines above.
    if (isGroup) row->Title = ShownText(record.GroupCaption);
    row->Filled = true;
    // The row is marked filled and then reported changed, so the view repaints it.
    FModel->RowChanged(r);
}

void TMainFrame::PosterChanged(const QString& pid)
{
    FModel->ReapplyStyle(pid);
}

// ---------------------------------------------------------------- loading box, banner, errors

void TMainFrame::ShowLoadingGif(bool Show)
{
    // When shown, the overlay container and the loading box are raised above their siblings before
    // being placed.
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
    // Both banner animations are stopped so that each showing starts from the same state: 33 high,
    // opacity 0, centred just under the top bar. Then it fades in.
    faHideLoadingDone_Height->stop();
    faShowLoadingDone->stop();
    lytLoadingDone->resize(lytLoadingDone->width(), 33);
    rt2->resize(rt2->width(), 33);
    if (auto* fx = qobject_cast<QGraphicsOpacityEffect*>(lytLoadingDone->graphicsEffect())) fx->setOpacity(0);
    lytLoadingDone->move((width() - lytLoadingDone->width()) / 2, BannerTop());
    txtItemsCount->setText(
        QString::asprintf(TranslateText(QStringLiteral("获取到 %d 条影片记录")).toUtf8().constData(), Total));
    lytLoadingDone->show();
    lytLoadingDone->raise();
    faShowLoadingDone->start();
}

void TMainFrame::ShowListError(const QString& text, const QString& logText)
{
    // The log gets logText when one is given, while the toast always shows the user text.
    PostLog(llError, logText.isEmpty() ? text : logText);
    UIHooks::Toast(text);
}

void TMainFrame::ShowListFailed(const QString& message, const QString& logText)
{
    // A failed load also hides the load-more bar, so it does not offer a retry from the old state.
    rtLoadMore->hide();
    ShowListError(message, logText);
}

void TMainFrame::PlaceOverlays()
{
    // The overlays cover the full width from the list's top down to the frame's bottom.
    const QRect listArea(0, lstMovieList->y(), width(), height() - lstMovieList->y());
    lytSubClient->setGeometry(listArea);
    lytLoading->setGeometry(lytSubClient->rect());
    rctnglLoading->move((lytLoading->width() - rctnglLoading->width()) / 2,
                        (lytLoading->height() - rctnglLoading->height()) / 2);
    if (lytLoadingDone->isVisible()) lytLoadingDone->move((width() - lytLoadingDone->width()) / 2, BannerTop());
    if (lytConnectFailed->isVisible()) {
        lytConnectFailed->adjustSize();
        const QSize s = lytConnectFailed->sizeHint();
        // The box is centred horizontally and placed a third of the way down. For example, an area
        // 600 high with a box 150 high gives an offset of 150. A box taller than the area sits at
        // its top.
        lytConnectFailed->setGeometry(listArea.x() + (listArea.width() - s.width()) / 2,
                                      listArea.y() + std::max(0, (listArea.height() - s.height()) / 3), s.width(), s.height());
    }
}

void TMainFrame::ShowConnectFailed(bool show)
{
    // Nothing is done when the state does not change, which avoids repeated raising and placing.
    if (show == lytConnectFailed->isVisible()) return;
    lytConnectFailed->setVisible(show);
    if (show) {
        lytConnectFailed->raise();
        PlaceOverlays();
    }
}

int TMainFrame::BannerTop() const
{
    // Just under the top bar, where the strip under it begins (hidden offline), whatever
    // height the bar has at the moment.
    return rctnglTop->y() + rctnglTop->height();
}

// ---------------------------------------------------------------- page loads

void TMainFrame::PageLoadStarted()
{
    // While a page loads, the bar text ignores the mouse, so it cannot be clicked again.
    txtLoadMore->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    rtLoadMore->show();
    SetLoadMoreText(TranslateText(QStringLiteral("正在加载更多影片条目，请稍后...")), 0xFF999999);
    // The posters already shown keep painting: batches join the list whole (one row
    // insertion each), so nothing needs to hold the list's painting back.
    FViewportHandlerAttached = false;
}

void TMainFrame::PageLoadEnded()
{
    // Clicks and the viewport handler come back together once the page has landed.
    txtLoadMore->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    FViewportHandlerAttached = true;
    rtLoadMore->hide();
    SetLoadMoreText(TranslateText(QStringLiteral("点击这里加载更多影片条目...")), 0xFF000000);
    // The list may not fill its height: then no scrolling reaches its end, so look once now.
    lstMovieListViewportPositionChange();
}

void TMainFrame::HideLoadMore()
{
    rtLoadMore->hide();
}

void TMainFrame::SetLoadMoreText(const QString& text, quint32 color)
{
    txtLoadMore->setText(text);
    SetTextColor(txtLoadMore, color);
}

// ---------------------------------------------------------------- geometry and paging

void TMainFrame::lstMovieListResized()
{
    // Skipped while the loader holds a resize lock or while the app closes.
    if (FLoader->ResizeLocked() || AppClosing.load()) return;
    const bool landscape = PosterLandscape.load();
    const int w = lstMovieList->viewport()->width();
    // The column count and item height follow the orientation and the viewport width.
    FColumns = WallColumns(landscape, w);
    FItemHeight = WallItemHeight(landscape, w, FColumns);
    // The list wraps a row only when a whole further cell fits: keep one pixel free.
    const QSize cell(std::max(1, (w - 1) / FColumns), std::max(1, int(std::lround(FItemHeight))));
    // Example: a 1001-pixel viewport with 5 columns gives (1001 − 1) / 5 = 200, so five cells take
    // 1000 pixels. The delegate and grid are touched only when the size really changes.
    if (cell != FDelegate->CellSize()) {
        FDelegate->SetCellSize(cell);
        lstMovieList->setGridSize(cell);
    }
}

void TMainFrame::lstMovieListViewportPositionChange()
{
    // Turned off during a page load, so reaching the bottom does not queue another load.
    if (!FViewportHandlerAttached) return;
    QScrollBar* sb = lstMovieList->verticalScrollBar();
    // Reaching the bottom only starts the timer, which decides later. Scrolling away hides the bar
    // at once.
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
    // The bar shows only when the loader has more entries beyond the rows already listed.
    rtLoadMore->setVisible(FLoader->MoreToShow(FModel->rowCount()));
}

void TMainFrame::txtLoadMoreMouseEnter()
{
    SetLoadMoreText(txtLoadMore->text(), Palette::Link);
}

void TMainFrame::txtLoadMoreMouseLeave()
{
    // While a load runs, the colour is left as it is.
    if (!FLoader->Loading()) SetLoadMoreText(txtLoadMore->text(), 0xFF000000);
}

void TMainFrame::txtLoadMoreClick()
{
    LoadMoreData();
}

void TMainFrame::LoadMoreData()
{
    // Ignored while a resize lock holds or while the full loading box is up.
    if (FLoader->ResizeLocked() || rctnglLoading->isVisible()) return;
    // Asks for ten rows' worth of posters, for example 40 with 4 columns.
    switch (FLoader->LoadMore(FColumns * 10)) {
    case TWallLoader::TLoadMore::NothingMore: rtLoadMore->hide(); break;
    // The bar reads the loading text from the click on, also while the next page is
    // fetched before any poster of it can be shown.
    case TWallLoader::TLoadMore::Started: PageLoadStarted(); break;
    // Busy means a load is already running, so the bar keeps its current state.
    case TWallLoader::TLoadMore::Busy: break;
    }
}

void TMainFrame::ApplyPosterOrientation()
{
    // The layout is redone first, so the new orientation's columns and cell size are in place
    // before the list reloads.
    lstMovieListResized();
    RefreshList(false);
}

void TMainFrame::OnNAVLabelClick(QObject*)
{
    RefreshList(false);
}
