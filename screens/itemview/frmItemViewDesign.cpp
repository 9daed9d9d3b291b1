/*
 * Builds the detail page's widget tree and places it for a given page size and player height.
 * SetupDesign creates every widget once and stores them in the class's fields, and LayoutDesign
 * relies on those fields, so it must run afterwards. LayoutDesign then runs whenever the page or
 * player height changes and gives the widgets absolute geometries. BottomHeight, which
 * LayoutDesign calls, sizes the scrolling content from the poster and the word-wrapped summary.
 * Two helpers make the styled value labels and the captioned metadata rows that fill the details
 * area.
 */
#include "frmItemViewDesign.h"

#include "uControls.h"
#include "uElidedLabel.h"
#include "uPalette.h"
#include "uRoundPicture.h"
#include "uSvgIcons.h"

#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Every metadata value shares this look: a named elided label with a 15-point design font, strong
// text colour, and its text marked "noTranslate".
TElidedLabel* Value(QWidget* parent, const char* name)
{
    auto* l = new TElidedLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setProperty("noTranslate", QStringLiteral("text"));
    l->setFont(DesignFont(15));
    SetTextColor(l, Palette::TextStrong);
    return l;
}

// One metadata row: a coloured caption box and its value.
QWidget* Row(QWidget* parent, const char* caption, quint32 color, TElidedLabel*& value, const char* valueName)
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    // The caption box has a fixed size taken from the design's constants. This keeps every value
    // starting at the same x, whatever the caption's length.
    auto* box = new TRoundRect(row, ArgbColor(color), Qt::transparent, 3);
    box->setProperty("captionBox", true);
    box->setFixedSize(TItemViewDesign::CaptionBoxWidth, TItemViewDesign::CaptionBoxHeight);
    auto* text = new QLabel(QString::fromUtf8(caption), box);
    text->setFont(DesignFont(15));
    text->setAlignment(Qt::AlignCenter);
    SetTextColor(text, 0xFFFFFFFF);
    auto* inner = new QHBoxLayout(box);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(text);
    h->addWidget(box);
    // The new label is handed back through the reference, so the caller's field points at it. Its
    // stretch of 1 gives it all the width left after the fixed box and the 10-pixel spacing.
    value = Value(row, valueName);
    h->addWidget(value, 1);
    return row;
}

} // namespace

