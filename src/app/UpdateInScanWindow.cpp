/*
 * Shows the pre-scan database update in a dialog that stays on top. The dialog is driven wholly by
 * the session's progress: each progressChanged sets the text and the bar, then shows or hides the
 * window as updateWindowShown says.
 */
#include "app/UpdateInScanWindow.h"

#include "app/ScanPresenter.h"
#include "scan/ScanSession.h"
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

UpdateInScanWindow::UpdateInScanWindow(ScanSession& session, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
    , updateText(new QLabel(this))
    , updateProgress(new QProgressBar(this))
{
    setObjectName(u"updateInScan"_s);
    setWindowTitle(u"Updating the malware database"_s);
    updateText->setObjectName(u"updateText"_s);
    updateText->setTextFormat(Qt::PlainText);
    updateProgress->setObjectName(u"updateProgress"_s);
    updateProgress->setRange(0, 100);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(updateText);
    layout->addWidget(updateProgress);
    connect(&session, &ScanSession::progressChanged, this, [this, &session] {
        const ScanProgress& display = session.progress();
        updateText->setText(ScanPresenter::updateText(display));
        // A negative updateProgress means the size is unknown; the range 0..0 turns the bar into a
        // busy indicator instead of a percentage.
        if (display.updateProgress < 0) {
            updateProgress->setRange(0, 0);
        } else {
            updateProgress->setRange(0, 100);
            updateProgress->setValue(static_cast<int>(display.updateProgress));
        }
        // The window is shown and brought forward only when it is not yet visible, so repeated
        // ticks do not keep taking focus.
        if (display.updateWindowShown && !isVisible()) {
            show();
            raise();
            activateWindow();
        } else if (!display.updateWindowShown && isVisible()) {
            hide();
        }
    });
}
