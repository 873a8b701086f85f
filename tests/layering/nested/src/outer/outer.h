#pragma once

#include "outer/inner/inner.h"  // a nested folder is a layer above: refused
