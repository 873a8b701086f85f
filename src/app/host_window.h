#pragma once

#include <QWidget>
#include <memory>

class QScreen;

namespace orvanti {

// A window's content as its builder hands it over: the view, and what the view refers to that
// has to outlive it (its model, its interface state). The window deletes the view first.
struct WindowContent {
    std::unique_ptr<QWidget> view;
    std::shared_ptr<void> keep;
};

// A top-level window of the program around one content view, in the light theme whatever the
// desktop's theme. Closing it only hides it; its owner decides when it goes.
class HostWindow : public QWidget {
    Q_OBJECT

public:
    HostWindow(WindowContent content, Qt::WindowFlags flags);
    ~HostWindow() override;

    QWidget& content() const { return *content_; }

    // Places the window, at its present size, in the middle of the screen's area free of panels;
    // leaves it where it is without a screen.
    void centerOn(QScreen* screen);

private:
    QWidget* content_;
    std::shared_ptr<void> keep_;
};

}  // namespace orvanti
