#pragma once

#include <QObject>  // refused: a folder nested in a Qt layer is a layer of its own, free of Qt
