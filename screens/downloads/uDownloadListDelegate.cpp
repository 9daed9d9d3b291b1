/*
 * Paints each download row from the model's TDownloadRowView. paint lays the row out with
 * TDownloadRowGeometry, reads hover and pressed state from the owning TDownloadListView, and draws
 * the background, buttons, texts, sizes and progress ring. The ring picture comes from an SVG
 * template that is read once from the application folder, has the ring length written into it, and
 * is cached by that length, the size and the pixel ratio. Button icons are cached by index,
 * colour, size and ratio. RowTexts is static, so the view computes the same text rectangles for
 * its tool tips.
 */
#include "uDownloadListDelegate.h"

#include "frmMainBody.h"
#include "uControls.h"
#include "uDownloadListModel.h"
#include "uDownloadListView.h"
#include "uDownloadRowGeometry.h"
#include "uPalette.h"
#include "uProType.h"
#include "uSVGIconImageList.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace {

// Icons are drawn at this logical size, centred in each button area.
constexpr int kIconSize = 18;
// When the ring cache holds this many pictures, the next new picture clears the whole cache before
// it is stored.
constexpr int kMaxCachedRings = 256;

// The text whole when its real (fractional) width fits, else cut with "…" at that width.
QString FitText(const QString& text, const QFont& font, int width)
{
    // The fractional width decides whether cutting is needed at all, so a text that really fits is
    // never shortened. Only a wider text goes through the integer elision.
    if (QFontMetricsF(font).horizontalAdvance(text) <= width) return text;
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
}

// The width a text takes, rounded up to whole pixels.
int TextWidth(const QString& text, const QFont& font)
{
    // Rounded up, so a title 150.3 pixels wide counts as 151 when the second text is placed after
    // it.
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

QFont TitleFont() { return DesignFont(14); }
QFont SmallFont() { return DesignFont(13); }

void DrawText(QPainter* p, const QRect& r, const QString& text, const QFont& font, quint32 argb, int flags)
{
    // Empty texts and zero-width rectangles draw nothing, so callers can pass a file rectangle
    // that got no room.
    if (text.isEmpty() || r.width() <= 0) return;
    p->setFont(font);
    p->setPen(ArgbColor(argb));
    // The text is fitted to the rectangle's width first, so it ends in an ellipsis instead of
    // being clipped.
    p->drawText(r, flags | Qt::TextSingleLine, FitText(text, font, r.width()));
}

} // namespace

TDownloadListDelegate::TDownloadListDelegate(TDownloadListView* view)
    : QStyledItemDelegate(view), FView(view), FIcons(new TSVGIconImageList(this))
{
    // Loads every icon the main window lists into the delegate's own list; Icon later picks them
    // by index.
    for (const QString& name : TMainBodyForm::IconNames()) FIcons->AddResource(name);
}

TDownloadListDelegate::~TDownloadListDelegate() = default;

TDownloadRowTexts TDownloadListDelegate::RowTexts(const QRect& rowRect, const TDownloadRowView& v)
{
    // Works only from the row rectangle and the row's data, so paint and the view's tool tips get
    // identical rectangles.
    const QRect area = TDownloadRowGeometry::Of(rowRect).Texts;
    const QFont titleFont = TitleFont(), fileFont = SmallFont();
    constexpr int kGap = 12;
    TDownloadRowTexts t;
    // A failed row tells why beside its title, where the file name goes.
    t.IsReason = !v.Reason.isEmpty();
    const QString second = t.IsReason ? v.Reason : v.FileName;
    // With a text beside it the title keeps at most two thirds of the room (or all but
    // 80 pixels, whichever is more); the second text takes what the title leaves.
    const int titleRoom =
        second.isEmpty() ? area.width() : qMin(area.width(), qMax(area.width() * 2 / 3, area.width() - 80));
    // Example: in an area 300 wide, two thirds is 200 and 300 − 80 is 220, so the title gets 220.
    // With no second text it would get all 300.
    t.Title = FitText(v.Title, titleFont, titleRoom);
    t.TitleRect = QRect(area.left(), area.top(), titleRoom, area.height());
    if (!second.isEmpty()) {
        // The second text starts after the title as drawn, not after the title's whole room. A
        // title 150 wide in 220 of room puts the second text 162 pixels in, 138 wide, in an area
        // of 300.
        const int used = qMin(TextWidth(t.Title, titleFont), titleRoom) + kGap;
        // qMax keeps the width from going negative when the title and gap fill the area; DrawText
        // then draws nothing there.
        t.FileRect = QRect(area.left() + used, area.top(), qMax(0, area.width() - used), area.height());
        t.FileName = FitText(second, fileFont, t.FileRect.width());
    }
    return t;
}

