#pragma once

#include "core/core.h"  // allowed
#include "x11/x11.h"    // refused, though listed among the layers app uses
