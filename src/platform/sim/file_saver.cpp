/*
 * Keeps save panels and files in memory. choose records the panel and answers at once with choice.
 * write records every attempt, then either alerts with writeFailure or stores the contents.
 */
#include "platform/sim/file_saver.h"

namespace orvanti::sim {

void FileSaver::choose(platform::SavePanel panel,
                       std::function<void(std::optional<std::string> path)> chosen) {
    panels_.push_back(std::move(panel));
    if (chosen) chosen(choice);
}

bool FileSaver::write(const std::string& path, std::string_view contents,
                      const std::string& failureTitle) {
    const bool ok = !writeFailure;
    // Failed writes are logged too, with succeeded false, and leave files_ untouched.
    writes_.push_back({path, std::string(contents), ok});
    if (!ok) {
        alerts_.show({failureTitle, *writeFailure, "OK", platform::Alert::Style::warning}, nullptr);
        return false;
    }
    files_[path] = std::string(contents);
    return true;
}

std::optional<std::string> FileSaver::file(const std::string& path) const {
    auto it = files_.find(path);
    if (it == files_.end()) return std::nullopt;
    return it->second;
}

}  // namespace orvanti::sim
