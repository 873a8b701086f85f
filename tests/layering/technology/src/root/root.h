#pragma once

#include "app/app.h"      // allowed
#include "atspi/atspi.h"  // allowed: the root chooses the technologies
#include "x11/x11.h"      // allowed
