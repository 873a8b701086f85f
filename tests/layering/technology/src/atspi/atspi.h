#pragma once

#include "x11/x11.h"  // a technology built on another: allowed
