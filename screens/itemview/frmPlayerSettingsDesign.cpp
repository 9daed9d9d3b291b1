/*
 * Builds the player settings panel's widgets from code and makes the buttons for the built-in
 * subtitle list. SetupDesign lays out one translucent rounded background holding a scroll area
 * with two sections: subtitles (size buttons, the external file button, the built-in list) and the
 * key table. MakeSubtitleItem builds each list entry as a TSubtitleItemButton inside
 * lstBuilt_inSubtitles. SetupDesign must run before any item is made, because items are parented
 * to lstBuilt_inSubtitles and laid out in lstItems, which it creates. The one icon list
 * svgcnmglst1 feeds the add button, the hint and the key rows by index.
 */
#include "frmPlayerSettingsDesign.h"

#include "uControls.h"
#include "uPalette.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A name of nullptr leaves the label unnamed, as the key rows do. The font size goes through
// DesignFont and the colour is an ARGB value.
QLabel* Text(QWidget* parent, const char* name, const char* text, int size, quint32 color)
{
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    if (name) l->setObjectName(QString::fromLatin1(name));
    l->setFont(DesignFont(size));
    SetTextColor(l, color);
    return l;
}

// A heading with a thin line under it.
QLabel* Heading(QVBoxLayout* box, QWidget* parent, const char* name, const char* text)
{
    // Every heading uses size 15 in opaque white, and its rule is a 1 px frame that the style
    // finds through the "PanelLine" lookup.
    QLabel* t = Text(parent, name, text, 15, 0xFFFFFFFF);
    box->addWidget(t);
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("ln1"));
    line->setFixedHeight(1);
    line->setProperty("styleLookup", QStringLiteral("PanelLine"));
    box->addWidget(line);
    return t;
}

// The three size buttons share one parent, lyt33, so auto-exclusivity lets only one of them stay
// checked at a time. The fixed 70 x 24 size keeps the row the same whatever the caption length.
QToolButton* SizeButton(QWidget* parent, const char* name, const char* text)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QString::fromUtf8(text));
    b->setCheckable(true);
    b->setAutoExclusive(true);
    b->setProperty("groupName", QStringLiteral("subtitle_size"));
    b->setProperty("styleLookup", QStringLiteral("SubtitleSizeBtnItemStyle"));
    b->setFont(DesignFont(14));
    b->setFixedSize(70, 24);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// A built-in subtitle entry: its text left aligned and, when it is too long for the
// entry, cut at the end with "…"; the whole text is its tip.
class TSubtitleItemButton : public QToolButton {
public:
    // Inset in pixels on each side of the text, used both when the text is cut and when it is
    // drawn, so the two always agree.
    static constexpr int Padding = 6;

    // FWhole keeps the full text, because the shown text is replaced by its cut form on each
    // resize.
    TSubtitleItemButton(const QString& whole, QWidget* parent) : QToolButton(parent), FWhole(whole)
    {
        setToolTip(whole);
        setText(whole);
    }
    // A hint width of 0 keeps a long stream name from widening the list. The Expanding policy set
    // in MakeSubtitleItem then stretches the entry to the list's width.
    QSize sizeHint() const override { return QSize(0, 24); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QToolButton::resizeEvent(e);
        // The cut is worked out from the whole text each time, so widening the entry brings back
        // characters cut earlier. For example, a 334 px wide entry leaves 322 px for the text.
        setText(fontMetrics().elidedText(FWhole, Qt::ElideRight, std::max(0, width() - 2 * Padding)));
    }
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter p(this);
        QStyleOptionToolButton opt;
        initStyleOption(&opt);
        const QString shown = opt.text;
        // Drawing the control with no text paints only the button's background and state. The text
        // is then drawn by hand, left aligned inside the padding.
        opt.text.clear(); // the style centres a tool button's text
        p.drawComplexControl(QStyle::CC_ToolButton, opt);
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(rect().adjusted(Padding, 0, -Padding, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   shown);
    }

private:
    QString FWhole;
};

} // namespace

QToolButton* TPlayerSettingsDesign::MakeSubtitleItem(const QString& text) const
{
    // The parent is the list widget, which is why SetupDesign must have run first.
    // Auto-exclusivity among siblings keeps only one stream checked. The hint widget is not a
    // button, so it takes no part in this.
    auto* b = new TSubtitleItemButton(text, lstBuilt_inSubtitles);
    b->setObjectName(QStringLiteral("btnSubtitleItem"));
    b->setProperty("styleLookup", QStringLiteral("BISubtitleItemStyle"));
    b->setProperty("noTranslate", true);
    b->setCheckable(true);
    b->setAutoExclusive(true);
    b->setProperty("groupName", QStringLiteral("BISubtitles"));
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFont(DesignFont(14));
    // The design's 334 wide: as wide as the list, which leaves room for the scroll bar.
    b->setFixedHeight(24);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The starting size only matters until the layout places the item. After that the Expanding
    // policy sets its width.
    b->resize(334, 24);
    return b;
}

