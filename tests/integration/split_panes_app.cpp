// A stand-in for a split-pane editor: one window with two text panes side by side. Each pane
// writes its whole text to <dir>/left.txt or <dir>/right.txt on every change, so a test can see
// where typed keys arrived. The right pane accepts keyboard focus only from a mouse click, as some
// applications do, which leaves the click fallback something to do.
//   split_panes_app <dir> <x> <y> <width> <height>
#include <QApplication>
#include <QFile>
#include <QFocusEvent>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QSplitter>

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
    // The window class the desktop maps onto a known split-pane terminal.
    QApplication::setApplicationName("konsole");
    if (argc < 6) return 2;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QMainWindow window;
    auto* splitter = new QSplitter(Qt::Horizontal, &window);
    window.setCentralWidget(splitter);
    auto* left = new Pane(dir + "/left.txt", splitter);
    auto* right = new Pane(dir + "/right.txt", splitter);
    right->buddy = left;
    right->clickOnly = true;
    splitter->addWidget(left);
    splitter->addWidget(right);
    window.setGeometry(QString(argv[2]).toInt(), QString(argv[3]).toInt(), QString(argv[4]).toInt(),
                       QString(argv[5]).toInt());
    window.show();
    left->setFocus();
    return app.exec();
}
