#include "TestEnv.h"

#include "uWrapLabel.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

int InkPixels(const QImage& img, int top, int bottom)
{
    int ink = 0;
    for (int y = std::max(0, top); y <= std::min(img.height() - 1, bottom); ++y)
        for (int x = 0; x < img.width(); ++x) ink += qGray(img.pixel(x, y)) < 128;
    return ink;
}

} // namespace

// A folder with a Chinese name in a Latin font: each line is as tall as the Chinese
// fallback font that draws part of it, so every glyph is drawn whole (its ink is all the
// ink of the line drawn alone, with room around it), Latin descenders included.
TEST(WrapLabel, EveryGlyphOfALineInATallerFallbackFontIsDrawnWhole)
{
    for (const QString& text : {U("/home/someone/long journeys across the country/电影下载/Offline"),
                                U("已下载的影片/电影下载/离线影片/第一季/第二集")}) {
        SCOPED_TRACE(text.toStdString());
        TWrapLabel label;
        label.setText(text);
        label.setStyleSheet(QStringLiteral("color: black; background: white;"));
        label.resize(200, label.heightForWidth(200));
        const QStringList lines = label.Lines();
        ASSERT_GE(lines.size(), 2);
        QImage img(label.size(), QImage::Format_ARGB32);
        img.fill(Qt::white);
        label.render(&img);

        // Each line alone, drawn far from any edge.
        int alone = 0;
        for (const QString& line : lines) {
            QImage one(label.width() + 100, 200, QImage::Format_ARGB32);
            one.fill(Qt::white);
            QPainter p(&one);
            p.setFont(label.font());
            p.setPen(Qt::black);
            p.drawText(QPointF(50, 100), line.endsWith(QChar::LineSeparator) ? line.chopped(1) : line);
            p.end();
            alone += InkPixels(one, 0, one.height() - 1);
        }
        ASSERT_GT(alone, 0);
        const int drawn = InkPixels(img, 0, img.height() - 1);
        EXPECT_GE(drawn, alone * 97 / 100) << "ink cut off";
        EXPECT_LE(drawn, alone * 103 / 100);
    }
}
