#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app_fixture.h"

namespace orvanti {
namespace {

using testing::AppFixture;

// A pose facing straight at the given head direction, at the calibrations' reference distance.
Pose facing(double yaw) {
    Pose p;
    p.yaw = yaw;
    p.faceHeight = ScreenCalibration::defaultReferenceFaceHeight;
    p.faceX = 0.5;
    p.faceY = 0.5;
    return p;
}

class ClickTest : public AppFixture {
protected:
    ClickTest() {
        sim.notifications.setAutoAnswer(true);
        withOverlays();
    }

    // A calibration around the head direction whose gaze estimate is always `estimate` (none:
    // it cannot estimate at all).
    static ScreenCalibration estimating(double yaw, std::optional<Point> estimate) {
        ScreenCalibration c = calibrationAt(yaw);
        if (estimate) {
            c.head = GazeModel{std::vector<double>(5, 0.0),
                               {estimate->x, 0, 0, 0, 0, 0},
                               {estimate->y, 0, 0, 0, 0, 0}};
        }
        return c;
    }

    // The active camera's calibrations, as an earlier run left them. Before launch() only.
    void store(const CalibrationTable& table) {
        settings().setActiveCamera("cam-1");
        settings().calibration = table;
        Settings::configure(sim.defaults, sim.loginItems);
    }

    // The face seen along `pose` in a tracked frame `age` seconds ago.
    void seen(const Pose& pose, double age) {
        app().pipeline().handle(pose);
        run(age);
    }
    void click(Point at) {
        sim.systemEvents.fireLeftMouseDown(at);
        run();
    }
    // The user clicks at `at`, the face last seen `age` seconds ago along `pose`.
    void clickAt(Point at, const Pose& pose = facing(0), double age = 0.1) {
        seen(pose, age);
        click(at);
    }
    // The point at (u, v) of the named display, in global coordinates.
    Point on(const std::string& uuid, double u, double v) {
        for (const auto& d : app().displays()) {
            if (d.uuid == uuid) {
                return {d.bounds.minX() + u * d.bounds.width(),
                        d.bounds.minY() + v * d.bounds.height()};
            }
        }
        ADD_FAILURE() << "no display " << uuid;
        return {};
    }