// Widgets are made in the order they appear. The icon indices used below follow the list order: 0
// is the add button's icon, 1 the hint's, and 2 to 7 belong to the key rows.
void TPlayerSettingsDesign::SetupDesign(QWidget* panel)
{
    panel->resize(PanelWidth, PanelHeight);
    svgcnmglst1 = TIconList{{QStringLiteral("file-plus"), Qt::white},  {QStringLiteral("subtitles"), Qt::white},
                            {QStringLiteral("arrow-up"), Qt::white},   {QStringLiteral("arrow-down"), Qt::white},
                            {QStringLiteral("arrow-left"), Qt::white}, {QStringLiteral("arrow-right"), Qt::white},
                            {QStringLiteral("keyboard"), Qt::white},   {QStringLiteral("corner-down-left"), Qt::white}};

    // The rounded background has a corner radius of 6, and the scroll area inside it is inset 4 px
    // at the top and bottom.
    rt1 = new TRoundRect(panel, ArgbColor(Palette::SidePanel), ArgbColor(Palette::SidePanelOutline), 6);
    rt1->setObjectName(QStringLiteral("rt1"));
    auto* outer = new QVBoxLayout(rt1);
    outer->setContentsMargins(0, 4, 0, 4);
    vsBox1 = new QScrollArea(rt1);
    vsBox1->setObjectName(QStringLiteral("vsBox1"));
    vsBox1->setFrameShape(QFrame::NoFrame);
    // Because the content follows the viewport's width, the sections never need sideways
    // scrolling, which is why the horizontal bar is turned off.
    vsBox1->setWidgetResizable(true);
    vsBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    vsBox1->setProperty("styleLookup", QStringLiteral("PanelScrollBox"));
    outer->addWidget(vsBox1);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("vsBox1Content"));
    content->setProperty("styleLookup", QStringLiteral("PanelScrollBox"));
    vsBox1->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turns it on
    // With neither the content nor the viewport filling its background, the rounded background
    // stays visible behind the sections.
    vsBox1->viewport()->setAutoFillBackground(false);
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(10, 10, 10, 10);
    sections->setSpacing(16);

    // Subtitles.
    lyt31 = new QWidget(content);
    lyt31->setObjectName(QStringLiteral("lyt31"));
    auto* sub = new QVBoxLayout(lyt31);
    sub->setContentsMargins(0, 0, 0, 0);
    sub->setSpacing(8);
    // The subtitle section stacks, 8 px apart, the heading, the size caption and buttons, the
    // external caption and button, then the built-in caption and list.
    txt22 = Heading(sub, lyt31, "txt22", "字幕");
    txt23 = Text(lyt31, "txt23", "字幕尺寸", 14, Palette::SidePanelCaption);
    sub->addWidget(txt23);
    auto* lyt33 = new QWidget(lyt31);
    lyt33->setObjectName(QStringLiteral("lyt33"));
    auto* sizes = new QHBoxLayout(lyt33);
    sizes->setContentsMargins(0, 0, 0, 0);
    btnSubtitleSize_Min = SizeButton(lyt33, "btnSubtitleSize_Min", "偏小");
    btnSubtitleSize_Normal = SizeButton(lyt33, "btnSubtitleSize_Normal", "标准");
    btnSubtitleSize_Max = SizeButton(lyt33, "btnSubtitleSize_Max", "偏大");
    // The trailing stretch keeps the buttons at their fixed width, packed to the left.
    for (QToolButton* b : {btnSubtitleSize_Min, btnSubtitleSize_Normal, btnSubtitleSize_Max}) sizes->addWidget(b);
    sizes->addStretch(1);
    sub->addWidget(lyt33);
    txt24 = Text(lyt31, "txt24", "外挂字幕", 14, Palette::SidePanelCaption);
    sub->addWidget(txt24);
    auto* lyt2 = new QWidget(lyt31);
    lyt2->setObjectName(QStringLiteral("lyt2"));
    auto* add = new QHBoxLayout(lyt2);
    add->setContentsMargins(0, 0, 0, 0);
    btnAddSubtitleFile = new QToolButton(lyt2);
    btnAddSubtitleFile->setObjectName(QStringLiteral("btnAddSubtitleFile"));
    btnAddSubtitleFile->setText(QString::fromUtf8("手动添加外挂字幕"));
    btnAddSubtitleFile->setProperty("styleLookup", QStringLiteral("IconBtnStyle"));
    btnAddSubtitleFile->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnAddSubtitleFile->setFont(DesignFont(14));
    // The design's 175 wide, wider for a longer caption (English) so it is never cut.
    btnAddSubtitleFile->setFixedHeight(41);
    btnAddSubtitleFile->setMinimumWidth(175);
    btnAddSubtitleFile->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    btnAddSubtitleFile->setCursor(Qt::PointingHandCursor);
    btnAddSubtitleFile->setFocusPolicy(Qt::NoFocus);
    // Index 0 of svgcnmglst1 is the file-plus icon, drawn at 20 x 20.
    svgcnmglst1.Apply(btnAddSubtitleFile, 0, QSize(20, 20));
    add->addWidget(btnAddSubtitleFile);
    add->addStretch(1);
    sub->addWidget(lyt2);
    txt25 = Text(lyt31, "txt25", "内嵌字幕", 14, Palette::SidePanelCaption);
    sub->addWidget(txt25);
    // lstItems lays the entries out 6 px apart, and subtitle items added later go into the same
    // layout.
    lstBuilt_inSubtitles = new QWidget(lyt31);
    lstBuilt_inSubtitles->setObjectName(QStringLiteral("lstBuilt_inSubtitles"));
    lstItems = new QVBoxLayout(lstBuilt_inSubtitles);
    lstItems->setContentsMargins(0, 0, 0, 0);
    lstItems->setSpacing(6);
    // The hint for the empty list is built as the list's first entry and uses icon 1 at 18 x 18.
    lytNoSubtitleStreamHint = new QWidget(lstBuilt_inSubtitles);
    lytNoSubtitleStreamHint->setObjectName(QStringLiteral("lytNoSubtitleStreamHint"));
    auto* hint = new QHBoxLayout(lytNoSubtitleStreamHint);
    hint->setContentsMargins(0, 4, 0, 4);
    auto* hintIcon = new QLabel(lytNoSubtitleStreamHint);
    hintIcon->setPixmap(svgcnmglst1.Pixmap(1, QSize(18, 18)));
    hint->addWidget(hintIcon);
    hint->addWidget(Text(lytNoSubtitleStreamHint, "txtNoSubtitle", "无可用字幕", 14, 0xFFFFFFFF));
    hint->addStretch(1);
    lstItems->addWidget(lytNoSubtitleStreamHint);
    sub->addWidget(lstBuilt_inSubtitles);
    sections->addWidget(lyt31);

    // Keys.
    lyt1 = new QWidget(content);
    lyt1->setObjectName(QStringLiteral("lyt1"));
    auto* keys = new QVBoxLayout(lyt1);
    keys->setContentsMargins(0, 0, 0, 0);
    keys->setSpacing(10);
    txt27 = Heading(keys, lyt1, "txt27", "快捷键");
    // Each row pairs a key caption with an action, plus the index of its icon in svgcnmglst1. For
    // example, the first row uses index 2, the arrow-up icon.
    const struct {
        const char* key;
        int icon;
        const char* what;
    } rows[] = {{"方向键 - 上", 2, "提高音量"}, {"方向键 - 下", 3, "降低音量"}, {"方向键 - 左", 4, "快退"},
                {"方向键 - 右", 5, "快进"},     {"空格键", 6, "播放/暂停"},     {"回车键", 7, "全屏开关"}};
    for (const auto& r : rows) {
        auto* row = new QWidget(lyt1);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(Text(row, nullptr, r.key, 14, Palette::SidePanelCaption));
        h->addStretch(1);
        auto* icon = new QLabel(row);
        // The stretch before the icon pushes the icon and the action to the right edge of each
        // row.
        icon->setPixmap(svgcnmglst1.Pixmap(r.icon, QSize(16, 16)));
        h->addWidget(icon);
        QLabel* what = Text(row, nullptr, r.what, 14, 0xFFFFFFFF);
        // The minimum width gives the action column a common left edge, so the icons line up as
        // long as each action fits in 90 px.
        what->setMinimumWidth(90);
        h->addWidget(what);
        keys->addWidget(row);
    }
    sections->addWidget(lyt1);
    // The trailing stretch keeps both sections at the top when the content is shorter than the
    // scroll area.
    sections->addStretch(1);
}
