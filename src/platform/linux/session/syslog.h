#pragma once

#include "platform/system_log.h"

namespace orvanti::session {

// syslog(3) under the program's name; the category prefixes the line.
class Syslog final : public platform::SystemLog {
public:
    Syslog();
    ~Syslog() override;
    void write(std::string_view category, std::string_view line) override;
};

}  // namespace orvanti::session
