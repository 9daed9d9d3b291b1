/*
 * Implements the shared controls and a few helpers that adjust widgets' palettes, style properties
 * and mouse handling. TClickLabel emits clicked only when a left press and its release both happen
 * inside it. TPictureBox and TRoundRect repaint whenever a setter changes a field. TFileChooser
 * remembers the folder of the last chosen file between calls to Open.
 */
#include "uControls.h"

#include <QAbstractSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextEdit>

TClickLabel::TClickLabel(QWidget* parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void TClickLabel::mousePressEvent(QMouseEvent* e)
{
    // The press is accepted so that the release is delivered here too. A release outside the label
    // ends the press without a click.
    if (e->button() == Qt::LeftButton) {
        FPressed = true;
        e->accept();
        return;
    }
    QLabel::mousePressEvent(e);
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && FPressed) {
        FPressed = false;
        e->accept();
        if (rect().contains(e->position().toPoint())) emit clicked();
        return;
    }
    QLabel::mouseReleaseEvent(e);
}

void TClickLabel::enterEvent(QEnterEvent* e)
{
    QLabel::enterEvent(e);
    emit entered();
}

void TClickLabel::leaveEvent(QEvent* e)
{
    QLabel::leaveEvent(e);
    emit left();
}

TPictureBox::TPictureBox(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void TPictureBox::SetPicture(const QPixmap& picture)
{
    FPicture = picture;
    update();
}

void TPictureBox::SetOpacity(qreal opacity)
{
    FOpacity = qBound(0.0, opacity, 1.0);
    update();
}

void TPictureBox::paintEvent(QPaintEvent*)
{
    if (FPicture.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(FOpacity);
    // The device-independent size keeps high-DPI pixmaps at their logical size before fitting. For
    // example, a 200×100 picture in a 100×100 box is drawn at 100×50, starting 25 pixels down.
    QSizeF s = FPicture.deviceIndependentSize();
    s.scale(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF r((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
    p.drawPixmap(r, FPicture, QRectF(FPicture.rect()));
}

TRoundRect::TRoundRect(QWidget* parent, QColor fill, QColor stroke, qreal radius)
    : QWidget(parent), FFill(fill), FStroke(stroke), FRadius(radius)
{
}

void TRoundRect::SetFill(const QColor& c)
{
    FFill = c;
    update();
}

void TRoundRect::SetStroke(const QColor& c)
{
    FStroke = c;
    update();
}

void TRoundRect::SetRadius(qreal r)
{
    FRadius = r;
    update();
}

void TRoundRect::SetStrokeWidth(qreal w)
{
    FStrokeWidth = w;
    update();
}

void TRoundRect::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool stroked = FStroke.alpha() > 0 && FStrokeWidth > 0;
    // Insetting by half the pen width keeps the stroke inside the widget. For example, a 2-pixel
    // stroke on a 100×40 widget draws the rectangle from 1,1 to 99,39.
    const qreal inset = stroked ? FStrokeWidth / 2 : 0;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    p.setPen(stroked ? QPen(FStroke, FStrokeWidth) : Qt::NoPen);
    p.setBrush(FFill);
    p.drawRoundedRect(r, FRadius, FRadius);
}

quint32 TextColorOf(const QWidget* label)
{
    return label ? label->palette().color(QPalette::WindowText).rgba() : 0;
}

void SetTextColor(QWidget* label, quint32 argb)
{
    if (!label) return;
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(argb));
    // Text is set as well as WindowText, so edit-like widgets that paint with the Text role take
    // the colour too.
    pal.setColor(QPalette::Text, QColor::fromRgba(argb));
    label->setPalette(pal);
}

void SetStyleLookup(QWidget* w, const QString& style)
{
    if (!w) return;
    w->setProperty("styleLookup", style);
    QStyle* st = w->style();
    if (!st) return;
    QList<QWidget*> all = w->findChildren<QWidget*>();
    all.prepend(w);
    // Unpolishing and polishing has the style sheet's property selectors evaluated again for the
    // widget and for each descendant.
    for (QWidget* x : all) {
        x->style()->unpolish(x);
        x->style()->polish(x);
    }
}

QFont DesignFont(int pixelSize, bool bold)
{
    QFont f;
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

void SetTakesClicks(QWidget* w, bool takes)
{
    if (!w) return;
    w->setAttribute(Qt::WA_TransparentForMouseEvents, !takes);
    // Clearing WA_UnderMouse by hand drops the hover look, because a widget that is transparent to
    // the mouse gets no leave event.
    if (!takes && w->testAttribute(Qt::WA_UnderMouse)) {
        w->setAttribute(Qt::WA_UnderMouse, false);
        w->update();
    }
}

bool TakesTyping(const QWidget* w)
{
    if (const auto* e = qobject_cast<const QLineEdit*>(w)) return !e->isReadOnly();
    if (const auto* s = qobject_cast<const QAbstractSpinBox*>(w)) return !s->isReadOnly();
    if (const auto* t = qobject_cast<const QTextEdit*>(w)) return !t->isReadOnly();
    if (const auto* p = qobject_cast<const QPlainTextEdit*>(w)) return !p->isReadOnly();
    return false;
}

QString TFileChooser::Open(QWidget* owner, const QString& filter)
{
    const QString file = QFileDialog::getOpenFileName(owner, QString(), FFolder, filter);
    // A cancelled dialog returns an empty name and leaves the folder unchanged.
    if (!file.isEmpty()) FFolder = QFileInfo(file).absolutePath();
    return file;
}
