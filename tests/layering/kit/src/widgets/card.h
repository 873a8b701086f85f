#pragma once

#include <QWidget>  // allowed: the kit is a Qt layer

#include "calibration/calibration_view.h"  // the exercise is above the kit: refused
#include "state/settings.h"                // allowed
