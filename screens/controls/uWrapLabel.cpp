#include "uWrapLabel.h"

#include <QPainter>
#include <QTextLayout>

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

QStringList TWrapLabel::Lines() const
{
    const QRect r = contentsRect();
    const int spacing = qMax(1, fontMetrics().lineSpacing());
    return WrapAt(r.width(), qMax(1, r.height() / spacing));
}

int TWrapLabel::heightForWidth(int w) const
{
    const QMargins m = contentsMargins();
    return int(WrapAt(w - m.left() - m.right(), 0).size()) * fontMetrics().lineSpacing() + m.top() + m.bottom();
}

QSize TWrapLabel::minimumSizeHint() const
{
    return QSize(0, fontMetrics().lineSpacing());
}

void TWrapLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    const QRect r = contentsRect();
    const int spacing = fontMetrics().lineSpacing();
    int y = r.top();
    for (const QString& line : Lines()) {
        p.drawText(QRect(r.left(), y, r.width(), spacing), int(alignment() & Qt::AlignHorizontal_Mask) | Qt::TextSingleLine,
                   line.endsWith(QChar::LineSeparator) ? line.chopped(1) : line);
        y += spacing;
    }
}
