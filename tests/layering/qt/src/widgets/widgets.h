#pragma once

#include <QObject>  // allowed

#include "plain/plain.h"
