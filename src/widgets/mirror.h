#pragma once

#include <functional>
#include <utility>

#include "core/published.h"

namespace orvanti {

// A copy of a published value that is already up to date when its change handler runs (a
// Published announces before it stores, so reading the store from a handler would give the old
// value).
template <class T>
class Mirror {
public:
    Mirror(Published<T>& store, std::function<void()> changed) : value_(store()) {
        subscription_ = store.subscribe([this, changed = std::move(changed)](const T& value) {
            value_ = value;
            changed();
        });
    }
    Mirror(const Mirror&) = delete;
    Mirror& operator=(const Mirror&) = delete;

    const T& operator()() const { return value_; }

private:
    T value_;
    Subscription subscription_;
};

}  // namespace orvanti
