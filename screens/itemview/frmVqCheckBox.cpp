/*
 * Joins the picker's design to its model and delegate and turns clicks, keys and resizes into
 * model calls or hiding. OpenEpisodePicker is the way in: it reuses or creates the picker, places
 * it over a client widget, fills the model from the group's JSON, and only then shows it and sets
 * the handler. Event filters keep the picker sized to the covered widget, recompute the tile grid
 * when the list's viewport resizes, and turn presses and releases on the veil into a cancel.
 * FJsonData, the select-all Tag and the model are replaced together on each fill.
 */
#include "frmVqCheckBox.h"

#include "dbRESTAPI.h"
#include "uMultiLang.h"
#include "uQLog.h"
#include "uSQLiteManager.h"
#include "uControls.h"
#include "uVqCheckBoxDelegate.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>

#include <exception>

QPointer<TVqCheckBoxFrame> VqCheckBoxFrame;

namespace {

QSet<QString> StoreDownloaded(const QStringList& aids)
{
    // With no data module or no store, the empty set means no episode counts as downloaded.
    TSQLiteDBManager* store = RESTAPIDataModule ? RESTAPIDataModule->SQLiteDBManager() : nullptr;
    return store ? store->DownloadedMovies(aids) : QSet<QString>();
}

} // namespace

TVqCheckBoxFrame::TVqCheckBoxFrame(QWidget* owner) : QWidget(owner), FDownloadedCheck(&StoreDownloaded)
{
    setObjectName(QStringLiteral("VqCheckBoxFrame"));
    SetupDesign(this);
    FModel = new TVqCheckBoxModel(this);
    FDelegate = new TVqCheckBoxDelegate(this);
    lstBox->setModel(FModel);
    lstBox->setItemDelegate(FDelegate);
    // The viewport filter drives UpdateGrid on resize, and the rt1 filter catches clicks on the
    // veil.
    lstBox->viewport()->installEventFilter(this);
    rt1->installEventFilter(this);

    connect(lstBox, &QListView::clicked, this, [this](const QModelIndex& i) { ToggleCheckItem(i.row()); });
    connect(btnOK, &QToolButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QToolButton::clicked, this, [this] { btnCancelClick(btnCancel); });
    connect(btnSelectAll, &QToolButton::clicked, this, [this] { btnSelectAllClick(); });

    setFocusPolicy(Qt::StrongFocus);
    LayoutDesign(this);
    UpdateGrid();
    // Translating before FitButtons sizes the buttons for the translated captions, not the
    // design's texts.
    TranslateControlTree(this);
    FitButtons();
    // The page that holds the picker translates it again after a language switch.
    AddLangChangedEvent(this, [this] { FitButtons(); });
}

void TVqCheckBoxFrame::SetJsonData(const QString& Value)
{
    SetJsonData(Value, TVqCheckBoxModel::Elements(Value));
}

void TVqCheckBoxFrame::SetJsonData(const QString& Value, const std::vector<TVqElement>& Elements)
{
    FJsonData = Value;
    ReloadItems(Elements);
}

void TVqCheckBoxFrame::ReloadItems(const std::vector<TVqElement>& Elements)
{
    // The Tag is reset to 0 so that the next select-all click checks every tile rather than
    // clearing them.
    btnSelectAll->setProperty("Tag", 0);
    // A rebuilt list opens at its first tile, wherever the last one was left scrolled.
    lstBox->scrollToTop();
    FModel->ReloadItems(Elements, FDownloadedCheck);
}

void TVqCheckBoxFrame::CoverParent(QWidget* parent)
{
    // The old parent's filter is removed first, so its later resizes no longer move the picker. A
    // null parent detaches the picker and returns without installing any filter.
    if (FCovered) FCovered->removeEventFilter(this);
    FCovered = parent;
    if (parentWidget() != parent) setParent(parent);
    if (!parent) return;
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    raise();
}

void TVqCheckBoxFrame::rt1Click()
{
    btnCancelClick(nullptr);
}

void TVqCheckBoxFrame::btnCancelClick(QObject*)
{
    hide();
}

void TVqCheckBoxFrame::btnSelectAllClick()
{
    // The Tag alternates between 1 (all checked) and 0 (all cleared), so two clicks in a row
    // return to the start.
    if (btnSelectAll->property("Tag").toInt() != 0) {
        btnSelectAll->setProperty("Tag", 0);
        SetAllChecked(false);
    } else {
        btnSelectAll->setProperty("Tag", 1);
        SetAllChecked(true);
    }
}

