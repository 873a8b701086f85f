#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/alerts.h"
#include "platform/file_saver.h"

namespace orvanti::sim {

// A save panel that answers at once with the path the test chose (none: the user cancels), files
// kept in memory, an injectable write failure, and a record of every panel, write and reveal.
// Write failures are reported through the given alerts, as on the desktop.
class FileSaver final : public platform::FileSaver {
public:
    struct Write {
        std::string path;
        std::string contents;
        bool succeeded = true;
        friend bool operator==(const Write&, const Write&) = default;
    };

    explicit FileSaver(platform::Alerts& alerts) : alerts_(alerts) {}

    void choose(platform::SavePanel panel,
                std::function<void(std::optional<std::string> path)> chosen) override;
    bool write(const std::string& path, std::string_view contents,
               const std::string& failureTitle) override;
    void reveal(const std::string& path) override { reveals_.push_back(path); }

    // The answer of later panels: a path, or none for a cancelled panel.
    std::optional<std::string> choice = "/home/user/Desktop/file";
    // The reason later writes fail with; none: they succeed.
    std::optional<std::string> writeFailure;

    const std::vector<platform::SavePanel>& panels() const { return panels_; }
    const std::vector<Write>& writes() const { return writes_; }
    const std::vector<std::string>& reveals() const { return reveals_; }
    // The contents of a written file; none when nothing was written there.
    std::optional<std::string> file(const std::string& path) const;

private:
    platform::Alerts& alerts_;
    std::vector<platform::SavePanel> panels_;
    std::vector<Write> writes_;
    std::vector<std::string> reveals_;
    std::map<std::string, std::string> files_;
};

}  // namespace orvanti::sim
