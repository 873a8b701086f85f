#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "calibration/calibration_model.h"

class QScreen;

namespace orvanti {

class CalibrationView;

// The borderless window a calibration run covers one screen with. It stays above other windows
// and on every desktop (the window manager does not manage it), and takes the keyboard while it
// is shown, so that Return, Space and Escape reach it whatever had focus before. Every key press
// goes to onKey as a stored key code (Return 36, Space 49, Escape 53); with no onKey, or for a key
// without a code (a modifier alone), the press is swallowed.
class OverlayWindow : public QWidget {
    Q_OBJECT

public:
    explicit OverlayWindow(CalibrationModel& model, QWidget* parent = nullptr);
    ~OverlayWindow() override;

    void setOnKey(std::function<void(std::uint16_t keyCode)> onKey);

    // Covers the screen, shows the window above everything and takes the keyboard.
    void showOn(QScreen& screen);
    // Gives the keyboard back and hides the window.
    void dismiss();

    CalibrationView& view() { return *view_; }
    // True while a key press is being handed out: the window must not be deleted before the
    // handler returns.
    bool handlingKey() const { return handlingKey_; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CalibrationView* view_;
    std::function<void(std::uint16_t)> onKey_;
    bool handlingKey_ = false;
};

}  // namespace orvanti
