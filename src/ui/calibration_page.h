/*
 * Declares the onboarding page for the calibration step: a camera picker and its status pill, a
 * card listing one row per display with a placeholder for when none are shown, and an action row
 * with a calibrate-again button and a tip. The public getters hand out those widgets, and
 * displayRows() and showsNoDisplay() report what the display card shows.
 */
#pragma once

#include <QString>
#include <vector>

#include "ui/onboarding_page.h"

class QComboBox;
class QVBoxLayout;

namespace orvanti {

class Binding;
class Card;
class IconBadge;
class StatusPill;
class StyledButton;
class TextLabel;

// Step 3: the camera check, what the exercise asks, and each display's calibration.
class CalibrationPage : public OnboardingPage {
    Q_OBJECT

public:
    // The text of one display row (icon, name and pill), as displayRows() returns it.
    struct DisplayRowView {
        QString icon;
        QString name;
        QString pill;
    };

    CalibrationPage(const OnboardingContext& context, QWidget* parent = nullptr);
    QComboBox* cameraPicker() const { return picker_; }
    StatusPill* cameraPill() const { return pill_; }
    std::vector<DisplayRowView> displayRows() const;
    bool showsNoDisplay() const;
    StyledButton* calibrateAgain() const { return again_; }
    TextLabel* tip() const { return tip_; }
    QWidget* actionRow() const { return actions_; }

protected:
    void refresh() override;

private:
    void rebuildDisplays();
    void rebuildCameras();

    QComboBox* picker_;
    Binding* pickerBinding_;
    std::vector<platform::CameraDevice> shownCameras_;
    StatusPill* pill_;
    Card* displayCard_;
    QVBoxLayout* displayList_;
    struct DisplayRowWidgets {
        IconBadge* badge;
        TextLabel* name;
        StatusPill* pill;
    };
    std::vector<Display> shownDisplays_;
    std::vector<DisplayRowWidgets> displayRows_;
    bool displaysBuilt_ = false;
    QWidget* noDisplay_;
    QWidget* actions_;
    StyledButton* again_;
    TextLabel* tip_;
};

}  // namespace orvanti
