#include "platform/linux/session/settings_file.h"

#include <fmt/format.h>

#include <limits.h>
#include <sys/stat.h>

#include <QByteArray>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <ctime>
#include <functional>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <variant>

#include "core/serial_queue.h"
#include "platform/linux/session/qsettings_import.h"
#include "platform/linux/session/xdg_dirs.h"

namespace orvanti::session {
namespace {

using Json = nlohmann::ordered_json;
using platform::Data;
using platform::DefaultsValue;

constexpr std::string_view logCategory = "settings";

class Lazy;
// A value of the four kinds, a member found in the file in a shape of none of them (kept so that
// it goes back into the file as it was), or Data still to be made.
using Entry = std::variant<DefaultsValue, Json, Lazy>;
using Entries = std::map<std::string, std::shared_ptr<const Entry>, std::less<>>;
using Producer = std::function<std::optional<Data>()>;

std::shared_ptr<const Entry> settled(std::shared_ptr<const Entry> entry);

// Data made when first needed; until then it stands for what it will be, and when making it gives
// none, for the entry it replaced (none when the key held nothing).
class Lazy {
public:
    Lazy(Producer produce, std::shared_ptr<const Entry> replaced)
        : produce_(std::move(produce)), replaced_(std::move(replaced)) {}

    // The entry it stands for, never a lazy one; made on the first call, which other callers wait
    // for.
    std::shared_ptr<const Entry> settle() const {
        std::lock_guard lock(mutex_);
        if (!done_) {
            std::optional<Data> data;
            try {
                if (produce_) data = produce_();
            } catch (const std::exception&) {
                data.reset();
            }
            settled_ = data ? std::make_shared<const Entry>(DefaultsValue(std::move(*data)))
                            : settled(std::move(replaced_));
            done_ = true;
            // What it was made from is needed no more.
            produce_ = nullptr;
            replaced_.reset();
        }
        return settled_;
    }

private:
    mutable std::mutex mutex_;
    mutable bool done_ = false;
    mutable Producer produce_;
    mutable std::shared_ptr<const Entry> replaced_;
    mutable std::shared_ptr<const Entry> settled_;
};

std::shared_ptr<const Entry> settled(std::shared_ptr<const Entry> entry) {
    if (const auto* lazy = entry ? std::get_if<Lazy>(entry.get()) : nullptr) return lazy->settle();
    return entry;
}

std::string errorText(int error) {
    return std::generic_category().message(error);
}

std::string_view textOf(const Data& data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// --- The file's form of a value ---

// Deeper nesting makes the file unreadable: copying or printing a value recurses as deep as it
// is nested.
constexpr int maxDepth = 256;
struct TooDeep {};

// Whether arrays and objects in the JSON text nest deeper than `limit`: counted on the text, so
// that such a value is never built.
bool nestedDeeperThan(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

Json parseBounded(std::string_view text) {
    if (nestedDeeperThan(text, maxDepth)) throw TooDeep{};
    return Json::parse(text);
}

// The JSON value of the text; none when it is not JSON or nested too deeply to handle.
std::optional<Json> parseWithin(std::string_view text) {
    try {
        return parseBounded(text);
    } catch (const TooDeep&) {
    } catch (const nlohmann::json::exception&) {
    }
    return std::nullopt;
}

std::string encodeData(const Data& data) {
    // Compact JSON text (the hot key, the calibrations) goes in as JSON when it reads back to the
    // very same bytes; anything else as base64.
    if (auto parsed = parseWithin(textOf(data))) {
        std::string text = parsed->dump();
        if (text == textOf(data)) return R"({"json":)" + text + "}";
    }
    const auto base64 = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                                static_cast<qsizetype>(data.size()))
                            .toBase64();
    return R"({"base64":")" + base64.toStdString() + "\"}";
}

struct Encode {
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(double v) const {
        if (std::isnan(v)) return R"({"double":"nan"})";
        if (std::isinf(v)) return v > 0 ? R"({"double":"inf"})" : R"({"double":"-inf"})";
        return Json(v).dump();
    }
    std::string operator()(const std::string& v) const { return Json(v).dump(); }
    std::string operator()(const Data& v) const { return encodeData(v); }
};

struct EncodeEntry {
    std::string operator()(const DefaultsValue& v) const { return std::visit(Encode{}, v); }
    std::string operator()(const Json& kept) const { return kept.dump(); }
    std::string operator()(const Lazy&) const { return {}; }  // never: settled first
};

// One member a line, in key order: a small diff for a small change, and easy to edit by hand.
// Lazy data is made here, on the saving thread.
std::string encode(const Entries& entries) {
    std::string text = "{\n";
    bool first = true;
    for (const auto& [key, lazyOrNot] : entries) {
        const auto entry = settled(lazyOrNot);
        if (!entry) continue;
        if (!first) text += ",\n";
        first = false;
        text += "  ";
        text += Json(key).dump();
        text += ": ";
        text += std::visit(EncodeEntry{}, *entry);
    }
    if (first) return "{}\n";
    text += "\n}\n";
    return text;
}

std::optional<DefaultsValue> decodeTagged(const Json& object) {
    if (object.size() != 1) return std::nullopt;
    const auto member = object.begin();
    const std::string& tag = member.key();
    const Json& inner = member.value();
    if (tag == "json") {
        std::string text = inner.dump();
        return Data(text.begin(), text.end());
    }
    if (!inner.is_string()) return std::nullopt;
    const auto& text = inner.get_ref<const std::string&>();
    if (tag == "base64") {
        auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return std::nullopt;
        const QByteArray& bytes = *decoded;
        return Data(bytes.begin(), bytes.end());
    }
    if (tag == "double") {
        if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
        if (text == "inf") return std::numeric_limits<double>::infinity();
        if (text == "-inf") return -std::numeric_limits<double>::infinity();
    }
    return std::nullopt;
}

std::shared_ptr<const Entry> decodeEntry(Json&& value) {
    auto entry = [](DefaultsValue v) { return std::make_shared<const Entry>(std::move(v)); };
    if (value.is_boolean()) {
        return entry(DefaultsValue(std::in_place_type<bool>, value.get<bool>()));
    }
    // Integers too: a hand-written 250 is the number 250.
    if (value.is_number()) return entry(value.get<double>());
    if (value.is_string()) return entry(value.get<std::string>());
    if (value.is_object()) {
        if (auto tagged = decodeTagged(value)) return entry(std::move(*tagged));
    }
    return std::make_shared<const Entry>(std::in_place_type<Json>, std::move(value));
}

// --- Reading the file ---

// True for a JSON number beyond the range of a double (which would hold it as infinity); a tiny
// one reads as zero and is left alone.
bool overflows(std::string_view token) {
    const char* end = token.data() + token.size();
    double value = 0;
    if (auto [at, error] = std::from_chars(token.data(), end, value);
        error != std::errc::result_out_of_range || at != end) {
        return false;
    }
    long double wide = 0;
    if (auto [at, error] = std::from_chars(token.data(), end, wide); error == std::errc()) {
        return std::fabs(wide) > std::numeric_limits<double>::max();
    }
    const auto exponent = token.find_first_of("eE");
    return exponent != std::string_view::npos && exponent + 1 < token.size() &&
           token[exponent + 1] != '-';
}

// The text with every number too large for a double written in the file's own form for an
// infinity, so that such a number costs only its own value. Counts them in `count`.
std::string markOverflows(std::string_view text, int& count) {
    std::string marked;
    marked.reserve(text.size());
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (inString || c == '"') {
            if (!inString) {
                inString = true;
            } else if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            marked += c;
            ++i;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9')) {
            marked += c;
            ++i;
            continue;
        }
        const std::size_t end = text.find_first_not_of("0123456789+-.eE", i);
        const auto token = text.substr(i, end == std::string_view::npos ? end : end - i);
        if (overflows(token)) {
            marked += token[0] == '-' ? R"({"double":"-inf"})" : R"({"double":"inf"})";
            ++count;
        } else {
            marked += token;
        }
        i += token.size();
    }
    return marked;
}

// What is found in place of a regular file; none for a regular file.
std::optional<std::string> notAFile(mode_t mode) {
    if (S_ISREG(mode)) return std::nullopt;
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::filesystem::path folderOf(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : ".";
}

// "2027-01-15T080000Z": a name part without colons.
std::string fileDate(double wallSeconds) {
    const auto seconds = static_cast<std::time_t>(std::floor(wallSeconds));
    std::tm utc{};
    if (!gmtime_r(&seconds, &utc)) return "unknown-date";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H%M%SZ", &utc);
    return text;
}

// One step of a save that failed, with its errno, or with the few words for the user where no
// errno says it.
struct SaveError {
    SaveError(std::string step, int error, std::string brief = {})
        : step(std::move(step)), error(error), brief(std::move(brief)) {}
    std::string step;
    int error = 0;
    std::string brief;
};

// What a failed save means to the user, in a few words; the system log has the path and the
// step. Every step that can be refused (EACCES, EPERM) writes into a folder.
std::string briefReason(int error) {
    switch (error) {
        case ENOSPC:
            return "disk full";
        case EDQUOT:
            return "disk quota reached";
        case EROFS:
            return "disk is read-only";
        case EACCES:
        case EPERM:
            return "folder is read-only";
        case EIO:
            return "disk error";
        case ENOENT:
        case ENOTDIR:
            return "folder is missing";
        case ENOMEM:
            return "out of memory";
        case EMFILE:
        case ENFILE:
            return "too many open files";
        default:
            break;
    }
    std::string text = errorText(error);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] + 32);
    return text;
}

