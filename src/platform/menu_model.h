#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/hot_key_service.h"

namespace orvanti::platform {

// A key that chooses a menu item while the menu is open: one character (lower case unless shift
// is meant) and modifier bits in the stored-shortcut form (platform/hot_key_service.h). An empty
// key is no key equivalent.
struct KeyEquivalent {
    std::string key;
    std::uint64_t modifiers = hot_key_modifier::command;

    bool empty() const { return key.empty(); }
    friend bool operator==(const KeyEquivalent&, const KeyEquivalent&) = default;
};

// One entry of a menu: an item with a title, or a separator.
struct MenuItem {
    bool separator = false;
    std::string title;
    bool enabled = true;
    KeyEquivalent keyEquivalent{"", 0};
    // Run on the main thread when the user chooses the item; an item without one does nothing.
    std::function<void()> action;

    static MenuItem makeSeparator() {
        MenuItem item;
        item.separator = true;
        return item;
    }
    static MenuItem makeItem(std::string title, std::function<void()> action,
                             KeyEquivalent key = {"", 0}) {
        MenuItem item;
        item.title = std::move(title);
        item.action = std::move(action);
        item.keyEquivalent = std::move(key);
        return item;
    }
    // Shown but not chosen: the status line.
    static MenuItem makeLabel(std::string title) {
        MenuItem item;
        item.title = std::move(title);
        item.enabled = false;
        return item;
    }

    // Compares what the user sees; of the action only whether there is one.
    friend bool operator==(const MenuItem& a, const MenuItem& b) {
        return a.separator == b.separator && a.title == b.title && a.enabled == b.enabled &&
               a.keyEquivalent == b.keyEquivalent &&
               static_cast<bool>(a.action) == static_cast<bool>(b.action);
    }
};

// A whole menu, top to bottom. Plain data: the core builds it, the status item shows it.
struct MenuModel {
    std::vector<MenuItem> items;

    // The first item with that title; null when there is none.
    const MenuItem* find(const std::string& title) const {
        for (const auto& item : items) {
            if (!item.separator && item.title == title) return &item;
        }
        return nullptr;
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> list;
        for (const auto& item : items) list.push_back(item.separator ? "-" : item.title);
        return list;
    }
    friend bool operator==(const MenuModel&, const MenuModel&) = default;
};

}  // namespace orvanti::platform
