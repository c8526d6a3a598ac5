#include "scan/EngineOutput.h"

#include "base/PathText.h"

#include <sys/stat.h>

using namespace Qt::StringLiterals;

EngineOutput::EngineOutput(QString scanned)
    : target(std::move(scanned))
    , targetBytes(PathText::toNative(target))
{
    while (targetBytes.size() > 1 && targetBytes.endsWith('/')) {
        targetBytes.chop(1);
    }
}

QList<EngineOutput::Line> EngineOutput::feed(QByteArrayView chunk)
{
    QList<Line> lines;
    if (overflowed) {
        return lines;
    }
    qsizetype start = 0;
    for (qsizetype end = chunk.indexOf('\n'); end >= 0; end = chunk.indexOf('\n', start)) {
        if (pending.size() + (end - start) + entry.size() > maximumLineLength) {
            overflow();
            return lines;
        }
        pending.append(chunk.sliced(start, end - start));
        if (!pending.isEmpty()) {
            complete(pending, lines);
        } else if (!entry.isEmpty()) {
            // An empty line inside a name ("a\n\nb").
            entry.append('\n');
        }
        pending.clear();
        start = end + 1;
    }
    if (pending.size() + (chunk.size() - start) + entry.size() > maximumLineLength) {
        overflow();
        return lines;
    }
    pending.append(chunk.sliced(start));
    return lines;
}

void EngineOutput::overflow()
{
    // Nothing more is read: what such a line means cannot be known.
    overflowed = true;
    pending.clear();
    entry.clear();
}

QList<EngineOutput::Line> EngineOutput::finish()
{
    QList<Line> lines;
    if (overflowed) {
        return lines;
    }
    if (!pending.isEmpty()) {
        complete(pending, lines);
        pending.clear();
    }
    flushEntry(lines);
    return lines;
}

EngineOutput::Kind EngineOutput::limitKind(QStringView threat)
{
    const QStringView name = threat.trimmed();
    if (!name.startsWith(u"Heuristics.Limits.Exceeded."_s)) {
        return Kind::Detection;
    }
    if (name.endsWith(u".MaxRecursion"_s)) {
        return Kind::TooDeep;
    }
    if (name.endsWith(u".MaxScanTime"_s)) {
        return Kind::TimedOut;
    }
    return Kind::TooLarge;
}

qsizetype EngineOutput::pathLengthOf(const QString& record)
{
    // The signature name never holds ": "; the path may.
    QString trimmed = record;
    while (trimmed.endsWith(u' ')) {
        trimmed.chop(1);
    }
    return trimmed.lastIndexOf(u": "_s);
}

void EngineOutput::complete(const QByteArray& line, QList<Line>& lines)
{
    const bool startsItem =
        line.startsWith(targetBytes) && (line.size() == targetBytes.size() || line.at(targetBytes.size()) == '/' ||
                                         line.at(targetBytes.size()) == ':' || targetBytes == "/");
    // A line is final only once the next one starts an item of its own (or the output ends): a
    // name may hold a line break, and what follows it goes on with that name.
    if (!entry.isEmpty() && !startsItem) {
        entry.append('\n');
        entry.append(line);
    } else {
        flushEntry(lines);
        entry = line;
    }
}

void EngineOutput::flushEntry(QList<Line>& lines)
{
    if (entry.isEmpty()) {
        return;
    }
    lines.append(classify(entry));
    entry.clear();
}

bool EngineOutput::acceptable(const QString& path) const
{
    // As strict as a rule's record: an absolute path that stays inside the target name by name
    // (no "." or ".." to climb out with), naming something that exists and is no folder. The
    // engine reports files; a folder (the target, the home, the root) is never a detection.
    if (!path.startsWith(u'/')) {
        return false;
    }
    const QByteArray native = PathText::toNative(path);
    QByteArrayView inside;
    if (native == targetBytes) {
        inside = QByteArrayView();
    } else if (targetBytes == "/" && native.size() > 1) {
        inside = QByteArrayView(native).sliced(1);
    } else if (native.startsWith(QByteArray(targetBytes + '/'))) {
        inside = QByteArrayView(native).sliced(targetBytes.size() + 1);
    } else {
        return false;
    }
    if (!inside.isEmpty()) {
        for (const QByteArray& piece : inside.toByteArray().split('/')) {
            if (piece == "." || piece == "..") {
                return false;
            }
        }
    }
    struct stat status {};
    return ::lstat(native.constData(), &status) == 0 && !S_ISDIR(status.st_mode);
}

EngineOutput::Line EngineOutput::classify(const QByteArray& bytes) const
{
    const QString text = PathText::fromNative(bytes);
    Line line;
    if (text.endsWith(u": OK"_s)) {
        line.kind = Kind::Clean;
        line.path = text.left(text.size() - 4);
        return line;
    }
    if (text.endsWith(u" FOUND"_s)) {
        const QString record = text.left(text.lastIndexOf(u"FOUND"_s));
        const qsizetype pathLength = pathLengthOf(record);
        line.record = record;
        line.path = pathLength > 0 ? record.left(pathLength) : QString();
        line.kind = pathLength > 0 && acceptable(line.path) ? Kind::Detection : Kind::Refused;
        if (line.kind == Kind::Detection) {
            if (const Kind limit = limitKind(QStringView(record).sliced(pathLength + 2)); limit != Kind::Detection) {
                line.kind = limit;
                line.record = record.sliced(pathLength + 2).trimmed();
            }
        }
        return line;
    }
    for (const QString& ending : {u": Excluded"_s, u": Empty file"_s}) {
        if (text.endsWith(ending)) {
            line.kind = Kind::Skipped;
            line.path = text.left(text.size() - ending.size());
            return line;
        }
    }
    // "PATH: Can't open directory.", "PATH: Access denied." and the like: an item of the target
    // the engine could not read.
    const qsizetype colon = text.lastIndexOf(u": "_s);
    if (colon > 0 && bytes.startsWith(targetBytes)) {
        line.kind = Kind::Unreadable;
        line.path = text.left(colon);
        line.record = text.mid(colon + 2);
    }
    return line;
}