QSize TDownloadListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The width is a fixed hint. Every row has the geometry's fixed height, which matches the
    // view's uniform item sizes.
    return QSize(752, TDownloadRowGeometry::RowHeight);
}

void TDownloadListDelegate::ClearCache()
{
    // Resetting FTemplateRead makes the next Ring call read the template file again.
    FRings.clear();
    FIconCache.clear();
    FTemplateRead = false;
}

const QString& TDownloadListDelegate::RingTemplate() const
{
    // The file is read at most once per clear. An unreadable file is remembered as an empty
    // template, so Ring returns null pictures without touching the disk again.
    if (!FTemplateRead) {
        FTemplateRead = true;
        QFile f(AppPath + QStringLiteral("template_progress.svg"));
        FTemplate = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    return FTemplate;
}

QPixmap TDownloadListDelegate::Ring(double progress, int size, qreal dpr) const
{
    const QString& templ = RingTemplate();
    if (templ.isEmpty() || size <= 0) return {};
    const QString length = ProgressLengthText(progress);
    // The key uses the length text rather than the progress, so progresses that round to the same
    // two decimals share one picture. 50% gives 141.37 at every size and ratio in the key.
    const QString key = QStringLiteral("%1/%2@%3").arg(length).arg(size).arg(dpr);
    const auto it = FRings.constFind(key);
    if (it != FRings.constEnd()) return *it;
    QSvgRenderer renderer(ProgressSvgText(templ, progress).toUtf8());
    // An SVG that no longer parses after the substitution gives a null picture, which paint skips.
    if (!renderer.isValid()) return {};
    // Drawn at physical pixels, then tagged with the ratio. A 49-pixel ring at ratio 2 becomes
    // 98×98 yet paints at 49 logical pixels.
    QPixmap pm(QSize(size, size) * dpr);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(pm.size())));
    }
    pm.setDevicePixelRatio(dpr);
    if (FRings.size() >= kMaxCachedRings) FRings.clear();
    FRings.insert(key, pm);
    // Counts only real renders; cache hits have already returned.
    ++FRingsRendered;
    return pm;
}

QPixmap TDownloadListDelegate::Icon(int index, quint32 argb, int size, qreal dpr) const
{
    // The colour is part of the key, so one icon drawn both enabled and disabled takes two
    // entries.
    const QString key = QStringLiteral("%1/%2/%3@%4").arg(index).arg(argb).arg(size).arg(dpr);
    const auto it = FIconCache.constFind(key);
    if (it != FIconCache.constEnd()) return *it;
    const QPixmap pm = FIcons->Pixmap(index, QSize(size, size), ArgbColor(argb), dpr);
    FIconCache.insert(key, pm);
    return pm;
}

void TDownloadListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const
{
    // Rows of any other model, and rows the model no longer has, are not painted.
    const auto* model = qobject_cast<const TDownloadListModel*>(index.model());
    const TDownloadRowView* v = model ? model->View(index.row()) : nullptr;
    if (!v) return;
    const TDownloadRowGeometry g = TDownloadRowGeometry::Of(option.rect);
    // Falls back to ratio 1 when the painter has no device.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const int row = index.row();

    // Saved here and restored at the end because fonts, pens, brushes and hints change below.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // Background, highlight and the line under the row.
    const quint32 fill = row % 2 == 1 ? Palette::RowOdd : Palette::RowEven;
    // Odd rows get RowOdd and even rows get RowEven. The hover colour goes over that, then a
    // one-pixel line runs along the background's last row of pixels.
    painter->fillRect(g.Background, ArgbColor(fill));
    if (FView && FView->HoverRow() == row) painter->fillRect(g.Background, ArgbColor(Palette::RowHover));
    painter->fillRect(QRect(g.Background.left(), g.Background.bottom(), g.Background.width(), 1),
                      ArgbColor(Palette::RowLine));

    // Buttons.
    auto button = [&](TRowButton b, int icon, quint32 iconColor) {
        // The pressed face takes precedence over the hover face. A disabled button gets neither
        // face, and its icon is drawn in the disabled colour.
        const QRect area = g.ButtonRect(b);
        // Without a view, every button is drawn as enabled.
        const bool enabled = FView ? FView->ButtonEnabled(row, b) : true;
        const QRect face(area.center().x() - TDownloadRowGeometry::ButtonFace / 2,
                         area.center().y() - TDownloadRowGeometry::ButtonFace / 2, TDownloadRowGeometry::ButtonFace,
                         TDownloadRowGeometry::ButtonFace);
        if (enabled && FView && FView->PressedRow() == row && FView->PressedButton() == b) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(ArgbColor(Palette::RowButtonPressed));
            painter->drawRoundedRect(face, 3, 3);
        } else if (enabled && FView && FView->HoverRow() == row && FView->HoverButton() == b) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(ArgbColor(Palette::RowButtonHover));
            painter->drawRoundedRect(face, 3, 3);
        }
        const QPixmap pm = Icon(icon, enabled ? iconColor : Palette::RowIconDisabled, kIconSize, dpr);
        painter->drawPixmap(area.center().x() - kIconSize / 2, area.center().y() - kIconSize / 2, pm);
    };
    // The start icon's colour marks failed and finished downloads; every other icon uses the
    // ordinary bar colour.
    const quint32 startColor = v->StartIcon == riAlert   ? Palette::RowIconError
                               : v->StartIcon == riCheck ? Palette::RowIconDone
                                                         : Palette::BarIcon;
    button(rbStart, v->StartIcon, startColor);
    button(rbOpenDir, riFolder, Palette::BarIcon);
    button(rbDelete, riTrash, Palette::BarIcon);

    // Title, then the file name in the room that is left.
    const TDownloadRowTexts texts = RowTexts(option.rect, *v);
    DrawText(painter, texts.TitleRect, texts.Title, TitleFont(), Palette::TextStrong, Qt::AlignLeft | Qt::AlignVCenter);
    // A failed row's reason is drawn in the error colour, in the place of the file name.
    DrawText(painter, texts.FileRect, texts.FileName, SmallFont(),
             texts.IsReason ? Palette::RowIconError : Palette::RowGreyText, Qt::AlignLeft | Qt::AlignVCenter);
    const QFont smallFont = SmallFont();

    // Sizes.
    const QRect sizes = g.Sizes.adjusted(0, 10, 0, -10);
    // The sizes area, inset 10 pixels at top and bottom, is split into halves: the total above and
    // the downloaded size below. A 60-pixel row gives two halves of 20.
    DrawText(painter, QRect(sizes.left(), sizes.top(), sizes.width(), sizes.height() / 2), v->TotalSize, smallFont,
             Palette::TextStrong, Qt::AlignLeft | Qt::AlignVCenter);
    DrawText(painter, QRect(sizes.left(), sizes.top() + sizes.height() / 2, sizes.width(), sizes.height() / 2),
             v->DownloadedSize, DesignFont(12), Palette::RowGreyText, Qt::AlignLeft | Qt::AlignVCenter);

    // The ring with its percentage.
    const QPixmap ring = Ring(v->Progress, g.Ring.width(), dpr);
    // Without a template the ring is null, and only the percentage is drawn.
    if (!ring.isNull()) painter->drawPixmap(g.Ring.topLeft(), ring);
    DrawText(painter, g.Ring, v->ProgressText, DesignFont(10), Palette::TextStrong, Qt::AlignCenter);

    // Kind, episode, speed, time left.
    DrawText(painter, g.Kind, v->Kind, smallFont, Palette::TextStrong, Qt::AlignCenter);
    DrawText(painter, g.SE, v->SE, smallFont, Palette::TextStrong, Qt::AlignCenter);
    DrawText(painter, g.Speed, v->Speed, smallFont, Palette::TextStrong, Qt::AlignCenter);
    DrawText(painter, g.Time, v->TimeRemaining, smallFont, Palette::TextStrong, Qt::AlignCenter);

    painter->restore();
}
