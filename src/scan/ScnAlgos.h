#pragma once

#include "base/ThreadOperation.h"
#include "database/Elemente.h"
#include "database/Virusi.h"
#include "database/loadDelegate.h"
#include "scan/DetectionList.h"
#include "scan/ScanDisplay.h"
#include "scan/TableInformation.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

// The scan session: owns what a scan produces (detections, rows, removal lists) and what the
// scan screens show, and runs the quick scan's rule pass on its own thread. Lives on the main
// thread; its display is changed there only.
class ScnAlgos : public QObject, public loadDelegate {
    Q_OBJECT

public:
    explicit ScnAlgos(QObject* parent = nullptr);
    ~ScnAlgos() override;

    // Run the quick scan on a plain rule document instead of the store's encrypted database.
    void setRulesDocument(const QString& path);
    // Whether a scan start checks the database version on the update server first.
    void setPreScanCheckEnabled(bool enabled);

    const ScanDisplay& display() const { return currentDisplay; }
    QString ceButonFacem() const;
    QString ceScanamAcum() const;

    // The detections of the running session.
    DetectionList gasitiVirusi;
    // Rows and the lists built from them; main thread only.
    const QStringList& stergeTotArray() const { return stergeTot; }
    const QList<TableInformation>& sursaTabel() const { return rows; }
    const QStringList& nuSters() const { return undeletable; }
    const QStringList& stergeSelectate() const { return selected; }

    // Quick scan, in calling order.
    void scanareRapida(QObject* sender = nullptr);
    void verificaVersiune(QObject* sender = nullptr);
    void scnRpd(QObject* sender = nullptr);
    void startScanareRapida(QObject* sender = nullptr);
    void decriptareBazaDate(QObject* sender = nullptr);
    // The rule database's password is built when it is needed, never kept whole.
    static QString pathPentruScan();
    static QString numeMal();
    static QString pathMalware();
    static QString ruleDatabasePassword();
    void loadData(const std::optional<QByteArray>& data);
    void terminatGasitMalware(QList<Virusi> lista) override;
    void scanItem(Elemente& item);
    void progresScanare(qsizetype count);
    void updateObiectNou(const QString& name);
    void gasitVirus();
    void finishScan();
    void blockButtonsWhileScanning();
    void unBlockButtons();
    void procesareRezultate(const QString& record);
    void procesareRezultate(const Detection& detection);

    // Locations and the operations every rule evaluator shares.
    QString getLocatia(const Elemente& item) const;
    QString pathAcasa() const;
    QString permisiuneLocatie() const;
    QStringList iaFisiereScaneazaDupaContinut(const QString& path) const;
    static bool verificaFisier(const QString& path, const std::optional<QString>& signature);
    static bool verificaUnRegex(const QString& pattern);
    void adaugaDetectie(const QString& path, const std::optional<QString>& name);

    // The rule evaluators, by rule type.
    void scanareDupaLocatie(const Elemente& item);                      // 0
    void scanareObiectDupaLocatieSemnatura(const Elemente& item);       // 1
    void scanareDupaRegexLocatie(const Elemente& item);                 // 3
    void semnaturaInLocatieCuUnRegex(const Elemente& item);             // 4
    void scaneazaToateFisiereleDinLocatieCuRegex(const Elemente& item); // 5
    void locatieCuMultipleRegexuri(const Elemente& item);               // 6
    void dcrCertificate();                                              // 7
    void dcrBundle();                                                   // 8
    void scaneazaInExtensiileBrowser(const Elemente& item);             // 9
    void verificaSemnaturaInExtensii(const Elemente& item);             // 10

signals:
    void displayChanged();
    void rowsChanged();
    // The review prompt should be shown as a sheet on the main window.
    void reviewRequested();
    // The session is idle again: finished, or ended because the database could not be opened.
    void scanEnded();

private:
    // Runs `work` inside a file-access grant for the permission root; false when refused.
    bool inGuardedAccess(const std::function<void()>& work) const;
    void endWithDatabaseError(const QString& reason);
    void showIdle();
    void setCeScanamAcum(const QString& kind);

    ScanDisplay currentDisplay;
    QStringList stergeTot;
    QList<TableInformation> rows;
    QStringList undeletable;
    QStringList selected;
    QString infectedPath;
    QString infectionName;

    mutable QMutex kindMutex;
    QString requestedKind;
    QString runningKind;

    QString rulesDocument;
    bool preScanCheckEnabled = true;
    // Set by the database thread before the loader runs: why the bytes are absent.
    QString databaseProblem;
    bool rulesDelivered = false;

    std::atomic<bool> stopping{false};
    ThreadOperation decpTh;
    ThreadOperation fastScanTh;
    ThreadOperation verCerts;
    ThreadOperation verBundle;
};
