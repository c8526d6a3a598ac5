#pragma once

#include "database/RuleItem.h"
#include "scan/ApplicationChecks.h"
#include "scan/ContentIndex.h"
#include "scan/IcuRegex.h"
#include "scan/ScanRun.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The rule evaluators of one scan run: each looks at the scanned system for one rule item and
// records what it finds in the run. They run on the calling thread. The file-access grant a
// location needs is resolved once per rule item, not per file.
class RuleEvaluator {
public:
    // `contents`, when given, answers the content tests (one read per file for all rules).
    RuleEvaluator(std::shared_ptr<ScanRun> run, ApplicationChecks* applications, ContentIndex* contents = nullptr);

    // Evaluates one rule item by its type; one of an unknown type (11 and above) is named in the
    // problems.
    void scanItem(const RuleItem& item);

    // Locations and the operations every evaluator shares.
    QString locationOf(const RuleItem& item) const;
    QString realHomeFolder() const;
    QString permissionRoot() const;
    QStringList filesToSearch(const QString& path);
    QStringList foldersIn(const QString& path);
    QStringList allFilesBelow(const QString& path);
    // With `followLink` false a symbolic link at `path` itself is not followed (files of a walk).
    bool fileHolds(const QString& path, const std::optional<QString>& signature, bool followLink = true);
    static bool isValidPattern(const QString& pattern);
    void addDetection(const QString& path, const std::optional<QString>& name);

    // The rule evaluators, by rule type.
    void scanLocation(const RuleItem& item);                      // 0
    void scanLocationForSignature(const RuleItem& item);       // 1
    void scanLocationWithYara(const RuleItem& item);           // 2
    void scanNamesByPattern(const RuleItem& item);                 // 3
    void scanSelectedFoldersForSignature(const RuleItem& item);             // 4
    void scanAllFilesOfSelectedFolders(const RuleItem& item); // 5
    void scanByTwoPatterns(const RuleItem& item);               // 6
    void scanKernelExtension(const RuleItem& item);             // 9
    void scanKernelExtensionExecutables(const RuleItem& item);             // 10

    // The work of the application checks, each on its own thread: installed applications by
    // bundle identifier (type 8) and those in the applications folder by certificate (type 7).
    void bundleCheck();
    void certificateCheck();
    QStringList applicationsIn(const QString& folder);
    QStringList certificateNamesOf(const QString& applicationPath);
    // The launch agents and daemons whose text holds the application's path.
    void launchFileSearch(const QString& applicationPath);
    // The lines of a list database: decrypted, split at every newline character, empty ones left
    // out; nothing (and why) when it cannot be read or decrypted.
    static std::optional<QStringList> listDatabaseLines(const QString& path, QString* problem = nullptr);
    // The identifier in a certificate's common name: the text between the first "(" and the
    // ")" after it; "" when there is none.
    static QString certificateIdentifier(const QString& commonName);

private:
    // Runs `work` inside the file-access grant of the permission root; false when refused. The
    // answer is kept for the rest of the rule item.
    bool inGuardedAccess(const std::function<void()>& work);

    // Whether the file holds the signature, through the pass's index when it knows the signature
    // (`index`, else -1) or by a search of its own.
    bool holds(const QString& path, const QByteArray& signature, qsizetype index, bool followLink);
    // Tests the files of `paths` in order and records each that holds the signature; the files
    // are read ahead together first.
    // With `key`, the answers for the list are kept under it for the pass: every rule that tests
    // the same list (the entries of one folder) then costs a look at each answer.
    void testFiles(const QStringList& paths, const std::optional<QString>& signature, bool followLink,
                   const std::optional<QString>& threat, const QString& key = QString());
    // The paths of every entry of a location (the location itself when it is a file), listed once
    // a pass.
    QStringList entryPaths(const QString& location);
    // The files of a location that types 1 and 2 test: every entry of `entries`, or those whose
    // names match the item's name pattern (a name that is no pattern is the file's own name).
    QStringList namedFiles(const RuleItem& item, const QString& location, const QStringList& entries);
    // The start of types 4 to 6: the folders inside the location selected by the name pattern.
    QStringList selectedFolders(const RuleItem& item, const QString& location, const IcuRegex::Budget& budget);
    // Whether `pattern` matches `text` within the rule's budget; a time-out is reported once.
    bool matches(const IcuRegex& pattern, const QString& text, const IcuRegex::Budget& budget, const RuleItem& item);

    // A folder of the system that rules start from: never a detection.
    bool isBaseFolder(const QString& path) const;
    // What lies directly inside `inside` below each entry of `folder` (".../X.kext/Contents/MacOS").
    QStringList executablesBelow(const QString& folder, const QString& inside);
    // The names in the folder `path`, listed inside the grant; a refusal is recorded as unreadable.
    QStringList namesInside(const QString& path);

    std::shared_ptr<ScanRun> run;
    ApplicationChecks* applications;
    ContentIndex* contents;
    std::optional<bool> permissionGranted;
    // What the pass has listed: folders' names, the paths of locations' entries, the files below
    // folders.
    QHash<QString, QStringList> listings;
    QHash<QString, QStringList> entryLists;
    QHash<QString, QStringList> walks;
    bool reportedTimeOut = false;
};
