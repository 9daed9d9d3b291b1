#include "uWrapLabel.h"

#include <QPainter>
#include <QTextLayout>

TWrapLabel::TWrapLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false); // the label's own wrapping never breaks inside a word
}

QStringList TWrapLabel::WrapAt(int width, int maxLines) const
{
    QStringList lines;
    const QString all = text();
    if (all.isEmpty() || width <= 0) return lines;
    QTextLayout layout(all, font());
    QTextOption option(alignment());
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (maxLines > 0 && lines.size() == maxLines - 1) {
            // The last line there is room for: the rest of the text, cut with "…".
            const QString rest = all.mid(line.textStart());
            lines << fontMetrics().elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << all.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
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
