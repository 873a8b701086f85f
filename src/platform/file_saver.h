#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvanti::platform {

// What the save panel shows.
struct SavePanel {
    std::string suggestedName;
    // A line shown in the panel that says what the file is for; empty for none.
    std::string message;
    friend bool operator==(const SavePanel&, const SavePanel&) = default;
};

// Saving a file the user chooses, and showing it afterwards. Main thread only.
class FileSaver {
public:
    virtual ~FileSaver() = default;

    // Shows the save panel in the user's Desktop folder (the home folder when there is none);
    // returns at once. chosen runs on the main thread with the path, or none when the user
    // cancelled.
    virtual void choose(SavePanel panel,
                        std::function<void(std::optional<std::string> path)> chosen) = 0;

    // Writes the bytes to the path atomically, replacing what was there: afterwards the file is
    // either wholly new or untouched. On failure an alert titled failureTitle says why; false.
    virtual bool write(const std::string& path, std::string_view contents,
                       const std::string& failureTitle) = 0;

    // Shows the file selected in the file manager, or at least its folder.
    virtual void reveal(const std::string& path) = 0;
};

}  // namespace orvanti::platform
