// Widgets bound to published values follow the store without writing back, and write each of the
// user's changes once.
#include "widgets/binding.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <QTest>
#include <memory>

#include "widgets/toggle_switch.h"

namespace orvanti {
namespace {

// Counts the assignments a store hears.
template <class T>
struct Writes {
    // The lambda captures this, so a Writes must stay where it was built while its subscription
    // lives. count is declared before subscription, so it is already 0 when subscribe runs.
    explicit Writes(Published<T>& store)
        : subscription(store.subscribe([this](const T&) { ++count; })) {}
    int count = 0;
    Subscription subscription;
};

// The range {50, 1000, 50} gives (1000 − 50) / 50 = 19 slider steps, so 5000 can only be shown as
// step 19. Later, 300 maps to (300 − 50) / 50 = 5, and one step up gives 6, which is written back
// as 50 + 6 · 50 = 350.
TEST(Binding, ASliderShowsAClampedValueWithoutWritingItBack) {
    Published<double> dwellMs{5000};  // beyond the slider's range
    Writes writes(dwellMs);
    QSlider slider(Qt::Horizontal);
    bindSlider(dwellMs, &slider, {50, 1000, 50});

    EXPECT_EQ(slider.maximum(), 19);
    EXPECT_EQ(slider.value(), 19) << "shows the nearest it can";
    EXPECT_EQ(dwellMs.value(), 5000) << "the store keeps what it holds";
    EXPECT_EQ(writes.count, 0);

    // This assignment is the only write so far: the slider moving to follow it must not echo a
    // second assignment into the store.
    dwellMs = 300;
    EXPECT_EQ(slider.value(), 5);
    EXPECT_EQ(writes.count, 1) << "only the outside assignment";

    slider.triggerAction(QAbstractSlider::SliderSingleStepAdd);  // the user moves it one step
    EXPECT_EQ(dwellMs.value(), 350);
    EXPECT_EQ(writes.count, 2) << "the user's change is written once";
}

// The range {0.3, 0.7, 0.05} gives (0.7 − 0.3) / 0.05 = 8 steps. EXPECT_EQ compares the doubles
// exactly, so step 1 must produce the same double as the literal 0.35, and step 8 must produce
// 0.7.
TEST(Binding, SliderStepsReadAsRoundValues) {
    Published<double> switchPoint{0.3};
    QSlider slider(Qt::Horizontal);
    bindSlider(switchPoint, &slider, {0.3, 0.7, 0.05});
    EXPECT_EQ(slider.maximum(), 8);
    slider.setValue(1);
    EXPECT_EQ(switchPoint.value(), 0.35);
    slider.setValue(8);
    EXPECT_EQ(switchPoint.value(), 0.7);
}

// Two widgets share one store. A click writes once, and the other widget catches up through the
// store's notification rather than by writing again, so count rises by exactly one per click.
TEST(Binding, ACheckBoxAndASwitchFollowAndWriteOnce) {
    Published<bool> enabled{true};
    Writes writes(enabled);
    QCheckBox box;
    ToggleSwitch toggle;
    bindChecked(enabled, &box);
    bindChecked(enabled, &toggle);
    EXPECT_TRUE(box.isChecked());
    EXPECT_TRUE(toggle.isChecked());

    box.click();
    EXPECT_FALSE(enabled.value());
    EXPECT_FALSE(toggle.isChecked()) << "the other widget follows the store";
    EXPECT_EQ(writes.count, 1);

    toggle.click();
    EXPECT_TRUE(enabled.value());
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(writes.count, 2);
}

// Item 0 carries an empty QString as its data, so the camera items start at index 1. "cam-2" is
// therefore index 2. Index changes made while rebuild runs its lambda must not reach the store.
TEST(Binding, ARepopulatedPickerWritesNothing) {
    Published<std::string> cameraID{"cam-2"};
    Writes writes(cameraID);
    QComboBox picker;
    auto* binding = bindCurrentData(cameraID, &picker);
    const auto populate = [&](std::initializer_list<const char*> ids) {
        binding->rebuild([&] {
            picker.clear();
            picker.addItem("Automatic", QString());
            for (const char* id : ids) picker.addItem(QString("Camera %1").arg(id), id);
        });
    };

    populate({"cam-1", "cam-2"});
    EXPECT_EQ(picker.currentIndex(), 2);
    populate({"cam-1"});  // the chosen camera is unplugged
    // With no matching item the picker shows nothing, but the store keeps "cam-2", so the camera
    // is selected again as soon as it reappears.
    EXPECT_EQ(picker.currentIndex(), -1) << "no item matches the stored id";
    populate({"cam-1", "cam-2"});  // and comes back
    EXPECT_EQ(picker.currentIndex(), 2);
    EXPECT_EQ(cameraID.value(), "cam-2");
    EXPECT_EQ(writes.count, 0);

    // A user's pick writes that item's data. For Automatic that data is empty, so the store
    // becomes "".
    picker.setCurrentIndex(0);  // the user picks Automatic
    EXPECT_EQ(cameraID.value(), "");
    EXPECT_EQ(writes.count, 1);
}

// This test has no check of its own: it passes if assigning to the store after the check box is
// destroyed does not crash.
TEST(Binding, EndsWithItsWidget) {
    Published<bool> enabled{false};
    auto box = std::make_unique<QCheckBox>();
    bindChecked(enabled, box.get());
    box.reset();
    enabled = true;  // would reach a deleted widget if the binding outlived it
    SUCCEED();
}

}  // namespace
}  // namespace orvanti
