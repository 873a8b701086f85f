#pragma once

#include <functional>

namespace orvanti::platform {

// The four answers a system gives about this program's right to use a camera for video.
enum class CameraAuthorization { notDetermined, restricted, denied, authorized };

// The camera authorisation for video, and the request for it.
class CameraAccess {
public:
    virtual ~CameraAccess() = default;
    // The current answer, asked of the system each time.
    virtual CameraAuthorization authorizationStatus() const = 0;
    // Asks for access where the system can ask the user. The answer (granted or not) may arrive on
    // any thread, or before this call returns; callers hand their work to the main queue.
    virtual void requestAccess(std::function<void(bool granted)> answer) = 0;
};

}  // namespace orvanti::platform
