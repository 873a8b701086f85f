#pragma once

#include "low/low.h"  // reaches down: allowed
