/*
 * Builds and fills the navigation filter bar: one row per filter kind, each with a caption, an
 * arrow and a strip of exclusive toggle buttons, all inside a vertical scroll area.
 * RefreshDataWith parses a JSON array of rows and may run off the main thread. It uses
 * RunOnMainSync to clear the old rows, measure how many buttons fit across, and add each row
 * through AddLabelRow. A try-lock makes a refresh that overlaps another return at once. The shared
 * state with its Stopped flag, together with a QPointer, lets a refresh outlive the frame.
 * Clicking a button makes it the row's checked focus and reports it through FOnLabelItemClick.
 */
#include "frmNAVBar.h"

#include "uControls.h"
#include "uJsonHelper.h"
#include "uMainThread.h"
#include "uMultiLang.h"
#include "uQLog.h"

#include <QButtonGroup>
#include <QJsonValue>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QSvgWidget>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// Design values of the row template.
constexpr int kCaptionWidth = 89;
// These pixel sizes also drive CalcColCount, so changing one changes how many buttons a row can
// show.
constexpr int kArrowWidth = 10;
constexpr int kItemsLeftMargin = 5;
constexpr int kButtonLeftMargin = 5;
constexpr int kButtonTopMargin = 5;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 33;
constexpr int kTemplateWidth = 657;
// A library has a handful of rows; a reply with more than this shows the first ones only:
// each row is widgets on the main thread and a filter row of every list request (whose
// form a server may refuse beyond 8 KiB).
constexpr int kMaxRows = 30;

// The arrow glyph is drawn between each row's caption and its buttons.
const char* const kArrowSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='14' viewBox='0 0 10 14'>"
    "<path d='M3 3 L7 7 L3 11' fill='none' stroke='#A0A0A0' stroke-width='1.6' stroke-linecap='round' "
    "stroke-linejoin='round'/></svg>";

// A new button starts hover-styled (hotTrigger true). SetFocusSortItem turns that off for the
// pressed button only.
QToolButton* MakeButton(QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setCheckable(true);
    b->setAutoRaise(false);
    b->setFixedSize(kButtonWidth, kButtonHeight);
    b->setProperty("styleLookup", QStringLiteral("NAVBtnItemStyle"));
    b->setProperty("hotTrigger", true);
    b->setCursor(Qt::PointingHandCursor);
    QFont f = b->font();
    f.setPixelSize(14);
    b->setFont(f);
    return b;
}

// The style is unpolished and then polished again so that a changed dynamic property such as
// hotTrigger is re-read by the style sheet.
void Repolish(QWidget* w)
{
    if (QStyle* s = w->style()) {
        s->unpolish(w);
        s->polish(w);
    }
    w->update();
}

// The score captions and their button widths.
bool ScoreCaption(const QString& cap, QString& stars, int& width)
{
    // Maps the score captions "1" to "5" to stars and a width, 15 pixels per step. For example,
    // "3" gives three stars and 80 pixels. Any other caption returns false and keeps the default
    // button width.
    static const struct {
        const char* cap;
        const char* stars;
        int width;
    } kScores[] = {
        {"5", "★★★★★", 110}, {"4", "★★★★", 95}, {"3", "★★★", 80}, {"2", "★★", 65}, {"1", "★", 50},
    };
    for (const auto& s : kScores) {
        if (cap == QLatin1String(s.cap)) {
            stars = QString::fromUtf8(s.stars);
            width = s.width;
            return true;
        }
    }
    return false;
}

} // namespace

