// The main of test programs that use emulated webcams: they run with its preload library.
#include <gtest/gtest.h>

#include "emulated_camera/emulated_webcams.h"

int main(int argc, char** argv) {
    orvanti::emulated::EmulatedWebcams::runPreloaded(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
