#pragma once

#include "outer/outer.h"  // allowed
