#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace orvanti::platform {

// What FocusTracker reads of an application's element tree. Every read may fail (the application
// went away or did not answer in time): a failed read gives none or an empty list.
template <class Node>
class FocusTree {
public:
    struct State {
        bool focused = false;
        bool showing = false;
    };
    virtual ~FocusTree() = default;
    virtual std::optional<State> state(const Node& node) = 0;
    virtual std::vector<Node> children(const Node& node) = 0;
};

// The element that has keyboard focus in each application, kept from the focus events its toolkit
// sends, so that a query costs one read instead of a walk of the application's tree.
//
// Toolkits mark the containers of a focused widget focused too, though not always every layer
// between them: the element that holds focus is the deepest focused one below the first focused
// element, reached through unfocused layers. The element of an event is followed down once, at
// the first query after it. Every query checks that the kept element still has focus and shows;
// when it does not, or no event came, the query walks the tree and keeps what it found.
//
// Events may arrive while a query reads the tree (toolkit libraries hand them out while waiting
// for an answer): the query then starts again from the newer event.
template <class App, class Node>
class FocusTracker {
public:
    // Elements visited by one query at most, so that a huge tree costs bounded time.
    static constexpr int searchLimit = 1000;

    explicit FocusTracker(FocusTree<Node>& tree) : tree_(tree) {}

    // An element of the application gained keyboard focus.
    void gained(const App& app, Node node) {
        entries_.insert_or_assign(app, Entry{std::move(node), false});
        epochs_[app] = ++serial_;
    }
    void forget(const App& app) {
        entries_.erase(app);
        epochs_.erase(app);
    }
    // Forgets the applications whose kept element the predicate, given both, accepts.
    template <class Predicate>
    void forgetIf(Predicate predicate) {
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (predicate(it->first, it->second.node)) {
                epochs_.erase(it->first);
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Changes whenever the application's focus may have moved: with each of its events and each
    // query that found focus elsewhere than where it was kept. Never goes back to an earlier
    // value; 0 before anything was known of the application.
    std::uint64_t epoch(const App& app) const {
        auto it = epochs_.find(app);
        return it == epochs_.end() ? 0 : it->second;
    }

    // The deepest element below the application's root that has keyboard focus; none when none
    // has it within the search limit.
    std::optional<Node> focused(const App& app, const Node& root) {
        constexpr int attempts = 3;
        std::optional<Node> found;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            const auto before = epoch(app);
            found = fromEvent(app);
            if (!found) found = walk(root);
            if (epoch(app) != before) continue;  // an event came in meanwhile
            keep(app, found);
            return found;
        }
        return found;
    }

    // The deepest focused element below the root, without looking at kept elements.
    std::optional<Node> walk(const Node& root) {
        int budget = searchLimit;
        auto found = focusedBelow(root, budget);
        if (!found) return std::nullopt;
        return deepest(std::move(*found), budget);
    }

private:
    struct Entry {
        Node node;
        bool resolved = false;  // already followed down to the deepest focused element
    };

    void keep(const App& app, const std::optional<Node>& found) {
        auto it = entries_.find(app);
        const bool same =
            found ? it != entries_.end() && it->second.resolved && it->second.node == *found
                  : it == entries_.end();
        if (same) return;
        if (found) {
            entries_.insert_or_assign(app, Entry{*found, true});
        } else {
            entries_.erase(app);
        }
        epochs_[app] = ++serial_;
    }

    // The kept element while it has focus and shows, followed down once.
    std::optional<Node> fromEvent(const App& app) {
        auto it = entries_.find(app);
        if (it == entries_.end()) return std::nullopt;
        const Entry kept = it->second;  // reads below may deliver events that replace the entry
        auto state = tree_.state(kept.node);
        if (!state || !state->focused || !state->showing) return std::nullopt;
        if (kept.resolved) return kept.node;
        int budget = searchLimit;
        return deepest(kept.node, budget);
    }

    // The deepest focused element in the node's subtree, the node itself when none below it is;
    // of several at the same depth the first. Toolkits also mark parts beside the focused widget
    // focused (the tab of a focused tab container), never deeper than the widget's own parts.
    Node deepest(Node node, int& budget) {
        std::deque<std::pair<Node, int>> queue;
        for (auto& child : tree_.children(node)) queue.emplace_back(std::move(child), 1);
        int bestDepth = 0;
        while (!queue.empty() && budget > 0) {
            --budget;
            auto [next, depth] = std::move(queue.front());
            queue.pop_front();
            auto state = tree_.state(next);
            if (!state || !state->showing) continue;
            for (auto& child : tree_.children(next))
                queue.emplace_back(std::move(child), depth + 1);
            if (state->focused && depth > bestDepth) {
                node = std::move(next);
                bestDepth = depth;
            }
        }
        return node;
    }

    // Breadth-first over the showing elements below the node (not the node itself), through
    // unfocused ones: the first focused element met, which is the shallowest one.
    std::optional<Node> focusedBelow(const Node& node, int& budget) {
        std::deque<Node> queue;
        for (auto& child : tree_.children(node)) queue.push_back(std::move(child));
        while (!queue.empty() && budget > 0) {
            --budget;
            Node next = std::move(queue.front());
            queue.pop_front();
            auto state = tree_.state(next);
            // Hidden parts hold no focus, and neither does anything inside them.
            if (!state || !state->showing) continue;
            if (state->focused) return next;
            for (auto& child : tree_.children(next)) queue.push_back(std::move(child));
        }
        return std::nullopt;
    }

    FocusTree<Node>& tree_;
    std::map<App, Entry> entries_;
    std::map<App, std::uint64_t> epochs_;
    std::uint64_t serial_ = 0;
};

}  // namespace orvanti::platform
