#pragma once

#include <QObject>  // allowed

#include "shell/pipeline/pipeline.h"
