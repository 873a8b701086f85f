/*
 * Tests SettingsFile, a JSON settings store that keeps values in memory, saves them from a worker
 * after a short delay and reports save failures to subscribers. Env supplies a manual clock with
 * main-thread and worker executors on virtual time, plus a recorded system log. FaultyFiles wraps
 * the real file operations to inject errors, short writes, interruptions and leftover temporaries.
 * The tests cover round trips of every kind, defaults, hand edits, UTF-8 refusal, concurrency,
 * failure reports with retry backoff, temporary-file cleanup, delayed saves, lazy data, moving an
 * unreadable file aside, and a one-time takeover of the earlier INI file. Fault tests open stores
 * through a fixture, so every open shares one file, set of executors and fault settings.
 */
#include "platform/linux/session/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QSettings>
#include <QStringList>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "calibration_blob.h"
#include "core/manual_executor.h"
#include "platform/sim/system_log.h"
#include "scratch.h"

namespace orvanti {
namespace {

using platform::Data;
using platform::DefaultsValue;
using session::SettingsFile;

Data bytes(std::string_view text) {
    return Data(text.begin(), text.end());
}

// Reads the whole file in binary mode; a missing file gives an empty string.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::filesystem::path& file, std::string_view text) {
    std::ofstream(file, std::ios::binary) << text;
}

// File names in a folder, sorted so comparisons do not depend on directory order.
std::vector<std::string> namesIn(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Some 30 KB of calibration-like JSON: more than one block of a disk.
Data calibrations(double seed) {
    return testing::calibrationBlob(seed, 2, 100);
}

// The main thread's executor and the store's worker run on virtual time; the log is kept.
struct Env {
    ManualClock clock;
    ManualExecutor main{clock};
    ManualExecutor worker{clock};
    sim::SystemLog log;
    // Index into the log where linesContaining starts looking; forget() moves it to the end.
    std::size_t seen = 0;

    // The lines since the last forget().
    std::vector<std::string> linesContaining(std::string_view part) const {
        std::vector<std::string> found;
        const auto lines = log.lines();
        for (std::size_t i = seen; i < lines.size(); ++i) {
            if (lines[i].text.find(part) != std::string::npos) found.push_back(lines[i].text);
        }
        return found;
    }
    void forget() { seen = log.lines().size(); }
};

// Values that an untyped or lossy file would confuse with one another or mangle.
std::vector<std::pair<std::string, DefaultsValue>> awkwardValues() {
    // All 256 byte values in order, so base64 and JSON handling are tried on every byte.
    Data everyByte;
    for (int b = 0; b < 256; ++b) everyByte.push_back(static_cast<std::uint8_t>(b));
    // Beyond kinds that look alike, this adds negative zero, a NUL inside a string, a character
    // outside the basic plane and the empty key. It also adds two Data values that parse as JSON
    // but would not come back byte for byte if stored as JSON.
    return {
        {"enabled", true},
        {"showGazeDot", false},
        {"dwellMs", 300.0},
        {"switchPoint", 0.1},
        {"tiny", -4.9e-324},
        {"huge", 1.7976931348623157e308},
        {"negativeZero", -0.0},
        {"cameraID", std::string("usb-0c45_USB_Camera-video-index0")},
        {"empty", std::string()},
        {"looksBool", std::string("true")},
        {"looksNumber", std::string("300")},
        {"looksTagged", std::string(R"({"json":1})")},
        {"quotes", std::string("say \"hi\"; \\ ok = yes # no")},
        {"lines", std::string(" two\nlines\t")},
        {"unicode", std::string("\u21E7\u2318G \u00FCber \U0001F600")},
        {"nul", std::string("a\0b", 3)},
        {"", std::string("the empty key")},
        {"calibrationsByCamera.v1", bytes(R"({"A":{"D1":{"referenceFaceHeight":0.3}}})")},
        {"jsonWithSpaces", bytes(R"({"a": 1})")},
        {"jsonNumberForm", bytes(R"([1E5,0.10])")},
        {"noData", Data()},
        {"binary", everyByte},
    };
}

TEST(SettingsFileTest, EveryKindReadsBackAsWrittenInANewInstance) {
    testing::TempDir config;
    testing::ScopedEnv xdg("XDG_CONFIG_HOME", config.path().string());
    // Under XDG_CONFIG_HOME the file is settings.json in the program's folder.
    ASSERT_EQ(SettingsFile::defaultFile(), config.path() / "orvanti" / "settings.json");
    Env env;
    {
        // The real worker thread; the destructor saves what it has not saved yet.
        SettingsFile store(SettingsFile::defaultFile(), env.clock, env.main, env.log, {});
        for (const auto& [key, value] : awkwardValues()) store.set(key, value);
        store.set("gone", 1.0);
        // A key set and removed before any save must leave no trace in the file.
        store.remove("gone");
    }
    SettingsFile store(SettingsFile::defaultFile(), env.clock, env.main, env.log, {});
    for (const auto& [key, value] : awkwardValues()) EXPECT_EQ(store.value(key), value) << key;
    // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign is checked on its own.
    EXPECT_TRUE(std::signbit(*store.doubleValue("negativeZero")));
    EXPECT_EQ(store.value("gone"), std::nullopt);
    // The kinds stay apart: a String "true" is no Bool, a Bool no Double.
    EXPECT_EQ(store.boolValue("looksBool"), std::nullopt);
    EXPECT_EQ(store.doubleValue("enabled"), std::nullopt);

    // The settings' own JSON stays readable in the file; other bytes are base64.
    auto file = nlohmann::json::parse(readFile(store.file()));
    // Compact JSON Data is written under a json tag as a real JSON value.
    EXPECT_EQ(file["calibrationsByCamera.v1"]["json"]["A"]["D1"]["referenceFaceHeight"], 0.3);
    // JSON with a space or a number form the writer would not reproduce goes to base64, so the
    // exact bytes come back.
    EXPECT_TRUE(file["jsonWithSpaces"].contains("base64"));
    EXPECT_TRUE(file["jsonNumberForm"].contains("base64"));
    // A clean round trip writes nothing to the system log.
    EXPECT_TRUE(env.log.lines().empty());
}

TEST(SettingsFileTest, RegisteredDefaultsAnswerButAreNeverWritten) {
    testing::TempDir config;
    const auto file = config.path() / "settings.json";
    Env env;
    // With env.worker and the system file operations, saves run on virtual time, so only flush()
    // or the clock makes them happen.
    SettingsFile store(file, env.clock, env.main, env.log, {}, env.worker,
                       session::FileSystem::system());
    store.registerDefaults({{"dwellMs", 300.0}, {"enabled", true}});
    store.setDouble("switchPoint", std::numeric_limits<double>::quiet_NaN());
    store.setDouble("typingGraceSeconds", -std::numeric_limits<double>::infinity());

    EXPECT_EQ(store.doubleValue("dwellMs"), 300.0);
    store.setDouble("dwellMs", 450.0);
    EXPECT_EQ(store.doubleValue("dwellMs"), 450.0);
    // Removing the stored value lets the registered default answer again.
    store.remove("dwellMs");
    EXPECT_EQ(store.doubleValue("dwellMs"), 300.0);

    // Non-finite numbers are kept as written but read as absent through the typed read.
    EXPECT_TRUE(std::isnan(std::get<double>(*store.value("switchPoint"))));
    EXPECT_EQ(store.doubleValue("switchPoint"), std::nullopt);
    // flush() saves at once and reports success, so the reopened store must find both non-finite
    // numbers on disk but neither default.
    ASSERT_TRUE(store.flush());

    SettingsFile reopened(file, env.clock, env.main, env.log, {}, env.worker,
                          session::FileSystem::system());
    EXPECT_EQ(reopened.value("enabled"), std::nullopt);
    EXPECT_EQ(reopened.value("dwellMs"), std::nullopt);
    // JSON numbers cannot hold NaN or infinity, so these are written in another form, such as the
    // {"double": "-inf"} object the hand-edit test reads.
    EXPECT_TRUE(std::isnan(std::get<double>(*reopened.value("switchPoint"))));
    EXPECT_EQ(reopened.value("typingGraceSeconds"),
              DefaultsValue(-std::numeric_limits<double>::infinity()));
}

TEST(SettingsFileTest, FlushedWritesSurviveAProcessThatExitsWithoutCleanup) {
    testing::TempDir config;
    const auto file = config.path() / "orvanti" / "settings.json";  // the folder is made too
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // No destructors, no atexit handlers on the way out: only what flush() did counts.
        auto* env = new Env;
        auto* store = new SettingsFile(file, env->clock, env->main, env->log, {});
        store->setBool("enabled", false);
        store->setData("hotKey", bytes(R"({"keyCode":40,"modifiers":786432,"key":"K"})"));
        store->setDouble("dwellMs", 420.5);
        // The exit status carries flush()'s result, so the parent fails if the save did.
        std::_Exit(store->flush() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    Env env;
    SettingsFile store(file, env.clock, env.main, env.log, {});
    EXPECT_EQ(store.boolValue("enabled"), false);
    EXPECT_EQ(store.dataValue("hotKey"), bytes(R"({"keyCode":40,"modifiers":786432,"key":"K"})"));
    EXPECT_EQ(store.doubleValue("dwellMs"), 420.5);
}

TEST(SettingsFileTest, HandEditedValuesKeepTheirMeaningAndOddOnesStay) {
    testing::TempDir config;
    const auto file = config.path() / "settings.json";
    // Plain JSON bool and number, a number typed as a string, and Data under json and base64 tags.
    // Then a double tag for negative infinity, and four values of no kind: an array, a null, bad
    // base64 and an object with two tags.
    writeFile(file, R"({
        "enabled": false,
        "dwellMs": 250,
        "switchPoint": "0.7",
        "hotKey": {"json": {"keyCode": 40, "modifiers": 786432, "key": "K"}},
        "blob": {"base64": "AAEC/w=="},
        "far": {"double": "-inf"},
        "list": [1, 2],
        "nothing": null,
        "badBase64": {"base64": "%%%"},
        "twoTags": {"json": 1, "base64": ""}
    })");
    Env env;
    SettingsFile store(file, env.clock, env.main, env.log, {}, env.worker,
                       session::FileSystem::system());
    // Defaults for enabled and list show that a stored value, even one of no kind, hides the
    // default.
    store.registerDefaults({{"enabled", true}, {"list", 1.0}});
    EXPECT_EQ(store.boolValue("enabled"), false);
    EXPECT_EQ(store.doubleValue("dwellMs"), 250.0);
    EXPECT_EQ(store.stringValue("switchPoint"), "0.7");  // a String stays one
    EXPECT_EQ(store.dataValue("hotKey"), bytes(R"({"keyCode":40,"modifiers":786432,"key":"K"})"));
    EXPECT_EQ(store.dataValue("blob"), (Data{0, 1, 2, 255}));
    EXPECT_EQ(store.value("far"), DefaultsValue(-std::numeric_limits<double>::infinity()));
    // Stored, though of no kind: none, not the registered default.
    for (auto key : {"list", "nothing", "badBase64", "twoTags"}) {
        EXPECT_EQ(store.value(key), std::nullopt) << key;
    }

    // A save keeps them as they were, until the key is written.
    store.setDouble("list", 2.0);
    ASSERT_TRUE(store.flush());
    auto saved = nlohmann::json::parse(readFile(file));
    EXPECT_EQ(saved["list"], 2.0);
    EXPECT_EQ(saved["nothing"], nullptr);
    EXPECT_EQ(saved["badBase64"], nlohmann::json({{"base64", "%%%"}}));
    EXPECT_EQ(saved["twoTags"], nlohmann::json({{"json", 1}, {"base64", ""}}));
    // nlohmann compares numbers by value, so the untouched 250 passes whether saved as an integer
    // or as a float.
    EXPECT_EQ(saved["dwellMs"], 250.0);
}

TEST(SettingsFileTest, StringsThatAreNotUtf8AreRefusedNotAltered) {
    testing::TempDir config;
    Env env;
    SettingsFile store(config.path() / "settings.json", env.clock, env.main, env.log, {},
                       env.worker, session::FileSystem::system());
    store.setString("cameraID", "usb-cam");
    // A value that is not valid UTF-8 is refused, and the earlier value stays.
    store.setString("cameraID", "usb-\xff");
    // A key that is not valid UTF-8 is refused too.
    store.setString("\xc3(", "key not UTF-8");
    EXPECT_EQ(store.stringValue("cameraID"), "usb-cam");
    EXPECT_EQ(store.value("\xc3("), std::nullopt);
    // One "refused" log line each, for the value and for the key.
    EXPECT_EQ(env.linesContaining("refused").size(), 2u);
    // The save after the refusals must still succeed.
    ASSERT_TRUE(store.flush());
}

TEST(SettingsFileTest, ConcurrentWritersAndReadersStayConsistent) {
    testing::TempDir config;
    Env env;
    // No worker executor is passed, so saves run on the store's own thread while these threads
    // write.
    SettingsFile store(config.path() / "settings.json", env.clock, env.main, env.log, {});
    auto writer = [&](const std::string& key) {
        for (int i = 1; i <= 200; ++i) {
            store.setDouble(key, i);
            // Flushing every 50 writes makes saves overlap with writes and reads on the other
            // threads.
            if (i % 50 == 0) store.flush();
        }
    };
    // Lazy data made by whichever comes first: a read here or a save on the writer's thread.
    auto lazyWriter = [&] {
        for (int i = 1; i <= 200; ++i) {
            // Each producer gives the decimal digits of i, one to three bytes, which the reader's
            // size check relies on.
            store.setDataLazily("lazy", [i] { return std::optional(bytes(std::to_string(i))); });
            if (i % 20 == 0) store.flush();
        }
    };
    std::thread a(writer, "a"), b(writer, "b"), c(lazyWriter);
    for (int i = 0; i < 2000; ++i) {
        auto v = store.doubleValue("a");
        EXPECT_TRUE(!v || (*v >= 1 && *v <= 200));
        auto lazy = store.dataValue("lazy");
        EXPECT_TRUE(!lazy || (!lazy->empty() && lazy->size() <= 3));
    }
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(store.doubleValue("a"), 200.0);
    // The last lazy write wins, whether a read or a save made its data.
    EXPECT_EQ(store.dataValue("lazy"), bytes("200"));
    ASSERT_TRUE(store.flush());
    // Reopened to see that b and the lazy data reached the file.
    SettingsFile reopened(store.file(), env.clock, env.main, env.log, {});
    EXPECT_EQ(reopened.doubleValue("b"), 200.0);
    EXPECT_EQ(reopened.dataValue("lazy"), bytes("200"));
}

// The real file operations, with the faults a test asks for.
struct FaultyFiles : session::FileSystem {
    // Each error field holds an errno value, and zero lets the call pass through to the real
    // operation.
    int makeDirectoryError = 0;
    int createError = 0;
    // Bytes the disk takes before every write fails with writeError (ENOSPC: a full disk).
    std::size_t room = std::numeric_limits<std::size_t>::max();
    int writeError = ENOSPC;
    // Takes at most this much per call, and fails every other call with EINTR.
    std::size_t chunk = std::numeric_limits<std::size_t>::max();
    bool interrupt = false;
    int fsyncError = 0;
    int renameError = 0;
    int renameAsideError = 0;
    int readError = 0;
    // Leaves what a failed save would remove, as a save killed midway does.
    bool keepTemporaries = false;
    // Successful renames onto the target, that is, completed saves.
    int replacements = 0;
    // Calls to createTemporary, that is, save attempts.
    int creates = 0;

    // Bytes written to the current temporary file, reset by createTemporary so room applies to
    // each save.
    std::size_t written = 0;
    // Flips on each write while interrupt is set.
    bool interruptNext = false;

    int makeDirectory(const char* path, mode_t mode) override {
        return fail(makeDirectoryError) ? -1 : FileSystem::makeDirectory(path, mode);
    }
    int createTemporary(char* pattern) override {
        written = 0;
        ++creates;
        return fail(createError) ? -1 : FileSystem::createTemporary(pattern);
    }
    ssize_t read(int fd, void* buffer, size_t size) override {
        return fail(readError) ? -1 : FileSystem::read(fd, buffer, size);
    }
    ssize_t write(int fd, const void* buffer, size_t size) override {
        // With interrupt set, the first call and every second call after it fail with EINTR before
        // any size limit applies.
        if (interrupt && (interruptNext = !interruptNext)) return fail(EINTR) ? -1 : 0;
        // Once room is used up every write fails with writeError, or returns 0 when writeError is
        // zero.
        if (written >= room) return fail(writeError) ? -1 : 0;
        // With room 8192, 6000 bytes written, chunk 1000 and a 5000-byte request, this writes
        // 1000; at 8000 written the cap becomes 192.
        size = std::min({size, chunk, room - written});
        const ssize_t n = FileSystem::write(fd, buffer, size);
        if (n > 0) written += static_cast<std::size_t>(n);
        return n;
    }
    int fsync(int fd) override { return fail(fsyncError) ? -1 : FileSystem::fsync(fd); }
    int rename(const char* from, const char* to) override {
        if (fail(renameError)) return -1;
        const int result = FileSystem::rename(from, to);
        if (result == 0) ++replacements;
        return result;
    }
    // Used to move an unreadable file aside, so renameAsideError makes that move fail.
    int renameNoReplace(const char* from, const char* to) override {
        return fail(renameAsideError) ? -1 : FileSystem::renameNoReplace(from, to);
    }
    // With keepTemporaries, unlink reports success but leaves the file in place.
    int unlink(const char* path) override { return keepTemporaries ? 0 : FileSystem::unlink(path); }

    // Sets errno before reporting failure, as the system call would, so the store reads the same
    // error.
    static bool fail(int error) {
        if (error == 0) return false;
        errno = error;
        return true;
    }
};

class SettingsFileFaultTest : public ::testing::Test {
protected:
    // Each call opens a new store with the same file, executors, log, earlier kinds and faults, so
    // a reopen sees what the last store saved.
    std::unique_ptr<SettingsFile> open() {
        return std::make_unique<SettingsFile>(file, env.clock, env.main, env.log, earlierKinds,
                                              env.worker, files);
    }
    // Lets the delayed save run, then what it posts to the main thread.
    void settle() { env.clock.advance(SettingsFile::saveDelay); }

    testing::TempDir config;
    std::filesystem::path file = config.path() / "settings.json";
    // Kinds for the keys of the earlier INI file; empty unless a test fills it.
    SettingsFile::Kinds earlierKinds;
    Env env;
    FaultyFiles files;
};

TEST_F(SettingsFileFaultTest, AFailedSaveLeavesTheFileWholeKeepsTheValuesAndIsReported) {
    struct Case {
        const char* what;
        void (*fault)(FaultyFiles&);
        const char* reason;
    };
    // Each fault hits a different step of a save, and reason is the short text subscribers
    // receive.
    const Case cases[] = {
        {"disk full after 8192 bytes", [](FaultyFiles& f) { f.room = 8192; }, "disk full"},
        {"disk full", [](FaultyFiles& f) { f.room = 0; }, "disk full"},
        {"write error",
         [](FaultyFiles& f) {
             f.room = 100;
             f.writeError = EIO;
         },
         "disk error"},
        {"read-only file system", [](FaultyFiles& f) { f.createError = EROFS; },
         "disk is read-only"},
        {"read-only folder", [](FaultyFiles& f) { f.createError = EACCES; }, "folder is read-only"},
        {"sync fails", [](FaultyFiles& f) { f.fsyncError = EIO; }, "disk error"},
        {"rename fails", [](FaultyFiles& f) { f.renameError = EBUSY; }, "device or resource busy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears every fault and counter, so the healthy save below runs unhindered.
        files = FaultyFiles{};
        env.forget();
        {
            // The blob makes the file large enough that a cut after 8192 bytes would leave it
            // partial.
            auto healthy = open();
            healthy->setData("calibrationsByCamera.v1", calibrations(1));
            healthy->setDouble("dwellMs", 300);
            ASSERT_TRUE(healthy->flush());
        }
        const std::string before = readFile(file);

        auto store = open();
        std::vector<std::optional<std::string>> heard;
        auto subscription =
            store->saveFailure().subscribe([&](const auto& failure) { heard.push_back(failure); });
        // The fault is set after opening, so the read at open still works.
        c.fault(files);
        store->setDouble("dwellMs", 450);
        store->setData("calibrationsByCamera.v1", calibrations(2));
        settle();
        store->setDouble("dwellMs", 451);  // a second failure is no news
        settle();

        // The target is unchanged byte for byte, and no temporary file is left beside it.
        EXPECT_EQ(readFile(file), before);
        EXPECT_EQ(namesIn(config.path()), std::vector<std::string>{"settings.json"});
        // The values stay in memory though the save failed.
        EXPECT_EQ(store->doubleValue("dwellMs"), 451.0);
        // The failure is logged once, and the log line carries the file's path.
        EXPECT_EQ(env.linesContaining("could not save").size(), 1u);
        // A few words for the menu; the path and the system's words go to the log.
        EXPECT_EQ(heard, std::vector<std::optional<std::string>>{c.reason});
        EXPECT_NE(env.linesContaining("could not save").at(0).find(file.string()),
                  std::string::npos);
        // flush() tries at once and returns false while the fault holds.
        EXPECT_FALSE(store->flush());

        // Tried again with the next write, and the news that it works again.
        files = FaultyFiles{};
        // Any new write brings another try after the save delay.
        store->setBool("enabled", false);
        settle();
        // The second notice is the recovery, so saveFailure() now reads nullopt.
        EXPECT_EQ(heard.size(), 2u);
        EXPECT_EQ(store->saveFailure()(), std::nullopt);
        EXPECT_EQ(env.linesContaining(" again").size(), 1u);
        store.reset();
        auto reopened = open();
        EXPECT_EQ(reopened->doubleValue("dwellMs"), 451.0);
        EXPECT_EQ(reopened->boolValue("enabled"), false);
        // The reopen finds the values written during the failure, the large blob included.
        EXPECT_EQ(reopened->dataValue("calibrationsByCamera.v1"), calibrations(2));
    }
}

TEST_F(SettingsFileFaultTest, AFailedSaveIsTriedAgainByItselfEverLessOften) {
    auto store = open();
    std::vector<std::optional<std::string>> heard;
    auto subscription =
        store->saveFailure().subscribe([&](const auto& failure) { heard.push_back(failure); });
    files.room = 0;
    store->setDouble("dwellMs", 450);
    // The write's own save, then tries 1, 2, 4 … s after each failure, never more than a minute
    // apart.
    const double tries[] = {0.5, 1.5, 3.5, 7.5, 15.5, 31.5, 63.5, 123.5, 183.5};
    double now = 0;
    for (int i = 0; i < std::ssize(tries); ++i) {
        SCOPED_TRACE(tries[i]);
        // Stops a quarter second before each expected try to see no new attempt, then passes it to
        // see exactly one more.
        env.clock.advance(tries[i] - 0.25 - now);
        EXPECT_EQ(files.creates, i);
        env.clock.advance(0.25);
        EXPECT_EQ(files.creates, i + 1);
        now = tries[i];
    }
    EXPECT_EQ(heard, std::vector<std::optional<std::string>>{"disk full"});
    EXPECT_EQ(env.linesContaining("could not save").size(), 1u);

    // Space again: the next try saves, the news goes at once, and the tries stop.
    files.room = std::numeric_limits<std::size_t>::max();
    // Within 60 s, the longest wait, the next try comes and succeeds as the tenth attempt.
    env.clock.advance(60);
    EXPECT_EQ(files.creates, 10);
    EXPECT_EQ(heard, (std::vector<std::optional<std::string>>{"disk full", std::nullopt}));
    EXPECT_EQ(env.linesContaining(" again").size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(readFile(file))["dwellMs"], 450.0);
    // Ten more minutes bring no attempt, so the tries stop after a success.
    env.clock.advance(600);
    EXPECT_EQ(files.creates, 10);

    // A new run of failures starts again from a second; the store's end stops the tries.
    files.room = 0;
    store->setDouble("dwellMs", 500);
    // One save delay plus the first one-second wait give two attempts: the write's save and one
    // retry.
    env.clock.advance(0.5 + 1);
    EXPECT_EQ(files.creates, 12);
    // Destroying the store makes one last attempt, and no timer outlives it.
    store.reset();
    EXPECT_EQ(files.creates, 13);
    env.clock.advance(600);
    EXPECT_EQ(files.creates, 13);
}

TEST_F(SettingsFileFaultTest, TemporaryFilesOfAnInterruptedSaveGoAtTheNextStart) {
    // A save that dies before its rename leaves its temporary file, as a killed process does.
    files.keepTemporaries = true;
    files.renameError = EIO;
    {
        auto store = open();
        store->setDouble("dwellMs", 450);
        EXPECT_FALSE(store->flush());
    }
    files = FaultyFiles{};
    const auto left = namesIn(config.path());
    ASSERT_EQ(left.size(), 2u);  // the destructor's try too
    // Names like ours that a save never makes stay, and so does anything that is not a file.
    const std::vector<std::string> others = {
        ".settings.json.abc12",  ".settings.json.abc1234", ".settings.json.ab-123",
        "settings.json.abc123",  ".other.json.abc123",     ".settings.json.link12",
        ".settings.json.folder",
    };
    // These differ from a save's temporary name in suffix length, a hyphen, a missing leading dot
    // or another base name. Two are then replaced by a symlink and a folder.
    for (const auto& name : others) writeFile(config.path() / name, "theirs");
    std::filesystem::remove(config.path() / ".settings.json.link12");
    std::filesystem::create_symlink(config.path() / "settings.json.abc123",
                                    config.path() / ".settings.json.link12");
    std::filesystem::remove(config.path() / ".settings.json.folder");
    std::filesystem::create_directory(config.path() / ".settings.json.folder");

    // Opening alone runs the cleanup.
    open();
    auto expected = others;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(config.path()), expected);
    // Both leftovers, from the failed flush and from the destructor, are counted in one log line.
    EXPECT_EQ(env.linesContaining("removed 2 temporary files").size(), 1u);
}

TEST_F(SettingsFileFaultTest, ShortAndInterruptedWritesStillSaveTheWholeFile) {
    // Each write takes at most 1000 bytes and every other call is interrupted, so the blob needs
    // many calls and retries after EINTR.
    files.chunk = 1000;
    files.interrupt = true;
    auto store = open();
    store->setData("calibrationsByCamera.v1", calibrations(3));
    ASSERT_TRUE(store->flush());
    store.reset();
    // Reopened without faults, to read the bytes that are really on disk.
    files = FaultyFiles{};
    EXPECT_EQ(open()->dataValue("calibrationsByCamera.v1"), calibrations(3));
}

TEST_F(SettingsFileFaultTest, ABurstOfWritesIsOneSaveAfterAShortDelay) {
    auto store = open();
    for (int i = 1; i <= 100; ++i) store->setDouble("dwellMs", i);
    // At nine tenths of the delay nothing is on disk; the last tenth brings exactly one save,
    // holding the last value.
    env.clock.advance(SettingsFile::saveDelay * 0.9);
    EXPECT_FALSE(std::filesystem::exists(file));
    env.clock.advance(SettingsFile::saveDelay * 0.1);
    EXPECT_EQ(files.replacements, 1);
    EXPECT_EQ(nlohmann::json::parse(readFile(file))["dwellMs"], 100.0);

    // Nothing new, nothing written; flush() saves at once, the destructor too.
    EXPECT_TRUE(store->flush());
    store->setDouble("dwellMs", 7);
    EXPECT_TRUE(store->flush());
    EXPECT_EQ(files.replacements, 2);
    store->setDouble("dwellMs", 8);
    // The destructor saves the pending 8 itself.
    store.reset();
    EXPECT_EQ(files.replacements, 3);
    settle();  // the timer of the last write died with the store
    EXPECT_EQ(files.replacements, 3);
    EXPECT_EQ(open()->doubleValue("dwellMs"), 8.0);
}

TEST_F(SettingsFileFaultTest, LazyDataIsMadeOnceByTheSaveOrTheFirstRead) {
    auto store = open();
    int made = 0;
    // Wraps data in a producer that counts how often it runs.
    auto produce = [&](const Data& data) {
        return [&made, data] {
            ++made;
            return std::optional(data);
        };
    };
    store->setDataLazily("calibrationsByCamera.v1", produce(calibrations(1)));
    EXPECT_EQ(made, 0);
    settle();  // made by the save, on the worker
    EXPECT_EQ(made, 1);
    EXPECT_EQ(store->dataValue("calibrationsByCamera.v1"), calibrations(1));
    // The read after the save uses the data the save made, so the producer does not run again.
    EXPECT_EQ(made, 1);
    // Made data that is compact JSON is saved under the json tag.
    EXPECT_TRUE(nlohmann::json::parse(readFile(file))["calibrationsByCamera.v1"].contains("json"));

    // A read before the save makes it, and the save uses what the read made.
    store->setDataLazily("calibrationsByCamera.v1", produce(calibrations(2)));
    EXPECT_EQ(store->dataValue("calibrationsByCamera.v1"), calibrations(2));
    settle();
    // Two runs in all, one per lazy write, however many reads and saves follow.
    EXPECT_EQ(made, 2);
    store.reset();
    EXPECT_EQ(open()->dataValue("calibrationsByCamera.v1"), calibrations(2));
}

TEST_F(SettingsFileFaultTest, LazyDataThatComesToNothingLeavesTheKeyAsItWas) {
    // Producers that give nothing or throw must leave the key as it was, whatever the key held
    // before.
    const auto none = [] { return std::optional<Data>(); };
    const auto fails = []() -> std::optional<Data> { throw std::bad_alloc(); };
    const auto some = [](const Data& data) { return [data] { return std::optional(data); }; };
    struct Case {
        const char* what;
        std::vector<std::function<void(SettingsFile&)>> writes;
        std::optional<DefaultsValue> after;
    };
    const Case cases[] = {
        {"over stored data",
         {[](SettingsFile& s) { s.setData("key", bytes("[1]")); },
          [&](SettingsFile& s) { s.setDataLazily("key", none); }},
         bytes("[1]")},
        {"over another kind",
         {[](SettingsFile& s) { s.setDouble("key", 2); },
          [&](SettingsFile& s) { s.setDataLazily("key", fails); }},
         2.0},
        {"over lazy data not made yet",
         {[&](SettingsFile& s) { s.setDataLazily("key", some(bytes("[3]"))); },
          [&](SettingsFile& s) { s.setDataLazily("key", none); },
          [&](SettingsFile& s) { s.setDataLazily("key", fails); }},
         bytes("[3]")},
        {"over nothing", {[&](SettingsFile& s) { s.setDataLazily("key", none); }}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no file.
        std::filesystem::remove(file);
        auto store = open();
        for (const auto& write : c.writes) write(*store);
        ASSERT_TRUE(store->flush());  // made by the save first
        // The file and the live store must agree on the outcome.
        EXPECT_EQ(open()->value("key"), c.after);
        EXPECT_EQ(store->value("key"), c.after);
    }
}

TEST_F(SettingsFileFaultTest, AnUnreadableFileIsMovedAsideAndTheDefaultsUsed) {
    // A valid file of over 12 KB, so a cut at 8192 bytes lands inside the base64 text.
    std::string valid = "{\n  \"dwellMs\": 250.0,\n  \"calibrationsByCamera.v1\": {\"base64\": \"" +
                        std::string(12000, 'A') + "\"}\n}\n";
    struct Case {
        const char* what;
        std::string text;
        int readError;
    };
    const Case cases[] = {
        {"cut off after 8192 bytes", valid.substr(0, 8192), 0},
        {"not JSON", "dwellMs=250\n", 0},
        {"an array", "[1, 2]", 0},
        {"empty", "", 0},
        {"invalid UTF-8", "{\"cameraID\": \"\xff\"}", 0},
        {"read error", valid, EIO},
    };
    // 1.8e9 seconds after the epoch.
    const std::string aside = "settings.json.corrupt-2027-01-15T080000Z";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the folder so only this case's files are counted.
        std::filesystem::remove_all(config.path());
        std::filesystem::create_directory(config.path());
        writeFile(file, c.text);
        // The read fault applies only while opening.
        files.readError = c.readError;
        auto store = open();
        files.readError = 0;
        store->registerDefaults({{"dwellMs", 300.0}});
        // The moved file's 250 is not used; the registered default answers.
        EXPECT_EQ(store->doubleValue("dwellMs"), 300.0);
        EXPECT_EQ(namesIn(config.path()), std::vector<std::string>{aside});
        // The moved file keeps its exact bytes.
        EXPECT_EQ(readFile(config.path() / aside), c.text);
        EXPECT_EQ(env.linesContaining("moved it to").size(), 1u);
        env.forget();

        store->setDouble("switchPoint", 0.6);
        ASSERT_TRUE(store->flush());
        // The next save writes a new file beside the moved one.
        EXPECT_EQ(namesIn(config.path()), (std::vector<std::string>{"settings.json", aside}));
    }
}

TEST_F(SettingsFileFaultTest, AFileMovedAsideGetsANameOfItsOwn) {
    const std::string aside = "settings.json.corrupt-2027-01-15T080000Z";
    // With the plain name and its -2 form taken, the move uses -3 and leaves both earlier files
    // alone.
    writeFile(config.path() / aside, "earlier");
    writeFile(config.path() / (aside + "-2"), "earlier too");
    writeFile(file, "broken");
    open();
    EXPECT_EQ(readFile(config.path() / aside), "earlier");
    EXPECT_EQ(readFile(config.path() / (aside + "-3")), "broken");
}

TEST_F(SettingsFileFaultTest, AnUnreadableFileThatCannotBeMovedIsNeverSavedOver) {
    writeFile(file, "broken");
    // Moving the unreadable file aside fails.
    files.renameAsideError = EACCES;
    auto store = open();
    store->setDouble("dwellMs", 450);
    // The store will not save over a file it could not move aside.
    EXPECT_FALSE(store->flush());
    // Runs what the save posted to the main thread, where the failure is published.
    env.main.runDue();
    EXPECT_EQ(readFile(file), "broken");
    EXPECT_TRUE(store->saveFailure()().has_value());

    files.renameAsideError = 0;
    // With the move allowed again, flush moves the broken file aside and then saves.
    EXPECT_TRUE(store->flush());
    env.main.runDue();
    EXPECT_EQ(store->saveFailure()(), std::nullopt);
    EXPECT_EQ(readFile(config.path() / "settings.json.corrupt-2027-01-15T080000Z"), "broken");
    EXPECT_EQ(open()->doubleValue("dwellMs"), 450.0);
}

TEST_F(SettingsFileFaultTest, AMissingFolderIsMadeAndOneThatCannotBeIsReported) {
    // Two missing folders between the temporary directory and the file.
    file = config.path() / "a" / "b" / "settings.json";
    files.makeDirectoryError = EACCES;
    auto store = open();
    store->setBool("enabled", false);
    EXPECT_FALSE(store->flush());
    // The log carries the system's own words for EACCES.
    EXPECT_EQ(env.linesContaining("Permission denied").size(), 1u);
    files.makeDirectoryError = 0;
    // Both folders are made now, and the save succeeds.
    EXPECT_TRUE(store->flush());
    EXPECT_EQ(open()->boolValue("enabled"), false);
}

TEST_F(SettingsFileFaultTest, TheEarlierIniFileIsTakenOverOnce) {
    using enum platform::ValueKind;
    // A value is taken over only if it reads as the kind listed for its key.
    earlierKinds = {{"enabled", boolean},     {"dwellMs", number},
                    {"cameraID", string},     {"leadingAt", string},
                    {"typedByHand", boolean}, {"numberByHand", number},
                    {"hotKey", data},         {"list", string},
                    {"switchPoint", number},  {"learnFromClicks", boolean}};
    const auto earlier = config.path() / "orvanti.conf";
    {
        // As the earlier store wrote it: kinds as tags, Data as byte arrays; and two values as a
        // person would type them.
        QSettings ini(QString::fromStdString(earlier.string()), QSettings::IniFormat);
        ini.setValue("enabled", "@Bool(false)");
        ini.setValue("dwellMs", "@Double(420.5)");
        ini.setValue("cameraID", "usb-cam");
        ini.setValue("leadingAt", "@@x");
        ini.setValue("typedByHand", "true");
        ini.setValue("numberByHand", "250");
        ini.setValue("hotKey", QByteArray(R"({"keyCode":40,"modifiers":0,"key":"K"})"));
        ini.setValue("list", QStringList{"a", "b"});
        // Of another kind than the key holds, or a key this program does not know.
        ini.setValue("switchPoint", "half");
        ini.setValue("learnFromClicks", "@Double(1)");
        // A key that is not in the kinds is dropped.
        ini.setValue("unknown", "@Bool(true)");
    }
    // Opening performs the takeover.
    auto store = open();
    EXPECT_EQ(store->boolValue("enabled"), false);
    EXPECT_EQ(store->doubleValue("dwellMs"), 420.5);
    EXPECT_EQ(store->stringValue("cameraID"), "usb-cam");
    // The earlier store's doubled @ for a leading @ is undone.
    EXPECT_EQ(store->stringValue("leadingAt"), "@x");
    // Untagged text that fits the key's kind, true and 250, is taken over too.
    EXPECT_EQ(store->boolValue("typedByHand"), true);
    EXPECT_EQ(store->doubleValue("numberByHand"), 250.0);
    EXPECT_EQ(store->dataValue("hotKey"), bytes(R"({"keyCode":40,"modifiers":0,"key":"K"})"));
    for (auto key : {"list", "switchPoint", "learnFromClicks", "unknown"}) {
        EXPECT_EQ(store->value(key), std::nullopt) << key;
    }
    // Seven of the ten listed keys arrive, since list, switchPoint and learnFromClicks do not read
    // as their kinds and unknown is not among the ten.
    EXPECT_EQ(env.linesContaining("took over 7 of the 10 values").size(), 1u);

    // Saved without waiting for a write; the earlier file is kept under another name.
    settle();
    // After the first save the INI file is renamed with a .migrated suffix.
    EXPECT_EQ(namesIn(config.path()),
              (std::vector<std::string>{"orvanti.conf.migrated", "settings.json"}));
    store->setDouble("dwellMs", 300);
    store.reset();
    writeFile(earlier, "[General]\ndwellMs=@Double(1)\n");  // never read again
    // The 300 in settings.json is read, not the 1 in orvanti.conf.
    EXPECT_EQ(open()->doubleValue("dwellMs"), 300.0);
}

TEST_F(SettingsFileFaultTest, RandomBytesInTheEarlierIniFileGiveNoUnknownKeys) {
    earlierKinds = {{"enabled", platform::ValueKind::boolean}};
    // A fixed seed keeps the noise the same on every run.
    std::mt19937 random(28);
    std::string noise(std::size_t{64} * 1024, '\0');
    for (auto& c : noise) c = static_cast<char>(random());
    // 64 KB of random bytes before a valid section, so only the known key may come through.
    writeFile(config.path() / "orvanti.conf", noise + "\n[General]\nenabled=false\n");
    open();
    settle();
    // The saved file holds exactly one key.
    EXPECT_EQ(nlohmann::json::parse(readFile(file)), nlohmann::json({{"enabled", false}}));
}

TEST(SettingsFileOnDiskTest, AReadOnlyFolderKeepsTheValuesAndTheFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not hold for root";
    testing::TempDir config;
    const auto file = config.path() / "settings.json";
    Env env;
    SettingsFile store(file, env.clock, env.main, env.log, {}, env.worker,
                       session::FileSystem::system());
    store.setDouble("dwellMs", 300);
    ASSERT_TRUE(store.flush());
    // Read and execute only, so the file can still be read but no temporary can be made beside it.
    ASSERT_EQ(::chmod(config.path().c_str(), 0500), 0);
    store.setDouble("dwellMs", 450);
    // The save fails, memory keeps 450 and the file still holds 300.
    EXPECT_FALSE(store.flush());
    EXPECT_EQ(store.doubleValue("dwellMs"), 450.0);
    // Gives write permission back so the next flush and the folder's removal can work.
    ASSERT_EQ(::chmod(config.path().c_str(), 0700), 0);
    EXPECT_EQ(nlohmann::json::parse(readFile(file))["dwellMs"], 300.0);
    EXPECT_TRUE(store.flush());
    EXPECT_EQ(nlohmann::json::parse(readFile(file))["dwellMs"], 450.0);
}

}  // namespace
}  // namespace orvanti