// The shared state points back to this frame so that a refresh running elsewhere can reach it and
// see whether it still exists.
TNAVBarFrame::TNAVBarFrame(QWidget* owner) : QWidget(owner), FShared(std::make_shared<TNAVShared>())
{
    FShared->Frame = this;
    setObjectName(QStringLiteral("NAVBar"));

    vsBoxClient = new QScrollArea(this);
    vsBoxClient->setObjectName(QStringLiteral("vsBoxClient"));
    vsBoxClient->setFrameShape(QFrame::NoFrame);
    vsBoxClient->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    vsBoxClient->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The label area is not resized by the scroll area: its height is set by hand in ClearData and
    // AddLabelRow.
    vsBoxClient->setWidgetResizable(false);

    flwlytLabel = new QWidget;
    flwlytLabel->setObjectName(QStringLiteral("flwlytLabel"));
    flwlytLabel->setAutoFillBackground(false);
    flwlytLabel->resize(width(), 0);
    vsBoxClient->setWidget(flwlytLabel);
    vsBoxClient->viewport()->setAutoFillBackground(false);

    // The row template: kept hidden; rows are built after its structure.
    lytItemTemp = MakeRow(this, QStringLiteral("lytItemTemp"));
    lytItemTemp->resize(kTemplateWidth, RowHeight);
    // The template's parts are kept under their own names because CalcColCount reads their widths.
    txtLabelCaption = lytItemTemp->findChild<QLabel*>(QStringLiteral("LabelCaption"));
    txtLabelCaption->setObjectName(QStringLiteral("txtLabelCaption"));
    txtLabelCaption->setProperty("styleName", QStringLiteral("LabelCaption"));
    flwlytItems = lytItemTemp->findChild<QWidget*>(QStringLiteral("ItemsBox"));
    flwlytItems->setObjectName(QStringLiteral("flwlytItems"));
    flwlytItems->setProperty("styleName", QStringLiteral("ItemsBox"));
    imgArrow = lytItemTemp->findChild<QWidget*>(QStringLiteral("imgArrow"));
    // btnAItem is the width source for every ordinary button and is never shown.
    btnAItem = MakeButton(flwlytItems);
    btnAItem->setObjectName(QStringLiteral("btnAItem"));
    btnAItem->setText(QStringLiteral("全部"));
    flwlytItems->layout()->addWidget(btnAItem);
    lytItemTemp->hide();
    btnAItem->hide();
}

TNAVBarFrame::~TNAVBarFrame() = default;

// Caption 89 wide, arrow 10, then the items box takes the rest. The buttons start 10 pixels in and
// sit 5 pixels apart.
QWidget* TNAVBarFrame::MakeRow(QWidget* parent, const QString& objectName) const
{
    auto* row = new QWidget(parent);
    row->setObjectName(objectName);
    row->setProperty("styleName", QStringLiteral("LabelBox"));
    row->setFixedHeight(RowHeight);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);

    auto* cap = new QLabel(row);
    cap->setObjectName(QStringLiteral("LabelCaption"));
    cap->setFixedWidth(kCaptionWidth);
    cap->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont f = cap->font();
    f.setPixelSize(14);
    cap->setFont(f);
    h->addWidget(cap);

    auto* arrow = new QSvgWidget(row);
    arrow->setObjectName(QStringLiteral("imgArrow"));
    arrow->load(QByteArray(kArrowSvg));
    arrow->setFixedSize(kArrowWidth, 14);
    h->addWidget(arrow, 0, Qt::AlignVCenter);

    auto* items = new QWidget(row);
    items->setObjectName(QStringLiteral("ItemsBox"));
    items->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    auto* ih = new QHBoxLayout(items);
    ih->setContentsMargins(kItemsLeftMargin + kButtonLeftMargin, kButtonTopMargin, 0, 0);
    ih->setSpacing(kButtonLeftMargin);
    ih->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    h->addWidget(items, 1);
    return row;
}

int TNAVBarFrame::CalcColCount() const
{
    // The scroll box fills the bar (its own geometry follows only once the bar is shown).
    const int w = width();
    const double free = double(w) - txtLabelCaption->width() - imgArrow->width() - kItemsLeftMargin - kButtonLeftMargin;
    // Example: a width of 657 gives free = 657 − 89 − 10 − 5 − 5 = 548, and 548 / 85 = 6.44,
    // truncated to 6 buttons. A narrow bar can yield 0 or a negative count, which callers clamp
    // with std::max(…, 0) or which simply stops their loops.
    const int n = int(std::trunc(free / double(kButtonLeftMargin + btnAItem->width())));
    return n;
}

int TNAVBarFrame::LabelAreaHeight() const
{
    return flwlytLabel->height();
}

QList<QWidget*> TNAVBarFrame::Rows() const
{
    QList<QWidget*> rows;
    // Only direct children of the label area whose styleName is LabelBox count as rows, in child
    // order.
    for (QObject* o : flwlytLabel->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && w->property("styleName").toString() == QLatin1String("LabelBox"))
            rows.append(w);
    return rows;
}

QList<QToolButton*> TNAVBarFrame::RowButtons(QWidget* row)
{
    QList<QToolButton*> out;
    if (!row) return out;
    QWidget* box = row->findChild<QWidget*>(QStringLiteral("ItemsBox"));
    if (!box) return out;
    for (QObject* o : box->children())
        if (auto* b = qobject_cast<QToolButton*>(o)) out.append(b);
    return out;
}

