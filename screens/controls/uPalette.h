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
} // namespace Palette
