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
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr int kPadX = 20;
// A text of one line gets closer to the sides rather than breaking.
constexpr int kMinPadX = 10;
constexpr int kPadY = 10;
constexpr int kGap = 8;
constexpr int kFadeInMs = 150;
constexpr int kFadeOutMs = 250;
const char* const kAppManagerName = "AppToastManager";
const char* const kColumnName = "ToastColumn";

// The text a toast keeps: at most kMaxChars characters, never half a character.
QString Kept(const QString& text)
{
    if (text.size() <= TToastLabel::kMaxChars) return text;
    return TextHead(text, TToastLabel::kMaxChars) + QChar(0x2026);
}

int HoldTime(const QString& text)
{
    return std::clamp(1800 + 45 * int(text.size()), 2500, 6000);
}

QFont ToastFont()
{
    QFont f = QApplication::font();
    if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() + 1.0);
    return f;
}

// Line breaks of any kind as the layout breaks lines.
QString WithLineSeparators(QString text)
{
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    return text;
}

int LineCount(const QString& text, const QFont& font, int width)
{
    return int(WrapLines(text, font, width, 0, Qt::AlignHCenter).size());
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

TToastLabel::~TToastLabel() = default;

QStringList TToastLabel::Lines() const
{
    QStringList out;
    for (const TLine& l : FLines) out << l.Text;
    return out;
}

QList<QRect> TToastLabel::LineBoxes() const
{
    QList<QRect> out;
    for (const TLine& l : FLines) out << l.Box;
    return out;
}

int TToastLabel::HoldMs() const
{
    return HoldTime(FText);
}

bool TToastLabel::ToldBy(const QObject* manager) const
{
    for (const auto& t : FTellers) {
        if (t && t.data() == manager) return true;
    }
    return false;
}

void TToastLabel::AddTeller(QObject* manager)
{
    FTellers.removeAll(nullptr);
    if (manager && !ToldBy(manager)) FTellers.append(manager);
}

// One line laid out in the toast's font: the layout takes each character from the font
// that has it (a Chinese fallback font is taller than a Latin main font), and its height
// is that of the tallest of them.
TToastLabel::TLine TToastLabel::MakeLine(const QString& text) const
{
    TLine line;
    line.Text = text;
    line.Layout = std::make_unique<QTextLayout>(text, font());
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::NoWrap);
    line.Layout->setTextOption(option);
    line.Layout->setCacheEnabled(true);
    line.Layout->beginLayout();
    QTextLine l = line.Layout->createLine();
    if (l.isValid()) l.setLineWidth(INT_MAX / 4);
    line.Layout->endLayout();
    const QFontMetrics fm(font());
    int height = fm.lineSpacing();
    if (l.isValid()) {
        line.Width = l.naturalTextWidth();
        // (One pixel more keeps antialiased edges of the lowest strokes inside.)
        height = std::max(height, int(std::ceil(l.ascent() + l.descent())) + 1);
    }
    line.Box.setHeight(height);
    return line;
}

void TToastLabel::Fit(int maxWidth)
{
    if (maxWidth == FFitWidth && !FLines.empty()) return;
    FFitWidth = maxWidth;
    const QFontMetrics fm(font());
    const int textMax = std::max(40, maxWidth - 2 * kPadX);
    const QString text = WithLineSeparators(FText);
    FLines.clear();

    // A text of one line that fits the toast stays one line.
    if (!text.contains(QChar::LineSeparator)) {
        TLine one = MakeLine(text.trimmed());
        if (std::ceil(one.Width) <= maxWidth - 2 * kMinPadX) FLines.push_back(std::move(one));
    }
    if (FLines.empty()) {
        // Words wrap where they can, a word longer than a line (an address) anywhere.
        // The lines are made as even as their count allows, so that no line holds the
        // last few characters alone.
        int width = textMax;
        const int count = LineCount(text, font(), textMax);
        if (count > 1 && count <= kMaxLines) {
            int lo = 1, hi = textMax;
            while (lo < hi) {
                const int mid = (lo + hi) / 2;
                if (LineCount(text, font(), mid) <= count)
                    hi = mid;
                else
                    lo = mid + 1;
            }
            width = hi;
        }
        for (const TWrappedLine& line : WrapLines(text, font(), width, kMaxLines, Qt::AlignHCenter)) {
            if (line.Rest) {
                // The last line takes the rest of the text, cut at its end when it is longer.
                QString rest = text.mid(line.Start).trimmed();
                rest.replace(QChar::LineSeparator, QLatin1Char(' '));
                FLines.push_back(MakeLine(fm.elidedText(rest, Qt::ElideRight, textMax)));
            } else {
                FLines.push_back(MakeLine(text.mid(line.Start, line.Length).trimmed()));
            }
        }
    }

    qreal widest = 0;
    for (const TLine& l : FLines) widest = std::max(widest, l.Width);
    const int textWidth = int(std::ceil(widest));
    const int toastWidth = std::min(maxWidth, textWidth + 2 * kPadX);
    const int padX = std::max(0, (toastWidth - textWidth) / 2);
    int y = kPadY;
    for (TLine& l : FLines) {
        l.Box = QRect(padX, y, textWidth, l.Box.height());
        y += l.Box.height();
    }
    resize(toastWidth, std::max(y - kPadY, fm.height()) + 2 * kPadY);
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
    FPhase = TPhase::In;
    FHeldOut = false;
    const qreal from = FOpacity;
    const int ms = std::max(1, int(kFadeInMs * (1.0 - from)));
    FrameAni::Run(
        cycle, ms, QEasingCurve::OutQuad,
        [this, cycle, from](qreal t) {
            if (FCycle == cycle) SetOpacity(from + (1.0 - from) * t);
        },
        [this, cycle] {
            if (FCycle != cycle) return;
            FPhase = TPhase::Hold;
            QTimer::singleShot(HoldMs(), cycle, [this, cycle] {
                if (FCycle != cycle) return;
                FHeldOut = true;
                Leave();
            });
        });
}

