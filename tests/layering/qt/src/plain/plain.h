#pragma once

#include <QObject>  // refused: this layer stays free of Qt
