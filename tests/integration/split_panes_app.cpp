// A stand-in for a split-pane editor: one window with two text panes side by side. Each pane
// writes its whole text to <dir>/left.txt or <dir>/right.txt on every change, so a test can see
// where typed keys arrived. The right pane accepts keyboard focus only from a mouse click, as some
// applications do, which leaves the click fallback something to do.
//
// With --nested the split sits in a tab container, below a plain layer, and the container hands
// its focus to the left pane: the container then reads focused as well as the pane, and the
// layers between them do not, as in the tab containers of some terminals.
//   split_panes_app [--nested] <dir> <x> <y> <width> <height>
#include <QApplication>
#include <QFile>
#include <QFocusEvent>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

class Pane : public QPlainTextEdit {
public:
    Pane(const QString& file, QWidget* parent) : QPlainTextEdit(parent), file_(file) {
        connect(this, &QPlainTextEdit::textChanged, this, [this] {
            QFile out(file_);
            if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                out.write(toPlainText().toUtf8());
            }
        });
    }
    QWidget* buddy = nullptr;  // where focus goes back to when this pane refuses it
    bool clickOnly = false;

protected:
    void focusInEvent(QFocusEvent* event) override {
        if (clickOnly && buddy && event->reason() != Qt::MouseFocusReason) {
            buddy->setFocus(Qt::OtherFocusReason);
            return;
        }
        QPlainTextEdit::focusInEvent(event);
    }

private:
    QString file_;
};

}  // namespace

int main(int argc, char** argv) {
    // Accessibility on from the start, whatever the session's flag says.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    // Its window class names it as what it is: a test program, on no list of pane applications.
    QApplication::setApplicationName("split_panes_app");
    QStringList args = QApplication::arguments().mid(1);
    const bool nested = args.removeAll("--nested") > 0;
    if (args.size() < 5) return 2;
    const QString dir = args[0];
    QMainWindow window;
    auto* splitter = new QSplitter(Qt::Horizontal);
    QTabWidget* tabs = nullptr;
    if (nested) {
        tabs = new QTabWidget(&window);
        auto* layer = new QWidget;
        auto* layout = new QVBoxLayout(layer);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(splitter);
        tabs->addTab(layer, "shell");
        window.setCentralWidget(tabs);
    } else {
        window.setCentralWidget(splitter);
    }
    auto* left = new Pane(dir + "/left.txt", splitter);
    auto* right = new Pane(dir + "/right.txt", splitter);
    right->buddy = left;
    right->clickOnly = true;
    splitter->addWidget(left);
    splitter->addWidget(right);
    if (tabs) tabs->setFocusProxy(left);
    window.setGeometry(args[1].toInt(), args[2].toInt(), args[3].toInt(), args[4].toInt());
    window.show();
    left->setFocus();
    return app.exec();
}
