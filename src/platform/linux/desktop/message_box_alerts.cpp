/*
 * Shows each alert in its own message box, which deletes itself and does not block. The box has a
 * single button that is both default and escape, and the optional dismissed callback runs once the
 * box finishes.
 */
#include "platform/linux/desktop/message_box_alerts.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace orvanti::desktop {

void MessageBoxAlerts::show(platform::Alert alert, std::function<void()> dismissed) {
    auto* box = new QMessageBox();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle("Orvanti");
    box->setIcon(alert.style == platform::Alert::Style::warning ? QMessageBox::Warning
                                                                : QMessageBox::Information);
    // Messages carry names and error texts from elsewhere: never read them as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(alert.title));
    box->setInformativeText(QString::fromStdString(alert.informativeText));
    // setTextFormat covers only the main text. The informative label is found by Qt's internal
    // object name and switched to plain text too; the step is skipped if no label has that name.
    if (auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel")) {
        informative->setTextFormat(Qt::PlainText);
    }
    // Ampersands are doubled so they show in the button title instead of marking a mnemonic.
    auto* button = box->addButton(QString::fromStdString(alert.buttonTitle).replace("&", "&&"),
                                  QMessageBox::AcceptRole);
    box->setDefaultButton(button);
    box->setEscapeButton(button);
    // finished fires for the button, for Escape and for closing the window, so dismissed runs
    // whichever way the box ends.
    QObject::connect(box, &QMessageBox::finished, box, [dismissed = std::move(dismissed)] {
        if (dismissed) dismissed();
    });
    box->open();
    box->raise();
    box->activateWindow();
}

}  // namespace orvanti::desktop
