#pragma once

// The palette and every shared control, for the windows built on them.
#include "widgets/animation.h"         // Curve, Tween
#include "widgets/app_icon_view.h"     // AppIconView
#include "widgets/binding.h"           // bind, bindChecked, bindSlider, bindCurrentData
#include "widgets/captioned_slider.h"  // CaptionedSlider
#include "widgets/card.h"              // Card, paintCard, paintRoundedBox
#include "widgets/divider.h"           // Divider
#include "widgets/icon_badge.h"        // IconBadge
#include "widgets/key_cap.h"           // KeyCap
#include "widgets/progress_bar.h"      // ProgressBar
#include "widgets/shadow.h"            // Shadow, DropShadow, paintShadow
#include "widgets/status_pill.h"       // StatusPill
#include "widgets/styled_button.h"     // StyledButton, ButtonStyle
#include "widgets/symbol.h"            // symbolIcon, paintSymbol, SymbolView
#include "widgets/text_chip.h"         // TextChip
#include "widgets/text_label.h"        // TextLabel
#include "widgets/theme.h"             // Theme, themeFont, lightTheme
#include "widgets/theme_slider.h"      // ThemeSlider
#include "widgets/toggle_switch.h"     // ToggleSwitch
#include "widgets/wheel_focus.h"       // wheelOnlyWhenFocused
