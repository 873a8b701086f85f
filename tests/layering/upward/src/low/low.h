#pragma once

#include "high/high.h"  // reaches up: refused
