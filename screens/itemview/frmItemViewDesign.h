#pragma once
// The design of the detail page: the white page over the dimmed background, the title
// line with the close button, the player area (its picture area, "rtView", is the player
// pane the page puts into "rtMain") and the movie's details: poster, file name, score,
// quality badge, offline mark, the coloured metadata rows and the summary.
class QLabel;
class QScrollArea;
class QToolButton;
class QWidget;
class TClickLabel;
class TElidedLabel;
class TRoundPicture;
class TRoundRect;

class TItemViewDesign {
public:
    static constexpr int PageWidth = 1091, PageHeight = 832;
    static constexpr int ClientMargin = 24;
    static constexpr int ClientRadius = 6;
    static constexpr int TopHeight = 40;
    static constexpr int PlayerHeight = 357;
    static constexpr int MainWidth = 1015;
    static constexpr int PosterWidth = 270, PosterHeight = 400;
    static constexpr int FieldsLeft = 280, FieldsWidth = 737;
    static constexpr int SummaryTop = 272;
    // The coloured caption boxes of the metadata rows (wider in English).
    static constexpr int CaptionBoxWidth = 57, CaptionBoxHeight = 24;

    TRoundRect* rctnglClient = nullptr;
    QWidget* lytTop = nullptr;
    TElidedLabel* txtTitle = nullptr;
    QToolButton* btnClose = nullptr;
    QWidget* lytPlayer = nullptr;
    QWidget* rtMain = nullptr;
    QScrollArea* vsBoxBottom = nullptr;
    QWidget* lytBottom = nullptr;
    QWidget* lytFields = nullptr;
    TRoundPicture* rctnglPoster = nullptr;
    TElidedLabel* txtFileName = nullptr;
    QWidget* lytSubtitleBar = nullptr;
    QLabel* sksvg4 = nullptr;
    QLabel* txtScoreValue = nullptr;
    TRoundRect* rtQuality = nullptr;
    QLabel* txtQuality = nullptr;
    QWidget* lytOfflineMode = nullptr;
    QLabel* txtOfflineMode = nullptr;
    TClickLabel* txtDeleteDownloadFiles = nullptr;
    QWidget* flwlyt1 = nullptr;
    TElidedLabel* txtCasts = nullptr;
    TElidedLabel* txtCountries = nullptr;
    QWidget* GridPanelLayout1 = nullptr;
    TElidedLabel* txtDirectors = nullptr;
    TElidedLabel* txtStoreSite = nullptr;
    TElidedLabel* txtYear = nullptr;
    TElidedLabel* txtLabels = nullptr;
    TElidedLabel* txtGenres = nullptr;
    TElidedLabel* txtCustomClass = nullptr;
    TElidedLabel* txtInformation = nullptr;
    QWidget* Layout3 = nullptr;
    QLabel* txtSummary = nullptr;

    // Builds the design inside page (after the sub-page base built its own parts).
    void SetupDesign(QWidget* page);
    // The page's geometry for its size; playerHeight is the player area's height.
    void LayoutDesign(QWidget* page, int playerHeight);
    // The height the details need.
    int BottomHeight() const;
};
