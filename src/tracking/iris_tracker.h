#pragma once

#include <string>

namespace orvanti {

// The eye-landmark reader. Its full interface arrives with the reader itself; the signal name is
// needed early by the calibration records.
class IrisTracker {
public:
    // "iris2" when the eye-landmark network is installed, "vision" otherwise.
    static std::string signal();
    // Set once at start-up by whoever looks for the model file.
    static void setModelAvailable(bool available);
};

}  // namespace orvanti
