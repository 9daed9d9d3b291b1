#include "uWrapLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <climits>
#include <cmath>

TWrapLabel::TWrapLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false); // the label's own wrapping never breaks inside a word
}

std::vector<TWrappedLine> WrapLines(const QString& text, const QFont& font, int width, int maxLines,
                                    Qt::Alignment alignment)
{
    std::vector<TWrappedLine> lines;
    QTextLayout layout(text, font);
    // (An option made with an alignment also takes the application's text direction.)
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (maxLines > 0 && int(lines.size()) == maxLines - 1) {
            lines.push_back({line.textStart(), text.size() - line.textStart(), 0, true});
            break;
        }
        lines.push_back({line.textStart(), line.textLength(), line.naturalTextWidth(), false});
    }
    layout.endLayout();
    return lines;
}

QStringList TWrapLabel::WrapAt(int width, int maxLines) const
{
    QStringList lines;
    const QString all = text();
    if (all.isEmpty() || width <= 0) return lines;
    for (const TWrappedLine& line : WrapLines(all, font(), width, maxLines, alignment()))
        // The last line there is room for: the rest of the text, cut with "…".
        lines << (line.Rest ? fontMetrics().elidedText(all.mid(line.Start), Qt::ElideRight, width)
                            : all.mid(line.Start, line.Length));
    return lines;
}

// A line of the text is as tall as the tallest font that draws it: a Chinese name in a
// Latin font comes from a taller fallback font.
TWrapLabel::TPitch TWrapLabel::Pitch() const
{
    const QFontMetrics fm = fontMetrics();
    TPitch pitch{fm.lineSpacing(), qreal(fm.ascent())};
    if (text().isEmpty()) return pitch;
    QTextLayout layout(text(), font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setLineWidth(INT_MAX / 4);
    layout.endLayout();
    if (line.isValid() && std::ceil(line.ascent() + line.descent()) + 1 > pitch.Height) {
        pitch.Height = int(std::ceil(line.ascent() + line.descent())) + 1;
        pitch.Ascent = line.ascent();
    }
    return pitch;
}

QStringList TWrapLabel::Lines() const
{
    const QRect r = contentsRect();
    return WrapAt(r.width(), qMax(1, r.height() / qMax(1, Pitch().Height)));
}

int TWrapLabel::heightForWidth(int w) const
{
    const QMargins m = contentsMargins();
    return int(WrapAt(w - m.left() - m.right(), 0).size()) * Pitch().Height + m.top() + m.bottom();
}

QSize TWrapLabel::minimumSizeHint() const
{
    return QSize(0, Pitch().Height);
}

void TWrapLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    const QRect r = contentsRect();
    const TPitch pitch = Pitch();
    const QFontMetricsF fm(font());
    const Qt::Alignment horizontal = QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask;
    int y = r.top();
    for (QString line : Lines()) {
        if (line.endsWith(QChar::LineSeparator)) line.chop(1);
        // Drawn at its baseline, never clipped to a box of the main font's height.
        const qreal width = fm.horizontalAdvance(line);
        qreal x = r.left();
        if (horizontal & Qt::AlignRight)
            x = r.right() + 1 - width;
        else if (horizontal & Qt::AlignHCenter)
            x = r.left() + (r.width() - width) / 2;
        p.drawText(QPointF(x, y + pitch.Ascent), line);
        y += pitch.Height;
    }
}
