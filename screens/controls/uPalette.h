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
} // namespace Palette
