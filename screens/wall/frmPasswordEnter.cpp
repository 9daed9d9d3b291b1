/*
 * Builds the passcode panel by hand at fixed design coordinates: a rounded rectangle holding the
 * edit box with the apply button inside its right end, a close button, the count label and the
 * clear link. Each button, and Enter in the edit box, ends in Fire, which hands one action kind to
 * OnPEAction. ShowUnlockResult and ResetUnlockText set FCountState and FUnlockedCount, then
 * RenderCountText writes the label in the active language. LayoutTexts and FitCountText share the
 * label row between the clear link and the count text; the constructor, DoShow and every language
 * switch rerun both.
 */
#include "frmPasswordEnter.h"

#include "uControls.h"
#include "uMultiLang.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

QPointer<TPasswordEnterFrame> PasswordEnterFrame;

namespace {

// The three count texts stay untranslated here; RenderCountText passes one through TranslateText
// each time it is shown, so a language switch only needs a new render.
const char* const kNoneUnlocked = "还未解锁任何私密影片";
// Filled by QString::asprintf with FUnlockedCount, so a translation must keep exactly one %d.
const char* const kUnlocked = "已成功解锁 %d 部私密影片";
const char* const kWrongPwd = "口令不正确，请重新输入";

} // namespace

TPasswordEnterFrame::TPasswordEnterFrame(QWidget* parent)
    : TFrame(parent),
      svgcnmglst1{{QStringLiteral("x"), QColor(0x55, 0x58, 0x5E)}, {QStringLiteral("check"), QColor(Qt::white)}}
{
    setObjectName(QStringLiteral("PasswordEnterFrame"));
    resize(405, 110);

    rt1 = new TRoundRect(this, Qt::white, ArgbColor(0xFFBDBEBE), 6);
    rt1->setObjectName(QStringLiteral("rt1"));
    // The rounded rectangle is 20 smaller than the frame each way: 385 by 90.
    rt1->setGeometry(0, 0, 405 - 20, 110 - 20);

    edtPassword = new QLineEdit(rt1);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setProperty("styleLookup", QStringLiteral("PrivateEdtStyle"));
    // The user's passcode is data, never a text to translate.
    edtPassword->setProperty("noTranslate", QStringLiteral("text"));
    edtPassword->setPlaceholderText(QString::fromUtf8("请输入口令，例如：av"));
    edtPassword->setFont(DesignFont(14));
    edtPassword->setGeometry(10, 10, 321, 38);
    // Lets eventFilter see key presses before the edit box handles them.
    edtPassword->installEventFilter(this);

    btnDone = new QToolButton(edtPassword);
    btnDone->setObjectName(QStringLiteral("btnDone"));
    btnDone->setProperty("styleLookup", QStringLiteral("EditBtnStyle"));
    btnDone->setText(QString::fromUtf8("验证"));
    btnDone->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnDone->setFont(DesignFont(14));
    btnDone->setCursor(Qt::PointingHandCursor);
    btnDone->setFocusPolicy(Qt::NoFocus);
    svgcnmglst1.Apply(btnDone, 1, QSize(16, 16));
    // The button sits inside the edit box: x = 321 - 78 - 4 = 239, y = (38 - 30) / 2 = 4, centred
    // vertically.
    btnDone->setGeometry(321 - 78 - 4, (38 - 30) / 2, 78, 30);
    // The right margin of 82 (button width plus a gap of 4) keeps typed text from running under
    // the button.
    edtPassword->setTextMargins(0, 0, 78 + 4, 0);
    connect(btnDone, &QToolButton::clicked, this, [this] { btnDoneClick(); });

    btnX = new QToolButton(rt1);
    btnX->setObjectName(QStringLiteral("btnX"));
    btnX->setProperty("styleLookup", QStringLiteral("PopupCloseBtnStyle"));
    btnX->setToolTip(QString::fromUtf8("关闭"));
    btnX->setCursor(Qt::PointingHandCursor);
    btnX->setFocusPolicy(Qt::NoFocus);
    svgcnmglst1.Apply(btnX, 0, QSize(18, 18));
    btnX->setGeometry(345, 14, 30, 30);
    connect(btnX, &QToolButton::clicked, this, [this] { btnXClick(); });

    txtPrivateCount = new QLabel(rt1);
    txtPrivateCount->setObjectName(QStringLiteral("txtPrivateCount"));
    // Written from code in the active language (RenderCountText).
    txtPrivateCount->setProperty("noTranslate", QStringLiteral("text"));
    txtPrivateCount->setFont(DesignFont(14));
    txtPrivateCount->setGeometry(10, 53, 240, 32);
    // A translated text is always shown literally, never read as rich text.
    txtPrivateCount->setTextFormat(Qt::PlainText);

    txtClear = new TClickLabel(rt1);
    txtClear->setObjectName(QStringLiteral("txtClear"));
    txtClear->setText(QString::fromUtf8("清除口令"));
    txtClear->setFont(DesignFont(14));
    txtClear->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SetTextColor(txtClear, clClearText);
    txtClear->setGeometry(298, 53, 73, 32);
    connect(txtClear, &TClickLabel::clicked, this, [this] { txtClearClick(); });

    RenderCountText();
    LayoutTexts();
    // The count text is built from code, so a language switch builds it again.
    AddLangChangedEvent(this, [this] {
        RenderCountText();
        LayoutTexts();
    });
}

