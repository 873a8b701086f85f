#include "tracking/iris_tracker.h"

#include <atomic>

namespace orvanti {

namespace {
std::atomic<bool> modelAvailable{false};
}

std::string IrisTracker::signal() {
    return modelAvailable ? "iris2" : "vision";
}

void IrisTracker::setModelAvailable(bool available) {
    modelAvailable = available;
}

}  // namespace orvanti
