/*
 * Builds the episode picker's fixed-position widgets: a veil over the whole frame and a white box
 * over it. The box holds a title row, a wrapping tile list and a button row. SetupDesign runs once
 * and creates every widget. LayoutDesign stretches the veil and centres the box after each resize,
 * and FitButtons resizes the three buttons for their current captions. All of these share the
 * constants BoxWidth, BoxHeight, TitleRowHeight and ButtonRowHeight.
 */
#include "frmVqCheckBoxDesign.h"

#include "uControls.h"
#include "uPalette.h"

#include <QLabel>
#include <QListView>
#include <QToolButton>

namespace {

QToolButton* MakeButton(QWidget* parent, const char* name, const char* text, const TIconList& icons, int icon,
                        int x)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setProperty("styleLookup", QStringLiteral("ClassesItemStyle"));
    b->setText(QString::fromUtf8(text));
    b->setFont(DesignFont(15));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    icons.Apply(b, icon, QSize(18, 18));
    // Each button starts 110 x 38 at y 20 in the button row. FitButtons later widens it when its
    // caption needs more room.
    b->setGeometry(x, 20, 110, 38);
    return b;
}

} // namespace

void TVqCheckBoxDesign::SetupDesign(QWidget* frame)
{
    frame->resize(FrameWidth, FrameHeight);
    svgcnmglst1 = TIconList{{QStringLiteral("check"), ArgbColor(Palette::PickerOkIcon)},
                            {QStringLiteral("x"), ArgbColor(Palette::BarIcon)},
                            {QStringLiteral("check-square"), ArgbColor(Palette::BarIcon)}};

    // The veil has no outline or corner radius and is made first, so the box that follows is
    // stacked above it.
    rt1 = new TRoundRect(frame, ArgbColor(Palette::PickerVeil));
    rt1->setObjectName(QStringLiteral("rt1"));

    // The box lies over the veil (not inside it), so a click in the box never counts as
    // a click on the veil.
    rt2 = new TRoundRect(frame, Qt::white, ArgbColor(Palette::PickerBoxStroke), 10);
    rt2->setObjectName(QStringLiteral("rt2"));
    rt2->SetStrokeWidth(2);
    rt2->resize(BoxWidth, BoxHeight);

    lyt1 = new QWidget(rt2);
    lyt1->setObjectName(QStringLiteral("lyt1"));
    lyt1->setGeometry(0, 0, BoxWidth, TitleRowHeight);
    txtTitle = new QLabel(lyt1);
    txtTitle->setObjectName(QStringLiteral("txtTitle"));
    txtTitle->setText(QString::fromUtf8("选择"));
    txtTitle->setFont(DesignFont(15));
    txtTitle->setAlignment(Qt::AlignCenter);
    txtTitle->setTextFormat(Qt::PlainText);
    txtTitle->setGeometry(lyt1->rect());

    lyt2 = new QWidget(rt2);
    lyt2->setObjectName(QStringLiteral("lyt2"));
    // The button row sits at the bottom of the box, and the list fills the space between the title
    // and the button row.
    lyt2->setGeometry(0, BoxHeight - ButtonRowHeight, BoxWidth, ButtonRowHeight);
    btnSelectAll = MakeButton(lyt2, "btnSelectAll", "选择全部", svgcnmglst1, 2, 46);
    btnSelectAll->setProperty("Tag", 0);
    btnOK = MakeButton(lyt2, "btnOK", "确定", svgcnmglst1, 0, 358);
    btnCancel = MakeButton(lyt2, "btnCancel", "取消", svgcnmglst1, 1, 510);

    lyt3 = new QWidget(rt2);
    lyt3->setObjectName(QStringLiteral("lyt3"));
    lyt3->setGeometry(0, TitleRowHeight, BoxWidth, BoxHeight - TitleRowHeight - ButtonRowHeight);
    lstBox = new QListView(lyt3);
    lstBox->setObjectName(QStringLiteral("lstBox"));
    lstBox->setProperty("styleLookup", QStringLiteral("mytransparentlistboxstyle"));
    lstBox->setGeometry(lyt3->rect().adjusted(5, 5, -5, -5));
    lstBox->setFocusPolicy(Qt::NoFocus);
    lstBox->setSelectionMode(QAbstractItemView::NoSelection);
    lstBox->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstBox->setViewMode(QListView::ListMode);
    lstBox->setFlow(QListView::LeftToRight);
    // Left-to-right flow with wrapping turns the list into a grid. The grid size is set elsewhere
    // from the list's width, and uniform sizes let it skip measuring each tile.
    lstBox->setWrapping(true);
    lstBox->setResizeMode(QListView::Adjust);
    lstBox->setMovement(QListView::Static);
    lstBox->setUniformItemSizes(true);
    lstBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lstBox->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    lstBox->setMouseTracking(true);
    lstBox->viewport()->setCursor(Qt::PointingHandCursor);
}

void TVqCheckBoxDesign::LayoutDesign(QWidget* frame)
{
    rt1->setGeometry(frame->rect());
    // The box is centred using integer halves: for a 1000 px wide frame, the box's left edge is
    // (1000 − BoxWidth) / 2. Raising it keeps it above the veil after the veil is resized.
    rt2->move((frame->width() - BoxWidth) / 2, (frame->height() - BoxHeight) / 2);
    rt2->raise();
}

void TVqCheckBoxDesign::FitButtons()
{
    // A button is never narrower than the design's 110 px.
    auto widthFor = [](QToolButton* b) { return qMax(110, b->sizeHint().width()); };
    btnSelectAll->setGeometry(46, 20, widthFor(btnSelectAll), 38);
    const int cancelWidth = widthFor(btnCancel);
    // Cancel's right edge stays at the design's 620 and it grows to the left. For example, a width
    // of 130 puts it at x 490.
    btnCancel->setGeometry(510 + 110 - cancelWidth, 20, cancelWidth, 38);
    const int okWidth = widthFor(btnOK);
    // OK's right edge is the design's 468, or 42 px left of Cancel if that is smaller. With Cancel
    // at 490, OK ends at 448, so a 110 px OK starts at 338.
    btnOK->setGeometry(qMin(358 + 110, btnCancel->x() - 42) - okWidth, 20, okWidth, 38);
}