void TToastLabel::Leave()
{
    if (FCycle) FCycle->deleteLater();
    auto* cycle = new QObject(this);
    FCycle = cycle;
    FPhase = TPhase::Out;
    emit Leaving();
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
    for (const TLine& l : FLines) {
        const qreal x = l.Box.left() + (l.Box.width() - l.Width) / 2;
        l.Layout->draw(&p, QPointF(x, l.Box.top()));
    }
}

// ---------------------------------------------------------------- one window's column

TToastColumn::TToastColumn(QWidget* window) : QObject(window), FWindow(window)
{
    setObjectName(QLatin1String(kColumnName));
    window->installEventFilter(this);
}

TToastColumn* TToastColumn::Of(QWidget* window)
{
    if (!window) return nullptr;
    auto* c = window->findChild<TToastColumn*>(QLatin1String(kColumnName), Qt::FindDirectChildrenOnly);
    return c ? c : new TToastColumn(window);
}

QList<TToastLabel*> TToastColumn::Toasts() const
{
    QList<TToastLabel*> out;
    for (const auto& t : FToasts) {
        if (t) out.append(t.data());
    }
    return out;
}

QStringList TToastColumn::Waiting() const
{
    QStringList out;
    for (const TWaiting& w : FWaiting) out << w.Text;
    return out;
}

void TToastColumn::Add(const QString& text, QWidget* owner, QObject* manager)
{
    FToasts.removeAll(nullptr);
    const QString kept = Kept(text);
    for (int i = 0; i < FToasts.size(); ++i) {
        TToastLabel* t = FToasts[i].data();
        if (t->Text() != kept) continue;
        // Already on screen: it moves to the bottom of the column and starts again.
        t->AddTeller(manager);
        t->FOwner = owner;
        FToasts.move(i, FToasts.size() - 1);
        t->raise();
        t->Restart();
        Relayout();
        return;
    }
    for (TWaiting& w : FWaiting) {
        if (w.Text != kept) continue;
        w.Tellers.append(manager);
        w.Owner = owner;
        return;
    }
    FWaiting.append({kept, owner, {manager}});
    ShowWaiting();
}

// Shows the waiting toasts, in order, while the column has room for them.
void TToastColumn::ShowWaiting()
{
    FToasts.removeAll(nullptr);
    while (!FWaiting.isEmpty() && FToasts.size() < kMaxToasts) {
        TWaiting next = FWaiting.first();
        auto* t = new TToastLabel(FWindow, next.Text);
        t->FOwner = next.Owner;
        for (const auto& m : next.Tellers) t->AddTeller(m.data());
        FToasts.append(t);
        // The first one always shows; another only when the column still holds it.
        if (FToasts.size() > 1 && !Place(false)) {
            FToasts.removeLast();
            delete t;
            break;
        }
        FWaiting.removeFirst();
        connect(t, &QObject::destroyed, this, [this] {
            QTimer::singleShot(0, this, [this] {
                Relayout();
                ShowWaiting();
            });
        });
        Relayout();
        t->show();
        t->raise();
        t->Restart();
    }
}

// Places the toasts from the newest (lowest) up: each over its owner's area, above the
// newer ones. With apply false nothing moves; the answer is whether all of them lie
// inside the window.
bool TToastColumn::Place(bool apply)
{
    bool fits = true;
    int above = INT_MAX; // the top of the newer toast below
    for (int i = int(FToasts.size()) - 1; i >= 0; --i) {
        TToastLabel* t = FToasts[i].data();
        if (!t) continue;
        QWidget* owner = t->Owner();
        QRect area = FWindow->rect();
        if (owner && owner != FWindow && owner->isVisible() && owner->window() == FWindow)
            area = QRect(owner->mapTo(FWindow, QPoint(0, 0)), owner->size()).intersected(FWindow->rect());
        if (area.width() < 160 || area.height() < 60) area = FWindow->rect();

        t->Fit(std::min(560, std::max(160, area.width() * 4 / 5)));
        int bottom = area.bottom() - std::max(40, area.height() / 10);
        if (above != INT_MAX) bottom = std::min(bottom, above - kGap);
        int y = bottom - t->height() + 1;
        if (y < 0) {
            fits = false;
            y = 0;
        }
        if (apply) {
            int x = area.center().x() - t->width() / 2;
            x = std::clamp(x, 0, std::max(0, FWindow->width() - t->width()));
            t->move(x, y);
        }
        above = y;
    }
    return fits;
}

void TToastColumn::Relayout()
{
    FToasts.removeAll(nullptr);
    Place(true);
    emit LaidOut();
}

bool TToastColumn::eventFilter(QObject* watched, QEvent* event)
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

// ---------------------------------------------------------------- manager

TToastManager::TToastManager(QWidget* owner) : QObject(owner), FOwner(owner) {}

// Toasts on screen finish their own cycle.
TToastManager::~TToastManager() = default;

QList<TToastLabel*> TToastManager::Toasts() const
{
    QList<TToastLabel*> out;
    if (TToastColumn* c = FWindow ? TToastColumn::Of(FWindow) : nullptr) {
        for (TToastLabel* t : c->Toasts()) {
            if (t->ToldBy(this)) out.append(t);
        }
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
    FWindow = owner->window();
    TToastColumn::Of(FWindow)->Add(text, owner, this);
    emit Toasted(Kept(text));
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
