/*
 * Produces SVG text, pixmaps and icons for named icons in a chosen colour. A name is looked up
 * first among built-in bodies, which are small SVG fragments generated once into a static table,
 * and then among resource files under :/icons/, which are cached by name. Svg wraps a body in a 24
 * by 24 document with the colour substituted, Pixmap renders that text with QSvgRenderer, and Icon
 * wraps one pixmap. TIconList maps indices to name and colour pairs and applies icons to buttons
 * and labels. It records the index in an imageIndex property that ImageIndexOf reads back.
 */
#include "uSvgIcons.h"

#include <QAbstractButton>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>
#include <QtMath>

namespace {

// Stroked outline style shared by the line icons; %1 is the colour.
const char* const kStroke = "fill='none' stroke='%1' stroke-width='2' stroke-linecap='round' stroke-linejoin='round'";

QString Pt(double x, double y)
{
    // The 'f' format with two decimals never uses exponent notation; (3, 4.5) becomes 3.00,4.50.
    return QString::number(x, 'f', 2) + QLatin1Char(',') + QString::number(y, 'f', 2);
}

// A point on a circle round (cx, cy); angles in degrees, 0 = right, counter-clockwise up.
QString Polar(double cx, double cy, double r, double deg)
{
    const double a = qDegreesToRadians(deg);
    // The sine term is subtracted because SVG's y axis points down: radius 10 at 90 degrees round
    // (12,12) gives 12.00,2.00, straight above the centre.
    return Pt(cx + r * std::cos(a), cy - r * std::sin(a));
}

// An arc of radius r round (cx, cy) from angle a0 to a1 (degrees, a0 > a1, drawn clockwise).
QString Arc(double cx, double cy, double r, double a0, double a1, bool large = false)
{
    // Sweep flag 1 follows decreasing angle, which is clockwise on screen, and the large flag is
    // needed for spans over 180 degrees. %4 appears before %3 in the text, but arg fills
    // placeholders by number, so a0's point is %1, the radius %2, a1's point %3 and the flag %4.
    return QStringLiteral("<path d='M%1 A%2,%2 0 %4 1 %3'/>")
        .arg(Polar(cx, cy, r, a0), QString::number(r, 'f', 2), Polar(cx, cy, r, a1),
             QLatin1String(large ? "1" : "0"));
}

// Wireless signal: a dot and `bars` arcs above it.
QString WifiBody(int bars)
{
    // The dot's fill is the %1 marker that Svg replaces with the colour; it overrides the stroked
    // group's fill='none', and stroke='none' keeps the dot from growing by the stroke width.
    QString s = QStringLiteral("<circle cx='12' cy='19' r='1.4' fill='%1' stroke='none'/>");
    const double radii[3] = {4.5, 9, 13.5};
    // The arcs have radii 4.5, 9 and 13.5 and span 140 to 40 degrees, a 100 degree fan above the
    // dot, centred half a unit below it. Bars beyond 3 are ignored, and 0 leaves the dot alone.
    for (int i = 0; i < bars && i < 3; ++i) s += Arc(12, 19.5, radii[i], 140, 40);
    return s;
}

// A gear of 8 teeth round the centre with a hole.
QString GearBody()
{
    QString d;
    const int teeth = 8;
    const double outer = 10.0, inner = 7.6;
    // With 8 teeth w is 45 degrees, so the tooth at base 0 rises from the inner radius at -14.4
    // degrees to the outer radius at -7.2, crosses to +7.2 and drops back at +14.4. The next
    // tooth's first L draws the valley from +14.4 to 30.6 degrees.
    for (int i = 0; i < teeth; ++i) {
        const double base = i * 360.0 / teeth;
        const double w = 360.0 / teeth;
        // tooth top between base-w*0.18 and base+w*0.18, valley in between
        d += (i == 0 ? QStringLiteral("M") : QStringLiteral(" L")) + Polar(12, 12, inner, base - w * 0.32);
        d += QStringLiteral(" L") + Polar(12, 12, outer, base - w * 0.16);
        d += QStringLiteral(" L") + Polar(12, 12, outer, base + w * 0.16);
        d += QStringLiteral(" L") + Polar(12, 12, inner, base + w * 0.32);
    }
    d += QStringLiteral(" Z");
    // The outline and the radius 3 hole both inherit the shared stroke style, so the hole shows as
    // a ring.
    return QStringLiteral("<path d='%2'/><circle cx='12' cy='12' r='3'/>").replace(QStringLiteral("%2"), d);
}

QString OctagonBody()
{
    QString d;
    // The vertices start at 22.5 degrees and step by 45, which gives flat top, bottom and side
    // edges; the second path is a cross through the centre.
    for (int i = 0; i < 8; ++i)
        d += (i == 0 ? QStringLiteral("M") : QStringLiteral(" L")) + Polar(12, 12, 10.5, 22.5 + i * 45.0);
    d += QStringLiteral(" Z");
    return QStringLiteral("<path d='%2'/><path d='M9 9 L15 15 M15 9 L9 15'/>").replace(QStringLiteral("%2"), d);
}

// A square picture with three corner marks and a few blocks: the look of a scan code.
QString QrBody()
{
    QString s;
    // Each single arg replaces the lowest remaining placeholder. x and y therefore fill %1 and %2,
    // and the third call writes a literal %1 into %3, a colour marker for Svg. finder(1, 1) gives
    // a 6-unit outline square at 1.6,1.6 and a filled 2.6-unit square at 3.3,3.3.
    auto finder = [&s](int x, int y) {
        s += QStringLiteral("<rect x='%1' y='%2' width='6' height='6' fill='none' stroke='%3' stroke-width='1.2'/>")
                 .arg(x + 0.6)
                 .arg(y + 0.6)
                 .arg(QStringLiteral("%1"));
        s += QStringLiteral("<rect x='%1' y='%2' width='2.6' height='2.6' fill='%3' stroke='none'/>")
                 .arg(x + 2.3)
                 .arg(y + 2.3)
                 .arg(QStringLiteral("%1"));
    };
    // The three marks sit at the top-left, top-right and bottom-left of the 24-unit box; the
    // top-right one spans 17.6 to 23.6.
    finder(1, 1);
    finder(17, 1);
    finder(1, 17);
    // Fixed filler pattern (a picture, not a code).
    static const char* const rows[] = {"0110100", "1011011", "0101110", "1100101", "0111010", "1010111", "0110011"};
    // Each '1' becomes a 1.5-unit square at 9 + column*1.5, 9 + row*1.5, so neighbouring squares
    // touch and the block spans 9 to 19.5 both ways.
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c)
            if (rows[r][c] == '1')
                s += QStringLiteral("<rect x='%1' y='%2' width='1.5' height='1.5' fill='%3' stroke='none'/>")
                         .arg(9 + c * 1.5)
                         .arg(9 + r * 1.5)
                         .arg(QStringLiteral("%1"));
    static const char* const edge[] = {"10110", "01101", "11010"};
    // Each '1' is placed three times: in a strip along the top, mirrored onto the left by swapping
    // x and y, and near the bottom-right with x taken from the row and y from the column at a step
    // of 1.0.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c) {
            if (edge[r][c] != '1') continue;
            s += QStringLiteral("<rect x='%1' y='%2' width='1.5' height='1.5' fill='%3' stroke='none'/>")
                     .arg(9 + c * 1.6)
                     .arg(2 + r * 1.8)
                     .arg(QStringLiteral("%1"));
            s += QStringLiteral("<rect x='%1' y='%2' width='1.5' height='1.5' fill='%3' stroke='none'/>")
                     .arg(2 + r * 1.8)
                     .arg(9 + c * 1.6)
                     .arg(QStringLiteral("%1"));
            s += QStringLiteral("<rect x='%1' y='%2' width='1.5' height='1.5' fill='%3' stroke='none'/>")
                     .arg(18 + r * 1.8)
                     .arg(18 + c * 1.0)
                     .arg(QStringLiteral("%1"));
        }
    return s;
}