    std::vector<bool> outcomes(const std::string& uuid) {
        auto it = app().drift().outcomes.find(uuid);
        return it == app().drift().outcomes.end() ? std::vector<bool>{} : it->second;
    }
    const ScreenCalibration& stored(const std::string& uuid) {
        return settings().calibration().at(uuid);
    }
    std::size_t offsets(const std::string& uuid) {
        return stored(uuid).headOffsets ? stored(uuid).headOffsets->size() : 0;
    }
    std::size_t drifts() {
        std::size_t n = 0;
        for (const auto& posted : sim.notifications.added()) n += posted.category == "drift";
        return n;
    }
};

TEST_F(ClickTest, ClicksThatCannotTellWhereTheUserLookedAreIgnored) {
    // LEFT estimates its centre; RIGHT has no calibration (window focus keeps tracking on).
    store({{"uuid-left", estimating(0, Point{0.5, 0.5})}});
    launch();
    ASSERT_EQ(statusKind(), Kind::tracking);
    struct Case {
        const char* name;
        std::function<void()> before;
        std::function<void()> after;
        Point at;
        double poseAge = 0.1;
    };
    const Point centre{960, 540};
    const std::vector<Case> cases = {
        {"paused", [&] { settings().enabled = false; }, [&] { settings().enabled = true; }, centre},
        {"calibrating", [&] { app().windows().startCalibration(); },
         [&] { app().windows().calibration()->finish(std::nullopt); }, centre},
        {"face last seen 0.25 s ago", [] {}, [] {}, centre, 0.25},
        {"uncalibrated display", [] {}, [] {}, Point{2880, 540}},
        {"outside every display", [] {}, [] {}, Point{-50, 540}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen(facing(0), c.poseAge);
        c.before();
        run();
        click(c.at);
        c.after();
        run();
        EXPECT_TRUE(app().drift().outcomes.empty());
        EXPECT_EQ(offsets("uuid-left"), 0u) << "learned from the click";
    }

    // The same click on the calibrated display, fresh: weighed and learned from.
    clickAt(centre, facing(0), 0.2);
    EXPECT_EQ(outcomes("uuid-left"), std::vector<bool>{false});
    EXPECT_EQ(offsets("uuid-left"), 1u);
}

TEST_F(ClickTest, WithoutALocationTheClickCountsAtThePointer) {
    store({{"uuid-left", estimating(0, Point{0.5, 0.5})}});
    launch();
    sim.desktop.setPointer({960, 540});
    app().pipeline().handle(facing(0));
    sim.systemEvents.fireLeftMouseDown(std::nullopt);
    EXPECT_EQ(outcomes("uuid-left"), std::vector<bool>{false});
}

TEST_F(ClickTest, TheHeadFacingTheOtherCalibratedDisplayIsAMissWithoutAnyEstimate) {
    // LEFT's dots lie around yaw 0, RIGHT's around yaw 20; LEFT cannot estimate.
    store({{"uuid-left", estimating(0, std::nullopt)},
           {"uuid-right", estimating(20, Point{0.5, 0.5})}});
    launch();
    clickAt(on("uuid-left", 0.5, 0.5), facing(20));
    EXPECT_EQ(outcomes("uuid-left"), std::vector<bool>{true});
    // Facing LEFT itself, the missing estimate leaves nothing to record.
    clickAt(on("uuid-left", 0.5, 0.5), facing(0));
    EXPECT_EQ(outcomes("uuid-left"), std::vector<bool>{true});
}

TEST_F(ClickTest, WithOneCalibratedDisplayTheDistanceAloneDecides) {
    // Facing far off LEFT's dots, yet only the distance of the estimate counts.
    store({{"uuid-left", estimating(0, Point{0, 0.5})}});
    launch();
    settings().learnFromClicks = false;  // a learned click would refit the fixed estimate away
    struct Case {
        double x;
        bool miss;
    };
    for (const Case& c : {Case{672, false} /* exactly 0.35 */, Case{673, true}, Case{0, false}}) {
        SCOPED_TRACE(c.x);
        app().drift().outcomes.clear();
        clickAt({c.x, 540}, facing(40));
        EXPECT_EQ(outcomes("uuid-left"), std::vector<bool>{c.miss});
    }
}

TEST_F(ClickTest, ClickSamplesOnlyFromCloseClicksOnTheDisplayInUse) {
    struct Case {
        const char* name;
        double x;  // on LEFT, whose estimate is its left edge at mid height
        std::string current;
        bool learn;
        std::size_t samples;
        std::size_t headOffsets;
    };
    const std::vector<Case> cases = {
        {"on the estimate", 0, "uuid-left", true, 1, 1},
        {"exactly 0.45 away", 864, "uuid-left", true, 1, 1},
        {"0.6 away", 1152, "uuid-left", true, 0, 1},
        {"on a display not in use", 0, "uuid-right", true, 0, 1},
        {"learning off", 0, "uuid-left", false, 0, 0},
    };
    store({{"uuid-left", estimating(0, Point{0, 0.5})}, {"uuid-right", estimating(20, {})}});
    launch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings().calibration = {{"uuid-left", estimating(0, Point{0, 0.5})},
                                  {"uuid-right", estimating(20, {})}};
        settings().learnFromClicks = c.learn;
        app().pipeline().restart(c.current);
        app().drift().outcomes.clear();
        clickAt({c.x, 540});
        EXPECT_EQ(stored("uuid-left").clickSamples.size(), c.samples);
        EXPECT_EQ(offsets("uuid-left"), c.headOffsets);
        EXPECT_EQ(outcomes("uuid-left").size(), 1u) << "the drift check runs regardless";
    }
    // A learned sample is the pose as measured at the click's place on the display.
    settings().calibration = {{"uuid-left", estimating(0, Point{0, 0.5})},
                              {"uuid-right", estimating(20, {})}};
    settings().learnFromClicks = true;
    app().pipeline().restart("uuid-left");
    Pose pose = facing(1.5);
    pose.pitch = -2;
    pose.eyeX = 0.1;
    pose.eyeY = -0.05;
    pose.eyeOpen = 0.3;
    pose.faceHeight = 0.25;
    clickAt({192, 270}, pose);
    ASSERT_EQ(stored("uuid-left").clickSamples.size(), 1u);
    EXPECT_EQ(stored("uuid-left").clickSamples[0], GazeSample::from(pose, 0.1, 0.25));
}

TEST_F(ClickTest, ADisplayTurningDriftedIsFlaggedAndAnnouncedOnce) {
    store({{"uuid-left", estimating(0, Point{0, 0})}, {"uuid-right", estimating(20, {})}});
    launch();
    // Seven misses are not yet enough for a display that is not watched closely.
    for (int i = 0; i < 7; ++i) clickAt(on("uuid-left", 0.99, 0.99));
    EXPECT_TRUE(app().state().driftedDisplays().empty());
    EXPECT_EQ(drifts(), 0u);

    clickAt(on("uuid-left", 0.99, 0.99));
    EXPECT_EQ(app().state().driftedDisplays(), std::vector<std::string>{"uuid-left"});
    EXPECT_EQ(app().driftedNames(), "LEFT");
    EXPECT_EQ(drifts(), 1u);

    // Staying drifted says nothing more.
    clickAt(on("uuid-left", 0.99, 0.99));
    EXPECT_EQ(app().state().driftedDisplays().size(), 1u);
    EXPECT_EQ(drifts(), 1u);
}

// ---- Display layout ----

class LayoutTest : public ClickTest {
protected:
    static platform::Screen screen(int id, const std::string& uuid, const std::string& name,
                                   Rect bounds) {
        return sim::DisplaySource::screen(static_cast<std::uint32_t>(id), uuid, name, bounds);
    }
    static platform::Screen left(Rect bounds) { return screen(1, "uuid-left", "LEFT", bounds); }
    static platform::Screen right(Rect bounds) { return screen(2, "uuid-right", "RIGHT", bounds); }
    static platform::Screen third() {
        return screen(3, "uuid-third", "THIRD", Rect(3840, 0, 1920, 1080));
    }