void TPasswordEnterFrame::DoShow()
{
    TFrame::DoShow();
    TranslateControlTree(this);
    RenderCountText();
    LayoutTexts();
}

void TPasswordEnterFrame::LayoutTexts()
{
    // "清除口令" keeps its right edge; a longer translation takes room from the count text.
    const int clearWidth = qMax(73, txtClear->fontMetrics().horizontalAdvance(txtClear->text()) + 4);
    txtClear->setGeometry(371 - clearWidth, 53, clearWidth, 32);
    txtPrivateCount->setGeometry(10, 53, qMax(120, 371 - clearWidth - 10 - 6), 32);
    FitCountText();
}

void TPasswordEnterFrame::FitCountText()
{
    // A long translation steps down a size or two rather than losing its end.
    for (int px = 14; px >= 11; --px) {
        txtPrivateCount->setFont(DesignFont(px));
        if (txtPrivateCount->fontMetrics().horizontalAdvance(txtPrivateCount->text()) <= txtPrivateCount->width()) break;
    }
}

void TPasswordEnterFrame::Fire(TPEActionKind Action)
{
    // With no handler set, an action goes nowhere.
    if (OnPEAction) OnPEAction(this, Action);
}

void TPasswordEnterFrame::btnXClick()
{
    Fire(peakClose);
}

void TPasswordEnterFrame::txtClearClick()
{
    // The label is reset and the box emptied before the wall hears peakClear, so its handler
    // already sees the cleared state.
    ResetUnlockText();
    edtPassword->clear();
    Fire(peakClear);
}

bool TPasswordEnterFrame::edtPasswordKeyDown(int Key)
{
    // Accepts both Qt Enter key codes and the raw value 13; returning true makes eventFilter
    // swallow the key.
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter || Key == 13) {
        // Goes through the button's clicked signal, so Enter takes the same path as a mouse click.
        btnDone->click();
        return true;
    }
    return false;
}

void TPasswordEnterFrame::btnDoneClick()
{
    // An empty passcode resets the label at once; a non-empty one keeps the old text until the
    // wall calls ShowUnlockResult.
    if (edtPassword->text().isEmpty()) ResetUnlockText();
    Fire(peakDone);
}

void TPasswordEnterFrame::ShowUnlockResult(int Count)
{
    FUnlockedCount = Count;
    // Zero or a negative count counts as a wrong passcode; e.g. 3 shows the unlocked text with 3.
    FCountState = Count > 0 ? TCountState::Unlocked : TCountState::Wrong;
    RenderCountText();
}

void TPasswordEnterFrame::ResetUnlockText()
{
    FCountState = TCountState::NoneUnlocked;
    FUnlockedCount = 0;
    RenderCountText();
}

void TPasswordEnterFrame::RenderCountText()
{
    switch (FCountState) {
    case TCountState::NoneUnlocked:
        txtPrivateCount->setText(TranslateText(QString::fromUtf8(kNoneUnlocked)));
        SetTextColor(txtPrivateCount, clNoneUnlocked);
        break;
    case TCountState::Unlocked:
        txtPrivateCount->setText(
            QString::asprintf(TranslateText(QString::fromUtf8(kUnlocked)).toUtf8().constData(), FUnlockedCount));
        SetTextColor(txtPrivateCount, clUnlocked);
        break;
    case TCountState::Wrong:
        txtPrivateCount->setText(TranslateText(QString::fromUtf8(kWrongPwd)));
        SetTextColor(txtPrivateCount, clWrongPwd);
        break;
    }
    // Text lengths differ by state, so the font is fitted again; the label's width is left as
    // LayoutTexts set it.
    FitCountText();
}

bool TPasswordEnterFrame::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses on the edit box are looked at; everything else goes on to TFrame.
    if (watched == edtPassword && event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        if (edtPasswordKeyDown(ke->key())) return true;
    }
    return TFrame::eventFilter(watched, event);
}
