// The shell's quarantine: the section, and the live alert's quarantine action.
#include "app/ApplicationShell.h"

#include "app/Alerts.h"
#include "app/LiveAlertWindow.h"
#include "app/MainWindow.h"
#include "app/ScanController.h"
#include "app/QuarantineSection.h"
#include "realtime/LiveDetection.h"
#include "scan/ScanSession.h"

#include <QFileInfo>
#include <QPushButton>
#include <QToolButton>

using namespace Qt::StringLiterals;

void ApplicationShell::connectQuarantine()
{
    connect(mainWindow->quarantine, &QToolButton::clicked, this, [this] { sectionChosen(u"quarantine"_s); });
    // What a removal kept shows up at once.
    connect(scanSession.get(), &ScanSession::removalFinished, quarantine.get(), &QuarantineSection::refresh);
    connect(liveDetected->quarantine, &QPushButton::clicked, this, [this] {
        const QString chosen = liveDetected->chosenPath();
        if (!chosen.isEmpty()) {
            quarantine->quarantine(options.locations.root(), chosen, LiveDetection::threatName(), u"live"_s);
        }
    });
    // Said of that action only, never of another that ended meanwhile. What it took leaves the
    // results (and the status's count) at once.
    connect(quarantine.get(), &QuarantineSection::quarantined, this, [this](const QString& message, bool failed) {
        scanSession->results().forgetVanished();
        for (const QString& path : liveDetected->paths()) {
            if (!QFileInfo::exists(path)) {
                liveDetected->forget(path);
            }
        }
        // Over the live alert while it lists more.
        QWidget* front = liveDetected->isVisible() ? static_cast<QWidget*>(liveDetected) : mainWindow.get();
        (failed ? Alerts::warning : Alerts::information)(front,
                                                         failed ? u"The application was not quarantined"_s
                                                                : u"Quarantined"_s,
                                                         message, {});
    });
}

void ApplicationShell::quarantineAction()
{
    scanController->showView(ScanController::View::Quarantine);
    quarantine->refresh();
}