    void launchCalibrated() {
        store({{"uuid-left", estimating(0, Point{0.5, 0.5})},
               {"uuid-right", estimating(20, Point{0.5, 0.5})}});
        launch();
    }
    std::vector<std::string> shownIdentifiers() {
        std::vector<std::string> ids;
        for (const auto& posted : sim.notifications.added()) ids.push_back(posted.identifier);
        return ids;
    }
};

TEST_F(LayoutTest, TheFirstArrangementSeenBecomesTheReference) {
    launchCalibrated();
    EXPECT_EQ(stored("uuid-left").bounds, Rect(0, 0, 1920, 1080));
    EXPECT_EQ(stored("uuid-right").bounds, Rect(1920, 0, 1920, 1080));
    EXPECT_FALSE(app().state().layoutChanged());
}

TEST_F(LayoutTest, SwappingFlagsTheLayoutAndSwappingBackClearsItWithoutAClick) {
    launchCalibrated();
    setScreens({left(Rect(1920, 0, 1920, 1080)), right(Rect(0, 0, 1920, 1080))});
    EXPECT_TRUE(app().state().layoutChanged());
    // Drift now shows after fewer clicks on both.
    EXPECT_EQ(app().drift().watched,
              (std::set<std::string, std::less<>>{"uuid-left", "uuid-right"}));
    // The stored reference stays what it was.
    EXPECT_EQ(stored("uuid-left").bounds, Rect(0, 0, 1920, 1080));

    setScreens(sim::Services::defaultScreens());
    EXPECT_FALSE(app().state().layoutChanged());
}

TEST_F(LayoutTest, OnlyAChangeOfDirectionCounts) {
    struct Case {
        const char* name;
        Rect right;
        bool changed;
    };
    const std::vector<Case> cases = {
        {"moved a little further right and down", Rect(2000, 300, 1920, 1080), false},
        {"down and left of centre but still mostly right", Rect(1000, 900, 1920, 1080), false},
        // Still to the right along x, but now further down than across.
        {"diagonal, below wins", Rect(1000, 1080, 1920, 1080), true},
        {"resized in place", Rect(1920, 0, 2560, 1440), false},
        {"above", Rect(0, -1080, 1920, 1080), true},
    };
    launchCalibrated();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setScreens({left(Rect(0, 0, 1920, 1080)), right(c.right)});
        EXPECT_EQ(app().state().layoutChanged(), c.changed);
        setScreens(sim::Services::defaultScreens());
        ASSERT_FALSE(app().state().layoutChanged());
    }
}

TEST_F(LayoutTest, ClicksThatCheckOutAdoptTheNewArrangement) {
    launchCalibrated();
    const Rect newLeft(1920, 0, 1920, 1080);
    const Rect newRight(0, 0, 1920, 1080);
    setScreens({left(newLeft), right(newRight)});
    ASSERT_TRUE(app().state().layoutChanged());

    // Six hits and two misses: a quarter missed is not good enough yet.
    for (int i = 0; i < 6; ++i) clickAt(on("uuid-left", 0.5, 0.5));
    for (int i = 0; i < 2; ++i) clickAt(on("uuid-left", 0, 0));
    EXPECT_TRUE(app().state().layoutChanged());
    EXPECT_EQ(stored("uuid-left").bounds, Rect(0, 0, 1920, 1080));

    clickAt(on("uuid-left", 0.5, 0.5));
    EXPECT_FALSE(app().state().layoutChanged());
    EXPECT_EQ(stored("uuid-left").bounds, newLeft);
    EXPECT_EQ(stored("uuid-right").bounds, newRight);
    // Adopted for good: a new reading of the same arrangement stays quiet.
    setScreens({left(newLeft), right(newRight)});
    EXPECT_FALSE(app().state().layoutChanged());
}

TEST_F(LayoutTest, AnyScreenChangeCancelsARunningCalibration) {
    launchCalibrated();
    // A run ends without results here: no dot is followed.
    const auto start = [&] {
        app().windows().startCalibration();
        ASSERT_TRUE(app().windows().calibration());
    };
    start();
    setScreens({leftScreen(), screen(2, "uuid-right", "RIGHT", Rect(1920, 0, 2560, 1440))});
    EXPECT_FALSE(app().windows().calibration()) << "a resolution change";
    start();
    setScreens({leftScreen()});
    EXPECT_FALSE(app().windows().calibration()) << "a display unplugged";
}

TEST_F(LayoutTest, ANewUncalibratedDisplayIsAnnouncedOncePerProcess) {
    launchCalibrated();
    setScreens({leftScreen(), rightScreen(), third()});
    EXPECT_EQ(shownIdentifiers(), std::vector<std::string>{"new-THIRD"});
    // Plugging the calibrated displays in and out watches them closely.
    EXPECT_TRUE(app().drift().watched.contains("uuid-left"));

    setScreens(sim::Services::defaultScreens());
    setScreens({leftScreen(), rightScreen(), third()});
    EXPECT_EQ(shownIdentifiers().size(), 1u) << "announced again";

    // Two at once share one notice.
    setScreens({leftScreen(), rightScreen(), third(),
                screen(4, "uuid-fourth", "FOURTH", Rect(0, 1080, 1920, 1080)),
                screen(5, "uuid-fifth", "FIFTH", Rect(1920, 1080, 1920, 1080))});
    EXPECT_EQ(shownIdentifiers(), (std::vector<std::string>{"new-THIRD", "new-FOURTH, FIFTH"}));
}

TEST_F(LayoutTest, NewDisplaysAreNotAnnouncedAtLaunchDuringOnboardingOrWithoutCalibration) {
    // Uncalibrated at the first reading.
    store({{"uuid-left", estimating(0, Point{0.5, 0.5})}});
    launch();
    EXPECT_TRUE(shownIdentifiers().empty());

    // Before onboarding is completed the guide takes care of displays.
    sim.defaults.setBool("onboardingCompleted", false);
    setScreens({leftScreen(), rightScreen(), third()});
    EXPECT_TRUE(shownIdentifiers().empty());
    sim.defaults.setBool("onboardingCompleted", true);

    // With no calibrated display connected the status asks for a calibration anyway.
    setScreens({rightScreen()});
    setScreens({rightScreen(), screen(4, "uuid-fourth", "FOURTH", Rect(0, 1080, 1920, 1080))});
    EXPECT_TRUE(shownIdentifiers().empty());

    // THIRD was never announced: it still is, once LEFT is back.
    setScreens({leftScreen(), third()});
    EXPECT_EQ(shownIdentifiers(), std::vector<std::string>{"new-THIRD"});
}

}  // namespace
}  // namespace orvanti
