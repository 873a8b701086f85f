/*
 * Declares the permissions step page, which exposes its two permission cards and whether the
 * all-set line or the hint is showing. It overrides refresh() and finishAnimations() from the page
 * base.
 */
#pragma once

#include "ui/onboarding_page.h"

namespace orvanti {

class PermissionRow;

// Step 2: the camera and accessibility permissions, each with its button.
class PermissionsPage : public OnboardingPage {
    Q_OBJECT

public:
    PermissionsPage(const OnboardingContext& context, QWidget* parent = nullptr);
    PermissionRow* cameraRow() const { return camera_; }
    PermissionRow* accessibilityRow() const { return accessibility_; }
    bool showsAllSet() const;
    bool showsHint() const;
    void finishAnimations() override;

protected:
    void refresh() override;

private:
    PermissionRow* camera_;
    PermissionRow* accessibility_;
    QWidget* allSet_;
    QWidget* hint_;
};

}  // namespace orvanti
