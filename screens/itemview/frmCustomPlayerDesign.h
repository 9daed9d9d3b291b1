#pragma once
// The design of the custom-player panel: the built-in or an external player, the path of
// the external one with its chooser, and the help text.
class QAction;
class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;
class QWidget;
class TRoundRect;

class TCustomPlayerDesign {
public:
    static constexpr int PanelWidth = 354, PanelHeight = 619;

    TRoundRect* rt1 = nullptr;
    QWidget* lyt31 = nullptr;
    QLabel* txt22 = nullptr;
    QRadioButton* rbDefault = nullptr;
    QRadioButton* rbCustom = nullptr;
    QLineEdit* edtPlayerFileName = nullptr;
    QToolButton* btnSelectPlayer = nullptr;
    QAction* actSelectPlayer = nullptr;
    QLabel* txt1 = nullptr;

    void SetupDesign(QWidget* panel);
};
