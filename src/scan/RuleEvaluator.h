#pragma once

#include "database/Elemente.h"
#include "scan/ScanRun.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The checks of installed applications (rule types 7 and 8): each runs over its whole list on a
// thread of its own, one at a time; a start while one is at work is dropped (false).
class ApplicationChecks {
public:
    virtual bool startCertificateCheck(const std::shared_ptr<ScanRun>& run) = 0;
    virtual bool startBundleCheck(const std::shared_ptr<ScanRun>& run) = 0;
    // Waits until the checks started have returned.
    virtual void waitForApplicationChecks() = 0;

protected:
    ~ApplicationChecks() = default;
};

// The rule evaluators of one scan run: each looks at the scanned system for one rule item and
// records what it finds in the run. They run on the calling thread. The file-access grant a
// location needs is resolved once per rule item, not per file.
class RuleEvaluator {
public:
    RuleEvaluator(std::shared_ptr<ScanRun> run, ApplicationChecks* applications);

    // Evaluates one rule item by its type; types 2 and 11 (and unknown ones) change nothing.
    void scanItem(const Elemente& item);

    // Locations and the operations every evaluator shares.
    QString getLocatia(const Elemente& item) const;
    QString pathAcasa() const;
    QString permisiuneLocatie() const;
    QStringList iaFisiereScaneazaDupaContinut(const QString& path);
    bool verificaFisier(const QString& path, const std::optional<QString>& signature);
    static bool verificaUnRegex(const QString& pattern);
    void adaugaDetectie(const QString& path, const std::optional<QString>& name);

    // The rule evaluators, by rule type.
    void scanareDupaLocatie(const Elemente& item);                      // 0
    void scanareObiectDupaLocatieSemnatura(const Elemente& item);       // 1
    void scanareDupaRegexLocatie(const Elemente& item);                 // 3
    void semnaturaInLocatieCuUnRegex(const Elemente& item);             // 4
    void scaneazaToateFisiereleDinLocatieCuRegex(const Elemente& item); // 5
    void locatieCuMultipleRegexuri(const Elemente& item);               // 6
    void scaneazaInExtensiileBrowser(const Elemente& item);             // 9
    void verificaSemnaturaInExtensii(const Elemente& item);             // 10

private:
    // Runs `work` inside the file-access grant of the permission root; false when refused. The
    // answer is kept for the rest of the rule item.
    bool inGuardedAccess(const std::function<void()>& work);

    // A folder of the system that rules start from: never a detection.
    bool isBaseFolder(const QString& path) const;
    // An error number that says the thing is there but may not be read.
    static bool isRefusal(int error);

    std::shared_ptr<ScanRun> run;
    ApplicationChecks* applications;
    std::optional<bool> permissionGranted;
};
