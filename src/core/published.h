#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace orvanti {

// Ends a subscription when destroyed (or on cancel()); safe to outlive the publisher.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> end) : end_(std::move(end)) {}
    Subscription(Subscription&& other) noexcept : end_(std::exchange(other.end_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            end_ = std::exchange(other.end_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
        if (auto end = std::exchange(end_, nullptr)) end();
    }
    explicit operator bool() const { return static_cast<bool>(end_); }

private:
    std::function<void()> end_;
};

// An observable value. set() announces the new value to every subscriber before storing it, on
// every assignment (an equal value included), so a subscriber reading value() while being called
// still sees the old one. Subscribers run in the order they subscribed; one may end its own or
// another's subscription, or add a new one, while being called (a new one hears the next
// announcement, not the current one).
template <class T>
class Published {
public:
    using Handler = std::function<void(const T&)>;

    explicit Published(T initial = T{}) : value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& value() const { return value_; }
    const T& operator()() const { return value_; }

    void set(T&& next) {
        announce(next);
        value_ = std::move(next);
    }
    // Copies into the stored value, which keeps its storage where it can (a value published on
    // every frame then allocates nothing).
    void set(const T& next) {
        announce(next);
        value_ = next;
    }
    Published& operator=(T&& next) {
        set(std::move(next));
        return *this;
    }
    Published& operator=(const T& next) {
        set(next);
        return *this;
    }

    // Hears every later assignment; the current value is skipped.
    [[nodiscard]] Subscription subscribe(Handler fn) { return add(std::move(fn)); }
    // Hears the current value at once, then every later assignment.
    [[nodiscard]] Subscription subscribeNow(Handler fn) {
        auto subscription = add(fn);
        fn(value_);
        return subscription;
    }

private:
    struct Subscriber {
        std::uint64_t id;
        std::shared_ptr<Handler> fn;
    };
    struct Subscribers {
        std::uint64_t nextId = 0;
        std::vector<Subscriber> list;
    };

    Subscription add(Handler fn) {
        const auto id = subscribers_->nextId++;
        subscribers_->list.push_back({id, std::make_shared<Handler>(std::move(fn))});
        std::weak_ptr<Subscribers> weak = subscribers_;
        return Subscription([weak, id] {
            if (auto s = weak.lock()) {
                std::erase_if(s->list, [id](const Subscriber& sub) { return sub.id == id; });
            }
        });
    }

    void announce(const T& next) {
        // Walk a snapshot of ids, and call each one only if it is still subscribed when its turn
        // comes; the handler itself is kept alive by a shared pointer while it runs.
        std::vector<std::uint64_t> ids;
        ids.reserve(subscribers_->list.size());
        for (const auto& s : subscribers_->list) ids.push_back(s.id);
        auto keep = subscribers_;
        for (auto id : ids) {
            std::shared_ptr<Handler> fn;
            for (const auto& s : keep->list) {
                if (s.id == id) {
                    fn = s.fn;
                    break;
                }
            }
            if (fn) (*fn)(next);
        }
    }

    T value_;
    std::shared_ptr<Subscribers> subscribers_ = std::make_shared<Subscribers>();
};

}  // namespace orvanti
