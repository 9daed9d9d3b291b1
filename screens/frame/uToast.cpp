#include "uToast.h"

#include "uFrameAnimation.h"
#include "uFrameView.h"
#include "uMainThread.h"
#include "uQLog.h"
#include "uTextCut.h"
#include "uWrapLabel.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMaxToasts = 4;
constexpr int kPadX = 20;
constexpr int kPadY = 10;
constexpr int kGap = 8;
constexpr int kFadeInMs = 150;
constexpr int kFadeOutMs = 250;
const char* const kAppManagerName = "AppToastManager";

// The text a toast keeps: at most kMaxChars characters, never half a character.
QString Kept(const QString& text)
{
    if (text.size() <= TToastLabel::kMaxChars) return text;
    return TextHead(text, TToastLabel::kMaxChars) + QChar(0x2026);
}

int HoldMs(const QString& text)
{
    return std::clamp(1800 + 45 * int(text.size()), 2500, 6000);
}

QFont ToastFont()
{
    QFont f = QApplication::font();
    if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() + 1.0);
    return f;
}

} // namespace

// ---------------------------------------------------------------- one toast

TToastLabel::TToastLabel(QWidget* window, const QString& text) : QWidget(window), FText(Kept(text))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setFont(ToastFont());
    QWidget::setVisible(false);
}

void TToastLabel::Fit(int maxWidth)
{
    const QFontMetrics fm(font());
    const int textMax = std::max(40, maxWidth - 2 * kPadX);
    // Words wrap where they can, a word longer than a line (an address) anywhere.
    QString text = FText;
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    FLines.clear();
    int widest = 0;
    for (const TWrappedLine& line : WrapLines(text, font(), textMax, kMaxLines, Qt::AlignHCenter)) {
        if (line.Rest) {
            // The last line takes the rest of the text, cut at its end when it is longer.
            QString rest = text.mid(line.Start).trimmed();
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            const QString last = fm.elidedText(rest, Qt::ElideRight, textMax);
            FLines << last;
            widest = std::max(widest, fm.horizontalAdvance(last));
        } else {
            FLines << text.mid(line.Start, line.Length).trimmed();
            widest = std::max(widest, int(std::ceil(line.Width)));
        }
    }
    const int height = int(FLines.size()) * fm.lineSpacing();
    resize(std::min(widest, textMax) + 2 * kPadX, std::max(height, fm.height()) + 2 * kPadY);
}

void TToastLabel::SetOpacity(qreal opacity)
{
    FOpacity = opacity;
    update();
}

void TToastLabel::Restart()
{
    if (FCycle) FCycle->deleteLater();
    auto* cycle = new QObject(this);
    FCycle = cycle;
    const qreal from = FOpacity;
    const int ms = std::max(1, int(kFadeInMs * (1.0 - from)));
    FrameAni::Run(
        cycle, ms, QEasingCurve::OutQuad,
        [this, cycle, from](qreal t) {
            if (FCycle == cycle) SetOpacity(from + (1.0 - from) * t);
        },
        [this, cycle] {
            if (FCycle != cycle) return;
            QTimer::singleShot(HoldMs(FText), cycle, [this, cycle] {
                if (FCycle == cycle) Leave();
            });
        });
}

void TToastLabel::Leave()
{
    if (FCycle) FCycle->deleteLater();
    auto* cycle = new QObject(this);
    FCycle = cycle;
    const qreal from = FOpacity;
    FrameAni::Run(
        cycle, kFadeOutMs, QEasingCurve::InQuad,
        [this, cycle, from](qreal t) {
            if (FCycle == cycle) SetOpacity(from * (1.0 - t));
        },
        [this, cycle] {
            if (FCycle != cycle) return;
            hide();
            deleteLater();
        });
}

void TToastLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(FOpacity);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 32, 228));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.setPen(Qt::white);
    const QFontMetrics fm(font());
    QRect line(kPadX, kPadY, width() - 2 * kPadX, fm.lineSpacing());
    for (const QString& l : FLines) {
        p.drawText(line, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, l);
        line.translate(0, fm.lineSpacing());
    }
}

// ---------------------------------------------------------------- manager

TToastManager::TToastManager(QWidget* owner) : QObject(owner), FOwner(owner) {}

