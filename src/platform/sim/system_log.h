#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/system_log.h"

namespace orvanti::sim {

// Keeps every line it is given, for tests to read back.
class SystemLog final : public platform::SystemLog {
public:
    struct Line {
        std::string category;
        std::string text;
        friend bool operator==(const Line&, const Line&) = default;
    };

    void write(std::string_view category, std::string_view line) override;
    std::vector<Line> lines() const;

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

}  // namespace orvanti::sim
