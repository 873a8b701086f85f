#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "platform/linux/camera/v4l2_camera_access.h"
#include "scratch.h"

namespace orvanti {
namespace {

using platform::CameraAuthorization;

TEST(V4l2CameraAccessTest, DeniedOnlyWhenPermissionIsRefused) {
    testing::TempDir devices;
    v4l2::V4l2CameraAccess access(devices.path());
    // No camera at all is no refusal: never "not determined", which would ask for access forever.
    EXPECT_EQ(access.authorizationStatus(), CameraAuthorization::authorized);

    // A node that opens but is no capture device, beside other nodes.
    std::ofstream(devices.path() / "video0") << "";
    std::ofstream(devices.path() / "null") << "";
    EXPECT_EQ(access.authorizationStatus(), CameraAuthorization::authorized);
    std::optional<bool> granted;
    access.requestAccess([&](bool answer) { granted = answer; });
    EXPECT_EQ(granted, true);

    // Refused for lack of permission. Permissions do not bind root, so root asks as nobody.
    ::chmod(devices.path().c_str(), 0755);
    ::chmod((devices.path() / "video0").c_str(), 0);
    auto deniedAndRefused = [&] {
        bool refused = true;
        access.requestAccess([&](bool answer) { refused = !answer; });
        return access.authorizationStatus() == CameraAuthorization::denied && refused;
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(deniedAndRefused());
        return;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool dropped =
            ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
        std::_Exit(dropped && deniedAndRefused() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace orvanti
