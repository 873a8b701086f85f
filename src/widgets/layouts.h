#pragma once

#include <QBoxLayout>
#include <QColor>
#include <QFont>
#include <QMargins>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <utility>

#include "widgets/text_label.h"

class QWidget;

// Small helpers the windows share: rows and columns, labels, text from the core, and a call
// deferred to the next pass of the event loop.
namespace orvanti {

// A row or column of the given spacing and margins, installed on `owner` (none: to be nested).
inline QHBoxLayout* rowLayout(QWidget* owner, int spacing, QMargins margins = {}) {
    auto* layout = new QHBoxLayout(owner);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    return layout;
}

inline QVBoxLayout* columnLayout(QWidget* owner, int spacing, QMargins margins = {}) {
    auto* layout = new QVBoxLayout(owner);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    return layout;
}

inline QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

inline TextLabel* text(const QString& content, const QFont& font, const QColor& color) {
    return new TextLabel(content, font, color);
}

// Runs a function once on the next pass of the event loop, however often it is asked before
// then; never after `context` is gone. Published values announce before they store, so whatever
// reads several of them waits until the assignment is done.
class DeferredCall {
public:
    DeferredCall(QObject* context, std::function<void()> fn)
        : context_(context), fn_(std::move(fn)) {}

    void request() {
        if (pending_) return;
        pending_ = true;
        QMetaObject::invokeMethod(
            context_,
            [this] {
                if (pending_) runNow();
            },
            Qt::QueuedConnection);
    }
    // Runs now; a request still waiting is then dropped.
    void runNow() {
        pending_ = false;
        fn_();
    }

private:
    QObject* context_;
    std::function<void()> fn_;
    bool pending_ = false;
};

}  // namespace orvanti
