/*
 * Keeps user defaults in an INI file through QSettings, turning each typed value into tagged text
 * or bytes on the way in and reading the tag back on the way out. set() and remove() take the
 * mutex, write through QSettings and sync at once. value() asks the file first and falls back to
 * the values given to registerDefaults(), which live only in memory. A stored value that decode
 * cannot read gives none, not the registered default.
 */
#include "platform/linux/qsettings_defaults.h"

#include <fmt/format.h>

#include <QSettings>
#include <QString>
#include <QVariant>
#include <charconv>

#include "platform/linux/session/xdg_dirs.h"

namespace orvanti::native {
namespace {

constexpr std::string_view boolTag = "@Bool(";
constexpr std::string_view doubleTag = "@Double(";

QString keyOf(std::string_view key) {
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

struct Encode {
    QVariant operator()(bool v) const {
        return QString::fromLatin1(v ? "@Bool(true)" : "@Bool(false)");
    }
    // The shortest text that reads back as the same double ("nan" and "inf" included).
    QVariant operator()(double v) const {
        return QString::fromStdString(fmt::format("{}{})", doubleTag, v));
    }
    QVariant operator()(const std::string& v) const {
        auto text = QString::fromStdString(v);
        // A string that starts with '@' gets a second one, so a user string "@Bool(true)" is
        // stored as "@@Bool(true)" and decode strips one '@' instead of reading it as a Bool.
        return v.starts_with('@') ? QString(u'@') + text : text;
    }
    QVariant operator()(const platform::Data& v) const {
        // Data goes in as a QByteArray, and that type, not any text, is what decode checks to give
        // Data back.
        return QByteArray(reinterpret_cast<const char*>(v.data()),
                          static_cast<qsizetype>(v.size()));
    }
};

// Gives the text between the tag and the closing parenthesis: "@Double(0.5)" with doubleTag gives
// "0.5"; text without the tag or without a final ')' gives none.
std::optional<std::string_view> tagged(std::string_view text, std::string_view tag) {
    if (!text.starts_with(tag) || !text.ends_with(')')) return std::nullopt;
    return text.substr(tag.size(), text.size() - tag.size() - 1);
}

std::optional<platform::DefaultsValue> decode(const QVariant& stored) {
    if (stored.typeId() == QMetaType::QByteArray) {
        auto bytes = stored.toByteArray();
        return platform::Data(bytes.begin(), bytes.end());
    }
    if (stored.typeId() != QMetaType::QString) return std::nullopt;  // e.g. a hand-edited list
    const std::string text = stored.toString().toStdString();
    // Checked before the tags, so an escaped string is never taken for a tagged value.
    if (text.starts_with("@@")) return text.substr(1);
    if (auto inner = tagged(text, boolTag)) {
        if (*inner == "true") return platform::DefaultsValue(std::in_place_type<bool>, true);
        if (*inner == "false") return platform::DefaultsValue(std::in_place_type<bool>, false);
        // A Bool tag around anything other than "true" or "false" is unreadable, not a string.
        return std::nullopt;
    }
    if (auto inner = tagged(text, doubleTag)) {
        double v = 0;
        auto [end, error] = std::from_chars(inner->data(), inner->data() + inner->size(), v);
        // The number must use up the whole inner text: "0.5x" or an empty "@Double()" gives none.
        if (error != std::errc() || end != inner->data() + inner->size()) return std::nullopt;
        return v;
    }
    return text;
}

}  // namespace

QSettingsDefaults::QSettingsDefaults() : QSettingsDefaults(defaultFile()) {}

QSettingsDefaults::QSettingsDefaults(const std::filesystem::path& file)
    : settings_(std::make_unique<QSettings>(QString::fromStdString(file.string()),
                                            QSettings::IniFormat)) {}

QSettingsDefaults::~QSettingsDefaults() = default;

std::filesystem::path QSettingsDefaults::defaultFile() {
    return session::xdgConfigHome() / "orvanti" / "orvanti.conf";
}

std::optional<platform::DefaultsValue> QSettingsDefaults::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    // An empty key is never asked of QSettings, but it can still match a registered default below.
    if (!key.empty()) {
        QVariant stored = settings_->value(keyOf(key));
        if (stored.isValid()) return decode(stored);
    }
    // registered_ compares with std::less<>, so the string_view key is looked up without making a
    // std::string.
    if (auto it = registered_.find(key); it != registered_.end()) return it->second;
    return std::nullopt;
}

void QSettingsDefaults::set(std::string_view key, platform::DefaultsValue value) {
    if (key.empty()) return;  // QSettings has no such key
    std::lock_guard lock(mutex_);
    settings_->setValue(keyOf(key), std::visit(Encode{}, value));
    // Written to disk at once, so the value survives an abrupt exit.
    settings_->sync();
}

void QSettingsDefaults::remove(std::string_view key) {
    // An empty key would make QSettings remove every key.
    if (key.empty()) return;
    std::lock_guard lock(mutex_);
    settings_->remove(keyOf(key));
    settings_->sync();
}

void QSettingsDefaults::registerDefaults(
    const std::map<std::string, platform::DefaultsValue>& defaults) {
    std::lock_guard lock(mutex_);
    // Registering a key again replaces its earlier default; values already in the file still win
    // in value().
    for (const auto& [key, value] : defaults) registered_.insert_or_assign(key, value);
}

}  // namespace orvanti::native
