// Odd settings files, read through the real file store into the settings, and what each leaves on
// disk at start and after the next save.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QByteArray>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/manual_executor.h"
#include "platform/linux/session/settings_file.h"
#include "platform/sim/login_items.h"
#include "platform/sim/system_log.h"
#include "scratch.h"
#include "state/settings.h"

namespace orvanti {
namespace {

namespace fs = std::filesystem;
using session::SettingsFile;

// Reads the whole file as one string. Where settings.json is a link, the stream follows it, so
// after a save this reads the link's target.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& file, std::string_view text) {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the caller goes on. An existing file is truncated.
    std::ofstream(file, std::ios::binary) << text;
}

// What the folders of `home` hold, as "folder/name"; a name that is not a regular file says what
// it is, a link where it leads (HOME for `home`).
std::vector<std::string> onDisk(const fs::path& home) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        // Skips entries directly under home, which are the config and dotfiles folders themselves,
        // so only what they contain is listed.
        if (entry.path().parent_path() == home) continue;
        std::string name = entry.path().lexically_relative(home).string();
        // symlink_status describes the entry itself, not what it leads to. A link is therefore
        // reported as a link even when it dangles or leads to /dev/zero.
        const auto status = entry.symlink_status();
        if (fs::is_symlink(status)) {
            std::string target = fs::read_symlink(entry.path()).string();
            // An absolute target under the scratch folder becomes HOME/..., so expectations do not
            // depend on where the temporary folder is. A relative target such as
            // ../dotfiles/orvanti.json stays as written.
            if (target.starts_with(home.string())) target.replace(0, home.string().size(), "HOME");
            name += " -> " + target;
        }
        // A folder named settings.json shows as "config/settings.json/". A link's status is a
        // symlink, never a directory, so a link gains no slash.
        if (fs::is_directory(status)) name += "/";
        if (fs::is_fifo(status)) name += " (fifo)";
        names.push_back(name);
    }
    // The iterator's order is unspecified, so sorting makes the list comparable with the sorted
    // expectations.
    std::sort(names.begin(), names.end());
    return names;
}

// For example, nested(3) is "[[[]]]": a valid JSON array nested depth levels and 2*depth bytes
// long.
std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// Wraps JSON in a stored-data value. The deep nesting then reaches the file only as a base64
// string inside a shallow document.
std::string base64(const std::string& text) {
    return QByteArray::fromStdString(text).toBase64().toStdString();
}

// One display's calibration record with `samples` calibration samples (about 190 bytes each).
std::string calibration(int samples, std::string_view yaw = "1.5") {
    // yaw is inserted unquoted, so passing "1e999" makes one display's center hold a number too
    // large for a double. The doubled braces are fmt escapes for literal braces.
    std::string text =
        fmt::format(R"({{"referenceFaceHeight":0.3,"center":{{"yaw":{},"pitch":0}},"dots":[],)"
                    R"("clickSamples":[],"calibrationSamples":[)",
                    yaw);
    const std::string_view sample =
        R"({"yaw":0.0173,"pitch":-0.00731,"eyeX":0.4123,"eyeY":0.5234,"eyeOpen":0.31,)"
        R"("faceHeight":0.2871,"faceX":0.5012,"faceY":0.4433,"u":0.16666666666666666,"v":0.75})";
    // Reserves room for every sample, a comma each and the closing "]}". This avoids repeated
    // growth for the 3,500-sample calibrations.
    text.reserve(text.size() + samples * (sample.size() + 1) + 2);
    // Commas go only between samples, so calibration(0) still yields valid JSON with an empty
    // array.
    for (int i = 0; i < samples; ++i) {
        if (i > 0) text += ',';
        text += sample;
    }
    return text + "]}";
}

// What the settings read.
struct Reads {
    // These defaults are what the settings are expected to read when the file gives nothing
    // usable. Each case then lists only the fields it changes, as in {.dwellMs = 500}.
    double dwellMs = 300;
    double switchPoint = 0.5;
    double withinDwellMs = 200;
    double typingGraceSeconds = 2;
    bool enabled = true;
    std::string cameraID{};
    std::string hotKey = "\u21E7\u2318G";
    // Displays calibrated for the camera "cam".
    std::size_t calibrated = 0;
    // Defaulted equality compares every field in order, so one EXPECT_EQ checks a whole read.
    friend bool operator==(const Reads&, const Reads&) = default;
};

// gtest finds PrintTo by argument-dependent lookup in this namespace. It uses it to show both
// sides when a comparison of Reads fails.
void PrintTo(const Reads& r, std::ostream* out) {
    *out << fmt::format("{{{}, {}, {}, {}, {}, \"{}\", {}, {}}}", r.dwellMs, r.switchPoint,
                        r.withinDwellMs, r.typingGraceSeconds, r.enabled, r.cameraID, r.hotKey,
                        r.calibrated);
}

// The name an unreadable file is moved to, in the test's virtual time.
constexpr const char* corrupt = ".corrupt-2027-01-15T080000Z";
// Where an unreadable config/settings.json is expected to sit once moved aside, relative to home.
const std::string aside = std::string("config/settings.json") + corrupt;

