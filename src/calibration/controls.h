#pragma once

// The palette and every shared control, for the windows built on them.
#include "calibration/animation.h"         // Curve, Tween
#include "calibration/app_icon_view.h"     // AppIconView
#include "calibration/binding.h"           // bind, bindChecked, bindSlider, bindCurrentData
#include "calibration/captioned_slider.h"  // CaptionedSlider
#include "calibration/card.h"              // Card, paintCard, paintRoundedBox
#include "calibration/divider.h"           // Divider
#include "calibration/icon_badge.h"        // IconBadge
#include "calibration/key_cap.h"           // KeyCap
#include "calibration/progress_bar.h"      // ProgressBar
#include "calibration/shadow.h"            // Shadow, DropShadow, paintShadow
#include "calibration/status_pill.h"       // StatusPill
#include "calibration/styled_button.h"     // StyledButton, ButtonStyle
#include "calibration/symbol.h"            // symbolIcon, paintSymbol, SymbolView
#include "calibration/text_label.h"        // TextLabel
#include "calibration/theme.h"             // Theme, themeFont, lightTheme
#include "calibration/theme_slider.h"      // ThemeSlider
#include "calibration/toggle_switch.h"     // ToggleSwitch
#include "calibration/wheel_focus.h"       // wheelOnlyWhenFocused
