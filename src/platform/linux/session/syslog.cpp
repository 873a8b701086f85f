#include "platform/linux/session/syslog.h"

#include <syslog.h>

#include <string>

namespace orvanti::session {

Syslog::Syslog() {
    openlog("orvanti", LOG_PID, LOG_USER);
}

Syslog::~Syslog() {
    closelog();
}

void Syslog::write(std::string_view category, std::string_view line) {
    std::string text;
    text.reserve(category.size() + line.size() + 2);
    text.append(category).append(": ").append(line);
    // The text goes through "%s": a '%' in a logged value is never read as a format.
    syslog(LOG_INFO, "%s", text.c_str());
}

}  // namespace orvanti::session