// Icon bodies; %1 stands for the colour. `stroked` bodies get the shared outline style.
struct Body {
    QString svg;
    // This defaults to true, so entries given only their SVG text get the shared outline style.
    // Filled or two-colour bodies pass false and carry their own fill and stroke attributes.
    bool stroked = true;
};

const QHash<QString, Body>& Bodies()
{
    // An immediately invoked lambda builds the table once, on the first call; C++ initialises a
    // static local only once, even when first calls run concurrently.
    static const QHash<QString, Body> bodies = [] {
        QHash<QString, Body> b;
        b.insert(QStringLiteral("x"), {QStringLiteral("<path d='M18 6 L6 18 M6 6 L18 18'/>")});
        b.insert(QStringLiteral("check"), {QStringLiteral("<path d='M4.5 12.5 L9.5 17.5 L19.5 6.5'/>")});
        b.insert(QStringLiteral("download"),
                 {QStringLiteral("<path d='M12 3.5 V15 M7 10 L12 15 L17 10'/><path d='M4 15.5 V20 H20 V15.5'/>")});
        b.insert(QStringLiteral("settings"), {GearBody()});
        b.insert(QStringLiteral("x-octagon"), {OctagonBody()});
        // Several names share a drawing: wifi, bx_wifi and Item 0 are all three bars, and wifi2
        // and wifi-off add a line to them.
        b.insert(QStringLiteral("wifi"), {WifiBody(3)});
        b.insert(QStringLiteral("wifi2"), {WifiBody(3) + QStringLiteral("<path d='M12 19.5 L12 17'/>")});
        b.insert(QStringLiteral("wifi-off"), {WifiBody(3) + QStringLiteral("<path d='M3.5 3.5 L20.5 20.5'/>")});
        b.insert(QStringLiteral("bx_wifi-0"), {WifiBody(0)});
        b.insert(QStringLiteral("bx_wifi-1"), {WifiBody(1)});
        b.insert(QStringLiteral("bx_wifi-2"), {WifiBody(2)});
        b.insert(QStringLiteral("bx_wifi"), {WifiBody(3)});
        b.insert(QStringLiteral("Item 0"), {WifiBody(3)});
        b.insert(QStringLiteral("arrow-left"), {QStringLiteral("<path d='M19.5 12 H5 M11.5 5.5 L5 12 L11.5 18.5'/>")});
        b.insert(QStringLiteral("save"),
                 {QStringLiteral("<path d='M4 4 H16.5 L20 7.5 V20 H4 Z'/><path d='M7.5 4 V9 H15 V4'/>"
                                 "<path d='M7.5 20 V14 H16.5 V20'/>")});
        // Only the triangle uses %1; the mark inside is fixed #000000, so it stays black whatever
        // colour is asked for.
        b.insert(QStringLiteral("alert-triangle"),
                 {QStringLiteral("<path d='M12 2.8 L22.2 20.6 H1.8 Z' fill='%1' stroke='%1' stroke-width='1.6' "
                                 "stroke-linejoin='round'/>"
                                 "<path d='M12 9 V14.2' stroke='#000000' stroke-width='2.4' stroke-linecap='round'/>"
                                 "<circle cx='12' cy='17.4' r='1.35' fill='#000000'/>"),
                  false});
        b.insert(QStringLiteral("arrow-up"), {QStringLiteral("<path d='M12 19.5 V5 M5.5 11.5 L12 5 L18.5 11.5'/>")});
        b.insert(QStringLiteral("arrow-down"), {QStringLiteral("<path d='M12 4.5 V19 M5.5 12.5 L12 19 L18.5 12.5'/>")});
        b.insert(QStringLiteral("chevron-up"), {QStringLiteral("<path d='M6 15 L12 9 L18 15'/>")});
        b.insert(QStringLiteral("chevron-down"), {QStringLiteral("<path d='M6 9 L12 15 L18 9'/>")});
        b.insert(QStringLiteral("search"), {QStringLiteral("<circle cx='10.5' cy='10.5' r='6.5'/><path d='M15.5 15.5 L20.5 20.5'/>")});
        // The arc runs clockwise 260 degrees from 60 to -200, so the large flag is set; the short
        // path is its arrowhead.
        b.insert(QStringLiteral("refresh"),
                 {Arc(12, 12, 8, 60, -200, true) + QStringLiteral("<path d='M16 3.2 L16.2 6.9 L12.6 7.4'/>")});
        // The player's icons.
        b.insert(QStringLiteral("play-fill"),
                 {QStringLiteral("<path d='M7 4.5 L19.5 12 L7 19.5 Z' fill='%1' stroke='%1' stroke-width='1.5' "
                                 "stroke-linejoin='round'/>"),
                  false});
        b.insert(QStringLiteral("pause-fill"),
                 {QStringLiteral("<rect x='6' y='4.5' width='4' height='15' rx='1' fill='%1'/>"
                                 "<rect x='14' y='4.5' width='4' height='15' rx='1' fill='%1'/>"),
                  false});
        b.insert(QStringLiteral("maximize"),
                 {QStringLiteral("<path d='M4 9 V4 H9 M15 4 H20 V9 M20 15 V20 H15 M9 20 H4 V15'/>")});
        b.insert(QStringLiteral("minimize"),
                 {QStringLiteral("<path d='M9 4 V9 H4 M20 9 H15 V4 M15 20 V15 H20 M4 15 H9 V20'/>")});
        b.insert(QStringLiteral("volume"),
                 {QStringLiteral("<path d='M4 9.5 H7.5 L12 5.5 V18.5 L7.5 14.5 H4 Z'/>") + Arc(12, 12, 4.2, 45, -45) +
                  Arc(12, 12, 7.8, 50, -50)});
        b.insert(QStringLiteral("volume-x"),
                 {QStringLiteral("<path d='M4 9.5 H7.5 L12 5.5 V18.5 L7.5 14.5 H4 Z'/>"
                                 "<path d='M15.5 9.5 L20.5 14.5 M20.5 9.5 L15.5 14.5'/>")});
        b.insert(QStringLiteral("arrow-right"), {QStringLiteral("<path d='M4.5 12 H19 M12.5 5.5 L19 12 L12.5 18.5'/>")});
        b.insert(QStringLiteral("star-fill"),
                 {QStringLiteral("<path d='M12 2.8 L14.8 8.7 L21.2 9.5 L16.5 13.9 L17.7 20.3 L12 17.2 L6.3 20.3 "
                                 "L7.5 13.9 L2.8 9.5 L9.2 8.7 Z' fill='%1' stroke='%1' stroke-width='1' "
                                 "stroke-linejoin='round'/>"),
                  false});
        b.insert(QStringLiteral("book-open"),
                 {QStringLiteral("<path d='M2.5 5 H8.5 A3.5 3.5 0 0 1 12 8.5 V20 A2.5 2.5 0 0 0 9.5 17.5 H2.5 Z'/>"
                                 "<path d='M21.5 5 H15.5 A3.5 3.5 0 0 0 12 8.5 V20 A2.5 2.5 0 0 1 14.5 17.5 H21.5 Z'/>")});
        b.insert(QStringLiteral("bookmark"), {QStringLiteral("<path d='M6.5 3.5 H17.5 V20.5 L12 16.5 L6.5 20.5 Z'/>")});
        b.insert(QStringLiteral("file-plus"),
                 {QStringLiteral("<path d='M14 3 H6.5 V21 H17.5 V6.5 Z'/><path d='M14 3 V6.5 H17.5'/>"
                                 "<path d='M12 10.5 V17.5 M8.5 14 H15.5'/>")});
        b.insert(QStringLiteral("subtitles"),
                 {QStringLiteral("<rect x='3' y='5' width='18' height='14' rx='2'/><path d='M7 12 H10 M13 12 H17 M7 15.5 H14'/>")});
        b.insert(QStringLiteral("keyboard"),
                 {QStringLiteral("<rect x='2.5' y='6' width='19' height='12' rx='2'/>"
                                 "<path d='M6 10 H6.01 M10 10 H10.01 M14 10 H14.01 M18 10 H18.01 M8 14.5 H16'/>")});
        b.insert(QStringLiteral("corner-down-left"),
                 {QStringLiteral("<path d='M9 10.5 L4.5 15 L9 19.5'/><path d='M20 4.5 V11 A4 4 0 0 1 16 15 H4.5'/>")});
        b.insert(QStringLiteral("lock"),
                 {QStringLiteral("<rect x='5' y='11' width='14' height='9.5' rx='2'/><path d='M8 11 V8 A4 4 0 0 1 16 8 V11'/>")});
        b.insert(QStringLiteral("menu"), {QStringLiteral("<path d='M4 6.5 H20 M4 12 H20 M4 17.5 H20'/>")});
        // The plate takes the colour, while the triangle on it stays white.
        b.insert(QStringLiteral("logo"),
                 {QStringLiteral("<rect x='1' y='1' width='22' height='22' rx='5.5' fill='%1'/>"
                                 "<path d='M9.6 7.2 L17 12 L9.6 16.8 Z' fill='#FFFFFF' stroke='#FFFFFF' "
                                 "stroke-width='1.2' stroke-linejoin='round'/>"),
                  false});
        // Not stroked because every element of QrBody sets its own fill and stroke.
        b.insert(QStringLiteral("qr"), {QrBody(), false});
        // The class and sort buttons of the poster wall.
        b.insert(QStringLiteral("grid"), {QStringLiteral("<rect x='4' y='4' width='6.5' height='6.5' rx='1.5'/>"
                                                         "<rect x='13.5' y='4' width='6.5' height='6.5' rx='1.5'/>"
                                                         "<rect x='4' y='13.5' width='6.5' height='6.5' rx='1.5'/>"
                                                         "<rect x='13.5' y='13.5' width='6.5' height='6.5' rx='1.5'/>")});
        b.insert(QStringLiteral("film"), {QStringLiteral("<rect x='3.5' y='4' width='17' height='16' rx='2'/>"
                                                         "<path d='M7.5 4 V20 M16.5 4 V20 M3.5 9.5 H7.5 M3.5 14.5 H7.5 "
                                                         "M16.5 9.5 H20.5 M16.5 14.5 H20.5'/>")});
        b.insert(QStringLiteral("tv"), {QStringLiteral("<rect x='3' y='6.5' width='18' height='12.5' rx='2'/>"
                                                       "<path d='M8.5 2.5 L12 6.5 L15.5 2.5'/>")});
        b.insert(QStringLiteral("layers"), {QStringLiteral("<path d='M12 3.5 L21 8 L12 12.5 L3 8 Z'/>"
                                                           "<path d='M3 12 L12 16.5 L21 12'/><path d='M3 16 L12 20.5 L21 16'/>")});
        b.insert(QStringLiteral("time"), {QStringLiteral("<circle cx='12' cy='12' r='8.5'/><path d='M12 7 V12 L15.5 14'/>")});
        b.insert(QStringLiteral("calendar"), {QStringLiteral("<rect x='4' y='5.5' width='16' height='14.5' rx='2'/>"
                                                             "<path d='M4 10 H20 M8.5 3.5 V7 M15.5 3.5 V7'/>")});
        b.insert(QStringLiteral("star"), {QStringLiteral("<path d='M12 3.5 L14.6 8.9 L20.5 9.6 L16.1 13.6 L17.3 19.5 "
                                                         "L12 16.6 L6.7 19.5 L7.9 13.6 L3.5 9.6 L9.4 8.9 Z'/>")});
        b.insert(QStringLiteral("eye"), {QStringLiteral("<path d='M2.5 12 C5 7 8.5 5 12 5 C15.5 5 19 7 21.5 12 "
                                                        "C19 17 15.5 19 12 19 C8.5 19 5 17 2.5 12 Z'/>"
                                                        "<circle cx='12' cy='12' r='3'/>")});
        b.insert(QStringLiteral("file"), {QStringLiteral("<path d='M6 3 H14 L19 8 V21 H6 Z'/><path d='M14 3 V8 H19'/>"
                                                         "<path d='M9 13 H16 M9 17 H16'/>")});
        b.insert(QStringLiteral("hd"), {QStringLiteral("<rect x='2.5' y='5' width='19' height='14' rx='2.5'/>"
                                                       "<path d='M6.5 9 V15 M6.5 12 H10 M10 9 V15'/>"
                                                       "<path d='M13.5 9 V15 H15.5 A3 3 0 0 0 15.5 9 Z'/>")});
        b.insert(QStringLiteral("shuffle"), {QStringLiteral("<path d='M3 7 H7 L15 17 H20 M3 17 H7 L9.5 13.9 "
                                                            "M12.5 10.1 L15 7 H20 M17.5 4.5 L20 7 L17.5 9.5 "
                                                            "M17.5 14.5 L20 17 L17.5 19.5'/>")});
        return b;
    }();
    return bodies;
}

