#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Reads the engine's standard output as it arrives, in chunks cut anywhere, and turns it into
// one event per scanned item. Works on bytes: a line is decoded only once it is complete (so a
// character cut between two chunks is whole again), and a name that is not UTF-8 keeps its bytes
// in its text form (PathText). Only the pending line is kept, never the lines before it.
//
// A line is classified by how it ends: ": OK" (clean), " FOUND" (detection), ": Excluded" or
// ": Empty file" (skipped by the engine), anything else after ": " for an item of the scanned
// target (the engine could not read it). A line that does not start with the scanned target's
// path continues the name of the line before it (a file name may hold a line break), so a name
// can never forge a line of its own: each line is held until the next one shows that it was not
// continued. A detection is taken only when its path is absolute, lies inside the target name by
// name, and is something other than a folder on disk. A line (with its continuations) is at most
// maximumLineLength bytes: the engine never writes one that long, so such output is refused.
class EngineOutput {
public:
    enum class Kind {
        // Scanned and clean; `path` is the item.
        Clean,
        // `record` is the line up to its last "FOUND" (the trailing blank kept), `path` its path.
        Detection,
        // Excluded or empty.
        Skipped,
        // The engine could not read `path`; `record` is its message.
        Unreadable,
        // A detection that names nothing acceptable (outside the target, a folder, a path that
        // climbs, nothing on disk): never taken, never removed.
        Refused,
        // The engine did not read `path` whole: larger than its size limits (or an archive
        // beyond them), nested too deep (folders, or archives in archives), or out of time.
        // `record` is the engine's name for the limit.
        TooLarge,
        TooDeep,
        TimedOut,
        // Anything else (a detection that failed the checks, a line of no known form).
        Other,
    };
    struct Line {
        Kind kind = Kind::Other;
        QString path;
        QString record;
    };

    // `target`: the scanned file or folder, an absolute path in text form.
    explicit EngineOutput(QString target);

    // The lines completed by `chunk`, in order.
    QList<Line> feed(QByteArrayView chunk);
    // The end of output: what is still pending, completed.
    QList<Line> finish();
    // A line longer than maximumLineLength arrived: nothing after it was read, and the output
    // cannot be trusted.
    bool hasOverflowed() const { return overflowed; }
    static constexpr qsizetype maximumLineLength = qsizetype(1) << 20;

    // The path part of a detection record (up to its last ": ").
    static qsizetype pathLengthOf(const QString& record);
    // What a name the engine reports as found says of a limit it met (it names the limits it
    // met as detections of its own kind, "Heuristics.Limits.Exceeded.…"); Detection when the
    // name is a real detection.
    static Kind limitKind(QStringView threat);
    // Folders below the target the engine scans files in: deeper files are left out.
    static constexpr int folderDepth = 20;

private:
    void complete(const QByteArray& line, QList<Line>& lines);
    void overflow();
    void flushEntry(QList<Line>& lines);
    Line classify(const QByteArray& entry) const;
    bool acceptable(const QString& path) const;

    QString target;
    QByteArray targetBytes;
    // Bytes since the last line end.
    QByteArray pending;
    // The last line, until the next one shows whether it goes on with its name.
    QByteArray entry;
    bool overflowed = false;
};
