// Opening the rule database and handing it to the loader.
#include "scan/ScnAlgos.h"

#include "base/FileContent.h"
#include "base/MainThread.h"
#include "database/DataController.h"
#include "database/DatabaseStore.h"
#include "database/ViewWindowController.h"

using namespace Qt::StringLiterals;

namespace {

// Builds a word from positions in the lowercase alphabet table; each index must lie between 0 and
// 25.
QString lettersAt(std::initializer_list<int> indexes)
{
    static const QStringList table{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s, u"h"_s, u"i"_s,
                                   u"j"_s, u"k"_s, u"l"_s, u"m"_s, u"n"_s, u"o"_s, u"p"_s, u"q"_s, u"r"_s,
                                   u"s"_s, u"t"_s, u"u"_s, u"v"_s, u"w"_s, u"x"_s, u"y"_s, u"z"_s};
    QString word;
    for (const int index : indexes) {
        word += table.at(index);
    }
    return word;
}

} // namespace

QString ScnAlgos::numeMal()
{
    return lettersAt({16, 21, 23});
}

QString ScnAlgos::pathMalware()
{
    return lettersAt({3, 1, 17});
}

QString ScnAlgos::pathPentruScan()
{
    return numeMal() + pathMalware();
}

// The password is assembled anew on every call from the pieces above.
QString ScnAlgos::ruleDatabasePassword()
{
    return pathPentruScan() + u'.' + u"Varo"_s;
}

void ScnAlgos::decriptareBazaDate(QObject* /*sender*/)
{
    // When called off decpTh, it restarts itself there and returns. On decpTh it reads the plain
    // rules document when one is set, and otherwise reads and decrypts the store's database.
    if (!decpTh.isCurrent()) {
        decpTh.start([this] { decriptareBazaDate(nullptr); });
        return;
    }

    std::optional<QByteArray> plain;
    QString problem;
    if (!rulesDocument.isEmpty()) {
        plain = FileContent::readAll(rulesDocument, &problem);
    } else {
        const QString path = DatabaseStore::malwareDatabase();
        const std::optional<QByteArray> container = FileContent::readAll(path, &problem);
        if (container) {
            QString password = ruleDatabasePassword();
            std::optional<RNCryptorError> error;
            plain = ViewWindowController::showWindow(container, password, &error);
            // The local copy of the password is overwritten as soon as decryption returns.
            password.fill(QChar(0));
            // A decryption error and an empty result each replace the problem. A failed read keeps
            // the reader's own problem and leaves plain absent.
            if (error) {
                problem = u"%1 could not be decrypted: %2"_s.arg(path, error->text());
            } else if (plain && plain->isEmpty()) {
                problem = u"%1 is empty or cut short"_s.arg(path);
            }
        }
    }

    // The thread's work is finished before posting, so that a new scan can start decpTh. Loading
    // itself runs on the main thread.
    decpTh.finishWork();
    runOnMainThread(
        this,
        [this, plain, problem] {
            // The problem is stored before loading so that loadData can explain absent data.
            databaseProblem = problem;
            loadData(plain);
        },
        &stopping);
}

void ScnAlgos::loadData(const std::optional<QByteArray>& data)
{
    rulesDelivered = false;
    DataController loader;
    loader.delegate = this;
    loader.loadData(data);
    // When no list was delivered, the read or decryption problem is reported if there is one, and
    // otherwise the loader's own error.
    if (!rulesDelivered) {
        endWithDatabaseError(databaseProblem.isEmpty() ? loader.errorString() : databaseProblem);
    }
}