void TVqCheckBoxFrame::btnOKClick()
{
    // The handler may free or reopen the picker: hide first only when it is still here.
    QPointer<TVqCheckBoxFrame> self(this);
    if (FOnChecked) {
        // Calling a copy keeps the callable alive even if the handler replaces FOnChecked by
        // reopening the picker.
        const TNotifyEvent handler = FOnChecked;
        handler(this);
    }
    if (self) hide();
}

void TVqCheckBoxFrame::ToggleCheckItem(int row)
{
    FModel->Toggle(row);
}

void TVqCheckBoxFrame::SetAllChecked(bool Value)
{
    FModel->SetAllChecked(Value);
}

void TVqCheckBoxFrame::UpdateGrid()
{
    // Seven tiles to a row, whatever the width; the scroll bar takes its share when shown.
    // The list lays its rows out in the room left beside a scroll bar it may need.
    QScrollBar* bar = lstBox->verticalScrollBar();
    // The scroll bar's width is always taken off, whether or not the bar shows, so the tile width
    // stays the same when the bar appears. For example, if 700 px are left and Columns is 7, each
    // tile is 100 px wide. The qMax keeps the width at least 1 px in a very narrow view.
    const int w = lstBox->maximumViewportSize().width() -
                  lstBox->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
    const QSize tile(qMax(1, w / Columns), TileHeight);
    // Skipping an unchanged size avoids restarting the grid layout on every viewport resize.
    if (tile == lstBox->gridSize()) return;
    FDelegate->SetTileSize(tile);
    lstBox->setGridSize(tile);
}

void TVqCheckBoxFrame::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape: btnCancelClick(nullptr); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: btnOKClick(); break;
    // Other keys go to the base class and are not marked as accepted here.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void TVqCheckBoxFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutDesign(this);
}

bool TVqCheckBoxFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FCovered && event->type() == QEvent::Resize) {
        setGeometry(FCovered->rect());
    } else if (watched == lstBox->viewport() && event->type() == QEvent::Resize) {
        UpdateGrid();
    } else if (watched == rt1) {
        // A click on the veil: pressed and released on it with the left button.
        if (event->type() == QEvent::MouseButtonPress) {
            // The press is always swallowed. It arms a click only when the left button was used.
            FVeilPressed = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* m = static_cast<QMouseEvent*>(event);
            // Pressing on the veil, dragging off it and releasing there cancels nothing, because
            // the release must land inside rt1.
            const bool click = FVeilPressed && m->button() == Qt::LeftButton && rt1->rect().contains(m->position().toPoint());
            FVeilPressed = false;
            if (click) rt1Click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

TVqCheckBoxFrame* OpenEpisodePicker(QWidget* page, QWidget* client, const QString& groupItemsJson,
                                    TNotifyEvent onChecked, const std::function<void(const QString&)>& reportError)
{
    return OpenEpisodePicker(page, client, groupItemsJson, TVqCheckBoxModel::Elements(groupItemsJson),
                             std::move(onChecked), reportError);
}

TVqCheckBoxFrame* OpenEpisodePicker(QWidget* page, QWidget* client, const QString& groupItemsJson,
                                    const std::vector<TVqElement>& elements, TNotifyEvent onChecked,
                                    const std::function<void(const QString&)>& reportError)
{
    // The picker is made only once and reused afterwards. Its owner is whichever page first opened
    // it.
    if (!VqCheckBoxFrame) VqCheckBoxFrame = new TVqCheckBoxFrame(page);
    TVqCheckBoxFrame* picker = VqCheckBoxFrame;
    // Hiding before refilling means that if the fill fails, the picker stays hidden instead of
    // showing the old or half-built tiles.
    picker->hide();
    picker->txtTitle->setText(TranslateText(QStringLiteral("选择要下载的剧集")));
    picker->CoverParent(client);
    // Fitting the buttons again picks up captions changed by a language switch since the last
    // opening.
    picker->FitButtons();
    try {
        picker->SetJsonData(groupItemsJson, elements);
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        PostLog(llError, QStringLiteral("TVqCheckBoxFrame.JsonData: ") + message);
        if (reportError) reportError(message);
        return picker;
    } catch (...) {
        PostLog(llError, QStringLiteral("TVqCheckBoxFrame.JsonData: unknown failure"));
        if (reportError) reportError(QStringLiteral("unknown failure"));
        return picker;
    }
    picker->show();
    picker->raise();
    picker->setFocus();
    // The handler is set only after a successful fill, so the failure paths above leave it as it
    // was.
    picker->SetOnChecked(std::move(onChecked));
    return picker;
}