QString ColorText(const QColor& c)
{
    // HexRgb gives #rrggbb without alpha; Svg applies transparency separately, as an opacity
    // attribute.
    return c.name(QColor::HexRgb);
}

// The line icons kept as files among the resources (":/icons/<name>.svg", drawn in
// black); empty when there is none of that name.
QByteArray ResourceIcon(const QString& name)
{
    // Misses are stored too, as empty arrays, so a name with no resource file is searched for only
    // once.
    static QHash<QString, QByteArray> cache;
    const auto it = cache.constFind(name);
    if (it != cache.constEnd()) return *it;
    QFile f(QStringLiteral(":/icons/") + name + QStringLiteral(".svg"));
    const QByteArray svg = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    cache.insert(name, svg);
    return svg;
}

} // namespace

namespace SvgIcons {

bool Known(const QString& name)
{
    // The || checks built-in names first, so only other names reach the resource lookup and its
    // cache.
    return Bodies().contains(name) || !ResourceIcon(name).isEmpty();
}

QByteArray Svg(const QString& name, const QColor& color)
{
    // A built-in body wins over a resource file of the same name.
    const auto it = Bodies().constFind(name);
    if (it == Bodies().constEnd()) {
        QByteArray svg = ResourceIcon(name);
        if (svg.isEmpty()) return {};
        // Resource icons are drawn in black, so every #000000 in the text becomes the colour;
        // other colours in the file stay as they are.
        svg.replace("#000000", ColorText(color).toLatin1());
        // Alpha becomes an opacity attribute on each "<svg " tag: alpha 128 gives opacity='0.502'.
        // A fully opaque colour adds nothing.
        if (color.alpha() < 255)
            svg.replace("<svg ", QStringLiteral("<svg opacity='%1' ").arg(color.alphaF(), 0, 'f', 3).toLatin1());
        return svg;
    }
    QString body = it->svg;
    body.replace(QStringLiteral("%1"), ColorText(color));
    // Stroked bodies open a group carrying kStroke with the colour, so their elements inherit a
    // 2-unit round outline and no fill unless they set their own; other bodies open a bare group.
    // The template closes either kind with </g>.
    QString group = it->stroked ? QStringLiteral("<g %1>").arg(QString::fromLatin1(kStroke).arg(ColorText(color)))
                                : QStringLiteral("<g>");
    const QString opacity =
        color.alpha() < 255 ? QStringLiteral(" opacity='%1'").arg(color.alphaF(), 0, 'f', 3) : QString();
    // All three placeholders are filled by one arg call, which does not rescan the inserted text.
    // The opacity is empty for opaque colours, and the 24 by 24 viewBox matches the coordinates
    // used by the bodies.
    return QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24' viewBox='0 0 24 24'%1>"
                          "%2%3</g></svg>")
        .arg(opacity, group, body)
        .toUtf8();
}

