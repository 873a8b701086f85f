#pragma once

#include <filesystem>
#include <map>
#include <memory>

#include "core/clock.h"
#include "core/executor.h"
#include "platform/defaults.h"
#include "platform/linux/session/file_system.h"
#include "platform/system_log.h"

namespace orvanti {
class SerialQueue;
}

namespace orvanti::session {

// The user-defaults store as one JSON object in a file, a member per key: Bools, Doubles and
// Strings as JSON's own values (so a hand-written `false` or `250` keeps its meaning); Data as
// {"json": …} when its bytes are compact JSON text (the settings' own records, which stay
// readable and editable), else {"base64": "…"}; a non-finite Double as {"double": "nan"}.
// A member of any other shape reads as absent and is written back as it was found.
//
// Values live in memory; a write is saved off the caller's thread, a short delay after it, together
// with the writes that come meanwhile. Lazy data is made by that save, and what it is made from is
// kept until then. A save writes a temporary file beside the file, checks
// every step, syncs it and renames it over the file, so the file is always a whole one; the
// temporary files of a save that was killed are removed at the next start. A failed save keeps
// the values in memory and is tried again by itself, after 1 s and then twice as long each time
// up to a minute, besides with the next write and at flush(). It is reported: one system-log line
// per run of failures (path, step and error), and saveFailure() on the main thread (a few words).
// A file that cannot be read or parsed (values nested more than 256 deep included) is moved aside
// to "<name>.corrupt-<UTC time>", never overwritten, the store starts from the defaults, and
// movedAside() says where it went; one number too large for a double reads as infinity and costs
// only its own value. Only a regular file is read: a folder, named pipe or device found in its
// place is left where it is, never saved over, and the store starts from the defaults. A symbolic
// link is read and saved through: a save replaces the file the link leads to (its temporary file
// beside that file), and a dangling link gets its file made. Without a file, the values of the
// earlier INI file ("orvanti.conf" in the same folder) of known keys and kinds are taken over once,
// and that file is renamed "orvanti.conf.migrated" when they are saved. Any thread may use the
// store.
class SettingsFile final : public platform::Defaults {
public:
    // Seconds from a write to the save that takes it and every write that follows meanwhile.
    static constexpr double saveDelay = 0.5;
    // The waits before the tries that follow a failed save: the first, and the longest.
    static constexpr double firstRetryDelay = 1;
    static constexpr double lastRetryDelay = 60;

    // Keys with the kind of value each holds.
    using Kinds = std::map<std::string, platform::ValueKind, std::less<>>;

    // <XDG config>/orvanti/settings.json
    static std::filesystem::path defaultFile();

    // Saves on a thread of its own. `main` is the main thread's executor (saveFailure() and
    // movedAside() are set there); the clock dates a file that is moved aside. `earlierKinds`
    // are the keys the earlier INI file may hand over, with their kinds.
    SettingsFile(std::filesystem::path file, const Clock& clock, Executor& main,
                 platform::SystemLog& log, Kinds earlierKinds);
    // Saves on `worker`, through `files` (tests: a manual executor and failing file operations).
    SettingsFile(std::filesystem::path file, const Clock& clock, Executor& main,
                 platform::SystemLog& log, Kinds earlierKinds, Executor& worker, FileSystem& files);
    // Saves what is not saved yet. Call on the main thread.
    ~SettingsFile() override;
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    std::optional<platform::DefaultsValue> value(std::string_view key) const override;
    void set(std::string_view key, platform::DefaultsValue value) override;
    void setDataLazily(std::string_view key,
                       std::function<std::optional<platform::Data>()> produce) override;
    void remove(std::string_view key) override;
    void registerDefaults(const std::map<std::string, platform::DefaultsValue>& defaults) override;
    bool flush() override;

    const std::filesystem::path& file() const;

private:
    struct State;
    std::unique_ptr<SerialQueue> ownWorker_;
    // Shared with the tasks on the worker and the main executor, which hold it weakly.
    std::shared_ptr<State> state_;
};

}  // namespace orvanti::session