// Names mkostemp(3) makes of a save's temporary file: "." + name + "." + six letters or digits.
bool isTemporaryOf(std::string_view candidate, std::string_view name) {
    constexpr std::size_t suffix = 6;
    if (candidate.size() != name.size() + 2 + suffix) return false;
    if (candidate[0] != '.' || candidate.substr(1, name.size()) != name ||
        candidate[1 + name.size()] != '.') {
        return false;
    }
    const auto letters = candidate.substr(name.size() + 2);
    return std::all_of(letters.begin(), letters.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

}  // namespace

struct SettingsFile::State : std::enable_shared_from_this<State> {
    State(std::filesystem::path file, const Clock& clock, Executor& main, platform::SystemLog& log,
          Kinds earlierKinds, Executor& worker, FileSystem& files)
        : file(std::move(file)),
          directory(folderOf(this->file)),
          earlierKinds(std::move(earlierKinds)),
          clock(clock),
          main(main),
          log(log),
          worker(worker),
          files(files) {}

    const std::filesystem::path file;
    const std::filesystem::path directory;
    const Kinds earlierKinds;
    const Clock& clock;
    Executor& main;
    platform::SystemLog& log;
    Executor& worker;
    FileSystem& files;

    // Main thread only: where a change of the failure, and where an unreadable file was moved, are
    // announced; cleared by the destructor.
    Published<std::optional<std::string>>* failurePublished = nullptr;
    Published<std::optional<std::string>>* movedAsidePublished = nullptr;

    mutable std::mutex mutex;  // guards what follows, up to saveMutex
    Entries entries;
    std::map<std::string, DefaultsValue, std::less<>> registered;
    // Counts the changes; a save records the count it wrote.
    std::uint64_t generation = 0;
    std::uint64_t savedGeneration = 0;
    bool saveScheduled = false;
    TaskHandle saveTimer;

    std::mutex saveMutex;  // one save at a time; guards what follows
    bool failing = false;
    std::optional<std::string> announcedFailure;
    // After a failed save, the next try by itself; the wait doubles with every failure.
    TaskHandle retryTimer;
    double retryDelay = firstRetryDelay;
    // Set by the destructor: its own save is the last.
    bool stopped = false;
    // An unreadable file that could not be moved aside yet: nothing is saved over it.
    bool setAsidePending = false;
    std::string setAsideReason;
    // The earlier INI file whose values were taken over, renamed once they are saved.
    std::filesystem::path importedFrom;

    // --- Loading (at construction, before any other thread sees the store) ---

    // The file that holds the values: `file`, or where its symbolic links lead, so that a link (a
    // dotfile manager's) is read and saved through and stays a link. A dangling link leads to the
    // file it names.
    std::optional<SaveError> resolve(std::filesystem::path& target) const {
        constexpr int maxLinks = 40;  // as the kernel follows
        target = file;
        for (int link = 0; link < maxLinks; ++link) {
            char buffer[PATH_MAX];
            const ssize_t n = files.readLink(target.c_str(), buffer, sizeof buffer);
            if (n < 0 && (errno == EINVAL || errno == ENOENT)) {  // the file, or where it goes
                // A link's "../dotfiles/x" read as the folder it names, for the log and the user.
                std::error_code error;
                if (link > 0) {
                    if (auto folder = std::filesystem::canonical(folderOf(target), error); !error) {
                        target = folder / target.filename();
                    }
                }
                return std::nullopt;
            }
            if (n < 0) return SaveError{"following the link " + target.string(), errno};
            if (static_cast<std::size_t>(n) == sizeof buffer) {
                return SaveError{"following the link " + target.string(), ENAMETOOLONG};
            }
            std::filesystem::path next(std::string(buffer, static_cast<std::size_t>(n)));
            target = next.is_absolute() ? next : target.parent_path() / next;
        }
        return SaveError{"following the links of " + file.string(), ELOOP};
    }

    // What stands at the path in place of a regular file; none for a file or nothing.
    std::optional<std::string> foundInstead(const std::filesystem::path& path) const {
        struct stat found {};
        if (files.linkStatus(path.c_str(), &found) != 0) return std::nullopt;
        return notAFile(found.st_mode);
    }

    // errno of the first failing step, ENOENT for a missing file. Only a regular file is read;
    // for anything else `instead` says what is there. Opened without waiting: a named pipe
    // would block the start for ever.
    int readAll(std::string& text, std::optional<std::string>& instead) {
        const int fd = files.openForReading(file.c_str(), false);
        if (fd < 0) return errno;
        struct stat found {};
        int error = files.status(fd, &found) == 0 ? 0 : errno;
        if (error == 0) instead = notAFile(found.st_mode);
        if (error == 0 && !instead) {
            text.reserve(static_cast<std::size_t>(std::max<off_t>(found.st_size, 0)));
            char buffer[65536];
            for (;;) {
                const ssize_t n = files.read(fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    error = errno;
                    break;
                }
                if (n == 0) break;
                text.append(buffer, static_cast<std::size_t>(n));
            }
        }
        files.close(fd);
        return error;
    }

    void load() {
        std::filesystem::path target;
        const bool resolved = !resolve(target);
        removeTemporaries(directory, file.filename().string());
        if (resolved && folderOf(target) != directory) {
            removeTemporaries(folderOf(target), target.filename().string());
        }
        std::string text;
        std::optional<std::string> instead;
        const int error = readAll(text, instead);
        if (error == ENOENT) {
            importEarlierFile();
            return;
        }
        if (!instead && error != 0 && resolved) instead = foundInstead(target);  // a socket
        if (instead) {
            log.write(logCategory,
                      fmt::format("{} is {}, not a file: left it where it is; the settings start "
                                  "from their defaults and are not saved",
                                  file.string(), *instead));
            return;
        }
        if (error != 0) {
            setAside(errorText(error));
            return;
        }
        try {
            int overflowing = 0;
            Json json = parse(text, overflowing);
            std::string().swap(text);
            if (!json.is_object()) {
                setAside("not a JSON object");
                return;
            }
            for (auto&& [key, value] : json.items()) {
                entries.insert_or_assign(key, decodeEntry(std::move(value)));
            }
            if (overflowing > 0) {
                log.write(logCategory,
                          fmt::format("{} has {} number{} beyond the range of a double; read as "
                                      "infinity, the default where a setting is one",
                                      file.string(), overflowing, overflowing == 1 ? "" : "s"));
            }
        } catch (const TooDeep&) {
            entries.clear();
            setAside(fmt::format("nested more than {} levels deep", maxDepth));
        } catch (const nlohmann::json::exception& error) {
            entries.clear();
            setAside(fmt::format("not valid JSON: {}", error.what()));
        } catch (const std::exception& error) {
            entries.clear();
            setAside(error.what());
        }
    }

    // A number too large for a double stops the parser; only then is the text read again with
    // such numbers marked as infinities.
    static Json parse(const std::string& text, int& overflowing) {
        try {
            return parseBounded(text);
        } catch (const nlohmann::json::out_of_range& error) {
            if (error.id != 406) throw;
        }
        return parseBounded(markOverflows(text, overflowing));
    }

    // A save that was killed leaves its temporary file behind; only names a save makes are taken.
    void removeTemporaries(const std::filesystem::path& folder, const std::string& name) {
        std::error_code error;
        int removed = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const auto candidate = entry.path().filename().string();
            if (!isTemporaryOf(candidate, name)) continue;
            if (!entry.is_regular_file(error) || entry.is_symlink(error)) continue;
            if (files.unlink(entry.path().c_str()) == 0) ++removed;
        }
        if (removed > 0) {
            log.write(logCategory,
                      fmt::format("removed {} temporary file{} of an interrupted save "
                                  "beside {}",
                                  removed, removed == 1 ? "" : "s", (folder / name).string()));
        }
    }

    // Takes over the values of keys this program knows, when they are of the kind it keeps there.
    void importEarlierFile() {
        const auto earlier = directory / "orvanti.conf";
        auto values = importQSettingsFile(earlier);
        if (!values) return;
        std::size_t taken = 0;
        for (auto& [key, value] : *values) {
            const auto known = earlierKinds.find(key);
            if (known == earlierKinds.end() || known->second != platform::kindOf(value) ||
                !platform::isStorable(key, value)) {
                continue;
            }
            entries.insert_or_assign(key, std::make_shared<const Entry>(std::move(value)));
            ++taken;
        }
        importedFrom = earlier;
        log.write(logCategory, fmt::format("took over {} of the {} values of {}", taken,
                                           values->size(), earlier.string()));
        std::lock_guard lock(mutex);
        changed();
    }

    void setAside(const std::string& reason) {
        setAsidePending = true;
        setAsideReason = reason;
        if (auto error = moveAside(/*loading=*/true)) {
            log.write(logCategory,
                      fmt::format("{} could not be read ({}) nor moved aside ({}: {}); the "
                                  "settings start from their defaults and are not saved until it "
                                  "can be moved",
                                  file.string(), reason, error->step, errorText(error->error)));
        }
    }

    // Renames the unreadable file (a link's target: the link stays) to a name of its own beside
    // it; nothing the user had is deleted. `loading`: called by the constructor, on the main
    // thread.
    std::optional<SaveError> moveAside(bool loading) {
        std::filesystem::path target;
        if (auto error = resolve(target)) return error;
        if (foundInstead(target)) {  // not a file any more: nothing of ours to keep
            setAsidePending = false;
            return std::nullopt;
        }
        const std::string base = target.string() + ".corrupt-" + fileDate(clock.wall());
        for (int attempt = 1; attempt <= 1000; ++attempt) {
            std::string aside = attempt == 1 ? base : fmt::format("{}-{}", base, attempt);
            if (files.renameNoReplace(target.c_str(), aside.c_str()) == 0) {
                setAsidePending = false;
                log.write(logCategory,
                          fmt::format("{} could not be read ({}); moved it to {}, the settings "
                                      "start from their defaults",
                                      file.string(), setAsideReason, aside));
                announceMovedAside(std::move(aside), loading);
                return std::nullopt;
            }
            if (errno == ENOENT) {  // gone meanwhile: nothing to protect any more
                setAsidePending = false;
                return std::nullopt;
            }
            if (errno != EEXIST) return SaveError{"moving aside the unreadable file", errno};
        }
        return SaveError{"moving aside the unreadable file", EEXIST};
    }

    void announceMovedAside(std::string aside, bool loading) {
        if (loading) {
            if (movedAsidePublished) movedAsidePublished->set(std::move(aside));
            return;
        }
        main.post([weak = weak_from_this(), aside = std::move(aside)] {
            if (auto self = weak.lock(); self && self->movedAsidePublished) {
                self->movedAsidePublished->set(aside);
            }
        });
    }

    // --- Changes (any thread) ---

    // With mutex held.
    void changed() {
        ++generation;
        if (saveScheduled) return;
        saveScheduled = true;
        saveTimer = worker.after(saveDelay, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                {
                    std::lock_guard lock(self->mutex);
                    self->saveScheduled = false;
                }
                self->save();
            }
        });
    }

    // `make` gives the new entry from the one it replaces (null for none).
    template <class Make>
    void store(std::string_view key, Make make) {
        std::shared_ptr<const Entry> previous;  // freed outside the lock: it may be large
        std::lock_guard lock(mutex);
        auto it = entries.find(key);
        if (it == entries.end()) it = entries.emplace(std::string(key), nullptr).first;
        auto entry = make(it->second);
        previous = std::exchange(it->second, std::move(entry));
        changed();
    }

    // --- Saving (worker, or the caller of flush()) ---

    bool save() {
        std::lock_guard saving(saveMutex);
        Entries snapshot;
        std::uint64_t snapshotGeneration = 0;
        {
            std::lock_guard lock(mutex);
            if (generation == savedGeneration) return true;
            snapshot = entries;
            snapshotGeneration = generation;
        }
        std::optional<SaveError> error;
        try {
            error = write(encode(snapshot));
        } catch (const std::exception&) {
            error = SaveError{"encoding the values", ENOMEM};
        }
        snapshot.clear();
        if (error) {
            retryLater();
        } else {
            retryTimer.cancel();
            retryDelay = firstRetryDelay;
            std::lock_guard lock(mutex);
            savedGeneration = snapshotGeneration;
        }
        if (!error && !importedFrom.empty()) {
            const auto done = importedFrom.string() + ".migrated";
            files.renameNoReplace(importedFrom.c_str(), done.c_str());
            importedFrom.clear();
        }
        report(error);
        return !error;
    }

    // With saveMutex held.
    void retryLater() {
        if (stopped) return;
        retryTimer = worker.after(retryDelay, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->save();
        });
        retryDelay = std::min(retryDelay * 2, lastRetryDelay);
    }

    std::optional<SaveError> makeDirectory(const std::filesystem::path& path) {
        if (files.makeDirectory(path.c_str(), 0700) == 0 || errno == EEXIST) return std::nullopt;
        if (errno == ENOENT && path.has_parent_path() && path.parent_path() != path) {
            if (auto error = makeDirectory(path.parent_path())) return error;
            if (files.makeDirectory(path.c_str(), 0700) == 0 || errno == EEXIST) {
                return std::nullopt;
            }
        }
        return SaveError{"creating the folder " + path.string(), errno};
    }

    std::optional<SaveError> write(const std::string& text) {
        if (auto error = makeDirectory(directory)) return error;
        std::filesystem::path target;
        if (auto error = resolve(target)) return error;
        if (setAsidePending) {
            if (auto error = moveAside(/*loading=*/false)) return error;
        }
        // A folder, a named pipe or a device of the user's is never replaced.
        if (foundInstead(target)) {
            return SaveError{"replacing " + target.string(), 0,
                             target.filename().string() + " is not a file"};
        }
        const auto folder = folderOf(target);
        std::string temporary =
            (folder / fmt::format(".{}.XXXXXX", target.filename().string())).string();
        const int fd = files.createTemporary(temporary.data());
        if (fd < 0) return SaveError{"creating a temporary file in " + folder.string(), errno};

        auto fail = [&](std::string step, bool open) {
            const int error = errno;
            if (open) files.close(fd);
            files.unlink(temporary.c_str());
            return SaveError{std::move(step), error};
        };
        std::string_view rest = text;
        while (!rest.empty()) {
            const ssize_t n = files.write(fd, rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail("writing", true);
            if (n == 0) {
                errno = EIO;  // a regular file never takes nothing without saying why
                return fail("writing", true);
            }
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        int synced = 0;
        while ((synced = files.fsync(fd)) != 0 && errno == EINTR) {
        }
        if (synced != 0) return fail("syncing", true);
        // Linux closes the descriptor even when close() is interrupted.
        if (files.close(fd) != 0 && errno != EINTR) return fail("closing", false);
        if (files.rename(temporary.c_str(), target.c_str()) != 0) {
            return fail("replacing " + target.string(), false);
        }
        // The rename lasts only once the folder is on disk too; a file system that cannot sync a
        // folder (EINVAL) has nothing more to do.
        const int dir = files.openForReading(folder.c_str(), true);
        if (dir < 0) return SaveError{"syncing the folder", errno};
        while ((synced = files.fsync(dir)) != 0 && errno == EINTR) {
        }
        const int syncError = synced != 0 && errno != EINVAL ? errno : 0;
        files.close(dir);
        if (syncError != 0) return SaveError{"syncing the folder", syncError};
        return std::nullopt;
    }

    // With saveMutex held.
    void report(const std::optional<SaveError>& error) {
        std::optional<std::string> failure;
        if (error) {
            failure = error->brief.empty() ? briefReason(error->error) : error->brief;
            if (!failing) {
                log.write(logCategory,
                          fmt::format("could not save {} ({}: {}); the changes are kept and "
                                      "saved as soon as a try works",
                                      file.string(), error->step,
                                      error->brief.empty() ? errorText(error->error) : *failure));
            }
        } else if (failing) {
            log.write(logCategory, fmt::format("saved {} again", file.string()));
        }
        failing = error.has_value();
        if (failure == announcedFailure) return;
        announcedFailure = failure;
        main.post([weak = weak_from_this(), failure] {
            if (auto self = weak.lock(); self && self->failurePublished) {
                self->failurePublished->set(failure);
            }
        });
    }
};

std::filesystem::path SettingsFile::defaultFile() {
    return xdgConfigHome() / "orvanti" / "settings.json";
}

SettingsFile::SettingsFile(std::filesystem::path file, const Clock& clock, Executor& main,
                           platform::SystemLog& log, Kinds earlierKinds)
    : ownWorker_(std::make_unique<SerialQueue>("settings")),
      state_(std::make_shared<State>(std::move(file), clock, main, log, std::move(earlierKinds),
                                     *ownWorker_, FileSystem::system())) {
    state_->failurePublished = &saveFailure_;
    state_->movedAsidePublished = &movedAside_;
    state_->load();
}

SettingsFile::SettingsFile(std::filesystem::path file, const Clock& clock, Executor& main,
                           platform::SystemLog& log, Kinds earlierKinds, Executor& worker,
                           FileSystem& files)
    : state_(std::make_shared<State>(std::move(file), clock, main, log, std::move(earlierKinds),
                                     worker, files)) {
    state_->failurePublished = &saveFailure_;
    state_->movedAsidePublished = &movedAside_;
    state_->load();
}

SettingsFile::~SettingsFile() {
    state_->failurePublished = nullptr;
    state_->movedAsidePublished = nullptr;
    {
        std::lock_guard saving(state_->saveMutex);
        state_->stopped = true;
        state_->retryTimer.cancel();
    }
    state_->save();
    std::lock_guard lock(state_->mutex);
    state_->saveTimer.cancel();
}

std::optional<platform::DefaultsValue> SettingsFile::value(std::string_view key) const {
    std::shared_ptr<const Entry> entry;
    {
        std::lock_guard lock(state_->mutex);
        if (auto it = state_->entries.find(key); it != state_->entries.end()) entry = it->second;
    }
    // Lazy data is made outside the lock: the other keys stay usable meanwhile.
    if (entry = settled(std::move(entry)); entry) {
        // A member of no known shape is stored but unreadable: it answers none, not a default.
        if (const auto* value = std::get_if<DefaultsValue>(entry.get())) return *value;
        return std::nullopt;
    }
    std::lock_guard lock(state_->mutex);
    if (auto it = state_->registered.find(key); it != state_->registered.end()) return it->second;
    return std::nullopt;
}

void SettingsFile::set(std::string_view key, platform::DefaultsValue value) {
    if (!platform::isStorable(key, value)) {
        state_->log.write(logCategory,
                          platform::isValidUtf8(key)
                              ? fmt::format("refused a String for \"{}\" that is not UTF-8", key)
                              : std::string("refused a key that is not UTF-8"));
        return;
    }
    auto entry = std::make_shared<const Entry>(std::move(value));
    state_->store(key, [&](const std::shared_ptr<const Entry>&) { return std::move(entry); });
}

void SettingsFile::setDataLazily(std::string_view key,
                                 std::function<std::optional<Data>()> produce) {
    if (!platform::isValidUtf8(key)) {
        state_->log.write(logCategory, "refused a key that is not UTF-8");
        return;
    }
    state_->store(key, [&](std::shared_ptr<const Entry> replaced) {
        return std::make_shared<const Entry>(std::in_place_type<Lazy>, std::move(produce),
                                             std::move(replaced));
    });
}

void SettingsFile::remove(std::string_view key) {
    std::shared_ptr<const Entry> previous;
    std::lock_guard lock(state_->mutex);
    auto it = state_->entries.find(key);
    if (it == state_->entries.end()) return;
    previous = std::move(it->second);
    state_->entries.erase(it);
    state_->changed();
}

void SettingsFile::registerDefaults(
    const std::map<std::string, platform::DefaultsValue>& defaults) {
    std::lock_guard lock(state_->mutex);
    for (const auto& [key, value] : defaults) state_->registered.insert_or_assign(key, value);
}

bool SettingsFile::flush() {
    return state_->save();
}

const std::filesystem::path& SettingsFile::file() const {
    return state_->file;
}

}  // namespace orvanti::session
