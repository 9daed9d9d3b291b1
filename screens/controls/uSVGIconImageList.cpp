/*
 * Keeps an ordered list of named SVG sources and renders any entry as a tinted pixmap or as an
 * icon at ratios 1 and 2. An index is a position in the list, and entries are only appended.
 */
#include "uSVGIconImageList.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

int TSVGIconImageList::Add(const QString& name, const QByteArray& svg)
{
    FItems.push_back({name, svg});
    // Names need not be unique; IndexOf returns the first match.
    return int(FItems.size()) - 1;
}

int TSVGIconImageList::AddResource(const QString& name)
{
    QFile f(QStringLiteral(":/icons/") + name + QStringLiteral(".svg"));
    QByteArray svg;
    // A missing resource still takes an index, with empty SVG text for which Pixmap returns a null
    // pixmap.
    if (f.open(QIODevice::ReadOnly)) svg = f.readAll();
    return Add(name, svg);
}

QString TSVGIconImageList::Name(int index) const
{
    return index >= 0 && index < Count() ? FItems[size_t(index)].name : QString();
}

int TSVGIconImageList::IndexOf(const QString& name) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)].name == name) return i;
    return -1;
}

QByteArray TSVGIconImageList::Svg(int index) const
{
    return index >= 0 && index < Count() ? FItems[size_t(index)].svg : QByteArray();
}

QPixmap TSVGIconImageList::Pixmap(int index, const QSize& size, const QColor& color, qreal dpr) const
{
    if (index < 0 || index >= Count() || size.isEmpty()) return {};
    QSvgRenderer r(FItems[size_t(index)].svg);
    if (!r.isValid()) return {};
    QPixmap pix(size * dpr);
    // The ratio is set before painting, so the painter works in logical units: 16x16 at ratio 2 is
    // 32x32 pixels drawn as 16x16.
    pix.setDevicePixelRatio(dpr);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    r.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    // Tint: keep the drawing's coverage, take the colour.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), color);
    p.end();
    return pix;
}

QIcon TSVGIconImageList::Icon(int index, const QSize& size, const QColor& color) const
{
    QIcon icon;
    for (qreal dpr : {1.0, 2.0}) icon.addPixmap(Pixmap(index, size, color, dpr));
    return icon;
}
