#pragma once

#include <QWidget>

#include "state/settings.h"
#include "widgets/card.h"  // the exercise draws with the kit: allowed
