#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

// A store of user defaults, usable from any thread. Writes reach the disk at once and report
// whether they did. Every default the application keeps has a typed getter and setter here, which
// alone know its stored key and values (those of earlier versions, which stay); the untyped calls
// are for keys made at run time (the folder grants) and for tests of what is stored.
class Settings {
public:
    // The running account's defaults (organisation and application "Quorvex").
    static std::shared_ptr<Settings> standard();
    // Defaults kept in the INI file `path` (tests, and tools that must not touch the account's).
    explicit Settings(const QString& path);
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // The first run's access step was completed ("accessSandboxAcceptat": "Permis"; any text of
    // two characters or more counts).
    bool accessStepDone() const;
    bool setAccessStepDone();
    // The whole disk was granted ("permisWholeHDD": "Permis", exactly, for every reader).
    bool wholeDiskGranted() const;
    bool setWholeDiskGranted();
    // The welcome was shown once ("utilizatoriNoi": "newOne").
    bool welcomed() const;
    bool setWelcomed();

    // What removal does with a detected item ("removal": "quarantine", the default, or "delete").
    enum class Removal { Quarantine, Delete };
    Removal removal() const;
    bool setRemoval(Removal removal);
    // How full and folder scans run the engine ("engine": "service", the default, or "clamscan").
    enum class Engine { Service, Clamscan };
    Engine engine() const;
    bool setEngine(Engine engine);
    // The distribution's engine signatures are used beside ours ("systemSignatures": "on", the
    // default, or "off").
    bool systemSignatures() const;
    bool setSystemSignatures(bool on);
    // Files scans found clean are kept by their identity, and not read again while unchanged and
    // judged by the same signatures ("verdictCache": "on", the default, or "off").
    bool verdictCache() const;
    bool setVerdictCache(bool on);
    // The largest file full and folder scans read, as written ("maxFileSize": "4000M"; "" unset).
    QString maxFileSize() const;
    bool setMaxFileSize(const QString& size);
    // The most seconds YARA rules may take per file, when set to a positive number ("yaraTimeLimit").
    std::optional<int> yaraTimeLimit() const;
    bool setYaraTimeLimit(int seconds);
    // The quarantine's limits ("quarantineItemLimitMB", "quarantineTotalLimitMB",
    // "quarantineRetentionDays"): each when set to a positive number.
    std::optional<qint64> quarantineItemLimitMB() const;
    std::optional<qint64> quarantineTotalLimitMB() const;
    std::optional<qint64> quarantineRetentionDays() const;
    bool setQuarantineLimits(qint64 itemMB, qint64 totalMB, qint64 retentionDays);

    // What closing the window does while protection is on ("closeWithProtection": "background"
    // or "quit"; unset: ask).
    enum class CloseChoice { Ask, Background, Quit };
    CloseChoice closeWithProtection() const;
    bool setCloseWithProtection(CloseChoice choice);

    // The user asked never to be asked for a review ("askReview": "noReview").
    bool reviewDeclined() const;
    bool setReviewDeclined(bool declined);
    // The version the user last rated ("versiune").
    QString ratedVersion() const;
    bool setRatedVersion(const QString& version);
    // When the rating reminder started counting, and the uses since ("ratingFirstUse" in ISO 8601,
    // "ratingUses").
    QDateTime ratingFirstUse() const;
    bool setRatingFirstUse(const QDateTime& when);
    int ratingUses() const;
    bool setRatingUses(int uses);

    QString stringForKey(const QString& key) const;
    bool setString(const QString& key, const QString& value);
    QByteArray dataForKey(const QString& key) const;
    bool setData(const QString& key, const QByteArray& value);
    bool contains(const QString& key) const;
    bool remove(const QString& key);
    bool synchronize();
    // The file the defaults live in.
    QString fileName() const;

private:
    Settings();
    class PerThread;
    PerThread& settings() const;
    bool written();

    QString path;
    // Tells this store's per-thread settings objects from those of a store freed before.
    quint64 identity;
};