// Cases are written positionally in the table below. saveFailure and movedAside may be left off
// and then expect nothing reported.
struct OddFile {
    const char* what;
    // Makes the file in `config` (a link may lead into `dotfiles`).
    std::function<void(const fs::path& config, const fs::path& dotfiles)> make;
    Reads reads;
    // On disk at start, and after a change is saved.
    std::vector<std::string> atStart;
    std::vector<std::string> afterSave;
    // What the menu hears: why nothing was saved, where an unreadable file was moved.
    std::optional<std::string> saveFailure = std::nullopt;
    std::optional<std::string> movedAside = std::nullopt;
};

// Captures content by value, because the returned function runs later, after the caller's argument
// is gone.
std::function<void(const fs::path&, const fs::path&)> text(const std::string& content) {
    return [content](const fs::path& config, const fs::path&) {
        writeFile(config / "settings.json", content);
    };
}

TEST(SettingsOddFilesTest, EachReadsAsItShouldAndLeavesTheUsersFilesInPlace) {
    // Two samples per display keep the small cases short.
    const std::string cal = calibration(2);
    // Large calibrations: three displays of 3,500 samples, 2 MB. Reading and saving them costs
    // the same per byte at any size; under the sanitizers 50 MB take minutes, so the benchmark
    // (bench/settings_write_bench.cpp) starts from a 50 MB file instead.
    const std::string big = calibration(3500);
    // The 20,000-level and 200-level pair expects a limit on nesting at the top level. The deep
    // file is moved aside and a fresh one is written only on save, while at 200 levels dwellMs
    // still reads 500.
    const std::vector<OddFile> cases = {
        {"nested 20,000 levels deep",
         text(R"({"dwellMs": 500, "deep": )" + nested(20000) + "}"),
         {},
         {aside},
         {aside, "config/settings.json"},
         std::nullopt,
         aside},
        {"nested 200 levels deep, within the limit",
         text(R"({"dwellMs": 500, "deep": )" + nested(200) + "}"),
         {.dwellMs = 500},
         {"config/settings.json"},
         {"config/settings.json"}},
        {"20,000 levels deep inside stored data",
         text(fmt::format(R"({{"dwellMs": 500, "hotKey": {{"base64": "{0}"}},)"
                          R"( "calibrationsByCamera.v1": {{"base64": "{0}"}}}})",
                          base64(R"({"cam": {"D1": )" + nested(20000) + "}}"))),
         {.dwellMs = 500},
         {"config/settings.json"},
         {"config/settings.json"}},
        {"a named pipe",
         [](const fs::path& config, const fs::path&) {
             // A pipe is expected to stay in place, with nothing moved aside and the save reported
             // as failed.
             ASSERT_EQ(::mkfifo((config / "settings.json").c_str(), 0600), 0);
         },
         {},
         {"config/settings.json (fifo)"},
         {"config/settings.json (fifo)"},
         "settings.json is not a file"},
        {"a folder",
         [](const fs::path& config, const fs::path&) {
             fs::create_directory(config / "settings.json");
         },
         {},
         {"config/settings.json/"},
         {"config/settings.json/"},
         "settings.json is not a file"},
        {"a link to a device",
         [](const fs::path& config, const fs::path&) {
             // The expected failure names the link's target, zero, rather than settings.json.
             fs::create_symlink("/dev/zero", config / "settings.json");
         },
         {},
         {"config/settings.json -> /dev/zero"},
         {"config/settings.json -> /dev/zero"},
         "zero is not a file"},
        {"a link into a dotfile folder",
         [](const fs::path& config, const fs::path& dotfiles) {
             writeFile(dotfiles / "orvanti.json", R"({"dwellMs": 500})");
             // A relative link resolved against config. Reads and the save are expected to go
             // through it, leaving both the link and the dotfile's name in place.
             fs::create_symlink("../dotfiles/orvanti.json", config / "settings.json");
         },
         {.dwellMs = 500},
         {"config/settings.json -> ../dotfiles/orvanti.json", "dotfiles/orvanti.json"},
         {"config/settings.json -> ../dotfiles/orvanti.json", "dotfiles/orvanti.json"}},
        {"a link to an unreadable file",
         [](const fs::path& config, const fs::path& dotfiles) {
             writeFile(dotfiles / "orvanti.json", R"({"dwellMs": )");
             // Here the unreadable target in dotfiles is expected to be moved aside, not the link.
             // The save then writes a new dotfiles/orvanti.json through the unchanged link.
             fs::create_symlink("../dotfiles/orvanti.json", config / "settings.json");
         },
         {},
         {"config/settings.json -> ../dotfiles/orvanti.json",
          std::string("dotfiles/orvanti.json") + corrupt},
         {"config/settings.json -> ../dotfiles/orvanti.json", "dotfiles/orvanti.json",
          std::string("dotfiles/orvanti.json") + corrupt},
         std::nullopt,
         std::string("dotfiles/orvanti.json") + corrupt},
        {"a dangling link",
         [](const fs::path& config, const fs::path& dotfiles) {
             // An absolute target, hence HOME/ in onDisk. Nothing exists there at start, and the
             // save is expected to create the target through the link.
             fs::create_symlink(dotfiles / "orvanti.json", config / "settings.json");
         },
         {},
         {"config/settings.json -> HOME/dotfiles/orvanti.json"},
         {"config/settings.json -> HOME/dotfiles/orvanti.json", "dotfiles/orvanti.json"}},
        {"numbers too large to hold",
         text(R"({"dwellMs": 1e999, "switchPoint": 0.6, "withinDwellMs": -1E+999,)"
              R"( "cameraID": "cam-1e999", "calibrationsByCamera.v1": {"json": {"cam": {"D1": )" +
              cal + R"(, "D2": )" + calibration(2, "1e999") + "}}}}"),
         {.switchPoint = 0.6, .cameraID = "cam-1e999", .calibrated = 1},
         {"config/settings.json"},
         {"config/settings.json"}},
        {"numbers out of range",
         text(R"({"dwellMs": 1e308, "switchPoint": -5, "withinDwellMs": 99999,)"
              R"( "typingGraceSeconds": {"double": "nan"}})"),
         {.dwellMs = 1000, .switchPoint = 0.3, .withinDwellMs = 1500},
         {"config/settings.json"},
         {"config/settings.json"}},
        {"numbers between steps",
         text(R"({"dwellMs": 333, "switchPoint": 0.52, "withinDwellMs": 49,)"
              R"( "typingGraceSeconds": 2.3})"),
         {.dwellMs = 350, .switchPoint = 0.5, .withinDwellMs = 50, .typingGraceSeconds = 2.5},
         {"config/settings.json"},
         {"config/settings.json"}},
        {"values of the wrong kind",
         text(R"({"enabled": "yes", "dwellMs": "500", "switchPoint": [0.6],)"
              R"( "typingGraceSeconds": null, "cameraID": 5, "hotKey": true,)"
              R"( "calibrationsByCamera.v1": {"json": [1, 2]}})"),
         {},
         {"config/settings.json"},
         {"config/settings.json"}},
        {"an empty file",
         text(""),
         {},
         {aside},
         {aside, "config/settings.json"},
         std::nullopt,
         aside},
        {"large calibrations",
         text(R"({"dwellMs": 500, "calibrationsByCamera.v1": {"json": {"cam": {"D1": )" + big +
              R"(, "D2": )" + big + R"(, "D3": )" + big + "}}}}"),
         {.dwellMs = 500, .calibrated = 3},
         {"config/settings.json"},
         {"config/settings.json"}},
    };

    // Each case gets its own scratch home, clock, executors and store, so no files or pending
    // saves carry over between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir scratch;
        // canonical resolves links in the temporary path, so home's prefix matches the absolute
        // targets that onDisk reads back from links.
        const fs::path home = fs::canonical(scratch.path());  // as a followed link names it
        const fs::path config = home / "config";
        const fs::path dotfiles = home / "dotfiles";
        fs::create_directory(config);
        fs::create_directory(dotfiles);
        c.make(config, dotfiles);
        auto sorted = [](std::vector<std::string> names) {
            std::sort(names.begin(), names.end());
            return names;
        };

        ManualClock clock;
        ManualExecutor main(clock);
        ManualExecutor worker(clock);
        sim::SystemLog log;
        sim::LoginItems loginItems;
        // The store is given the system file system, so the odd files above are met exactly as
        // they lie on disk.
        SettingsFile store(config / "settings.json", clock, main, log, Settings::storedKinds(),
                           worker, session::FileSystem::system());
        Settings::configure(store, loginItems);
        auto& settings = Settings::shared();
        // The calibrated count is taken for "cam", the camera key used under
        // calibrationsByCamera.v1 in the cases.
        settings.setActiveCamera("cam");
        const Reads reads{settings.dwellMs(),          settings.switchPoint(),
                          settings.withinDwellMs(),    settings.typingGraceSeconds(),
                          settings.enabled(),          settings.cameraID(),
                          settings.hotKey().display(), settings.calibration().size()};
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(onDisk(home), sorted(c.atStart));
        EXPECT_EQ(store.movedAside()(),
                  c.movedAside ? std::optional((home / *c.movedAside).string()) : std::nullopt);

        // A change that should schedule a save. Advancing the clock by saveDelay lets that save
        // reach disk before the checks below.
        settings.dwellMs = 650;
        clock.advance(SettingsFile::saveDelay);
        EXPECT_EQ(onDisk(home), sorted(c.afterSave));
        EXPECT_EQ(store.saveFailure()(), c.saveFailure);
        if (!c.saveFailure) {  // through the link where there is one
            // Looks for the pretty-printed line with two-space indentation and 650 written as
            // 650.0, so the check holds only when the new value was actually written.
            EXPECT_NE(readFile(config / "settings.json").find("\n  \"dwellMs\": 650.0"),
                      std::string::npos);
        }
        Settings::configure(store, loginItems);  // drops the instance before its store goes
    }
}

}  // namespace
}  // namespace orvanti
