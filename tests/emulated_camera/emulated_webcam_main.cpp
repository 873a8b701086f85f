// An emulated USB webcam for scripts (tests/emulated_camera): plugs one camera into a test bed of
// its own and films a picture with sensor noise, a new frame at the rate the program chose. With a
// program given, it runs that program so that it sees the camera, and ends with it; without, it
// prints the environment a program needs to see the camera (one line: UMOCKDEV_DIR=…
// LD_PRELOAD=…) and serves until SIGTERM or SIGINT. Either way it ends by writing the frames the
// camera delivered to stderr. The encoding happens here, not in the program under test.
//   emulated-webcam [--camera mjpeg|yuyv] [--picture FILE] [--noise SIGMA] [-- PROGRAM [ARGS…]]
//   emulated-webcam [--camera mjpeg|yuyv] --id      prints the id the program gives the camera
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "emulated_camera/emulated_webcams.h"

namespace {

using namespace orvanti;

int signalPipe[2] = {-1, -1};

int usage() {
    std::fputs(
        "usage: emulated-webcam [--camera mjpeg|yuyv] [--picture FILE] [--noise SIGMA] "
        "[-- PROGRAM [ARGS...]]\n"
        "       emulated-webcam [--camera mjpeg|yuyv] --id\n",
        stderr);
    return 2;
}

platform::ImageBuffer toBuffer(const cv::Mat& rgb) {
    platform::ImageBuffer out;
    out.width = rgb.cols;
    out.height = rgb.rows;
    out.stride = static_cast<std::size_t>(rgb.cols) * 3;
    out.pixels.resize(out.stride * static_cast<std::size_t>(rgb.rows));
    for (int y = 0; y < rgb.rows; ++y) {
        std::memcpy(out.pixels.data() + static_cast<std::size_t>(y) * out.stride, rgb.ptr(y),
                    out.stride);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // umockdev builds its test bed through its own preload library.
    emulated::EmulatedWebcams::runPreloaded(argc, argv);
    std::string camera = "mjpeg";
    std::string picturePath;
    double noise = 3;
    bool printId = false;
    std::vector<char*> program;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            program.assign(argv + i + 1, argv + argc);
            break;
        }
        if (arg == "--id") {
            printId = true;
        } else if (arg == "--camera" && i + 1 < argc) {
            camera = argv[++i];
        } else if (arg == "--picture" && i + 1 < argc) {
            picturePath = argv[++i];
        } else if (arg == "--noise" && i + 1 < argc) {
            noise = std::atof(argv[++i]);
        } else {
            return usage();
        }
    }
    if (camera != "mjpeg" && camera != "yuyv") return usage();
    const auto spec =
        camera == "mjpeg" ? emulated::WebcamSpec::mjpegOnly() : emulated::WebcamSpec::yuyv();
    if (printId) {
        std::puts(spec.byIdName().c_str());
        return 0;
    }

    cv::Mat picture(480, 640, CV_8UC3, cv::Scalar(128, 128, 128));
    if (!picturePath.empty()) {
        const cv::Mat bgr = cv::imread(picturePath, cv::IMREAD_COLOR);
        if (bgr.empty()) {
            std::fprintf(stderr, "emulated-webcam: cannot read %s\n", picturePath.c_str());
            return 1;
        }
        cv::cvtColor(bgr, picture, cv::COLOR_BGR2RGB);
    }

    // Signals land in a pipe that the loop below reads between frames: whichever thread takes one
    // (libraries start threads of their own, some before main), the loop hears of it.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    struct sigaction action {};
    action.sa_handler = [](int signal) {
        const auto byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
    };
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : {SIGTERM, SIGINT, SIGCHLD}) sigaction(s, &action, nullptr);

    emulated::EmulatedWebcams webcams;
    auto& webcam = webcams.plug(spec);
    const auto environment = webcams.programEnvironment();

    pid_t child = -1;
    if (program.empty()) {
        std::string line;
        for (const auto& variable : environment) line += (line.empty() ? "" : " ") + variable;
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    } else {
        program.push_back(nullptr);
        child = fork();
        if (child == 0) {
            for (const int s : {SIGTERM, SIGINT, SIGCHLD}) std::signal(s, SIG_DFL);
            for (const auto& variable : environment) putenv(strdup(variable.c_str()));
            execvp(program[0], program.data());
            std::fprintf(stderr, "emulated-webcam: cannot run %s: %s\n", program[0],
                         std::strerror(errno));
            _exit(127);
        }
    }

    cv::RNG rng(1);
    cv::Mat noisy, grain(picture.size(), CV_16SC3);
    int code = 0;
    for (;;) {
        picture.convertTo(noisy, CV_16SC3);
        rng.fill(grain, cv::RNG::NORMAL, 0, noise);
        noisy += grain;
        noisy.convertTo(noisy, CV_8UC3);
        webcam.show(toBuffer(noisy));

        const auto [numerator, denominator] = webcam.interval();
        const double seconds =
            denominator ? std::clamp(static_cast<double>(numerator) / denominator, 0.005, 1.0)
                        : 1.0 / 15;
        pollfd signalled{signalPipe[0], POLLIN, 0};
        if (::poll(&signalled, 1, static_cast<int>(seconds * 1000)) <= 0) continue;  // next frame
        bool done = false;
        unsigned char signal = 0;
        while (::read(signalPipe[0], &signal, 1) == 1) {
            if (signal == SIGCHLD) {
                int status = 0;
                if (child > 0 && waitpid(child, &status, WNOHANG) == child) {
                    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                    done = true;
                }
            } else if (child > 0) {
                kill(child, signal);  // the program ends in its own way; SIGCHLD follows
            } else {
                done = true;
            }
        }
        if (done) break;
    }
    std::fprintf(stderr, "emulated-webcam: %llu frames delivered\n",
                 static_cast<unsigned long long>(webcam.framesDelivered()));
    return code;
}
