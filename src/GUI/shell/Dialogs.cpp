// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dialogs.h"

#include "ApplicationObject.h"
#include "ProcessEnd.h"
#include "Resources.h"

#include <QCheckBox>
#include <QPushButton>

namespace {

// Builds each message box on the stack without a parent, gives it the icon and blocks in exec()
// until the user answers. The error exit goes through the plain alert and then ends the process,
// so it never returns to its caller. The other two expect the application object to exist already.
void setProgramIcon(QMessageBox& box) {
    box.setWindowIcon(programIcon());
}

} // namespace

void alert(const QString& title, const QString& message, QMessageBox::Icon type,
           const QString& message2, const QString& detail) {
    QMessageBox box(type, title, message, QMessageBox::Ok);
    setProgramIcon(box);
    if (!message2.isEmpty())
        box.setInformativeText(message2);
    if (!detail.isEmpty())
        box.setDetailedText(detail);
    box.exec();
}

std::pair<bool, std::optional<bool>> confirm(const QString& title, const QString& message,
                                             std::optional<std::pair<QString, QString>> options,
                                             bool dontAskAgain) {
    QMessageBox box(QMessageBox::Question, title, message, QMessageBox::Yes | QMessageBox::No);
    setProgramIcon(box);
    QAbstractButton* yes = box.button(QMessageBox::Yes);
    QAbstractButton* no = box.button(QMessageBox::No);
    if (options) {
        yes->setText(options->first);
        no->setText(options->second);
    }
    box.setEscapeButton(no);
    QCheckBox* dontAsk = nullptr;
    if (dontAskAgain) {
        dontAsk = new QCheckBox(QStringLiteral("Don't ask me again."));
        box.setCheckBox(dontAsk); // the box takes it
    }
    box.exec();
    std::optional<bool> ticked;
    if (dontAsk && dontAsk->isChecked())
        ticked = true;
    // The button is compared by pointer, so new labels do not matter. The tick is reported
    // whichever button was pressed: No with the box ticked gives {false, true}, Yes with it
    // unticked gives {true, nullopt}.
    return {box.clickedButton() == yes, ticked};
}

void errorExit(const QString& message, const QString& message2, const QString& detail) {
    // Qt aborts when a widget is made before a QApplication, so an error early in startup needs
    // one here.
    if (!QCoreApplication::instance()) {
        // Lives until the process ends, which follows at once.
        (void)makeApplication().release();
    }
    alert(QStringLiteral("Oh-oh"), message, QMessageBox::Critical, message2, detail);
    endProcess(1);
}
