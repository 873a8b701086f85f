// What the core tells the user outside its windows: notifications, the permission prompts and
// the diagnostics file.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/app_delegate.h"
#include "platform/permission_help.h"
#include "platform/permissions.h"
#include "tracking/iris_tracker.h"
#include "tracking/tracking_log.h"

#ifndef ORVANTI_SUPPORT_EMAIL
#define ORVANTI_SUPPORT_EMAIL ""
#endif

namespace orvanti {

namespace {

using Kind = AppDelegate::Status::Kind;

// Interval handed to the main queue's repeating timer in startTrustPolling while it waits for
// accessibility trust.
constexpr double trustPollInterval = 1.5;

// x in fixed-point notation with n digits after the point.
std::string fixed(double x, int n) {
    // The precision comes from n through the nested braces, so fixed(0.12345, 3) gives "0.123".
    return fmt::format("{:.{}f}", x, n);
}

// x truncated toward zero, as a whole number.
std::string whole(double x) {
    // Infinity and NaN are printed with fmt's own text, because truncating them would not give a
    // whole number.
    if (!std::isfinite(x)) return fmt::format("{}", x);
    const double t = std::trunc(x);
    // A result of negative zero is replaced by 0.0, so whole(-0.4) prints "0" and not "-0", while
    // whole(-2.7) prints "-2".
    return fmt::format("{:.0f}", t == 0 ? 0.0 : t);
}

const char* boolText(bool b) {
    return b ? "true" : "false";
}

std::string orUnknown(const std::string& text) {
    // An empty version or build string shows as "?" in the report header.
    return text.empty() ? "?" : text;
}

void appendCalibration(std::vector<std::string>& lines, const ScreenCalibration& c,
                       const std::optional<TimedPose>& lastPose) {
    // Counts only the samples whose eyesOnly flag compares equal to true.
    const auto eyesOnly = std::count_if(c.calibrationSamples.begin(), c.calibrationSamples.end(),
                                        [](const GazeSample& s) { return s.eyesOnly == true; });
    const std::string signal = IrisTracker::signal();
    const std::string stored(c.storedEyeSignal());
    // One summary line per calibration: head offsets count as 0 when absent, eyesHelp prints "-"
    // when unset, and a stale note is added when the stored eye signal differs from the tracker's
    // current one.
    lines.push_back(fmt::format(
        "    reference face height={} center yaw={} pitch={} dots={} samples={} eyesOnly={} "
        "clicks={} offsets={} eyesHelp={} eyeSignal={}{}",
        fixed(c.referenceFaceHeight, 3), fixed(c.center.yaw, 1), fixed(c.center.pitch, 1),
        c.dots.size(), c.calibrationSamples.size(), eyesOnly, c.clickSamples.size(),
        c.headOffsets ? c.headOffsets->size() : 0, c.eyesHelp ? boolText(*c.eyesHelp) : "-", stored,
        stored == signal ? "" : " (stale, tracker uses " + signal + ")"));

    std::string dots;
    for (const auto& dot : c.dots) {
        if (!dots.empty()) dots += ' ';
        dots += fmt::format("({}, {})", fixed(dot.yaw, 1), fixed(dot.pitch, 1));
    }
    lines.push_back("    dots: " + dots);

    // The click-learned shift is only shown once a pose has been tracked, and it is computed from
    // that last pose, however old.
    if (lastPose) {
        const CalPoint shift = c.shift(lastPose->pose);
        lines.push_back(fmt::format("    click-learned shift now: yaw={} pitch={}",
                                    fixed(shift.yaw, 2), fixed(shift.pitch, 2)));
    }
    // The eyes self-check comes before the head one, and each line appears only when selfCheck
    // returns a result.
    for (const bool eyes : {true, false}) {
        if (const auto check = c.selfCheck(eyes)) {
            lines.push_back(fmt::format(
                "    self-check {}: held-out error={} spread={} (fractions of the screen)",
                eyes ? "eyes" : "head", fixed(check->heldOut, 3), fixed(check->spread, 3)));
        }
    }
}

}  // namespace

// Nothing is posted when authorization is refused; the identifier and category go to the
// notification centre unchanged.
void AppDelegate::postNotification(const std::string& identifier, const std::string& title,
                                   const std::string& body, const std::string& category) {
    // The answer may come on any thread: it uses only the copies and the service.
    auto& centre = services_.notifications;
    centre.requestAuthorization([&centre, identifier, title, body, category](bool granted) {
        if (granted) centre.add(identifier, title, body, category);
    });
}

void AppDelegate::notifyDrift(const Display& display) {
    // The identifier includes the display UUID, so each display gets its own drift notice; the
    // "drift" category makes a tap recalibrate all displays in didReceive.
    postNotification("drift-" + display.uuid, "Orvanti accuracy dropped",
                     "Focus often misses on " + display.name +
                         ". Did your screens or seat move? Recalibrate to fix it.",
                     "drift");
}

void AppDelegate::notifyNewDisplaysFound(const std::string& names) {
    // The identifier is built from the joined names, and the "newDisplay" category makes a tap
    // calibrate only the uncalibrated displays.
    postNotification(
        "new-" + names, "New display found",
        "Calibrate " + names + " to include it. Your other screens keep working meanwhile.",
        "newDisplay");
}

void AppDelegate::notifyNewCamera(const std::string& cameraName) {
    // Shares the "newDisplay" category, so answering it also opens calibration of the uncalibrated
    // displays.
    postNotification("camera-" + cameraName, "Switched to " + cameraName,
                     "Calibrate with this camera to keep switching. Your other cameras keep "
                     "their calibration.",
                     "newDisplay");
}

void AppDelegate::noticeSettingsMovedAside(const std::string& path) {
    auto& centre = services_.notifications;
    auto& main = services_.main;
    // The menu shows only the file name, while the notification body gives the full path.
    const std::string name = std::filesystem::path(path).filename().string();
    // The menu fallback touches settingsNotice_ and the menu, so it is posted to the main queue
    // from the authorization answer.
    auto inMenu = weakly([this, name] {
        settingsNotice_ = "Settings reset; old file kept as " + name;
        menuNeedsUpdate();
    });
    centre.requestAuthorization([&centre, &main, path, inMenu](bool granted) {
        if (granted) {
            centre.add(
                "settings-moved-aside", "Settings could not be read",
                "Orvanti started with its default settings. The old file is kept as " + path + ".",
                "");
        } else {
            // With notifications refused, the reset is reported in the menu instead.
            main.post(inMenu);
        }
    });
}

void AppDelegate::notifyEyeTrackingOnce(const Status& current) {
    // The notice is considered only while tracking, only for a signal other than "vision", and
    // only until it has been shown once.
    if (!current.is(Kind::tracking)) return;
    const std::string signal = IrisTracker::signal();
    if (signal == "vision") return;
    if (settings_.eyeTrackingNoticeShown()) return;
    const auto calibrations = connectedCalibration();
    // The notice is needed only when some connected calibration was stored with a different eye
    // signal than the tracker now uses.
    if (std::all_of(calibrations.begin(), calibrations.end(),
                    [&](const auto& entry) { return entry.second.storedEyeSignal() == signal; })) {
        return;  // also with none at all
    }
    // Decided on before asking: offered once per user, even when notifications are refused.
    settings_.eyeTrackingNoticeShown.set(true);
    postNotification("eye-tracking", "Orvanti now follows your eyes",
                     "Recalibrate once to turn on eye tracking — about 30 seconds per "
                     "screen. Until then, switching works as before.",
                     "drift");
}

// The work is posted rather than run here; any other category, including the empty one of the
// settings notice, does nothing.
void AppDelegate::didReceive(const platform::NotificationResponse& response) {
    // Tapping the notification and choosing its action do the same.
    if (response.categoryIdentifier == "drift") {
        post([this] { windows_.calibrate(displays_); });
    } else if (response.categoryIdentifier == "newDisplay") {
        post([this] { windows_.calibrate(uncalibratedDisplays()); });
    }
}

void AppDelegate::requestAccessibility() {
    // Already trusted: only the status is refreshed, with no help shown and no polling.
    if (services_.accessibilityTrust.isTrusted()) {
        refresh();
        return;
    }
    // There is no system prompt to show: the first request and every later one explain what to
    // do instead.
    if (!settings_.accessibilityPrompted()) {
        // The flag is set once, but the help below is shown on every call.
        settings_.accessibilityPrompted.set(true);
    }
    platform::PermissionHelp(services_.alerts).showAccessibility();
    startTrustPolling();
}

void AppDelegate::startTrustPolling() {
    // Repeated requests share one timer instead of stacking several.
    if (trustTimer_.active()) return;
    trustTimer_ = services_.main.every(trustPollInterval, [this] {
        // Each tick does nothing until trust is granted; then it resets Permissions, stops its own
        // timer and refreshes the status.
        if (!services_.accessibilityTrust.isTrusted()) return;
        platform::Permissions::reset();
        trustTimer_.cancel();
        refresh();
    });
}

void AppDelegate::openCameraSettings() {
    platform::PermissionHelp(services_.alerts).showCamera();
}

std::string AppDelegate::diagnosticsPanelMessage(const std::string& supportEmail) {
    // With no support address the panel asks for the file to be attached to a report instead of
    // emailed.
    if (supportEmail.empty()) {
        return "Attach this file to your report. It holds numbers only, no camera images.";
    }
    return "Email this file to " + supportEmail + ". It holds numbers only, no camera images.";
}

void AppDelegate::saveDiagnostics() {
    // The app is activated before the save panel is opened.
    services_.workspace.activateSelf();
    services_.fileSaver.choose(
        {"Orvanti diagnostics.txt", diagnosticsPanelMessage(ORVANTI_SUPPORT_EMAIL)},
        weakly([this](const std::optional<std::string>& path) {
            // A cancelled panel or an empty path saves nothing.
            if (!path || path->empty()) return;
            // A failed write is shown by the saver, titled as given.
            if (services_.fileSaver.write(*path, diagnosticsReport(),
                                          "Couldn't save diagnostics")) {
                // The file is revealed only after the write succeeded.
                services_.fileSaver.reveal(*path);
            }
        }));
}

std::string AppDelegate::diagnosticsReport() const {
    // The report is built as lines: header, camera, settings, a blank line, each display with its
    // calibration, a blank line, then the recent tracking log, each line ending in a newline.
    std::vector<std::string> lines;
    const auto& info = services_.appInfo;
    lines.push_back("Orvanti " + orUnknown(info.version()) + " (" + orUnknown(info.build()) + ")");
    lines.push_back(info.operatingSystem());
    lines.push_back("Status: " + statusText(status()));

    const std::string& cameraID = settings_.cameraID();
    // An empty stored camera ID is passed as no ID at all.
    const auto camera = HeadTracker::device(
        services_.cameras, cameraID.empty() ? std::nullopt : std::optional<std::string>(cameraID));
    lines.push_back(camera ? "Camera: " + camera->name + " [" + camera->modelID + "]"
                           : std::string("Camera: none"));

    lines.push_back(fmt::format(
        "Settings: dwell={}ms switchPoint={} pauseWhileTyping={} typingGrace={}s "
        "focusWithinScreen={} learnFromClicks={}",
        whole(settings_.dwellMs()), fixed(settings_.switchPoint(), 2),
        boolText(settings_.pauseWhileTyping()), fixed(settings_.typingGraceSeconds(), 1),
        boolText(settings_.focusWithinScreen()), boolText(settings_.learnFromClicks())));
    lines.emplace_back();

    lines.emplace_back("Displays (global points, y down):");
    const auto& calibrations = settings_.calibration();
    for (const auto& display : displays_) {
        const Rect& b = display.bounds;
        // Display bounds are truncated toward zero before printing.
        lines.push_back(fmt::format("- {} {} x={} y={} w={} h={}", display.name, display.uuid,
                                    whole(b.minX()), whole(b.minY()), whole(b.width()),
                                    whole(b.height())));
        const auto it = calibrations.find(display.uuid);
        if (it == calibrations.end()) {
            // A display without a stored calibration gets this single line and no calibration
            // details.
            lines.emplace_back("    not calibrated");
            continue;
        }
        appendCalibration(lines, it->second, pipeline_.lastPose());
    }
    lines.emplace_back();

    lines.emplace_back("Tracking log (seconds since launch):");
    // The recent log lines are moved into the report rather than copied.
    for (auto& line : TrackingLog::recent()) lines.push_back(std::move(line));

    std::string report;
    for (const auto& line : lines) {
        report += line;
        report += '\n';
    }
    return report;
}

}  // namespace orvanti