QPixmap Pixmap(const QString& name, const QColor& color, const QSize& size, qreal dpr)
{
    // A ratio of 0 or less means the application's ratio, or 1 when no application object exists.
    if (dpr <= 0) dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    const QByteArray svg = Svg(name, color);
    // Unknown names and empty sizes give a null pixmap.
    if (svg.isEmpty() || size.isEmpty()) return {};
    // The SVG fills all size*dpr pixels before the ratio is set: 24x24 at ratio 2 renders into
    // 48x48 pixels, then reports a logical size of 24x24.
    QPixmap pm(size * dpr);
    pm.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size * dpr)));
    p.end();
    pm.setDevicePixelRatio(dpr);
    return pm;
}

QIcon Icon(const QString& name, const QColor& color, const QSize& size)
{
    QIcon icon;
    // One pixmap at Pixmap's default ratio argument; an unknown name leaves the icon empty.
    const QPixmap pm = Pixmap(name, color, size);
    if (!pm.isNull()) icon.addPixmap(pm);
    return icon;
}

} // namespace SvgIcons

QString TIconList::Name(int index) const
{
    // Out-of-range indices give an empty name; Color, Icon, Pixmap and Apply guard the same range.
    return index >= 0 && index < FEntries.size() ? FEntries[index].name : QString();
}

