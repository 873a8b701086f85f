/*
 * Builds the onboarding page for calibrating displays. It holds a camera card with a picker bound
 * to the cameraID setting and a status pill, three expectation steps, and a card with one row per
 * display. Below them are a no-display warning and an action row with Calibrate Again and a tip.
 * The constructor lays out the fixed widgets once and registers through watch the model, state and
 * settings values the page shows. refresh rebuilds the picker and the display rows only when their
 * lists change, then sets texts, kinds, colours and visibility from the current values;
 * displayRows and showsNoDisplay report what is on screen.
 */
#include "ui/calibration_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/onboarding_rows.h"
#include "widgets/binding.h"
#include "widgets/card.h"
#include "widgets/divider.h"
#include "widgets/icon_badge.h"
#include "widgets/layouts.h"
#include "widgets/status_pill.h"
#include "widgets/strings.h"
#include "widgets/styled_button.h"
#include "widgets/text_label.h"
#include "widgets/theme.h"
#include "widgets/wheel_focus.h"

namespace orvanti {

namespace {

using platform::CameraAuthorization;

}  // namespace

CalibrationPage::CalibrationPage(const OnboardingContext& context, QWidget* parent)
    : OnboardingPage(Step::calibration, context, 22, parent) {
    add(header(QStringLiteral("Teach Orvanti your screens"),
               QStringLiteral("A short exercise so Orvanti knows where each screen is from where "
                              "you sit.")));

    // The camera check.
    auto* check = pageCard();
    auto* checkRow = rowLayout(check, 14, {14, 10, 14, 10});
    checkRow->addWidget(
        new IconBadge(QStringLiteral("camera"), 36, Theme::inkSecondary, Theme::surfaceMuted), 0,
        Qt::AlignVCenter);
    picker_ = new QComboBox;
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    picker_->setFont(themeFont(TextStyle::body));
    picker_->setCursor(Qt::PointingHandCursor);
    wheelOnlyWhenFocused(*picker_);
    checkRow->addWidget(picker_, 0, Qt::AlignVCenter);
    checkRow->addStretch(1);
    pill_ = new StatusPill(QString(), StatusPill::Kind::neutral);
    checkRow->addWidget(pill_, 0, Qt::AlignVCenter);
    add(check);
    // rebuildCameras refills the picker through this binding.
    pickerBinding_ = bindCurrentData(context_.settings.cameraID, picker_);

    // What to expect.
    auto* expect = new QWidget;
    auto* expectRow = rowLayout(expect, 12);
    expectRow->addWidget(new ExpectStep(1, QStringLiteral("The screen turns light and a dot "
                                                          "appears.")),
                         1, Qt::AlignVCenter);
    expectRow->addWidget(new ExpectStep(2, QStringLiteral("Press Space, follow the dot, then a "
                                                          "few dots with your eyes only.")),
                         1, Qt::AlignVCenter);
    expectRow->addWidget(new ExpectStep(3, QStringLiteral("Repeat on each screen — about 30 s "
                                                          "each.")),
                         1, Qt::AlignVCenter);
    add(expect);

    // The displays.
    displayCard_ = pageCard();
    displayList_ = columnLayout(displayCard_, 0);
    add(displayCard_);

    noDisplay_ = symbolLabel(QStringLiteral("exclamationmark.triangle.fill"),
                             QStringLiteral("No display detected. You can calibrate later from "
                                            "the system tray."),
                             themeFont(TextStyle::body), Theme::warning);
    add(noDisplay_, 0, Qt::AlignLeft);

    actions_ = new QWidget;
    auto* actionRow = rowLayout(actions_, 16);
    again_ = new StyledButton(QStringLiteral("Calibrate Again"), ButtonStyle::secondary, true);
    const auto& actions = context_.actions;
    // The lambda holds a reference to the context's actions and reads calibrate at click time; an
    // unset calibrate does nothing.
    QObject::connect(again_, &QPushButton::clicked, this, [&actions] {
        if (actions.calibrate) actions.calibrate();
    });
    actionRow->addWidget(again_, 0, Qt::AlignVCenter);
    tip_ = text(QString(), themeFont(TextStyle::callout), Theme::inkSecondary);
    actionRow->addWidget(tip_, 1, Qt::AlignVCenter);
    add(actions_);

    watch(context_.model.camera);
    watch(context_.model.cameras);
    watch(context_.model.faceDetected);
    watch(context_.state.displays);
    watch(context_.state.cameraError);
    watch(context_.settings.calibration);
}

void CalibrationPage::rebuildCameras() {
    const auto& cameras = context_.model.cameras();
    // The count test forces the first fill even when the camera list starts equal to the empty
    // shownCameras_.
    if (cameras == shownCameras_ && picker_->count() > 0) return;
    shownCameras_ = cameras;
    // Repopulated with its signals blocked: the stored choice is shown again, never rewritten.
    pickerBinding_->rebuild([this] {
        picker_->clear();
        // The Automatic item's data is an empty string; every other item carries its camera's
        // uniqueID.
        picker_->addItem(QStringLiteral("Automatic"), QString());
        for (const auto& camera : shownCameras_) {
            picker_->addItem(qs(camera.name), qs(camera.uniqueID));
        }
    });
}

void CalibrationPage::rebuildDisplays() {
    const auto& displays = context_.state.displays();
    // displaysBuilt_ forces the first build even for an empty list, so the card's visibility is
    // set from the start.
    if (displaysBuilt_ && displays == shownDisplays_) return;
    displaysBuilt_ = true;
    shownDisplays_ = displays;
    // takeAt(0) gives null once the layout is empty; each taken item's widget, a divider or a row,
    // is deleted with it.
    while (auto* item = displayList_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Rebuilt in the order of shownDisplays_, which refresh relies on when it indexes the pills.
    displayRows_.clear();
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const auto& display = displays[i];
        if (i > 0) displayList_->addWidget(new Divider(64));
        auto* line = new QWidget;
        auto* row = rowLayout(line, 14, {14, 10, 14, 10});
        // 1920 by 1080 has a ratio of 1.78 and gets the display icon; 1440 by 900 has 1.6 and gets
        // the laptop icon.
        const bool wide = display.bounds.width() > 1.7 * display.bounds.height();
        auto* badge =
            new IconBadge(wide ? QStringLiteral("display") : QStringLiteral("laptopcomputer"), 36,
                          Theme::inkSecondary, Theme::surfaceMuted);
        row->addWidget(badge, 0, Qt::AlignVCenter);
        auto* name = text(qs(display.name), themeFont(TextStyle::headline), Theme::ink);
        row->addWidget(name, 0, Qt::AlignVCenter);
        row->addStretch(1);
        auto* pill = new StatusPill(QString(), StatusPill::Kind::neutral);
        row->addWidget(pill, 0, Qt::AlignVCenter);
        displayRows_.push_back({badge, name, pill});
        displayList_->addWidget(line);
    }
    displayCard_->setVisible(!displays.empty());
}

void CalibrationPage::refresh() {
    rebuildCameras();
    rebuildDisplays();

    const auto flow = context_.flow();
    const auto& model = context_.model;
    const bool allowed = model.camera() == CameraAuthorization::authorized;
    // Checked in priority order: permission first, then a camera error, then face detection.
    if (!allowed) {
        pill_->setText(QStringLiteral("Camera not allowed"));
        pill_->setKind(StatusPill::Kind::attention);
    } else if (context_.state.cameraError()) {
        pill_->setText(QStringLiteral("Camera not working — try another"));
        pill_->setKind(StatusPill::Kind::attention);
    } else if (model.faceDetected()) {
        pill_->setText(QStringLiteral("Face detected"));
        pill_->setKind(StatusPill::Kind::good);
    } else {
        pill_->setText(QStringLiteral("Looking for your face…"));
        pill_->setKind(StatusPill::Kind::neutral);
    }

    const auto& calibration = context_.settings.calibration();
    // Both vectors are filled from the same list by rebuildDisplays, so they have equal length.
    for (std::size_t i = 0; i < shownDisplays_.size(); ++i) {
        const bool calibrated = calibration.contains(shownDisplays_[i].uuid);
        auto* pill = displayRows_[i].pill;
        pill->setText(calibrated ? QStringLiteral("Calibrated") : QStringLiteral("Not calibrated"));
        pill->setKind(calibrated ? StatusPill::Kind::good : StatusPill::Kind::neutral);
    }

    const bool any = !shownDisplays_.empty();
    // Without any display the warning replaces the action row.
    noDisplay_->setVisible(!any);
    actions_->setVisible(any);
    const bool ready = flow.cameraReady();
    // The actions stay visible but disabled until the flow reports the camera ready.
    actions_->setEnabled(ready);
    again_->setVisible(flow.isCalibrated());
    // Permission comes first because without it readiness cannot be reached.
    if (!allowed) {
        tip_->setText(QStringLiteral("Allow the camera first (previous step)."));
    } else if (ready) {
        tip_->setText(QStringLiteral("Tip: sit the way you usually work."));
    } else {
        tip_->setText(
            QStringLiteral("Waiting for the camera to see your face — pick another "
                           "camera above if it doesn't."));
    }
    tip_->setColor(ready ? Theme::inkSecondary : Theme::warning);
}

std::vector<CalibrationPage::DisplayRowView> CalibrationPage::displayRows() const {
    std::vector<DisplayRowView> rows;
    for (const auto& row : displayRows_) {
        rows.push_back({row.badge->icon(), row.name->text(), row.pill->text()});
    }
    return rows;
}

bool CalibrationPage::showsNoDisplay() const {
    // isHidden reads the widget's own flag, so the answer holds even while the page itself is not
    // shown.
    return !noDisplay_->isHidden();
}

}  // namespace orvanti