void TNAVBarFrame::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The scroll area fills the bar. The label area and each row follow the new width but keep
    // their heights.
    vsBoxClient->setGeometry(rect());
    const int w = width();
    flwlytLabel->resize(w, flwlytLabel->height());
    for (QWidget* row : Rows()) row->resize(w, row->height());
}

void TNAVBarFrame::ClearData()
{
    // The height goes back to 0 so that AddLabelRow grows it again from the rows actually added.
    flwlytLabel->resize(flwlytLabel->width(), 0);
    for (QWidget* row : Rows()) {
        row->hide();
        row->deleteLater();
        // Removing the parent at once takes the row out of the label area's children, so Rows() no
        // longer sees it even before deleteLater deletes it.
        row->setParent(nullptr);
    }
}

void TNAVBarFrame::RefreshData(const QString& text)
{
    RefreshDataWith(FShared, text);
}

void TNAVBarFrame::RefreshDataWith(const std::shared_ptr<TNAVShared>& bar, const QString& text)
{
    if (!bar) return;
    // If a refresh is already running, this call returns at once and its text is dropped.
    std::unique_lock<std::mutex> section(bar->FCS_RefreshData, std::try_to_lock);
    if (!section.owns_lock()) return;
    // The frame is checked through the QPointer at every main-thread step. The shared_ptr keeps
    // the mutex and the Stopped flag alive even after the frame is gone.
    const QPointer<TNAVBarFrame> self = bar->Frame;
    try {
        RunOnMainSync([self, bar] {
            if (!self || bar->Stopped) return;
            // Painting is held back until the final step, which sits outside the try and so runs
            // after errors as well.
            self->vsBoxClient->setUpdatesEnabled(false);
            self->flwlytLabel->setUpdatesEnabled(false);
            self->ClearData();
        });
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
        // Bad JSON or a non-array is thrown and then logged. The rows already cleared stay
        // cleared.
        if (err.error != QJsonParseError::NoError) throw std::runtime_error(err.errorString().toStdString());
        if (!doc.isArray()) throw std::runtime_error("the navigation text is not a JSON array");
        const QJsonArray arr = doc.array();
        int colCount = 0;
        RunOnMainSync([self, bar, &colCount] {
            // The count is taken on the main thread because it reads widget widths.
            if (self && !bar->Stopped) colCount = self->FColCount = self->CalcColCount();
        });
        const int rows = std::min<int>(int(arr.size()), kMaxRows);
        if (arr.size() > kMaxRows)
            PostLogFmt(llWarning, "TNAVBarFrame.RefreshData: %d rows, the first %d shown", int(arr.size()), kMaxRows);
        for (int i = 0; i < rows && !bar->Stopped; ++i) {
            const QJsonObject el = arr.at(i).toObject();
            const int kind = Json::Int(el, u"Kind");
            const QString caption = Json::Str(el, u"Caption");
            QJsonValue items = Json::Get(el, u"Items");
            // Only the buttons a row shows reach the main thread: a row of 100,000 labels
            // is cut here, in the task.
            if (items.isArray() && items.toArray().size() > std::max(colCount, 0)) {
                QJsonArray shown;
                const QJsonArray all = items.toArray();
                for (int j = 0; j < colCount; ++j) shown.append(all.at(j));
                items = shown;
            }
            // A row without Items sends an empty string, which fails to parse in AddLabelRow and
            // leaves the row without buttons.
            const QString itemsText = items.isUndefined() ? QString() : Json::Compact(items);
            // Capturing by reference is fine here only because RunOnMainSync waits for the call to
            // finish.
            RunOnMainSync([&] {
                if (self && !bar->Stopped) self->AddLabelRow(i, kind, caption, itemsText);
            });
        }
    } catch (const std::exception& e) {
        PostLogFmt(llError, "TNAVBarFrame.RefreshData: %s", e.what());
    }
    RunOnMainSync([self, bar] {
        if (!self || bar->Stopped) return;
        self->flwlytLabel->setUpdatesEnabled(true);
        self->vsBoxClient->setUpdatesEnabled(true);
    });
}