TToastManager::~TToastManager()
{
    // Toasts on screen finish their own cycle.
    if (FWindow) FWindow->removeEventFilter(this);
}

QList<TToastLabel*> TToastManager::Toasts() const
{
    QList<TToastLabel*> out;
    for (const auto& t : FToasts) {
        if (t) out.append(t.data());
    }
    return out;
}

void TToastManager::Toast(const QString& text)
{
    if (!MainThread::IsMainThread()) {
        QMetaObject::invokeMethod(this, [this, text] { ToastNow(text); }, Qt::QueuedConnection);
        return;
    }
    ToastNow(text);
}

void TToastManager::ToastNow(const QString& text)
{
    QWidget* owner = FOwner.data();
    if (!owner || text.isEmpty()) return;
    QWidget* win = owner->window();
    Watch(win);
    FToasts.removeAll(nullptr);

    const QString kept = Kept(text);
    for (int i = 0; i < FToasts.size(); ++i) {
        TToastLabel* t = FToasts[i].data();
        if (t->Text() == kept && t->parentWidget() == win) {
            // Already on screen: bring it to the front of the stack and restart it.
            FToasts.move(i, FToasts.size() - 1);
            t->raise();
            t->Restart();
            Relayout();
            emit Toasted(kept);
            return;
        }
    }

    auto* t = new TToastLabel(win, text);
    FToasts.append(t);
    connect(t, &QObject::destroyed, this, [this] { QTimer::singleShot(0, this, [this] { Relayout(); }); });
    while (FToasts.size() > kMaxToasts) {
        if (TToastLabel* oldest = FToasts.takeFirst().data()) oldest->Leave();
    }
    Relayout();
    t->show();
    t->raise();
    t->Restart();
    emit Toasted(kept);
}

void TToastManager::Relayout()
{
    FToasts.removeAll(nullptr);
    QWidget* win = FWindow.data();
    if (!win) return;
    QWidget* owner = FOwner.data();
    QRect area = win->rect();
    if (owner && owner != win && owner->isVisible() && owner->window() == win)
        area = QRect(owner->mapTo(win, QPoint(0, 0)), owner->size()).intersected(win->rect());
    if (area.width() < 160 || area.height() < 60) area = win->rect();

    const int maxWidth = std::min(560, std::max(160, area.width() * 4 / 5));
    int bottom = area.bottom() - std::max(40, area.height() / 10);
    for (int i = FToasts.size() - 1; i >= 0; --i) {
        TToastLabel* t = FToasts[i].data();
        if (t->parentWidget() != win) continue;
        t->Fit(maxWidth);
        int x = area.center().x() - t->width() / 2;
        x = std::clamp(x, 0, std::max(0, win->width() - t->width()));
        const int y = std::max(0, bottom - t->height() + 1);
        t->move(x, y);
        bottom = y - kGap;
    }
}

void TToastManager::Watch(QWidget* window)
{
    if (window == FWindow) return;
    if (FWindow) FWindow->removeEventFilter(this);
    FWindow = window;
    if (window) window->installEventFilter(this);
}

bool TToastManager::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FWindow) {
        if (event->type() == QEvent::Resize) {
            Relayout();
        } else if (event->type() == QEvent::ChildAdded) {
            // Something new on the window (a page, a dialog): toasts stay on top.
            QTimer::singleShot(0, this, [this] {
                for (const auto& t : FToasts) {
                    if (t) t->raise();
                }
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------- application-wide

TToastManager* AppToastManager()
{
    QWidget* win = ActiveAppWindow();
    if (!win) return nullptr;
    auto* m = win->findChild<TToastManager*>(QLatin1String(kAppManagerName), Qt::FindDirectChildrenOnly);
    if (!m) {
        m = new TToastManager(win);
        m->setObjectName(QLatin1String(kAppManagerName));
    }
    return m;
}

namespace {
void ShowToastNow(const QString& text)
{
    if (TToastManager* m = AppToastManager())
        m->Toast(text);
    else
        PostLog(llMessage, text);
}
} // namespace

void ShowToast(const QString& text)
{
    if (MainThread::IsMainThread()) {
        ShowToastNow(text);
        return;
    }
    RunOnMainQueued([text] { ShowToastNow(text); });
}