QColor TIconList::Color(int index) const
{
    return index >= 0 && index < FEntries.size() ? FEntries[index].color : QColor();
}

QIcon TIconList::Icon(int index, const QSize& size) const
{
    if (index < 0 || index >= FEntries.size()) return {};
    // The entry's name and colour are rendered anew on each call; only resource file text is
    // cached.
    return SvgIcons::Icon(FEntries[index].name, FEntries[index].color, size);
}

QPixmap TIconList::Pixmap(int index, const QSize& size, qreal dpr) const
{
    if (index < 0 || index >= FEntries.size()) return {};
    return SvgIcons::Pixmap(FEntries[index].name, FEntries[index].color, size, dpr);
}

void TIconList::Apply(QAbstractButton* button, int index, const QSize& size) const
{
    if (!button) return;
    const bool ok = index >= 0 && index < FEntries.size();
    // An invalid index clears the icon but still sets the icon size, and it records imageIndex as
    // -1.
    button->setIcon(ok ? Icon(index, size) : QIcon());
    button->setIconSize(size);
    button->setProperty("imageIndex", ok ? index : -1);
}

void TIconList::Apply(QLabel* label, int index, const QSize& size) const
{
    if (!label) return;
    const bool ok = index >= 0 && index < FEntries.size();
    // The label's pixmap uses Pixmap's default ratio; an invalid index clears it and records -1.
    label->setPixmap(ok ? Pixmap(index, size) : QPixmap());
    label->setProperty("imageIndex", ok ? index : -1);
}

int ImageIndexOf(const QObject* control)
{
    if (!control) return -1;
    const QVariant v = control->property("imageIndex");
    // A null control, or one that Apply never touched and so has no imageIndex property, yields
    // -1.
    return v.isValid() ? v.toInt() : -1;
}