// Ownership follows Qt parenting: each widget is created with a parent, except lytBottom, which
// the scroll area takes over. Apart from a few fixed sizes, nothing gets its final position here;
// LayoutDesign places it.
void TItemViewDesign::SetupDesign(QWidget* page)
{
    rctnglClient = new TRoundRect(page, Qt::white, Qt::transparent, ClientRadius);
    rctnglClient->setObjectName(QStringLiteral("rctnglClient"));

    lytTop = new QWidget(rctnglClient);
    lytTop->setObjectName(QStringLiteral("lytTop"));
    btnClose = new QToolButton(lytTop);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setProperty("styleLookup", QStringLiteral("SubCloseBtnStyle"));
    btnClose->setToolTip(QString::fromUtf8("关闭"));
    // This fixed geometry only sets the button's 40x39 size; LayoutDesign later moves it to (2,
    // 0).
    btnClose->setGeometry(0, 0, 40, 39);
    btnClose->setFocusPolicy(Qt::NoFocus);
    btnClose->setCursor(Qt::PointingHandCursor);
    btnClose->setIcon(SvgIcons::Icon(QStringLiteral("arrow-left"), ArgbColor(Palette::TextStrong), QSize(24, 24)));
    btnClose->setIconSize(QSize(24, 24));
    btnClose->setProperty("imageIndex", 0);
    txtTitle = new TElidedLabel(lytTop);
    txtTitle->setObjectName(QStringLiteral("txtTitle"));
    txtTitle->setProperty("noTranslate", QStringLiteral("text"));
    txtTitle->setText(QString::fromUtf8("[影片名称]"));
    txtTitle->setFont(DesignFont(28));
    SetTextColor(txtTitle, Palette::TextStrong);
    auto* shdwfct2 = new QGraphicsDropShadowEffect(txtTitle);
    shdwfct2->setObjectName(QStringLiteral("shdwfct2"));
    shdwfct2->setColor(QColor(0, 0, 0, 60));
    shdwfct2->setOffset(1, 1);
    shdwfct2->setBlurRadius(3);
    txtTitle->setGraphicsEffect(shdwfct2);

    lytPlayer = new QWidget(rctnglClient);
    lytPlayer->setObjectName(QStringLiteral("lytPlayer"));
    rtMain = new QWidget(lytPlayer);
    rtMain->setObjectName(QStringLiteral("rtMain"));

    vsBoxBottom = new QScrollArea(rctnglClient);
    vsBoxBottom->setObjectName(QStringLiteral("vsBoxBottom"));
    vsBoxBottom->setFrameShape(QFrame::NoFrame);
    vsBoxBottom->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    vsBoxBottom->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    vsBoxBottom->setProperty("styleLookup", QStringLiteral("PageScrollBox"));
    // It is created without a parent because setWidget reparents it into the scroll area, which
    // then owns it.
    lytBottom = new QWidget;
    lytBottom->setObjectName(QStringLiteral("lytBottom"));
    lytBottom->setProperty("styleLookup", QStringLiteral("PageScrollBox"));
    vsBoxBottom->setWidget(lytBottom);
    lytBottom->setAutoFillBackground(false); // setWidget turns it on
    lytFields = new QWidget(lytBottom);
    lytFields->setObjectName(QStringLiteral("lytFields"));

    // The poster sits at y = 10. BottomHeight's 10 + PosterHeight is this poster's bottom edge.
    rctnglPoster = new TRoundPicture(lytFields, 4);
    rctnglPoster->setObjectName(QStringLiteral("rctnglPoster"));
    rctnglPoster->setGeometry(0, 10, PosterWidth, PosterHeight);
    auto* glow = new QGraphicsDropShadowEffect(rctnglPoster);
    glow->setColor(QColor(0, 0, 0, 70));
    glow->setOffset(0, 2);
    glow->setBlurRadius(12);
    rctnglPoster->setGraphicsEffect(glow);

    txtFileName = Value(lytFields, "txtFileName");
    txtFileName->setText(QString::fromUtf8("[影片文件名]"));
    SetTextColor(txtFileName, Palette::FileNameGrey);

    lytSubtitleBar = new QWidget(lytFields);
    lytSubtitleBar->setObjectName(QStringLiteral("lytSubtitleBar"));
    // The bar runs left to right: star, score, quality badge, offline mark, a stretch, then the
    // delete link. The stretch pushes the link to the bar's right edge.
    auto* bar = new QHBoxLayout(lytSubtitleBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(8);
    sksvg4 = new QLabel(lytSubtitleBar);
    sksvg4->setObjectName(QStringLiteral("sksvg4"));
    sksvg4->setPixmap(SvgIcons::Pixmap(QStringLiteral("star-fill"), ArgbColor(Palette::ScoreStar), QSize(18, 18)));
    bar->addWidget(sksvg4);
    txtScoreValue = new QLabel(QStringLiteral("0.0 / 10"), lytSubtitleBar);
    txtScoreValue->setObjectName(QStringLiteral("txtScoreValue"));
    txtScoreValue->setFont(DesignFont(15));
    SetTextColor(txtScoreValue, Palette::TextStrong);
    bar->addWidget(txtScoreValue);
    rtQuality = new TRoundRect(lytSubtitleBar, Qt::gray, Qt::transparent, 3);
    rtQuality->setObjectName(QStringLiteral("rtQuality"));
    rtQuality->setFixedSize(54, 21);
    // The badge text is not in a layout, so it gets the badge's own fixed 54x21 rectangle and is
    // centred in it.
    txtQuality = new QLabel(QStringLiteral("1080P"), rtQuality);
    txtQuality->setObjectName(QStringLiteral("txtQuality"));
    txtQuality->setProperty("noTranslate", QStringLiteral("text"));
    txtQuality->setFont(DesignFont(13));
    txtQuality->setAlignment(Qt::AlignCenter);
    txtQuality->setGeometry(0, 0, 54, 21);
    SetTextColor(txtQuality, 0xFFFFFFFF);
    bar->addWidget(rtQuality);
    bar->addSpacing(12);
    lytOfflineMode = new QWidget(lytSubtitleBar);
    lytOfflineMode->setObjectName(QStringLiteral("lytOfflineMode"));
    auto* mark = new QHBoxLayout(lytOfflineMode);
    mark->setContentsMargins(0, 0, 0, 0);
    mark->setSpacing(4);
    auto* markIcon = new QLabel(lytOfflineMode);
    markIcon->setPixmap(SvgIcons::Pixmap(QStringLiteral("check-circle"), ArgbColor(Palette::OfflineMark), QSize(16, 16)));
    mark->addWidget(markIcon);
    // Ends in "…" where the bar is too narrow for it beside the delete link; the whole
    // sentence is its tip.
    txtOfflineMode = new TElidedLabel(lytOfflineMode);
    txtOfflineMode->setText(QString::fromUtf8("此影片文件已下载到本地缓存，可以离线观看！"));
    txtOfflineMode->setToolTip(txtOfflineMode->text());
    txtOfflineMode->setObjectName(QStringLiteral("txtOfflineMode"));
    txtOfflineMode->setFont(DesignFont(14));
    SetTextColor(txtOfflineMode, Palette::OfflineMark);
    mark->addWidget(txtOfflineMode);
    bar->addWidget(lytOfflineMode);
    bar->addStretch(1);
    txtDeleteDownloadFiles = new TClickLabel(lytSubtitleBar);
    txtDeleteDownloadFiles->setObjectName(QStringLiteral("txtDeleteDownloadFiles"));
    txtDeleteDownloadFiles->setText(QString::fromUtf8("删除缓存内容"));
    txtDeleteDownloadFiles->setFont(DesignFont(14));
    txtDeleteDownloadFiles->setProperty("styleLookup", QStringLiteral("DeleteLink"));
    bar->addWidget(txtDeleteDownloadFiles);

    // The rows stack as casts, countries, a two-column grid of six rows, then information. Equal
    // column stretches split the grid's width evenly between its two columns.
    flwlyt1 = new QWidget(lytFields);
    flwlyt1->setObjectName(QStringLiteral("flwlyt1"));
    auto* rows = new QVBoxLayout(flwlyt1);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    rows->addWidget(Row(flwlyt1, "演员", Palette::RowCasts, txtCasts, "txtCasts"));
    rows->addWidget(Row(flwlyt1, "国家", Palette::RowCountries, txtCountries, "txtCountries"));
    GridPanelLayout1 = new QWidget(flwlyt1);
    GridPanelLayout1->setObjectName(QStringLiteral("GridPanelLayout1"));
    auto* grid = new QGridLayout(GridPanelLayout1);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    grid->addWidget(Row(GridPanelLayout1, "导演", Palette::RowDirectors, txtDirectors, "txtDirectors"), 0, 0);
    grid->addWidget(Row(GridPanelLayout1, "位置", Palette::RowStoreSite, txtStoreSite, "txtStoreSite"), 0, 1);
    grid->addWidget(Row(GridPanelLayout1, "年份", Palette::RowYear, txtYear, "txtYear"), 1, 0);
    grid->addWidget(Row(GridPanelLayout1, "标签", Palette::RowLabels, txtLabels, "txtLabels"), 1, 1);
    grid->addWidget(Row(GridPanelLayout1, "类型", Palette::RowGenres, txtGenres, "txtGenres"), 2, 0);
    grid->addWidget(Row(GridPanelLayout1, "分类", Palette::RowCustomClass, txtCustomClass, "txtCustomClass"), 2, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    rows->addWidget(GridPanelLayout1);
    rows->addWidget(Row(flwlyt1, "信息", Palette::RowInformation, txtInformation, "txtInformation"));

    Layout3 = new QWidget(lytFields);
    Layout3->setObjectName(QStringLiteral("Layout3"));
    auto* summary = new QVBoxLayout(Layout3);
    summary->setContentsMargins(0, 0, 0, 0);
    summary->setSpacing(6);
    auto* head = new QWidget(Layout3);
    auto* hh = new QHBoxLayout(head);
    hh->setContentsMargins(0, 0, 0, 0);
    hh->setSpacing(6);
    auto* book = new QLabel(head);
    book->setPixmap(SvgIcons::Pixmap(QStringLiteral("book-open"), ArgbColor(Palette::TextStrong), QSize(18, 18)));
    hh->addWidget(book);
    auto* heading = new QLabel(QString::fromUtf8("剧情介绍"), head);
    heading->setFont(DesignFont(15, true));
    SetTextColor(heading, Palette::TextStrong);
    hh->addWidget(heading);
    hh->addStretch(1);
    summary->addWidget(head);
    // Plain text keeps the summary's characters from being read as rich text. The label
    // word-wraps, which is why BottomHeight asks Layout3 for its height at a given width.
    txtSummary = new QLabel(Layout3);
    txtSummary->setObjectName(QStringLiteral("txtSummary"));
    txtSummary->setProperty("noTranslate", QStringLiteral("text"));
    txtSummary->setTextFormat(Qt::PlainText);
    txtSummary->setFont(DesignFont(15));
    txtSummary->setWordWrap(true);
    txtSummary->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetTextColor(txtSummary, 0xFF505257);
    summary->addWidget(txtSummary);
    // The trailing stretch keeps the heading and the summary at the top when Layout3 is taller
    // than its contents.
    summary->addStretch(1);
}

// The result is the lower of two bottom edges, the poster's and the summary's, plus a 20-pixel
// margin. The summary is measured at FieldsWidth. For a summary 100 high: max(410, 372) + 20 =
// 430. For one 300 high: max(410, 572) + 20 = 592.
int TItemViewDesign::BottomHeight() const
{
    const int summaryTop = SummaryTop;
    // heightForWidth returns -1 when no height-for-width applies; the std::max below treats that
    // as 0.
    const int summaryHeight = Layout3->heightForWidth(FieldsWidth);
    return std::max(10 + PosterHeight, summaryTop + std::max(0, summaryHeight)) + 20;
}

void TItemViewDesign::LayoutDesign(QWidget* page, int playerHeight)
{
    // The white client area is inset by ClientMargin on the left and right and by half of it at
    // the top and bottom. On a 1091x832 page this gives 1043x808.
    const QRect client = page->rect().adjusted(ClientMargin, ClientMargin / 2, -ClientMargin, -ClientMargin / 2);
    rctnglClient->setGeometry(client);
    const int cw = client.width(), ch = client.height();
    lytTop->setGeometry(0, 6, cw, TopHeight);
    // The title starts at 45, just right of the 40-wide close button at x = 2, and stops 12 pixels
    // short of the right edge. A very narrow client clamps its width to 0.
    txtTitle->setGeometry(45, 0, std::max(0, cw - 45 - 12), TopHeight);
    btnClose->move(2, 0);
    lytPlayer->setGeometry(0, TopHeight + 8, cw, playerHeight);
    // The player and fields column is MainWidth wide, centred, and shrinks with a narrower client.
    // With cw = 1043 it is 1015 wide at x = 14.
    const int mw = std::min(MainWidth, cw);
    rtMain->setGeometry((cw - mw) / 2, 0, mw, playerHeight);
    // QRect::bottom() is inclusive, so adding 1 gives the first row below the player. The scroll
    // area takes everything under it, with a height of 0 if the player fills the client.
    const int bottomTop = lytPlayer->geometry().bottom() + 1;
    vsBoxBottom->setGeometry(0, bottomTop, cw, std::max(0, ch - bottomTop));
    const int bh = BottomHeight();
    // The content widget gets the full height the details need, and the scroll area shows whatever
    // part fits below the player.
    lytBottom->resize(cw, bh);
    lytFields->setGeometry((cw - mw) / 2, 0, mw, bh);
    // The fields column is FieldsWidth wide, unless less room is left beside the poster column.
    // With mw = 1015 that room is 1015 - 280 = 735, so the column is 735 wide.
    const int right = std::min(FieldsWidth, mw - FieldsLeft);
    txtFileName->setGeometry(FieldsLeft, 10, right, 22);
    lytSubtitleBar->setGeometry(FieldsLeft, 36, right, 29);
    // The metadata rows fill from y = 72 to 10 pixels above the summary, a height of 272 - 82 =
    // 190.
    flwlyt1->setGeometry(FieldsLeft, 72, right, SummaryTop - 82);
    // The summary area runs from SummaryTop to the bottom of the content, so it receives the
    // height BottomHeight measured for it.
    Layout3->setGeometry(FieldsLeft, SummaryTop, right, std::max(0, bh - SummaryTop));
}
