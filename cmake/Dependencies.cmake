# Every library comes from Debian's packages (scripts/deps installs them); nothing is downloaded.
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets DBus Svg Test)
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET
                  xcb xcb-ewmh xcb-randr xcb-xtest xcb-xinput xcb-keysyms xcb-icccm xcb-screensaver xcb-res
                  xcb-xfixes)
pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET atspi-2 gio-2.0)
pkg_check_modules(UDEV REQUIRED IMPORTED_TARGET libudev)
pkg_check_modules(V4L2 REQUIRED IMPORTED_TARGET libv4l2 libv4lconvert)
find_package(dlib REQUIRED)
find_package(OpenCV REQUIRED COMPONENTS core imgproc imgcodecs calib3d dnn)

if(ORVANTI_TESTS)
    find_package(GTest REQUIRED)
endif()
if(ORVANTI_BENCH)
    find_package(benchmark REQUIRED)
endif()
