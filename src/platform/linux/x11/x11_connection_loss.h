#pragma once

#include <functional>
#include <memory>

namespace orvanti::x11 {

// Qt's X11 platform ends the process with exit(1) as soon as its own connection to the X server
// breaks: from inside the event loop, right after its warning. main() never gets back from the
// loop to its orderly stop, and exit() tears the static objects down while the program's other
// threads still use them (the camera's queue, in the middle of a frame). An X11ConnectionLoss
// runs that stop first: Qt's messages go out as before, and the first one on the main thread
// once Qt's connection has broken runs `stop`, after which Qt goes on to end the process.
// One at a time, made on the main thread after the QGuiApplication; destroying it puts the
// earlier message handler back. Does nothing on another platform than xcb.
class X11ConnectionLoss {
public:
    explicit X11ConnectionLoss(std::function<void()> stop);
    ~X11ConnectionLoss();
    X11ConnectionLoss(const X11ConnectionLoss&) = delete;
    X11ConnectionLoss& operator=(const X11ConnectionLoss&) = delete;

    struct Watch;

private:
    std::unique_ptr<Watch> watch_;
};

}  // namespace orvanti::x11
