#pragma once
// The colours of the screens, named once. The style book (resources/styles/stylebook.qss)
// names these as "@name" tokens, which StyleBookText() replaces; code that paints takes
// them from here.
#include <QtGlobal>

namespace Palette {
constexpr quint32 Brand = 0xFF21529F;        // the brand blue: chosen buttons, headers, spinner
constexpr quint32 BrandHover = 0xFF2D64BA;   // a brand-coloured button under the pointer
constexpr quint32 BrandPressed = 0xFF1A427F; // ... while pressed
constexpr quint32 BrandBanner = 0xE621529F;  // the count banner: brand, slightly clear
constexpr quint32 Link = 0xFF295DCD;         // link texts and a link under the pointer
constexpr quint32 WallBackground = 0xFFF2F3F5;
constexpr quint32 LoadingBox = 0x80FFFFFF;   // the loading box over the wall
constexpr quint32 TextStrong = 0xFF282828;
constexpr quint32 TextMuted = 0xFF999999;
constexpr quint32 BarIcon = 0xFF505257;      // line icons of the top bar
constexpr quint32 ChosenClass = 0xFFE34651;  // text and icon of the chosen class button

// ---- the episode picker
constexpr quint32 PickerVeil = 0xA8000000;      // the dark veil over the page
constexpr quint32 PickerBoxStroke = 0x80000000; // outline of the white box
constexpr quint32 PickerCaption = 0xFF343A40;   // the number on a tile
constexpr quint32 PickerOkIcon = 0xFF43B460;    // the check mark of "确定"

// ---- the download page's rows
constexpr quint32 RowEven = 0xFFFFFFFF;          // rows at even positions
constexpr quint32 RowOdd = 0xFFF9F9F9;           // rows at odd positions
constexpr quint32 RowHover = 0x80B8CDDE;         // a row under the mouse
constexpr quint32 RowLine = 0xFFEAEAEB;          // the line under every row
constexpr quint32 RowGreyText = 0xFF828282;      // file name, downloaded size
constexpr quint32 RowButtonHover = 0xFFE3E8EF;   // a row button under the mouse
constexpr quint32 RowButtonPressed = 0xFFD3DBE6; // a row button held down
constexpr quint32 RowIconDisabled = 0xFFC4C8CF;  // icons of disabled row buttons
constexpr quint32 RowIconError = 0xFFEA3323;     // the alert icon of a failed download
constexpr quint32 RowIconDone = 0xFF43B460;      // the check icon of a finished download
constexpr quint32 BarLine = 0xFFEAECEF;          // lines of the top bar and the options bar
constexpr quint32 FilterSeparator = 0xFFCCCCCC;  // the lines between the filter buttons
// ---- the full-window pages and the detail pages
constexpr quint32 PageDim = 0xC4000000;          // the dimmed background around a page
constexpr quint32 PlayerAccent = 0xFFEA3323;     // progress thumb and highlight
constexpr quint32 PlayerTrack = 0x80C5C5C5;      // the tracks of the player's bars
constexpr quint32 PlayerHintBox = 0x80000000;    // the volume and progress hint box
constexpr quint32 PlayerHintBar = 0xC0EA3323;    // the hint's bar
constexpr quint32 PlayerCentreIcon = 0x40000000; // the play/pause circle in the middle
constexpr quint32 PlayerSideText = 0xFFBBB6B6;   // "使用第三方播放器播放视频"
constexpr quint32 FileNameGrey = 0xFFA4A4A7;
constexpr quint32 OfflineMark = 0xFF5C7CFA;
constexpr quint32 DeleteLink = 0xFFFA5252;
constexpr quint32 DeleteLinkHover = 0xFFD40505;
constexpr quint32 ScoreStar = 0xFFF7BA2A;
constexpr quint32 RowCasts = 0xFF21529F;         // the caption boxes of the metadata rows
constexpr quint32 RowCountries = 0xFF83E163;
constexpr quint32 RowDirectors = 0xFF0C9BA9;
constexpr quint32 RowStoreSite = 0xFFFF625C;
constexpr quint32 RowYear = 0xFF4EBDFA;
constexpr quint32 RowLabels = 0xFFD7C8A9;
constexpr quint32 RowGenres = 0xFFA4A4A7;
constexpr quint32 RowCustomClass = 0xFF1ABC9C;
constexpr quint32 RowInformation = 0xFFFFAA47;
constexpr quint32 SidePanel = 0xC0000000;        // the player's side panels
constexpr quint32 SidePanelOutline = 0x80FFFFFF;
constexpr quint32 SidePanelCaption = 0xFFA8A6A6;
constexpr quint32 HelpText = 0xFFF0E68C;         // khaki help text of the custom-player panel
constexpr quint32 PlaylistLoadingBox = 0xC4E0E0E0;
constexpr quint32 EpisodeOutline = 0xFFEBEDF0;   // an episode button
constexpr quint32 EpisodeHover = 0xFFE6E7E9;
constexpr quint32 EpisodePressedGlow = 0xFFC8C9CD;
constexpr quint32 EpisodePressedText = 0xFFE34651;
constexpr quint32 UnwatchedMark = 0xFFF42020;    // red corner mark and dot of an unwatched entry
constexpr quint32 EntryCaptionBar = 0x80000000;  // the caption bar of a series entry
} // namespace Palette