QWidget* TNAVBarFrame::AddLabelRow(int index, int kind, const QString& caption, const QString& items)
{
    QWidget* row = MakeRow(flwlytLabel, QStringLiteral("LabelBox"));
    const int w = width();
    // Row i is placed at i × RowHeight + 1, one row per index in the reply's order.
    row->setGeometry(0, index * RowHeight + 1, w, RowHeight);
    row->setProperty("Tag", kind);
    row->setProperty("navTitle", caption);
    row->setVisible(true);
    if (auto* cap = row->findChild<QLabel*>(QStringLiteral("LabelCaption"))) cap->setText(caption);

    const int bottom = row->y() + row->height();
    // The label area grows to the lowest row's bottom. LabelAreaHeight reports this height to the
    // top bar.
    if (bottom > flwlytLabel->height()) flwlytLabel->resize(flwlytLabel->width(), bottom);

    QWidget* box = row->findChild<QWidget*>(QStringLiteral("ItemsBox"));
    bool ok = false;
    const QJsonValue parsed = Json::Parse(items.toUtf8(), &ok);
    if (ok && parsed.isArray() && box) {
        const QJsonArray arr = parsed.toArray();
        // The count is clamped again to FColCount, whatever the caller sent.
        const int n = std::min<int>(int(arr.size()), std::max(FColCount, 0));
        box->setUpdatesEnabled(false);
        // Each row gets its own exclusive group, named G plus the row index, so checking one
        // button unchecks the others in that row.
        auto* group = new QButtonGroup(box);
        group->setObjectName(QStringLiteral("G") + QString::number(index));
        group->setExclusive(true);
        for (int j = 0; j < n; ++j) {
            const QJsonObject it = arr.at(j).toObject();
            QToolButton* btn = MakeButton(box);
            const QString cap = Json::Str(it, u"Caption");
            QString shown = cap;
            int width = btnAItem->width();
            if (kind == lkScore) {
                QString stars;
                int starWidth = 0;
                if (ScoreCaption(cap, stars, starWidth)) {
                    shown = stars;
                    width = starWidth;
                }
                // Star captions get an 18-pixel font.
                if (shown.contains(QStringLiteral("★"))) {
                    QFont f = btn->font();
                    f.setPixelSize(18);
                    btn->setFont(f);
                }
            } else if (kind == lkStoreSiteInfo) {
                // A non-blank CustomCaption replaces the store-site caption on screen.
                const QString custom = Json::Str(it, u"CustomCaption").trimmed();
                if (!custom.isEmpty()) shown = custom;
            }
            btn->setFixedWidth(width);
            btn->setText(shown);
            // The raw caption stays in the tooltip and in navCaption; ListRequestState sends it
            // for the score and store-site kinds.
            btn->setToolTip(cap);
            btn->setProperty("navCaption", cap);
            btn->setProperty("navShown", shown);
            // Tag holds the button's position, which ListRequestState reports as the row's
            // FocusIndex.
            btn->setProperty("Tag", j);
            group->addButton(btn, j);
            box->layout()->addWidget(btn);
            btn->setVisible(true);
            connect(btn, &QToolButton::clicked, this, [this, btn] { btnAItemClick(btn); });
            btnAItemApplyStyleLookup(btn);
            // The first button starts as the row's focus, so a fresh row filters on index 0.
            if (j == 0) SetFocusSortItem(btn);
        }
        box->setUpdatesEnabled(true);
    }
    // A row built after the bar was translated (every rebuild) is in the active language
    // from the start; the row's and the buttons' own captions stay in their properties.
    TranslateControlTree(row);
    return row;
}

// Makes this button the checked one in its box and turns off its clicks, while every other button
// in the same box takes clicks again and is hover-styled.
void TNAVBarFrame::SetFocusSortItem(QAbstractButton* button)
{
    if (!button) return;
    if (QWidget* parent = button->parentWidget()) {
        for (QObject* o : parent->children()) {
            auto* b = qobject_cast<QToolButton*>(o);
            if (!b || b == button) continue;
            SetTakesClicks(b, true);
            b->setProperty("hotTrigger", true);
            Repolish(b);
        }
    }
    button->setProperty("hotTrigger", false);
    button->setChecked(true);
    SetTakesClicks(button, false);
    Repolish(button);
}

void TNAVBarFrame::btnAItemClick(QToolButton* sender)
{
    // The pressed button takes no clicks; a click that reaches it anyway changes nothing.
    if (sender->testAttribute(Qt::WA_TransparentForMouseEvents)) {
        // A click on the pressed button only keeps it checked and does not call the handler, so it
        // starts no reload.
        sender->setChecked(true);
        return;
    }
    SetFocusSortItem(sender);
    // The handler is optional; when it is unset, the row still changes its focus.
    if (FOnLabelItemClick) FOnLabelItemClick(sender);
}
